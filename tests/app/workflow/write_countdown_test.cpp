// The countdown after a test pass and the decision it feeds: the texts and
// timer ticks of the dialog, and AskAfterTest's speed steps after a buffer
// underrun, the cancelled test and the good one.
#include "app/workflow/write_countdown.h"

#include <gtest/gtest.h>

#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/write_project.h"
#include "app/workflow/write_strings.h"
#include "tests/app/workflow/write_test_support.h"

namespace orv {
namespace {

// Drives the countdown dialog by hand, with no real timer: a test initialises it, passes the
// current timer id back as a tick, and reads the texts and the answer. The later tests call
// AskAfterTest with a test pass's result and scripted answers, then check its decision and the
// speeds it leaves in the document. The speed fields feed the dialog's wording, where a failed
// speed of 0 stands for a good test.
TEST(WriteCountdown, CountsDownAfterAFailedTestAndAnswersYesASecondAfterZero) {
    CWriteCountdownDlg dlg(6, 4, 5);
    ASSERT_FALSE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.ResultText(),
              "System performance is not sufficient for writing at 6x speed.\nWould you like to repeat the test at 4x?");
    EXPECT_EQ(dlg.CountdownText(), "Test will start in 5 sec.");
    EXPECT_TRUE(dlg.Beeps());
    for (int k = 1; k <= 5; ++k) {
        ASSERT_EQ(dlg.TimerId(), k);
        EXPECT_FALSE(dlg.OnTimer(k));
        EXPECT_EQ(dlg.CountdownText(), "Test will start in " + std::to_string(5 - k) + " sec.");
    }
    EXPECT_TRUE(dlg.OnTimer(6));
}

TEST(WriteCountdown, GoodSpeedZeroAndNoCountdownAndHelp) {
    CWriteCountdownDlg good(0, 0, 10);
    ASSERT_FALSE(good.OnInitDialog());
    EXPECT_EQ(good.ResultText(), "The current selected recording speed is OK.\n\nProceed with writing?");
    EXPECT_EQ(good.CountdownText(), "Write will start in 10 sec.");
    // Help resets the timer id to 0, so a tick that still arrives with id 1 must not close the
    // dialog; only a button answers from here on.
    good.OnHelp();  // asking for help stops the countdown
    EXPECT_EQ(good.TimerId(), 0);
    EXPECT_EQ(good.CountdownText(), "");
    EXPECT_FALSE(good.OnTimer(1));
    EXPECT_EQ(good.OnButton(false), kCountdownNo);

    CWriteCountdownDlg now(0, 0, 0);
    EXPECT_TRUE(now.OnInitDialog());

    // -1 means no countdown: unlike 0, which answers at once, the dialog stays open until a button
    // is pressed.
    CWriteCountdownDlg ask(0, 0, -1);
    EXPECT_FALSE(ask.OnInitDialog());
    EXPECT_EQ(ask.TimerId(), 0);
    EXPECT_EQ(ask.CountdownText(), "");
    EXPECT_EQ(ask.OnButton(true), kCountdownYes);
    // A countdown of 0 answers without showing the dialog at all.
    test::ScriptedDialogs dialogs;
    EXPECT_EQ(RunWriteCountdown(0, 0, 0), kCountdownYes);
    EXPECT_TRUE(dialogs.ids.empty());
}

class AskAfterTestTest : public ::testing::Test {
protected:
    COrvProDoc& Doc() { return app.Document()->Project(); }
    // Declared before the app, so both doubles exist before it is constructed and outlive its
    // destruction.
    test::RecordingUi ui;
    test::ScriptedDialogs dialogs;
    COrvProApp app;
};

TEST_F(AskAfterTestTest, UnderrunStepsToTheNextSpeedTheRecorderOffers) {
    struct Case {
        // Both hold bit codes: by the rows below 1, 2, 8 and 32 stand for 1x, 2x, 4x and 6x, and
        // speeds is the mask of those offered.
        int code, speeds;  // current speed code and the recorder's write speeds
        int countdown;     // answer
        // failed and proposed are plain speed factors, while codeAfter is a bit code. Code 32 with
        // 8 on offer gives failed 6, proposed 4 and codeAfter 8. A No keeps the old code but still
        // leaves both factors set.
        int answer, failed, proposed, codeAfter;
        // Also expected when only the next step down is not offered: from 6x without 4x the search
        // doesn't go on to 2x.
        bool minimum;      // string 132 instead of the countdown
    } cases[] = {
        {32, 1 | 2 | 8 | 32, kCountdownYes, kAfterTestAgain, 6, 4, 8, false},
        {8, 1 | 2 | 8, kCountdownYes, kAfterTestAgain, 4, 2, 2, false},
        {2, 1 | 2, kCountdownYes, kAfterTestAgain, 2, 1, 1, false},
        {2, 1 | 2, kCountdownNo, kAfterTestStop, 2, 1, 2, false},
        {32, 1 | 2 | 32, kCountdownYes, kAfterTestStop, 0, 0, 32, true},  // no 4x
        {1, 1 | 2, kCountdownYes, kAfterTestStop, 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ui.shown.clear();
        Doc().m_nSpeedCode = c.code;
        // Zeroed so that values from the previous row can't satisfy this one; the minimum-speed
        // rows expect them to stay 0.
        Doc().m_nFailedSpeed = Doc().m_nProposedSpeed = 0;
        app.m_driveCaps.identity.writeSpeeds = c.speeds;
        dialogs.answers[kIddWriteCountdown] = {c.countdown};
        // The result carries 175 in its low 16 bits and more detail above them, so the underrun
        // has to be recognised without comparing the whole value.
        EXPECT_EQ(AskAfterTest(app, 175 | (0xAD << 16), 1), c.answer);
        EXPECT_EQ(Doc().m_nSpeedCode, c.codeAfter);
        EXPECT_EQ(Doc().m_nFailedSpeed, c.failed);
        EXPECT_EQ(Doc().m_nProposedSpeed, c.proposed);
        if (c.minimum) {
            ASSERT_EQ(ui.shown.size(), 1u);
            EXPECT_EQ(ui.shown[0].text, kTextMinimumSpeed);
            // rfind with start position 0 tests for a prefix, pinning the literal wording besides
            // the constant.
            EXPECT_EQ(ui.shown[0].text.rfind("The minimum write speed is selected, but your system is not fast enough "
                                             "to write with the current settings.", 0),
                      0u);
        }
        dialogs.answers.clear();
    }
}

TEST_F(AskAfterTestTest, GoodTestCancelledTestAndOtherFailures) {
    dialogs.answers[kIddWriteCountdown] = {kCountdownYes, kCountdownNo};
    Doc().m_nFailedSpeed = 6;
    EXPECT_EQ(AskAfterTest(app, 0, 1), kAfterTestWrite);
    // A good test wipes the failed speed left by an earlier underrun.
    EXPECT_EQ(Doc().m_nFailedSpeed, 0);
    EXPECT_EQ(AskAfterTest(app, 0, 1), kAfterTestStop);

    ui.answers = {kMsgYes, kMsgNo};
    EXPECT_EQ(AskAfterTest(app, 107, 1), kAfterTestWrite);
    EXPECT_EQ(AskAfterTest(app, 107, 1), kAfterTestStop);
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].text, "The test has been cancelled. Would you like to write now?");
    EXPECT_EQ(ui.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Question);

    EXPECT_EQ(AskAfterTest(app, 201, 1), kAfterTestStop);
    // With 0 as the last argument a good result asks nothing and returns None, while a failure
    // still stops.
    EXPECT_EQ(AskAfterTest(app, 0, 0), kAfterTestNone);
    EXPECT_EQ(AskAfterTest(app, 201, 0), kAfterTestStop);
}

}  // namespace
}  // namespace orv

// The Read Error dialog: what each button answers, and the dialog installed
// as the one ReportEngineError shows for read errors.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/framework/dialog_services.h"
#include "tests/app/running_dialogs.h"
#include "app/workflow/read_error_dialog.h"

namespace orv {
namespace {

// SkipTrack is the one button here whose code depends on the flags: 0 when disabled, otherwise
// 1087, or 6900 while a read is active. The other buttons are tried with one pair of flags each.
TEST(ReadErrorChoices, ButtonsEndWithTheirCodes) {
    struct Case {
        ReadErrorButton button;
        bool skipEnabled, reading;
        int end;
    } cases[] = {
        {ReadErrorButton::Retry, false, false, 4},
        {ReadErrorButton::RestartTrack, false, false, 1086},
        {ReadErrorButton::AbortAll, true, true, 2},
        {ReadErrorButton::SkipTrack, true, false, 1087},
        {ReadErrorButton::SkipTrack, true, true, 6900},  // the audio write leaves the track out
        {ReadErrorButton::SkipTrack, false, false, 0},   // disabled: the dialog stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        EXPECT_EQ(ReadErrorChoices("text", c.skipEnabled, c.reading).EndCode(c.button), c.end);
    }
}

using test::RunningDialogs;

class InstalledReadErrorDialog : public ::testing::Test {
protected:
    void Install() {
        // The first callback is asked whether a source read is active. The second stands in for
        // the window: it notes what would be shown and returns the end code.
        InstallReadErrorDialog(0, [this] { return reading; }, [this](ReadErrorChoices& c) {
            shownText = c.Text();
            shownSkip = c.SkipEnabled();
            // A nonzero answer wins over the button, so a test can end the dialog with a code that
            // no button gives.
            return answer ? answer : c.EndCode(press);
        });
    }
    // The installed callbacks capture this fixture, so they are removed before it is destroyed.
    void TearDown() override { InstallEngineErrorReporting({}); }

    RunningDialogs dialogs;
    bool reading = false;
    ReadErrorButton press = ReadErrorButton::Retry;
    int answer = 0;  // nonzero: the window was closed with this code
    std::string shownText;
    bool shownSkip = false;
};

// The low byte is the code 160, bits 16 to 23 hold 0x11 and bits 24 to 31 hold 0x05. Bits 8 to 15
// stay 0, which gives "160-00-11-05" in the text.
constexpr EngineError kReadFailure = 160 | (0x11u << 16) | (0x05u << 24);

TEST_F(InstalledReadErrorDialog, ShowsTheErrorAndAnswersTheButton) {
    // The skip style enables the button in both states, while the other style enables it just
    // during a read.
    struct Case {
        int style;
        bool reading;
        ReadErrorButton press;
        bool skip;
        int end;
    } cases[] = {
        {kReadErrorStyleSkip, false, ReadErrorButton::SkipTrack, true, 1087},
        {kReadErrorStyleSkip, true, ReadErrorButton::SkipTrack, true, 6900},
        {kReadErrorStyleWhileReading, false, ReadErrorButton::RestartTrack, false, 1086},
        {kReadErrorStyleWhileReading, true, ReadErrorButton::SkipTrack, true, 6900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        reading = c.reading;
        press = c.press;
        Install();
        EXPECT_EQ(ReportEngineError(kReadFailure, c.style), c.end);
        EXPECT_EQ(shownText, "Reading error. (Code 160-00-11-05)");
        EXPECT_EQ(shownSkip, c.skip);
    }
    // One entry per case, each with dialog id 169, so no case went unannounced or was shown twice.
    EXPECT_EQ(dialogs.ids, std::vector<unsigned>(4, 169));
}

TEST_F(InstalledReadErrorDialog, ClosedOtherwiseOrNotShownAbortsAll) {
    Install();
    // 5101 is none of the button codes, so the report must turn it into the abort answer and not
    // pass it through.
    answer = 5101;  // the toolkit's own cancel
    EXPECT_EQ(ReportEngineError(kReadFailure, kReadErrorStyleSkip), kReadErrorAbortAll);
    // With empty callbacks nothing can be shown, and the answer must again be abort.
    InstallReadErrorDialog(0, {}, {});
    EXPECT_EQ(ReportEngineError(kReadFailure, kReadErrorStyleSkip), kReadErrorAbortAll);
}

}  // namespace
}  // namespace orv

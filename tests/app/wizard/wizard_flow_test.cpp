// The wizard's page flow, pressed through as a user would: for each CD type
// and the choices on the way, the page each button leads to and the Back,
// Next and Finish buttons each page offers; and the one-question pages'
// answers as the sheet keeps them.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/app/wizard/wizard_test_support.h"

namespace orv::test {
namespace {

// One user action on the wizard. AddData, AddWave, RemoveAll and TypePath stand for work on a
// page's controls between the button presses.
enum class Act { Next, Back, Finish, Radio, AddData, AddWave, RemoveAll, TypePath };

// One action and what the wizard must show once it is done. A press that is refused is a step as
// well: its page and buttons are simply those of the step before.
struct Step {
    Act act;
    int arg;           // the radio button's id; otherwise unused
    int page;          // the page shown afterwards
    // B, N and F stand for Back, Next and Finish. A small f marks the Finish that cannot be used
    // yet, as on page 4 when write and save has no path.
    const char* buttons;
};

class WizardFlowTest : public ::testing::Test {
protected:
    // The recorder must report test writing here, or page 3 would disable the test option. The
    // data file has some size because going from page 2 to page 3 runs the source speed test,
    // which reads it.
    void SetUp() override {
        SetClock(&clock);
        app.m_driveCaps.identity.testWrite = 1;
        app.m_driveCaps.identity.writeSpeeds = 1 | 2 | 8 | 32;
        data = dir.Write("data/big.bin", std::string(2 * 1048576, 'z')).string();
        wave = CdWaveFile(dir, "song.wav", 2);
    }
    // The clock is a member of the fixture, so the global pointer to it has to be cleared before
    // the fixture goes.
    void TearDown() override { SetClock(nullptr); }

    // Carries out one step and checks nothing itself. The results of Next, Back and Finish are
    // dropped on purpose, since the caller judges each step by the page and buttons it leaves.
    void Do(WizardRun& run, const Step& s) {
        switch (s.act) {
        case Act::Next: run.pages.flow.Next(); break;
        case Act::Back: run.pages.flow.Back(); break;
        case Act::Finish: run.pages.flow.Finish(); break;
        case Act::Radio: {
            // The radio groups start at these buttons.
            int first = s.arg;
            // A button belongs to the group whose first id is at most 3 below its own. The group's
            // first id is what SetRadio needs to name the group; an id that fits no group is taken
            // as a group's first button.
            for (int group : {IDC_WIZ_AUDIO_CD, IDC_WIZ_PERFORM_TEST, IDC_WIZ_WRITE, IDC_WIZ_CLOSE_SESSION})
                if (s.arg >= group && s.arg <= group + 3) first = group;
            // The no-test button is given index 1 outright; for the others the index is the
            // distance from the group's first id.
            const int index = s.arg == IDC_WIZ_NO_TEST ? 1 : s.arg - first;
            // The controls are indexed by page, so this relies on consecutive page ids: page 4
            // gives c[3]. The radio is set before OnCommand because the handler reads the new
            // state from the control.
            run.c[run.Page() - kIddWizPage1].SetRadio(first, index);
            run.pages.flow.Current().OnCommand(s.arg);
            break;
        }
        case Act::AddData: run.pages.page2.OnDropFiles({data}); break;
        case Act::AddWave: run.pages.page5.AddFile(wave); break;
        case Act::RemoveAll:
            // The end row is selected too, but OnRemove leaves it in place, so the list ends up
            // empty and not without its end row.
            for (ListRow& r : run.pages.page2.m_list.m_rows.rows) r.selected = true;
            run.pages.page2.OnRemove();
            break;
        case Act::TypePath:
            // Setting the text alone does not tell the page. The OnEditChange that follows lets it
            // look at the path again and enable Finish.
            run.c[3].SetText(IDC_WIZ_PROJECT_PATH, (dir / "disc").string());
            run.pages.page4.OnEditChange(IDC_WIZ_PROJECT_PATH);
            break;
        }
    }

    // Members are destroyed in reverse order, so app goes while the clock, the folder and the
    // recording UI still exist.
    FakeClock clock;
    TempDir dir;
    RecordingUi ui;
    COrvProApp app;
    std::string data, wave;
};

TEST_F(WizardFlowTest, PagesAndButtonsFollowTheCdTypeAndTheChoices) {
    constexpr int P1 = kIddWizPage1, P2 = kIddWizPage2, P3 = kIddWizPage3, P4 = kIddWizPage4,
                  P5 = kIddWizPage5, P6 = kIddWizPage6;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        WizardEnd end;
    };
    // The audio case has no Radio step because Audio CD is preselected. Back from page 4 depends
    // on the way there: page 6 for audio, page 3 for data. Finish with "place in the project" ends
    // as Cancelled, which is how the caller learns that nothing is to be written.
    const Case cases[] = {
        {"audio: straight to the tracks, back from the end to the session",
         {{Act::Next, 0, P5, "B"},
          {Act::Next, 0, P5, "B"},  // no track yet: Next is not offered
          {Act::AddWave, 0, P5, "BN"},
          {Act::Next, 0, P6, "BN"},
          {Act::Next, 0, P4, "BF"},
          {Act::Back, 0, P6, "BN"},
          {Act::Back, 0, P5, "BN"},
          {Act::Back, 0, P1, "N"},
          {Act::Next, 0, P5, "BN"},
          {Act::Next, 0, P6, "BN"},
          {Act::Next, 0, P4, "BF"},
          {Act::Finish, 0, P4, "BF"}},
         WizardEnd::Finished},
        {"data: through the items and the test question, then place in the project",
         {{Act::Radio, IDC_WIZ_DATA_CD, P1, "N"},
          {Act::Next, 0, P2, "B"},
          {Act::AddData, 0, P2, "BN"},
          {Act::Next, 0, P3, "BN"},
          {Act::Next, 0, P4, "BF"},
          {Act::Back, 0, P3, "BN"},
          {Act::Back, 0, P2, "BN"},
          {Act::Back, 0, P1, "N"},
          {Act::Next, 0, P2, "BN"},
          {Act::Next, 0, P3, "BN"},
          {Act::Next, 0, P4, "BF"},
          {Act::Radio, IDC_WIZ_WRITE_SAVE, P4, "Bf"},  // no path yet
          {Act::TypePath, 0, P4, "BF"},
          {Act::Radio, IDC_WIZ_PLACE, P4, "BF"},
          {Act::Finish, 0, P4, "BF"}},
         WizardEnd::Cancelled},
        {"data: removing every item takes Next away",
         {{Act::Radio, IDC_WIZ_DATA_CD, P1, "N"},
          {Act::Next, 0, P2, "B"},
          {Act::AddData, 0, P2, "BN"},
          {Act::RemoveAll, 0, P2, "B"},
          {Act::Next, 0, P2, "B"},
          {Act::Back, 0, P1, "N"},
          {Act::Radio, IDC_WIZ_AUDIO_CD, P1, "N"},
          {Act::Next, 0, P5, "B"}},
         WizardEnd::Running},
        {"data: write and save needs a path before Finish",
         {{Act::Radio, IDC_WIZ_DATA_CD, P1, "N"},
          {Act::Next, 0, P2, "B"},
          {Act::AddData, 0, P2, "BN"},
          {Act::Next, 0, P3, "BN"},
          {Act::Radio, IDC_WIZ_NO_TEST, P3, "BN"},
          {Act::Next, 0, P4, "BF"},
          {Act::Radio, IDC_WIZ_WRITE_SAVE, P4, "Bf"},
          {Act::Finish, 0, P4, "Bf"},
          {Act::TypePath, 0, P4, "BF"},
          {Act::Finish, 0, P4, "BF"}},
         WizardEnd::Finished},
    };
    // Each case gets a sheet of its own, so no items or answers carry over; the app and its
    // project are shared by all cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardRun run(app);
        run.Start();
        ASSERT_EQ(run.Page(), P1);
        EXPECT_EQ(run.Buttons(), "N");
        int n = 0;
        for (const Step& s : c.steps) {
            // The trace number counts the steps from 0. A mismatch does not stop the case, so one
            // wrong page can make the later steps fail as well; look at the first failure.
            SCOPED_TRACE(n++);
            Do(run, s);
            EXPECT_EQ(run.Page(), s.page);
            EXPECT_EQ(run.Buttons(), s.buttons);
        }
        EXPECT_EQ(run.pages.flow.End(), c.end);
    }
}

TEST_F(WizardFlowTest, OneQuestionPagesKeepTheirAnswersInTheSheet) {
    WizardRun run(app);
    run.Start();
    // Audio CD is preselected on the first showing.
    EXPECT_EQ(run.c[0].GetRadio(IDC_WIZ_AUDIO_CD), 0);
    run.c[0].SetRadio(IDC_WIZ_AUDIO_CD, 1);
    run.pages.page1.OnCommand(IDC_WIZ_DATA_CD);
    EXPECT_EQ(run.sheet.m_nCdChoice, 1);
    // No button checked counts as a data CD.
    run.c[0].SetRadio(IDC_WIZ_AUDIO_CD, -1);
    EXPECT_EQ(run.pages.page1.OnWizardNext(), kIddWizPage2);

    // The sheet's flag and the button index run opposite ways: m_bTestFirst 0 shows button 1, and
    // button 0 stores 1.
    run.sheet.m_bTestFirst = 0;
    run.pages.page3.OnSetActive();
    EXPECT_EQ(run.c[2].GetRadio(IDC_WIZ_PERFORM_TEST), 1);
    run.c[2].SetRadio(IDC_WIZ_PERFORM_TEST, 0);
    run.pages.page3.OnCommand(IDC_WIZ_PERFORM_TEST);
    EXPECT_EQ(run.sheet.m_bTestFirst, 1);
    EXPECT_EQ(run.pages.page3.OnWizardNext(), kIddWizPage4);
    // Leaving page 3 marks the data path and leaving page 6 the audio path. ApplyToProject later
    // goes by this flag.
    EXPECT_EQ(run.sheet.m_bAudioPath, 0);

    // Here flag and index agree: 1 is button 1. The new answer is stored by OnWizardNext, without
    // an OnCommand before it.
    run.sheet.m_bLeaveSessionOpen = 1;
    run.pages.page6.OnSetActive();
    EXPECT_EQ(run.c[5].GetRadio(IDC_WIZ_CLOSE_SESSION), 1);
    run.c[5].SetRadio(IDC_WIZ_CLOSE_SESSION, 0);
    EXPECT_EQ(run.pages.page6.OnWizardNext(), kIddWizPage4);
    EXPECT_EQ(run.sheet.m_bLeaveSessionOpen, 0);
    EXPECT_EQ(run.sheet.m_bAudioPath, 1);
}

// A recorder that cannot test-write offers no test: the option is
// disabled, and the project never asks for a test pass.
TEST_F(WizardFlowTest, NoTestOnARecorderWithoutTestWriting) {
    for (const int canTest : {1, 0}) {
        SCOPED_TRACE(canTest);
        app.m_driveCaps.identity.testWrite = static_cast<std::uint8_t>(canTest);
        WizardRun run(app);
        run.Start();
        run.sheet.m_bTestFirst = 1;
        run.pages.page3.OnSetActive();
        EXPECT_EQ(run.c[2].IsEnabled(IDC_WIZ_PERFORM_TEST), canTest == 1);
        EXPECT_EQ(run.c[2].GetRadio(IDC_WIZ_PERFORM_TEST), canTest ? 0 : 1);
        run.sheet.m_bTestFirst = 1;  // as an older answer left it
        run.sheet.m_bAudioPath = 0;
        // The answer alone does not decide. With m_bTestFirst at 1, the project gets 1 from a
        // recorder that can test and 0 from one that cannot.
        run.sheet.ApplyToProject();
        EXPECT_EQ(app.Document()->Project().m_bTestBeforeWrite, canTest);
    }
}

TEST_F(WizardFlowTest, ProjectPathOfWriteAndSave) {
    const std::string existing = dir.Write("old.orv", "x").string();
    // `taken` is the path to save to, or nullopt when the path is refused. Only the last extension
    // counts, in either case: "NEW.ORV" stays as it is, while "disc.orv.bak" becomes
    // "disc.orv.bak.orv". The folder must exist, and a file already there is accepted.
    struct Case {
        std::string path;
        std::optional<std::string> taken;
    } cases[] = {
        {existing, existing},
        {(dir / "new").string(), (dir / "new.orv").string()},
        {(dir / "NEW.ORV").string(), (dir / "NEW.ORV").string()},
        {(dir / "disc.orv.bak").string(), (dir / "disc.orv.bak.orv").string()},
        {(dir / "missing/disc.orv").string(), std::nullopt},
        {dir.Path().string(), std::nullopt},  // a folder
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CheckProjectPath(c.path), c.taken);
    }

    // Finish on a refused path says so and stays; a good one is saved
    // before the checks, which then keep the wizard on the page.
    WizardRun run(app);
    // Page 4 is used directly, without the pages before it, so the answers they would have left in
    // the sheet are set by hand.
    run.Start();
    run.sheet.m_bAudioPath = 1;
    run.sheet.m_nCdChoice = 0;
    run.pages.page4.OnInitDialog();
    run.c[3].SetRadio(IDC_WIZ_WRITE, 1);
    run.c[3].SetText(IDC_WIZ_PROJECT_PATH, (dir / "missing/disc").string());
    EXPECT_FALSE(run.pages.page4.OnWizardFinish());
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "The path specified for the project file is invalid or not found.");
    EXPECT_TRUE(run.finish.saved.empty());

    run.c[3].SetText(IDC_WIZ_PROJECT_PATH, (dir / "disc").string());
    run.finish.checksPass = false;
    EXPECT_FALSE(run.pages.page4.OnWizardFinish());
    EXPECT_EQ(run.finish.saved, std::vector<std::string>{(dir / "disc.orv").string()});
    EXPECT_EQ(run.sheet.m_strProjectPath, (dir / "disc.orv").string());
    // A single entry shows that the refused path never got as far as the checks; its value is the
    // audio flag from the sheet.
    EXPECT_EQ(run.finish.checked, std::vector<bool>{true});
    EXPECT_TRUE(app.Document()->IsModified());
}

}  // namespace
}  // namespace orv::test

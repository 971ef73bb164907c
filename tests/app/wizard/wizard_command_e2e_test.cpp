// The Wizard command end to end: a fresh project, the pages pressed
// through, the real checks and WriteProject onto an emulated recorder
// through the live engine, and the disc read back from its export by
// outside tools; the project after a write that failed, one that was
// cancelled, and the answers placed in the project for later.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/framework/doc_template.h"
#include "app/res/resource.h"
#include "app/shell/format_helpers.h"
#include "app/workflow/write_strings.h"
#include "tests/app/wizard/wizard_test_support.h"
#include "tests/app/workflow/write_test_support.h"

namespace orv::test {
namespace {

class WizardCommandE2e : public WriteTest {
protected:
    void BeginWizard() {
        Begin();
        app.AddDocTemplate(std::make_unique<CSingleDocTemplate>(res::IDR_MAINFRAME, *app.Document()));
    }
    // Runs the Wizard command; `press` drives the pages of the run.
    void RunWizard(const std::function<void(WizardRun&)>& press, const std::function<EngineError()>& write = {}) {
        WizardCommandHooks hooks;
        hooks.runSheet = [&](COrvWiz& sheet) {
            WizardRun run(sheet);
            // Finish runs the checks the program runs.
            run.finish.checks = [this](bool audio) { return WizardChecksBeforeWrite(app, audio); };
            run.finish.save = [this](const std::string& path) { return app.Document()->DoSave(path); };
            run.Start();
            press(run);
            return run.pages.flow.End() == WizardEnd::Finished;
        };
        hooks.write = write;
        OnWizard(app, hooks);
    }
    // Page 1 to page 4 of a data CD of the paths, without a test.
    static void DataPages(WizardRun& run, const std::vector<std::string>& paths) {
        run.c[0].SetRadio(IDC_WIZ_AUDIO_CD, 1);
        ASSERT_TRUE(run.pages.flow.Next());
        run.pages.page2.OnDropFiles(paths);
        {
            // The speed test on a clock of its own.
            FakeClock clock;
            ScopedClock scoped(&clock);
            TimedPump pump(clock, 0);
            ASSERT_TRUE(run.pages.flow.Next());
        }
        run.c[2].SetRadio(IDC_WIZ_PERFORM_TEST, 1);
        ASSERT_TRUE(run.pages.flow.Next());
        ASSERT_EQ(run.Page(), kIddWizPage4);
    }
};

TEST_F(WizardCommandE2e, DataCdOfTheChosenItemsIsWrittenThenAFreshProjectStarts) {
    BeginWizard();
    const std::string tree = Tree("src");
    const std::string single = (Dir() / "single.bin");
    std::ofstream(single) << std::string(1500000, 's');
    std::vector<std::string> chosen;
    RunWizard([&](WizardRun& run) {
        // No start action from idle time while the sheet runs: the modal
        // loop keeps running the idle work.
        EXPECT_EQ(app.m_nStartAction, kStartRunning);
        DataPages(run, {tree, single});
        for (const auto& item : run.sheet.m_dataItems) chosen.push_back(item->m_strDest);
        EXPECT_TRUE(run.pages.flow.Finish());
    });
    EXPECT_TRUE(WasShown(kTextWriteCompleted)) << testing::PrintToString(Shown());
    EXPECT_EQ(chosen, (std::vector<std::string>{BuildCdPath(tree, true), BuildCdPath(single), ""}));

    // The disc holds what was chosen, where the chosen list put it.
    const std::string flat = ExportFlat("disc.iso");
    const std::string out = Dir() / "out";
    Output("osirrox -indev " + flat + " -extract / " + out);
    Output("diff -r " + tree + " " + out + tree);
    Output("cmp " + single + " " + out + single);
    const hblx::Medium disc = Disc();
    ASSERT_EQ(disc.tracks.size(), 1u);
    // A multisession disc: the session is closed, the disc left open.
    EXPECT_TRUE(disc.sessions[0].closed);
    EXPECT_TRUE(disc.sessions[0].appendable);

    // The written project has made way for a fresh one.
    EXPECT_EQ(Doc().m_cdType, kCdTypeNone);
    EXPECT_LE(Doc().m_dataItems.size(), 1u);
    EXPECT_FALSE(app.Document()->IsModified());
    EXPECT_EQ(app.m_nStartAction, kStartNone);
}

TEST_F(WizardCommandE2e, AudioCdOfAWaveIsWritten) {
    BeginWizard();
    const std::string wave = CdWave("song.wav", 440, 300 * 588);
    RunWizard([&](WizardRun& run) {
        ASSERT_TRUE(run.pages.flow.Next());
        run.pages.page5.AddFile(wave);
        ASSERT_TRUE(run.pages.flow.Next());
        ASSERT_TRUE(run.pages.flow.Next());
        EXPECT_TRUE(run.pages.flow.Finish());
    });
    EXPECT_TRUE(WasShown(kTextWriteCompleted)) << testing::PrintToString(Shown());
    ExportBinCue("audio");
    Output("bchunk -w audio.bin audio.cue out");
    const std::vector<uint8_t> want = WaveSamples(wave);
    const std::vector<uint8_t> got = WaveSamples(Dir() / "out01.wav");
    ASSERT_GE(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    ASSERT_EQ(Disc().tracks.size(), 1u);
    EXPECT_TRUE(Disc().sessions[0].closed);
}

TEST_F(WizardCommandE2e, WriteAndSaveKeepsTheProjectFileThenWrites) {
    BeginWizard();
    const std::string tree = Tree("src");
    const std::string path = Dir() / "holiday";
    RunWizard([&](WizardRun& run) {
        DataPages(run, {tree});
        run.c[3].SetRadio(IDC_WIZ_WRITE, 1);
        run.pages.page4.OnCommand(IDC_WIZ_WRITE_SAVE);
        run.c[3].SetText(IDC_WIZ_PROJECT_PATH, path);
        run.pages.page4.OnEditChange(IDC_WIZ_PROJECT_PATH);
        EXPECT_TRUE(run.pages.flow.Finish());
    });
    EXPECT_TRUE(WasShown(kTextWriteCompleted));
    EXPECT_EQ(DiscTracks(), 1u);
    // The file was saved before the write: a project file ("iORV", "PR02")
    // holding the chosen folder's path.
    const std::vector<uint8_t> file = FileBytes(path + ".orv");
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), std::string("VROi20RP"));
    EXPECT_NE(std::search(file.begin(), file.end(), tree.begin(), tree.end()), file.end());
}

// A write that failed or was cancelled leaves the project as the wizard
// made it, for the user to mend and write again.
TEST_F(WizardCommandE2e, AFailedOrCancelledWriteKeepsTheProject) {
    BeginWizard();
    const std::string tree = Tree("src");
    for (const EngineError result : {EngineError(107), EngineError(0x0230), EngineError(0)}) {
        SCOPED_TRACE(result);
        // The project a failed write left is offered for saving first.
        if (app.Document()->IsModified()) ui.answers.push_back(kMsgNo);
        int writes = 0;
        RunWizard([&](WizardRun& run) {
            DataPages(run, {tree});
            EXPECT_TRUE(run.pages.flow.Finish());
        }, [&] {
            ++writes;
            return result;
        });
        EXPECT_EQ(writes, 1);
        if (result != 0) {
            EXPECT_EQ(Doc().m_cdType, kCdTypeMultisession);
            ASSERT_EQ(Doc().m_dataItems.size(), 2u);
            EXPECT_EQ(Doc().m_dataItems[0]->m_strSource, tree);
        } else {
            EXPECT_EQ(Doc().m_cdType, kCdTypeNone);
        }
    }
}

TEST_F(WizardCommandE2e, PlaceInTheProjectWritesNothingAndKeepsTheAnswers) {
    BeginWizard();
    const std::string tree = Tree("src");
    bool finished = true;
    RunWizard([&](WizardRun& run) {
        DataPages(run, {tree});
        run.c[3].SetRadio(IDC_WIZ_WRITE, 2);
        run.pages.page4.OnCommand(IDC_WIZ_PLACE);
        finished = run.pages.flow.Finish();
    }, [] {
        ADD_FAILURE() << "nothing is written";
        return EngineError(0);
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(Doc().m_cdType, kCdTypeMultisession);
    ASSERT_EQ(Doc().m_dataItems.size(), 2u);
    EXPECT_EQ(Doc().m_dataItems[0]->m_strDest, BuildCdPath(tree, true));
    EXPECT_TRUE(app.Document()->IsModified());
    EXPECT_EQ(DiscTracks(), 0u);
}

TEST_F(WizardCommandE2e, CancellingTheQuestionToSaveTheOldProjectRunsNoWizard) {
    BeginWizard();
    Doc().m_cdType = kCdTypeCdRom;
    Doc().AddDataItem()->m_strSource = "/kept";
    Doc().SetModifiedFlag();
    ui.answers.push_back(kMsgCancel);
    const int prompt = app.m_bNoCdTypePrompt = 0;
    RunWizard([](WizardRun&) { ADD_FAILURE() << "no wizard"; });
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(Doc().m_cdType, kCdTypeCdRom);
    EXPECT_EQ(Doc().m_dataItems[0]->m_strSource, "/kept");
    EXPECT_EQ(app.m_bNoCdTypePrompt, prompt);
}

TEST_F(WizardCommandE2e, NoRecorderSelectedKeepsTheWizardOnItsLastPage) {
    BeginWizard();
    const std::string tree = Tree("src");
    app.m_bRecorderSelected = 0;
    RunWizard([&](WizardRun& run) {
        DataPages(run, {tree});
        EXPECT_FALSE(run.pages.flow.Finish());
        EXPECT_EQ(run.Page(), kIddWizPage4);
        EXPECT_EQ(run.pages.flow.End(), WizardEnd::Running);
        run.pages.flow.Cancel();
    });
    EXPECT_TRUE(WasShown("No compatible CD-Writer devices found on SCSI bus."));
    EXPECT_EQ(DiscTracks(), 0u);
}

}  // namespace
}  // namespace orv::test

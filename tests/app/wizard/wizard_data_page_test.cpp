// The wizard's data page: the chosen list against the sheet's items as the
// user adds (from the browser or by drop) and removes them, its totals, the
// paths it refuses, and the source speed test that leaving the page runs.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/format_helpers.h"
#include "tests/app/wizard/wizard_test_support.h"

namespace orv::test {
namespace {

class WizardDataPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClock(&clock);
        app.m_driveCaps.identity.writeSpeeds = 1 | 2 | 8 | 32;
        a = dir.Write("src/a.txt", std::string(1000, 'a')).string();
        b = dir.Write("src/b.txt", std::string(3000, 'b')).string();
        folder = (dir / "src/tree").string();
        dir.Write("src/tree/c.txt", std::string(5000, 'c'));
        dir.Write("src/tree/sub/d.txt", std::string(7000, 'd'));
        run.Start();
        run.c[0].SetRadio(IDC_WIZ_AUDIO_CD, 1);
        run.pages.flow.Next();
        ASSERT_EQ(run.Page(), kIddWizPage2);
    }
    void TearDown() override { SetClock(nullptr); }
    COrvWizPage2& Page() { return run.pages.page2; }
    // The rows stand for the sheet's items, in the same order.
    void ExpectRowsMirrorItems() {
        std::vector<std::string> rows = run.ChosenRows(), items = run.DataSources();
        ASSERT_EQ(rows.size(), items.size());
        rows.pop_back();
        items.pop_back();
        EXPECT_EQ(rows, items);
        EXPECT_EQ(run.sheet.m_dataItems.back()->m_strSource, kEmptyList);
    }
    void Focus(int row) {
        run.pages.page2.m_list.m_rows.ClearStates();
        run.pages.page2.m_list.m_rows.SelectAndFocus(row);
    }

    FakeClock clock;
    TempDir dir;
    RecordingUi ui;
    COrvProApp app;
    WizardRun run{app};
    std::string a, b, folder;
};

TEST_F(WizardDataPageTest, AddTakesTheFileListSelectionOrTheTreeFolderOnceEach) {
    // Nothing selected anywhere: nothing happens.
    Page().OnAdd();
    EXPECT_EQ(run.ChosenRows(), std::vector<std::string>{kEmptyList});

    run.browser.selected = {a, b};
    Page().OnAdd();
    // The tree's folder once the file list has no selection; the same
    // file again, by Add or by drop, gives no second row.
    run.browser.tree = folder;
    Page().OnAdd();
    run.browser.selected = {a};
    Page().OnAdd();
    Page().OnDropFiles({b, folder});
    EXPECT_EQ(run.ChosenRows(), (std::vector<std::string>{a, b, folder, "(End of List)"}));
    ExpectRowsMirrorItems();

    // Items are complete: kind, place on the CD and size.
    const CListItem& item = *run.sheet.m_dataItems[2];
    EXPECT_EQ(item.m_nKind, CListItem::kFolder);
    EXPECT_EQ(item.m_strDest, BuildCdPath(folder, true));
    EXPECT_EQ(item.m_nSize, 12000u);
    EXPECT_EQ(run.sheet.m_dataItems[0]->m_nKind, CListItem::kFile);
    EXPECT_EQ(run.c[1].GetText(IDC_WIZ_TOTAL_SIZE), FormatByteSize(16000));
    EXPECT_EQ(app.m_nDataSectors, 8);
    EXPECT_EQ(run.Buttons(), "BN");
}

TEST_F(WizardDataPageTest, NewItemsGoBeforeTheFocusedRow) {
    Page().OnDropFiles({a, b});
    Focus(1);
    Page().OnDropFiles({folder});
    EXPECT_EQ(run.ChosenRows(), (std::vector<std::string>{a, folder, b, "(End of List)"}));
    // With no row focused they go before the end row.
    run.pages.page2.m_list.m_rows.ClearStates();
    const std::string c = dir.Write("src/e.txt", "e").string();
    run.browser.selected = {c};
    Page().OnAdd();
    EXPECT_EQ(run.ChosenRows(), (std::vector<std::string>{a, folder, b, c, "(End of List)"}));
    ExpectRowsMirrorItems();
}

TEST_F(WizardDataPageTest, RefusedPathsAddNothing) {
    // A path longer than the image can hold, at any length on disk.
    std::string deep = (dir / "src").string();
    while (BuildCdPath(deep, true).size() <= 260) deep += "/" + std::string(60, 'n');
    std::filesystem::create_directories(deep);
    const std::string deepFile = deep + "/f.txt";
    dir.Write(std::filesystem::relative(deepFile, dir.Path()).string(), "x");
    const std::string shortEnough = (dir / "src").string() + "/" + std::string(200, 'k');
    std::filesystem::create_directories(shortEnough);
    Page().OnDropFiles({"", " ", kMyComputer, (dir / "gone.txt").string(), deep, deepFile});
    run.browser.selected = {deepFile, (dir / "gone.txt").string()};
    Page().OnAdd();
    EXPECT_EQ(run.ChosenRows(), std::vector<std::string>{kEmptyList});
    EXPECT_EQ(run.Buttons(), "B");
    // Long names themselves are fine while the CD path fits.
    Page().OnDropFiles({shortEnough});
    EXPECT_EQ(run.ChosenRows(), (std::vector<std::string>{shortEnough, "(End of List)"}));
}

TEST_F(WizardDataPageTest, RemoveTakesEverySelectedItemAndLeavesTheEmptyList) {
    Page().OnDropFiles({a, b, folder});
    auto& rows = run.pages.page2.m_list.m_rows.rows;
    rows[0].selected = rows[2].selected = true;
    rows[3].selected = true;  // the end row is never removed
    Page().OnRemove();
    EXPECT_EQ(run.ChosenRows(), (std::vector<std::string>{b, "(End of List)"}));
    ExpectRowsMirrorItems();
    EXPECT_EQ(run.c[1].GetText(IDC_WIZ_TOTAL_SIZE), FormatByteSize(3000));

    // The Remove button follows the selection; Delete with Ctrl does nothing.
    Focus(0);
    Page().UpdateRemoveButton();
    EXPECT_TRUE(run.c[1].IsEnabled(IDC_WIZ_REMOVE));
    Page().OnChosenListKeyDelete(true);
    EXPECT_EQ(run.ChosenRows().size(), 2u);
    Page().OnChosenListKeyDelete(false);
    EXPECT_EQ(run.ChosenRows(), std::vector<std::string>{kEmptyList});
    EXPECT_EQ(run.DataSources(), std::vector<std::string>{kEmptyList});
    EXPECT_EQ(run.c[1].GetText(IDC_WIZ_TOTAL_SIZE), "0 bytes");
    EXPECT_EQ(run.c[1].GetText(IDC_WIZ_TOTAL_FILES), "0");
    EXPECT_FALSE(run.c[1].IsEnabled(IDC_WIZ_REMOVE));
    EXPECT_EQ(run.Buttons(), "B");
}

TEST_F(WizardDataPageTest, TheListIsRebuiltFromTheSheetWhenThePageIsMadeAgain) {
    Page().OnDropFiles({a, folder});
    WizardRun again(app);
    for (const auto& item : run.sheet.m_dataItems) *again.sheet.AddDataItem() = *item;
    again.Start();
    again.c[0].SetRadio(IDC_WIZ_AUDIO_CD, 1);
    again.pages.flow.Next();
    EXPECT_EQ(again.ChosenRows(), (std::vector<std::string>{a, folder, "(End of List)"}));
    EXPECT_EQ(again.Buttons(), "BN");
    EXPECT_EQ(again.browser.fills, 1);
}

TEST_F(WizardDataPageTest, NextRunsTheSpeedTestOnlyAfterAChange) {
    const std::string big = dir.Write("src/big.bin", std::string(2 * 1048576, 'z')).string();
    Page().OnDropFiles({big, folder});
    app.m_nDataFiles = 41;  // what the list counted, to see that the test adds nothing
    const std::uint64_t bigSize = run.sheet.m_dataItems[0]->m_nSize;
    {
        TimedPump pump(clock, 0);
        EXPECT_TRUE(run.pages.flow.Next());
        EXPECT_EQ(pump.dialogs, 1);
        EXPECT_EQ(run.Page(), kIddWizPage3);
        EXPECT_EQ(run.sheet.m_nSpeedCode, 32);
        EXPECT_TRUE(run.window.cancelEnabled);
        run.pages.flow.Back();
        EXPECT_TRUE(run.pages.flow.Next());
        EXPECT_EQ(pump.dialogs, 1);
    }
    // The speed test read on totals of its own.
    EXPECT_EQ(app.m_nDataFiles, 41);
    EXPECT_EQ(run.sheet.m_dataItems[0]->m_nSize, bigSize);

    // A change makes it run again; too slow a system ends the wizard.
    run.pages.flow.Back();
    Page().OnDropFiles({a});
    TimedPump slow(clock, 30000);
    EXPECT_FALSE(run.pages.flow.Next());
    EXPECT_EQ(run.pages.flow.End(), WizardEnd::Cancelled);
    // The sheet's Cancel was disabled while the test ran: pressing it for
    // the user still ends the wizard.
    EXPECT_FALSE(run.window.cancelEnabled);
    EXPECT_EQ(run.window.cancelPresses, 1);
    ASSERT_FALSE(ui.shown.empty());
    EXPECT_EQ(ui.shown.back().text.rfind("Your system is not fast enough to write with Wizard", 0), 0u);
}

TEST_F(WizardDataPageTest, AFailedSpeedTestKeepsThePage) {
    // Reading this file fails after it opened.
    Page().OnDropFiles({"/proc/self/mem"});
    TimedPump pump(clock, 0);
    EXPECT_FALSE(run.pages.flow.Next());
    EXPECT_EQ(run.Page(), kIddWizPage2);
    EXPECT_EQ(run.pages.flow.End(), WizardEnd::Running);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "Error reading  /proc/self/mem  Speed Test aborted.");
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Stop);
    EXPECT_EQ(run.Buttons(), "BN");
    EXPECT_TRUE(run.window.cancelEnabled);
}

}  // namespace
}  // namespace orv::test

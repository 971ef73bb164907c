// The application's command enabling over a fake list model, Write!'s
// table, the recorder scan, the CD Type dialog's choices, the about box's
// details and the view's gradient.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "app/framework/dialog_services.h"
#include "app/res/resource.h"
#include "app/shell/app.h"
#include "app/shell/app_about.h"
#include "app/shell/app_cd_type.h"
#include "app/shell/app_document.h"
#include "app/shell/app_gradient.h"
#include "app/shell/app_list_commands.h"
#include "app/shell/app_recorder_scan.h"
#include "app/workflow/ui_services.h"

namespace orv {
namespace {

// A list whose row counts, focus and visibility are set by the test. Operations that change a list
// are written to calls in order and leave the numbers alone, so a test that needs a new state must
// set it itself.
class FakeList : public CommandList {
public:
    FakeList(int rows, int selected, int focused, bool visible = true)
        : rows(rows), selected(selected), focused(focused), visible(visible) {}
    int rows, selected, focused;
    bool visible;
    std::vector<std::string> calls;
    bool IsVisible() override { return visible; }
    int GetItemCount() override { return rows; }
    int GetSelectedCount() override { return selected; }
    int GetFocusedRow() override { return focused; }
    void DeleteSelected() override { calls.push_back("delete"); }
    void DeleteAll() override { calls.push_back("delete all"); }
    void SwapRows(int i, int j) override { calls.push_back("swap " + std::to_string(i) + "," + std::to_string(j)); }
    bool Reparent() override { calls.push_back("reparent"); return true; }
    void RefreshTotals(bool recount) override { calls.push_back(recount ? "totals recount" : "totals"); }
    void RefreshCdTitles() override { calls.push_back("titles"); }
};

// Hands out borrowed pointers. Null means that the project has no such list, and a test may swap
// the pointers after the application has been given this object.
class FakeLists : public ProjectLists {
public:
    CommandList* data = nullptr;
    CommandList* audio = nullptr;
    CommandList* DataList() override { return data; }
    CommandList* AudioList() override { return audio; }
};

// The last row is the end row and no item, so three rows mean items 0 and 1. Delete and Reparent
// need a selected row and the focus on an item; the Move commands look at the focus without the
// selection; Delete All and the totals need at least one item.
TEST(ListCommands, EnablingByRowsSelectionAndFocus) {
    using C = ListCommand;
    struct Case {
        int rows, selected, focused;
        bool del, delAll, up, down, reparent, totals;
    } cases[] = {
        // Only the end row: nothing but... nothing.
        {1, 0, 0, false, false, false, false, false, false},
        // Two items and the end row; focus on the first item.
        {3, 1, 0, true, true, false, true, true, true},
        // Focus on the last real item: no Move Down.
        {3, 1, 1, true, true, true, false, true, true},
        // Focus on the end row: it never moves and is never deleted.
        {3, 1, 2, false, true, false, false, false, true},
        // No row selected.
        {3, 0, 1, false, true, true, false, false, true},
        // No focus (focused == row count).
        {3, 1, 3, false, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        // The arguments are rows, selected rows and focused row, in the order of the case table;
        // visibility keeps its default of true.
        FakeList list(c.rows, c.selected, c.focused);
        SCOPED_TRACE(testing::Message() << c.rows << " rows, focus " << c.focused);
        EXPECT_EQ(ListCommandEnabled(C::Delete, list, true), c.del);
        EXPECT_EQ(ListCommandEnabled(C::DeleteAll, list, true), c.delAll);
        EXPECT_EQ(ListCommandEnabled(C::MoveUp, list, true), c.up);
        EXPECT_EQ(ListCommandEnabled(C::MoveDown, list, true), c.down);
        EXPECT_EQ(ListCommandEnabled(C::Reparenting, list, true), c.reparent);
        EXPECT_EQ(ListCommandEnabled(C::Reparenting, list, false), false) << "data list only";
        EXPECT_EQ(ListCommandEnabled(C::RefreshTotals, list, true), c.totals);
    }
}

// VisibleList passes over the hidden data list and picks the audio list. The paste limit is then
// tested on both sides: 100 rows are 99 tracks and the end row, which is full, while 99 rows leave
// room for one more.
TEST(ListCommands, DataListFirstThenAudioAndPasteLimit) {
    FakeList data(3, 1, 0, false), audio(100, 0, 0);
    FakeLists lists;
    lists.data = &data;
    lists.audio = &audio;
    // Starts true so that the false expected below shows that VisibleList really wrote it.
    bool isData = true;
    EXPECT_EQ(VisibleList(&lists, &isData), &audio);
    EXPECT_FALSE(isData);
    // 99 tracks besides the end row: no more pasting.
    EXPECT_FALSE(PasteEnabled(true, true, &lists));
    audio.rows = 99;
    EXPECT_TRUE(PasteEnabled(true, true, &lists));
    EXPECT_FALSE(PasteEnabled(false, true, &lists));
    EXPECT_FALSE(PasteEnabled(true, false, &lists));
    // Once the data list is visible it is the one that counts. Its 500 rows are far above the
    // audio limit, yet pasting stays enabled, so the limit applies to audio alone.
    data.visible = true;
    data.rows = 500;
    EXPECT_TRUE(PasteEnabled(true, true, &lists));
    EXPECT_FALSE(PasteEnabled(true, true, nullptr));
}

// Both counts include the trailing entry, so 2 means one real item. Type 1 needs data, 2 audio, 3
// a chosen copy source, 4 data and audio, 5 audio and an image file, and 6 just the image file.
// Type -1 is refused even with all the other conditions met.
TEST(WriteCommand, EnabledByCdType) {
    struct Case {
        int type;
        std::size_t data, audio;
        bool isoOnly;
        const char* iso;
        const char* image;
        bool rec, copySource, expected;
    } cases[] = {
        {1, 2, 1, false, "", "", true, false, true},
        {1, 1, 1, false, "", "", true, false, false},   // only the trailing entry
        {1, 2, 1, true, "", "", true, false, false},    // ISO only with no ISO name
        {0, 2, 1, true, "/t/x.iso", "", true, false, true},
        {1, 2, 1, false, "", "", false, false, false},  // no recorder
        {2, 1, 2, false, "", "", true, false, true},
        {3, 1, 1, false, "", "", true, false, false},
        {3, 1, 1, false, "", "", true, true, true},
        {4, 2, 1, false, "", "", true, false, false},
        {4, 2, 2, false, "", "", true, false, true},
        {5, 1, 2, false, "", "", true, false, false},
        {5, 1, 2, false, "", "/i.img", true, false, true},
        {6, 1, 1, false, "", "/i.img", true, false, true},
        {7, 2, 2, true, "", "", true, false, true},     // CD Extra ignores ISO only
        {-1, 5, 5, false, "", "/i", true, true, false},
    };
    for (const Case& c : cases) {
        // The values are filled in by position, so a change in the order of the members of
        // WriteConditions has to be followed here and in the table.
        WriteConditions w{c.type, c.data, c.audio, c.isoOnly, c.iso, c.image, c.rec, c.copySource};
        EXPECT_EQ(WriteEnabled(w), c.expected) << "type " << c.type;
    }
}

// --- application commands over the lists -----------------------------------

class CommandsOnApp : public ::testing::Test {
protected:
    // Gives the application a type 1 project with three added items, enough for the data condition
    // of Write and for the rows the move test swaps. The lists object is registered once, and
    // tests fill in its pointers later.
    CommandsOnApp() {
        app.SetProjectLists(&lists);
        app.Document()->Project().m_cdType = 1;
        for (int i = 0; i < 3; ++i) app.Document()->Project().AddDataItem();
    }
    COrvProApp app;
    FakeLists lists;
};

TEST_F(CommandsOnApp, WriteIsRoutedByTheProjectAndRunsTheWriteOrTheCopy) {
    std::vector<std::string> runs;
    app.writeProject = [&] { runs.push_back("write"); };
    app.runDiscCopy = [&] { runs.push_back("copy"); };
    // Asks through UpdateCommandUi with a fresh CCmdUI each time, so that an earlier answer cannot
    // carry over into the next one.
    const auto enabled = [&](unsigned id) {
        CCmdUI ui(id);
        app.UpdateCommandUi(ui);
        return ui.m_bEnabled;
    };
    // A CD-ROM project with data items but no recorder: off, and the key
    // does nothing.
    EXPECT_FALSE(enabled(res::ID_WRITE));
    EXPECT_FALSE(enabled(res::ID_EJECT_TRAY));
    // ExecuteCommand must check the enabled state itself, since a key can send a command whose
    // menu item is greyed. Nothing may be run here.
    app.ExecuteCommand(res::ID_WRITE);
    EXPECT_TRUE(runs.empty());

    app.m_bRecorderSelected = 1;
    EXPECT_TRUE(enabled(res::ID_WRITE));
    EXPECT_TRUE(enabled(res::ID_EJECT_TRAY));
    app.ExecuteCommand(res::ID_WRITE);
    EXPECT_EQ(runs, std::vector<std::string>{"write"});

    // ISO image only without its file: off again.
    app.Document()->Project().m_bIsoImageOnly = 1;
    EXPECT_FALSE(enabled(res::ID_WRITE));
    app.Document()->Project().m_strIsoFile = "/tmp/out.iso";
    EXPECT_TRUE(enabled(res::ID_WRITE));

    // A CD copy runs the copy and then needs its source chosen again.
    runs.clear();
    app.Document()->Project().m_cdType = 3;
    EXPECT_FALSE(enabled(res::ID_WRITE));
    app.m_bCopySourceSet = 1;
    ASSERT_TRUE(enabled(res::ID_WRITE));
    // The same command identifier now reaches runDiscCopy and not writeProject; the project's type
    // decides between them.
    app.ExecuteCommand(res::ID_WRITE);
    EXPECT_EQ(runs, std::vector<std::string>{"copy"});
    // The flag is used up by the copy, which is why Write is off again on the next line without
    // any other change.
    EXPECT_EQ(app.m_bCopySourceSet, 0);
    EXPECT_FALSE(enabled(res::ID_WRITE));
}

// Disc Info and Tools needs a recorder and no splash; CD File History a
// recorder only.
TEST_F(CommandsOnApp, TheDiscToolsNeedARecorder) {
    std::vector<std::string> runs;
    app.showDiscInfo = [&] { runs.push_back("info"); };
    app.showCdFileHistory = [&] { runs.push_back("history"); };
    struct Case {
        int recorder, splash;
        bool info, history;
    } cases[] = {{0, 0, false, false}, {1, 0, true, true}, {1, 1, false, true}};
    for (const Case& c : cases) {
        // Packs the case into one number for the failure text: 11 is a recorder with the splash
        // still up, 10 a recorder without it.
        SCOPED_TRACE(c.recorder * 10 + c.splash);
        app.m_bRecorderSelected = c.recorder;
        app.m_bSplash = c.splash;
        runs.clear();
        std::vector<std::string> expected;
        for (const auto& [id, on, name] : {std::tuple{res::ID_DISC_INFO, c.info, "info"},
                                           std::tuple{res::ID_CD_FILE_HISTORY, c.history, "history"}}) {
            CCmdUI ui(id);
            app.UpdateCommandUi(ui);
            EXPECT_EQ(ui.m_bEnabled, on) << name;
            // Executed even when the command is off. Its name is then left out of the expected
            // list, so comparing the runs also proves that a disabled command does nothing.
            app.ExecuteCommand(id);
            if (on) expected.push_back(name);
        }
        EXPECT_EQ(runs, expected);
    }
    app.m_bSplash = 0;
}

// A move has to change the visible list and the document together; if one of them were left out, a
// row would no longer stand for the item at its index.
TEST_F(CommandsOnApp, MoveDownSwapsListRowsAndDocumentItems) {
    FakeList data(3, 1, 0);
    lists.data = &data;
    COrvProDoc& doc = app.Document()->Project();
    // Keeps the item's address, so the check after the move proves that the same object went to
    // slot 1 and not a copy of it.
    CListItem* first = doc.m_dataItems[0].get();
    app.ExecuteCommand(32777);  // Move Down
    EXPECT_EQ(data.calls, (std::vector<std::string>{"swap 0,1"}));
    EXPECT_EQ(doc.m_dataItems[1].get(), first);
    EXPECT_TRUE(doc.IsModified());

    data.calls.clear();
    data.focused = 1;  // the last real item: disabled, and the command does nothing
    CCmdUI ui(32777);
    app.UpdateCommandUi(ui);
    EXPECT_FALSE(ui.m_bEnabled);
    app.ExecuteCommand(32777);
    EXPECT_TRUE(data.calls.empty());
}

// With no data list the audio list is refreshed, titles before totals. Once a visible data list is
// set it takes precedence, although the audio list is still there, and its totals are recounted.
TEST_F(CommandsOnApp, RefreshTotalsRecountsDataAndRetitlesAudio) {
    FakeList audio(2, 0, 0);
    lists.audio = &audio;
    app.ExecuteCommand(32781);
    EXPECT_EQ(audio.calls, (std::vector<std::string>{"titles", "totals"}));
    FakeList data(2, 0, 0);
    lists.data = &data;
    app.ExecuteCommand(32781);
    EXPECT_EQ(data.calls, (std::vector<std::string>{"totals recount"}));
}

// A type of -1 stands for no project. The list is in the state in which Move Down works for a
// project of type 1, so it is the missing project that turns the command off.
TEST_F(CommandsOnApp, NoProjectDisablesListCommands) {
    FakeList data(3, 1, 0);
    lists.data = &data;
    app.Document()->Project().m_cdType = -1;
    for (unsigned id : {32791u, 32792u, 32772u, 32777u, 32785u, 32781u}) {
        CCmdUI ui(id);
        app.UpdateCommandUi(ui);
        EXPECT_FALSE(ui.m_bEnabled) << id;
    }
}

// --- recorder scan ---------------------------------------------------------------

class ScanHooks : public RecorderScanHooks {
public:
    std::vector<RecorderEntry> found;
    EngineError scanResult = 0, selectResult = 0;
    // The default of -1 is the answer of a cancelled choice; other values are an index into the
    // offered lines.
    int choose = -1;
    bool testWrite = true;
    std::vector<std::string> calls;

    // The count goes both ways: on entry it is the room in the table, on return the number found,
    // which can be larger. With 70 recorders and room for 64, 64 are copied and 70 is reported, so
    // the caller has to limit the count itself.
    EngineError ScanDrv(EngineHandle, RecorderEntry* e, uint32_t* n) override {
        for (std::size_t i = 0; i < found.size() && i < *n; ++i) e[i] = found[i];
        *n = static_cast<uint32_t>(found.size());
        return scanResult;
    }
    EngineError SelectDrv(EngineHandle, const RecorderEntry& e) override {
        calls.push_back(std::string("select ") + e.displayName);
        return selectResult;
    }
    EngineError DeselectDrv(EngineHandle) override { calls.push_back("deselect"); return 0; }
    EngineError GetDrvCapabilities(EngineHandle, DriveCaps* c) override {
        c->identity.testWrite = testWrite ? 1 : 0;
        return 0;
    }
    void BeginWait(const std::string& t) override { calls.push_back("wait " + t); }
    void SetWaitText(const std::string& t) override { calls.push_back("wait text " + t); }
    // Records the delay instead of sleeping, so the tests can check the second for which the name
    // is held without waiting for it.
    void Hold(unsigned ms) override { calls.push_back("hold " + std::to_string(ms)); }
    void EndWait() override { calls.push_back("end wait"); }
    int ChooseRecorder(const std::vector<std::string>& lines) override {
        calls.push_back("choose " + std::to_string(lines.size()));
        return choose;
    }
};

// The entry starts zeroed and the copy stops one byte before the end of the name, so even a name
// that is too long stays terminated.
RecorderEntry Entry(const char* name, uint32_t ha, uint32_t t, uint32_t lun) {
    RecorderEntry e{};
    std::strncpy(e.displayName, name, sizeof e.displayName - 1);
    e.hostAdapter = ha;
    e.target = t;
    e.lun = lun;
    return e;
}

// Keeps the text of each message and answers OK at once, so that code which reports something does
// not wait for a user.
class NullUi : public UiServices {
public:
    std::vector<std::string> texts;
    MsgResult MessageBox(const MessageRequest& r) override { texts.push_back(r.text); return kMsgOk; }
};

// With a single recorder no choice is offered, so there is no choose call. The old drive is
// deselected before the new one is selected, and the wait ends after that. The shown name adds
// host adapter, target and unit, here (1,4,0).
TEST(RecorderScan, OneRecorderIsShownHeldAndSelected) {
    COrvProApp app;
    ScanHooks hooks;
    hooks.found = {Entry("Philips CDD2000", 1, 4, 0)};
    hooks.testWrite = false;
    // Set beforehand so that the scan has something to clear: the hooks report a drive without
    // test writing, and the project must not keep asking for it.
    app.Document()->Project().m_bTestBeforeWrite = 1;
    ScanForRecorders(app, hooks);
    EXPECT_EQ(app.m_strRecorderName, "Philips CDD2000 (1,4,0)");
    EXPECT_EQ(app.m_bRecorderSelected, 1);
    EXPECT_EQ(app.m_nRecorder, 0);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"wait Scanning SCSI bus...",
                                                      "wait text Philips CDD2000 (1,4,0)", "hold 1000",
                                                      "deselect", "select Philips CDD2000", "end wait"}));
    EXPECT_EQ(app.Document()->Project().m_bTestBeforeWrite, 0) << "no test write on this recorder";
}

TEST(RecorderScan, SeveralOfferAChoiceAndCancelKeepsTheSelection) {
    COrvProApp app;
    app.m_strRecorderName = "Old (0,1,0)";
    app.m_bRecorderSelected = 1;
    app.m_nRecorder = 1;
    app.m_recorders[1] = Entry("Old", 0, 1, 0);
    ScanHooks hooks;
    // A sits at 0,1,0, the address of the recorder selected before. After the cancelled choice the
    // index therefore moves from 1 to 0, while the old name stays. The match goes by address, as
    // the names differ.
    hooks.found = {Entry("A", 0, 1, 0), Entry("B", 0, 2, 0)};
    ScanForRecorders(app, hooks);
    EXPECT_EQ(app.m_strRecorderName, "Old (0,1,0)");
    // The same recorder, now first in the refilled table.
    EXPECT_EQ(app.m_nRecorder, 0);
    EXPECT_EQ(app.m_bRecorderSelected, 1);
    hooks.choose = 1;
    ScanForRecorders(app, hooks);
    EXPECT_EQ(app.m_strRecorderName, "B (0,2,0)");
    EXPECT_EQ(app.m_nRecorder, 1);
    EXPECT_EQ(app.m_bRecorderSelected, 1);
}

TEST(RecorderScan, NoneFoundSaysSoAndSelectsNothing) {
    NullUi ui;
    InstallUiServices(&ui);
    COrvProApp app;
    app.m_bRecorderSelected = 1;
    ScanHooks hooks;
    ScanForRecorders(app, hooks);
    // The service is taken out before the checks, while the local object it points to still
    // exists.
    InstallUiServices(nullptr);
    EXPECT_EQ(app.m_bRecorderSelected, 0);
    EXPECT_EQ(app.m_strRecorderName, "No driver selected");
    EXPECT_EQ(ui.texts, (std::vector<std::string>{"No compatible CD-Writer devices found on SCSI bus."}));
}

// The scan reports 70 recorders, but the table has 64 places. The count must be cut to 64, and
// choosing 63, the last valid index, must still work.
TEST(RecorderScan, MoreFoundThanTheTableHoldsStaysInTheTable) {
    COrvProApp app;
    ScanHooks hooks;
    hooks.found.assign(70, Entry("R", 0, 0, 0));
    hooks.choose = 63;
    ScanForRecorders(app, hooks);
    EXPECT_EQ(app.m_nRecorders, 64);
    EXPECT_EQ(app.m_nRecorder, 63);
}

// --- CD Type dialog ------------------------------------------------------------

TEST(CdTypeChoices, OpensOnTheLastChoiceAndOkStoresIt) {
    // Moving the focus changes the caption and the description; the application is untouched until
    // OnOk stores the type and its name. A second object made from the same application therefore
    // opens on 6.
    COrvProApp app;
    CdTypeChoices first(app);
    EXPECT_EQ(first.OnOpen(), 0);
    EXPECT_EQ(first.FrameCaption(), "Multisession CD-ROM");
    first.OnFocusChanged(6);  // arrow keys move the focus
    EXPECT_EQ(first.FrameCaption(), "CD from an image file");
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // description begins with the text.
    EXPECT_EQ(first.Description().rfind("This format is the same as CD-ROM", 0), 0u);
    EXPECT_TRUE(first.OnOk(6));
    EXPECT_EQ(app.m_nChosenCdType, 6);
    EXPECT_EQ(app.m_strCdTypeName, "CD from an image file");

    CdTypeChoices second(app);
    EXPECT_EQ(second.OnOpen(), 6);
    EXPECT_FALSE(second.OnOk(-1)) << "no focused item: the dialog stays open";
    EXPECT_EQ(app.m_nChosenCdType, 6);
}

// A type's number is its index in the names, so the array and kCdTypeCount must keep the same
// length and order. Type 8 is one past the last and gives an empty name.
TEST(CdTypeChoices, EveryTypeHasItsNameAndDescription) {
    const char* names[] = {"Multisession CD-ROM", "CD-ROM", "Audio CD", "CD copy", "Mixed-mode CD",
                           "Mixed-mode CD from image", "CD from an image file", "CD Extra mode"};
    for (int t = 0; t < kCdTypeCount; ++t) {
        EXPECT_EQ(CdTypeName(t), names[t]);
        EXPECT_FALSE(CdTypeDescription(t).empty()) << t;
    }
    EXPECT_NE(CdTypeDescription(4).find("\"play\""), std::string::npos);
    EXPECT_TRUE(CdTypeName(8).empty());
}

// Cancelling does not make OnNewDocument fail: the project exists but has type -1. The earlier
// choice of 2 is kept for the next time the dialog opens.
TEST(CdTypeDialog, CancelLeavesTheNewProjectWithoutACdType) {
    COrvProApp app;
    app.m_bNoCdTypePrompt = 0;
    // Headless dialog services answer Cancel.
    app.m_nChosenCdType = 2;
    EXPECT_TRUE(app.Document()->OnNewDocument());
    EXPECT_EQ(app.Document()->Project().m_cdType, -1);
    EXPECT_EQ(app.m_nChosenCdType, 2);
}

// --- about box and view --------------------------------------------------------

TEST(AboutDetails, EngineLineRecordersAndDriverLine) {
    EngineVersion v{"ZOR32", 2, 1, 17, "/opt/bin/libzor32.so"};
    const std::string text =
        BuildAboutDetails(v, {Entry("Philips CDD2000", 0, 0, 0)}, std::nullopt);
    // The compared beginning stops at the opening bracket, so the test does not fix how the
    // recorder's address is written inside it.
    EXPECT_EQ(text.rfind("ZOR32   Vers. 2.1.17\r\n/opt/bin/libzor32.so\r\n\r\nPhilips CDD2000   (", 0), 0u);
    EXPECT_NE(text.find(")\r\n\r\nThe QELNDRV.VXD is not loaded."), std::string::npos);
    // The last part of the driver's version is padded to two digits, so 1, 2, 3 reads 1.2.03. An
    // empty optional gives the sentence that the driver is not loaded.
    EXPECT_NE(BuildAboutDetails(v, {}, std::array<int, 3>{1, 2, 3}).find("The QELNDRV.VXD 1.2.03 is loaded."),
              std::string::npos);
}

// The end colours fit even steps over 31 bands: red and green fall by 8 each, 255 - 248 = 7, and
// blue by 4, 255 - 124 = 131.
TEST(ViewGradient, WhiteBottomRightToDeepBlueTopLeft) {
    const auto bands = GradientBands(310, 620);
    EXPECT_EQ(bands[0].red, 255);
    EXPECT_EQ(bands[0].blue, 255);
    EXPECT_EQ(bands[31].red, 7);
    EXPECT_EQ(bands[31].green, 7);
    EXPECT_EQ(bands[31].blue, 131);
    // Steps w / 31 + 1 and h / 31 + 1; band 0 hugs the bottom and right edges.
    EXPECT_EQ(bands[0].bottomY, 620 - 21);
    EXPECT_EQ(bands[0].rightX, 310 - 11);
    // Band 1 stops where band 0 begins: its bottom strip is 310 - 11 = 299 wide and its right
    // strip 620 - 21 = 599 high, so neither runs into the outer band.
    EXPECT_EQ(bands[1].bottomW, 310 - 11);
    EXPECT_EQ(bands[1].rightH, 620 - 21);
}

}  // namespace
}  // namespace orv

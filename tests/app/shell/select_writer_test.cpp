// The "Select the CD-Writer" dialog's choices, the scan over a scripted list
// of recorders with the 1,000 ms hold on the engine's clock, the scan on the
// real engine's default bus (which holds no recorder), and the Select
// CD-Writer command.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/framework/dialog_services.h"
#include "tests/app/running_dialogs.h"
#include "app/shell/app.h"
#include "app/shell/select_writer.h"
#include "engine/core/clock.h"
#include "engine/include/zor32.h"
#include "platform/hblx/emu_control.h"
#include "tests/app/shell/test_support.h"

namespace orv {
namespace {

using Lines = std::vector<std::string>;

using test::RunningDialogs;

// Tests the choice of a recorder at three levels: the choices behind the dialog, the scan that
// fills the application's table and selects from it, and the command that starts a scan. Scripted
// hooks supply the recorders for most scans, while one test lets the engine answer from its
// default bus. A fake clock measures the hold where a single recorder is found, and RunningDialogs
// notes the ids of the dialogs that ran. The command test replaces the scan with a log entry,
// since only the order of the steps matters there.
TEST(SelectWriterChoices, FirstLineSelectedAndOkNeedsASelection) {
    struct Case {
        Lines lines;
        int init;
        int ok;
        bool ends;
    } cases[] = {
        {{}, -1, -1, false},
        {{"A (0,1,0)"}, 0, 0, true},
        {{"A (0,1,0)", "B (0,2,0)"}, 0, 1, true},
        {{"A (0,1,0)", "B (0,2,0)"}, 0, -1, false},
        {{"A (0,1,0)", "B (0,2,0)"}, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.size());
        SelectWriterChoices choices(c.lines);
        EXPECT_EQ(choices.OnInitDialog(), c.init);
        EXPECT_EQ(choices.OnOk(c.ok), c.ends);
        EXPECT_EQ(choices.Chosen(), c.ends ? c.ok : -1);
    }
}

TEST(SelectWriterChoices, DialogAnswersTheChosenLineOrCancel) {
    RunningDialogs dialogs;
    const Lines lines = {"A (0,1,0)", "B (0,2,0)"};
    // OK with nothing selected stays open; the double-click on B ends it.
    EXPECT_EQ(ChooseRecorderLine(lines,
                                 [&](SelectWriterChoices& c) {
                                     EXPECT_EQ(c.Lines(), lines);
                                     EXPECT_FALSE(c.OnOk(-1));
                                     return c.OnOk(1) ? kIdOk : kIdCancel;
                                 }),
              1);
    EXPECT_EQ(ChooseRecorderLine(lines, [](SelectWriterChoices& c) { return c.OnOk(0), kIdCancel; }), -1);
    // With no function to run the dialog the result is the same as for Cancel, yet the dialog id
    // is still noted, which makes the third 144 below.
    EXPECT_EQ(ChooseRecorderLine(lines, {}), -1);
    EXPECT_EQ(dialogs.ids, (std::vector<unsigned>{144, 144, 144}));
}

RecorderEntry Entry(const char* name, uint8_t ha, uint8_t target) {
    // Zeroed first because strncpy copies at most one byte less than the field holds: the last
    // byte stays 0 and a name that is too long is cut but still terminated.
    RecorderEntry e{};
    std::strncpy(e.displayName, name, sizeof e.displayName - 1);
    e.hostAdapter = ha;
    e.target = target;
    return e;
}

// The engine's answers scripted; the hold is the real one, on the clock.
class ScriptedScan : public EngineRecorderScanHooks {
public:
    std::vector<RecorderEntry> found;
    // Index of the line to choose. One outside the list, such as -1, is refused by OnOk and so
    // plays the user's Cancel.
    int choose = 0;
    std::vector<std::string> calls;

    EngineError ScanDrv(EngineHandle, RecorderEntry* e, uint32_t* n) override {
        // On entry *n is the room in the caller's table, on return the number found. The loop
        // stops at the room, but the count does not: with room for 2 and 3 found, 2 are copied and
        // 3 reported.
        for (size_t i = 0; i < found.size() && i < *n; ++i) e[i] = found[i];
        *n = static_cast<uint32_t>(found.size());
        return 0;
    }
    EngineError SelectDrv(EngineHandle, const RecorderEntry& e) override {
        calls.push_back(std::string("select ") + e.displayName);
        return 0;
    }
    EngineError DeselectDrv(EngineHandle) override { return ++deselects, 0; }
    EngineError GetDrvCapabilities(EngineHandle, DriveCaps*) override { return 0; }
    size_t deselects = 0;
    void BeginWait(const std::string&) override {}
    void SetWaitText(const std::string& t) override { calls.push_back("wait " + t); }
    void EndWait() override {}
    int ChooseRecorder(const std::vector<std::string>& lines) override {
        // Goes through ChooseRecorderLine instead of returning the index directly, so the dialog
        // id is noted and the choice is checked against the lines.
        return ChooseRecorderLine(lines, [this](SelectWriterChoices& c) { return c.OnOk(choose) ? kIdOk : kIdCancel; });
    }
};

// No recorder gives one message and no hold, a single one is selected after 1,000 ms without a
// dialog, and several bring up the dialog with no hold.
TEST(SelectWriterScan, OneIsHeldForASecondSeveralAreChosenNoneIsSaid) {
    struct Case {
        const char* name;
        std::vector<RecorderEntry> found;
        uint64_t heldMs;
        std::vector<unsigned> dialogs;
        const char* recorder;
        int selected;
        size_t messages;
    } cases[] = {
        {"none", {}, 0, {}, "No driver selected", 0, 1},
        {"one", {Entry("Philips CDD-2000", 1, 4)}, 1000, {}, "Philips CDD-2000 (1,4,0)", 1, 0},
        {"several", {Entry("A", 0, 1), Entry("B", 0, 2), Entry("C", 0, 3)}, 0, {144}, "C (0,3,0)", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        // Must be in place before the scan, which waits on the installed clock. It is declared
        // after the clock and so is destroyed before the clock it points to.
        ScopedClock installed(&clock);
        RunningDialogs dialogs;
        test::RecordingUi ui;
        COrvProApp app;
        ScriptedScan hooks;
        hooks.found = c.found;
        // Matters only in the "several" case, where it picks the third line, C; the other two
        // cases run no dialog.
        hooks.choose = 2;
        ScanForRecorders(app, hooks);
        EXPECT_EQ(clock.ElapsedMs(), c.heldMs);
        EXPECT_EQ(dialogs.ids, c.dialogs);
        EXPECT_EQ(app.m_strRecorderName, c.recorder);
        EXPECT_EQ(app.m_bRecorderSelected, c.selected);
        EXPECT_EQ(ui.shown.size(), c.messages);
    }
}

// A rescan refills the table; Cancel keeps the recorder chosen before, at
// whatever place the new table gives it, and lets go of one that has left
// the bus.
TEST(SelectWriterScan, CancelAfterARescanFindsTheChosenRecorderByItsAddress) {
    struct Case {
        const char* name;
        std::vector<RecorderEntry> again;
        int selected;
        // Place in the new table, not the old one: C is chosen at index 2, and in the "moved" case
        // it has to be found again at 1.
        int index;
        const char* recorder;
        size_t deselects;
    } cases[] = {
        {"moved", {Entry("X", 1, 5), Entry("C", 0, 3), Entry("A", 0, 1)}, 1, 1, "C (0,3,0)", 0},
        {"same place", {Entry("A", 0, 1), Entry("B", 0, 2), Entry("C", 0, 3)}, 1, 2, "C (0,3,0)", 0},
        // Same target on another host adapter is another recorder.
        {"gone", {Entry("A", 0, 1), Entry("C", 1, 3)}, 0, 0, "No driver selected", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No fake clock is needed: every scan in this test finds at least two recorders, so the
        // hold for a single one does not come up.
        RunningDialogs dialogs;
        test::RecordingUi ui;
        COrvProApp app;
        ScriptedScan hooks;
        hooks.found = {Entry("A", 0, 1), Entry("B", 0, 2), Entry("C", 0, 3)};
        hooks.choose = 2;
        ScanForRecorders(app, hooks);
        // The cases below mean nothing unless C was selected first, so the test stops here if it
        // was not.
        ASSERT_EQ(app.m_nRecorder, 2);
        hooks.found = c.again;
        hooks.choose = -1;
        // Reset so that only what the second scan lets go of is counted.
        hooks.deselects = 0;
        ScanForRecorders(app, hooks);
        EXPECT_EQ(app.m_bRecorderSelected, c.selected);
        EXPECT_EQ(app.m_nRecorder, c.index);
        EXPECT_EQ(app.m_strRecorderName, c.recorder);
        EXPECT_EQ(hooks.deselects, c.deselects);
        // Checked only with a selection, because the index is 0 in the "gone" case too and would
        // then point at A. The 3 is C's target.
        if (c.selected) EXPECT_EQ(app.m_recorders[size_t(app.m_nRecorder)].target, 3);
    }
}

// The embedded default bus holds one emulated recorder: the first scan shows
// it for its hold and selects it, with no choice to make.
TEST(SelectWriterScan, DefaultBusOfTheRealEngineSelectsItsRecorder) {
    test::ConfigHome home;
    // Cleared before the bus is reloaded, so that a setting in the environment of the test run
    // does not replace the default bus.
    unsetenv("ORV_SCSI_BUS");
    FakeClock clock;
    ScopedClock useClock(&clock);
    ASSERT_EQ(hblx::control::ReloadBus(), "");
    EngineHandle h = 0;
    ASSERT_EQ(ZorNewInstance(&h), 0u);
    test::RecordingUi ui;
    COrvProApp app;
    app.m_hEngine = h;
    // Overrides only the waiting texts and the choice. The scan and the selection stay with the
    // base class and so reach the engine through the handle set above.
    struct Windows : EngineRecorderScanHooks {
        int choices = 0;
        void BeginWait(const std::string&) override {}
        void SetWaitText(const std::string&) override {}
        void EndWait() override {}
        // Would cancel if it were asked; the count proves that a single recorder is taken without
        // asking.
        int ChooseRecorder(const std::vector<std::string>&) override { ++choices; return -1; }
    } hooks;
    const uint32_t before = clock.TickMs();
    ScanForRecorders(app, hooks);
    const uint32_t held = clock.TickMs() - before;
    // The engine instance is released before the checks, so nothing after this line may use
    // app.m_hEngine.
    ZorDeleteInstance(h);
    EXPECT_EQ(app.m_nRecorders, 1);
    EXPECT_EQ(app.m_bRecorderSelected, 1);
    EXPECT_NE(app.m_strRecorderName.find("CDD"), std::string::npos) << app.m_strRecorderName;
    EXPECT_EQ(hooks.choices, 0);
    EXPECT_GE(held, 1000u);
    EXPECT_TRUE(ui.shown.empty());
}

// --- the command ----------------------------------------------------------------

class CommandHost : public AppHost, public CFrameHooks {
public:
    // A reference, so the vector must outlive the host; the test declares it first.
    std::vector<std::string>& log;
    SettingsStore store{std::filesystem::temp_directory_path() / "orv_select_writer_unused.ini"};
    explicit CommandHost(std::vector<std::string>& l) : log(l) {}
    // The host is its own set of frame hooks, which is why both forms of InitialUpdateFrame are
    // overridden in this class.
    CFrameHooks* FrameHooks() override { return this; }
    std::unique_ptr<AppWindow> CreateSplash() override { return nullptr; }
    void PaintMainWindow() override {}
    void RedrawMainWindow() override {}
    void InitialUpdateFrame() override {}
    void SetRecorderPane(const std::string&) override {}
    std::pair<int, int> CalcMinFrameSize() override { return {0, 0}; }
    void RunAboutBox() override {}
    void CloseMainWindow() override {}
    SettingsStore& Settings() override { return store; }
    // Reports success without writing a handle, as the command under test needs no engine.
    EngineError NewEngineInstance(EngineHandle*) override { return 0; }
    void DeleteEngineInstance(EngineHandle) override {}
    // The only function of this host that leaves a trace in the log.
    void ScanForRecorders() override { log.push_back("scan"); }
    bool QelndrvOpen() override { return false; }
    void QelndrvStart() override {}
    void QelndrvStop() override {}
    std::vector<std::string> ClipboardFiles() override { return {}; }
    bool ClipboardHasFiles() override { return false; }
    void InitialUpdateFrame(CDocument&, bool) override {}
    void OnUpdateFrameTitle() override {}
};

TEST(SelectCdWriterCommand, ClosesTheDeckScansAndRefillsTheSpeeds) {
    std::vector<std::string> log;
    CommandHost host(log);
    COrvProApp app;
    app.SetHost(&host);
    // Installed outside the app and host, and the lambdas hold log by reference. They have to be
    // taken out again before log goes out of scope, which the empty set further down does.
    InstallSelectWriterCommandHooks({[&] { log.push_back("close deck"); }, [&] { log.push_back("speeds"); }});
    CCmdUI ui(32773);
    app.UpdateCommandUi(ui);
    EXPECT_TRUE(ui.m_bEnabled);
    EXPECT_TRUE(app.ExecuteCommand(32773));
    EXPECT_EQ(log, (std::vector<std::string>{"close deck", "scan", "speeds"}));

    // The same CCmdUI is used again, so the update has to turn its enabled flag from true back to
    // false.
    app.m_bSplash = 1;
    app.UpdateCommandUi(ui);
    EXPECT_FALSE(ui.m_bEnabled) << "not while the splash is up";
    InstallSelectWriterCommandHooks({});
    log.clear();
    app.m_bSplash = 0;
    // With both hooks empty the command must still run the scan and simply leave out the steps
    // around it.
    app.ExecuteCommand(32773);
    EXPECT_EQ(log, (std::vector<std::string>{"scan"}));
    app.SetHost(nullptr);
}

}  // namespace
}  // namespace orv

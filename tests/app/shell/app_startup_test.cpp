// Start-up, idle work and shut-down of the application object, driven by
// a fake clock and a recording host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/framework/dialog_services.h"
#include "app/framework/doc_template.h"
#include "app/res/resource.h"
#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/ui_services.h"
#include "engine/core/clock.h"

namespace orv {
namespace {

// One log is shared by the fake host, windows, messages and dialogs, so the order of calls across
// all of them can be checked in a single list.
class Log {
public:
    std::vector<std::string> calls;
    void Add(std::string s) { calls.push_back(std::move(s)); }
    bool Has(const std::string& s) const { return std::find(calls.begin(), calls.end(), s) != calls.end(); }
    // Returns the size of the list when the text is missing, so a comparison that expects it
    // before some other entry fails in that case too.
    std::ptrdiff_t Index(const std::string& s) const {
        return std::find(calls.begin(), calls.end(), s) - calls.begin();
    }
};

// Logs its own destruction, which lets a test see at which point the application lets go of the
// splash or the welcome box.
class FakeWindow : public AppWindow {
public:
    FakeWindow(Log& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    ~FakeWindow() override { m_log.Add("destroy " + m_name); }
    bool HasWindow() const override { return true; }

private:
    Log& m_log;
    std::string m_name;
};

// Plays both the application's host and the frame hooks, and FrameHooks returns the object itself.
// The two InitialUpdateFrame overloads log different texts, so making the document's frame can be
// told from finally showing the main window.
class FakeHost : public AppHost, public CFrameHooks {
public:
    explicit FakeHost(Log& log, const std::filesystem::path& settings) : log(log), store(settings) {}
    Log& log;
    SettingsStore store;
    EngineError engineResult = 0;
    EngineHandle engineHandle = 4242;

    CFrameHooks* FrameHooks() override { return this; }
    std::unique_ptr<AppWindow> CreateSplash() override {
        log.Add("splash");
        return std::make_unique<FakeWindow>(log, "splash");
    }
    void PaintMainWindow() override { log.Add("paint"); }
    void RedrawMainWindow() override { log.Add("redraw"); }
    void InitialUpdateFrame() override { log.Add("frame visible"); }
    void SetRecorderPane(const std::string& t) override { log.Add("pane " + t); }
    std::pair<int, int> CalcMinFrameSize() override { return {600, 450}; }
    void RunAboutBox() override { log.Add("about"); }
    void CloseMainWindow() override { log.Add("close"); }
    SettingsStore& Settings() override { return store; }
    // The handle is written even when engineResult is an error, so the failure test can check that
    // a handle handed out alongside an error is released.
    EngineError NewEngineInstance(EngineHandle* h) override {
        log.Add("engine");
        *h = engineHandle;
        return engineResult;
    }
    void DeleteEngineInstance(EngineHandle h) override { log.Add("delete engine " + std::to_string(h)); }
    void ScanForRecorders() override { log.Add("scan"); }
    bool QelndrvOpen() override { return false; }
    void QelndrvStart() override { log.Add("qelndrv start"); }
    void QelndrvStop() override { log.Add("qelndrv stop"); }
    std::vector<std::string> ClipboardFiles() override { return {}; }
    bool ClipboardHasFiles() override { return false; }
    void InitialUpdateFrame(CDocument&, bool) override { log.Add("template frame"); }
    void OnUpdateFrameTitle() override {}
};

// Logs the message and gives the default result for its buttons, so start-up runs on without a
// user.
class RecordingUi : public UiServices {
public:
    explicit RecordingUi(Log& log) : m_log(log) {}
    MsgResult MessageBox(const MessageRequest& r) override {
        m_log.Add("message " + r.text);
        return DefaultMessageResult(r.buttons);
    }

private:
    Log& m_log;
};

// Open prompts answer `openAnswer`; dialogs answer from a queue.
class ScriptedDialogs : public DialogServices {
public:
    explicit ScriptedDialogs(Log& log) : m_log(log) {}
    std::optional<std::string> openAnswer;
    std::vector<int> answers;
    // The window step is not run. The next queued answer is returned, or Cancel when none is left,
    // and a test that needs a choice sets it on the application beforehand.
    int DoModal(unsigned id, const std::function<int()>&) override {
        m_log.Add("dialog " + std::to_string(id));
        if (answers.empty()) return kIdCancel;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::optional<std::string> PromptFileName(const FilePrompt& p) override {
        m_log.Add(p.open ? "prompt open" : "prompt save");
        return openAnswer;
    }

private:
    Log& m_log;
};

// The folder's name contains the random seed and the test's name, so tests do not meet each
// other's settings file. The clock starts at 10,000, which is the base of the times in the tests.
class AppStartup : public ::testing::Test {
protected:
    AppStartup()
        : dir(std::filesystem::temp_directory_path() /
              ("orv_app_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          host(log, dir / "settings.ini"), ui(log), dialogs(log), clock(10000) {
        std::filesystem::create_directories(dir);
        InstallUiServices(&ui);
        InstallDialogServices(&dialogs);
        SetClock(&clock);
        app.SetHost(&host);
    }
    // The installed services and the clock are members of this fixture, so the global pointers to
    // them are reset before they are destroyed.
    ~AppStartup() override {
        SetClock(nullptr);
        InstallUiServices(nullptr);
        InstallDialogServices(nullptr);
        std::filesystem::remove_all(dir);
    }
    // The arguments are parsed first because InitInstance acts on them.
    void Start(std::vector<std::string> args = {}) {
        app.m_cmdInfo.Parse(args);
        ASSERT_TRUE(app.InitInstance());
    }

    std::filesystem::path dir;
    // Declared before the objects that keep a reference to it. The application comes last and so
    // is destroyed first, while a splash window it may still hold can write to the log.
    Log log;
    FakeHost host;
    RecordingUi ui;
    ScriptedDialogs dialogs;
    FakeClock clock;
    COrvProApp app;
};

TEST_F(AppStartup, StartsQuietlyWithTheSplashAndAnEmptyProject) {
    Start();
    // The whole log is compared, so this also proves what does not happen yet: no scan, no message
    // and no visible frame until the splash has gone.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"splash", "engine", "template frame"}));
    EXPECT_EQ(app.m_bSplash, 1);
    EXPECT_EQ(app.m_strRecorderName, "No driver selected");
    EXPECT_EQ(app.m_bNoCdTypePrompt, 1);
    EXPECT_EQ(app.m_nStartAction, kStartNone);
    EXPECT_EQ(app.m_sizeMinFrame, (std::pair<int, int>{600, 450}));
    // The first project was made without asking for its CD type.
    EXPECT_FALSE(log.Has("dialog 130"));
    EXPECT_EQ(app.m_pDoc, &app.Document()->Project());
    EXPECT_FALSE(app.ProjectOpen());
}

TEST_F(AppStartup, SplashStaysFor1500MsThenScanThenCommandLineProject) {
    const auto project = dir / "my project.orv";
    // The path contains a space and is passed in quotes, as a shell would hand it over; the
    // message expected below has no quotes.
    Start({"\"" + project.string() + "\""});
    log.calls.clear();

    // The splash goes when more than 1,500 ms have passed: at clock 11,500 it stays and at 11,501
    // it is removed. OnIdle returns true meanwhile, so that idle calls keep coming.
    clock.Advance(1500);  // exactly 1,500 ms: still the splash's time
    EXPECT_TRUE(app.OnIdle(0));
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(app.m_bSplash, 1);

    clock.Advance(1);
    app.OnIdle(0);
    EXPECT_EQ(app.m_pSplash, nullptr);
    EXPECT_EQ(app.m_bSplash, 0);
    // Splash gone, main window painted, scan, then the project named on the
    // command line (quotes stripped: the file is missing, so the open fails
    // with the path in its message), then the frame shown.
    ASSERT_GE(log.calls.size(), 5u);
    EXPECT_EQ(log.calls[0], "destroy splash");
    EXPECT_EQ(log.calls[1], "paint");
    EXPECT_EQ(log.calls[2], "scan");
    EXPECT_EQ(log.calls[3], "message Cannot open the file " + project.string() + ".");
    EXPECT_EQ(log.calls.back(), "frame visible");

    log.calls.clear();
    app.OnIdle(0);
    EXPECT_TRUE(log.calls.empty()) << "the start-up work runs once";
}

// The start is at 2^32 - 101, and 1,000 ms later the counter reads 899. The unsigned difference is
// still 1,000, so the splash stays; a comparison with a precomputed end time would go wrong.
// Another 501 ms make 1,501 and end it.
TEST_F(AppStartup, TickCounterWrapDoesNotEndTheSplashEarly) {
    clock.Advance(0xFFFFFFFFu - 10000 - 100);  // 100 ms before the wrap
    Start();
    clock.Advance(1000);  // wraps
    EXPECT_TRUE(app.OnIdle(0));
    EXPECT_EQ(app.m_bSplash, 1);
    clock.Advance(501);
    app.OnIdle(0);
    EXPECT_EQ(app.m_bSplash, 0);
}

// A message shown while the splash is up could be covered by it, so the window has to be destroyed
// first. InitInstance then returns false, with no document frame made.
TEST_F(AppStartup, EngineFailureRemovesTheSplashBeforeTheMessage) {
    host.engineResult = 4572;
    app.m_cmdInfo.Parse({});
    EXPECT_FALSE(app.InitInstance());
    const auto splashGone = log.Index("destroy splash");
    auto message = std::find_if(log.calls.begin(), log.calls.end(),
                                [](const std::string& s) { return s.rfind("message ", 0) == 0; });
    ASSERT_NE(message, log.calls.end());
    EXPECT_LT(splashGone, message - log.calls.begin());
    EXPECT_GT(message->size(), std::string("message ").size());
    EXPECT_TRUE(log.Has("delete engine 4242")) << "a live handle is released";
    EXPECT_FALSE(log.Has("template frame"));
    EXPECT_EQ(app.m_bSplash, 0);
}

TEST_F(AppStartup, ServerSwitchesSkipSplashScanAndProject) {
    for (const char* sw : {"/Embedding", "-Automation"}) {
        log.calls.clear();
        // Each switch gets an application of its own, because start-up state such as the finished
        // scan belongs to the object. The fixture's application is not started in this test.
        COrvProApp server;
        server.SetHost(&host);
        server.m_cmdInfo.Parse({sw});
        ASSERT_TRUE(server.InitInstance());
        EXPECT_FALSE(log.Has("splash")) << sw;
        EXPECT_EQ(server.m_bNoCdTypePrompt, 0);
        EXPECT_EQ(server.m_pDoc, nullptr) << "no project opened";
        // Far more than the splash time, so a scan that was merely postponed would show up in the
        // next idle call.
        clock.Advance(5000);
        server.OnIdle(0);
        EXPECT_FALSE(log.Has("scan")) << sw;
        // Ends this application's engine instance before the object goes out of scope and the next
        // switch is tried.
        server.OnMainFrameDestroy();
    }
}

// While the welcome box exists, an idle call does nothing and keeps the start action pending. Once
// the box is gone, the next idle call clears the action, asks for the CD type, makes the project
// and redraws.
TEST_F(AppStartup, WelcomeBoxHoldsTheStartActionUntilItIsGone) {
    Start();
    clock.Advance(2000);
    app.OnIdle(0);
    app.m_bNoCdTypePrompt = 0;  // the view has drawn once
    app.m_pWelcomeDlg = std::make_unique<FakeWindow>(log, "welcome");
    app.m_nStartAction = kStartNewProject;
    log.calls.clear();
    app.OnIdle(0);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(app.m_nStartAction, kStartNewProject);

    app.m_pWelcomeDlg.reset();  // the view removed it
    dialogs.answers = {kIdOk};
    // The scripted dialog returns OK without running its window, so the chosen type has to be set
    // here in its place.
    app.m_nChosenCdType = 2;
    log.calls.clear();
    app.OnIdle(0);
    EXPECT_EQ(app.m_nStartAction, kStartNone);
    EXPECT_TRUE(log.Has("dialog 130"));
    EXPECT_EQ(app.Document()->Project().m_cdType, 2);
    EXPECT_EQ(app.m_strCdTypeName, "Audio CD");
    EXPECT_EQ(log.calls.back(), "redraw");
}

// No file name is scripted, so the open prompt counts as cancelled. The start action is cleared
// all the same; otherwise the prompt would return at the next idle call.
TEST_F(AppStartup, OpenActionPromptsAndCancelKeepsNoProject) {
    Start();
    clock.Advance(2000);
    app.OnIdle(0);
    app.m_nStartAction = kStartOpenProject;
    log.calls.clear();
    app.OnIdle(0);
    EXPECT_TRUE(log.Has("prompt open"));
    EXPECT_FALSE(app.ProjectOpen());
    EXPECT_EQ(app.m_nStartAction, kStartNone);
}

// A real project is first saved as songs.orv, so the document has a path. The failed open must
// drop both title and path; if the old path survived, the next save would write the emptied
// project over songs.orv.
TEST_F(AppStartup, AFileThatIsNoProjectLeavesAnUntitledProjectThatSavesNothingOverTheOldFile) {
    Start();
    clock.Advance(2000);
    app.OnIdle(0);
    app.m_bNoCdTypePrompt = 0;
    dialogs.answers = {kIdOk};
    app.m_nChosenCdType = 2;
    app.OnFileNew();
    ASSERT_TRUE(app.ProjectOpen());
    const std::filesystem::path saved = dir / "songs.orv";
    ASSERT_TRUE(app.Document()->DoSave(saved.string()));
    ASSERT_EQ(app.Document()->GetTitle(), "songs.orv");
    const auto savedSize = std::filesystem::file_size(saved);

    const std::filesystem::path other = dir / "notes.orv";
    { std::ofstream(other) << "these are notes"; }
    EXPECT_EQ(app.OpenDocumentFile(other.string()), nullptr);
    EXPECT_TRUE(log.Has("message The file '" + other.string() + "' is not an ORV Project."));
    EXPECT_EQ(app.Document()->GetTitle(), "Untitled");
    EXPECT_EQ(app.Document()->GetPathName(), "");

    // Save now asks for a name; answering none writes nothing anywhere.
    log.calls.clear();
    dialogs.openAnswer.reset();
    EXPECT_FALSE(app.Document()->DoFileSave());
    EXPECT_TRUE(log.Has("prompt save"));
    // The sizes of both files are compared with what they were before the save, so a write to
    // either that changed its length would be noticed.
    EXPECT_EQ(std::filesystem::file_size(saved), savedSize);
    EXPECT_EQ(std::filesystem::file_size(other), std::string("these are notes").size());
}

TEST_F(AppStartup, CommandsWaitForTheSplash) {
    Start();
    for (unsigned id : {res::ID_FILE_NEW, res::ID_FILE_OPEN, res::ID_APP_ABOUT}) {
        CCmdUI ui(id);
        app.UpdateCommandUi(ui);
        EXPECT_FALSE(ui.m_bEnabled) << id;
    }
    clock.Advance(2000);
    app.OnIdle(0);
    for (unsigned id : {res::ID_FILE_NEW, res::ID_FILE_OPEN, res::ID_APP_ABOUT}) {
        CCmdUI ui(id);
        app.UpdateCommandUi(ui);
        EXPECT_TRUE(ui.m_bEnabled) << id;
    }
    // No project: Save is off; commands of later parts have no handler.
    for (unsigned id : {res::ID_FILE_SAVE, res::ID_WRITE, res::ID_WIZARD, res::ID_CD_DECK}) {
        CCmdUI ui(id);
        app.UpdateCommandUi(ui);
        EXPECT_FALSE(ui.m_bEnabled) << id;
    }
}

// The window position is read back through the same store into fresh settings, which shows that it
// was saved. The log is then cleared and the call repeated: the engine handle must have been
// forgotten, or it would be deleted twice.
TEST_F(AppStartup, MainFrameDestroyEndsTheEngineAndSavesThePosition) {
    Start();
    app.m_settings.m_rcMainWnd = {10, 20, 810, 620};
    app.OnMainFrameDestroy();
    EXPECT_TRUE(log.Has("delete engine 4242"));
    AppSettings read;
    EXPECT_TRUE(LoadSettings(read, host.store));
    EXPECT_EQ(read.m_rcMainWnd, (Rect{10, 20, 810, 620}));
    log.calls.clear();
    app.OnMainFrameDestroy();
    EXPECT_FALSE(log.Has("delete engine 4242")) << "deleted once";
}

}  // namespace
}  // namespace orv

// The application object of the main program: the run-time state that the
// shell and the workflow share (theApp), the start-up in its fixed order,
// the idle work that follows it, the shut-down and the menu commands of the
// project and of the recorder.
//
// Toolkit-free: what it needs of the windows, the engine and the platform
// goes through AppHost, which the program implements on wxWidgets and tests
// fake. The idle work is a state machine on the engine's clock, so tests
// drive the 1,500 ms of the splash without waiting.
//
// Of the original start-up, OLE initialisation, the refusal of one platform
// version, the language library and three-dimensional controls have no
// meaning here: the program's own built-in strings serve, and the server
// switches only change which start-up branch runs.
//
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/framework/win_app.h"
#include "app/shell/app_list_commands.h"
#include "app/shell/naming_rules.h"
#include "app/shell/settings.h"
#include "engine/include/zor_device_records.h"
#include "engine/include/zor_progress.h"
#include "engine/include/zor_source.h"
#include "engine/include/zor_types.h"

namespace orv {

class COrvProDoc;
class AppDocument;

// A modeless window the application keeps: the splash, the welcome box.
// Deleting the object destroys its window.
class AppWindow {
public:
    virtual ~AppWindow() = default;
    virtual bool HasWindow() const = 0;
};

// StartAction values.
inline constexpr int kStartNone = -1;
inline constexpr int kStartRunning = -2;
inline constexpr int kStartWizard = 1;
inline constexpr int kStartNewProject = 2;
inline constexpr int kStartOpenProject = 3;

inline constexpr std::uint32_t kSplashMs = 1500;
inline constexpr unsigned kStrNoDriverSelected = 129;

class AppHost {
public:
    virtual ~AppHost() = default;

    // The frame the document template shows its document in.
    virtual CFrameHooks* FrameHooks() = 0;

    // Windows.
    // The about box, modeless, centred on the screen, topmost, painted.
    virtual std::unique_ptr<AppWindow> CreateSplash() = 0;
    virtual void PaintMainWindow() = 0;       // paint at once
    virtual void RedrawMainWindow() = 0;      // invalidate, erase, paint at once
    // The frame shows the document, visible.
    virtual void InitialUpdateFrame() = 0;
    virtual void SetRecorderPane(const std::string& text) = 0;
    // The minimum main-window size from the General page's layout.
    virtual std::pair<int, int> CalcMinFrameSize() = 0;
    virtual void RunAboutBox() = 0;
    virtual void CloseMainWindow() = 0;
    // The program's settings store (registry).
    virtual SettingsStore& Settings() = 0;

    // The engine and the platform.
    virtual EngineError NewEngineInstance(EngineHandle* handle) = 0;
    virtual void DeleteEngineInstance(EngineHandle handle) = 0;
    // The first recorder scan; the Select CD-Writer command's scan.
    virtual void ScanForRecorders() = 0;
    // The virtual device driver: false when it is absent.
    virtual bool QelndrvOpen() = 0;
    virtual void QelndrvStart() = 0;
    virtual void QelndrvStop() = 0;
    // The file list on the clipboard, empty when it holds none.
    virtual std::vector<std::string> ClipboardFiles() = 0;
    virtual bool ClipboardHasFiles() = 0;
};

class COrvProApp : public CWinApp {
public:
    COrvProApp();
    ~COrvProApp() override;

    void SetHost(AppHost* host) { m_host = host; }
    AppHost* Host() { return m_host; }

    bool InitInstance() override;
    bool OnIdle(long count) override;
    int ExitInstance() override;
    // The main window is being destroyed: the engine instance ends and the
    // settings are saved, before ExitInstance.
    void OnMainFrameDestroy();

    // Commands handled here.
    void OnAppAbout();
    void OnPaste();
    void OnDelete();
    void OnDeleteAll();
    void OnMoveUp();
    void OnMoveDown();
    void OnReparenting();
    void OnRefreshTotals();
    void OnEjectTray();
    void OnWrite();
    bool WriteEnabledNow();

    // The disc work behind Write!: the write of a project and the CD copy
    // run. The write workflow sets them; while unset, Write! stops after its
    // first steps.
    std::function<void()> writeProject;
    std::function<void()> runDiscCopy;
    // Disc Info and Tools and CD File History, set by the disc tools.
    std::function<void()> showDiscInfo;
    std::function<void()> showCdFileHistory;

    // The project's lists that the list commands act on, as the sheet
    // gives them (null while the sheet has none).
    void SetProjectLists(ProjectLists* lists) { m_pLists = lists; }
    bool ProjectOpen() const;
    AppDocument* Document() { return m_pAppDoc.get(); }

    // The settings of the registry (position, deck, descriptor defaults).
    AppSettings m_settings;

    // Shared run-time state, in the order of the original object.
    COrvProDoc* m_pDoc = nullptr;
    std::unique_ptr<AppWindow> m_pSplash;
    std::uint32_t m_dwSplashTick = 0;
    int m_bSplash = 0;
    int m_nStartAction = kStartNone;
    std::unique_ptr<AppWindow> m_pWelcomeDlg;
    EngineError m_nEngineResult = 0;
    EngineHandle m_hEngine = 0;
    bool m_bEngineCreated = false;
    int m_bNoCdTypePrompt = 0;
    int m_bRecorderSelected = 0;
    int m_nRecorder = 0;
    int m_bCopySourceSet = 0;
    std::string m_strRecorderName;
    int m_nRecorders = 0;
    std::array<RecorderEntry, 64> m_recorders{};
    std::array<SourceDevice, 64> m_readers{};
    std::array<SourceDevice, 32> m_trackReaders{};
    SourceToc m_sourceToc{};
    int m_nReaders = 0;
    int m_nSourceReader = -1;
    std::int16_t m_nSuspendDepth = 0;
    int m_nSavedScreenSave = 0;
    ProgressBlock m_progress{};
    SessionInfo m_sessionInfo{};
    std::string m_strCdTypeName;
    DriveCaps m_driveCaps{};
    DiscInfo m_discInfo{};
    int m_nDataSectors = 0;
    int m_nAudioSectors = 0;
    int m_nDataFiles = 0;
    int m_nDataDirs = 0;
    int m_bRecount = 0;
    int m_nChosenCdType = 0;
    int m_bNewDocDone = 0;
    int m_bSourceReadActive = 0;
    std::pair<int, int> m_sizeMinFrame{0, 0};
    void* m_pDeck = nullptr;  // the CD deck, while it is open
    int m_bYesToAll = 0;
    ExcludeList m_excludeList;

private:
    void UpdateListCommand(CCmdUI& ui, ListCommand command);
    void RunListCommand(ListCommand command);

    AppHost* m_host = nullptr;
    ProjectLists* m_pLists = nullptr;
    std::unique_ptr<AppDocument> m_pAppDoc;
};

// The one application object.
extern COrvProApp theApp;

}  // namespace orv

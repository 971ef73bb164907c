/*
 * Binds menu commands to their handlers and carries the program from start-up through idle work to
 * shut-down. The constructor registers the handlers, InitInstance builds the template, the engine
 * instance and the first project, and OnIdle later takes down the splash and runs a pending start
 * action. Windows, settings and the driver are reached through the host, which must be set before
 * InitInstance. List commands and Paste change the visible list or the project, and they repeat
 * the enabling test because a key can bypass the menu update.
 */
#include "app/shell/app.h"

#include "app/framework/doc_template.h"
#include "app/framework/res_ids.h"
#include "app/framework/string_table.h"
#include "app/res/resource.h"
#include "app/shell/app_document.h"
#include "app/shell/select_writer.h"
#include "app/workflow/report_engine_error.h"
#include "app/workflow/system_services.h"
#include "engine/core/clock.h"
#include "engine/include/zor_recorder.h"

namespace orv {

// Constructed during static initialisation, when no host is set yet. Handlers that may run without
// a host therefore test m_host first.
COrvProApp theApp;

namespace {

constexpr const char* kRecentFileKey = "HKEY_CURRENT_USER\\Software\\Velnor\\Orvale Pro 95\\Recent File List";

}  // namespace

// The handlers capture this and read the state when they are called, not now. m_pAppDoc is the
// last member declared, so the other members already hold their defaults when AppDocument receives
// the application.
COrvProApp::COrvProApp() : m_pAppDoc(std::make_unique<AppDocument>(*this)) {
    using namespace res;
    const auto noSplash = [this](CCmdUI& ui) { ui.Enable(!m_bSplash); };
    const auto projectOpen = [this](CCmdUI& ui) { ui.Enable(ProjectOpen()); };

    OnUpdateCommandUi(ID_FILE_NEW, noSplash);
    OnUpdateCommandUi(ID_FILE_OPEN, noSplash);
    OnUpdateCommandUi(ID_FILE_SAVE, projectOpen);
    OnUpdateCommandUi(ID_FILE_SAVE_AS, projectOpen);

    OnCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
    OnUpdateCommandUi(ID_APP_ABOUT, noSplash);
    OnCommand(ID_APP_EXIT, [this] { if (m_host) m_host->CloseMainWindow(); });

    OnCommand(ID_SELECT_CDWRITER, [this] { OnSelectCdWriter(*this); });
    OnUpdateCommandUi(ID_SELECT_CDWRITER, noSplash);

    OnCommand(ID_EJECT_TRAY, [this] { OnEjectTray(); });
    OnUpdateCommandUi(ID_EJECT_TRAY, [this](CCmdUI& ui) { ui.Enable(m_bRecorderSelected != 0); });
    OnCommand(ID_DISC_INFO, [this] {
        // The conditions of the update handler are tested again, and the callback too, since
        // calling an empty std::function throws.
        if (m_bRecorderSelected && !m_bSplash && showDiscInfo) showDiscInfo();
    });
    OnUpdateCommandUi(ID_DISC_INFO, [this](CCmdUI& ui) { ui.Enable(m_bRecorderSelected != 0 && !m_bSplash); });
    OnCommand(ID_CD_FILE_HISTORY, [this] {
        if (m_bRecorderSelected && showCdFileHistory) showCdFileHistory();
    });
    OnUpdateCommandUi(ID_CD_FILE_HISTORY, [this](CCmdUI& ui) { ui.Enable(m_bRecorderSelected != 0); });
    OnCommand(ID_WRITE, [this] { OnWrite(); });
    OnUpdateCommandUi(ID_WRITE, [this](CCmdUI& ui) { ui.Enable(WriteEnabledNow()); });

    OnCommand(ID_EDIT_PASTE, [this] { OnPaste(); });
    OnUpdateCommandUi(ID_EDIT_PASTE, [this](CCmdUI& ui) {
        ui.Enable(PasteEnabled(ProjectOpen(), m_host && m_host->ClipboardHasFiles(), m_pLists));
    });

    const std::pair<unsigned, ListCommand> listCommands[] = {
        {ID_DELETE, ListCommand::Delete},
        {ID_DELETE_ALL, ListCommand::DeleteAll},
        {ID_MOVE_UP, ListCommand::MoveUp},
        {ID_MOVE_DOWN, ListCommand::MoveDown},
        {ID_REPARENTING, ListCommand::Reparenting},
        {ID_REFRESH_TOTALS, ListCommand::RefreshTotals},
    };
    for (const auto& [id, command] : listCommands) {
        // The init capture copies the command into each handler, which outlives this loop and its
        // table.
        OnCommand(id, [this, command = command] { RunListCommand(command); });
        OnUpdateCommandUi(id, [this, command = command](CCmdUI& ui) { UpdateListCommand(ui, command); });
    }
}

// Defined here because the header knows AppDocument by a forward declaration, and unique_ptr needs
// the complete type to delete it.
COrvProApp::~COrvProApp() = default;

// A CD type of -1 stands for no open project.
bool COrvProApp::ProjectOpen() const { return m_pAppDoc->Project().m_cdType != -1; }

// Answers false when there is no host or the engine instance fails. Later steps use what earlier
// ones made, so the order matters.
bool COrvProApp::InitInstance() {
    if (!m_host) return false;
    // Start-up, in order. The platform's OLE, version check, language
    // library and three-dimensional controls have no counterpart here.
    m_settings.m_rcMainWnd = {};
    m_settings.m_rcDeck = {};
    m_nSuspendDepth = 0;
    m_settings.m_nDeckSel = -1;

    m_sizeMinFrame = m_host->CalcMinFrameSize();

    // A server start shows no splash, so m_bSplash is not set here and the commands that wait for
    // its end are not held back.
    const bool server = m_cmdInfo.m_bRunEmbedded || m_cmdInfo.m_bRunAutomated;
    if (!server) {
        m_bSplash = 1;
        m_pSplash = m_host->CreateSplash();
        m_dwSplashTick = GetClock().TickMs();
    }

    SettingsStore& store = m_host->Settings();
    LoadStdProfileSettings(
        4,
        [&store] {
            std::vector<std::string> files;
            // Missing values are skipped and the list closes up: with File1 and File3 stored, the
            // result has two entries.
            for (int i = 1; i <= 4; ++i)
                if (auto f = store.ReadString(kRecentFileKey, "File" + std::to_string(i)))
                    files.push_back(*f);
            return files;
        },
        [&store](const std::vector<std::string>& files) {
            // All four values are visited so that a shorter list leaves no old names behind: with
            // two files, File3 and File4 are deleted.
            for (std::size_t i = 0; i < 4; ++i) {
                const std::string name = "File" + std::to_string(i + 1);
                if (i < files.size()) store.WriteString(kRecentFileKey, name, files[i]);
                else store.DeleteValue(kRecentFileKey, name);
            }
        });

    AddDocTemplate(std::make_unique<CSingleDocTemplate>(res::IDR_MAINFRAME, *m_pAppDoc));
    DocTemplate()->SetFrame(m_host->FrameHooks());

    m_nEngineResult = m_host->NewEngineInstance(&m_hEngine);
    if (m_nEngineResult != 0) {
        // The splash is topmost: it goes first, or the message would sit
        // under it where nobody can answer it.
        m_pSplash.reset();
        m_bSplash = 0;
        // A failed call may still have filled in a handle. It is released here and zeroed, and
        // m_bEngineCreated stays false, so OnMainFrameDestroy does not delete it again.
        if (m_hEngine) m_host->DeleteEngineInstance(m_hEngine);
        m_hEngine = 0;
        ReportEngineError(m_nEngineResult);
        return false;
    }
    m_bEngineCreated = true;

    m_bRecorderSelected = 0;
    m_bNoCdTypePrompt = 1;
    m_strRecorderName = LoadString(kStrNoDriverSelected);
    m_pDeck = nullptr;
    m_nChosenCdType = 0;
    m_nStartAction = kStartNone;
    m_pWelcomeDlg.reset();

    // The driver may be absent, which is no error: start-up goes on without it.
    if (m_host->QelndrvOpen()) m_host->QelndrvStart();

    if (server) {
        // No container will ever ask for an object here, so the frame is
        // shown without a project rather than leaving an invisible process.
        m_bNoCdTypePrompt = 0;
        if (CFrameHooks* frame = DocTemplate()->Frame()) frame->InitialUpdateFrame(*m_pAppDoc, true);
        return true;
    }
    OnFileNew();
    return true;
}

// While the splash is up, true is returned to ask for more idle calls, as nothing else would end
// the wait.
bool COrvProApp::OnIdle(long count) {
    const bool more = CWinApp::OnIdle(count);
    if (m_pSplash && m_pSplash->HasWindow()) {
        // The limit itself still waits: 1500 ms returns here, 1501 ms goes on.
        if (GetClock().TickMs() - m_dwSplashTick <= kSplashMs) return true;
        // Once m_pSplash is empty this block cannot run again. m_bSplash stays set through the
        // recorder scan, so commands tied to it remain disabled until the scan is done.
        m_pSplash.reset();
        m_host->PaintMainWindow();
        m_host->ScanForRecorders();
        m_bSplash = 0;
        if (!m_cmdInfo.m_strFileName.empty()) OpenDocumentFile(m_cmdInfo.m_strFileName);
        m_host->InitialUpdateFrame();
    }
    // The start action waits until the welcome box is gone.
    if (m_pWelcomeDlg) return more;
    if (m_nStartAction >= kStartWizard && m_nStartAction <= kStartOpenProject) {
        const int action = m_nStartAction;
        // kStartRunning is -2, outside the range 1 to 3 tested above, so an idle call made while
        // the command shows a dialog does not start the action twice.
        m_nStartAction = kStartRunning;
        switch (action) {
        case kStartWizard: ExecuteCommand(res::ID_WIZARD); break;
        case kStartNewProject: OnFileNew(); break;
        case kStartOpenProject: OnFileOpen(); break;
        }
        m_nStartAction = kStartNone;
        if (m_host) m_host->RedrawMainWindow();
    }
    return more;
}

int COrvProApp::ExitInstance() {
    if (m_host && m_host->QelndrvOpen()) m_host->QelndrvStop();
    return CWinApp::ExitInstance();
}

// The flag keeps a second call from deleting the engine instance again. Settings are saved even if
// no engine was ever created.
void COrvProApp::OnMainFrameDestroy() {
    if (!m_host) return;
    if (m_bEngineCreated) {
        m_host->DeleteEngineInstance(m_hEngine);
        m_bEngineCreated = false;
        m_hEngine = 0;
    }
    SaveSettings(m_settings, m_host->Settings());
}

void COrvProApp::OnAppAbout() {
    if (m_host) m_host->RunAboutBox();
}

void COrvProApp::OnEjectTray() {
    // Operation 0 ejects the disc or opens the tray; the answer is not shown.
    if (m_bRecorderSelected) ZorMoveMedium(m_hEngine, 0);
}

// Collects the state for WriteEnabled afresh on each call, so the menu update and OnWrite judge by
// the same rule.
bool COrvProApp::WriteEnabledNow() {
    const COrvProDoc& doc = m_pAppDoc->Project();
    WriteConditions c;
    c.cdType = doc.m_cdType;
    c.dataItems = doc.GetDataItemCount();
    c.audioItems = doc.GetAudioItemCount();
    c.isoImageOnly = doc.m_bIsoImageOnly != 0;
    c.isoFile = doc.m_strIsoFile;
    c.imageFile = doc.m_strImageFile;
    c.recorderSelected = m_bRecorderSelected != 0;
    c.copySourceSet = m_bCopySourceSet != 0;
    return WriteEnabled(c);
}

void COrvProApp::OnWrite() {
    // The command may arrive from its key without an update first.
    if (!WriteEnabledNow()) return;
    // An answer of 0 ends the command before any disc work starts.
    if (CheckAutoInsertNotification() == 0) return;
    // The other platform's CD Player window has no counterpart here.
    if (m_pAppDoc->Project().m_cdType == 3) {
        if (runDiscCopy) runDiscCopy();
        // Cleared after the copy, so the next test of the write conditions sees no copy source
        // until one is set again.
        m_bCopySourceSet = 0;
    } else if (writeProject) {
        writeProject();
    }
}

// Without an open project or a visible list the command is disabled. VisibleList also reports
// whether that list is the data list.
void COrvProApp::UpdateListCommand(CCmdUI& ui, ListCommand command) {
    bool isData = false;
    CommandList* list = ProjectOpen() ? VisibleList(m_pLists, &isData) : nullptr;
    ui.Enable(list && ListCommandEnabled(command, *list, isData));
}

void COrvProApp::RunListCommand(ListCommand command) {
    bool isData = false;
    CommandList* list = ProjectOpen() ? VisibleList(m_pLists, &isData) : nullptr;
    // The command may arrive from an accelerator without an update first.
    if (!list || !ListCommandEnabled(command, *list, isData)) return;
    COrvProDoc& doc = m_pAppDoc->Project();
    const int f = list->GetFocusedRow();
    switch (command) {
    case ListCommand::Delete: list->DeleteSelected(); break;
    case ListCommand::DeleteAll: list->DeleteAll(); break;
    case ListCommand::MoveUp:
    case ListCommand::MoveDown: {
        // With row 3 focused, Move Up swaps 3 with 2. There is no range check here: row 0 would
        // give -1, a huge index once converted, so this relies on ListCommandEnabled having
        // refused it.
        const int other = command == ListCommand::MoveUp ? f - 1 : f + 1;
        list->SwapRows(f, other);
        // The project's items are swapped along with the rows, so that both keep the same order.
        const auto i = static_cast<std::size_t>(f), j = static_cast<std::size_t>(other);
        if (isData) doc.SwapDataItems(i, j);
        else doc.SwapAudioItems(i, j);
        break;
    }
    case ListCommand::Reparenting:
        // The project is marked as changed only if Reparent answers true.
        if (list->Reparent()) doc.SetModifiedFlag();
        return;
    case ListCommand::RefreshTotals:
        if (isData) {
            // The exclude list is parsed again before the totals are refreshed, so m_excludeList
            // matches the project's current text.
            ParseExcludeList(doc.m_strExcludeList, m_excludeList);
            list->RefreshTotals(true);
        } else {
            list->RefreshCdTitles();
            list->RefreshTotals(false);
        }
        return;
    }
    // Reached by the two deletes and the two moves; the other commands have returned above.
    doc.SetModifiedFlag();
    if (m_host) m_host->PaintMainWindow();
}

void COrvProApp::OnPaste() {
    // Tested again here because the clipboard may have changed since the menu was updated.
    if (!m_host || !PasteEnabled(ProjectOpen(), m_host->ClipboardHasFiles(), m_pLists)) return;
    const std::vector<std::string> files = m_host->ClipboardFiles();
    bool isData = false;
    CommandList* list = VisibleList(m_pLists, &isData);
    COrvProDoc& doc = m_pAppDoc->Project();
    if (isData) {
        doc.AddDroppedDataFiles(files);
    } else {
        doc.AddDroppedAudioFiles(files);
        list->RefreshTotals(false);
    }
}

}  // namespace orv

// The program's entry: the toolkit's application object that drives theApp,
// and the windows, engine and platform behind theApp's host.
#include <wx/clipbrd.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/wx.h>

#include <chrono>
#include <functional>
#include <future>


#include "app/framework/dialog_services.h"
#include "app/framework/help_wx.h"
#include "app/framework/string_table.h"
#include "app/framework/ui_services_wx.h"
#include "app/pages/disc_copy_page.h"
#include "app/res/resource.h"
#include "app/shell/app.h"
#include "app/shell/app_recorder_scan.h"
#include "app/shell/dialogs_wx.h"
#include "app/shell/main_frame_wx.h"
#include "app/shell/naming_dialogs_wx.h"
#include "app/shell/select_writer_wx.h"
#include "app/shell/window_handle_wx.h"
#include "app/tools/disc_tools_wx.h"
#include "app/workflow/read_error_dialog_wx.h"
#include "engine/core/clock.h"
#include "app/workflow/write_project.h"
#include "app/workflow/write_windows_wx.h"
#include "engine/include/zor32.h"

namespace orv {
namespace {

// One object serves as the host theApp calls, as the frame's hooks and as the scan's hooks, so
// they share the frame pointer and the wait box. The frame does not exist until InitialUpdateFrame
// first makes it; until then the methods that act on it do nothing, and dialogs get a null parent.
class WxAppHost final : public AppHost, public CFrameHooks, public EngineRecorderScanHooks {
public:
    CMainFrame* Frame() { return m_frame; }

    // AppHost
    CFrameHooks* FrameHooks() override { return this; }
    std::unique_ptr<AppWindow> CreateSplash() override {
        // Show only queues the painting. Update draws the box at once, without waiting for an
        // event loop to run.
        auto* splash = new CAboutDlg(nullptr, true);
        splash->CentreOnScreen();
        splash->Show();
        splash->Update();
        return std::make_unique<WxWindowHandle<CAboutDlg>>(splash);
    }
    void PaintMainWindow() override {
        if (m_frame) m_frame->Update();
    }
    void RedrawMainWindow() override {
        if (!m_frame) return;
        m_frame->View()->Refresh();
        m_frame->View()->Update();
    }
    void InitialUpdateFrame() override {
        if (m_frame) InitialUpdateFrame(*theApp.Document(), true);
    }
    void SetRecorderPane(const std::string& text) override {
        if (m_frame) m_frame->SetRecorderPane(wxString::FromUTF8(text));
    }
    std::pair<int, int> CalcMinFrameSize() override;
    void RunAboutBox() override {
        DoModalDialog(res::IDD_ABOUTBOX, [this] {
            CAboutDlg dlg(m_frame, false);
            dlg.CentreOnParent();
            return dlg.ShowModal() == wxID_OK ? kIdOk : kIdCancel;
        });
    }
    void CloseMainWindow() override {
        // Close sends a close event, which a handler may veto, so the frame can still be there
        // afterwards.
        if (m_frame) m_frame->Close();
    }
    SettingsStore& Settings() override { return m_store; }
    EngineError NewEngineInstance(EngineHandle* handle) override { return ZorNewInstance(handle); }
    void DeleteEngineInstance(EngineHandle handle) override { ZorDeleteInstance(handle); }
    // The orv:: is needed: unqualified, the name would find this member instead of the free
    // function. That function calls back into the hooks below.
    void ScanForRecorders() override { orv::ScanForRecorders(theApp, *this); }
    // The virtual device driver has no counterpart on this platform.
    bool QelndrvOpen() override { return false; }
    void QelndrvStart() override {}
    void QelndrvStop() override {}
    // The locker opens the clipboard and closes it again on return. The list stays empty when the
    // clipboard cannot be opened or holds no files.
    std::vector<std::string> ClipboardFiles() override {
        std::vector<std::string> files;
        wxClipboardLocker lock;
        wxFileDataObject data;
        if (!!lock && wxTheClipboard->GetData(data))
            for (const wxString& f : data.GetFilenames()) files.emplace_back(f.utf8_str());
        return files;
    }
    bool ClipboardHasFiles() override {
        wxClipboardLocker lock;
        return !!lock && wxTheClipboard->IsSupported(wxDF_FILENAME);
    }

    // CFrameHooks
    void InitialUpdateFrame(CDocument&, bool makeVisible) override {
        // The frame is made once; later calls reuse it and refresh its title, recent files and
        // view. With makeVisible false a hidden frame stays hidden, but a visible one is not
        // hidden.
        if (!m_frame) m_frame = new CMainFrame;
        OnUpdateFrameTitle();
        m_frame->RebuildRecentFiles();
        m_frame->View()->Refresh();
        if (makeVisible && !m_frame->IsShown()) m_frame->Show();
    }
    void OnUpdateFrameTitle() override {
        if (!m_frame) return;
        const std::string title = theApp.Document()->GetTitle();
        const std::string app = LoadString(57344);
        // A document titled "Demo" gives "Demo - " and string 57344; an untitled one shows that
        // string alone.
        m_frame->SetTitle(wxString::FromUTF8(title.empty() ? app : title + " - " + app));
    }

    // RecorderScanHooks: the engine's side is EngineRecorderScanHooks'.
    void BeginWait(const std::string& text) override {
        // The box is modeless, so the frame is disabled by hand to keep input out. Update at the
        // end paints the box even if no event loop runs yet. EndWait must follow to undo the
        // cursor and the disabling.
        wxBeginBusyCursor();
        if (m_frame) m_frame->Disable();
        m_wait = new wxDialog(m_frame, wxID_ANY, {}, wxDefaultPosition, wxDefaultSize, wxBORDER_RAISED);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        m_waitText = new wxStaticText(m_wait, wxID_ANY, wxString::FromUTF8(text), wxDefaultPosition,
                                      wxSize(320, -1), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
        sizer->Add(m_waitText, 0, wxALL | wxEXPAND, 20);
        m_wait->SetSizerAndFit(sizer);
        m_wait->CentreOnParent();
        m_wait->Show();
        m_wait->Update();
    }
    void SetWaitText(const std::string& text) override {
        if (m_waitText) m_waitText->SetLabel(wxString::FromUTF8(text));
        if (m_wait) m_wait->Update();
    }
    void EndWait() override {
        // Ending a busy cursor that was never begun is an error in wxWidgets, hence the test. The
        // pointers are cleared because Destroy ends the box's life, and a later SetWaitText then
        // does nothing.
        if (wxIsBusy()) wxEndBusyCursor();
        if (m_frame) m_frame->Enable();
        if (m_wait) m_wait->Destroy();
        m_wait = nullptr;
        m_waitText = nullptr;
    }
    // The scan runs on a worker thread while the wait box stays drawn and
    // the rest of the program waits behind it; no other engine call is made
    // meanwhile, so the engine sees one caller at a time.
    EngineError ScanDrv(EngineHandle h, RecorderEntry* entries, uint32_t* count) override {
        // launch::async is essential: a deferred task would never report ready and the wait would
        // not end. The lambda copies the pointers only, so entries and count must stay alive until
        // get returns.
        auto scan = std::async(std::launch::async, [=] { return ZorScanDrv(h, entries, count); });
        WaitBehindBox([&scan] { return scan.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
        return scan.get();
    }
    void Hold(unsigned ms) override {
        const std::uint32_t start = GetClock().TickMs();
        // The elapsed time is an unsigned difference, so the start tick needs no special value.
        // With ms 0 the condition holds at once and no loop is started.
        WaitBehindBox([=] { return GetClock().TickMs() - start >= ms; });
    }
    int ChooseRecorder(const std::vector<std::string>& lines) override {
        return RunSelectWriterDialog(m_frame, lines);
    }

private:
    // Keeps the wait box painted until `done`; input goes nowhere else.
    void WaitBehindBox(const std::function<bool()>& done) {
        // Work that has already finished skips the nested loop altogether.
        if (done()) return;
        // Disables the other top-level windows until this method returns, so a click cannot start
        // a second action while the nested loop handles events.
        wxWindowDisabler disabler(m_wait);
        wxGUIEventLoop loop;
        wxTimer poll;
        // The timer asks done on the GUI thread every 10 ms. Capturing locals by reference works
        // because Run does not return before Exit, and the timer dies with this scope. A condition
        // that never comes true would keep the loop running.
        poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (done()) loop.Exit();
        });
        poll.Start(10);
        loop.Run();
    }

    CMainFrame* m_frame = nullptr;
    SettingsStore m_store;
    wxDialog* m_wait = nullptr;
    wxStaticText* m_waitText = nullptr;
};

// The General page's layout is the smallest the project sheet can show.
// Its client size is given here in pixels at the standard dialog font.
constexpr int kGeneralPageWidth = 470;
constexpr int kGeneralPageHeight = 330;

// GetMetric answers -1 for a metric the platform lacks, so each is raised to 0 at least. With
// frames of 4, caption 22, menu 20 and a font height of 16, the width is 8 + 470 + 33 = 511 and
// the height 8 + 22 + 20 + 48 + 330 + 50 = 478.
std::pair<int, int> WxAppHost::CalcMinFrameSize() {
    const int frame = wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X);
    const int frameY = wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_Y);
    const int caption = std::max(0, wxSystemSettings::GetMetric(wxSYS_CAPTION_Y));
    const int menu = std::max(0, wxSystemSettings::GetMetric(wxSYS_MENU_Y));
    const int baseUnit = wxNORMAL_FONT->GetPixelSize().y;
    return {2 * std::max(0, frame) + kGeneralPageWidth + 33,
            2 * std::max(0, frameY) + caption + menu + 3 * baseUnit + kGeneralPageHeight + 50};
}

class OrvProWxApp final : public wxApp {
public:
    // The order matters: the command line, the host and the CD type dialog must be in place before
    // InitInstance, which may use them. The window installers come after it, when theApp's engine
    // handle and the frame can exist.
    bool OnInit() override {
        wxInitAllImageHandlers();
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i].utf8_str());
        theApp.m_cmdInfo.Parse(args);
        theApp.SetHost(&m_host);
        theApp.Document()->showCdTypeDialog = [this] {
            CCdTypeDlg dlg(m_host.Frame());
            dlg.CentreOnParent();
            return dlg.ShowModal() == wxID_OK ? kIdOk : kIdCancel;
        };
        // RequestMore brings another idle event without waiting for new input, for as long as
        // OnIdle reports work left.
        Bind(wxEVT_IDLE, [](wxIdleEvent& e) {
            if (theApp.OnIdle(0)) e.RequestMore();
        });
        InitHelp();
        if (!theApp.InitInstance()) return false;
        // The installers get a function rather than a pointer, so the frame is looked up when a
        // window needs its parent.
        const auto mainWindow = [this]() -> wxWindow* { return m_host.Frame(); };
        InstallNamingDialogs(mainWindow);
        InstallReadErrorDialogWindow(theApp.m_hEngine, [] { return theApp.m_bSourceReadActive != 0; }, mainWindow);
        InstallWriteWindows(mainWindow);
        InstallDiscToolWindows(mainWindow);
        theApp.writeProject = [] { WriteProject(); };
        theApp.runDiscCopy = [] { RunDiscCopy(); };
        if (m_host.Frame()) SetTopWindow(m_host.Frame());
        return true;
    }
    int OnExit() override {
        // ExitInstance still works through the host, so the host is detached only afterwards,
        // before the member it points to is destroyed.
        const int code = theApp.ExitInstance();
        theApp.SetHost(nullptr);
        return code;
    }

private:
    // Declared before the host, so it is constructed first and destroyed last.
    WxServicesInstaller m_services;
    WxAppHost m_host;
};

}  // namespace
}  // namespace orv

wxIMPLEMENT_APP(orv::OrvProWxApp);

// The program's entry: the toolkit's application object that drives theApp,
// and the windows, engine and platform behind theApp's host.
//
// A hidden switch, --orv-test-tour=FOLDER, makes the program show its main
// window, the about box and the CD Type dialog one after the other, take a
// screenshot of each into the folder and end; the tests under a virtual
// display use it.
#include <wx/clipbrd.h>
#include <wx/wx.h>

#include <cstdio>
#include <cstring>

#include "app/framework/dialog_services.h"
#include "app/framework/string_table.h"
#include "app/framework/ui_services_wx.h"
#include "app/res/resource.h"
#include "app/shell/app.h"
#include "app/shell/app_recorder_scan.h"
#include "app/shell/dialogs_wx.h"
#include "app/shell/main_frame_wx.h"
#include "app/shell/naming_dialogs_wx.h"
#include "app/shell/select_writer_wx.h"
#include "app/shell/window_handle_wx.h"
#include "app/workflow/read_error_dialog_wx.h"
#include "app/workflow/write_windows_wx.h"
#include "engine/include/zor32.h"

namespace orv {
namespace {

constexpr const char* kTourSwitch = "--orv-test-tour=";

// Runs fn once the toolkit has drawn what is pending.
void WhenSettled(std::function<void()> fn) {
    wxTheApp->CallAfter([fn] {
        wxYield();
        wxTheApp->CallAfter([fn] {
            wxYield();
            fn();
        });
    });
}

class WxAppHost final : public AppHost, public CFrameHooks, public EngineRecorderScanHooks {
public:
    std::string tourFolder;

    CMainFrame* Frame() { return m_frame; }

    // AppHost
    CFrameHooks* FrameHooks() override { return this; }
    std::unique_ptr<AppWindow> CreateSplash() override {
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
        std::printf("orvpro: recorder: %s\n", text.c_str());
        std::fflush(stdout);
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
        if (m_frame) m_frame->Close();
    }
    SettingsStore& Settings() override { return m_store; }
    EngineError NewEngineInstance(EngineHandle* handle) override { return ZorNewInstance(handle); }
    void DeleteEngineInstance(EngineHandle handle) override { ZorDeleteInstance(handle); }
    void ScanForRecorders() override { orv::ScanForRecorders(theApp, *this); }
    // The virtual device driver has no counterpart on this platform.
    bool QelndrvOpen() override { return false; }
    void QelndrvStart() override {}
    void QelndrvStop() override {}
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
        if (!m_frame) {
            m_frame = new CMainFrame;
            if (!tourFolder.empty()) m_frame->View()->onWelcomeShown = [this] { Tour(); };
        }
        OnUpdateFrameTitle();
        m_frame->RebuildRecentFiles();
        m_frame->View()->Refresh();
        if (makeVisible && !m_frame->IsShown()) m_frame->Show();
    }
    void OnUpdateFrameTitle() override {
        if (!m_frame) return;
        const std::string title = theApp.Document()->GetTitle();
        const std::string app = LoadString(57344);
        m_frame->SetTitle(wxString::FromUTF8(title.empty() ? app : title + " - " + app));
    }

    // RecorderScanHooks: the engine's side is EngineRecorderScanHooks'.
    void BeginWait(const std::string& text) override {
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
        if (wxIsBusy()) wxEndBusyCursor();
        if (m_frame) m_frame->Enable();
        if (m_wait) m_wait->Destroy();
        m_wait = nullptr;
        m_waitText = nullptr;
    }
    int ChooseRecorder(const std::vector<std::string>& lines) override {
        return RunSelectWriterDialog(m_frame, lines);
    }

private:
    void Capture(const std::string& name) {
        const std::string path = tourFolder + "/" + name;
        const wxString cmd = wxString::FromUTF8("import -window root \"" + path + "\"");
        const long rc = wxExecute(cmd, wxEXEC_SYNC);
        std::printf("orvpro: screenshot %s %s\n", name.c_str(), rc == 0 ? "written" : "failed");
        std::fflush(stdout);
    }
    // Shows a modal dialog centred on the main window, captures it and
    // closes it again.
    void ShowForShot(wxDialog& dlg, const std::string& name) {
        dlg.CentreOnParent();
        WhenSettled([this, &dlg, name] {
            Capture(name);
            dlg.EndModal(wxID_CANCEL);
        });
        dlg.ShowModal();
    }
    // Main window with the welcome box, then the about box, the CD Type
    // dialog and the other dialogs; then the program ends.
    void Tour() {
        std::printf("orvpro: welcome box shown\n");
        std::fflush(stdout);
        WhenSettled([this] {
            Capture("main_window.png");
            CAboutDlg about(m_frame, false);
            about.CentreOnParent();
            WhenSettled([this, &about] {
                Capture("about_box.png");
                about.EndModal(wxID_OK);
            });
            about.ShowModal();
            CCdTypeDlg cdType(m_frame);
            cdType.CentreOnParent();
            WhenSettled([this, &cdType] {
                Capture("cd_type_dialog.png");
                cdType.EndModal(wxID_CANCEL);
            });
            cdType.ShowModal();

            SelectWriterChoices writers({"Philips CDD-2000 (0,4,0)", "Yamaha CDR100 (0,6,0)"});
            CSelectWriterDlg selectWriter(m_frame, writers);
            ShowForShot(selectWriter, "select_writer_dialog.png");
            CompliantNamingPrompt prompt =
                MakeCompliantNamingPrompt(kFileNamesIso9660, "LONGFILENAME.TXT", "",
                                          MakeCompliantName("LONGFILENAME.TXT", "", kFileNamesIso9660));
            CCompliantNamingDlg naming(m_frame, kFileNamesIso9660, prompt);
            ShowForShot(naming, "compliant_naming_dialog.png");
            std::string parent = "\\DATA\\NEW";
            CReparentingDlg reparenting(m_frame, parent);
            ShowForShot(reparenting, "reparenting_dialog.png");
            ReadErrorChoices readError("Reading error. (Code 160-00-11-05)", true, false);
            CReadErrorDlg readErrorDlg(m_frame, readError);
            ShowForShot(readErrorDlg, "read_error_dialog.png");
            m_frame->Close(true);
        });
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

std::pair<int, int> WxAppHost::CalcMinFrameSize() {
    const int frame = wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X);
    const int frameY = wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_Y);
    const int caption = std::max(0, wxSystemSettings::GetMetric(wxSYS_CAPTION_Y));
    const int menu = std::max(0, wxSystemSettings::GetMetric(wxSYS_MENU_Y));
    const int baseUnit = wxNORMAL_FONT->GetPixelSize().y;
    return {2 * std::max(0, frame) + kGeneralPageWidth + 33,
            2 * std::max(0, frameY) + caption + menu + 3 * baseUnit + kGeneralPageHeight + 50};
}

// In the test tour no one answers message boxes: each is written out and
// answered with its default button.
class TourUiServices final : public UiServices {
public:
    MsgResult MessageBox(const MessageRequest& r) override {
        std::printf("orvpro: message: %s\n", r.text.c_str());
        std::fflush(stdout);
        return DefaultMessageResult(r.buttons);
    }
};

class OrvProWxApp final : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) {
            const std::string arg(argv[i].utf8_str());
            if (arg.rfind(kTourSwitch, 0) == 0) m_host.tourFolder = arg.substr(std::strlen(kTourSwitch));
            else args.push_back(arg);
        }
        theApp.m_cmdInfo.Parse(args);
        if (!m_host.tourFolder.empty()) InstallUiServices(&m_tourUi);
        theApp.SetHost(&m_host);
        Bind(wxEVT_IDLE, [](wxIdleEvent& e) {
            if (theApp.OnIdle(0)) e.RequestMore();
        });
        if (!theApp.InitInstance()) return false;
        const auto mainWindow = [this]() -> wxWindow* { return m_host.Frame(); };
        InstallNamingDialogs(mainWindow);
        InstallReadErrorDialogWindow(theApp.m_hEngine, [] { return theApp.m_bSourceReadActive != 0; }, mainWindow);
        InstallWriteWindows(mainWindow);
        if (m_host.Frame()) SetTopWindow(m_host.Frame());
        return true;
    }
    int OnExit() override {
        const int code = theApp.ExitInstance();
        theApp.SetHost(nullptr);
        return code;
    }

private:
    WxServicesInstaller m_services;
    TourUiServices m_tourUi;
    WxAppHost m_host;
};

}  // namespace
}  // namespace orv

wxIMPLEMENT_APP(orv::OrvProWxApp);

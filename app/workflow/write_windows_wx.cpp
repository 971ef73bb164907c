/*
 * Draws the wx windows around a write: the progress dialogs, the countdown, the choice of target
 * for an ISO image and the source dialog for audio CDs. InstallWriteWindows hands them to the
 * workflow as a factory and a set of runner callbacks, so they become available once it has run.
 * The progress windows are modeless and copy the values they are given on each update, with Cancel
 * presses going back into the progress model. The other three are modal and work on a dialog
 * object that holds the state and the rules. All of them find the main window through one shared
 * callback.
 */
#include "app/workflow/write_windows_wx.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/toplevel.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/wx.h>

#include <cstdio>

#include "app/framework/dialog_services.h"
#include "app/workflow/folder_walk.h"
#include "app/workflow/progress_dialogs.h"
#include "app/workflow/progress_dlg.h"
#include "app/workflow/write_audio_dialog.h"
#include "app/workflow/write_checks.h"
#include "app/workflow/write_countdown.h"
#include "app/workflow/write_project.h"

namespace orv {
namespace {

// A callback rather than a pointer, so the main window is looked up at each use. It is empty until
// InstallWriteWindows runs and may return null, which is why callers test it first: calling an
// empty std::function throws.
std::function<wxWindow*()> g_mainWindow;

// The workflow's strings are taken as UTF-8, whatever the system locale; bytes that are not valid
// UTF-8 give an empty wxString.
wxString U(const std::string& s) { return wxString::FromUTF8(s); }

// Formats milliseconds as minutes and seconds, dropping the fraction. There is no hours field, so
// minutes run past 59: 3725000 ms is 3725 s and shows as "62:05". A negative time stands for one
// not known and shows as dashes.
wxString Clock(std::int64_t ms) {
    if (ms < 0) return "--:--";
    const long long s = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", s / 60, s % 60);
    return text;
}

// A text that is set only when it changes: repainting the same text on
// every callback flickers.
void SetIfChanged(wxStaticText* t, const wxString& text) {
    if (t->GetLabel() != text) t->SetLabel(text);
}

// Dialog 145 and dialog 140: one window class, the Action dialog showing
// only its label, item and Cancel.
class ProgressWindowWx final : public wxDialog, public ProgressWindow {
public:
    // Builds the widgets for one of two layouts and shows the window. Those of the full layout
    // stay null in the small one, so code that touches them has to be guarded by m_full.
    ProgressWindowWx(unsigned id, ProgressModel& model)
        : wxDialog(nullptr, int(id), U(model.caption), wxDefaultPosition, wxDefaultSize, wxCAPTION),
          m_model(model), m_full(id == kIddWriteProgressDlg) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* grid = new wxFlexGridSizer(2, 4, 12);
        grid->AddGrowableCol(1);
        // Adds one grid row, label in the first column and value in the second, so the order of
        // the calls is the order on screen. The value keeps its fixed width whatever its text, so
        // the layout does not jump during the write.
        auto pair = [&](wxStaticText*& label, wxStaticText*& value) {
            label = new wxStaticText(this, wxID_ANY, "");
            value = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxSize(320, -1), wxST_NO_AUTORESIZE);
            grid->Add(label);
            grid->Add(value, 1, wxEXPAND);
        };
        pair(m_itemLabel, m_item);
        if (m_full) {
            pair(m_label, m_processed);
            pair(m_totalLabel, m_total);
            pair(m_elapsedLabel, m_elapsed);
            pair(m_remainingLabel, m_remaining);
            // These three captions are set once here because Show does not update them; the other
            // labels come from the model.
            m_totalLabel->SetLabel("Total:");
            m_elapsedLabel->SetLabel("Elapsed time:");
            m_remainingLabel->SetLabel("Time remaining:");
        }
        top->Add(grid, 0, wxEXPAND | wxALL, 10);
        if (m_full) {
            m_status = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxSize(420, -1), wxST_NO_AUTORESIZE);
            top->Add(m_status, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
            auto* barRow = new wxBoxSizer(wxHORIZONTAL);
            m_bar = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(360, 18));
            m_percent = new wxStaticText(this, wxID_ANY, "0%", wxDefaultPosition, wxSize(50, -1));
            barRow->Add(m_bar, 1, wxALIGN_CENTER_VERTICAL);
            barRow->Add(m_percent, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 8);
            top->Add(barRow, 0, wxEXPAND | wxALL, 10);
            auto* bufferRow = new wxBoxSizer(wxHORIZONTAL);
            bufferRow->Add(new wxStaticText(this, wxID_ANY, "Buffer:"), 0, wxALIGN_CENTER_VERTICAL);
            m_buffer = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(200, 12));
            bufferRow->Add(m_buffer, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 8);
            top->Add(bufferRow, 0, wxLEFT | wxRIGHT, 10);
        }
        // The Speed Test dialog stops its test with the same button.
        m_cancel = new wxButton(this, wxID_CANCEL, id == kIddSpeedTest ? "Stop" : "Cancel");
        // The event is not skipped, so wxDialog's own handling of wxID_CANCEL, which would dismiss
        // the dialog, does not run. The press is only recorded in the model and the window stays
        // up.
        m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_model.PressCancel(); });
        top->Add(m_cancel, 0, wxALIGN_RIGHT | wxALL, 10);
        // The close box presses Cancel; the window goes only when the write
        // tears it down.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            // A forced close cannot be vetoed, and wx requires CanVeto to be checked before Veto
            // is called.
            if (e.CanVeto()) e.Veto();
            // Keeps the close request from getting round a Cancel button that the model has
            // disabled.
            if (m_cancel->IsEnabled()) m_model.PressCancel();
        });
        SetSizerAndFit(top);
        // The dialog has no parent (it outlives no window of its own); it
        // is centred over the main window all the same.
        if (wxWindow* main = g_mainWindow ? g_mainWindow() : nullptr) {
            const wxRect over = main->GetScreenRect();
            const wxSize size = GetSize();
            // Half the difference in size centres the dialog: over a main window at x 100 and 800
            // wide, a 460 wide dialog starts at 100 + 340 / 2 = 270. The lower bound of 0 keeps it
            // from starting at a negative position.
            Move(std::max(0, over.x + (over.width - size.x) / 2), std::max(0, over.y + (over.height - size.y) / 2));
        } else {
            CentreOnScreen();
        }
        // Shown modeless, so the constructor returns and the write can carry on. The call reaches
        // wxDialog::Show through the using declaration below, as the overload taking a model would
        // otherwise hide it.
        Show();
    }
    ~ProgressWindowWx() override = default;

    void Show(const ProgressModel& m) override {
        // The small layout has a single row, so its label comes from m.label; in the full layout
        // that text belongs to the processed row and the first row takes m.itemLabel.
        SetIfChanged(m_itemLabel, U(m_full ? m.itemLabel : m.label));
        SetIfChanged(m_item, U(m.item));
        if (GetTitle() != U(m.caption)) SetTitle(U(m.caption));
        m_cancel->Enable(m.cancelEnabled);
        if (m_full) {
            SetIfChanged(m_label, U(m.label));
            SetIfChanged(m_processed, U(m.processed));
            SetIfChanged(m_total, U(m.total));
            SetIfChanged(m_status, U(m.status));
            SetIfChanged(m_percent, U(m.percent));
            SetIfChanged(m_elapsed, Clock(m.elapsedMs));
            SetIfChanged(m_remaining, Clock(m.remainingMs));
            // Both gauges were created with a range of 100, and wxGauge does not accept values
            // outside its range.
            m_bar->SetValue(std::clamp(m.bar, 0, 100));
            m_buffer->SetValue(std::clamp(m.bufferFill, 0, 100));
        }
        // Repaints now instead of waiting for the event loop, which gets no turn while the write
        // is busy on this thread.
        Update();
    }
    using wxDialog::Show;

private:
    // Held by reference for the Cancel handlers, so the model has to outlive the window.
    ProgressModel& m_model;
    bool m_full;
    wxStaticText *m_itemLabel = nullptr, *m_item = nullptr, *m_label = nullptr, *m_processed = nullptr;
    wxStaticText *m_totalLabel = nullptr, *m_total = nullptr, *m_status = nullptr, *m_percent = nullptr;
    wxStaticText *m_elapsedLabel = nullptr, *m_elapsed = nullptr, *m_remainingLabel = nullptr, *m_remaining = nullptr;
    wxGauge *m_bar = nullptr, *m_buffer = nullptr;
    wxButton* m_cancel = nullptr;
};

// Destroying the object destroys the window at once: the write has moved on.
class OwnedProgressWindow final : public ProgressWindow {
public:
    OwnedProgressWindow(unsigned id, ProgressModel& model) : m_window(new ProgressWindowWx(id, model)) {}
    // Destroy leaves the deletion to wx, which does it once no event of the window is still being
    // handled; a plain delete could remove it from under its own handler. The pointer must not be
    // used after this.
    ~OwnedProgressWindow() override { m_window->Destroy(); }
    void Show(const ProgressModel& m) override { m_window->Show(m); }

private:
    ProgressWindowWx* m_window;
};

// Dialog 181: the animation over its two lines, the bar and the percent.
class ProgressDlgWx final : public wxDialog {
public:
    explicit ProgressDlgWx(const CProgressDlg& dlg)
        : wxDialog(nullptr, int(kIddProgressDlg), U(dlg.Caption().empty() ? "Progress" : dlg.Caption()),
                   wxDefaultPosition, wxDefaultSize, wxCAPTION) {
        // The image list of the animation: the program's icon.
        wxWindow* main = g_mainWindow ? g_mainWindow() : nullptr;
        // The cast gives null both when there is no main window and when it is not a top-level
        // window, and either way the stock CD-ROM picture is used. One image is added on each
        // path, so the list is not empty.
        if (auto* frame = dynamic_cast<wxTopLevelWindow*>(main); frame && frame->GetIcon().IsOk())
            m_images.push_back(wxBitmap(frame->GetIcon()));
        else
            m_images.push_back(wxArtProvider::GetBitmap(wxART_CDROM, wxART_OTHER, wxSize(32, 32)));
        auto* top = new wxBoxSizer(wxVERTICAL);
        m_animation = new wxWindow(this, 1031, wxDefaultPosition, wxSize(48, 48));
        m_animation->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            // Created before the early return on purpose: a paint handler must make a wxPaintDC
            // even if it draws nothing, or on Windows the area stays invalid and paint events keep
            // coming.
            wxPaintDC dc(m_animation);
            // The frame starts at -1, so nothing is drawn until DrawFrame has been called, and a
            // number past the last image is ignored.
            if (m_frame < 0 || m_frame >= int(m_images.size())) return;
            const wxBitmap& b = m_images[std::size_t(m_frame)];
            const wxSize area = m_animation->GetClientSize();
            dc.DrawBitmap(b, (area.x - b.GetWidth()) / 2, (area.y - b.GetHeight()) / 2, true);
        });
        top->Add(m_animation, 0, wxALIGN_CENTER | wxALL, 8);
        m_line1 = new wxStaticText(this, 1121, "", wxDefaultPosition, wxSize(380, -1), wxST_NO_AUTORESIZE);
        m_line2 = new wxStaticText(this, 1122, "", wxDefaultPosition, wxSize(380, -1), wxST_NO_AUTORESIZE);
        top->Add(m_line1, 0, wxEXPAND | wxLEFT | wxRIGHT, 12);
        top->Add(m_line2, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 12);
        auto* barRow = new wxBoxSizer(wxHORIZONTAL);
        m_bar = new wxGauge(this, 1120, 100, wxDefaultPosition, wxSize(320, 18));
        m_percent = new wxStaticText(this, 1123, "0%", wxDefaultPosition, wxSize(50, -1));
        barRow->Add(m_bar, 1, wxALIGN_CENTER_VERTICAL);
        barRow->Add(m_percent, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 8);
        top->Add(barRow, 0, wxEXPAND | wxALL, 12);
        SetSizerAndFit(top);
        // Over the main window's client area, else over the desktop.
        if (main) {
            const wxRect over = main->GetScreenRect();
            Move(std::max(0, over.x + (over.width - GetSize().x) / 2),
                 std::max(0, over.y + (over.height - GetSize().y) / 2));
        } else {
            CentreOnScreen();
        }
        Show();
    }
    // Gives the second line's width as a number of average characters, for instance 380 pixels at
    // 7 per character give 54. It is an estimate, as wide letters take more room. The lower bound
    // of 1 avoids a division by zero.
    int LineWidth() const {
        const int average = std::max(1, m_line2->GetCharWidth());
        return m_line2->GetClientSize().x / average;
    }
    int Frames() const { return int(m_images.size()); }
    void ShowDlg(const CProgressDlg& d) {
        SetIfChanged(m_line1, U(d.Line1()));
        SetIfChanged(m_line2, U(d.Line2()));
        SetIfChanged(m_percent, U(d.PercentText()));
        m_bar->SetValue(std::clamp(d.Bar(), 0, 100));
        Update();
    }
    // Only stores the number and marks the area for repainting; the paint handler does the drawing
    // later. Passing false leaves out erasing the background, which would flicker.
    void DrawFrame(int frame) {
        m_frame = frame;
        m_animation->Refresh(false);
    }

private:
    std::vector<wxBitmap> m_images;
    int m_frame = -1;
    wxWindow* m_animation;
    wxStaticText *m_line1, *m_line2, *m_percent;
    wxGauge* m_bar;
};

// Ties the window's life to the object that the progress dialog holds. Unlike the progress model,
// the CProgressDlg is read during construction and on each Show, with no reference kept in
// between.
class OwnedProgressDlgWindow final : public ProgressDlgWindow {
public:
    explicit OwnedProgressDlgWindow(const CProgressDlg& dlg) : m_window(new ProgressDlgWx(dlg)) {}
    ~OwnedProgressDlgWindow() override { m_window->Destroy(); }
    int LineWidthChars() override { return m_window->LineWidth(); }
    void Show(const CProgressDlg& dlg) override { m_window->ShowDlg(dlg); }
    int FrameCount() override { return m_window->Frames(); }
    // From the animation thread: the frame is drawn on the user-interface
    // thread. The dialog stops the thread before this window goes, and the
    // window's pending calls go with it.
    void PostFrame(int frame) override {
        // CallAfter queues the call and returns, so the animation thread does not wait for the
        // drawing. The window pointer is captured by value because this wrapper may be gone by the
        // time the call runs.
        m_window->CallAfter([w = m_window, frame] { w->DrawFrame(frame); });
    }

private:
    ProgressDlgWx* m_window;
};

class WxProgressFactory final : public ProgressWindowFactory {
public:
    // The caller owns the result, and letting go of it takes the window down. The model is kept by
    // reference, so it must live at least as long.
    std::unique_ptr<ProgressWindow> Create(unsigned id, ProgressModel& model) override {
        return std::make_unique<OwnedProgressWindow>(id, model);
    }
    std::unique_ptr<ProgressDlgWindow> CreateProgressDlg(CProgressDlg& dlg) override {
        return std::make_unique<OwnedProgressDlgWindow>(dlg);
    }
    void PumpMessages() override {
        // Lets paint events and Cancel presses through while the write holds this thread. The true
        // argument makes a nested call return quietly instead of raising wx's recursive yield
        // assertion.
        if (wxTheApp) wxTheApp->Yield(true);
    }
    void EnableMainWindow(bool enable) override {
        // The progress windows are modeless, so disabling the main window is what keeps the user
        // from working in it meanwhile.
        if (wxWindow* main = g_mainWindow ? g_mainWindow() : nullptr) main->Enable(enable);
    }
} g_factory;

// Asks for a Yes or No while a one-second timer runs, and answers Yes by itself when the time is
// up. The counting and the texts belong to the CWriteCountdownDlg, which has to outlive this
// window.
class CountdownWindow final : public wxDialog {
public:
    CountdownWindow(wxWindow* parent, CWriteCountdownDlg& dlg)
        : wxDialog(parent, int(kIddWriteCountdown), "Write !"), m_dlg(dlg), m_timer(this) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        m_result = new wxStaticText(this, wxID_ANY, U(dlg.ResultText()));
        m_countdown = new wxStaticText(this, wxID_ANY, U(dlg.CountdownText()), wxDefaultPosition, wxSize(320, -1),
                                       wxST_NO_AUTORESIZE);
        top->Add(m_result, 0, wxALL, 12);
        top->Add(m_countdown, 0, wxLEFT | wxRIGHT | wxBOTTOM, 12);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        auto* yes = new wxButton(this, wxID_YES, "&Yes");
        auto* no = new wxButton(this, wxID_NO, "&No");
        yes->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(m_dlg.OnButton(true)); });
        no->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(m_dlg.OnButton(false)); });
        yes->SetDefault();
        // There is no Cancel button, so Escape is mapped to No; otherwise wx would not have it
        // decline the write.
        SetEscapeId(wxID_NO);
        row->Add(yes, 0, wxRIGHT, 8);
        row->Add(no);
        top->Add(row, 0, wxALIGN_CENTER | wxALL, 10);
        SetSizerAndFit(top);
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // The id is read before the call, since OnTimer may change it; the check after the
            // tick relies on seeing the new value.
            const int id = m_dlg.TimerId();
            if (m_dlg.OnTimer(id)) return End(kCountdownYes);
            m_countdown->SetLabel(U(m_dlg.CountdownText()));
            // An id of 0 means that no countdown is running any more. The dialog then stays open
            // until a button is pressed, as it does from the start when the id is 0 on opening.
            if (m_dlg.TimerId() == 0) m_timer.Stop();
        });
        if (dlg.TimerId() != 0) m_timer.Start(1000);
        if (dlg.Beeps()) wxBell();
        CentreOnParent();
    }

private:
    void End(int code) {
        // Stopped first, so that no further tick can end a dialog that is already closing.
        m_timer.Stop();
        EndModal(code);
    }
    CWriteCountdownDlg& m_dlg;
    wxTimer m_timer;
    wxStaticText* m_result;
    wxStaticText* m_countdown;
};

// Offers two targets, stored as choice 0 for the inserted CD and 1 for a blank disc. The caller's
// value preselects a button and is changed only on OK.
class IsoTargetWindow final : public wxDialog {
public:
    IsoTargetWindow(wxWindow* parent, CIsoTargetDlg& dlg)
        : wxDialog(parent, int(kIddIsoTarget), "Write real ISO image"), m_dlg(dlg) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(new wxStaticText(this, wxID_ANY,
                                  "An ISO image must be built dependent on already existing data on the CD where it "
                                  "will be written."),
                 0, wxALL, 12);
        // wxRB_GROUP starts the group and the next radio button joins it, which makes the two
        // exclude each other; their order of creation therefore matters.
        m_inserted = new wxRadioButton(this, wxID_ANY, " Build for the &CD currently inserted in the CD-Writer",
                                       wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
        m_blank = new wxRadioButton(this, wxID_ANY, " &Build for a blank disc (no actual disc will be needed now)");
        (dlg.choice == 1 ? m_blank : m_inserted)->SetValue(true);
        top->Add(m_inserted, 0, wxLEFT | wxRIGHT, 12);
        top->Add(m_blank, 0, wxALL, 12);
        top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALIGN_RIGHT | wxALL, 10);
        SetSizerAndFit(top);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            if (e.GetId() == wxID_OK) m_dlg.choice = m_blank->GetValue() ? 1 : 0;
            // Passes the event on to wxDialog, whose default handling ends the modal loop for OK
            // and Cancel. Without it neither button would close the dialog.
            e.Skip();
        });
        CentreOnParent();
    }

private:
    CIsoTargetDlg& m_dlg;
    wxRadioButton* m_inserted;
    wxRadioButton* m_blank;
};

// Shows the required CDs and lets the user pick the drive to read them from. The texts and the
// reader list are copied from the CWriteAudioDlg on construction, so it must be filled beforehand.
class WriteAudioWindow final : public wxDialog {
public:
    WriteAudioWindow(wxWindow* parent, CWriteAudioDlg& dlg)
        : wxDialog(parent, int(kIddWriteAudio), "Writing Audio CD"), m_dlg(dlg) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(new wxStaticText(this, wxID_ANY, "&List of audio CD(s) that will be required (in this order):"), 0,
                 wxLEFT | wxRIGHT | wxTOP, 12);
        auto* list = new wxListBox(this, 1009, wxDefaultPosition, wxSize(420, 90));
        for (const std::string& line : dlg.m_cdLines) list->Append(U(line));
        // The list only informs.
        list->Bind(wxEVT_LISTBOX, [list](wxCommandEvent&) { list->SetSelection(wxNOT_FOUND); });
        top->Add(list, 0, wxEXPAND | wxALL, 12);
        auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Source");
        m_writer = new wxRadioButton(box->GetStaticBox(), 1091, "CD-Writer", wxDefaultPosition, wxDefaultSize,
                                     wxRB_GROUP);
        m_reader = new wxRadioButton(box->GetStaticBox(), 1093, "Select SCSI CD Reader");
        m_readers = new wxChoice(box->GetStaticBox(), 1092);
        for (const CWriteAudioDlg::Reader& r : dlg.m_readers) m_readers->Append(U(r.text));
        // With an empty list nothing is selected, and GetSelection then gives wxNOT_FOUND (-1),
        // which is what OnOK receives.
        if (!dlg.m_readers.empty()) m_readers->SetSelection(0);
        m_reader->Enable(dlg.m_bReaderChoice);
        m_writer->SetValue(true);
        m_readers->Enable(false);
        // Bound to both radio buttons because wx reports only the one being switched on; with a
        // single binding the list would not follow a change in the other direction.
        auto toggle = [this](wxCommandEvent&) { m_readers->Enable(m_reader->GetValue()); };
        m_writer->Bind(wxEVT_RADIOBUTTON, toggle);
        m_reader->Bind(wxEVT_RADIOBUTTON, toggle);
        box->Add(m_writer, 0, wxALL, 4);
        box->Add(m_reader, 0, wxALL, 4);
        box->Add(m_readers, 0, wxEXPAND | wxALL, 4);
        top->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, 12);
        top->Add(new wxStaticText(this, 1038, U(dlg.m_strMinutes)), 0, wxALL, 12);
        auto* notice = new wxStaticText(this, 1037, U(dlg.m_strNotice));
        // Wrapped before SetSizerAndFit, so that the height of the broken lines is counted in the
        // dialog's size.
        notice->Wrap(420);
        top->Add(notice, 0, wxLEFT | wxRIGHT, 12);
        top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALIGN_RIGHT | wxALL, 10);
        SetSizerAndFit(top);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            if (e.GetId() != wxID_OK) return e.Skip();
            // OnOK gets 0 for the CD-Writer or 1 for the reader, plus the index in the list. The
            // event is not skipped here, so when OnOK returns false the dialog stays open instead
            // of being closed by wxDialog.
            if (m_dlg.OnOK(m_reader->GetValue() ? 1 : 0, m_readers->GetSelection())) EndModal(wxID_OK);
        });
        CentreOnParent();
    }

private:
    CWriteAudioDlg& m_dlg;
    wxRadioButton* m_writer;
    wxRadioButton* m_reader;
    wxChoice* m_readers;
};

}  // namespace

void InstallWriteWindows(std::function<wxWindow*()> mainWindow) {
    g_mainWindow = std::move(mainWindow);
    // The factory is a static object, so the pointer stays valid for the life of the program.
    InstallProgressWindowFactory(&g_factory);
    InstallMessageBeep([] { wxBell(); });
    InstallCountdownRunner([](CWriteCountdownDlg& dlg) {
        CountdownWindow window(g_mainWindow ? g_mainWindow() : nullptr, dlg);
        return window.ShowModal();
    });
    InstallWriteAudioRunner([](COrvProApp& app) -> std::optional<int> {
        CWriteAudioDlg dlg(app);
        // Has to come before the window is built, since the window's constructor reads the lists
        // and texts once.
        dlg.OnInitDialog();
        WriteAudioWindow window(g_mainWindow ? g_mainWindow() : nullptr, dlg);
        // An empty result tells the caller that the dialog was cancelled, as distinct from any
        // chosen number.
        if (window.ShowModal() != wxID_OK) return std::nullopt;
        return dlg.m_nChosen;
    });
    InstallIsoTargetRunner([](CIsoTargetDlg& dlg) {
        IsoTargetWindow window(g_mainWindow ? g_mainWindow() : nullptr, dlg);
        // Translates wx's ids into the workflow's own; whatever is not OK counts as a cancel, and
        // dlg.choice is then unchanged.
        return window.ShowModal() == wxID_OK ? kIdOk : kIdCancel;
    });
}

}  // namespace orv

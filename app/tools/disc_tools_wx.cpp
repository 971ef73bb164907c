/*
 * Builds the wx dialogs and the two-page sheet of the disc tools around models that do the actual
 * work. What the user enters is copied into a model, a model method is called, and the window
 * shows the model's public fields again; the two sheet pages share one CDiscInfoSheet.
 * InstallDiscToolWindows must run before a tool is opened, because the runners it registers are
 * the way from the models to these windows. While the sheet is up, g_sheetWindow points to it and
 * serves as parent for the tool dialogs.
 */
#include "app/tools/disc_tools_wx.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/dataview.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/wx.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/framework/dialog_services.h"
#include "app/shell/app.h"
#include "app/tools/disc_info.h"
#include "app/tools/tool_files.h"
#include "app/tools/track_info.h"
#include "app/tools/track_reader.h"

namespace orv {
namespace {

std::function<wxWindow*()> g_mainWindow;
wxWindow* g_sheetWindow = nullptr;  // the sheet while it is up

wxString U(const std::string& s) { return wxString::FromUTF8(s); }

wxWindow* MainWindow() { return g_mainWindow ? g_mainWindow() : nullptr; }

// The columns of a list line: its tab-separated texts after the leading tab.
std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> out;
    size_t at = line.empty() || line[0] != '\t' ? 0 : 1;
    for (;;) {
        const size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    return out;
}

// A label and its value, side by side in a two-column grid.
wxStaticText* AddRow(wxWindow* parent, wxFlexGridSizer* grid, const char* label, wxStaticText** labelOut = nullptr) {
    auto* l = new wxStaticText(parent, wxID_ANY, label);
    auto* v = new wxStaticText(parent, wxID_ANY, "", wxDefaultPosition, wxSize(260, -1), wxST_NO_AUTORESIZE);
    grid->Add(l, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(v, 1, wxEXPAND);
    if (labelOut) *labelOut = l;
    return v;
}

// "&Speed:" and its list of (text, value) choices, "Auto" chosen.
wxChoice* AddSpeedRow(wxWindow* parent, wxSizer* top, const std::vector<std::pair<std::string, int>>& speeds) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(parent, wxID_ANY, "&Speed:"), 0, wxALIGN_CENTER_VERTICAL);
    auto* choice = new wxChoice(parent, wxID_ANY);
    for (const auto& [text, value] : speeds) choice->Append(U(text));
    // The first choice is selected, so the speed list has to begin with the automatic entry.
    choice->SetSelection(0);
    row->Add(choice, 0, wxLEFT, 8);
    top->Add(row, 0, wxALL, 10);
    return choice;
}

// The value of the chosen speed; 0 (automatic) when none is chosen.
int ChosenSpeed(const wxChoice* choice, const std::vector<std::pair<std::string, int>>& speeds) {
    const int at = choice->GetSelection();
    return at >= 0 && size_t(at) < speeds.size() ? speeds[size_t(at)].second : 0;
}

// Two columns with gaps of 4 pixels between rows and 12 between columns; the second one, which
// holds the values, takes up extra width.
wxFlexGridSizer* Grid() {
    auto* grid = new wxFlexGridSizer(2, 4, 12);
    grid->AddGrowableCol(1);
    return grid;
}

// --- Close Session ----------------------------------------------------------

class CloseSessionWindow final : public wxDialog {
public:
    // Shows the model's entry and check box as Init left them. When space is low the box is ticked
    // and disabled, so OK hands back true for it.
    CloseSessionWindow(wxWindow* parent, CCloseSessionDlg& dlg)
        : wxDialog(parent, int(kIddCloseSession), "Close Session"), m_dlg(dlg) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(new wxStaticText(this, wxID_ANY, "&Close Session As:"), 0, wxLEFT | wxRIGHT | wxTOP, 12);
        m_list = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(220, 90));
        for (const char* e : CCloseSessionDlg::kEntries) m_list->Append(e);
        m_list->SetSelection(std::clamp(dlg.entry, 0, 3));
        top->Add(m_list, 0, wxEXPAND | wxALL, 12);
        m_disc = new wxCheckBox(this, wxID_ANY, " Close &Disc, Too");
        m_disc->SetValue(dlg.closeDisc);
        m_disc->Enable(dlg.closeDiscEnabled);
        top->Add(m_disc, 0, wxLEFT | wxRIGHT, 12);
        top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALIGN_RIGHT | wxALL, 10);
        SetSizerAndFit(top);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            if (e.GetId() == wxID_OK) {
                // The choices go into the model on OK only; a cancelled dialog leaves it as it
                // was. GetSelection gives -1 when no entry is selected, which becomes entry 0.
                m_dlg.entry = std::max(0, m_list->GetSelection());
                m_dlg.closeDisc = m_disc->GetValue();
            }
            // Skipping passes the click on to wxDialog, whose own handler ends the dialog with the
            // button's id.
            e.Skip();
        });
        CentreOnParent();
    }

private:
    CCloseSessionDlg& m_dlg;
    wxListBox* m_list;
    wxCheckBox* m_disc;
};

// --- Track Information ------------------------------------------------------

class TrackInfoWindow final : public wxDialog {
public:
    // Shows a finished result and writes nothing back. The texts are set before SetSizerAndFit, so
    // the fit works on the filled grid.
    TrackInfoWindow(wxWindow* parent, const CTrackInfoDlg& dlg)
        : wxDialog(parent, int(kIddTrackInfo), "Track Information") {
        auto* top = new wxBoxSizer(wxVERTICAL);
        wxFlexGridSizer* grid = Grid();
        wxStaticText *volume = nullptr, *date = nullptr, *four = nullptr, *emphasis = nullptr, *isrc = nullptr;
        AddRow(this, grid, "Data Content:")->SetLabel(U(dlg.detected.content));
        AddRow(this, grid, "Volume Name:", &volume)->SetLabel(U(dlg.detected.volume));
        AddRow(this, grid, "Creation Date:", &date)->SetLabel(U(dlg.detected.date));
        AddRow(this, grid, "Status:")->SetLabel(U(dlg.status));
        AddRow(this, grid, "Copy Permitted:")->SetLabel(U(dlg.copyPermitted));
        AddRow(this, grid, "4 Channels:", &four)->SetLabel(U(dlg.fourChannels));
        AddRow(this, grid, "Pre Emphasis:", &emphasis)->SetLabel(U(dlg.preEmphasis));
        AddRow(this, grid, "ISRC:", &isrc)->SetLabel(U(dlg.isrc));
        // Volume name and date labels are greyed when no names were detected, and the last three
        // when the model says that the audio labels do not apply. The value texts keep their
        // state.
        volume->Enable(dlg.detected.named);
        date->Enable(dlg.detected.named);
        for (wxStaticText* l : {four, emphasis, isrc}) l->Enable(dlg.audioLabels);
        top->Add(grid, 0, wxEXPAND | wxALL, 12);
        top->Add(CreateButtonSizer(wxOK), 0, wxALIGN_RIGHT | wxALL, 10);
        SetSizerAndFit(top);
        CentreOnParent();
    }
};

// --- Track Compare ----------------------------------------------------------

class TrackCompareWindow final : public wxDialog {
public:
    // The upper box is filled once from the track side of the model and stays fixed. The lower box
    // is refilled by ShowFile each time another file has been examined.
    TrackCompareWindow(wxWindow* parent, CTrackCompareDlg& dlg)
        : wxDialog(parent, int(kIddTrackCompare), "Track Compare"), m_dlg(dlg) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* trackBox = new wxStaticBoxSizer(wxVERTICAL, this, "Compare track");
        wxFlexGridSizer* t = Grid();
        wxWindow* tb = trackBox->GetStaticBox();
        AddRow(tb, t, "Track:")->SetLabel(U(dlg.trackNumber));
        AddRow(tb, t, "Data Content:")->SetLabel(U(dlg.trackSide.content));
        AddRow(tb, t, "Volume Name:", &m_trackVolumeLabel)->SetLabel(U(dlg.trackSide.volume));
        AddRow(tb, t, "Creation Date:", &m_trackDateLabel)->SetLabel(U(dlg.trackSide.date));
        AddRow(tb, t, "Size:")->SetLabel(U(dlg.trackSize));
        m_trackVolumeLabel->Enable(dlg.trackSide.named);
        m_trackDateLabel->Enable(dlg.trackSide.named);
        trackBox->Add(t, 0, wxEXPAND | wxALL, 6);
        top->Add(trackBox, 0, wxEXPAND | wxALL, 10);

        auto* fileBox = new wxStaticBoxSizer(wxVERTICAL, this, "...&with track image file");
        wxWindow* fb = fileBox->GetStaticBox();
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        m_name = new wxTextCtrl(fb, wxID_ANY, U(dlg.fileName), wxDefaultPosition, wxSize(300, -1));
        m_name->SetName("File name");
        m_browse = new wxButton(fb, wxID_ANY, "&Browse...");
        row->Add(m_name, 1, wxALIGN_CENTER_VERTICAL);
        row->Add(m_browse, 0, wxLEFT, 6);
        fileBox->Add(row, 0, wxEXPAND | wxALL, 6);
        wxFlexGridSizer* f = Grid();
        m_content = AddRow(fb, f, "Data Content:");
        m_volume = AddRow(fb, f, "Volume Name:", &m_volumeLabel);
        m_date = AddRow(fb, f, "Creation Date:", &m_dateLabel);
        m_size = AddRow(fb, f, "Size:");
        fileBox->Add(f, 0, wxEXPAND | wxALL, 6);
        top->Add(fileBox, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

        m_speed = AddSpeedRow(this, top, dlg.speeds);

        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        m_compare = new wxButton(this, wxID_ANY, "&Compare");
        buttons->Add(m_compare, 0, wxRIGHT, 8);
        buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
        top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
        SetSizerAndFit(top);

        // Runs on each edit of the name, so it only stores the text and updates the button; the
        // file itself is looked at later, when the field loses the focus.
        m_name->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            m_dlg.fileName = std::string(m_name->GetValue().utf8_str());
            m_compare->Enable(m_dlg.CompareEnabled());
        });
        // A typed name is examined when the field is left.
        m_name->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
            e.Skip();
            // The examination is put off until the focus change is over. It reads the name when it
            // runs, not when it was queued, and is not queued for an empty name or for one that
            // equals m_examined.
            if (!m_dlg.fileName.empty() && m_dlg.fileName != m_examined) CallAfter([this] { Examine(m_dlg.fileName); });
        });
        m_browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            m_dlg.OnBrowse(theApp);
            m_examined = m_dlg.fileName;
            m_name->ChangeValue(U(m_dlg.fileName));
            ShowFile();
            if (m_dlg.CompareEnabled()) m_compare->SetFocus();
        });
        m_compare->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            // Covers a name that was typed but not yet examined, so that the file side of the
            // model belongs to the file being compared.
            if (m_dlg.fileName != m_examined) Examine(m_dlg.fileName);
            m_dlg.speed = ChosenSpeed(m_speed, m_dlg.speeds);
            // The dialog takes no input while the comparison runs. It is enabled again before
            // EndModal, and stays open for another attempt when OnCompare returns false.
            Disable();
            const bool done = m_dlg.OnCompare(theApp);
            Enable();
            if (done) EndModal(wxID_OK);
        });
        m_compare->Enable(dlg.CompareEnabled());
        ShowFile();
        CentreOnParent();
        m_browse->SetFocus();
    }

private:
    // m_examined is set before the model looks at the file, so a name that turns out to be
    // unusable also counts as examined and is not tried again when the focus moves.
    void Examine(const std::string& path) {
        m_examined = path;
        m_dlg.OnFileChosen(theApp, path);
        ShowFile();
    }
    void ShowFile() {
        m_content->SetLabel(U(m_dlg.fileSide.content));
        m_volume->SetLabel(U(m_dlg.fileSide.volume));
        m_date->SetLabel(U(m_dlg.fileSide.date));
        m_size->SetLabel(U(m_dlg.fileSize));
        m_volumeLabel->Enable(m_dlg.fileSide.named);
        m_dateLabel->Enable(m_dlg.fileSide.named);
    }

    CTrackCompareDlg& m_dlg;
    std::string m_examined;
    wxStaticText *m_trackVolumeLabel = nullptr, *m_trackDateLabel = nullptr;
    wxStaticText *m_content, *m_volume, *m_date, *m_size;
    wxStaticText *m_volumeLabel = nullptr, *m_dateLabel = nullptr;
    wxTextCtrl* m_name;
    wxButton *m_browse, *m_compare;
    wxChoice* m_speed;
};

// --- Track Read -------------------------------------------------------------

class TrackReadWindow final : public wxDialog {
public:
    // The address and length fields are filled and enabled only when exactly one track is to be
    // read; with more tracks they stay empty and disabled.
    TrackReadWindow(wxWindow* parent, CTrackReadDlg& dlg)
        : wxDialog(parent, int(kIddTrackRead), "Track Read"), m_dlg(dlg) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(new wxStaticText(this, wxID_ANY, U(dlg.fileLabel)), 0, wxLEFT | wxRIGHT | wxTOP, 12);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        m_name = new wxTextCtrl(this, wxID_ANY, U(dlg.fileName), wxDefaultPosition, wxSize(320, -1));
        m_name->SetName(U(dlg.fileLabel));
        auto* browse = new wxButton(this, wxID_ANY, "&Browse...");
        row->Add(m_name, 1, wxALIGN_CENTER_VERTICAL);
        row->Add(browse, 0, wxLEFT, 6);
        top->Add(row, 0, wxEXPAND | wxALL, 12);

        const bool one = dlg.tracks.size() == 1;
        auto* grid = new wxFlexGridSizer(4, 4, 8);
        auto* addressLabel = new wxStaticText(this, wxID_ANY, "&Address:");
        m_start = new wxTextCtrl(this, wxID_ANY, one ? wxString::Format("%u", dlg.startEdit) : wxString());
        m_start->SetName("Address");
        auto* lengthLabel = new wxStaticText(this, wxID_ANY, "&Length:");
        m_length = new wxTextCtrl(this, wxID_ANY, one ? wxString::Format("%u", dlg.lengthEdit) : wxString());
        m_length->SetName("Length");
        for (wxWindow* w : std::initializer_list<wxWindow*>{addressLabel, m_start, lengthLabel, m_length}) {
            w->Enable(one);
            grid->Add(w, 0, wxALIGN_CENTER_VERTICAL);
        }
        top->Add(grid, 0, wxLEFT | wxRIGHT, 12);

        // Kept in a member because the Read button's handler needs the same list again to turn the
        // chosen position into a speed.
        m_speeds = ReadSpeedChoices(dlg.speedMask);
        m_speed = AddSpeedRow(this, top, m_speeds);

        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        m_read = new wxButton(this, wxID_ANY, "&Read");
        buttons->Add(m_read, 0, wxRIGHT, 8);
        buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
        top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
        SetSizerAndFit(top);
        m_read->Enable(dlg.ReadEnabled());
        m_read->SetDefault();

        m_name->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            m_dlg.OnFileNameChange(std::string(m_name->GetValue().utf8_str()));
            m_read->Enable(m_dlg.ReadEnabled());
        });
        browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            // A false result leaves the name and the button untouched.
            if (!m_dlg.Browse()) return;
            // ChangeValue sends no text event, so the handler above does not run and the Read
            // button has to be updated here.
            m_name->ChangeValue(U(m_dlg.fileName));
            m_read->Enable(m_dlg.ReadEnabled());
            m_read->SetFocus();
        });
        m_read->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            // Both start at 0 because a failed conversion may leave them unset: with several
            // tracks the fields are empty and 0 is passed for each.
            unsigned long start = 0, length = 0;
            m_start->GetValue().ToULong(&start);
            m_length->GetValue().ToULong(&length);
            // The dialog ends with 0 only when OnRead returns true; otherwise it stays open with
            // the entries kept.
            if (m_dlg.OnRead(uint32_t(start), uint32_t(length), ChosenSpeed(m_speed, m_speeds))) EndModal(0);
        });
        SetEscapeId(wxID_CANCEL);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            // Ends with 107 in place of the usual wxID_CANCEL; without a Skip, wxDialog's own
            // handler does not run. Escape comes here too, through the escape id set above. The
            // runner returns both codes unchanged.
            if (e.GetId() == wxID_CANCEL) return EndModal(107);
            e.Skip();
        }, wxID_CANCEL);
        CentreOnParent();
    }

private:
    CTrackReadDlg& m_dlg;
    std::vector<std::pair<std::string, int>> m_speeds;
    wxTextCtrl *m_name, *m_start, *m_length;
    wxChoice* m_speed;
    wxButton* m_read;
};

// --- the sheet's pages --------------------------------------------------------

class DiscInfoPageWindow final : public wxPanel {
public:
    // Owns the page's model and connects it to the controls. The model is bound to the shared
    // sheet, which must outlive this window.
    DiscInfoPageWindow(wxWindow* parent, wxDialog* sheetWindow, CDiscInfoSheet& sheet)
        : wxPanel(parent, int(kIddDiscInfoPage)), m_sheetWindow(sheetWindow), m_page(theApp, sheet) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* grid = new wxFlexGridSizer(4, 4, 12);
        grid->AddGrowableCol(1);
        grid->AddGrowableCol(3);
        // The order must match the Field enumeration, as the same index picks the label here and
        // the text in Show.
        const char* labels[CDiscInfoPage::kFieldCount] = {"Disc Type:",    "Sessions:",      "Tracks:", "Writability:",
                                                          "Free Sectors:", "Total Sectors:", "UPC:",    "Barcode:"};
        for (int i = 0; i < CDiscInfoPage::kFieldCount; ++i) {
            auto* l = new wxStaticText(this, wxID_ANY, labels[i]);
            m_values[size_t(i)] = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxSize(200, -1),
                                                   wxST_NO_AUTORESIZE);
            m_values[size_t(i)]->SetName(labels[i]);
            m_labels.push_back(l);
            grid->Add(l, 0, wxALIGN_CENTER_VERTICAL);
            grid->Add(m_values[size_t(i)], 1, wxEXPAND);
        }
        top->Add(grid, 0, wxEXPAND | wxALL, 10);

        auto* body = new wxBoxSizer(wxHORIZONTAL);
        m_list = new wxDataViewListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(460, 200),
                                        wxDV_MULTIPLE | wxDV_ROW_LINES);
        m_list->SetName("Sessions and tracks");
        const std::pair<const char*, int> columns[] = {
            {"Sess.", 50}, {"Track", 50}, {"Mode", 160}, {"Address", 70}, {"Length", 150}};
        for (const auto& [title, width] : columns) m_list->AppendTextColumn(title, wxDATAVIEW_CELL_INERT, width);
        body->Add(m_list, 1, wxEXPAND | wxRIGHT, 10);
        auto* buttons = new wxBoxSizer(wxVERTICAL);
        auto button = [&](const char* text) {
            auto* b = new wxButton(this, wxID_ANY, text);
            buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 4);
            return b;
        };
        m_refresh = button("&Refresh");
        m_eject = button("Ejec&t");
        m_read = button("R&ead Track...");
        m_info = button("Track &Info...");
        m_compare = button("&Compare Track...");
        m_close = button("Close &Session...");
        m_recover = button("Reco&ver");
        body->Add(buttons, 0);
        top->Add(body, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
        SetSizer(top);

        // Called by the model between lines and during waits: it brings the controls up to date,
        // then lets pending events run. Input to the program's other windows is blocked meanwhile,
        // and a call made during another yield is ignored.
        m_page.pump = [this] {
            Show();
            wxSafeYield(m_sheetWindow, true);
        };
        m_page.enableSheet = [this](bool on) { m_sheetWindow->Enable(on); };

        m_refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Refresh(); });
        m_eject->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_page.OnEject(); });
        m_read->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            // The flags are taken from the list first because the model works on them and not on
            // the control. OnReadTrack may clear some of them, for audio tracks the drive cannot
            // read, and Show then deselects those rows.
            TakeSelection();
            m_page.OnReadTrack();
            Show();
        });
        m_info->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TrackInfo(); });
        m_list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) { TrackInfo(); });
        m_compare->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            TakeSelection();
            m_page.OnCompareTrack();
        });
        m_close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            // The refresh is queued so that it starts after this button handler has returned. It
            // follows a failed close as well, but not a cancelled one.
            if (m_page.OnCloseSession()) CallAfter([this] { Refresh(); });
        });
        m_recover->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            m_page.OnRecover();
            CallAfter([this] { Refresh(); });
        });
        m_list->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent& e) {
            e.Skip();
            // Show selects and deselects rows itself; without this check the events from that
            // would write a half-updated selection back into the model.
            if (m_showing) return;
            TakeSelection();
            m_page.OnSelChange();
            Show();
        });

        // Must run before the Eject label is set and before the queued refresh: it reads the
        // drive's capabilities, from which the label text and the later button states follow.
        m_page.OnInitDialog();
        m_eject->SetLabel(U(m_page.ejectText));
        m_recover->Hide();
        Show();
        // The disc is read once the page is on screen.
        CallAfter([this] { Refresh(); });
    }

private:
    // Reads the disc again; this is not wxWindow's repaint, whose name it hides within this class.
    // The final Show is needed because the model can return early or set the button states after
    // its last pump.
    void Refresh() {
        m_page.OnRefresh();
        Show();
    }
    void TrackInfo() {
        TakeSelection();
        m_page.OnTrackInfo();
    }
    void TakeSelection() {
        // The flags are first made as long as the list of lines. The loop then stops at the
        // shorter of rows and lines, since the two can differ while a refresh is still adding
        // lines.
        m_page.selected.assign(m_page.lines.size(), false);
        for (int i = 0; i < m_list->GetItemCount() && size_t(i) < m_page.lines.size(); ++i)
            m_page.selected[size_t(i)] = m_list->IsRowSelected(i);
    }
    // The model on screen: fields, labels, lines, selection and buttons.
    void Show() {
        // Set for the whole update, so that the selection handler ignores the events caused here.
        m_showing = true;
        for (size_t i = 0; i < m_values.size(); ++i) m_values[i]->SetLabel(U(m_page.fields[i]));
        for (wxStaticText* l : m_labels) l->Enable(m_page.labelsEnabled);
        // Rows are rebuilt only when their number differs from the model's. A changed text with an
        // equal count would go unnoticed; a refresh avoids that by clearing the lines and pumping
        // before it adds new ones.
        if (size_t(m_list->GetItemCount()) != m_page.lines.size()) {
            m_list->DeleteAllItems();
            for (const DiscInfoLine& line : m_page.lines) {
                std::vector<std::string> cols = Columns(line.text);
                // A row needs one value for each of the five columns. The line of a session
                // without tracks, "\t01", has one text and gets four empty ones.
                cols.resize(5);
                wxVector<wxVariant> row;
                for (const std::string& c : cols) row.push_back(wxVariant(U(c)));
                m_list->AppendItem(row);
            }
        }
        for (size_t i = 0; i < m_page.lines.size(); ++i) {
            const bool on = i < m_page.selected.size() && m_page.selected[i];
            // Only rows whose state differs are touched, which spares needless selection events.
            if (on != m_list->IsRowSelected(int(i))) on ? m_list->SelectRow(unsigned(i)) : m_list->UnselectRow(unsigned(i));
        }
        m_read->Enable(m_page.readEnabled);
        m_info->Enable(m_page.infoEnabled);
        m_compare->Enable(m_page.compareEnabled);
        m_close->Enable(m_page.closeEnabled);
        m_recover->Enable(m_page.recoverEnabled);
        m_showing = false;
        // Paints at once, so that new lines appear while the model is still reading the next
        // session.
        wxPanel::Update();
    }

    wxDialog* m_sheetWindow;
    CDiscInfoPage m_page;
    std::array<wxStaticText*, CDiscInfoPage::kFieldCount> m_values{};
    std::vector<wxStaticText*> m_labels;
    wxDataViewListCtrl* m_list;
    wxButton *m_refresh, *m_eject, *m_read, *m_info, *m_compare, *m_close, *m_recover;
    bool m_showing = false;
};

class WriterInfoPageWindow final : public wxPanel {
public:
    WriterInfoPageWindow(wxWindow* parent, CDiscInfoSheet& sheet)
        : wxPanel(parent, int(kIddWriterInfoPage)), m_sheet(sheet) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        wxFlexGridSizer* grid = Grid();
        // The order must match the array that WriterInfoFields returns, since Fill pairs label and
        // value by index alone.
        const char* labels[15] = {"Product:",         "Vendor:",       "Firmware Revision:", "SCSI Address:",
                                  "Read Mode:",       "Read Speeds:",  "Read UPC and ISRC:", "Barcode:",
                                  "Disc Formats:",    "Write Speeds:", "Write Test:",        "Cache Size:",
                                  "Track at Once:",   "Disc at Once:", "Write UPC and ISRC:"};
        for (size_t i = 0; i < m_fields.size(); ++i) {
            m_fields[i] = AddRow(this, grid, labels[i]);
            m_fields[i]->SetName(labels[i]);
        }
        top->Add(grid, 0, wxEXPAND | wxALL, 12);
        SetSizer(top);
    }
    // Filled once, when first shown.
    void Fill() {
        if (m_filled) return;
        // Set before the read, so a failed read is reported once and not each time the page is
        // chosen; the fields then stay empty until the sheet is opened anew.
        m_filled = true;
        const std::array<std::string, 15> f = WriterInfoFields(theApp, m_sheet);
        for (size_t i = 0; i < f.size(); ++i) m_fields[i]->SetLabel(U(f[i]));
    }

private:
    CDiscInfoSheet& m_sheet;
    std::array<wxStaticText*, 15> m_fields{};
    bool m_filled = false;
};

class DiscInfoSheetWindow final : public wxDialog {
public:
    // Makes both pages over the same records. The first one reads the disc by itself once the
    // event loop runs, while the drive page waits until it is chosen.
    DiscInfoSheetWindow(wxWindow* parent, CDiscInfoSheet& sheet)
        : wxDialog(parent, wxID_ANY, kTextSheetCaption, wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* book = new wxNotebook(this, wxID_ANY);
        auto* info = new DiscInfoPageWindow(book, this, sheet);
        auto* writer = new WriterInfoPageWindow(book, sheet);
        book->AddPage(info, " Disc Info and Tools ", true);
        book->AddPage(writer, "CD-Writer");
        // Bound after both pages were added, so building the notebook does not trigger it. The
        // drive is asked for its details only when the user turns to that page.
        book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [book, writer](wxBookCtrlEvent& e) {
            e.Skip();
            if (book->GetPage(size_t(e.GetSelection())) == writer) writer->Fill();
        });
        top->Add(book, 1, wxEXPAND | wxALL, 8);
        // The sheet is closed with OK; its Cancel stays off.
        auto* buttons = CreateButtonSizer(wxOK | wxCANCEL);
        top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
        if (wxWindow* cancel = FindWindow(wxID_CANCEL)) cancel->Disable();
        // With Cancel disabled, Escape has to act as OK to close the sheet.
        SetEscapeId(wxID_OK);
        SetSizerAndFit(top);
        CentreOnParent();
    }
};

}  // namespace

// Registers the windows with the models and must run once before a tool is used. The main window
// is given as a function and asked for when a dialog opens, so it need not exist yet at this
// point.
void InstallDiscToolWindows(std::function<wxWindow*()> mainWindow) {
    g_mainWindow = std::move(mainWindow);
    InstallWaitCursor([](bool busy) {
        if (busy)
            wxBeginBusyCursor();
        else if (wxIsBusy())
            wxEndBusyCursor();
    });
    // The tools' own dialogs open over the sheet while it is up.
    const auto over = [] { return g_sheetWindow ? g_sheetWindow : MainWindow(); };
    InstallDiscInfoSheetRunner([](COrvProApp&, CDiscInfoSheet& sheet) {
        DiscInfoSheetWindow window(MainWindow(), sheet);
        // Set only while ShowModal runs; the window is a local object, so the pointer must be
        // cleared before the runner returns.
        g_sheetWindow = &window;
        window.ShowModal();
        g_sheetWindow = nullptr;
    });
    InstallCloseSessionRunner([over](CCloseSessionDlg& dlg) {
        CloseSessionWindow window(over(), dlg);
        // The wx result is translated into the models' own codes; anything but OK counts as
        // cancelled.
        return window.ShowModal() == wxID_OK ? kIdOk : kIdCancel;
    });
    InstallTrackInfoRunners(
        [over](CTrackInfoDlg& dlg) {
            TrackInfoWindow window(over(), dlg);
            window.ShowModal();
            return kIdOk;
        },
        [over](CTrackCompareDlg& dlg) {
            TrackCompareWindow window(over(), dlg);
            return window.ShowModal() == wxID_OK ? kIdOk : kIdCancel;
        });
    InstallTrackReadRunner([over](CTrackReadDlg& dlg) {
        TrackReadWindow window(over(), dlg);
        // Returned without translation, as this dialog ends with its own codes, 0 or 107.
        return window.ShowModal();
    });
    theApp.showDiscInfo = [] { ShowDiscInfoAndTools(theApp); };
    // Takes the global and not the parameter, which has been moved from above.
    InstallFileHistoryWindow(g_mainWindow);
}

}  // namespace orv

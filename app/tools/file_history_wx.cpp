// The "CD File History" window and the Select dialog that picks its file.
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/wx.h>

#include "app/framework/file_dialog_wx.h"
#include "app/shell/app.h"
#include "app/tools/disc_tools_wx.h"
#include "app/tools/file_history.h"
#include "app/wizard/open_dialogs_wx.h"

namespace orv {
namespace {

wxString U(const std::string& s) { return wxString::FromUTF8(s); }

// Holds a reference to the model, which the caller keeps alive until the window is gone. Results
// travel one way: the model changes its rows, selection and copy flag, and Show brings the
// controls into line with them.
class FileHistoryWindow final : public wxDialog {
public:
    FileHistoryWindow(wxWindow* parent, CFileHistoryDlg& dlg)
        : wxDialog(parent, int(kIddFileHistory), "CD File History", wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_dlg(dlg) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(new wxStaticText(this, wxID_ANY, "File:"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
        auto* path = new wxStaticText(this, wxID_ANY, U(dlg.path));
        path->SetName("File");
        top->Add(path, 0, wxLEFT | wxRIGHT, 10);
        auto* body = new wxBoxSizer(wxHORIZONTAL);
        m_list = new wxDataViewListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(620, 220), wxDV_SINGLE);
        m_list->SetName("Found Copies");
        // Seven columns in the order of the tab-separated fields of FoundCopy::row. The loop count
        // in Show must change together with this table.
        const std::pair<const char*, int> columns[] = {{"No.", 40},   {"Session name", 170}, {"Date", 90},
                                                       {"Time", 70},  {"Date", 90},          {"Time", 70},
                                                       {"Size", 80}};
        for (const auto& [title, width] : columns) m_list->AppendTextColumn(title, wxDATAVIEW_CELL_INERT, width);
        body->Add(m_list, 1, wxEXPAND | wxALL, 10);
        auto* buttons = new wxBoxSizer(wxVERTICAL);
        auto* refresh = new wxButton(this, wxID_ANY, "&Refresh");
        m_copy = new wxButton(this, wxID_ANY, "&Copy...");
        auto* close = new wxButton(this, wxID_CANCEL, "Cl&ose");
        for (wxButton* b : {refresh, m_copy, close}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 4);
        body->Add(buttons, 0, wxTOP | wxRIGHT, 10);
        top->Add(body, 1, wxEXPAND);
        SetSizerAndFit(top);

        // Lets the model redraw the window in the middle of its own work. The yield takes input
        // for this window alone, and the true argument makes a nested yield return quietly instead
        // of asserting.
        m_dlg.pump = [this] {
            Show();
            wxSafeYield(this, true);
        };
        refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Refresh(); });
        m_copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            const int row = m_list->GetSelectedRow();
            // With no row selected in the list, the model's own selection is used, which may be
            // -1.
            m_dlg.OnCopy(row == wxNOT_FOUND ? m_dlg.selected : row);
            SetFocus();
        });
        m_copy->Disable();
        CentreOnParent();
        // The list is seen empty before the disc is read.
        CallAfter([this] { Refresh(); });
    }

private:
    // The model call blocks until it is done; the Show after it brings in the final rows and the
    // copy flag.
    void Refresh() {
        m_dlg.OnRefresh();
        Show();
    }
    // Differs from the base class's Show(bool) in its parameters, so it hides that name inside
    // this class without overriding it; ShowModal still shows the dialog through the base.
    void Show() {
        if (size_t(m_list->GetItemCount()) != m_dlg.rows.size()) {
            m_list->DeleteAllItems();
            for (const FoundCopy& copy : m_dlg.rows) {
                wxVector<wxVariant> row;
                // One leading tab is skipped. The row "\t1\tMusic" starts at index 1 and gives the
                // cells "1" and "Music", then five empty ones, because AppendItem needs a value
                // for each column.
                size_t at = copy.row.empty() || copy.row[0] != '\t' ? 0 : 1;
                for (int c = 0; c < 7; ++c) {
                    const size_t tab = copy.row.find('\t', at);
                    row.push_back(wxVariant(U(at < copy.row.size() ? copy.row.substr(at, tab - at) : std::string())));
                    at = tab == std::string::npos ? copy.row.size() : tab + 1;
                }
                m_list->AppendItem(row);
            }
        }
        // A selection of -1 means none, and one past the listed rows is ignored.
        if (m_dlg.selected >= 0 && m_dlg.selected < m_list->GetItemCount()) m_list->SelectRow(unsigned(m_dlg.selected));
        m_copy->Enable(m_dlg.copyEnabled);
        // Paints at once, since the thread may go straight back to reading the disc without
        // handling a paint event.
        Update();
    }

    CFileHistoryDlg& m_dlg;
    wxDataViewListCtrl* m_list;
    wxButton* m_copy;
};

}  // namespace

// The parent is asked for when a window opens and not here, so this may run before the main window
// exists.
void InstallFileHistoryWindow(std::function<wxWindow*()> mainWindow) {
    InstallFileHistoryRunner(
        [mainWindow](CFileHistoryDlg& dlg) {
            FileHistoryWindow window(mainWindow ? mainWindow() : nullptr, dlg);
            window.ShowModal();
        },
        [mainWindow]() -> std::optional<std::string> {
            CHistSel select(true, "", "", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                            kFilterAllFiles, mainWindow ? mainWindow() : nullptr);
            if (select.ShowModal() != wxID_OK) return std::nullopt;
            return select.GetPathName();
        });
    theApp.showCdFileHistory = [] { ShowCdFileHistory(theApp); };
}

}  // namespace orv

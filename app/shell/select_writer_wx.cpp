/*
 * Shows the recorder lines in a modal list box and returns the index picked. RunSelectWriterDialog
 * gives ChooseRecorderLine a runner that opens the window over a SelectWriterChoices. The OK
 * button and a double-click both end in OnOk, where the choices object decides whether the window
 * may close. The index stays in that object; the runner reports only OK or Cancel.
 */
#include "app/shell/select_writer_wx.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/framework/dialog_services.h"
#include "app/framework/string_table.h"
#include "app/res/resource.h"

namespace orv {

CSelectWriterDlg::CSelectWriterDlg(wxWindow* parent, SelectWriterChoices& choices)
    : wxDialog(parent, res::IDD_SELECT_WRITER, wxString::FromUTF8(LoadString(kStrSelectWriterCaption))),
      m_choices(choices) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* label = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(LoadString(kStrFoundWriter)));
    top->Add(label, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    m_list = new wxListBox(this, res::IDC_WRITER_LIST, wxDefaultPosition, wxSize(320, 140), 0, nullptr,
                           wxLB_SINGLE);
    for (const std::string& line : m_choices.Lines()) m_list->Append(wxString::FromUTF8(line));
    top->Add(m_list, 1, wxEXPAND | wxALL, 10);
    top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(top);

    const int first = m_choices.OnInitDialog();
    if (first >= 0) m_list->SetSelection(first);
    m_list->SetFocus();
    m_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOk(); });
    // The handler does not skip the event, so the toolkit's own OK handling cannot close the
    // dialog while no line is selected.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
}

void CSelectWriterDlg::OnOk() {
    if (m_choices.OnOk(m_list->GetSelection())) EndModal(wxID_OK);
}

int RunSelectWriterDialog(wxWindow* parent, const std::vector<std::string>& lines) {
    return ChooseRecorderLine(lines, [parent](SelectWriterChoices& choices) {
        CSelectWriterDlg dlg(parent, choices);
        dlg.CentreOnParent();
        return dlg.ShowModal() == wxID_OK ? kIdOk : kIdCancel;
    });
}

}  // namespace orv

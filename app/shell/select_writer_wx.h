// The "Select the CD-Writer" dialog on wxWidgets: a list of the recorders
// found, OK and Cancel. Its logic is SelectWriterChoices'; this class only
// lays out and relays.
#pragma once

#include <wx/dialog.h>
#include <wx/listbox.h>

#include "app/shell/select_writer.h"

namespace orv {

class CSelectWriterDlg : public wxDialog {
public:
    CSelectWriterDlg(wxWindow* parent, SelectWriterChoices& choices);

private:
    void OnOk();

    SelectWriterChoices& m_choices;
    wxListBox* m_list = nullptr;  // 1006
};

// The dialog over `parent` as the scan's choice: the chosen index or -1.
int RunSelectWriterDialog(wxWindow* parent, const std::vector<std::string>& lines);

}  // namespace orv

// The Compliant Naming and Reparenting dialogs on wxWidgets. Their rules
// live in naming_rules; these classes lay out, check each edit and relay.
#pragma once

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <string>

#include "app/shell/naming_rules.h"

namespace orv {

// Confirms or edits the substitute of a name that does not conform. Ends
// with kNamingResultYes, kNamingResultYesToAll or wxID_CANCEL; the edited
// substitute is in prompt.substitute after Yes or Yes to All.
class CCompliantNamingDlg : public wxDialog {
public:
    CCompliantNamingDlg(wxWindow* parent, int mode, CompliantNamingPrompt& prompt);

private:
    void OnSubstituteChanged();
    void End(int result);

    std::int16_t m_nMode;
    CompliantNamingPrompt& m_prompt;
    wxTextCtrl* m_substitute = nullptr;  // 1006
    wxString m_previous;
    bool m_bRestoring = false;
};

// Asks for the new parent folder of the selected data items. OK keeps the
// dialog open with message 314 until the text names a valid folder path,
// which then comes back normalised in `text`.
class CReparentingDlg : public wxDialog {
public:
    CReparentingDlg(wxWindow* parent, std::string& text);

private:
    void OnOk();

    std::string& m_text;
    wxTextCtrl* m_edit = nullptr;  // 1085
};

// Runs the Reparenting dialog (164) through the dialog services: true when
// OK gave a new parent in `text`.
bool RunReparentingDialog(wxWindow* parent, std::string& text);

// Makes the Compliant Naming dialog the one the image building asks with,
// centred over `parent()` as it is at the time.
void InstallNamingDialogs(std::function<wxWindow*()> parent);

}  // namespace orv

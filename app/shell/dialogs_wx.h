// The about box (also the start-up splash), the welcome box and the CD Type
// dialog on wxWidgets. Their logic lives in the application object and in
// CdTypeChoices; these classes only lay out and relay.
#pragma once

#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/shell/app_cd_type.h"

namespace orv {

class CAboutDlg : public wxDialog {
public:
    // As the splash: modeless, topmost, no OK button.
    CAboutDlg(wxWindow* parent, bool splash);

private:
    void OnDoubleClick(wxMouseEvent& event);
    bool m_bSplash;
    wxTextCtrl* m_details = nullptr;  // 1085, hidden until asked for
};

class CWelcomeDlg : public wxDialog {
public:
    explicit CWelcomeDlg(wxWindow* parent);
    void CentreOn(wxWindow* view);

private:
    void Choose(int action);
};

class CCdTypeDlg : public wxDialog {
public:
    explicit CCdTypeDlg(wxWindow* parent);

private:
    void ShowFocused();
    void OnOk();

    CdTypeChoices m_choices;
    wxListCtrl* m_list = nullptr;        // 1088
    wxStaticBox* m_frame = nullptr;      // 1073
    wxStaticText* m_description = nullptr;  // 1087
    int m_wrapWidth = 0;
};

}  // namespace orv

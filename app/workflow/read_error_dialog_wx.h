// The Read Error dialog on wxWidgets: the error under its heading and the
// four buttons. ReadErrorChoices decides what each button answers.
#pragma once

#include <wx/dialog.h>

#include <functional>

#include "app/workflow/read_error_dialog.h"

namespace orv {

class CReadErrorDlg : public wxDialog {
public:
    CReadErrorDlg(wxWindow* parent, ReadErrorChoices& choices);

private:
    void Press(ReadErrorButton button);

    ReadErrorChoices& m_choices;
};

// Installs the dialog for ReportEngineError, over `parent()` as it is when
// an error comes.
void InstallReadErrorDialogWindow(EngineHandle engine, std::function<bool()> sourceReadActive,
                                  std::function<wxWindow*()> parent);

}  // namespace orv

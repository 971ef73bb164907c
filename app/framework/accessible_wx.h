// Names for screen readers where the toolkit draws a control itself (the
// status bar, generic lists): the platform's accessibility object of the
// window gets the text that a sighted user reads off it.
#pragma once

#include <wx/statusbr.h>
#include <wx/window.h>

namespace orv {

void SetAccessibleName(wxWindow* window, const wxString& name);

// A status bar that names its panes' texts, joined by " | ", for screen
// readers.
class CStatusBar : public wxStatusBar {
public:
    explicit CStatusBar(wxWindow* parent) : wxStatusBar(parent, wxID_ANY) {}

protected:
    // Every change of a pane's text (set, pushed, popped) comes here.
    void DoUpdateStatusText(int number) override;
};

}  // namespace orv

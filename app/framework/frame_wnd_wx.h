// The framework's frame window on wxWidgets: menu and toolbar commands go
// into the command route (frame, view, document, application), and every
// menu item and toolbar button asks the route whether it is enabled and
// checked, so that an item nobody handles is disabled.
#pragma once

#include <wx/frame.h>

#include "app/framework/cmd_target.h"

namespace orv {

class CFrameWnd : public wxFrame {
public:
    CFrameWnd();

    // Frame, view, document, application.
    CCmdRoute& Route() { return m_route; }

    // Menu text with its accelerator, prompt from the string table.
    static wxString PromptText(unsigned id);
    static wxString TooltipText(unsigned id);

private:
    void OnMenu(wxCommandEvent& event);
    void OnUpdateUi(wxUpdateUIEvent& event);

    CCmdRoute m_route;
};

}  // namespace orv

/*
 * Connects wxWidgets menu and update events to the command route. A menu event is executed by its
 * id, while an update event is wrapped in a WxCmdUI, which passes the handler's answers to both
 * the CCmdUI base and the wxWidgets event.
 */
#include "app/framework/frame_wnd_wx.h"

#include <wx/wx.h>

#include "app/framework/string_table.h"

namespace orv {
namespace {

// Carries an update handler's answer to the toolkit's event.
class WxCmdUI final : public CCmdUI {
public:
    explicit WxCmdUI(wxUpdateUIEvent& e) : CCmdUI(static_cast<unsigned>(e.GetId())), m_event(e) {}
    void Enable(bool on) override { CCmdUI::Enable(on); m_event.Enable(on); }
    void SetCheck(int check) override {
        CCmdUI::SetCheck(check);
        // One handler may serve items that cannot carry a check mark; for those just the base
        // records it.
        if (m_event.IsCheckable()) m_event.Check(check != 0);
    }
    void SetText(const std::string& text) override {
        CCmdUI::SetText(text);
        m_event.SetText(wxString::FromUTF8(text));
    }

private:
    wxUpdateUIEvent& m_event;
};

}  // namespace

CFrameWnd::CFrameWnd() {
    Bind(wxEVT_MENU, &CFrameWnd::OnMenu, this);
    Bind(wxEVT_UPDATE_UI, &CFrameWnd::OnUpdateUi, this);
}

void CFrameWnd::OnMenu(wxCommandEvent& event) {
    // A negative id would turn into a huge unsigned number, so it never reaches the route. Skip
    // lets wxWidgets go on looking for a handler.
    if (event.GetId() < 0 || !m_route.ExecuteCommand(static_cast<unsigned>(event.GetId())))
        event.Skip();
}

void CFrameWnd::OnUpdateUi(wxUpdateUIEvent& event) {
    // The toolkit's own ids (negative, or its stock range) are left alone.
    if (event.GetId() < 1 || (event.GetId() >= wxID_LOWEST && event.GetId() <= wxID_HIGHEST)) {
        event.Skip();
        return;
    }
    WxCmdUI ui(event);
    m_route.UpdateCommandUi(ui);
}

wxString CFrameWnd::PromptText(unsigned id) { return wxString::FromUTF8(ExtractSubString(LoadString(id), 0)); }

// For "Opens a file\nOpen" the prompt is part 0, "Opens a file", and the tooltip is part 1,
// "Open".
wxString CFrameWnd::TooltipText(unsigned id) { return wxString::FromUTF8(ExtractSubString(LoadString(id), 1)); }

}  // namespace orv

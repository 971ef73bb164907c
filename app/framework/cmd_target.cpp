#include "app/framework/cmd_target.h"

namespace orv {

bool CCmdTarget::OnCmdMsg(unsigned id, Code code, CCmdUI* ui) { return DispatchOwn(id, code, ui); }

bool CCmdTarget::DispatchOwn(unsigned id, Code code, CCmdUI* ui) {
    switch (code) {
    case Code::Command: {
        auto it = m_commands.find(id);
        if (it == m_commands.end()) return false;
        // A copy: the handler may change the map (a command that rebuilds
        // its own menu) while it runs.
        Handler h = it->second;
        h();
        return true;
    }
    case Code::Update: {
        auto it = m_updates.find(id);
        if (it == m_updates.end() || !ui) return false;
        it->second(*ui);
        return true;
    }
    case Code::Probe: return m_commands.count(id) != 0;
    }
    return false;
}

void CCmdTarget::UpdateCommandUi(CCmdUI& ui) {
    if (OnCmdMsg(ui.m_nID, Code::Update, &ui)) {
        // An update handler that only sets a check mark leaves the item
        // enabled when somebody handles it.
        if (!ui.m_bEnableChanged) ui.Enable(OnCmdMsg(ui.m_nID, Code::Probe, nullptr));
        return;
    }
    ui.Enable(OnCmdMsg(ui.m_nID, Code::Probe, nullptr));
}

void CCmdTarget::OnCommand(unsigned id, Handler handler) { m_commands[id] = std::move(handler); }

void CCmdTarget::OnUpdateCommandUi(unsigned id, UpdateHandler handler) {
    m_updates[id] = std::move(handler);
}

}  // namespace orv

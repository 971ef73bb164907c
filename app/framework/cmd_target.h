// Command routing: a command travels from the frame to its view, to the
// view's document and to the application, and the first object with a
// handler for it runs it. Menu items and toolbar buttons ask the same route
// whether they are enabled: an update handler anywhere on the route decides;
// without one, a command is enabled exactly when some object handles it, so
// a command nobody handles is disabled.
//
// Toolkit-free; the windows translate their menu and update events into
// these calls. User-interface thread only.
#pragma once

#include <functional>
#include <map>
#include <initializer_list>
#include <string>
#include <vector>

namespace orv {

// What an update handler may change of a menu item or toolbar button.
class CCmdUI {
public:
    explicit CCmdUI(unsigned id) : m_nID(id) {}
    virtual ~CCmdUI() = default;

    virtual void Enable(bool on = true) { m_bEnabled = on; m_bEnableChanged = true; }
    virtual void SetCheck(int check = 1) { m_nCheck = check; }
    virtual void SetText(const std::string& text) { m_strText = text; m_bTextChanged = true; }

    unsigned m_nID;
    bool m_bEnabled = false;
    bool m_bEnableChanged = false;
    int m_nCheck = 0;
    std::string m_strText;
    bool m_bTextChanged = false;
};

class CCmdTarget {
public:
    using Handler = std::function<void()>;
    using UpdateHandler = std::function<void(CCmdUI&)>;

    enum class Code {
        Command,   // run the handler
        Update,    // call the update handler
        Probe,     // only answer whether a handler exists
    };

    virtual ~CCmdTarget() = default;

    // The route: this object's own map, then whatever the class adds.
    virtual bool OnCmdMsg(unsigned id, Code code, CCmdUI* ui);

    // Runs the command along the route from here; false when nobody has it.
    bool ExecuteCommand(unsigned id) { return OnCmdMsg(id, Code::Command, nullptr); }
    // Fills `ui` from the route: the update handler when there is one, else
    // enabled when a handler exists.
    void UpdateCommandUi(CCmdUI& ui);

    // The message map.
    void OnCommand(unsigned id, Handler handler);
    void OnUpdateCommandUi(unsigned id, UpdateHandler handler);

protected:
    // Runs this object's own entry only.
    bool DispatchOwn(unsigned id, Code code, CCmdUI* ui);

private:
    std::map<unsigned, Handler> m_commands;
    std::map<unsigned, UpdateHandler> m_updates;
};

}  // namespace orv

namespace orv {

// A route through several targets in order (frame, view, document,
// application): the first that has the command or its update handler wins.
class CCmdRoute : public CCmdTarget {
public:
    void SetTargets(std::initializer_list<CCmdTarget*> targets) { m_targets.assign(targets); }
    bool OnCmdMsg(unsigned id, Code code, CCmdUI* ui) override {
        if (DispatchOwn(id, code, ui)) return true;
        for (CCmdTarget* t : m_targets)
            if (t && t->OnCmdMsg(id, code, ui)) return true;
        return false;
    }

private:
    std::vector<CCmdTarget*> m_targets;
};

}  // namespace orv

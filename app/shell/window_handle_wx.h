// A toolkit window kept by the application object (the splash, the welcome
// box): deleting the handle destroys the window, and a window closed by
// other means is noticed.
#pragma once

#include <wx/weakref.h>
#include <wx/window.h>

#include "app/shell/app.h"

namespace orv {

template <typename Window>
class WxWindowHandle final : public AppWindow {
public:
    explicit WxWindowHandle(Window* w) : m_window(w) {}
    ~WxWindowHandle() override {
        if (m_window) m_window->Destroy();
    }
    bool HasWindow() const override { return m_window != nullptr; }
    Window* Get() const { return m_window; }

private:
    wxWeakRef<Window> m_window;
};

}  // namespace orv

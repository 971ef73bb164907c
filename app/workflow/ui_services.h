// The main program's message boxes, seen from toolkit-free logic.
//
// Logic that has to ask or tell the user something calls MessageBox() on the
// installed UiServices; the wxWidgets program installs its real one at
// start-up, tests install a scripted one. Without an installed one a headless
// stand-in answers with each box's default button (the first one), so that
// logic run from tools or benchmarks never blocks.
//
// Results use the numbers of the original platform's message boxes, which
// stored settings and callers compare against. Install from the thread that
// runs the user interface, before use; not for concurrent reinstalls.
#pragma once

#include <string>
#include <utility>

namespace orv {

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

enum class MsgIcon { None, Information, Warning, Question, Stop };

enum MsgResult : int {
    kMsgOk = 1,
    kMsgCancel = 2,
    kMsgAbort = 3,
    kMsgRetry = 4,
    kMsgIgnore = 5,
    kMsgYes = 6,
    kMsgNo = 7,
};

struct MessageRequest {
    std::string text;
    std::string caption;  // empty: the program's own title
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    bool taskModal = false;  // blocks every window of the program, not just one
};

class UiServices {
public:
    virtual ~UiServices() = default;
    virtual MsgResult MessageBox(const MessageRequest& request) = 0;
};

// The first button of each set, which is also each box's default.
inline MsgResult DefaultMessageResult(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return kMsgYes;
    case MsgButtons::RetryCancel: return kMsgRetry;
    case MsgButtons::AbortRetryIgnore: return kMsgAbort;
    case MsgButtons::Ok:
    case MsgButtons::OkCancel: break;
    }
    return kMsgOk;
}

namespace detail {
class HeadlessUiServices final : public UiServices {
public:
    MsgResult MessageBox(const MessageRequest& request) override {
        return DefaultMessageResult(request.buttons);
    }
};
inline HeadlessUiServices g_headlessUi;
inline UiServices* g_installedUi = nullptr;
}  // namespace detail

// nullptr puts the headless stand-in back. The caller keeps ownership.
inline void InstallUiServices(UiServices* services) { detail::g_installedUi = services; }

inline UiServices& GetUiServices() {
    return detail::g_installedUi ? *detail::g_installedUi : detail::g_headlessUi;
}

inline MsgResult ShowMessage(std::string text, std::string caption, MsgButtons buttons,
                             MsgIcon icon, bool taskModal = false) {
    return GetUiServices().MessageBox(
        MessageRequest{std::move(text), std::move(caption), buttons, icon, taskModal});
}

}  // namespace orv

// The message boxes, modal dialogs and file prompts of the running program,
// on wxWidgets. Installed by the application at start-up.
#pragma once

#include <optional>
#include <string>

#include "app/framework/dialog_services.h"
#include "app/workflow/ui_services.h"

namespace orv {

class WxUiServices final : public UiServices {
public:
    MsgResult MessageBox(const MessageRequest& request) override;
};

std::optional<std::string> WxPromptFileName(const FilePrompt& prompt);

// Installs both for the life of the object.
class WxServicesInstaller {
public:
    WxServicesInstaller();
    ~WxServicesInstaller();

private:
    WxUiServices m_ui;
    RunningDialogServices m_dialogs{WxPromptFileName};
};

}  // namespace orv

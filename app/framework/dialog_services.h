// Modal dialogs and file-name prompts, seen from toolkit-free logic.
//
// Logic that runs a modal dialog hands its "show" step to DoModalDialog with
// the dialog's number; the program's services run it, a test's scripted
// services answer instead, so the logic around a dialog runs without a
// display. File-name prompts go the same way. Without installed services a
// headless stand-in runs nothing: every dialog answers Cancel and every
// prompt answers no file. User-interface thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orv {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

struct FilePrompt {
    bool open = true;           // open, else save
    std::string filter;         // "Orvale Pro 95 Files (*.orv)|*.orv|All Files (*.*)|*.*"
    std::string defaultExt;     // ".orv"
    std::string initialPath;    // a save offers this name
};

class DialogServices {
public:
    virtual ~DialogServices() = default;
    // Answers the dialog's end code (kIdOk, kIdCancel or the dialog's own).
    virtual int DoModal(unsigned dialogId, const std::function<int()>& show) = 0;
    virtual std::optional<std::string> PromptFileName(const FilePrompt& prompt) = 0;
};

// nullptr puts the headless stand-in back. The caller keeps ownership.
void InstallDialogServices(DialogServices* services);
DialogServices& GetDialogServices();

inline int DoModalDialog(unsigned dialogId, const std::function<int()>& show) {
    return GetDialogServices().DoModal(dialogId, show);
}

// The services the real program installs: each dialog shown, each prompt
// asked through `prompt`.
class RunningDialogServices : public DialogServices {
public:
    explicit RunningDialogServices(
        std::function<std::optional<std::string>(const FilePrompt&)> prompt)
        : m_prompt(std::move(prompt)) {}
    int DoModal(unsigned, const std::function<int()>& show) override { return show(); }
    std::optional<std::string> PromptFileName(const FilePrompt& p) override {
        return m_prompt ? m_prompt(p) : std::nullopt;
    }

private:
    std::function<std::optional<std::string>(const FilePrompt&)> m_prompt;
};

}  // namespace orv

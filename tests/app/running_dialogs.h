// Dialog services for tests that let each modal dialog's window step run,
// so that a runner the test installed answers it; the dialog numbers asked
// for are kept in order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/framework/dialog_services.h"

namespace orv::test {

class RunningDialogs : public DialogServices {
public:
    RunningDialogs() { InstallDialogServices(this); }
    ~RunningDialogs() override { InstallDialogServices(nullptr); }
    int DoModal(unsigned id, const std::function<int()>& show) override {
        ids.push_back(id);
        return show();
    }
    std::optional<std::string> PromptFileName(const FilePrompt&) override { return std::nullopt; }
    std::vector<unsigned> ids;
};

}  // namespace orv::test

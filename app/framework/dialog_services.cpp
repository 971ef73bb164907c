/*
 * Holds one process-wide pointer to borrowed services and looks it up on each request, so a caller
 * gets a working object even before anything is installed.
 */
#include "app/framework/dialog_services.h"

namespace orv {
namespace {

class HeadlessDialogServices final : public DialogServices {
public:
    int DoModal(unsigned, const std::function<int()>&) override { return kIdCancel; }
    std::optional<std::string> PromptFileName(const FilePrompt&) override { return std::nullopt; }
};

HeadlessDialogServices g_headless;
DialogServices* g_installed = nullptr;

}  // namespace

// The services must outlive their installation: put nullptr here before destroying them.
void InstallDialogServices(DialogServices* services) { g_installed = services; }

DialogServices& GetDialogServices() { return g_installed ? *g_installed : g_headless; }

}  // namespace orv

/*
 * Routes the New, Open and recent-file commands to one document template. The template and the
 * recent-file list arrive after construction, so the handlers test for them and do nothing without
 * them. Paths the template reports through onAddToRecent feed the list that the recent-file
 * commands index.
 */
#include "app/framework/win_app.h"

#include <filesystem>

#include "app/framework/dialog_services.h"
#include "app/framework/document.h"
#include "app/framework/res_ids.h"

namespace orv {

CWinApp::CWinApp() {
    OnCommand(kIdFileNew, [this] { OnFileNew(); });
    OnCommand(kIdFileOpen, [this] { OnFileOpen(); });
    for (unsigned id = kIdFileMruFirst; id <= kIdFileMruLast; ++id) {
        OnCommand(id, [this, id] { OnOpenRecentFile(id); });
        // Only the entries the list holds are commands.
        OnUpdateCommandUi(id, [this, id](CCmdUI& ui) {
            // With two files listed, the first two entries are enabled and the third is not. The
            // id is at least kIdFileMruFirst here, so the unsigned difference cannot wrap.
            ui.Enable(m_pRecentFiles && id - kIdFileMruFirst < m_pRecentFiles->Files().size());
        });
    }
}

bool CWinApp::OnIdle(long) { return false; }

void CWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> tmpl) {
    m_pTemplate = std::move(tmpl);
    // The template must not be null. The callback looks the list up when it runs, so
    // LoadStdProfileSettings may come before or after this call.
    m_pTemplate->onAddToRecent = [this](const std::string& path) {
        if (m_pRecentFiles) m_pRecentFiles->Add(path);
    };
}

void CWinApp::LoadStdProfileSettings(std::size_t recentFiles, CRecentFileList::Load load,
                                     CRecentFileList::Save save) {
    m_pRecentFiles = std::make_unique<CRecentFileList>(recentFiles, std::move(load), std::move(save));
}

void CWinApp::OnFileNew() {
    if (m_pTemplate) m_pTemplate->OpenDocumentFile({});
}

void CWinApp::OnFileOpen() {
    if (!m_pTemplate) return;
    FilePrompt prompt;
    prompt.open = true;
    prompt.filter = m_pTemplate->FileFilter();
    prompt.defaultExt = m_pTemplate->Strings().filterExt;
    const std::optional<std::string> path = GetDialogServices().PromptFileName(prompt);
    if (path && !path->empty()) OpenDocumentFile(*path);
}

CDocument* CWinApp::OpenDocumentFile(const std::string& path) {
    return m_pTemplate ? m_pTemplate->OpenDocumentFile(path) : nullptr;
}

void CWinApp::OnOpenRecentFile(unsigned id) {
    if (!m_pRecentFiles) return;
    const std::size_t index = id - kIdFileMruFirst;
    if (index >= m_pRecentFiles->Files().size()) return;
    // Copied because opening can change the list through onAddToRecent, which would leave a
    // reference into it stale.
    const std::string path = m_pRecentFiles->Files()[index];
    // A file that is gone leaves the list; one that failed to open for
    // another reason (a cancelled save prompt) stays.
    std::error_code ec;
    if (!OpenDocumentFile(path) && !std::filesystem::exists(path, ec))
        m_pRecentFiles->Remove(index);
}

}  // namespace orv


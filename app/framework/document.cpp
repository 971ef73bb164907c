/*
 * Runs the document's save cycle and keeps its path and title. Save and Save As both end in
 * DoSave, which asks for a name when it has none, calls OnSaveDocument and takes over the path
 * only after that succeeds. SaveModified goes the same way before a document is replaced. The base
 * New, Open and Save steps write and read no file; a derived document overrides them. The
 * template, when linked, supplies the filter and extension and passes title changes to the frame.
 */
#include "app/framework/document.h"

#include <filesystem>

#include "app/framework/dialog_services.h"
#include "app/framework/doc_template.h"
#include "app/framework/res_ids.h"
#include "app/framework/string_table.h"
#include "app/workflow/ui_services.h"

namespace orv {

CDocument::CDocument() {
    OnCommand(kIdFileSave, [this] { DoFileSave(); });
    // The empty path makes DoSave prompt even when the document already has a file.
    OnCommand(kIdFileSaveAs, [this] { DoSave({}); });
}

bool CDocument::OnNewDocument() {
    DeleteContents();
    m_strPathName.clear();
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnOpenDocument(const std::string&) {
    DeleteContents();
    SetModifiedFlag(false);
    return true;
}

bool CDocument::OnSaveDocument(const std::string&) {
    SetModifiedFlag(false);
    return true;
}

void CDocument::SetPathName(const std::string& path, bool addToRecent) {
    m_strPathName = path;
    // The title is the last part of the path: "/a/b.orv" gives "b.orv".
    SetTitle(std::filesystem::path(path).filename().string());
    if (addToRecent && m_pDocTemplate && m_pDocTemplate->onAddToRecent)
        m_pDocTemplate->onAddToRecent(path);
}

void CDocument::SetTitle(const std::string& title) {
    m_strTitle = title;
    if (m_pDocTemplate && m_pDocTemplate->Frame()) m_pDocTemplate->Frame()->OnUpdateFrameTitle();
}

bool CDocument::SaveModified() {
    if (!IsModified()) return true;
    const std::string name = m_strPathName.empty() ? m_strTitle : m_strPathName;
    switch (ShowMessage(FormatString1(LoadString(kStrAskToSave), name), {},
                        MsgButtons::YesNoCancel, MsgIcon::Warning)) {
    case kMsgCancel: return false;
    // Backing out of the file prompt gives false here too, so the caller keeps the document
    // instead of dropping unsaved work.
    case kMsgYes: return DoFileSave();
    default: return true;  // No: the changes are dropped
    }
}

bool CDocument::DoFileSave() { return DoSave(m_strPathName); }

bool CDocument::DoSave(const std::string& path, bool replace) {
    std::string target = path;
    if (target.empty()) {
        FilePrompt prompt;
        prompt.open = false;
        if (m_pDocTemplate) {
            prompt.filter = m_pDocTemplate->FileFilter();
            prompt.defaultExt = m_pDocTemplate->Strings().filterExt;
        }
        prompt.initialPath = m_strPathName.empty() ? m_strTitle : m_strPathName;
        const std::optional<std::string> chosen = GetDialogServices().PromptFileName(prompt);
        // No name chosen counts as a failed save; nothing has been changed yet.
        if (!chosen || chosen->empty()) return false;
        target = *chosen;
        // A name typed without the type's extension gets it.
        if (!prompt.defaultExt.empty() && std::filesystem::path(target).extension().empty())
            target += prompt.defaultExt;
    }
    if (!OnSaveDocument(target)) return false;
    // With replace false the file is written, but the document keeps its old path and title.
    if (replace) SetPathName(target);
    return true;
}

}  // namespace orv

/*
 * Splits the template's resource string into its parts and runs New and Open on the single
 * document it is bound to. Opening first lets the document save its changes, then refills it in
 * place, and at the end has the frame, if one is set, show it again. The constructor links the
 * document back to the template, which the document needs for its title updates and save prompts.
 */
#include "app/framework/doc_template.h"

#include "app/framework/document.h"
#include "app/framework/res_ids.h"
#include "app/framework/string_table.h"

namespace orv {

DocTemplateStrings ParseDocTemplateString(const std::string& text) {
    DocTemplateStrings s;
    std::string* parts[] = {&s.windowTitle, &s.docName,       &s.fileNewName,    &s.filterName,
                            &s.filterExt,   &s.regFileTypeId, &s.regFileTypeName};
    // The array follows the order of the parts in the string; a part the string lacks comes back
    // empty.
    for (int i = 0; i < 7; ++i) *parts[i] = ExtractSubString(text, i);
    return s;
}

CSingleDocTemplate::CSingleDocTemplate(unsigned resourceId, CDocument& doc)
    : m_nResourceId(resourceId), m_doc(doc),
      m_strings(ParseDocTemplateString(LoadString(resourceId))) {
    m_doc.m_pDocTemplate = this;
}

// With filterName "A" and filterExt ".a" the text starts "A|*.a|"; if either is empty, just the
// all-files entry remains.
std::string CSingleDocTemplate::FileFilter() const {
    std::string filter;
    if (!m_strings.filterName.empty() && !m_strings.filterExt.empty())
        filter = m_strings.filterName + "|*" + m_strings.filterExt + "|";
    return filter + LoadString(kStrAllFilesFilter) + "|*";
}

void CSingleDocTemplate::SetDefaultTitle() {
    m_doc.SetTitle(m_strings.docName.empty() ? LoadString(kStrUntitled) : m_strings.docName);
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const std::string& path, bool makeVisible) {
    if (!m_doc.SaveModified()) return nullptr;
    // SaveModified also returns true when the user answers No, so the mark can still be set here.
    // It is kept for a failed open that leaves the old content in place.
    const bool wasModified = m_doc.IsModified();
    if (path.empty()) {
        SetDefaultTitle();
        if (!m_doc.OnNewDocument()) return nullptr;
        m_doc.ClearPathName();
    } else {
        if (!m_doc.OnOpenDocument(path)) {
            // The document has told the user what went wrong. One left
            // untouched keeps its state; one that was half replaced starts
            // afresh, so nothing shows a mix of two projects.
            if (!m_doc.IsModified()) {
                m_doc.SetModifiedFlag(wasModified);
            } else {
                SetDefaultTitle();
                m_doc.OnNewDocument();
                m_doc.ClearPathName();
            }
            if (m_pFrame) m_pFrame->InitialUpdateFrame(m_doc, makeVisible);
            return nullptr;
        }
        m_doc.SetPathName(path);
    }
    if (m_pFrame) m_pFrame->InitialUpdateFrame(m_doc, makeVisible);
    return &m_doc;
}

}  // namespace orv

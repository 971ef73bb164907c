// The single-document template: one document type, its frame and view, and
// the one document that New and Open reuse for the whole run.
//
// The template's string holds, '\n'-separated: the window title, the
// document's default name, the name offered by New, the file filter's
// name, its extension, and the type's registry identifier and name.
#pragma once

#include <functional>
#include <string>

namespace orv {

class CDocument;

struct DocTemplateStrings {
    std::string windowTitle;
    std::string docName;
    std::string fileNewName;
    std::string filterName;
    std::string filterExt;
    std::string regFileTypeId;
    std::string regFileTypeName;
};
DocTemplateStrings ParseDocTemplateString(const std::string& text);

// What the template needs of its frame window.
class CFrameHooks {
public:
    virtual ~CFrameHooks() = default;
    // The frame and its view show the document.
    virtual void InitialUpdateFrame(CDocument& doc, bool makeVisible) = 0;
    virtual void OnUpdateFrameTitle() = 0;
};

class CSingleDocTemplate {
public:
    CSingleDocTemplate(unsigned resourceId, CDocument& doc);

    unsigned ResourceId() const { return m_nResourceId; }
    const DocTemplateStrings& Strings() const { return m_strings; }
    CDocument& Document() { return m_doc; }
    void SetFrame(CFrameHooks* frame) { m_pFrame = frame; }
    CFrameHooks* Frame() { return m_pFrame; }

    // New (empty path) or open; the document after it, or null when the
    // user kept the old one or the step failed.
    CDocument* OpenDocumentFile(const std::string& path, bool makeVisible = true);
    // "Orvale Pro 95 Files (*.orv)|*.orv|All Files (*.*)|*.*"
    std::string FileFilter() const;
    // The title of a document that has no file yet.
    void SetDefaultTitle();

    // Set by the application: a path that became the document's goes to
    // the recent-file list.
    std::function<void(const std::string&)> onAddToRecent;

private:
    unsigned m_nResourceId;
    CDocument& m_doc;
    DocTemplateStrings m_strings;
    CFrameHooks* m_pFrame = nullptr;
};

}  // namespace orv

// The framework's document: a path, a title, a modified mark, and the steps
// that New, Open and Save run on it. The program keeps one document for the
// whole run (single-document template): New and Open refill it instead of
// making another.
//
// The document answers the Save and Save As commands itself; a modified
// document is offered for saving before it is replaced or the program ends.
// Toolkit-free; messages and file prompts go through the installed services.
#pragma once

#include <string>

#include "app/framework/cmd_target.h"

namespace orv {

class CSingleDocTemplate;

class CDocument : public CCmdTarget {
public:
    CDocument();

    // Empties the document; true when it is ready for use.
    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const std::string& path);
    virtual bool OnSaveDocument(const std::string& path);
    virtual void DeleteContents() {}
    virtual bool IsModified() const { return m_bModified; }
    virtual void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

    const std::string& GetPathName() const { return m_strPathName; }
    // Also sets the title to the file's name and adds the path to the
    // recent-file list.
    void SetPathName(const std::string& path, bool addToRecent = true);
    void ClearPathName() { m_strPathName.clear(); }
    const std::string& GetTitle() const { return m_strTitle; }
    void SetTitle(const std::string& title);

    // Asks "Save changes to %1?" when modified; false when the user cancels
    // or the save fails, true when the document may be replaced.
    virtual bool SaveModified();
    // Saves under `path`, or asks for a name when it is empty (Save As).
    bool DoSave(const std::string& path, bool replace = true);
    bool DoFileSave();

    CSingleDocTemplate* m_pDocTemplate = nullptr;

private:
    std::string m_strPathName;
    std::string m_strTitle;
    bool m_bModified = false;
};

}  // namespace orv

// The framework's application object: the document template, the recent
// files, the command line, the file commands New, Open and the recent-file
// entries, and the three overridables the program fills in (start-up, idle
// work, shut-down).
#pragma once

#include <memory>
#include <string>

#include "app/framework/cmd_target.h"
#include "app/framework/command_line_info.h"
#include "app/framework/doc_template.h"
#include "app/framework/recent_file_list.h"

namespace orv {

class CWinApp : public CCmdTarget {
public:
    CWinApp();

    virtual bool InitInstance() { return true; }
    // True when more idle time is wanted.
    virtual bool OnIdle(long count);
    virtual int ExitInstance() { return 0; }

    void AddDocTemplate(std::unique_ptr<CSingleDocTemplate> tmpl);
    CSingleDocTemplate* DocTemplate() { return m_pTemplate.get(); }
    void LoadStdProfileSettings(std::size_t recentFiles, CRecentFileList::Load load,
                                CRecentFileList::Save save);
    CRecentFileList* RecentFiles() { return m_pRecentFiles.get(); }

    // The framework's file commands.
    void OnFileNew();
    void OnFileOpen();
    CDocument* OpenDocumentFile(const std::string& path);
    void OnOpenRecentFile(unsigned id);

    CCommandLineInfo m_cmdInfo;

private:
    std::unique_ptr<CSingleDocTemplate> m_pTemplate;
    std::unique_ptr<CRecentFileList> m_pRecentFiles;
};

}  // namespace orv

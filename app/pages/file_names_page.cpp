/*
 * Passes the file-name mode and the exclude text between the controls and the project as the user
 * edits them. The exclude text is stored at each edit but parsed here only when the edit loses the
 * focus, so theApp.m_excludeList can lag behind m_strExcludeList while the user types.
 */
#include "app/pages/file_names_page.h"

#include "app/framework/string_table.h"
#include "app/shell/app.h"
#include "app/shell/naming_rules.h"
#include "app/shell/project_document.h"
#include "app/workflow/ui_services.h"

namespace orv {

namespace {
constexpr HelpEntry kHelp[] = {{1036, 1030}, {1037, 1031}, {1023, 1032}, {1024, 1033},
                               {1073, 1034}, {1014, 1034}, {1074, 1034}, {1065, 1034}};
}

std::span<const HelpEntry> CFileNamesPage::HelpTable() const { return kHelp; }

void CFileNamesPage::DoDataExchange(CDataExchange& dx) {
    DDX_Text(dx, kExclude, m_strExclude);
    DDX_Radio(dx, kFirstMode, m_nMode);
}

void CFileNamesPage::OnInitDialog() {
    m_strExclude = m_doc.m_strExcludeList;
    m_nMode = m_doc.m_nFileNameMode;
    UpdateData(false);
}

void CFileNamesPage::OnModeClicked() {
    UpdateData(true);
    // A value that ValidFileNameMode refuses leaves the project's mode as it was.
    if (ValidFileNameMode(m_nMode)) m_doc.m_nFileNameMode = m_nMode;
    m_doc.SetModifiedFlag();
}

void CFileNamesPage::OnExcludeChanged() {
    UpdateData(true);
    m_doc.m_strExcludeList = m_strExclude;
    theApp.m_bRecount = 1;
    m_doc.SetModifiedFlag();
}

void CFileNamesPage::OnExcludeKillFocus() {
    // 0 means the text was accepted; another result is the number shown in the message.
    const int line = ParseExcludeList(m_doc.m_strExcludeList, theApp.m_excludeList);
    if (line == 0) {
        theApp.m_bRecount = 1;
        return;
    }
    std::string text = LoadString(kStrExcludeError);
    // A text without "%d" is shown unchanged.
    if (const std::size_t at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(line));
    ShowMessage(text, {}, MsgButtons::Ok, MsgIcon::Stop);
}

}  // namespace orv

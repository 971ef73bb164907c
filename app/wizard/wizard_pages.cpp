/*
 * Handles the wizard's question pages, copying answers between the controls and the sheet. Page 1
 * picks the branch: audio goes to page 5, data to page 2. Pages 3 and 6 share CWizardQuestionPage
 * and both lead to page 4, leaving m_bAudioPath to tell which branch was taken. Page 4 checks the
 * path, applies the answers to the project, saves it if asked and runs the checks before the
 * write.
 */
#include "app/wizard/wizard_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "app/framework/ddx.h"
#include "app/framework/string_table.h"
#include "app/framework/wizard_navigator.h"
#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/ui_services.h"

namespace orv {
namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Examples: "a.orv" gives ".", "/a.orv" gives "/", and "/home/a.orv" gives "/home".
std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool EndsWithOrv(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of non-ASCII names can be.
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".orv";
}

}  // namespace

// Without a sheet window this does nothing, so page logic can run on its own.
void CWizardPage::SetWizardButtons(int flags) {
    if (WizardSheetWindow* w = m_sheet.Window()) w->SetWizardButtons(flags);
}

// --- page 1: the CD type -----------------------------------------------------

void COrvWizPage1::OnSetActive() {
    // The sheet's choice is loaded on the first showing alone; later showings leave the radio
    // buttons as they stand.
    if (!m_bShown) {
        m_bShown = true;
        m_nChoice = m_sheet.m_nCdChoice;
        m_c.SetRadio(IDC_WIZ_AUDIO_CD, m_nChoice);
    }
    SetWizardButtons(PSWIZB_NEXT);
}

void COrvWizPage1::OnCommand(int id) {
    if (id != IDC_WIZ_AUDIO_CD && id != IDC_WIZ_DATA_CD) return;
    m_nChoice = m_c.GetRadio(IDC_WIZ_AUDIO_CD);
    m_sheet.m_nCdChoice = m_nChoice;
}

int COrvWizPage1::OnWizardNext() {
    m_nChoice = m_c.GetRadio(IDC_WIZ_AUDIO_CD);
    m_sheet.m_nCdChoice = m_nChoice;
    // No button checked counts as a data CD.
    return m_nChoice == 0 ? kIddWizPage5 : kIddWizPage2;
}

// --- pages 3 and 6: one question -------------------------------------------

void CWizardQuestionPage::OnSetActive() {
    // Prepare must come first: page 3 may clear m_bTestFirst there, and SheetChoice reads it next.
    Prepare();
    m_nChoice = SheetChoice();
    m_c.SetRadio(m_nFirst, m_nChoice);
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
}

void CWizardQuestionPage::Store() {
    m_nChoice = m_c.GetRadio(m_nFirst);
    StoreChoice(m_nChoice);
}

void CWizardQuestionPage::OnCommand(int id) {
    if (id == m_nFirst || id == m_nSecond) Store();
}

int CWizardQuestionPage::OnWizardNext() {
    Store();
    // Page 3 stores 0 and page 6 stores 1; page 4 passes this on to choose the audio or the data
    // checks.
    m_sheet.m_bAudioPath = m_nAudioPath;
    return kIddWizPage4;
}

void COrvWizPage3::Prepare() {
    // A recorder without test writing offers no test.
    const bool canTest = m_sheet.RecorderTestsWrites();
    // With the flag at 0, SheetChoice answers 1, so the page shows the no-test button checked.
    if (!canTest) m_sheet.m_bTestFirst = 0;
    m_c.Enable(IDC_WIZ_PERFORM_TEST, canTest);
}

// --- page 4: how to finish ---------------------------------------------------

std::optional<std::string> CheckProjectPath(const std::string& path) {
    if (path.empty() || IsFolder(path)) return std::nullopt;
    // Opening for reading tests access without creating or changing the file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
    } else if (errno != ENOENT || !IsFolder(ParentOf(path))) {
        // Only a file that is not there yet may be missing: a missing
        // folder on the way, or a file that cannot be read, is refused.
        return std::nullopt;
    }
    // "/home/a" becomes "/home/a.orv", while "/home/A.ORV" is returned unchanged.
    return EndsWithOrv(path) ? path : path + ".orv";
}

// True reads the controls into m_nChoice and m_strPath; false shows those members in the controls.
void COrvWizPage4::Exchange(bool save) {
    CDataExchange dx(m_c, save);
    DDX_Radio(dx, IDC_WIZ_WRITE, m_nChoice);
    DDX_Text(dx, IDC_WIZ_PROJECT_PATH, m_strPath);
    DDV_MaxChars(dx, m_strPath, kWizProjectPathChars);
}

void COrvWizPage4::OnInitDialog() {
    m_c.LimitText(IDC_WIZ_PROJECT_PATH, kWizProjectPathChars);
    SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    m_nChoice = m_sheet.m_nFinishChoice;
    m_strPath = m_sheet.m_strProjectPath;
    m_c.Enable(IDC_WIZ_PROJECT_PATH, false);
    m_c.Enable(IDC_WIZ_BROWSE, false);
}

void COrvWizPage4::OnSetActive() {
    m_nChoice = m_sheet.m_nFinishChoice;
    if (!m_sheet.m_strProjectPath.empty()) m_strPath = m_sheet.m_strProjectPath;
    // The members must reach the controls before SetButtonsForChoice, which reads the path from
    // the edit control and not from m_strPath.
    Exchange(false);
    SetButtonsForChoice();
    Exchange(true);
}

// Choice 1, write and save, is the one that needs a path: its controls are enabled for it alone,
// and Finish stays disabled while the path is empty.
void COrvWizPage4::SetButtonsForChoice() {
    const bool path = m_nChoice == 1;
    m_c.Enable(IDC_WIZ_PROJECT_PATH, path);
    m_c.Enable(IDC_WIZ_BROWSE, path);
    if (!path) {
        SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    } else if (!m_c.GetText(IDC_WIZ_PROJECT_PATH).empty()) {
        m_c.SetFocus(IDC_WIZ_PROJECT_PATH);
        SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    } else {
        SetWizardButtons(PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
    }
}

void COrvWizPage4::OnCommand(int id) {
    switch (id) {
    case IDC_WIZ_WRITE:
    case IDC_WIZ_WRITE_SAVE:
    case IDC_WIZ_PLACE:
        m_nChoice = m_c.GetRadio(IDC_WIZ_WRITE);
        m_sheet.m_nFinishChoice = m_nChoice;
        SetButtonsForChoice();
        break;
    case IDC_WIZ_BROWSE:
        // When no path is chosen, the text and the buttons stay as they were.
        if (auto chosen = m_host.BrowseForProject(m_c.GetText(IDC_WIZ_PROJECT_PATH))) {
            m_c.SetText(IDC_WIZ_PROJECT_PATH, *chosen);
            SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
        }
        break;
    default: break;
    }
}

void COrvWizPage4::OnEditChange(int id) {
    if (id != IDC_WIZ_PROJECT_PATH) return;
    const bool text = !m_c.GetText(IDC_WIZ_PROJECT_PATH).empty();
    SetWizardButtons(PSWIZB_BACK | (text ? PSWIZB_FINISH : PSWIZB_DISABLEDFINISH));
}

// Retraces the branch taken on page 1: choice 0 came through the audio pages, and any other value,
// no choice included, through the data pages.
int COrvWizPage4::OnWizardBack() { return m_sheet.m_nCdChoice == 0 ? kIddWizPage6 : kIddWizPage3; }

// The order matters. The path is checked before the project is touched, so a bad one changes
// nothing there. A failed save or check comes later, when the project already holds the answers;
// the page stays, and another Finish goes through all the steps again.
bool COrvWizPage4::OnWizardFinish() {
    Exchange(true);
    m_sheet.m_nFinishChoice = m_nChoice;
    if (m_nChoice == 1) {
        const auto path = CheckProjectPath(m_strPath);
        if (!path) {
            ShowMessage(LoadString(kStrProjectPathInvalid), {}, MsgButtons::Ok, MsgIcon::Information);
            return false;
        }
        m_strPath = *path;
        m_sheet.m_strProjectPath = *path;
    }
    COrvProApp& app = m_sheet.App();
    // Comes before both the exit for choice 2 and SaveProject, so the kept project and the saved
    // file contain the answers.
    m_sheet.ApplyToProject();
    app.Document()->SetModifiedFlag();
    if (m_nChoice == 2) {
        // The answers stay in the project; nothing is written.
        if (WizardSheetWindow* w = m_sheet.Window()) w->PressCancel();
        return false;
    }
    if (m_nChoice == 1 && !m_host.SaveProject(m_sheet.m_strProjectPath)) return false;
    if (!m_host.ChecksBeforeWrite(m_sheet.m_bAudioPath == 1)) return false;
    m_sheet.ApplyToProject();
    return true;
}

}  // namespace orv

// The wizard's pages as its sheet drives them, and the four that ask one
// question each: the CD type (page 1), the test before writing (page 3),
// how to finish (page 4) and the session (page 6). The data page and the
// audio page have files of their own.
//
// A page's Next and Back answer the page to go to: -1 stay, 0 the
// neighbouring page, or a page's dialog number (WizardNavigator). Toolkit-
// free over the page's controls (PageControls); the windows relay clicks
// and text changes to OnCommand and OnEditChange.
#pragma once

#include <span>
#include <string>

#include "app/pages/page_controls.h"
#include "app/wizard/wizard_sheet.h"

namespace orv {

class CWizardPage {
public:
    CWizardPage(COrvWiz& sheet, PageControls& controls, int dialogId)
        : m_sheet(sheet), m_c(controls), m_nDialogId(dialogId) {}
    virtual ~CWizardPage() = default;

    int DialogId() const { return m_nDialogId; }
    // The page's window is made; first showing; every showing.
    virtual void OnCreate() {}
    virtual void OnInitDialog() {}
    virtual void OnSetActive() {}
    virtual int OnWizardNext() { return 0; }
    virtual int OnWizardBack() { return 0; }
    // False keeps the wizard on the page.
    virtual bool OnWizardFinish() { return true; }
    // A button or radio button was clicked.
    virtual void OnCommand(int /*id*/) {}
    // An edit control's text changed.
    virtual void OnEditChange(int /*id*/) {}
    virtual std::span<const HelpEntry> HelpTable() const { return {}; }

protected:
    void SetWizardButtons(int flags);
    COrvWiz& m_sheet;
    PageControls& m_c;
    int m_nDialogId;
};

// Controls of the four pages.
enum WizardControls : int {
    IDC_WIZ_AUDIO_CD = 1089,
    IDC_WIZ_DATA_CD = 1090,
    IDC_WIZ_PERFORM_TEST = 1106,
    IDC_WIZ_NO_TEST = 1109,
    IDC_WIZ_WRITE = 1110,
    IDC_WIZ_WRITE_SAVE = 1111,
    IDC_WIZ_PLACE = 1112,
    IDC_WIZ_PROJECT_PATH = 1113,
    IDC_WIZ_BROWSE = 1114,
    IDC_WIZ_CLOSE_SESSION = 1118,
    IDC_WIZ_LEAVE_OPEN = 1119,
};

inline constexpr std::size_t kWizProjectPathChars = 256;
inline constexpr unsigned kStrProjectPathInvalid = 373;

class COrvWizPage1 : public CWizardPage {
public:
    COrvWizPage1(COrvWiz& sheet, PageControls& c) : CWizardPage(sheet, c, kIddWizPage1) {}
    void OnSetActive() override;
    int OnWizardNext() override;
    void OnCommand(int id) override;

    int m_nChoice = -1;

private:
    bool m_bShown = false;
};

// Pages 3 and 6: one question with two answers, which the sheet keeps at
// every click and on Next; the closing page follows.
class CWizardQuestionPage : public CWizardPage {
public:
    CWizardQuestionPage(COrvWiz& sheet, PageControls& c, int dialogId, int first, int second, int audioPath)
        : CWizardPage(sheet, c, dialogId), m_nFirst(first), m_nSecond(second), m_nAudioPath(audioPath) {}
    void OnSetActive() override;
    int OnWizardNext() override;
    void OnCommand(int id) override;

    int m_nChoice = -1;

protected:
    // The answer as the sheet keeps it, 0 or 1, and back.
    virtual int SheetChoice() = 0;
    virtual void StoreChoice(int choice) = 0;
    // Before the page shows its answer.
    virtual void Prepare() {}

private:
    void Store();
    int m_nFirst, m_nSecond, m_nAudioPath;
};

class COrvWizPage3 : public CWizardQuestionPage {
public:
    COrvWizPage3(COrvWiz& sheet, PageControls& c)
        : CWizardQuestionPage(sheet, c, kIddWizPage3, IDC_WIZ_PERFORM_TEST, IDC_WIZ_NO_TEST, 0) {}

protected:
    int SheetChoice() override { return m_sheet.m_bTestFirst != 1 ? 1 : 0; }
    void StoreChoice(int choice) override { m_sheet.m_bTestFirst = choice == 0 ? 1 : 0; }
    void Prepare() override;
};

class COrvWizPage6 : public CWizardQuestionPage {
public:
    COrvWizPage6(COrvWiz& sheet, PageControls& c)
        : CWizardQuestionPage(sheet, c, kIddWizPage6, IDC_WIZ_CLOSE_SESSION, IDC_WIZ_LEAVE_OPEN, 1) {}

protected:
    int SheetChoice() override { return m_sheet.m_bLeaveSessionOpen ? 1 : 0; }
    void StoreChoice(int choice) override { m_sheet.m_bLeaveSessionOpen = choice == 1 ? 1 : 0; }
};

// How the project file's path is checked before it is saved to.
class ProjectPathHost {
public:
    virtual ~ProjectPathHost() = default;
    // The save prompt of the Browse button; the chosen path on OK.
    virtual std::optional<std::string> BrowseForProject(const std::string& current) = 0;
    // The project document saved under the path; false when it failed.
    virtual bool SaveProject(const std::string& path) = 0;
    // The checks before writing; false when one failed (and said why).
    virtual bool ChecksBeforeWrite(bool audio) = 0;
};

class COrvWizPage4 : public CWizardPage {
public:
    COrvWizPage4(COrvWiz& sheet, PageControls& c, ProjectPathHost& host)
        : CWizardPage(sheet, c, kIddWizPage4), m_host(host) {}
    void OnInitDialog() override;
    void OnSetActive() override;
    int OnWizardBack() override;
    bool OnWizardFinish() override;
    void OnCommand(int id) override;
    void OnEditChange(int id) override;

    std::string m_strPath;
    int m_nChoice = -1;

private:
    void Exchange(bool save);
    void SetButtonsForChoice();
    ProjectPathHost& m_host;
};

// The project file path of choice 1 as Finish takes it: nothing when it
// names a place where no file can be (message 373 is due), else the path
// with ".orv" appended unless it ends in it already (letter case ignored).
std::optional<std::string> CheckProjectPath(const std::string& path);

}  // namespace orv

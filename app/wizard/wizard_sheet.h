// The project wizard's sheet (COrvWiz): the answers of its six pages, the
// chosen data items and audio tracks, and what the sheet does for its
// pages: the item lists, the hand-over of the answers to the project, the
// speed choice from the source speed test, its progress dialog, and the
// names of files as the desktop shows them.
//
// Toolkit-free. What it needs of its window (the wizard buttons, Cancel)
// goes through WizardSheetWindow, which the wxWidgets sheet implements and
// tests fake. The item lists belong to the sheet; the project gets copies.
// User-interface thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/list_item.h"
#include "app/shell/project_document.h"

namespace orv {

class COrvProApp;
class CProgressDlg;
class COrvWizPage5;

// Dialog numbers of the six pages, which identify them in the page flow.
inline constexpr int kIddWizPage1 = 328;
inline constexpr int kIddWizPage2 = 329;
inline constexpr int kIddWizPage3 = 330;
inline constexpr int kIddWizPage4 = 331;
inline constexpr int kIddWizPage5 = 332;
inline constexpr int kIddWizPage6 = 333;
inline constexpr unsigned kAviWizProgress = 189;

inline constexpr unsigned kStrWizardCaption = 327;
inline constexpr unsigned kStrWizardProgressCaption = 385;
inline constexpr unsigned kStrEmptyList = 351;
inline constexpr unsigned kStrEndOfList = 210;
inline constexpr const char* kEmptyList = "(Empty List)";

// The most entries of the audio list, its trailing entry counted.
inline constexpr std::size_t kWizardMaxAudioEntries = 100;

// What the sheet's logic asks of its window.
class WizardSheetWindow {
public:
    virtual ~WizardSheetWindow() = default;
    // PSWIZB_* flags of the framework's wizard sheet.
    virtual void SetWizardButtons(int flags) = 0;
    virtual void EnableCancel(bool on) = 0;
    // Ends the wizard as cancelled; works while the Cancel button is
    // disabled, as the logic presses it for the user.
    virtual void PressCancel() = 0;
    // Ends the wizard with Finish.
    virtual void PressFinish() = 0;
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
};

class COrvWiz {
public:
    explicit COrvWiz(COrvProApp& app);
    ~COrvWiz();
    COrvWiz(const COrvWiz&) = delete;
    COrvWiz& operator=(const COrvWiz&) = delete;

    COrvProApp& App() { return m_app; }
    void SetWindow(WizardSheetWindow* window) { m_pWindow = window; }
    WizardSheetWindow* Window() { return m_pWindow; }

    int m_nCdChoice = 0;  // 0 audio, 1 data
    int m_bTestFirst = 1;
    int m_nSpeedCode = -1;
    int m_nFinishChoice = 0;  // 0 write, 1 write and save, 2 place in the project
    int m_bNetworkItems = 0;
    int m_bAudioPath = 0;
    int m_bLeaveSessionOpen = 0;
    int m_bShellInfo = 0;
    int m_bOnTheFly = 1;
    std::string m_strProjectPath;
    std::vector<std::unique_ptr<CListItem>> m_dataItems;  // last: the placeholder
    AudioItemList m_audioItems;                            // last: the placeholder
    std::string m_strRecorderRoot;

    // Items; "before" none or past the end adds at the tail.
    CListItem* AddDataItem(std::optional<std::size_t> before = std::nullopt);
    bool RemoveDataItem(std::size_t index);
    std::size_t GetDataItemCount() const { return m_dataItems.size(); }
    CAudioItem* AddAudioItem(std::optional<std::size_t> before = std::nullopt);
    bool RemoveAudioItem(std::size_t index);
    std::size_t GetAudioItemCount() const { return m_audioItems.size(); }
    // Index of the item whose source path is exactly the text, or -1.
    int FindDataItem(const std::string& text) const;
    void FreeLists();

    // Whether the selected recorder can test-write.
    bool RecorderTestsWrites() const;

    // Hands the answers to the current project.
    void ApplyToProject();
    // 0 too slow (the message was shown), -1 failed, else a SpeedCode.
    int ChooseSpeedByTest(CProgressDlg& dialog);
    int GetSlowestSpeedCode() const;

    // The sheet's modeless progress dialog (one at a time).
    CProgressDlg* ShowProgress();
    void HideProgress();

    // A track from the CD deck; valid during the call only. 0 refused.
    int OnAddCdTrack(const CAudioItem* item);
    void SetAudioPage(COrvWizPage5* page) { m_pAudioPage = page; }

private:
    COrvProApp& m_app;
    WizardSheetWindow* m_pWindow = nullptr;
    COrvWizPage5* m_pAudioPage = nullptr;
    std::unique_ptr<CProgressDlg> m_pProgress;
};

// --- names of files as the desktop shows them ---------------------------------
// On this platform a file's display name is its real name, so these keep
// the original's rules (extension kept, long path by components) over
// names that are already the real ones.

// The extension of the path's last component: from its last '.', in
// capitals; empty when that component has no '.'.
std::string PathExtension(const std::string& path);
// The last component's display name.
std::string GetShellDisplayName(const std::string& path);
// The display name with the file's own extension appended when the name
// does not end in it (letter case ignored).
std::string GetDisplayNameKeepExt(const std::string& path, bool isFolder);
// The path in display names, component by component below its root.
std::string MakeLongDisplayPath(const std::string& path, bool isFolder);

}  // namespace orv

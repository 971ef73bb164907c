// The seam between the wizard's data page and its folder browser (the
// folder tree and the file list on the left of the page).
//
// The page owns the chosen-items list and the Add and Remove buttons; the
// browser owns the tree, the file list, their fill thread and their drag
// source. The page asks the browser through WizardBrowser; the browser
// tells the page through WizardBrowserPage. Both sides are called on the
// user-interface thread only.
//
// Paths are the computer's own (POSIX) paths; the tree's root, the
// computer itself, is named by kMyComputer. Dragged items reach the
// chosen list as a list of file paths (the toolkit's file drop), so the
// page takes drops from the browser and from the desktop alike.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orv {

inline constexpr const char* kMyComputer = "My Computer";  // string 367

// Which of the browser's two controls had the focus last.
inline constexpr int kFocusSideTree = 1;
inline constexpr int kFocusSideFileList = 2;

// What the browser tells the data page.
class WizardBrowserPage {
public:
    virtual ~WizardBrowserPage() = default;
    virtual void EnableAdd(bool on) = 0;
    virtual void EnableRemove(bool on) = 0;
    virtual void SetFocusSide(int side) = 0;
    // A folder was selected in the tree: Add would take it (nothing is
    // added yet). Not called for the root.
    virtual void SetTreePattern(const std::string& path) = 0;
};

// What the page's sheet knows that the browser uses.
struct WizardBrowserSettings {
    bool shellInfo = true;     // names and icons from the desktop
    std::string recorderRoot;  // the recorder's own drive, left out of the drive lists
};

// What the data page asks of the browser.
class WizardBrowser {
public:
    virtual ~WizardBrowser() = default;
    // The page's first showing: the tree's root with its drives, and the
    // drive rows of the file list.
    virtual void Fill() = 0;
    // Appends the full path of every selected file-list row; answers how
    // many were appended.
    virtual int GetSelectedPaths(std::vector<std::string>& paths) = 0;
    // Clears the selected and focused states of every file-list row.
    virtual void ClearSelection() = 0;
    // The path of the tree's selected item: kMyComputer for the root,
    // empty when nothing is selected.
    virtual std::string SelectedTreePath() = 0;
    virtual void FocusTree() = 0;
    virtual void FocusFileList() = 0;
};

}  // namespace orv

// The wizard's folder browser without its windows: the folder tree, the
// rows of the file list and what the user does with them (expanding and
// selecting folders, clicks and double clicks on rows, dragging). The two
// windows show the model and report the user's actions here; the data
// page hears of the Add button, the focus side and the folder picked
// (WizardBrowserPage).
// User-interface thread only, but for the fill's wake (see FileFill).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/wizard/browser/file_fill.h"
#include "app/wizard/browser/file_rows.h"
#include "app/wizard/browser/folder_tree_model.h"
#include "app/wizard/wizard_browser_iface.h"

namespace orv {

// What the browser asks of its two windows.
class BrowserWindows {
public:
    virtual ~BrowserWindows() = default;
    // The tree was rebuilt from the root, or an item was inserted (at
    // `FolderTreeModel::IndexOf` under its parent).
    virtual void TreeReset() = 0;
    virtual void TreeItemInserted(TreeItem item) = 0;
    // Select (and so list), expand and focus a tree item.
    virtual void SelectTreeItem(TreeItem item) = 0;
    // The rows changed: their number, their order or their texts.
    virtual void RowsChanged() = 0;
    virtual void SetListRedraw(bool on) = 0;
    // The file list's selection, in row order; the focused row or -1; the
    // first visible row.
    virtual std::vector<int> SelectedRows() const = 0;
    virtual int FocusedRow() const = 0;
    virtual int TopRow() const = 0;
    virtual void SelectAndFocusRow(int row) = 0;
    virtual void ClearRowSelection() = 0;
    // Asks the user-interface thread to call FolderBrowser::OnFillDelivered;
    // called on the fill's worker.
    virtual void WakeForFill() = 0;
};

// A drag the browser starts: the dropped-files block of the paths, and
// whether the system's drag cursors show (not for a drive or "My
// Computer").
struct BrowserDrag {
    std::vector<std::uint8_t> block;
    std::vector<std::string> paths;
    bool defaultCursor = true;
    int mode = 0;  // 0 from the tree, 1 from the file list
    TreeItem restoreItem = kNoTreeItem;  // the tree's selection before the drag
};

class FolderBrowser {
public:
    // `recorderRoot`: the recorder's mount point, left out of the drives.
    FolderBrowser(BrowserWindows& windows, WizardBrowserPage& page, std::string recorderRoot,
                  DriveSources drives = {}, FileFill::BeforeRow beforeRow = {});

    // The page's first showing: "My Computer" with the drives below it, and
    // the drives as rows.
    void Fill();

    // Tree notifications.
    void OnTreeExpanding(TreeItem item);
    void OnTreeSelChanged(TreeItem item);
    void OnTreeFocus();
    // File list notifications.
    void OnListClick();
    void OnListFocus();
    void OnListDoubleClick();
    void OnColumnClick(int column);
    void OnFillDelivered();

    // The full paths of the selected rows, in row order.
    std::vector<std::string> GetSelectedPaths() const;
    void ClearSelection();

    // A drag of a tree item or of the selected rows; nothing to drag when
    // the block holds no path.
    BrowserDrag BeginTreeDrag(TreeItem item) const;
    BrowserDrag BeginListDrag() const;
    // After a drag: the tree's selection comes back, or the rows' goes.
    void EndDrag(const BrowserDrag& drag);

    const FolderTreeModel& Tree() const { return m_tree; }
    const std::vector<FileRow>& Rows() const { return m_rows; }
    std::vector<FileRow>& Rows() { return m_rows; }
    TreeItem RootItem() const { return m_root; }
    TreeItem SelectedItem() const { return m_selected; }
    // kMyComputer for the root, empty while nothing is selected.
    std::string SelectedTreePath() const { return m_tree.GetItemPath(m_selected); }
    // The generation of the fill whose rows the list shows.
    std::uint64_t FillGeneration() const { return m_fill.Generation(); }
    bool FillRunning() const { return m_fill.Running(); }

private:
    void DeleteAllRows();
    void InsertFolders(TreeItem item, const CFolderContents& contents);
    void ListItem(TreeItem item, CFolderContents& contents) const;
    void UpdateTreeAdd(TreeItem item);

    BrowserWindows& m_windows;
    WizardBrowserPage& m_page;
    std::string m_recorderRoot;
    DriveSources m_drives;
    FolderTreeModel m_tree;
    std::vector<FileRow> m_rows;
    TreeItem m_root = kNoTreeItem;
    TreeItem m_selected = kNoTreeItem;
    FileFill m_fill;
};

}  // namespace orv

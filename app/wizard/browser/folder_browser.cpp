#include "app/wizard/browser/folder_browser.h"

#include <algorithm>

namespace orv {

FolderBrowser::FolderBrowser(BrowserWindows& windows, WizardBrowserPage& page, std::string recorderRoot,
                             DriveSources drives, FileFill::BeforeRow beforeRow)
    : m_windows(windows),
      m_page(page),
      m_recorderRoot(std::move(recorderRoot)),
      m_drives(std::move(drives)),
      m_fill([&windows] { windows.WakeForFill(); }, std::move(beforeRow)) {}

void FolderBrowser::Fill() {
    DeleteAllRows();
    m_root = m_tree.InsertRoot();
    m_selected = kNoTreeItem;
    m_windows.TreeReset();
    CFolderContents drives;
    ListItem(m_root, drives);
    InsertFolders(m_root, drives);
    for (const CFolderEntry& e : drives.m_entries) m_rows.push_back(MakeFileRow(e, m_root));
    SortFileRows(m_rows, 0);
    m_windows.RowsChanged();
}

void FolderBrowser::ListItem(TreeItem item, CFolderContents& contents) const {
    if (item == m_root)
        contents.ListDrives(m_recorderRoot, m_drives);
    else
        contents.ListFolder(m_tree.GetItemPath(item), nullptr, true);
}

void FolderBrowser::InsertFolders(TreeItem item, const CFolderContents& contents) {
    if (!m_tree.Valid(item) || m_tree.Node(item).expanded) return;
    for (const CFolderEntry& e : contents.m_entries) {
        const TreeItem child = m_tree.InsertItem(item, e);
        if (child != kNoTreeItem) m_windows.TreeItemInserted(child);
    }
    m_tree.Node(item).expanded = true;
}

void FolderBrowser::OnTreeExpanding(TreeItem item) {
    if (!m_tree.Valid(item) || m_tree.Node(item).expanded) return;
    CFolderContents contents;
    ListItem(item, contents);
    InsertFolders(item, contents);
}

void FolderBrowser::DeleteAllRows() {
    m_fill.Stop();
    m_rows.clear();
    m_windows.RowsChanged();
}

void FolderBrowser::UpdateTreeAdd(TreeItem item) { m_page.EnableAdd(m_tree.AddEnabled(item)); }

void FolderBrowser::OnTreeSelChanged(TreeItem item) {
    if (!m_tree.Valid(item)) return;
    m_selected = item;
    m_windows.SetListRedraw(false);
    UpdateTreeAdd(item);
    DeleteAllRows();
    if (item == m_root) {
        CFolderContents drives;
        ListItem(item, drives);
        InsertFolders(item, drives);
        for (const CFolderEntry& e : drives.m_entries) m_rows.push_back(MakeFileRow(e, m_root));
        SortFileRows(m_rows, 0);
    } else {
        const std::string path = m_tree.GetItemPath(item);
        if (!path.empty()) m_page.SetTreePattern(path);
        // The folder's own folders go into the tree when its fill is done:
        // the folder is listed once, and not on this thread.
        m_fill.Start(path, item);
    }
    m_windows.RowsChanged();
    m_windows.SetListRedraw(true);
}

void FolderBrowser::OnFillDelivered() {
    FileFill::Delivery d = m_fill.Take();
    if (d.rows.empty() && !d.finished) return;
    for (FileRow& r : d.rows) m_rows.push_back(std::move(r));
    if (d.finished) {
        SortFileRows(m_rows, 0);
        if (m_tree.Valid(m_selected) && !m_tree.Node(m_selected).expanded) {
            CFolderContents folders;
            for (const FileRow& r : m_rows) {
                if (!r.isFolder || r.treeItem != m_selected) continue;
                CFolderEntry e;
                e.m_name = r.name;
                e.m_isDirectory = true;
                e.m_hasSubfolders = r.hasSubfolders;
                folders.m_entries.push_back(std::move(e));
            }
            InsertFolders(m_selected, folders);
        }
    }
    m_windows.RowsChanged();
}

void FolderBrowser::OnTreeFocus() {
    UpdateTreeAdd(m_selected);
    m_page.EnableRemove(false);
    m_page.SetFocusSide(kFocusSideTree);
}

void FolderBrowser::OnListFocus() {
    m_page.EnableAdd(true);
    m_page.EnableRemove(false);
    m_page.SetFocusSide(kFocusSideFileList);
}

void FolderBrowser::OnListClick() {
    const std::vector<int> selected = m_windows.SelectedRows();
    const int focused = m_windows.FocusedRow();
    const bool inRows = focused >= 0 && static_cast<std::size_t>(focused) < m_rows.size();
    if (inRows && std::find(selected.begin(), selected.end(), focused) != selected.end() &&
        m_rows[static_cast<std::size_t>(focused)].treeItem != m_root) {
        m_page.EnableAdd(true);
        return;
    }
    if (!m_rows.empty() && !m_rows.front().isDrive) {
        m_windows.SelectAndFocusRow(std::clamp(m_windows.TopRow(), 0, static_cast<int>(m_rows.size()) - 1));
        m_page.EnableAdd(true);
        return;
    }
    m_page.EnableAdd(false);
}

void FolderBrowser::OnListDoubleClick() {
    const std::vector<int> selected = m_windows.SelectedRows();
    if (selected.empty() || static_cast<std::size_t>(selected.front()) >= m_rows.size()) return;
    const FileRow& row = m_rows[static_cast<std::size_t>(selected.front())];
    if (!row.isFolder) return;
    const TreeItem parent = row.treeItem;
    const std::string name = row.name;  // the rows go when the tree item changes
    OnTreeExpanding(parent);
    const TreeItem child = m_tree.FindChild(parent, name);
    if (child != kNoTreeItem) m_windows.SelectTreeItem(child);
}

void FolderBrowser::OnColumnClick(int column) {
    SortFileRows(m_rows, column);
    m_windows.RowsChanged();
}

std::vector<std::string> FolderBrowser::GetSelectedPaths() const {
    std::vector<std::string> paths;
    for (int i : m_windows.SelectedRows())
        if (i >= 0 && static_cast<std::size_t>(i) < m_rows.size()) paths.push_back(m_rows[static_cast<std::size_t>(i)].fullPath);
    return paths;
}

void FolderBrowser::ClearSelection() {
    if (!m_windows.SelectedRows().empty()) m_windows.ClearRowSelection();
}

BrowserDrag FolderBrowser::BeginTreeDrag(TreeItem item) const {
    BrowserDrag d;
    d.mode = 0;
    d.restoreItem = m_selected;
    if (!m_tree.Valid(item)) return d;
    const std::string path = m_tree.GetItemPath(item);
    if (path.empty()) return d;
    d.paths = {path};
    d.block = BuildDropFilesBlock(d.paths);
    d.defaultCursor = !m_tree.Node(item).isRoot && !m_tree.Node(item).isDrive;
    return d;
}

BrowserDrag FolderBrowser::BeginListDrag() const {
    BrowserDrag d;
    d.mode = 1;
    d.restoreItem = m_selected;
    const std::vector<int> selected = m_windows.SelectedRows();
    d.paths = GetSelectedPaths();
    if (d.paths.empty()) return d;
    d.block = BuildDropFilesBlock(d.paths);
    d.defaultCursor = !m_rows[static_cast<std::size_t>(selected.front())].isDrive;
    return d;
}

void FolderBrowser::EndDrag(const BrowserDrag& drag) {
    if (drag.mode == 1)
        ClearSelection();
    else if (m_tree.Valid(drag.restoreItem) && drag.restoreItem != m_selected)
        m_windows.SelectTreeItem(drag.restoreItem);
}

}  // namespace orv

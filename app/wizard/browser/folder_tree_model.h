// The folder tree of the wizard's browser without its window: "My
// Computer", the drives under it and the folders below them, each item
// knowing its text and whether it may have children. Item paths are whole
// strings built from the drive's root and the real folder names; a path
// longer than the image records is refused, never cut.
// User-interface thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/wizard/browser/file_rows.h"
#include "app/wizard/browser/folder_contents.h"
#include "app/wizard/wizard_browser_iface.h"

namespace orv {

struct FolderNode {
    std::string text;
    std::string root;  // a drive's root
    TreeItem parent = kNoTreeItem;
    std::vector<TreeItem> children;  // in their shown order
    bool isRoot = false;
    bool isDrive = false;
    bool hasChildren = false;
    bool expanded = false;  // its folders have been inserted once
};

class FolderTreeModel {
public:
    // "My Computer", marked as having children. Clears the tree.
    TreeItem InsertRoot();
    // A child for a folder or drive entry, sorted among its siblings by
    // text; nothing for an entry that is not a folder or whose path the
    // image cannot record.
    TreeItem InsertItem(TreeItem parent, const CFolderEntry& entry);

    // "My Computer" for the root, a drive's root for a drive, else the
    // drive's root and the folder names down to the item; empty for an
    // unknown item or a path the image cannot record.
    std::string GetItemPath(TreeItem item) const;
    // The first child whose text is exactly `text`: on this platform two
    // folders may differ only in case.
    TreeItem FindChild(TreeItem parent, std::string_view text) const;
    // Add may take the item: a drive or a folder.
    bool AddEnabled(TreeItem item) const;

    bool Valid(TreeItem item) const { return item >= 0 && static_cast<std::size_t>(item) < m_nodes.size(); }
    const FolderNode& Node(TreeItem item) const { return m_nodes[static_cast<std::size_t>(item)]; }
    FolderNode& Node(TreeItem item) { return m_nodes[static_cast<std::size_t>(item)]; }
    TreeItem Root() const { return m_nodes.empty() ? kNoTreeItem : 0; }
    // Where a child sits among its siblings.
    int IndexOf(TreeItem item) const;

private:
    std::vector<FolderNode> m_nodes;
};

}  // namespace orv

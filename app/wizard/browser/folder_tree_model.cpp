/*
 * Keeps the folder tree as nodes in one vector, where an item is an index and parent and child
 * links are indexes too. InsertRoot has to run first, because InsertItem takes only a valid
 * parent. Paths are not stored: GetItemPath rebuilds them from the parent links, and InsertItem
 * uses it to refuse an entry without a usable path.
 */
#include "app/wizard/browser/folder_tree_model.h"

#include <strings.h>

#include <algorithm>

namespace orv {

TreeItem FolderTreeModel::InsertRoot() {
    m_nodes.clear();
    FolderNode root;
    root.text = kMyComputer;
    root.isRoot = true;
    root.hasChildren = true;
    m_nodes.push_back(std::move(root));
    return 0;
}

TreeItem FolderTreeModel::InsertItem(TreeItem parent, const CFolderEntry& entry) {
    if (!Valid(parent) || !entry.IsFolder()) return kNoTreeItem;
    FolderNode n;
    n.parent = parent;
    n.isDrive = entry.m_isDrive;
    n.text = entry.GetText();
    n.root = entry.m_isDrive ? entry.m_name : std::string();
    n.hasChildren = entry.m_hasSubfolders;
    const TreeItem item = static_cast<TreeItem>(m_nodes.size());
    m_nodes.push_back(std::move(n));
    // GetItemPath finds the node by index, so it is appended before the check; no sibling list
    // names it yet, so popping it undoes the insertion.
    if (GetItemPath(item).empty()) {
        m_nodes.pop_back();
        return kNoTreeItem;
    }
    // Sorted as the file list sorts its folders: without regard to case,
    // then by the exact text so that the order is stable.
    std::vector<TreeItem>& siblings = Node(parent).children;
    const std::string& text = Node(item).text;
    const auto at = std::find_if(siblings.begin(), siblings.end(), [&](TreeItem s) {
        const int c = strcasecmp(Node(s).text.c_str(), text.c_str());
        return c > 0 || (c == 0 && Node(s).text > text);
    });
    siblings.insert(at, item);
    return item;
}

std::string FolderTreeModel::GetItemPath(TreeItem item) const {
    if (!Valid(item)) return {};
    if (Node(item).isRoot) return kMyComputer;
    std::vector<TreeItem> chain;
    // Climbs to the drive. A folder put straight under the root meets no drive and gets an empty
    // path, so InsertItem refuses it.
    for (TreeItem i = item; Valid(i) && !Node(i).isRoot; i = Node(i).parent) {
        chain.push_back(i);
        if (Node(i).isDrive) break;
    }
    if (chain.empty() || !Node(chain.back()).isDrive) return {};
    std::string path = Node(chain.back()).root;
    // For "b" in "a" on drive "/mnt/x" the chain is b, a, drive; read backwards past the drive it
    // gives "/mnt/x/a/b".
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        const auto joined = JoinSourcePath(path, Node(*it).text);
        if (!joined) return {};
        path = *joined;
    }
    // A drive alone has not been through JoinSourcePath, so its length is checked here.
    return path.size() > kMaxSourcePath ? std::string() : path;
}

TreeItem FolderTreeModel::FindChild(TreeItem parent, std::string_view text) const {
    if (!Valid(parent)) return kNoTreeItem;
    for (TreeItem c : Node(parent).children)
        if (Node(c).text == text) return c;
    return kNoTreeItem;
}

bool FolderTreeModel::AddEnabled(TreeItem item) const {
    return Valid(item) && !Node(item).isRoot && !GetItemPath(item).empty();
}

int FolderTreeModel::IndexOf(TreeItem item) const {
    if (!Valid(item) || !Valid(Node(item).parent)) return 0;
    const auto& s = Node(Node(item).parent).children;
    return static_cast<int>(std::find(s.begin(), s.end(), item) - s.begin());
}

}  // namespace orv

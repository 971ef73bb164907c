// The rows of the wizard's file list and their order, and the dropped-files
// block the browser drags its paths in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/wizard/browser/folder_contents.h"

namespace orv {

using TreeItem = int;
inline constexpr TreeItem kNoTreeItem = -1;

struct FileRow {
    std::string name;      // the shown text: the real file name, or a drive's text
    std::string fullPath;  // a drive's root, else the folder path and the name
    bool isFolder = false;
    bool hasSubfolders = false;
    bool isDrive = false;
    std::uint64_t size = 0;  // bytes of a file; 0 for folders and drives
    TreeItem treeItem = kNoTreeItem;  // the tree item whose listing gave the row
    std::string sizeText;  // empty for size 0
    int icon = -1;         // looked up once the row is shown
};

// The row of an entry listed under `item`.
FileRow MakeFileRow(const CFolderEntry& entry, TreeItem item);

// The file list's order by column: 0 the name (folders first, then without
// regard to case), 1 the size (smaller first); 0 for a missing row or
// another column.
int CompareFileEntries(const FileRow* a, const FileRow* b, int column);
void SortFileRows(std::vector<FileRow>& rows, int column);

// The system's dropped-files block: a 20-byte header (offset of the list,
// the drag point, not in the client area, not wide), then each path ended
// by a zero byte, then one more zero byte. Its size follows the paths.
std::vector<std::uint8_t> BuildDropFilesBlock(const std::vector<std::string>& paths, int x = 0, int y = 0);
// The paths of such a block; nothing for a block that is not one.
std::vector<std::string> DropFilesPaths(const std::vector<std::uint8_t>& block);

}  // namespace orv

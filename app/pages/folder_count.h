// Counting the files under a data item, as the data list does for its
// sizes and totals: every file's size summed, excluded paths, the
// program's own temporary files ("~ORV~...") and swap files skipped,
// files and folders counted. Sizes are 64-bit.
#pragma once

#include <cstdint>
#include <string>

#include "app/shell/naming_rules.h"

namespace orv {

struct FolderCount {
    std::uint64_t bytes = 0;
    int files = 0;
    int folders = 0;
};

// A file item counts itself; a missing path counts nothing.
FolderCount CountDataItem(const std::string& path, const ExcludeList& exclude);

}  // namespace orv

/*
 * Walks a data item from the disk and adds what it finds to one FolderCount that is passed by
 * reference down the recursion. The walk reports no errors: a folder that cannot be read adds only
 * what was seen before the failure.
 */
#include "app/pages/folder_count.h"

#include <strings.h>

#include <filesystem>

namespace orv {

namespace {

namespace fs = std::filesystem;

// Both comparisons ignore case, so "~orv~1.tmp" and "pagefile.sys" are skipped. Only names met
// during the walk are tested, not the item itself.
bool SkippedName(const std::string& name) {
    if (name.empty() || name[0] == '.') return true;
    if (name.size() >= 5 && strncasecmp(name.c_str(), "~ORV~", 5) == 0) return true;
    for (const char* swap : {"WIN386.SWP", "PAGEFILE.SYS", "386SPART.PAR"})
        if (strcasecmp(name.c_str(), swap) == 0) return true;
    return false;
}

void CountFile(const fs::path& p, const ExcludeList& exclude, FolderCount& c) {
    if (IsExcludedPath(exclude, p.string(), false)) return;
    std::error_code ec;
    // On failure file_size returns the largest integer, so the size is added only when ec is
    // clear; the file still counts.
    const std::uintmax_t size = fs::file_size(p, ec);
    ++c.files;
    if (!ec) c.bytes += size;
}

void CountFolder(const fs::path& dir, const ExcludeList& exclude, FolderCount& c, int depth) {
    // Links are not followed, so a loop of folders cannot recurse forever;
    // the depth bound covers what is left.
    if (depth > 256) return;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        if (SkippedName(p.filename().string())) continue;
        std::error_code tec;
        // is_directory follows links, hence the second test. A link to a regular file is still
        // counted as a file below.
        if (it->is_directory(tec) && !it->is_symlink(tec)) {
            // An excluded folder is not counted and nothing below it is visited.
            if (IsExcludedPath(exclude, p.string(), true)) continue;
            ++c.folders;
            CountFolder(p, exclude, c, depth + 1);
        } else if (it->is_regular_file(tec)) {
            CountFile(p, exclude, c);
        }
    }
}

}  // namespace

FolderCount CountDataItem(const std::string& path, const ExcludeList& exclude) {
    FolderCount c;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return c;
    if (fs::is_directory(st)) {
        // The item's own folder is not counted; folders holds only the ones found beneath it.
        if (!IsExcludedPath(exclude, path, true)) CountFolder(path, exclude, c, 0);
    } else {
        CountFile(path, exclude, c);
    }
    return c;
}

}  // namespace orv

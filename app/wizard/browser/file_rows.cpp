#include "app/wizard/browser/file_rows.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "app/shell/format_helpers.h"

namespace orv {

FileRow MakeFileRow(const CFolderEntry& entry, TreeItem item) {
    FileRow r;
    r.name = entry.GetText();
    r.fullPath = entry.GetPath();
    r.isFolder = entry.IsFolder();
    r.hasSubfolders = entry.m_hasSubfolders;
    r.isDrive = entry.m_isDrive;
    r.size = r.isFolder ? 0 : entry.m_size;
    r.treeItem = item;
    if (r.size != 0) r.sizeText = FormatByteSize(static_cast<std::int64_t>(std::min<std::uint64_t>(r.size, INT64_MAX)));
    return r;
}

int CompareFileEntries(const FileRow* a, const FileRow* b, int column) {
    if (!a || !b) return 0;
    if (column == 0) {
        if (a->isFolder != b->isFolder) return a->isFolder ? -1 : 1;
        const int c = strcasecmp(a->name.c_str(), b->name.c_str());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (column == 1) return a->size < b->size ? -1 : a->size > b->size ? 1 : 0;
    return 0;
}

void SortFileRows(std::vector<FileRow>& rows, int column) {
    // Names that differ only in case (two files on this platform) keep one
    // order from listing to listing.
    std::stable_sort(rows.begin(), rows.end(), [column](const FileRow& a, const FileRow& b) {
        const int c = CompareFileEntries(&a, &b, column);
        return c != 0 ? c < 0 : column == 0 && a.name < b.name;
    });
}

namespace {
constexpr std::size_t kDropHeader = 20;

void PutLE32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

std::vector<std::uint8_t> BuildDropFilesBlock(const std::vector<std::string>& paths, int x, int y) {
    std::size_t size = kDropHeader + 1;
    for (const std::string& p : paths) size += p.size() + 1;
    std::vector<std::uint8_t> block(size, 0);
    PutLE32(block, 0, kDropHeader);
    PutLE32(block, 4, static_cast<std::uint32_t>(x));
    PutLE32(block, 8, static_cast<std::uint32_t>(y));
    // The client-area and wide flags stay 0.
    std::size_t at = kDropHeader;
    for (const std::string& p : paths) {
        std::memcpy(block.data() + at, p.data(), p.size());
        at += p.size() + 1;
    }
    return block;
}

std::vector<std::string> DropFilesPaths(const std::vector<std::uint8_t>& block) {
    if (block.size() < kDropHeader + 1) return {};
    std::uint32_t offset = 0;
    for (int i = 3; i >= 0; --i) offset = offset << 8 | block[static_cast<std::size_t>(i)];
    std::uint32_t wide = 0;
    for (int i = 19; i >= 16; --i) wide = wide << 8 | block[static_cast<std::size_t>(i)];
    if (offset < kDropHeader || offset >= block.size() || wide != 0) return {};
    std::vector<std::string> paths;
    std::size_t at = offset;
    while (at < block.size() && block[at] != 0) {
        const auto* begin = block.data() + at;
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(begin, 0, block.size() - at));
        if (!end) return {};  // a path without its zero: not a block
        paths.emplace_back(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
        at += paths.back().size() + 1;
    }
    if (at >= block.size()) return {};  // the closing zero is missing
    return paths;
}

}  // namespace orv

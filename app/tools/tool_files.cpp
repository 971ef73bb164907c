/*
 * Checks where an output file can go and how much room its folder has, and reports busy periods to
 * one shared cursor callback.
 */
#include "app/tools/tool_files.h"

#include <sys/statvfs.h>

#include <filesystem>

namespace orv {
namespace {
std::function<void(bool)> g_cursor;
}

std::optional<std::string> FullToolPath(const std::string& name) {
    if (name.empty()) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(name, ec);
    // A name ending in a slash has no file part and is refused.
    if (ec || !full.has_filename()) return std::nullopt;
    if (!std::filesystem::is_directory(full.parent_path(), ec)) return std::nullopt;
    return full.string();
}

std::optional<std::uint64_t> FreeBytesAt(const std::string& path) {
    struct statvfs s{};
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &s) != 0) return std::nullopt;
    // Counts the blocks open to ordinary users, widened to 64 bits before multiplying.
    return std::uint64_t(s.f_bavail) * s.f_frsize;
}

void InstallWaitCursor(std::function<void(bool)> cursor) { g_cursor = std::move(cursor); }
WaitCursorScope::WaitCursorScope() {
    if (g_cursor) g_cursor(true);
}
WaitCursorScope::~WaitCursorScope() {
    if (g_cursor) g_cursor(false);
}

}  // namespace orv

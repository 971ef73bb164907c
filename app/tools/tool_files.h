// What the disc tools share: full paths and free space of the files they
// write, the wait cursor around long engine calls, and the bounds on what
// a drive reports.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orv {

// The sheet's session records; a disc reporting more is listed this far.
inline constexpr int kMaxToolSessions = 50;

// The absolute form of a file name whose folder exists; none for an empty
// name or a missing folder.
std::optional<std::string> FullToolPath(const std::string& name);
// Bytes free to the user on the file system that holds `path`'s folder.
std::optional<std::uint64_t> FreeBytesAt(const std::string& path);

// The program installs the cursor; without one the scope does nothing.
void InstallWaitCursor(std::function<void(bool busy)> cursor);
class WaitCursorScope {
public:
    WaitCursorScope();
    ~WaitCursorScope();
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;
};

}  // namespace orv

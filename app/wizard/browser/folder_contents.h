// What the wizard's folder browser lists: the places it offers as drives
// under "My Computer", and the files and folders of one folder.
//
// On this platform a drive is a mounted file system a user browses: the
// root file system, the home folder and whatever the desktop mounts under
// /media, /run/media or /mnt. Its root is a path, not a letter. Hidden
// files are the ones the desktop hides: names beginning with '.', and the
// names a folder's ".hidden" file lists, one a line. They are never listed. Only files and folders are
// listed (sockets, pipes and device nodes cannot go on a CD), and a
// symbolic link to a folder that holds the link itself (a loop) is left
// out. A path longer than the image records is refused, never cut.
//
// Not tied to a thread; the fill thread lists with a stop flag.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The longest source path the virtual image records for a file or folder.
inline constexpr std::size_t kMaxSourcePath = 254;

// "parent/name" with one separator between, or nothing when it is longer
// than the image records (or the name is empty).
std::optional<std::string> JoinSourcePath(std::string_view parent, std::string_view name);

// The extension of the file a path names: from the last '.' of its last
// component, in capitals; empty when that component has no '.'.
std::string FileExtension(std::string_view path);

// The names a folder's ".hidden" file lists, one a line, sorted; at most
// the first 64 KiB and 4096 names count.
std::vector<std::string> ParseHiddenNames(std::string_view text);
// The mount points of a mount table (the kernel's "device dir type ..."
// lines, blanks in names as "\040") that lie below one of `mediaFolders`,
// in table order, floppy drives left out; at most 4096 lines count.
std::vector<std::string> ParseMediaMounts(std::string_view table, const std::vector<std::string>& mediaFolders);

class CFolderEntry {
public:
    std::string m_name;           // the real file name, or a drive's root
    std::string m_displayText;    // a drive's "(root)"
    std::string m_parentPath;     // the folder that was listed; empty for a drive
    bool m_isDrive = false;
    bool m_isDirectory = false;
    bool m_hasSubfolders = false;
    std::uint64_t m_size = 0;     // bytes of a file
    std::int64_t m_writeTime = 0; // seconds since 1970

    bool IsFolder() const { return m_isDrive || m_isDirectory; }
    // The shown text: the drive text for a drive, else the file name.
    const std::string& GetText() const { return m_isDrive ? m_displayText : m_name; }
    // A drive's root, else the parent path and the name.
    std::string GetPath() const;
};

// Where the drives come from; tests point it at files of their own.
struct DriveSources {
    std::string mountTable = "/proc/self/mounts";
    std::string home;  // empty: $HOME
    // Where the desktop mounts media; a mount point below one is a drive.
    std::vector<std::string> mediaFolders{"/media/", "/run/media/", "/mnt/"};
};

class CFolderContents {
public:
    // Lists the folder's files and folders (not "." and "..", not hidden
    // ones, not what does not fit the image). Stops early, with what it has,
    // when `stop` becomes set. With `foldersOnly` (the tree's need) files
    // are passed over unread. Answers the number of entries.
    int ListFolder(const std::string& path, const std::atomic<bool>* stop = nullptr, bool foldersOnly = false);
    // Lists the drives but the one whose root equals `leaveOut`.
    int ListDrives(const std::string& leaveOut, const DriveSources& sources = {});
    // Whether the folder holds a folder that the browser would list.
    static bool HasSubfolders(const std::string& path);

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    const CFolderEntry& GetEntry(int index) const { return m_entries[static_cast<std::size_t>(index)]; }
    int GetFolderCount() const { return m_folderCount; }
    // Entries left out because their path does not fit the image.
    int GetRefusedCount() const { return m_refused; }
    const std::string& GetPath() const { return m_path; }

    std::vector<CFolderEntry> m_entries;

private:
    std::string m_path;
    int m_folderCount = 0;
    int m_refused = 0;
};

}  // namespace orv

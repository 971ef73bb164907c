/*
 * Reads one level of the file system for the folder browser: the visible files and subfolders of a
 * folder, or the places offered as drives. Each listing first resets the object, then classifies
 * every name and stores the ones that pass as entries. Links count as their targets, but a link
 * back to a folder already passed through is dropped, so that the tree cannot be expanded without
 * end. The mount table and the ".hidden" files are read with fixed limits. What cannot be opened
 * yields no entries rather than an error.
 */
#include "app/wizard/browser/folder_contents.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace orv {
namespace {

// Closing the stream also closes the descriptor that dirfd gives, so the functions below must not
// close that one themselves.
struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Empty when the path does not exist or cannot be resolved.
std::optional<std::string> RealPath(const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return std::nullopt;
    return std::string(buf);
}

// Whether `outer` is `inner` or one of the folders above it.
bool Encloses(const std::string& outer, const std::string& inner) {
    if (outer == "/") return true;
    // The character after the shared part must be a separator: "/a/b" encloses "/a/b/c" but not
    // "/a/bc".
    return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                              inner[outer.size()] == '/');
}

// The real folders the browser has passed through to reach `path`: one per
// component, so that a link met on the way counts as well as the real path.
std::vector<std::string> RealAncestors(const std::string& path) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i <= path.size(); ++i) {
        // Cuts only before a separator or at the end: "/a/b" gives "/a" and "/a/b". The root is
        // not added for such a path, but Encloses accepts "/" as a target in any case.
        if (i < path.size() && path[i] != '/') continue;
        if (auto real = RealPath(path.substr(0, i))) out.push_back(std::move(*real));
    }
    return out;
}

enum class Kind { Skip, File, Folder };

// When the kind is File or Folder, `st` describes the link's target and not the link, so size and
// time are those of the real file.
struct Classified {
    Kind kind = Kind::Skip;
    struct stat st {};
};

// What a listed name is. A symbolic link counts as what it points to,
// unless it is a folder the way down already passed through.
Classified Classify(int dirFd, const std::string& folder, const char* name, unsigned char type,
                    const std::vector<std::string>* ancestors) {
    Classified c;
    bool link = type == DT_LNK;
    // Some file systems do not report a type with the name, so the entry itself is examined to
    // learn whether it is a link.
    if (type == DT_UNKNOWN) {
        struct stat own {};
        if (fstatat(dirFd, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return c;
        link = S_ISLNK(own.st_mode);
    }
    // This call follows links. Sockets, devices and other special files match neither test below
    // and stay Skip.
    if (fstatat(dirFd, name, &c.st, 0) != 0) return c;  // a broken link
    if (S_ISREG(c.st.st_mode)) {
        c.kind = Kind::File;
    } else if (S_ISDIR(c.st.st_mode)) {
        c.kind = Kind::Folder;
        // Only a link can lead back up. Inside "/a/b", a link to "/a" is skipped because "/a"
        // encloses "/a/b"; one to "/a/b/c" or "/x" stays. Callers may pass no ancestors only for
        // entries known not to be links.
        if (link && ancestors) {
            const auto target = RealPath(folder + "/" + name);
            if (!target) return c.kind = Kind::Skip, c;
            for (const std::string& a : *ancestors)
                if (Encloses(*target, a)) return c.kind = Kind::Skip, c;
        }
    }
    return c;
}

bool Hidden(const char* name) { return name[0] == '.'; }

constexpr std::size_t kMaxHiddenFile = 64 * 1024;
constexpr std::size_t kMaxListLines = 4096;

// The names the folder's ".hidden" file hides.
std::vector<std::string> HiddenList(int dirFd) {
    // Opened relative to the folder already open; a ".hidden" that is itself a link is refused.
    const int fd = openat(dirFd, ".hidden", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    std::string text;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.resize(kMaxHiddenFile);
        const ssize_t got = read(fd, text.data(), text.size());
        // A failed read leaves an empty text, and so no hidden names.
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    close(fd);
    return ParseHiddenNames(text);
}

// The names must be sorted bytewise, as ParseHiddenNames returns them, or the binary search misses
// some.
bool Listed(const std::vector<std::string>& sorted, const char* name) {
    return std::binary_search(sorted.begin(), sorted.end(), std::string(name));
}

std::string WithSeparator(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The root "/" keeps its only character.
std::string WithoutSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A mount table field with its octal escapes ("\040" for a blank) undone.
std::string Unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // All three digits must lie within the field, otherwise the backslash is copied as it is.
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// An empty base would match every mount, so it is passed over. A mount at the base itself does not
// count, since `dir` must be longer.
bool MediaMount(const std::string& dir, const std::vector<std::string>& bases) {
    for (const std::string& base : bases)
        if (!base.empty() && dir.size() > base.size() && dir.rfind(base, 0) == 0) return true;
    return false;
}

}  // namespace

// One name per line, with empty lines left out: "a", an empty line and "b" give two names. A last
// line without a line end counts too. Text and names beyond the limits are dropped without notice.
std::vector<std::string> ParseHiddenNames(std::string_view text) {
    text = text.substr(0, std::min(text.size(), kMaxHiddenFile));
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < text.size() && names.size() < kMaxListLines) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) names.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ParseMediaMounts(std::string_view table, const std::vector<std::string>& mediaFolders) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t lines = 0; at < table.size() && lines < kMaxListLines; ++lines) {
        std::size_t end = table.find('\n', at);
        if (end == std::string_view::npos) end = table.size();
        const std::string_view line = table.substr(at, end - at);
        at = end + 1;
        const std::size_t a = line.find(' ');
        if (a == std::string_view::npos) continue;
        const std::size_t b = line.find(' ', a + 1);
        const std::string_view device = line.substr(0, a);
        // The line is split at its blanks first and unescaped afterwards, because a blank inside
        // the path is written as an escape. "/dev/sdb1 /media/My\040Disk vfat" gives the folder
        // "/media/My Disk".
        const std::string dir = WithoutSeparator(Unescape(line.substr(a + 1, b == std::string_view::npos ? b : b - a - 1)));
        if (!MediaMount(dir, mediaFolders)) continue;
        if (device.substr(0, 7) == "/dev/fd") continue;  // floppy drives
        out.push_back(dir);
    }
    return out;
}

// Gives nothing for an empty name or a result longer than kMaxSourcePath; a path of just that
// length passes.
std::optional<std::string> JoinSourcePath(std::string_view parent, std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::string out(parent);
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    if (out.size() > kMaxSourcePath) return std::nullopt;
    return out;
}

// Only the last component is searched, and the dot is kept: "/x/song.tar.gz" gives ".GZ", while
// "/a.b/c" gives an empty string.
std::string FileExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(last.substr(dot));
    for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return ext;
}

// A drive's name is already its whole path. For other entries the parent must end in a separator,
// which ListFolder sees to.
std::string CFolderEntry::GetPath() const {
    if (m_isDrive) return m_name;
    return m_parentPath + m_name;
}

// Returns the number of entries, which is 0 both for an empty folder and for one that cannot be
// opened. When `stop` is set, the listing ends early and keeps the entries read so far.
int CFolderContents::ListFolder(const std::string& path, const std::atomic<bool>* stop, bool foldersOnly) {
    m_entries.clear();
    m_folderCount = 0;
    m_refused = 0;
    m_path = path;
    DirHandle dir(opendir(path.c_str()));
    if (!dir) return 0;
    const std::vector<std::string> ancestors = RealAncestors(WithoutSeparator(path));
    const std::string parent = WithSeparator(path);
    const int fd = dirfd(dir.get());
    const std::vector<std::string> hidden = HiddenList(fd);
    while (const dirent* d = readdir(dir.get())) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        if (Hidden(d->d_name) || Listed(hidden, d->d_name)) continue;  // ".", ".." and hidden files
        // Plain files are dropped by the type readdir gives, which saves examining each one. Links
        // and unknown types go on, since they may turn out to be folders.
        if (foldersOnly && d->d_type != DT_DIR && d->d_type != DT_LNK && d->d_type != DT_UNKNOWN) continue;
        const Classified c = Classify(fd, path, d->d_name, d->d_type, &ancestors);
        if (c.kind == Kind::Skip || (foldersOnly && c.kind != Kind::Folder)) continue;
        // A name whose full path would be too long is counted as refused instead of listed.
        if (!JoinSourcePath(parent, d->d_name)) {
            ++m_refused;
            continue;
        }
        CFolderEntry e;
        e.m_name = d->d_name;
        e.m_parentPath = parent;
        e.m_isDirectory = c.kind == Kind::Folder;
        e.m_writeTime = c.st.st_mtime;
        if (e.m_isDirectory) {
            ++m_folderCount;
            e.m_hasSubfolders = HasSubfolders(parent + e.m_name);
        } else {
            e.m_size = static_cast<std::uint64_t>(c.st.st_size);
        }
        m_entries.push_back(std::move(e));
    }
    return GetCount();
}

// The root comes first, then the home folder, then the mounted media in the order of the mount
// table.
int CFolderContents::ListDrives(const std::string& leaveOut, const DriveSources& sources) {
    m_entries.clear();
    m_folderCount = 0;
    m_refused = 0;
    m_path.clear();
    std::vector<std::string> roots{"/"};
    std::string home = sources.home;
    if (home.empty())
        if (const char* h = std::getenv("HOME")) home = h;
    if (!home.empty()) roots.push_back(WithoutSeparator(home));
    // The mount table is the kernel's, but read it with bounds all the same.
    std::ifstream file(sources.mountTable, std::ios::binary);
    std::string table(1024 * 1024, '\0');
    // If the table cannot be opened, nothing is read, gcount is 0, and only the root and the home
    // folder remain.
    file.read(table.data(), static_cast<std::streamsize>(table.size()));
    table.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    for (std::string& m : ParseMediaMounts(table, sources.mediaFolders)) roots.push_back(std::move(m));
    const std::string skip = leaveOut.empty() ? std::string() : WithoutSeparator(leaveOut);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const std::string& root = roots[i];
        if (root.empty() || root.size() > kMaxSourcePath) continue;
        if (!skip.empty() && root == skip) continue;
        // Looks for the same path among the earlier ones, so the first mention wins: a home folder
        // of "/" does not list the root twice.
        if (std::find(roots.begin(), roots.begin() + static_cast<std::ptrdiff_t>(i), root) !=
            roots.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        struct stat st {};
        // A mount that is gone or cannot be reached is left out.
        if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        CFolderEntry e;
        e.m_name = root;
        e.m_displayText = "(" + root + ")";
        e.m_isDrive = true;
        e.m_isDirectory = true;
        e.m_writeTime = st.st_mtime;
        e.m_hasSubfolders = HasSubfolders(root);
        m_entries.push_back(std::move(e));
    }
    m_folderCount = GetCount();
    return GetCount();
}

// Decides whether a folder gets an expand button, so it stops at the first subfolder found. It
// applies the same hiding, link and length rules as ListFolder, so that the button does not
// promise a folder the listing would leave out.
bool CFolderContents::HasSubfolders(const std::string& path) {
    DirHandle dir(opendir(path.c_str()));
    if (!dir) return false;
    std::optional<std::vector<std::string>> ancestors;
    const std::string parent = WithSeparator(path);
    const int fd = dirfd(dir.get());
    const std::vector<std::string> hidden = HiddenList(fd);
    while (const dirent* d = readdir(dir.get())) {
        if (Hidden(d->d_name) || Listed(hidden, d->d_name)) continue;
        if (d->d_type != DT_DIR && d->d_type != DT_LNK && d->d_type != DT_UNKNOWN) continue;
        // Resolving the ancestors costs a realpath call per component, so it waits for the first
        // entry that may be a link and is done once.
        if (d->d_type != DT_DIR && !ancestors) ancestors = RealAncestors(WithoutSeparator(path));
        const Classified c = Classify(fd, path, d->d_name, d->d_type, ancestors ? &*ancestors : nullptr);
        if (c.kind == Kind::Folder && JoinSourcePath(parent, d->d_name)) return true;
    }
    return false;
}

}  // namespace orv

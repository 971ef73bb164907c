#include "app/workflow/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/shell/naming_rules.h"

namespace orv {
namespace {

constexpr std::size_t kReadPiece = 30576;

bool SkippedName(const char* name) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return true;
    if (strncasecmp(name, "~ORV~", 5) == 0) return true;
    return strcasecmp(name, "WIN386.SWP") == 0 || strcasecmp(name, "PAGEFILE.SYS") == 0 ||
           strcasecmp(name, "386SPART.PAR") == 0;
}

int ReadFile(const std::string& path, int flags, WalkTotals& t) {
    if ((flags & kWalkProgressRead) && t.bytesRead > kSpeedTestCapBytes) return kWalkStopped;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kWalkOpenFailed;
    std::vector<char> buffer(kReadPiece);
    int result = 0;
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), 0);
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            result = kWalkReadFailed;
            break;
        }
        if (n == 0) break;
        t.bytesRead += uint64_t(n);
        if (t.onRead) t.onRead(t.bytesRead);
        if ((flags & kWalkProgressRead) && t.bytesRead > kSpeedTestCapBytes) {
            result = kWalkStopped;
            break;
        }
    }
    close(fd);
    return result;
}

int VisitFile(COrvProApp& app, const std::string& path, const struct stat& st, int flags, WalkTotals& t) {
    if (flags & kWalkTimedRead) {
        if (t.fallbackDrive && t.bytesRead > kSpeedTestCapBytes) return kWalkStopped;
        if (t.onFile && !t.onFile(path)) return kWalkStopped;
    } else if ((flags & kWalkProgressRead) && t.onFile) {
        t.onFile(path);
    }
    t.lastPath = path;
    if (IsExcludedPath(app.m_excludeList, path, false)) return 0;
    ++t.files;
    t.bytes += uint64_t(st.st_size);
    if (flags & (kWalkTimedRead | kWalkProgressRead)) return ReadFile(path, flags, t);
    return 0;
}

int WalkDir(COrvProApp& app, const std::string& folder, int flags, WalkTotals& t) {
    if (IsExcludedPath(app.m_excludeList, folder, true)) return 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    int result = 0;
    while (result == 0) {
        const dirent* e = readdir(dir);
        if (!e) break;
        if (SkippedName(e->d_name)) continue;
        const bool reading = (flags & (kWalkTimedRead | kWalkProgressRead)) != 0;
        if (t.fallbackDrive && reading && e->d_name[0] == '.') continue;
        const std::string path = prefix + e->d_name;
        struct stat lst {};
        if (lstat(path.c_str(), &lst) != 0) continue;
        struct stat st = lst;
        if (S_ISLNK(lst.st_mode)) {
            // A link to a file is that file; a link to a folder is not followed.
            if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (IsExcludedPath(app.m_excludeList, path, true)) continue;
            ++t.folders;
            result = WalkDir(app, path, flags, t);
        } else if (S_ISREG(st.st_mode)) {
            result = VisitFile(app, path, st, flags, t);
        }
    }
    closedir(dir);
    return result;
}

int Saturated(uint64_t v) { return int(std::min<uint64_t>(v, std::numeric_limits<int>::max())); }

}  // namespace

int WalkFolder(COrvProApp& app, const std::string& path, int flags, WalkTotals& totals) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    if (S_ISDIR(st.st_mode)) return WalkDir(app, path, flags, totals);
    if (!S_ISREG(st.st_mode)) return 0;
    return VisitFile(app, path, st, flags, totals);
}

void RecountDataItems(COrvProApp& app) {
    COrvProDoc& doc = app.Document()->Project();
    uint64_t files = 0, folders = 0;
    for (std::size_t i = 0; i + 1 < doc.m_dataItems.size(); ++i) {
        CListItem& item = *doc.m_dataItems[i];
        WalkTotals t;
        WalkFolder(app, item.m_strSource, kWalkCountOnly, t);
        files += t.files;
        folders += t.folders;
        item.m_nSize = uint32_t(std::min<uint64_t>(t.bytes, 0xFFFFFFFFu));
    }
    app.m_nDataFiles = Saturated(files);
    app.m_nDataDirs = Saturated(folders);
}

}  // namespace orv

/*
 * Walks files and folders to count or read them, and builds the speed test on that walk.
 * WalkFolder starts at one path, WalkDir recurses, and VisitFile counts each file and, if the
 * flags ask for it, has ReadFile read it through. A nonzero result travels up through all levels
 * and ends the walk, while the WalkTotals passed along keeps adding up over several calls.
 * RunSpeedTest uses this to read all the project's data items into one total, then turns bytes and
 * time into a verdict. The walk relies on the application's exclude list, which has to be parsed
 * beforehand.
 */
#include "app/workflow/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/shell/format_helpers.h"
#include "app/shell/naming_rules.h"
#include "app/workflow/progress_dialogs.h"
#include "app/workflow/source_speed_test.h"
#include "app/workflow/ui_services.h"
#include "app/workflow/write_strings.h"
#include "engine/core/clock.h"

namespace orv {
namespace {

constexpr std::size_t kReadPiece = 30576;

// Without the tests for "." and ".." the walk would recurse into the same folder or climb out of
// it. The other names, compared without regard to case, are Windows swap files and anything
// beginning with ~ORV~.
bool SkippedName(const char* name) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return true;
    if (strncasecmp(name, "~ORV~", 5) == 0) return true;
    return strcasecmp(name, "WIN386.SWP") == 0 || strcasecmp(name, "PAGEFILE.SYS") == 0 ||
           strcasecmp(name, "386SPART.PAR") == 0;
}

int ReadFile(const std::string& path, int flags, WalkTotals& t) {
    // The totals may come from an earlier walk that already passed the cap, so this is tested
    // before the file is opened.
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
        // The piece is counted before the cap is tested, so the total can pass the cap by up to
        // one piece of 30,576 bytes.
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
        // In a timed read the cap holds just for the fallback drive and is tested between files; a
        // file once begun is read to its end.
        if (t.fallbackDrive && t.bytesRead > kSpeedTestCapBytes) return kWalkStopped;
        if (t.onFile && !t.onFile(path)) return kWalkStopped;
    } else if ((flags & kWalkProgressRead) && t.onFile) {
        // Here the callback's answer is ignored, whereas in a timed read false ends the walk.
        t.onFile(path);
    }
    // Set before the file is opened, so that after a failure the caller can name the file in its
    // message.
    t.lastPath = path;
    if (IsExcludedPath(app.m_excludeList, path, false)) return 0;
    // The file is counted before it is read, so one that fails to open is included in the totals.
    ++t.files;
    t.bytes += uint64_t(st.st_size);
    if (flags & (kWalkTimedRead | kWalkProgressRead)) return ReadFile(path, flags, t);
    return 0;
}

int WalkDir(COrvProApp& app, const std::string& folder, int flags, WalkTotals& t) {
    if (IsExcludedPath(app.m_excludeList, folder, true)) return 0;
    // A folder that cannot be opened counts as empty and does not stop the walk.
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    // Avoids a double slash below the root: "/" stays "/", while "/a" becomes "/a/". `folder` must
    // not be empty, which the stat in WalkFolder ensures for the starting path.
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    int result = 0;
    while (result == 0) {
        const dirent* e = readdir(dir);
        if (!e) break;
        if (SkippedName(e->d_name)) continue;
        const bool reading = (flags & (kWalkTimedRead | kWalkProgressRead)) != 0;
        // When the test falls back to the whole drive, names beginning with a dot are passed over.
        if (t.fallbackDrive && reading && e->d_name[0] == '.') continue;
        const std::string path = prefix + e->d_name;
        struct stat lst {};
        // An entry that has vanished since it was listed, or cannot be examined, is passed over.
        if (lstat(path.c_str(), &lst) != 0) continue;
        struct stat st = lst;
        if (S_ISLNK(lst.st_mode)) {
            // A link to a file is that file; a link to a folder is not followed.
            if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (IsExcludedPath(app.m_excludeList, path, true)) continue;
            // Keeps the walk off other mounted file systems by comparing the folder's device with
            // the starting path's.
            if (t.oneFileSystem && uint64_t(st.st_dev) != t.device) continue;
            // Subfolders alone are counted, not the starting folder: a start holding A, which
            // holds B, gives 2.
            ++t.folders;
            result = WalkDir(app, path, flags, t);
        } else if (S_ISREG(st.st_mode)) {
            // Pipes, sockets and devices fall through uncounted; opening a pipe for reading could
            // block the walk.
            result = VisitFile(app, path, st, flags, t);
        }
    }
    closedir(dir);
    return result;
}

}  // namespace

int WalkFolder(COrvProApp& app, const std::string& path, int flags, WalkTotals& totals) {
    struct stat st {};
    // This stat follows links, so a starting path that is a link to a folder is walked, unlike
    // such a link met inside. A missing path adds nothing and is no error.
    if (stat(path.c_str(), &st) != 0) return 0;
    // Set again for each starting path, so items on different drives each have their own device to
    // compare with.
    totals.device = uint64_t(st.st_dev);
    if (S_ISDIR(st.st_mode)) return WalkDir(app, path, flags, totals);
    if (!S_ISREG(st.st_mode)) return 0;
    return VisitFile(app, path, st, flags, totals);
}

WalkTotals CountDataItem(COrvProApp& app, CListItem& item) {
    WalkTotals t;
    WalkFolder(app, item.m_strSource, kWalkCountOnly, t);
    item.m_nSize = t.bytes;
    return t;
}

// Adds in 64 bits and stops at the largest int instead of overflowing: 2,147,483,640 plus 10 gives
// 2,147,483,647. A negative counter is taken as 0.
void AddCount(int& counter, uint64_t n) {
    const uint64_t sum = uint64_t(std::max(counter, 0)) + n;
    counter = int(std::min<uint64_t>(sum, std::numeric_limits<int>::max()));
}

void RecountDataItems(COrvProApp& app) {
    COrvProDoc& doc = app.Document()->Project();
    app.m_nDataFiles = app.m_nDataDirs = 0;
    // The list's last entry is not counted; the i + 1 form also copes with an empty list.
    for (std::size_t i = 0; i + 1 < doc.m_dataItems.size(); ++i) {
        const WalkTotals t = CountDataItem(app, *doc.m_dataItems[i]);
        AddCount(app.m_nDataFiles, t.files);
        AddCount(app.m_nDataDirs, t.folders);
    }
}

}  // namespace orv

// --- the system speed test ---------------------------------------------------

namespace orv {
namespace {

constexpr const char* kTextEmptyList =
    "The Data Track list is empty, so the Speed Test function does not know which files to test. Is it OK to "
    "test reading the first 5MB on the C: drive?";
constexpr const char* kTextTooLittle =
    "For the Speed Test to have any real significance, at least 1 MB of data must be read. Please add more files to "
    "the Data Track list, or let the test continue a little longer.";
constexpr const char* kTextErrorReading = "Error reading  %s  Speed Test aborted.";
constexpr const char* kTextErrorOpening = "Error opening  %s  Speed Test aborted.";
constexpr const char* kTextSpeedResult =
    "Speed Test Result\n\nTotal scanned files: %ld\nTotal length: %s\nTotal time: %s s.\nKB per second: %d\n\n%s";
// Strings 142-145 and 368.
constexpr const char* kTextVerdict0 =
    "System performance is not adequate to write on the fly, even at 1x speed. Write from an image file instead.";
constexpr const char* kTextVerdict1 = "System performance should be OK to write at 1x on the fly.";
constexpr const char* kTextVerdict2 = "System performance should be OK to write at 2x on the fly.";
constexpr const char* kTextVerdict4 = "System performance should be OK to write at 4x on the fly.";
constexpr const char* kTextVerdict6 = "System performance should be OK to write at 6x on the fly.";
constexpr uint64_t kMinimumBytes = 1048576;

// `format` must hold exactly one %s; text beyond 599 characters is cut.
std::string Format1(const char* format, const std::string& arg) {
    char text[600];
    std::snprintf(text, sizeof text, format, arg.c_str());
    return text;
}

}  // namespace

// Returns the highest speed class the test supports, 0 when even 1x is too fast, and -1 when there
// is no verdict because the user declined, the exclude list is faulty, a read failed or too little
// was read. With `countOnly` it just refreshes the project's counts, using the exclude list as
// last parsed, and returns 0.
int RunSpeedTest(COrvProApp& app, bool countOnly) {
    COrvProDoc& doc = app.Document()->Project();
    const uint32_t start = GetClock().TickMs();
    const std::size_t items = doc.m_dataItems.empty() ? 0 : doc.m_dataItems.size() - 1;
    if (countOnly) {
        RecountDataItems(app);
        return 0;
    }
    std::vector<std::string> paths;
    WalkTotals t;
    if (items == 0) {
        if (ShowMessage(kTextEmptyList, {}, MsgButtons::YesNo, MsgIcon::Question) != kMsgYes) return -1;
        paths.push_back("/");
        t.fallbackDrive = true;
        t.oneFileSystem = true;
    } else {
        for (std::size_t i = 0; i < items; ++i) paths.push_back(doc.m_dataItems[i]->m_strSource);
    }
    // Parsed into the list the walk consults, so this has to come before the first WalkFolder. A
    // nonzero result is the number shown to the user.
    if (const int bad = ParseExcludeList(doc.m_strExcludeList, app.m_excludeList)) {
        char text[128];
        std::snprintf(text, sizeof text, kTextExcludeLine, bad);
        ShowMessage(text, {}, MsgButtons::Ok, MsgIcon::Information);
        return -1;
    }

    ProgressWindowFactory* windows = GetProgressWindowFactory();
    // PumpMessages runs during the walk, so the main window is disabled to keep the user from
    // starting another command meanwhile. There is no return between here and the point where it
    // is enabled again.
    if (windows) windows->EnableMainWindow(false);
    std::unique_ptr<ProgressModel> dialog(CreateProgressDialog(kIddSpeedTest));
    dialog->caption = "Speed Test";
    dialog->label = "Reading:";
    dialog->Update();
    t.onFile = [&](const std::string& path) {
        dialog->item = path;
        dialog->Update();
        // A click on Cancel has to be dispatched before Cancelled can see it. As this runs once
        // per file, cancelling takes effect between files.
        PumpMessages();
        return !dialog->Cancelled();
    };
    int result = 0;
    for (const std::string& path : paths) {
        // A scratch walk: the project's counts and item sizes stay.
        result = WalkFolder(app, path, kWalkTimedRead, t);
        // Stopped means either a cancel or the fallback drive's cap; in both cases what was read
        // so far is still judged below.
        if (result == kWalkStopped) break;
        if (result == kWalkReadFailed || result == kWalkOpenFailed) {
            ShowMessage(Format1(result == kWalkReadFailed ? kTextErrorReading : kTextErrorOpening, t.lastPath), {},
                        MsgButtons::Ok, MsgIcon::Stop);
            break;
        }
    }
    // The dialog goes before the verdict is shown.
    if (windows) windows->EnableMainWindow(true);
    dialog.reset();
    if (result != 0 && result != kWalkStopped) return -1;
    if (t.bytesRead < kMinimumBytes) {
        ShowMessage(kTextTooLittle, {}, MsgButtons::Ok, MsgIcon::Information);
        return -1;
    }
    const uint64_t elapsed = GetClock().TickMs() - start;
    const int speed = SpeedTestKbPerSecond(t.bytesRead, elapsed);
    const int bits = app.m_driveCaps.identity.writeSpeeds;
    int verdict = 0;
    const char* text = kTextVerdict0;
    // Each later test overrides the one before, but the steps above 1x also need the writer's
    // matching speed bit. At 900 KB per second, a writer with bits 2 and 8 gets 4, and one with
    // bit 2 alone gets 2.
    if (speed >= 250) verdict = 1, text = kTextVerdict1;
    if (speed > 450 && (bits & 2)) verdict = 2, text = kTextVerdict2;
    if (speed > 850 && (bits & 8)) verdict = 4, text = kTextVerdict4;
    if (speed > 1350 && (bits & 32)) verdict = 6, text = kTextVerdict6;
    char seconds[48];
    std::snprintf(seconds, sizeof seconds, "%ld.%ld", long(elapsed / 1000), long(elapsed % 1000));
    char message[1200];
    // The byte count is held to 0x7FFFFFFF because it is passed on as a signed 32-bit value.
    std::snprintf(message, sizeof message, kTextSpeedResult, long(t.files),
                  FormatByteSize(int32_t(std::min<uint64_t>(t.bytesRead, 0x7FFFFFFF))).c_str(), seconds, speed, text);
    ShowMessage(message, {}, MsgButtons::Ok, MsgIcon::Information);
    return verdict;
}

}  // namespace orv

// --- speeds -----------------------------------------------------------------

namespace orv {

int SpeedTestKbPerSecond(std::uint64_t bytes, std::uint64_t elapsedMs) {
    // Adding a second to the time rules out division by zero and favours a slightly low figure: 5
    // MB in 10 seconds is (5,120 + 1) / 11 = 465.
    const std::uint64_t speed = (bytes / 1024 + 1) / ((elapsedMs + 1000) / 1000);
    return int(std::min<std::uint64_t>(speed, std::numeric_limits<int>::max()));
}

// Uses the limits of RunSpeedTest without regard to the writer's speeds. The upper bounds belong
// to the lower class: 450 gives 1 and 451 gives 2, 850 gives 2 and 851 gives 4.
int SpeedClassOf(int kbPerSecond) {
    if (kbPerSecond < 250) return 0;
    if (kbPerSecond <= 450) return 1;
    if (kbPerSecond <= 850) return 2;
    if (kbPerSecond <= 1350) return 4;
    return 6;
}

}  // namespace orv

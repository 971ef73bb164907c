// The main program's one recursive folder walk, which counts the files,
// folders and bytes of the project's data items and, for the speed tests,
// reads the files in pieces.
//
// The walk never follows a symbolic link to a folder (a link can loop) and
// skips only "." and ".." of the names beginning with a dot. Totals are
// 64-bit. The state of a walk is its own WalkTotals, so a speed test can
// walk on a scratch item without touching the project's counts and sizes.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orv {

class COrvProApp;
class CListItem;

inline constexpr int kWalkCountOnly = 1;
inline constexpr int kWalkTimedRead = 2;
inline constexpr int kWalkProgressRead = 4;

inline constexpr int kWalkStopped = -99;
inline constexpr int kWalkOpenFailed = -1;
inline constexpr int kWalkReadFailed = -2;

inline constexpr std::uint64_t kSpeedTestCapBytes = 5242880;

struct WalkTotals {
    std::uint64_t files = 0;  // files visited
    std::uint64_t folders = 0;
    std::uint64_t bytes = 0;  // bytes of the files visited
    std::uint64_t bytesRead = 0;
    bool fallbackDrive = false;  // no data items: hidden entries are skipped and 5 MB read at most
    // Folders mounted from another file system are left out (the root
    // folder's walk stays out of /proc, /sys and /dev).
    bool oneFileSystem = false;
    std::uint64_t device = 0;  // of the walk's start, with oneFileSystem
    std::string lastPath;        // of the file being read, for the messages
    // Called before each file is read (the dialog's path line and message
    // pump); answers false to stop the walk.
    std::function<bool(const std::string& path)> onFile;
    // Called after each piece read with the bytes read so far.
    std::function<void(std::uint64_t total)> onRead;
};

// Walks a folder (its contents) or one file. 0, or kWalkStopped,
// kWalkOpenFailed, kWalkReadFailed.
int WalkFolder(COrvProApp& app, const std::string& path, int flags, WalkTotals& totals);

// Counts one data item: its size becomes the bytes of its files; the
// totals are answered for the caller to add up.
WalkTotals CountDataItem(COrvProApp& app, CListItem& item);

// Adds a walk's count to one of the application's 32-bit counters, held at
// its largest value.
void AddCount(int& counter, std::uint64_t n);

// Counts the files and folders of every data item into the application's
// totals (m_nDataFiles, m_nDataDirs) and each item's size.
void RecountDataItems(COrvProApp& app);

}  // namespace orv

namespace orv {

inline constexpr unsigned kIddSpeedTest = 142;

// The system speed test of the General page. With `countOnly` it recounts
// the data items and answers 0. Otherwise it reads the items' files (or,
// for an empty list and after asking, the first 5 MB under the root
// folder) and answers the speed multiplier it judges safe for writing on
// the fly (0, 1, 2, 4 or 6, within the recorder's write speeds), or -1 when
// it was declined, failed or read too little. The project's counts and
// sizes are left as they are.
int RunSpeedTest(COrvProApp& app, bool countOnly);

// The speed of a test, in KB per second, from the bytes read and the
// milliseconds it took: (KB + 1) / ((ms + 1000) / 1000), in integers.
int SpeedTestKbPerSecond(std::uint64_t bytes, std::uint64_t elapsedMs);
// The speed class of a speed: 0, 1, 2, 4 or 6 (below 250, up to 450, 850,
// 1350 KB/s, above).
int SpeedClassOf(int kbPerSecond);

}  // namespace orv

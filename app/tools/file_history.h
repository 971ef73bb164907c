// CD file history: every session of the disc in the selected CD-Writer
// that holds its own copy of a file, found by reading each data track's
// ISO 9660 (or Joliet) tree, and the copy of any of these versions to the
// hard disk.
//
// The search reads sectors through DiscSectors, so that the same code runs
// on the recorder and on an image in tests and fuzzing. Everything read is
// outside input: every length is checked against the data read.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/include/zor_types.h"

namespace orv {

class COrvProApp;

inline constexpr unsigned kIddFileHistory = 146;
inline constexpr int kMaxHistoryRows = 99;

inline constexpr const char* kTextNoHistory = "Sorry, no history for the specified file on this Disc.";
inline constexpr const char* kTextCreateError = "Error creating file.";
inline constexpr const char* kFilterAllFiles = "All Files (*.*)|*.*|";

// The sectors of a disc, as 2,048 bytes of user data each whatever the
// track's mode.
class DiscSectors {
public:
    virtual ~DiscSectors() = default;
    // Sets up reads of a track of `readMode` (1: Mode 1, 3: raw XA).
    virtual EngineError SetMode(std::int32_t readMode) = 0;
    // `count` (at most 10) sectors' user data into `out`.
    virtual EngineError Read(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) = 0;
};

struct HistoryTrack {
    int session = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::int32_t mode = 0;  // TrackMode
};

// One row of the list: a session's own copy of the file.
struct FoundCopy {
    std::string row;
    std::uint32_t size = 0;
    std::uint32_t extent = 0;
    std::time_t time = 0;
    std::int32_t readMode = 0;  // the mode its track is read in
};

// The read mode of a track that may hold a file system; none for audio and
// Mode 2 tracks, which hold none that this search reads.
std::optional<std::int32_t> HistoryReadMode(std::int32_t trackMode);

// The picked file's path on the disc: its components below the mount point
// of the file system it lies on (`mounts`: mount points, longest match).
std::vector<std::string> DiscPathComponents(const std::string& picked, const std::vector<std::string>& mounts);
// The mount points of the running system.
std::vector<std::string> MountPoints();

// Searches one track for its own copy of the file named by `components`.
// A read or set-up failure is answered (and ends the search); a track whose
// data does not hold what is expected is passed over.
EngineError SearchTrack(DiscSectors& disc, const HistoryTrack& track, const std::vector<std::string>& components,
                        std::optional<FoundCopy>& found);

// Writes the copy's bytes to `target` and gives it the copy's time; shows
// its own messages and answers 107 after one, else 0 or an engine error.
EngineError CopyFoundCopy(DiscSectors& disc, const FoundCopy& copy, const std::string& target);

// The "CD File History" dialog.
class CFileHistoryDlg {
public:
    explicit CFileHistoryDlg(COrvProApp& app, std::string path) : m_app(app), path(std::move(path)) {}

    // The search over every session (the window posts it once shown).
    void OnRefresh();
    // "&Copy..." of the row at `index`.
    void OnCopy(int index);

    std::string path;
    std::vector<FoundCopy> rows;
    int selected = -1;
    bool copyEnabled = false;
    std::function<void()> pump;

private:
    COrvProApp& m_app;
};

using FileHistoryRunner = std::function<void(CFileHistoryDlg&)>;
// Picks the file on the disc; without one, the framework's open prompt.
using FileHistoryPicker = std::function<std::optional<std::string>()>;
void InstallFileHistoryRunner(FileHistoryRunner runner, FileHistoryPicker picker = {});
// The menu command: the file picked, then the dialog.
void ShowCdFileHistory(COrvProApp& app);

}  // namespace orv

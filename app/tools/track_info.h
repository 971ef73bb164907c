// Track Information and Track Compare: two modal dialogs Disc Info and
// Tools opens for one track of the disc in the selected CD-Writer. The
// models here hold what their controls show; the windows come from the
// installed runners.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/include/zor_detect.h"
#include "engine/include/zor_device_records.h"
#include "engine/include/zor_types.h"

namespace orv {

class COrvProApp;

inline constexpr unsigned kIddTrackInfo = 155;
inline constexpr unsigned kIddTrackCompare = 159;

inline constexpr const char* kTextRawData = "Raw data (Undetectable)";
inline constexpr const char* kTextRedBook = "Red Book Audio";
inline constexpr const char* kTextWaveFile = "Wave audio file";
inline constexpr const char* kTextIso9660 = "ISO 9660";
inline constexpr const char* kTextCompared = "Track successfully compared.";

// What a detection shows: the content, and the volume name and date when
// the labels apply.
struct DetectedContent {
    std::string content;
    bool named = false;  // the "Volume Name:" and "Creation Date:" labels apply
    std::string volume;
    std::string date;
};
// The content row of a detection; `file` for the file side (Wave files).
// `content` is kept for types above 16.
void ApplyDetection(const DetectInfo& info, bool file, DetectedContent& shown);

struct CTrackInfoDlg {
    TrackEntry track{};
    DetectedContent detected;
    std::string status, copyPermitted, fourChannels, preEmphasis, isrc;
    bool audioLabels = true;  // "4 Channels:", "Pre Emphasis:", "ISRC:"
    // Fills the fields for the track.
    void Init(COrvProApp& app, const DriveCaps& caps);
};

class CTrackCompareDlg {
public:
    TrackEntry track{};
    DetectedContent trackSide, fileSide;
    std::string trackNumber, trackSize, fileName, fileSize;
    std::vector<std::pair<std::string, int>> speeds;
    int speed = 0;

    void Init(COrvProApp& app, const DriveCaps& caps);
    bool CompareEnabled() const { return !fileName.empty(); }
    // The chosen file examined (after "&Browse..." or a typed name).
    void OnFileChosen(COrvProApp& app, const std::string& path);
    // "&Browse...": the open prompt, then OnFileChosen.
    void OnBrowse(COrvProApp& app);
    // "&Compare": true when the dialog ends (the track compared equal).
    bool OnCompare(COrvProApp& app);
    // The engine's answer of the last compare.
    EngineError lastResult = 0;
};

using TrackInfoRunner = std::function<int(CTrackInfoDlg&)>;
using TrackCompareRunner = std::function<int(CTrackCompareDlg&)>;
void InstallTrackInfoRunners(TrackInfoRunner info, TrackCompareRunner compare);

void RunTrackInfo(COrvProApp& app, const DriveCaps& caps, const TrackEntry& track);
void RunTrackCompare(COrvProApp& app, const DriveCaps& caps, const TrackEntry& track);

}  // namespace orv

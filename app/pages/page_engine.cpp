/*
 * Passes the pages' engine calls on to the Zor functions and interprets the records they fill.
 * ZorPageEngine holds no state: it reads theApp.m_hEngine afresh at each call. The free functions
 * take a track from its disc entry to a detection request, then judge the detected sector type and
 * format its volume and date texts.
 */
#include "app/pages/page_engine.h"

#include <cstring>

#include "app/shell/app.h"
#include "app/shell/project_types.h"
#include "app/workflow/report_engine_error.h"
#include "engine/include/zor_recorder.h"

namespace orv {

namespace {

class ZorPageEngine final : public PageEngine {
public:
    EngineError GetDrvCapabilities(DriveCaps& caps) override { return ZorGetDrvCapabilities(theApp.m_hEngine, &caps); }
    EngineError ReadDiscInfo(DiscInfo& info) override { return ZorDiscInfo(theApp.m_hEngine, &info); }
    EngineError ReadSessionInfo(SessionInfo& info) override { return ZorSessionInfo(theApp.m_hEngine, &info); }
    EngineError DetectTrack(DetectInfo& info) override { return ZorDetectTrack(theApp.m_hEngine, &info); }
    EngineError DetectFile(DetectInfo& info) override { return ZorDetectFile(theApp.m_hEngine, &info); }
    EngineError MoveMedium(int operation) override { return ZorMoveMedium(theApp.m_hEngine, operation); }
    void ReportError(EngineError error) override { ReportEngineError(error); }
};

// The record's character arrays may be filled to the last byte without a terminator, so the length
// is bounded by the array size.
std::string Field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

PageEngine& EnginePages() {
    // Built on the first call and shared by all callers, who must not delete it.
    static ZorPageEngine engine;
    return engine;
}

bool IsCandidateTrack(const TrackEntry& track, int trackFormat) {
    // A nonzero state rules a track out whatever its mode; formats other than the two below have
    // no candidates.
    if (track.state != 0) return false;
    if (trackFormat == kTrackMode1) return track.mode == 1;
    if (trackFormat == kTrackXaMode2) return track.mode >= 3 && track.mode <= 5;
    return false;
}

bool IsLoadableSectorType(int sectorType) {
    return (sectorType >= 2 && sectorType <= 4) || sectorType > 6;
}

DetectInfo DetectInfoFor(const TrackEntry& track) {
    DetectInfo info{};
    info.startSector = track.startSector;
    info.trackLength = track.lengthSectors;
    // The track's mode from the disc entry tells the detection how to read it.
    info.readMode = static_cast<std::uint32_t>(track.mode);
    return info;
}

std::string DetectedVolume(const DetectInfo& info) {
    std::string v = Field(info.volumeId, sizeof info.volumeId);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
}

std::string DetectedDate(const DetectInfo& info, bool timeOfDay) {
    const auto part = [&info](int i) { return Field(info.dateTime[i], sizeof info.dateTime[i]); };
    // Parts "03" and "14" with year "1998" give "03/14/1998"; the short form keeps one trailing
    // blank.
    std::string d = part(0) + "/" + part(1) + "/" + Field(info.year, sizeof info.year);
    if (!timeOfDay) return d + " ";
    return d + " " + part(2) + ":" + part(3) + ":" + part(4);
}

}  // namespace orv

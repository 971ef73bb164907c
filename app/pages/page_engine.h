// The engine calls of the pages that read the recorder's disc or an image
// file, behind one interface: the program passes the engine's exports on
// the application's instance, tests may pass a stand-in. Errors are shown
// through ReportError (ReportEngineError in the program).
//
// Also what a disc's tracks offer a new session: which tracks are
// candidates for the project's track format, which detected contents can
// be loaded, and the volume name and date texts of a detection.
#pragma once

#include <string>

#include "engine/include/zor_detect.h"
#include "engine/include/zor_device_records.h"
#include "engine/include/zor_types.h"

namespace orv {

class PageEngine {
public:
    virtual ~PageEngine() = default;
    virtual EngineError GetDrvCapabilities(DriveCaps& caps) = 0;
    virtual EngineError ReadDiscInfo(DiscInfo& info) = 0;
    virtual EngineError ReadSessionInfo(SessionInfo& info) = 0;
    virtual EngineError DetectTrack(DetectInfo& info) = 0;
    virtual EngineError DetectFile(DetectInfo& info) = 0;
    virtual EngineError MoveMedium(int operation) = 0;
    virtual void ReportError(EngineError error) = 0;
};

// The engine's exports on theApp.m_hEngine, errors through ReportEngineError.
PageEngine& EnginePages();

inline constexpr int kMaxDiscSessions = 50;

// A recorded track a project of this track format may build on.
bool IsCandidateTrack(const TrackEntry& track, int trackFormat);
// A detected SectorType that holds a data image: 2, 3, 4 or above 6.
bool IsLoadableSectorType(int sectorType);
// A cleared DetectInfo for a track.
DetectInfo DetectInfoFor(const TrackEntry& track);
// The volume identifier without trailing blanks.
std::string DetectedVolume(const DetectInfo& info);
// "%s/%s/%s %s:%s:%s" of month, day, year, hour, minute, second; with
// timeOfDay false only "%s/%s/%s ".
std::string DetectedDate(const DetectInfo& info, bool timeOfDay = true);

}  // namespace orv

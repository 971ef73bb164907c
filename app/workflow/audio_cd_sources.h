// Tracks of audio CDs in an audio project: making sure the right CD is in
// the source drive, copying a track straight from a SCSI reader to the
// recorder, or reading it from the recorder itself into a temporary Wave
// file before the blank disc goes back in. Also the CD titles of
// "CDPLAYER.INI" and the list of CDs the Writing Audio CD dialog shows.
//
// A drive is named by its place: an index into the application's readers,
// or -1 for the CD-Writer. Every failure is shown where it happens; the
// answers are 0, 107, 6900 (Skip Track while reading) or the engine error
// already shown. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/include/zor_types.h"

namespace orv {

class COrvProApp;
class CAudioItem;

inline constexpr const char* kCdPlayerIni = "CDPLAYER.INI";

struct CdTitle {
    std::string artist, title;
};
// The artist and title "CDPLAYER.INI" gives the CD, or the unspecified ones.
CdTitle LookUpCdTitle(std::uint32_t discId);

// The lines of the Writing Audio CD dialog's list: each CD once, in the
// order of its first track.
std::vector<std::string> RequiredCdLines(COrvProApp& app);
// Whole minutes of audio the dialog shows (at least 1).
int AudioMinutes(COrvProApp& app);

int AskForSourceDisc(COrvProApp& app, const CAudioItem& item, int source);
EngineError CopyTrackFromReader(COrvProApp& app, const CAudioItem& item, int testWrite);
EngineError ReadSourceTracksToDisk(COrvProApp& app, const CAudioItem& item, const std::string& outputPath);

}  // namespace orv

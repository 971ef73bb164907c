// The checks a write makes before its first pass, by CD type: that the disc
// in the recorder can take the project, that the disc, the temporary folder
// and the image's destination have room, and for ISO image output where the
// image goes and for which disc it is laid out. Also the shorter checks of
// the project wizard, and WaitForDiscReady, which the recording steps and
// the disc copy share.
//
// Every "no" of the user answers 107; an engine failure is answered as it
// is, for the write to report once. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "engine/include/zor_types.h"

namespace orv {

class COrvProApp;
struct WriteRunState;

inline constexpr unsigned kIddIsoTarget = 160;
inline constexpr unsigned kIddWriteAudio = 158;

// The "Write real ISO image" dialog: 0 build for the CD in the recorder,
// 1 for a blank disc.
struct CIsoTargetDlg {
    int choice = -1;
};
// Runs the dialog window; answers kIdOk or kIdCancel with the choice set.
using IsoTargetRunner = std::function<int(CIsoTargetDlg&)>;
void InstallIsoTargetRunner(IsoTargetRunner runner);

// The Writing Audio CD dialog's part of the audio check: answers the chosen
// source on OK (an index into the readers, -1 the CD-Writer), or nothing.
using WriteAudioRunner = std::function<std::optional<int>(COrvProApp&)>;
void InstallWriteAudioRunner(WriteAudioRunner runner);

int WaitForDiscReady(COrvProApp& app);
EngineError CheckDataWrite(COrvProApp& app, WriteRunState& run);
EngineError CheckAudioWrite(COrvProApp& app);
int CheckProjectSpace(COrvProApp& app);
// Sectors of 2,048 bytes the image's working files need; the counts of
// files and folders are recounted first when they are still unknown.
std::uint64_t EstimateImageSectors(COrvProApp& app);

EngineError CheckDiscForData(COrvProApp& app);
EngineError CheckDiscForAudio(COrvProApp& app);
// 1 stop (a message was shown), 0 go on.
int CheckDestinationSpace(COrvProApp& app);

}  // namespace orv

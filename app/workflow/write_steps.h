// The steps of one pass of a write: building the virtual CD image of the
// project's data (create, import the last session, volume descriptor, the
// folders and files, El Torito), recording track at once (the data track,
// an image file, the audio tracks) or disc at once, and closing the
// session. Each takes the write's run state and answers an EngineError
// (0 success, 107 cancelled, kErrorAlreadyShown after its own message),
// which WriteProject reports once. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/include/zor_types.h"

namespace orv {

class COrvProApp;
class CAudioItem;
struct WriteRunState;

inline constexpr uint32_t kImageCapacitySectors = 334000;
inline constexpr EngineError kErrTooManyTracks = 212;

// The project's mappings of its track format (1 Mode 1, 2 XA, 3 audio,
// 4 CD-i); 0 for a format outside 1-4.
int SectorTypeOfTrackFormat(int trackFormat);
int SessionFormatOfTrackFormat(int trackFormat);
int CloseTypeOfTrackFormat(int trackFormat);

// The path of a temporary file in the project's working temporary folder.
std::string TempFilePath(COrvProApp& app, const char* name);

EngineError CreateVirtualImage(COrvProApp& app, WriteRunState& run);
EngineError ImportPreviousSession(COrvProApp& app, WriteRunState& run);
EngineError SetVolumeDescriptor(COrvProApp& app);
EngineError AddProjectFiles(COrvProApp& app, WriteRunState& run);
// A folder (its contents, recursively) or one file, under `dirId`.
EngineError AddFolderToImage(COrvProApp& app, int32_t dirId, const std::string& path);
EngineError RecordImageFile(COrvProApp& app, WriteRunState& run, const std::string& path);
EngineError RecordDataTrack(COrvProApp& app, WriteRunState& run);
EngineError RecordAudioTracks(COrvProApp& app, WriteRunState& run);
EngineError CloseWrittenSession(COrvProApp& app, WriteRunState& run);
EngineError RecordDiscAtOnce(COrvProApp& app, WriteRunState& run);

// Whether any file reached the image since the write began.
void ClearFilesAdded();
bool FilesAdded();

// The progress block zeroed for a new step with OnWriteProgress, keeping
// the progress dialog that is up.
void ResetWriteProgress(COrvProApp& app);

}  // namespace orv

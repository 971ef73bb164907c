// Conversion of a Wave file into a new CD-audio Wave file (44,100 Hz, 16-bit,
// stereo PCM with a 44-byte header) before it is recorded.
//
// PCM sources of 8 or 16 bits at 11,025, 22,050 or 44,100 Hz are converted
// here, showing progress (stage 200) and honouring a cancel; their output is
// padded with silence to at least 4 seconds (300 sectors). Microsoft ADPCM
// sources go through the Wave format converter. Each call keeps its own
// state; the progress callback runs on the calling thread.
#pragma once

#include <string>

#include "engine/include/zor_progress.h"

namespace orv {

enum WaveConvertResult : int {
    kWaveConverted = 1,
    kWaveFormatFailed = -1,    // ADPCM source that cannot be converted
    kWaveNotUsable = -2,       // not a usable Wave file, or cannot be opened
    kWaveCannotCreate = -3,    // the output cannot be created (it must not exist yet)
    kWaveCancelled = -4,
    kWaveWriteFailed = -69,    // a write failed: disk full, not the source's fault
};

// The name of the converted file in the working temporary folder.
inline constexpr char kWaveTempName[] = "~ORV~PRO.WAV";

// The converted file's path in `tempFolder`. A copy left behind by a run that
// ended abruptly is removed, as the conversion refuses an existing output.
std::string PrepareWaveTempFile(const std::string& tempFolder);

// Results above. `progress` (may be null) gets stage 200, the track length
// in sectors and the sectors written after each write, and its callback's
// non-zero answer cancels. No output file is left behind on failure.
int ConvertWaveToCdAudio(const std::string& sourcePath, const std::string& outputPath,
                         ProgressBlock* progress);

// True for the results that mean "One or more of the Wave files added has a
// wrong format."; a cancel or a failed write are something else.
inline bool IsWaveFormatFailure(int result) {
    return result == kWaveFormatFailed || result == kWaveNotUsable;
}

}  // namespace orv

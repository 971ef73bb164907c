// Wave header probe: reads just enough of a RIFF file to tell whether it is
// a usable Wave file (PCM or Microsoft ADPCM, mono or stereo) and where its
// samples are. It does not decode or check the samples themselves.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/include/zor_wave_info.h"

// Fills *out from the file at path. Returns 0 (also for a file that is not
// RIFF, which leaves *out as given, and for a RIFF file that is no usable
// Wave file, which clears it), 110 when the file cannot be opened, 111 when
// a read falls short (*out then holds what was read so far). The caller
// puts the path into the file-path error parameter.
int32_t WavProbeHeader(const char* path, WaveFormatInfo* out);

// Walks the chunks from offset 12 for the four-character id. True leaves
// the file at the found chunk's size field; false at the end of the file or
// on a short read. Other chunks are skipped with their pad byte.
bool WavFindChunk(std::FILE* file, const char* chunkId);

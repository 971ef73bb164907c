// What the lists and the write workflow ask of a Wave file: its format, its
// length in CD sectors, whether it is CD audio already and whether it can be
// converted to CD audio.
//
// ReadWaveInfo reads only the RIFF header, the "fmt " and the "data" chunk
// headers; the functions are independent and may run on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/include/zor_wave_info.h"

namespace orv {

// 1 when the file is a Wave file of a format this program knows (PCM of 8 or
// up to 16 bits, or Microsoft ADPCM; 1 or 2 channels; a sample rate), 0 when
// not. The data size is what the file really holds of the data chunk.
int ReadWaveInfo(const std::string& path, WaveFormatInfo& info);

// Whole seconds x 75, at least 75; 0 when the file cannot become a CD track.
uint32_t GetWaveSectors(const std::string& path);

// PCM, 2 channels, 44,100 Hz, 16 bits: recorded as it is.
bool IsCdAudioWave(const std::string& path);

// PCM of 8 or 16 bits, 1 or 2 channels, 11,025, 22,050 or 44,100 Hz.
bool IsSupportedPcmFormat(const WaveFormatInfo& info);

// What ConvertWaveToCdAudio takes: supported PCM, or ADPCM at one of the three
// rates (its coefficient table is checked when it is converted).
bool IsConvertibleWave(const WaveFormatInfo& info);

}  // namespace orv

// The Wave format converter: a Microsoft ADPCM Wave file becomes a PCM Wave
// file of 44,100 Hz, 16 bits, stereo, block by block through the ADPCM
// decoder. The source's "DISP" and "plst" chunks and the items of its
// LIST "INFO" chunk are carried over.
//
// Output layout (RIFF "WAVE"): "DISP"/"plst" copies in source order, LIST
// "INFO" (only when an item has text), "fmt " (16 bytes), "fact" (the
// source's sample count as read), "data".
//
// Every conversion keeps its state in its own WaveConversion, so conversions
// do not share anything; an unknown INFO item is asked about through the
// installed UiServices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/workflow/adpcm.h"
#include "app/workflow/wave_info_list.h"
#include "platform/win/riff.h"

namespace orv {

// Open codes of OpenRiffWave (the INFO codes 3, 4 and 5 pass through).
enum RiffWaveOpenCode : int {
    kRiffWaveOk = 0,
    kRiffWaveNoFormat = 101,
    kRiffWaveNoRecord = 104,
    kRiffWaveBadFile = 106,
    kRiffWaveNoMemory = 107,
    kRiffWaveNoFact = 108,
};

inline constexpr uint32_t kNoSampleCount = 0xFFFFFFFF;

struct RiffWaveSource {
    std::vector<uint8_t> format;  // the first "fmt ", zero-filled to at least 18 bytes
    uint32_t dataOffset = 0;      // of the first "data" chunk
    uint32_t dataSize = 0;        // of it, as far as the file holds it
    bool hasData = false;
    uint32_t sampleCount = kNoSampleCount;  // of the first "fact"
    InfoList info;
};

using WaveCodec = uint32_t (*)(const AdpcmFormat& source, const uint8_t* src,
                               const PcmFormat& target, uint8_t* dst, size_t dstCapacity,
                               uint32_t srcBytes);

struct WaveConversion {
    win::RiffFile source;
    win::RiffFile output;
    win::RiffChunk outChunk;  // the chunk being written
    win::RiffChunk outRiff;
    uint32_t sampleCount = kNoSampleCount;
    size_t sourceBufferSize = 0;
    size_t destBufferSize = 0;
    std::string sourcePath;
    std::string outputPath;
    const RiffWaveSource* sourceWave = nullptr;
    AdpcmFormat sourceFormat;
    uint32_t bytesToConvert = 0;
    std::vector<uint8_t> sourceBuffer;
    PcmFormat targetFormat;
    std::vector<uint8_t> destBuffer;
    WaveCodec codec = nullptr;
    bool outputCreated = false; // this conversion made the output file
    bool outputFailed = false;  // creating or writing the output failed
};

// ConvertWaveFile results. -69 is this build's own: the output could not be
// created or written (disk full), which is no fault of the source.
inline constexpr int kConvertOk = 1;
inline constexpr int kConvertFailed = -1;
inline constexpr int kConvertWriteFailed = -69;

// 1 converted; -1 the source cannot be converted; -69 the output could not be
// created or written. A failed conversion leaves no output file behind.
int ConvertWaveFile(const std::string& sourcePath, const std::string& outputPath);

int OpenRiffWave(const std::string& path, RiffWaveSource* record);
void CloseRiffWave(RiffWaveSource& record);

int CreateRiffWave(WaveConversion& state);
int ConvertWaveBlocks(WaveConversion& state);
// false when the output could not be completed.
bool CloseRiffWaveOut(WaveConversion& state);

// The source stands at the chunk's data; the output gets a chunk with the
// same id, size and bytes. 1 copied, 0 failed.
int CopyRiffChunk(win::RiffFile& source, win::RiffFile& output, const win::RiffChunk& chunk);

}  // namespace orv

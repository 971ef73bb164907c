// What a Wave file holds and where its samples are: filled by the engine's
// header probe and by the main program's own Wave reader, so both sides share
// one byte-packed, little-endian record of 26 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

enum WaveFormatTag : uint16_t {
    kWaveFormatNone = 0,   // RIFF, but not a usable Wave file
    kWaveFormatPcm = 1,
    kWaveFormatAdpcm = 2,  // Microsoft ADPCM
};

#pragma pack(push, 1)
struct WaveFormatInfo {
    uint16_t formatTag;      // 0: WaveFormatTag
    uint16_t channels;       // 2: 1 or 2
    uint32_t samplesPerSec;  // 4
    uint16_t bitsPerSample;  // 8: PCM 8 or 16, ADPCM 4
    uint32_t dataSize;       // 10: bytes of the data chunk
    uint32_t dataOffset;     // 14: file position of the first data byte
    uint32_t sampleFrames;   // 18: dataSize * 8 / bitsPerSample / channels
    uint32_t fileLength;     // 22: RIFF size + 8
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatInfo) == 26);
static_assert(offsetof(WaveFormatInfo, channels) == 2);
static_assert(offsetof(WaveFormatInfo, samplesPerSec) == 4);
static_assert(offsetof(WaveFormatInfo, bitsPerSample) == 8);
static_assert(offsetof(WaveFormatInfo, dataSize) == 10);
static_assert(offsetof(WaveFormatInfo, dataOffset) == 14);
static_assert(offsetof(WaveFormatInfo, sampleFrames) == 18);
static_assert(offsetof(WaveFormatInfo, fileLength) == 22);

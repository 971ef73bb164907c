// Microsoft ADPCM (Wave format tag 2, 4 bits per sample): the check that a
// source format is the standard one and can be converted, the CD-audio
// target format, and the block decoder that the Wave format converter calls
// for every block it reads.
//
// The decoder writes CD-audio frames directly (see wave_cd_frame.h); it holds
// no state between calls, so any thread may call it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orv {

inline constexpr uint16_t kWaveTagPcm = 1;
inline constexpr uint16_t kWaveTagAdpcm = 2;
// Format tag to samples per block and the seven coefficient pairs.
inline constexpr size_t kAdpcmFormatBytes = 50;

struct AdpcmCoefficients {
    int16_t coef1;
    int16_t coef2;
};

inline constexpr std::array<AdpcmCoefficients, 7> kAdpcmStandardCoefficients = {{
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232},
}};

// The 16 bytes every "fmt " chunk begins with; alone, the PCM format of the
// converted file.
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};
using PcmFormat = WaveFormat;

// The source's "fmt " chunk, read field by field (little-endian).
struct AdpcmFormat : WaveFormat {
    uint16_t extraSize = 0;
    uint16_t samplesPerBlock = 0;
    uint16_t numCoef = 0;
    std::array<AdpcmCoefficients, 7> coef{};
};

inline constexpr size_t kPcmFormatBytes = 16;

void PutPcmFormat(const PcmFormat& format, uint8_t out[kPcmFormatBytes]);
void GetWaveFormat(const uint8_t in[kPcmFormatBytes], WaveFormat& format);

// Reads the fields of a format block of at least 50 bytes; false when the
// block is shorter or its coefficient table is not seven pairs.
bool ParseAdpcmFormat(std::span<const uint8_t> block, AdpcmFormat& out);

// Most frames a block of `blockAlign` bytes can hold: two in the header, two
// codes a byte after it.
uint32_t AdpcmMaxSamplesPerBlock(uint16_t blockAlign, uint16_t channels);

// Tag 2, 4 bits, 1 or 2 channels, the seven standard coefficient pairs in
// order; and what the decoder needs to make a track of it: a sample rate of
// 11,025, 22,050 or 44,100 Hz, a block of at least 7 bytes per channel and
// between 2 and AdpcmMaxSamplesPerBlock() samples per block.
bool IsValidAdpcmFormat(std::span<const uint8_t> block);

// 1 after filling `target` with 44,100 Hz 16-bit stereo PCM for a source that
// passes IsValidAdpcmFormat; 0 otherwise.
int MakeConversionFormat(std::span<const uint8_t> source, PcmFormat& target);

// Decodes the blocks in `src` (`srcBytes` of them; a last block may be cut
// short) into CD-audio frames in `dst`, stopping when `dstCapacity` is
// reached. Returns the bytes placed; 0 when a block names a predictor the
// format does not have, or the formats cannot be converted.
uint32_t AdpcmDecodeBlock(const AdpcmFormat& source, const uint8_t* src, const PcmFormat& target,
                          uint8_t* dst, size_t dstCapacity, uint32_t srcBytes);

}  // namespace orv

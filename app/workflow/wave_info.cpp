#include "app/workflow/wave_info.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "app/workflow/adpcm.h"
#include "app/workflow/wave_cd_frame.h"
#include "platform/win/riff.h"

namespace orv {

using win::GetLE32;
using win::MakeFourCC;

namespace {

constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();

uint32_t Saturate32(uint64_t v) { return uint32_t(std::min<uint64_t>(v, kU32Max)); }

// Chunks are searched from byte 12 to the end of the file, each passed over
// with its pad byte.
bool FindChunk(win::RiffFile& file, win::FourCC id, win::RiffChunk& chunk) {
    if (file.Seek(12, SEEK_SET) != 12) return false;
    chunk = win::RiffChunk{};
    chunk.id = id;
    return file.Descend(chunk, nullptr, win::RiffFind::Chunk) == win::RiffError::None;
}

int ReadInfo(win::RiffFile& file, WaveFormatInfo& info) {
    uint8_t head[12];
    if (file.Read(head, sizeof head) != int64_t(sizeof head)) return 0;
    if (GetLE32(head) != win::kFourCCRiff || GetLE32(head + 8) != MakeFourCC('W', 'A', 'V', 'E'))
        return 0;
    info.fileLength = Saturate32(uint64_t(GetLE32(head + 4)) + 8);

    win::RiffChunk chunk;
    if (!FindChunk(file, MakeFourCC('f', 'm', 't', ' '), chunk) || chunk.size < 16) return 0;
    uint8_t fmt[16];
    if (file.Read(fmt, sizeof fmt) != int64_t(sizeof fmt)) return 0;
    WaveFormat format;
    GetWaveFormat(fmt, format);
    const uint16_t tag = format.formatTag;
    const uint16_t channels = format.channels;
    const uint32_t rate = format.samplesPerSec;
    uint16_t bits = format.bitsPerSample;
    if (tag != kWaveTagPcm && tag != kWaveTagAdpcm) return 0;
    if (channels != 1 && channels != 2) return 0;
    // A rate or a depth of 0 would divide by zero in every length computed later.
    if (rate == 0 || bits == 0) return 0;
    if (tag == kWaveTagPcm) {
        // Up to 16 bits the samples sit in 16-bit containers; above that they
        // do not, and reading them as 16-bit would be noise.
        if (bits > 16) return 0;
        if (bits > 8) bits = 16;
    } else if (bits != 4) {
        return 0;
    }

    if (!FindChunk(file, MakeFourCC('d', 'a', 't', 'a'), chunk)) return 0;
    // A truncated file, or a streaming writer's 0xFFFFFFFF, promises more
    // than there is: take what the file holds.
    const uint64_t length = file.Length();
    const uint64_t present = length > chunk.dataOffset ? length - chunk.dataOffset : 0;
    const uint32_t dataSize = uint32_t(std::min<uint64_t>(chunk.size, present));

    info.formatTag = tag;
    info.channels = channels;
    info.samplesPerSec = rate;
    info.bitsPerSample = bits;
    info.dataSize = dataSize;
    info.dataOffset = Saturate32(chunk.dataOffset);
    info.sampleFrames = Saturate32(uint64_t(dataSize) * 8 / bits / channels);
    return 1;
}

}  // namespace

int ReadWaveInfo(const std::string& path, WaveFormatInfo& info) {
    info = WaveFormatInfo{};
    win::RiffFile file;
    if (file.Open(path, win::RiffFile::Mode::Read, 4096) != win::RiffError::None) return 0;
    const int usable = ReadInfo(file, info);
    if (!usable) info = WaveFormatInfo{};
    return usable;
}

bool IsSupportedPcmFormat(const WaveFormatInfo& info) {
    return info.formatTag == kWaveTagPcm && (info.bitsPerSample == 8 || info.bitsPerSample == 16) &&
           (info.channels == 1 || info.channels == 2) && CdFrameRepeat(info.samplesPerSec) != 0;
}

bool IsConvertibleWave(const WaveFormatInfo& info) {
    if (info.formatTag == kWaveTagAdpcm) return CdFrameRepeat(info.samplesPerSec) != 0;
    return IsSupportedPcmFormat(info);
}

uint32_t GetWaveSectors(const std::string& path) {
    WaveFormatInfo info;
    if (!ReadWaveInfo(path, info) || !IsConvertibleWave(info)) return 0;
    const uint32_t seconds = info.sampleFrames / info.samplesPerSec;
    return seconds ? seconds * 75 : 75;
}

bool IsCdAudioWave(const std::string& path) {
    WaveFormatInfo info;
    return ReadWaveInfo(path, info) && info.formatTag == kWaveTagPcm && info.channels == 2 &&
           info.samplesPerSec == kCdSampleRate && info.bitsPerSample == 16;
}

}  // namespace orv

// Wave header probe: the RIFF chunk walk and the format checks.
#include "engine/image/wave_probe.h"

#include <cstring>
#include <memory>

namespace {

constexpr int32_t kErrOpenFile = 110;
constexpr int32_t kErrReadFile = 111;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool ReadBytes(std::FILE* f, void* out, size_t n) { return std::fread(out, 1, n, f) == n; }

bool ReadLE16(std::FILE* f, uint16_t* v) {
    uint8_t b[2];
    if (!ReadBytes(f, b, 2)) return false;
    *v = uint16_t(b[0] | b[1] << 8);
    return true;
}

bool ReadLE32(std::FILE* f, uint32_t* v) {
    uint8_t b[4];
    if (!ReadBytes(f, b, 4)) return false;
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// PCM is stored in whole bytes per sample: 9-16 significant bits travel in
// 16, and wider samples keep their own width so that they are never taken
// for CD audio.
// The width is counted in 32 bits: depths of 65,529 and more round up past
// the 16-bit field (and would read as 0).
uint32_t PcmContainerBits(uint16_t bits) {
    if (bits <= 8) return bits;
    if (bits <= 16) return 16;
    return (bits + 7u) / 8u * 8u;
}

uint32_t Saturated32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

}  // namespace

bool WavFindChunk(std::FILE* file, const char* chunkId) {
    if (fseeko(file, 12, SEEK_SET) != 0) return false;
    for (;;) {
        char id[4];
        if (!ReadBytes(file, id, 4)) return false;
        if (std::memcmp(id, chunkId, 4) == 0) return true;
        uint32_t size;
        if (!ReadLE32(file, &size)) return false;
        // RIFF chunks start on even offsets: an odd-sized one is followed by
        // a pad byte.
        const off_t skip = off_t(size) + (size & 1);
        if (fseeko(file, skip, SEEK_CUR) != 0) return false;
    }
}

int32_t WavProbeHeader(const char* path, WaveFormatInfo* out) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return kErrOpenFile;
    std::FILE* f = file.get();

    char tag[4];
    if (!ReadBytes(f, tag, 4)) return kErrReadFile;
    if (std::memcmp(tag, "RIFF", 4) != 0) return 0;

    uint32_t riffSize;
    if (!ReadLE32(f, &riffSize)) return kErrReadFile;
    out->fileLength = Saturated32(uint64_t(riffSize) + 8);
    if (!ReadBytes(f, tag, 4)) return kErrReadFile;
    auto unusable = [out] {
        *out = WaveFormatInfo{};
        return 0;
    };
    if (std::memcmp(tag, "WAVE", 4) != 0) return unusable();

    // The record is packed: fields are read into locals, never through
    // pointers to its (unaligned) members.
    if (!WavFindChunk(f, "fmt ")) return unusable();
    uint32_t ignored32, value32;
    uint16_t ignored16, value16;
    if (!ReadLE32(f, &ignored32)) return kErrReadFile;  // chunk size
    if (!ReadLE16(f, &value16)) return kErrReadFile;
    out->formatTag = value16;
    if (value16 != kWaveFormatPcm && value16 != kWaveFormatAdpcm) return unusable();
    if (!ReadLE16(f, &value16)) return kErrReadFile;
    out->channels = value16;
    if (value16 != 1 && value16 != 2) return unusable();
    if (!ReadLE32(f, &value32)) return kErrReadFile;
    out->samplesPerSec = value32;
    if (!ReadLE32(f, &ignored32)) return kErrReadFile;  // byte rate
    if (!ReadLE16(f, &ignored16)) return kErrReadFile;  // block alignment
    if (!ReadLE16(f, &value16)) return kErrReadFile;
    if (out->formatTag == kWaveFormatPcm) {
        // A depth of 0 has no samples to count.
        uint32_t width = PcmContainerBits(value16);
        if (width == 0 || width > UINT16_MAX) return unusable();
        value16 = uint16_t(width);
    } else if (value16 != 4) {
        return unusable();
    }
    out->bitsPerSample = value16;

    if (!WavFindChunk(f, "data")) return unusable();
    if (!ReadLE32(f, &value32)) return kErrReadFile;
    out->dataSize = value32;
    out->dataOffset = uint32_t(ftello(f));
    // In 64 bits: data of 512 MB and more (a long CD track) would overflow.
    out->sampleFrames = Saturated32(uint64_t(value32) * 8 / out->bitsPerSample / out->channels);
    return 0;
}

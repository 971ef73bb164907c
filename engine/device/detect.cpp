// File and track detection, ISRC and catalog number formatting.
#include "engine/device/detect.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/core/instance.h"
#include "engine/core/port.h"
#include "engine/device/driver_ops.h"
#include "engine/device/drv_scan.h"
#include "engine/device/sector_format.h"
#include "engine/image/wave_probe.h"

namespace {

// Finds out how the sectors of an image file or a disc track are laid out, and separately
// normalizes ISRC and UPC texts. Both detection exports clear the result fields, get the first
// sectors into a work buffer through DetectTrackContent and let DetectDescriptor judge each
// identifier found there. A file is first probed as a CD-quality wave, which skips the search.
// Content without a usable descriptor counts as raw audio and still succeeds. For a track,
// readMode is an input first and a result afterwards, so it is fetched before the search can
// overwrite it.
constexpr size_t kFileBufferSize = 37632;
constexpr size_t kTrackBufferSize = 32768;
constexpr size_t kFileSearchEnd = 47040;  // 20 raw sectors
constexpr size_t kTrackSearchEnd = 100;
// Leaves room for the largest layout: an identifier at 25 in a 2352-byte sector comes again at
// 2377.
constexpr size_t kDistanceEnd = 2400;
constexpr int kMaxDescriptors = 16;

// Compares five bytes without a length, so the caller checks that p + 5 stays inside the buffer.
bool IsIdentifier(const uint8_t* p) {
    return std::memcmp(p, "CD001", 5) == 0 || std::memcmp(p, "CD-I ", 5) == 0;
}

// Leaves readMode alone, because ZorDetectTrack takes it from the caller; ZorDetectFile zeroes it
// itself.
void ClearOutputs(DetectInfo* info) {
    info->sectorSize = 0;
    info->dataBytes = 0;
    info->dataOffset = 0;
    info->sectorType = 0;
    std::memset(info->systemId, 0, sizeof info->systemId);
    std::memset(info->volumeId, 0, sizeof info->volumeId);
    std::memset(info->year, 0, sizeof info->year);
    std::memset(info->dateTime, 0, sizeof info->dateTime);
    info->pathTable = 0;
    info->volumeSpace = 0;
}

// The answer when no descriptor is accepted. dataBytes keeps what the caller stored, so a file
// still reports its size.
void SetRawAudio(DetectInfo* info) {
    info->sectorType = kSectorAudio;
    info->sectorSize = 2352;
    info->dataOffset = 0;
    info->readMode = 0;
}

// The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more would
// reach the sign bit.
uint32_t Le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

void Text(char* out, size_t size, const uint8_t* from, size_t count) {
    DrvCopyText(out, size, reinterpret_cast<const char*>(from), count);
}

}  // namespace

// Works in two phases: everything that can reject the candidate comes before the first write to
// `info`, so a false answer leaves it untouched and the caller can go on searching.
bool DetectDescriptor(const uint8_t* data, size_t length, size_t candidate, int64_t filePosition,
                      DetectInfo* info) {
    // The type byte sits just before the identifier, so a candidate at 0 is refused. The length
    // test also keeps length - 5 below from wrapping around.
    if (candidate < 1 || candidate + 5 > length || !IsIdentifier(data + candidate)) return false;
    size_t distance = 0;
    for (size_t j = candidate + 1; j <= std::min(kDistanceEnd, length - 5); ++j) {
        if (std::memcmp(data + j, data + candidate, 5) == 0) {
            distance = j - candidate;
            break;
        }
    }
    // A lone identifier gives no sector size, so it is refused.
    if (distance == 0) return false;
    const uint8_t* d = data + candidate - 1;  // the descriptor, from its type byte
    const size_t typeAt = candidate - 1;
    const size_t available = length - typeAt;

    const bool cdi = std::memcmp(data + candidate, "CD-I ", 5) == 0;
    bool xa = cdi || (available >= 1032 && std::memcmp(d + 1024, "CD-XA001", 8) == 0);
    if (filePosition >= 0) {
        // The remainder is the type byte's offset in its sector. An XA sector has an 8-byte
        // subheader, after 16 bytes of sync and header when raw. For example, 37656 % 2352 = 24
        // means XA, while a Mode 1 raw sector gives 16.
        const int64_t within = filePosition % static_cast<int64_t>(distance);
        xa = xa || ((distance == 2336 || distance == 2056) && within == 8) ||
             (distance == 2352 && within == 24);
    } else {
        // The same rule for a buffer that starts on a sector boundary: the identifier is one past
        // the type byte, so 8 becomes 9 and 24 becomes 25.
        xa = xa || candidate == 9 || candidate == 25;
    }
    int32_t type, mode;
    switch (distance) {
        case 2048: type = xa ? kSectorForm1Data : kSectorMode1Data; mode = xa ? 4 : 1; break;
        // 2056 is 2048 data bytes plus the subheader, a size that exists only with XA.
        case 2056: if (!xa) return false; type = kSectorForm1SubHeader; mode = 4; break;
        case 2336: type = xa ? kSectorMixedCooked : kSectorMode1Cooked; mode = xa ? 3 : 1; break;
        case 2352: type = xa ? kSectorMixedRaw : kSectorMode1Raw; mode = xa ? 3 : 1; break;
        default: return false;
    }
    // The last field read is the seconds pair at 825 and 826, so 827 bytes must be there.
    if (available < 827) return false;
    info->sectorType = type;
    info->readMode = static_cast<uint32_t>(mode);
    info->sectorSize = static_cast<uint32_t>(distance);
    info->dataOffset = 0;
    Text(info->systemId, sizeof info->systemId, d + 8, 32);
    Text(info->volumeId, sizeof info->volumeId, d + 40, 32);
    Text(info->year, sizeof info->year, d + 813, 4);
    // Month, day, hour, minute and second, two digits each, with the third byte for the
    // terminating zero.
    for (int i = 0; i < 5; ++i) Text(info->dateTime[i], 3, d + 817 + 2 * i, 2);
    const uint32_t little = Le32(d + 140), big = Be32(d + 148);
    info->volumeSpace = static_cast<int32_t>(cdi ? Be32(d + 84) : Le32(d + 80));
    // Only descriptors wholly inside the bytes read count.
    int count = 0;
    for (size_t at = candidate; count < kMaxDescriptors && at + 5 <= length &&
                                std::memcmp(data + at, data + candidate, 5) == 0;
         at += distance)
        ++count;
    // The sectors between the last descriptor and the nearer path table. Descriptors start at
    // sector 16, so with tables at 20 and 22 and two descriptors the result is 20 - 16 - 2 = 2.
    info->pathTable = static_cast<int32_t>(std::min(little, big)) - 16 - count;
    return true;
}

EngineError DetectTrackContent(EngineHandle handle, DetectInfo* info, int32_t source, int file,
                               size_t bufferSize, uint8_t* buffer) {
    if (source == kDetectFile) {
        // Whole raw sectors from the start; a candidate is read again from
        // its type byte so that the descriptor begins the buffer.
        const size_t chunk = bufferSize / 2352 * 2352;
        int64_t position = 0;
        while (static_cast<size_t>(position) < kFileSearchEnd) {
            OsSeekFile(file, position, 0);
            const int64_t got = OsReadFile(file, buffer, chunk);
            if (got <= 0) break;
            const size_t length = static_cast<size_t>(got);
            size_t next = length;  // where the following chunk starts
            bool reread = false;
            // The very first byte of the file has no type byte before it; in later chunks that
            // byte lies at position - 1.
            for (size_t p = position == 0 ? 1 : 0; p + 5 <= length; ++p) {
                if (static_cast<size_t>(position) + p > kFileSearchEnd) break;
                if (buffer[p] != 'C' || !IsIdentifier(buffer + p)) continue;
                const int64_t typeAt = position + static_cast<int64_t>(p) - 1;
                OsSeekFile(file, typeAt, 0);
                // This overwrites the chunk being scanned, so after a rejected candidate the scan
                // can't continue in the buffer and the outer loop reads afresh.
                const int64_t again = OsReadFile(file, buffer, bufferSize);
                if (again < 2352) {
                    SetRawAudio(info);
                    return kErrOk;
                }
                if (DetectDescriptor(buffer, static_cast<size_t>(again), 1, typeAt, info))
                    return kErrOk;
                next = p + 1;  // go on after the candidate
                reread = true;
                break;
            }
            if (!reread && length < chunk) break;  // the file ends
            // Stepping back 4 bytes catches a five-byte identifier split between two chunks: after
            // 37632 bytes the next read starts at 37628.
            position += static_cast<int64_t>(reread ? next : length - 4);
        }
        SetRawAudio(info);
        return kErrOk;
    }

    const int32_t mode = static_cast<int32_t>(info->readMode);
    uint32_t sectorSize;
    if (source == kDetectRecorder)
        sectorSize = mode == 1 ? 2048 : 2352;
    else
        sectorSize = mode == 0 ? 2352 : (mode == 1 ? 2048 : 2336);
    // Whole sectors only: 16 of 2048 bytes, 14 of 2336 or 13 of 2352 fit in the 32768-byte buffer.
    const uint32_t sectors = static_cast<uint32_t>(bufferSize / sectorSize);
    std::memset(buffer, 0, bufferSize);
    // An ISO 9660 volume keeps its descriptors from its 17th sector on, so the first sector read
    // should hold one and a search of its first 100 bytes is enough.
    const uint32_t start = static_cast<uint32_t>(info->startSector) + 16;
    EngineError error = source == kDetectRecorder
                            ? (g_currentDriver ? g_currentDriver->DrvReadBlocks(start, sectors, buffer)
                                               : kErrNoDriver)
                            : ZorReadBlocksSCSIDevices(handle, start, sectors, buffer, 3, 10);
    if (error != kErrOk) return error;
    const size_t length = static_cast<size_t>(sectors) * sectorSize;
    for (size_t p = 1; p <= kTrackSearchEnd && p + 5 <= length; ++p)
        if (buffer[p] == 'C' && DetectDescriptor(buffer, length, p, -1, info)) return kErrOk;
    SetRawAudio(info);
    return kErrOk;
}

ZOR_API EngineError ZorDetectFile(EngineHandle handle, DetectInfo* info) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!info) return kErrInvalidParameter;
    ClearOutputs(info);
    info->readMode = 0;
    // The extra byte terminates a path that fills the whole field.
    char path[sizeof info->path + 1] = {};
    std::memcpy(path, info->path, sizeof info->path);
    const int file = OsOpenFile(path, kOsReadOnly);
    if (file < 0) {
        ErrParamSetFilePath(path);
        return kErrOpenFile;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kFileBufferSize]);
    if (!buffer) {
        OsCloseFile(file);
        return kErrOutOfMemory;
    }
    const int64_t size = OsFileSize(path, 0);
    if (size <= 0) {
        OsCloseFile(file);
        ErrParamSetFilePath(path);
        return kErrReadFile;
    }
    info->dataBytes = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
    WaveFormatInfo wave;
    // Zeroed first, so a probe that fills nothing in cannot match the format test below.
    std::memset(&wave, 0, sizeof wave);
    WavProbeHeader(path, &wave);
    if (wave.formatTag == kWaveFormatPcm && wave.channels == 2 && wave.samplesPerSec == 44100 &&
        wave.bitsPerSample == 16) {
        info->sectorType = kSectorWave;
        info->sectorSize = 2352;
        info->dataOffset = static_cast<int32_t>(wave.dataOffset);
        const int64_t rest = std::max<int64_t>(size - wave.dataOffset, 0);
        // The header's size is capped by what the file holds: with data at 44 in a 1,044-byte
        // file, a claimed 5,000 becomes 1,000.
        info->dataBytes = static_cast<int32_t>(std::min<int64_t>(wave.dataSize, rest));
        info->readMode = 0;
        OsCloseFile(file);
        return kErrOk;
    }
    const EngineError error =
        DetectTrackContent(handle, info, kDetectFile, file, kFileBufferSize, buffer.get());
    OsCloseFile(file);
    return error;
}

ZOR_API EngineError ZorDetectTrack(EngineHandle handle, DetectInfo* info) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!info) return kErrInvalidParameter;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kTrackBufferSize]);
    // Comes before ClearOutputs, so running out of memory leaves the caller's fields as they were.
    if (!buffer) return kErrOutOfMemory;
    ClearOutputs(info);
    const int32_t mode = static_cast<int32_t>(info->readMode);
    if (info->device) {
        EngineError error =
            ZorSetReadBlocksSCSIDevices(handle, info->device, mode, info->startSector, 0);
        if (error != kErrOk) return error;
        error = DetectTrackContent(handle, info, kDetectSourceDrive, -1, kTrackBufferSize,
                                   buffer.get());
        // Runs whether or not the detection failed, to pair with the set-up above; the detection's
        // error is the one returned.
        ZorResetReadBlocksSCSIDevices(handle, info->device);
        return error;
    }
    if (!g_currentDriver) return kErrNoDriver;
    EngineError error = g_currentDriver->DrvSetReadMode(mode, 0, nullptr);
    if (error != kErrOk) return error;
    DetectTrackContent(handle, info, kDetectRecorder, -1, kTrackBufferSize, buffer.get());
    return g_currentDriver->DrvSetReadMode(1, 0, nullptr);
}

namespace {

// Checks `total` characters, the first `alnum` letters or digits (upper-
// cased) and the rest digits; pads a short text with '0'. An invalid
// character ends the text there.
bool FormatCode(char* text, size_t total, size_t alnum) {
    if (!text || text[0] == 0) return true;
    // Has to be remembered, since the first pad overwrites the terminating zero and whatever lies
    // behind it must not be read as text.
    bool ended = false;
    for (size_t i = 0; i < total; ++i) {
        if (!ended && text[i] == 0) ended = true;
        if (ended) {
            text[i] = '0';
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool ok = i < alnum ? digit || letter : digit;
        if (!ok) {
            text[i] = 0;
            return false;
        }
        if (i < alnum && c >= 'a' && c <= 'z') text[i] = static_cast<char>(c - 'a' + 'A');
    }
    // Cuts a longer text, and means the buffer needs total + 1 bytes even when the text is short.
    text[total] = 0;
    return true;
}

}  // namespace

// Needs 13 bytes. "usab112" becomes "USAB11200000"; "US-1" is cut to "US" and answers false.
ZOR_API bool ZorFormatISRC(char* text) { return FormatCode(text, 12, 5); }
// Needs 14 bytes; with no letter positions, any character but a digit fails.
ZOR_API bool ZorFormatUPC(char* text) { return FormatCode(text, 13, 0); }

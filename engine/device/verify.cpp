// ZorVerify: reads a recorded track back and compares it sector by sector
// with its source, the open image streamed again or a file read with the
// same geometry as when it was recorded. VerifySink is the comparison,
// usable as the streamer's image sink.
//
// Used from the engine caller's thread; no writer thread runs.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/core/error_stack.h"
#include "engine/core/instance.h"
#include "engine/core/port.h"
#include "engine/device/driver_ops.h"
#include "engine/device/record_session.h"
#include "engine/device/sector_format.h"
#include "engine/device/stream_tracks.h"
#include "engine/device/verify.h"
#include "engine/image/progress_hooks.h"
#include "engine/image/stream.h"
#include "engine/image/vcd_context.h"
#include "engine/image/vcd_exports.h"
#include "engine/include/zor_detect.h"
#include "engine/include/zor_recorder.h"
#include "engine/include/zor_vcd.h"

namespace {

// Describes one source sector against one sector as the drive returns it. CompareOnce converts the
// source only when sourceSize and compareSize differ; when they are equal the source bytes are
// compared as they are.
struct Geometry {
    int32_t readMode = 0;
    int32_t sourceType = 0;
    uint32_t sourceSize = 0;
    uint32_t compareSize = 0;
};

// Read mode and sector sizes by the source's SectorType; false for types
// with no single size.
bool FileGeometry(int32_t type, Geometry* g) {
    g->sourceType = type;
    g->sourceSize = uint32_t(RecordSectorSize(type));
    // VerifySink and FileGeometryOf divide by sourceSize, so a type without a size must be refused
    // here.
    if (g->sourceSize == 0) return false;
    switch (type) {
        case kSectorWave:
        case kSectorAudio:
            g->readMode = kReadAudio;
            g->compareSize = 2352;
            break;
        case kSectorMode1Data:
        case kSectorMode1Cooked:
        case kSectorMode1Raw:
            g->readMode = kReadMode1;
            g->compareSize = 2048;
            break;
        case kSectorMode2:
        case kSectorMode2Raw:
            g->readMode = kReadMode2;
            g->compareSize = 2336;
            break;
        // Any other type that has a size is read in mixed mode 2 and compared over 2352 bytes a
        // sector.
        default:
            g->readMode = kReadMode2Mixed;
            g->compareSize = 2352;
            break;
    }
    return true;
}

// Decides whether a track may be read in the chosen read mode. Audio, mode 1 and the range from
// kTrackMode2Mixed to kTrackForm2 each demand their own read mode; a track mode outside these is
// accepted with any.
bool TrackSuits(int32_t trackMode, int32_t readMode) {
    if (trackMode == kTrackAudio) return readMode == kReadAudio;
    if (trackMode == kTrackMode1) return readMode == kReadMode1;
    if (trackMode >= kTrackMode2Mixed && trackMode <= kTrackForm2) return readMode == kReadMode2Mixed;
    return true;
}

// Owns the memory of one run. It is a local of RunVerify, while VerifyState holds plain pointers
// into it, so those pointers are good only until RunVerify returns.
struct Buffers {
    std::unique_ptr<uint8_t[]> source, converted, read;
};

// Progress of the one running verify, kept in a global because VerifySink takes no context.
// `position` counts from the start of the track and `result` is final once it is not zero.
struct VerifyState {
    Geometry geometry;
    TrackEntry track{};
    uint32_t readable = 0;  // sectors of the track that can be read
    uint32_t position = 0;  // sectors compared
    // The most sectors compared in one step; RunVerify derives it from the drive's buffer size and
    // sizes the three buffers by it.
    uint32_t pieceSectors = 0;
    EngineError result = 0;
    uint8_t* source = nullptr;
    uint8_t* converted = nullptr;
    uint8_t* read = nullptr;
};
VerifyState g_verify;

// One read and compare of `sectors` at the current position.
EngineError CompareOnce(uint32_t sectors) {
    VerifyState& v = g_verify;
    const Geometry& g = v.geometry;
    // With a track starting at sector 1000 and 64 sectors already compared, the next read begins
    // at 1064.
    const uint32_t address = uint32_t(v.track.startSector) + v.position;
    if (EngineError e = g_currentDriver->DrvReadBlocks(address, sectors, v.read)) return e;
    // The source goes to the compare layout only: the drive's read builds
    // no sync, header or parity either, so none is made here.
    const uint8_t* compare = v.source;
    if (g.sourceSize != g.compareSize) {
        if (SectConvert(v.converted, v.source, SectorType(g.sourceType), g.compareSize, 0, sectors,
                        address + 150, 0) == 0)
            return kErrInvalidParameter;
        compare = v.converted;
    }
    // The first sector that differs fails the whole piece. Its index is not kept: VerifySink
    // records the sector at the end of the piece.
    for (uint32_t i = 0; i < sectors; ++i) {
        if (std::memcmp(compare + size_t(i) * g.compareSize, v.read + size_t(i) * g.compareSize,
                        g.compareSize) != 0)
            return kErrVerifySector;
    }
    return kErrOk;
}

}  // namespace

// The comparison of `bytes` of source in the source buffer; answers the
// source buffer for the next piece, or null when the result is set.
uint8_t* VerifySink(uint32_t bytes, ProgressBlock* block) {
    VerifyState& v = g_verify;
    // Once a result is set, later calls answer null without touching the drive.
    if (v.result != kErrOk) return nullptr;
    if (bytes == 0) return v.source;
    const uint32_t sectors = bytes / v.geometry.sourceSize;
    // Checked before the drive reads, so nothing of a piece that runs past the end is compared.
    // With 300 readable sectors and position 298, a piece of 4 reaches 302 and ends as
    // kErrTrackShorter.
    if (v.position + sectors > v.readable) {
        v.result = kErrTrackShorter;
        return nullptr;
    }
    // Goes round again only when the callback answers -1. `position` has not moved by then, so
    // CompareOnce reads the same addresses against the unchanged source buffer.
    for (;;) {
        EngineError failure = CompareOnce(sectors);
        ErrParamSetSector(v.position + sectors);
        // Without a block there is nobody to ask for another read, so the first outcome stands.
        if (!block) {
            v.result = failure;
            break;
        }
        block->done = v.position + sectors;
        if (failure == kErrOk) {
            // A cancel becomes the result only after a piece that matched. After a failed piece,
            // any answer but -1, a cancel included, leaves the failure itself as the result.
            if (block->callback && block->callback(block) == int32_t(kErrCancelled)) v.result = kErrCancelled;
            break;
        }
        // The block is borrowed to report the failure, so its stage and error are put back before
        // the answer is acted on, for a repeated read as well.
        const int32_t stage = block->stage;
        const uint32_t code = block->error;
        block->stage = kStageVerifyMismatch;
        block->error = failure;
        const int32_t answer = block->callback ? block->callback(block) : 0;
        block->stage = stage;
        block->error = code;
        if (answer == -1) continue;  // the user asks for another read of the same sectors
        v.result = failure;
        break;
    }
    if (v.result != kErrOk) return nullptr;
    v.position += sectors;
    return v.source;
}

namespace {

// Adapts VerifySink to the streamer's sink interface. A negative size compares nothing and only
// answers the current result; otherwise the code is filled in from that result when no buffer
// comes back.
ImageSinkAnswer VerifyImageSink(void*, int32_t size, ProgressBlock* block) {
    ImageSinkAnswer answer;
    if (size < 0) {
        answer.code = g_verify.result;
        return answer;
    }
    answer.buffer = VerifySink(uint32_t(size), block);
    if (!answer.buffer) answer.code = g_verify.result;
    return answer;
}

// Takes path, mode and length from the open image. The path is copied into the request because
// RunVerify shows it in the progress block.
EngineError ImageGeometry(EngineHandle handle, RecordRequest& request, uint32_t* length) {
    char path[ZOR_VCD_PATH_SIZE] = {};
    uint32_t mode = 0;
    if (EngineError e = ZorInfoVcd(handle, path, &mode, length, nullptr, nullptr, nullptr, nullptr))
        return e;
    RecordCopyText(request.path, sizeof request.path, path);
    Geometry& g = g_verify.geometry;
    // Bit 0 of the mode selects 2048-byte mode 1 sectors; otherwise sectors are raw with 2352
    // bytes. Source and compare sizes are equal in both cases, so an image is never converted.
    if (mode & 1) {
        g = Geometry{kReadMode1, kSectorMode1Data, 2048, 2048};
    } else {
        const int32_t type = request.sectorType == kSectorMixedRaw ? kSectorMixedRaw : kSectorForm1Raw;
        g = Geometry{kReadMode2Mixed, type, 2352, 2352};
    }
    return kErrOk;
}

// The part of the file that holds track data: where it begins, its size in bytes, and its size in
// sectors without any pad.
struct FileSource {
    int64_t offset = 0;
    int64_t bytes = 0;
    uint32_t dataSectors = 0;
};

EngineError FileGeometryOf(EngineHandle handle, RecordRequest& request, FileSource* file,
                           uint32_t* length) {
    if (!FileGeometry(request.sectorType, &g_verify.geometry)) return kErrInvalidParameter;
    // One byte longer than the request's field and zeroed, so a path that fills the field
    // completely is still terminated.
    char path[sizeof request.path + 1] = {};
    std::memcpy(path, request.path, sizeof request.path);
    const int64_t size = OsFileSize(path, 0);
    if (size < 0) {
        ErrParamSetFilePath(path);
        return kErrReadFile;
    }
    file->bytes = size;
    if (request.sectorType == kSectorWave) {
        // Where recording took the samples from, whatever the header's size.
        DetectInfo info;
        std::memset(&info, 0, sizeof info);
        RecordCopyText(info.path, sizeof info.path, path);
        if (EngineError e = ZorDetectFile(handle, &info)) return e;
        file->offset = info.dataOffset;
        file->bytes = std::max(int32_t{info.dataBytes}, 0);
    }
    const uint32_t s = g_verify.geometry.sourceSize;
    // Rounds up to whole sectors: 5000 bytes at 2048 a sector give 3, the last holding 904 bytes
    // that CompareFile fills up with zeros.
    const uint32_t data = uint32_t((file->bytes + s - 1) / s);
    // Kept apart from the padded length because RunVerify may drop pad the track lacks. With 200
    // data sectors padded to 300 and a track of 250, it compares max(200, min(300, 250)) = 250.
    file->dataSectors = data;
    // The pad is the larger of two needs, not their sum: 50 sectors short of kMinTrackData with
    // minPadSectors at 150 gives 150.
    uint32_t pad = data < uint32_t(kMinTrackData) ? uint32_t(kMinTrackData) - data : 0;
    pad = std::max<uint32_t>(pad, uint32_t(std::max(int32_t{request.minPadSectors}, 0)));
    *length = data + pad;
    return kErrOk;
}

// Without a block or a callback this answers 0, which callers take as permission to go on.
int32_t Callback(ProgressBlock* block) {
    return block && block->callback ? block->callback(block) : 0;
}

// Step 4: the wanted track, from the last session backwards.
EngineError FindTrack(EngineHandle handle, int32_t wanted, ProgressBlock* block) {
    DiscInfo disc;
    if (EngineError e = ZorDiscInfo(handle, &disc)) return e;
    auto session = std::make_unique<SessionInfo>();
    for (int32_t s = disc.sessions; s >= 1; --s) {
        std::memset(session.get(), 0, sizeof *session);
        session->session = s;
        if (EngineError e = ZorSessionInfo(handle, session.get())) return e;
        if (Callback(block) == int32_t(kErrCancelled)) return kErrCancelled;
        // Bounds the reported count, since it indexes the session's track array.
        const int32_t tracks = std::clamp(int32_t{session->tracks}, 0, kMaxSessionTracks);
        for (int32_t t = tracks - 1; t >= 0; --t) {
            const TrackEntry& entry = session->track[t];
            // The first entry at or below the wanted number decides, which relies on ascending
            // numbers. With tracks 1, 2 and 4 and 3 wanted, 4 is skipped and 2 ends the search
            // with kErrNoVerifyTrack.
            if (entry.trackNumber > wanted) continue;
            if (entry.trackNumber < wanted || !TrackSuits(entry.mode, g_verify.geometry.readMode))
                return kErrNoVerifyTrack;
            g_verify.track = entry;
            if (block) block->track = entry.trackNumber;
            return kErrOk;
        }
    }
    return kErrNoVerifyTrack;
}

// Takes the streamer's place for a file: fills the source buffer piece by piece and hands each to
// VerifySink, which advances `position` and so drives the loop.
EngineError CompareFile(const char* path, const FileSource& file, uint32_t length, ProgressBlock* block) {
    VerifyState& v = g_verify;
    const int fd = OsOpenFile(path, kOsReadOnly);
    if (fd < 0) {
        ErrParamSetFilePath(path);
        return kErrOpenFile;
    }
    if (OsSeekFile(fd, file.offset, 0) != file.offset) {
        OsCloseFile(fd);
        ErrParamSetFilePath(path);
        return kErrReadFile;
    }
    const uint32_t s = v.geometry.sourceSize;
    int64_t left = file.bytes;
    while (v.position < length && v.result == kErrOk) {
        const uint32_t sectors = std::min(v.pieceSectors, length - v.position);
        const size_t want = size_t(sectors) * s;
        size_t got = 0;
        if (left > 0) {
            // Never reads beyond `left`, so whatever follows a wave file's samples stays out of
            // the comparison. Once `left` is 0, the remaining pieces are all zeros and check the
            // pad.
            const int64_t r = OsReadFile(fd, v.source, size_t(std::min<int64_t>(int64_t(want), left)));
            if (r < 0) {
                OsCloseFile(fd);
                ErrParamSetFilePath(path);
                return kErrReadFile;
            }
            got = size_t(r);
            left -= r;
        }
        std::memset(v.source + got, 0, want - got);  // a short read and the pad are zeros
        // The answered pointer is not needed, as the loop condition looks at `result` itself.
        VerifySink(uint32_t(want), block);
    }
    OsCloseFile(fd);
    if (v.result != kErrOk) return v.result;
    // Reached only when every source sector matched; the track still has readable sectors the
    // source does not cover.
    if (length < v.readable) return kErrSourceShorter;
    return kErrOk;
}

EngineError RunVerify(EngineHandle handle, RecordRequest& request, ProgressBlock* block) {
    VerifyState& v = g_verify;
    if (EngineError e = ZorGetDrvCapabilities(handle, &g_capsCopy)) return e;
    // Shifting by 11 divides by 2048: a 65536-byte buffer gives 32 sectors. A negative size or one
    // below 2048 gives 1, so the compare loop always advances.
    v.pieceSectors = std::max<uint32_t>(uint32_t(std::max(int32_t{g_capsCopy.writerBufferBytes}, 0)) >> 11, 1);
    const size_t bytes = size_t(v.pieceSectors + 1) * kRawSectorSize;
    Buffers buffers{std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]()),
                    std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]()),
                    std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]())};
    if (!buffers.source || !buffers.converted || !buffers.read) return kErrOutOfMemory;
    v.source = buffers.source.get();
    v.converted = buffers.converted.get();
    v.read = buffers.read.get();
    VcdImageTrackClear();

    uint32_t length = 0;
    FileSource file;
    // The geometry has to be known before FindTrack, which checks the track's mode against the
    // read mode set here.
    EngineError e = request.fromImage ? ImageGeometry(handle, request, &length)
                                      : FileGeometryOf(handle, request, &file, &length);
    if (e != kErrOk) return e;

    if (block) {
        block->track = request.trackNumber;
        RecordCopyText(block->path, sizeof block->path, request.path);
        block->total = block->done = 0;
        block->written = block->ringFill = block->handed = 0;
        block->stage = kStageStart;
    }
    if (Callback(block) == int32_t(kErrCancelled)) return kErrCancelled;
    if ((e = FindTrack(handle, request.trackNumber, block))) return e;

    if ((e = ZorSetReadBlocks(handle, v.geometry.readMode, request.speed))) return e;
    const uint32_t trackLength = uint32_t(std::max(int32_t{v.track.lengthSectors}, 0));
    // The pad is what a recording here adds to a short file: a track made
    // elsewhere may hold the file's sectors alone, which are all there is
    // to compare.
    if (!request.fromImage) length = std::max(file.dataSectors, std::min(length, trackLength));
    v.readable = trackLength;
    // Tries the last two sectors once before comparing. If a track of 302 sectors fails at offset
    // 300, only 300 count as readable. The data lands in the read buffer, which CompareOnce
    // overwrites later.
    if (trackLength >= 2 &&
        g_currentDriver->DrvReadBlocks(uint32_t(v.track.startSector) + trackLength - 2, 2, v.read))
        v.readable = trackLength - 2;  // the run-out of a track at once reads as an error

    VcdOpenImage& image = VcdImageState();
    if (request.fromImage) {
        const uint32_t start = uint32_t(v.track.startSector);
        // An image already fixed up and mounted for this start sector is used as it is. Otherwise
        // both steps are repeated for the track's address, and the length is then asked for again.
        if (VcdGetStartSector(image.ctx) != start || !image.fixedUp || !image.mounted) {
            if ((e = ZorFixUp(handle, block))) return e;
            if ((e = ZorMount(handle, start, block))) return e;
            char path[ZOR_VCD_PATH_SIZE];
            if ((e = ZorInfoVcd(handle, path, nullptr, &length, nullptr, nullptr, nullptr, nullptr)))
                return e;
        }
    }
    if (block) {
        block->stage = kStageCompare;
        // The larger of the two lengths, so a run that stops because one side is shorter ends with
        // `done` below `total`.
        block->total = std::max(length, v.readable);
    }
    if (!request.fromImage) return CompareFile(request.path, file, length, block);

    std::string layout;
    VcdMakeLayoutNames(image.ctx, &layout, nullptr);
    VcdErrReset();
    // The piece size in bytes matches what the buffers were allocated for; a larger one could
    // overrun them.
    const int r = VcdStreamImage(image.ctx, layout.c_str(), nullptr,
                                 v.pieceSectors * v.geometry.sourceSize,
                                 ImageSink{VerifyImageSink, nullptr}, VcdImageFileYield, block);
    // The sink's own result comes first, since it tells why the comparison stopped; the streamer's
    // error counts only when the sink has none.
    if (v.result != kErrOk) return v.result;
    if (r < 0) return VcdErrorCode();
    return EngineError(r);
}

}  // namespace

ZOR_API EngineError ZorVerify(EngineHandle handle, RecordRequest* request, ProgressBlock* block) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!g_currentDriver) return kErrNoDriver;
    if (!request) return kErrInvalidParameter;
    if (StreamIsActive()) return kErrInUse;
    // Starts from a clean state, so no result or position of an earlier run can stop VerifySink at
    // its first call.
    g_verify = VerifyState{};
    VcdProgressHook savedHook = nullptr;
    ProgressBlock* savedBlock = nullptr;
    // The hook and block in place are saved and put back whatever RunVerify answers, so a verify
    // leaves the caller's progress reporting unchanged.
    VcdGetProgressHook(&savedHook, &savedBlock);
    const EngineError result = RunVerify(handle, *request, block);
    VcdSetProgressHook(savedHook, savedBlock);
    // RunVerify has freed its buffers by now; this clears the pointers into them.
    g_verify = VerifyState{};
    return result;
}

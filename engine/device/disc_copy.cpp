// ZorCopy: one source track read in pieces and queued into the writer ring,
// as a file track of a recording is. The source is set up before and always
// restored after, whatever the run's outcome; a recorder source is reached
// by lending it the device session's command request for its set-up, and
// the session's read request is pointed back at the selected recorder
// afterwards.
#include "engine/device/disc_copy.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/core/instance.h"
#include "engine/core/port.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"
#include "engine/device/drv_track_table.h"
#include "engine/device/record_session.h"
#include "engine/device/recorder_table.h"
#include "engine/device/sector_format.h"
#include "engine/device/source_drives.h"
#include "engine/device/stream_tracks.h"
#include "engine/device/writer_ring.h"
#include "engine/include/zor_detect.h"
#include "engine/include/zor_recorder.h"

namespace {

constexpr uint16_t kAudioBuffersMin = 32, kAudioBuffersMax = 500;

const DriverOps* g_sourceDriverOverride = nullptr;

// The session format a track mode gives: audio CD-DA, Mode 1 and 2 CD-ROM,
// the XA forms CD-ROM XA.
int32_t FormatOfMode(int32_t mode) {
    if (mode == kTrackAudio) return kSessionAudio;
    if (mode == kTrackMode1 || mode == kTrackMode2) return kSessionCdRom;
    return kSessionCdRomXa;
}

// The sector type a track mode read in blocks of `size` bytes gives; 0 when
// the pair is none the writer knows (the source cannot be read so).
int32_t SectorTypeOf(int32_t mode, uint32_t size) {
    switch (mode) {
        case kTrackAudio: return size == 2352 ? kSectorAudio : 0;
        case kTrackMode1: return size == 2048 ? kSectorMode1Data : size == 2336 ? kSectorMode1Cooked
                               : size == 2352 ? kSectorMode1Raw : 0;
        case kTrackMode2: return size == 2336 ? kSectorMode2 : size == 2352 ? kSectorMode2Raw : 0;
        case kTrackMode2Mixed: return size == 2336 ? kSectorMixedCooked : size == 2352 ? kSectorMixedRaw : 0;
        case kTrackForm1:
            return size == 2048 ? kSectorForm1Data : size == 2056 ? kSectorForm1SubHeader
                 : size == 2336 ? kSectorMixedCooked : size == 2352 ? kSectorForm1Raw : 0;
        case kTrackForm2:
            return size == 2324 ? kSectorForm2Data : size == 2332 ? kSectorForm2SubHeader
                 : size == 2336 ? kSectorForm2Cooked : size == 2352 ? kSectorForm2Raw : 0;
        default: return 0;
    }
}

// Block sizes the source delivers by track mode.
uint32_t RecorderBlockSize(int32_t mode) { return mode == kTrackMode1 ? 2048 : mode == kTrackMode2 ? 2336 : 2352; }
uint32_t DriveBlockSize(int32_t mode) {
    switch (mode) {
        case kTrackAudio: return 2352;
        case kTrackMode1: return 2048;
        case kTrackForm1: return 2056;
        default: return 2336;
    }
}

// The source, set up for reading and restored again.
struct CopySource {
    const SourceDevice* device = nullptr;
    ScsiRequest request{};  // addressed to the source
    bool haveRequest = false;
    const DriverOps* ops = nullptr;  // a recorder source's family
    bool setUp = false;
    bool locked = false;
    uint32_t blockSize = 0;
    int32_t audioMethod = kAudioByRead10;
    SourceSetup setup;
    uint8_t readAddress[3] = {};  // the session's read request before the copy
};

// Runs a recorder source's family operation with the session's command
// request lent to the source, then puts both session requests back: the
// read request takes its address from the command request when a read mode
// is set, and must go on naming the selected recorder.
template <typename Call>
EngineError WithSourceRequest(CopySource& src, Call call) {
    std::swap(g_drvSession.command, src.request);
    EngineError e = call();
    std::swap(g_drvSession.command, src.request);
    return e;
}

void PointReadAtRecorder(const CopySource& src) {
    DrvAddressRequest(&g_drvSession.read, src.readAddress[0], src.readAddress[1], src.readAddress[2]);
}

EngineError SetUpSource(CopySource& src, const CopyRequest& rq) {
    const SourceDevice& dev = *src.device;
    if (rq.trackMode < kTrackAudio || rq.trackMode > kTrackForm2) return kErrSourceSetup;
    if (dev.isRecorder) {
        src.ops = CopySourceDriver(dev);
        if (!src.ops) return kErrSourceSetup;
        src.readAddress[0] = g_drvSession.read.hostAdapter;
        src.readAddress[1] = g_drvSession.read.target;
        src.readAddress[2] = g_drvSession.read.lun;
        DriveCaps caps;
        std::memset(&caps, 0, sizeof caps);
        EngineError e = WithSourceRequest(src, [&] {
            if (EngineError c = src.ops->DrvGetCapabilities(&caps)) return c;
            if (rq.trackMode == kTrackAudio && !(caps.identity.audioCaps & kAudioReadsDigital)) return kErrSourceSetup;
            src.setUp = true;
            return src.ops->DrvSetReadMode(rq.trackMode, rq.speed, &caps);
        });
        if (e != kErrOk) return e;
        // Reads of the source go through the read request, now at the source.
        src.blockSize = RecorderBlockSize(rq.trackMode);
    } else {
        src.blockSize = DriveBlockSize(rq.trackMode);
        src.setup = SourceSetup{};
        src.setup.speed = rq.speed;
        src.setup.mode = rq.trackMode;
        src.setup.probeSector = rq.startSector;
        src.setup.blockSize = src.blockSize;
        src.setup.setUp = 1;
        src.setUp = true;
        if (!SourceDriveSetup(&src.request, dev, src.setup)) return kErrSourceSetup;
        src.audioMethod = src.setup.audioMethod;
    }
    DrvPreventRemoval(&src.request, 1);
    src.locked = true;
    return kErrOk;
}

void RestoreSource(CopySource& src) {
    if (src.locked) DrvPreventRemoval(&src.request, 0);
    if (src.setUp) {
        if (src.ops) {
            WithSourceRequest(src, [&] { return src.ops->DrvSetReadMode(kReadMode1, 0, nullptr); });
        } else {
            src.setup.setUp = 0;
            SourceDriveSetup(&src.request, *src.device, src.setup);
        }
    }
    if (src.ops) PointReadAtRecorder(src);
    src.locked = src.setUp = false;
}

// Appends what one read logged, with the read's first sector.
void AppendLog(CopyRequest& rq, const EngineError* errors, uint32_t from, uint32_t to, uint32_t sector) {
    for (uint32_t i = from; i < to && i < ZOR_COPY_LOG_ENTRIES; ++i) {
        rq.readErrorLog[i].startSector = int32_t(sector);
        rq.readErrorLog[i].error = errors[i];
    }
    rq.readErrors = int32_t(std::min<uint32_t>(to, ZOR_COPY_LOG_ENTRIES));
}

// Reads `count` source sectors at `sector` into `out`, with the retries and
// the request's log.
EngineError ReadSource(CopySource& src, CopyRequest& rq, uint32_t sector, uint32_t count, uint8_t* out) {
    EngineError errors[ZOR_COPY_LOG_ENTRIES];
    uint32_t logged = uint32_t(std::clamp(int32_t(rq.readErrors), 0, int32_t(ZOR_COPY_LOG_ENTRIES)));
    const uint32_t before = logged;
    SourceReadLog log{errors, &logged};
    EngineError e;
    if (src.ops) {
        // The family reads through its own request: the same attempts and log.
        EngineError previous = kErrOk;
        e = kErrOk;
        for (int attempt = 0; attempt <= kCopyReadRetries; ++attempt) {
            e = src.ops->DrvReadBlocks(sector, count, out);
            if (e == kErrOk) break;
            if (logged < kSourceLogEntries && (attempt == 0 || e != previous)) errors[logged++] = e;
            previous = e;
            OsSleep(0);
        }
    } else {
        const bool audio = rq.trackMode == kTrackAudio && src.audioMethod != kAudioByRead10;
        e = audio ? SourceReadAudio(&src.request, sector, count, src.audioMethod, &log, kCopyReadRetries,
                                    kCopyReadTimeoutSeconds)
                  : SourceReadData(&src.request, sector, count, src.blockSize, &log, kCopyReadRetries,
                                   kCopyReadTimeoutSeconds);
        if (e == kErrOk) std::memcpy(out, src.request.buffer, size_t(count) * src.blockSize);
    }
    AppendLog(rq, errors, before, logged, sector);
    return e;
}

// Steps 1-4: flags, entry 0, the progress reset, the disc.
EngineError BuildEntry(EngineHandle handle, CopyRequest& rq, ProgressBlock* block) {
    if (EngineError e = CheckRunFlags(handle, rq.discAtOnce, rq.sessionAtOnce, rq.testWrite)) return e;
    g_recordRun.pacing = RecordPacing(rq.speed);
    g_recordRun.countdown = 0;
    g_recordRun.runStage = rq.testWrite ? kStageTestWrite : kStageWrite;
    if (rq.sessionFormat < kSessionAudio || rq.sessionFormat > kSessionCdRomXa)
        rq.sessionFormat = FormatOfMode(rq.trackMode);
    TrackTableEntry& entry = g_trackTable[0];
    if ((g_capsCopy.identity.subcodeCaps & kSubcodeReadsIsrc) && !ZorFormatUPC(rq.upc)) {
        ErrParamSetTrack(1);
        return kErrInvalidUpc;
    }
    const EntryCommon common{uint8_t(rq.testWrite), rq.discAtOnce, rq.sessionAtOnce, rq.sessionFlag2,
                             rq.sessionFormat, rq.upc, rq.speed};
    if (EngineError e = FillEntryCommon(entry, common, 0, rq.fourChannel, rq.preEmphasis, rq.copyPermitted, rq.isrc))
        return e;
    const bool audio = rq.trackMode == kTrackAudio;
    entry.writeMode = rq.trackMode;
    entry.dataSectors = std::max(int32_t(rq.lengthSectors), 0) + (audio && rq.silentLead ? 1 : 0);
    entry.padSectors = entry.dataSectors < kMinTrackData ? kMinTrackData - entry.dataSectors : 0;
    entry.padSectors = std::max(entry.padSectors, int32_t(rq.minPadSectors));
    entry.totalSectors = entry.progressSectors = entry.dataSectors + entry.padSectors;
    if (ResetRunProgress(block) == int32_t(kErrCancelled)) return kErrCancelled;
    if (EngineError e = CheckDisc(handle, 1, rq.sessionAtOnce, rq.discAtOnce)) return e;
    rq.readErrors = 0;
    std::memset(rq.readErrorLog, 0, sizeof rq.readErrorLog);
    if (entry.totalSectors > g_discScratch.freeSectors) return kErrNoSpace;
    return kErrOk;
}

// The copied track's data: read from the source from the request's start
// sector on, with volume and fades.
class CopyPieces final : public PieceData {
public:
    CopyPieces(CopySource& src, CopyRequest& rq, bool shape, int32_t fadeIn, int32_t fadeOut, int32_t left)
        : src_(src), rq_(rq), shape_(shape), fadeIn_(fadeIn), fadeOut_(fadeOut), left_(left) {}
    uint32_t Left() const override { return left_ > 0 ? uint32_t(left_) : 0; }
    EngineError Read(uint8_t* buffer, uint32_t sectors) override {
        OsSleep(0);
        if (EngineError e = ReadSource(src_, rq_, uint32_t(rq_.startSector + position_), sectors, buffer)) return e;
        if (shape_)
            ApplyVolumeFade(buffer, rq_.volume, rq_.lengthSectors, position_, int32_t(sectors), fadeIn_, fadeOut_);
        position_ += int32_t(sectors);
        left_ -= int32_t(sectors);
        return kErrOk;
    }

private:
    CopySource& src_;
    CopyRequest& rq_;
    const bool shape_;
    const int32_t fadeIn_, fadeOut_;
    int32_t left_;
    int32_t position_ = 0;
};

// Step 11: the lead sector, then the data in pieces, then the pad.
EngineError FeedCopy(CopySource& src, CopyRequest& rq, ProgressBlock* block) {
    RecordRun& run = g_recordRun;
    TrackTableEntry& entry = g_trackTable[0];
    const bool audio = rq.trackMode == kTrackAudio;
    bool shape = false;
    int32_t fadeIn = 0, fadeOut = 0;
    if (audio) {
        if (rq.volume == 0) rq.volume = 100;
        fadeIn = rq.fadeInMs > 0 ? int32_t(int64_t(rq.fadeInMs) * 75 / 1000) : 0;
        fadeOut = rq.fadeOutMs > 0 ? int32_t(int64_t(rq.fadeOutMs) * 75 / 1000) : 0;
        fadeOut = std::min(fadeOut, int32_t(rq.lengthSectors));
        shape = rq.volume != 100 || fadeIn > 0 || fadeOut > 0;
    }
    uint32_t items[kTrackSubcodeItems];
    std::memcpy(items, entry.items, sizeof items);
    int item = 0;
    const uint32_t size = uint32_t(entry.sectorSize);
    const uint32_t perBuffer = run.bufferBytes / size;
    if (perBuffer == 0) return kErrWriteProcess;
    entry.dataSectorsFed = entry.sectorsFed = 0;
    const int32_t sourceLeft = std::max(int32_t(rq.lengthSectors), 0);
    if (audio && rq.silentLead) {
        std::memset(run.buffer, 0, size);
        if (!FeedWriter(size, block)) return run.result;
        // The track is open on the recorder before its data follow.
        int32_t exitCode = 0;
        while (!std::atomic_ref<uint8_t>(entry.driverTrackOpen).load(std::memory_order_acquire) &&
               WrIsRunning(&exitCode))
            std::this_thread::yield();
        // The lead sector came out of the first item's part of the track.
        if (entry.itemsGiven && items[0] && !(items[0] & ZOR_SUBCODE_SILENCE) && (items[0] & ZOR_SUBCODE_COUNT_MASK)) {
            --items[0];
            if ((items[0] & ZOR_SUBCODE_COUNT_MASK) == 0) ++item;
        }
    }
    CopyPieces data(src, rq, shape, fadeIn, fadeOut, sourceLeft);
    return FeedPieces(entry, items, item, data, block);
}

}  // namespace

const DriverOps* CopySourceDriver(const SourceDevice& source) {
    if (g_sourceDriverOverride) return g_sourceDriverOverride;
    if (source.recorderRow < 0) return nullptr;
    // Rows are counted from row 1; the table ends with a 0xFF row.
    for (int32_t row = 1; static_cast<uint8_t>(g_recorderTable[row].productId[0]) != 0xFF; ++row)
        if (row - 1 == source.recorderRow) return g_recorderTable[row].driver;
    return nullptr;
}

void CopyUseSourceDriver(const DriverOps* ops) { g_sourceDriverOverride = ops; }

EngineError ValidateCopySubcodeItems(CopyRequest* rq, uint32_t* silence, const DriveCaps& caps) {
    RecordRequest one;
    std::memset(&one, 0, sizeof one);
    one.discAtOnce = rq->discAtOnce;
    one.sessionAtOnce = rq->sessionAtOnce;
    one.sessionFlag2 = rq->sessionFlag2;
    one.itemsMarker = rq->itemsMarker;
    std::memcpy(one.items, rq->items, sizeof one.items);
    EngineError e = ValidateSubcodeItems(&one, 1, silence, caps);
    std::memcpy(rq->items, one.items, sizeof rq->items);
    return e;
}

ZOR_API EngineError ZorCopy(EngineHandle handle, const SourceDevice* source, CopyRequest* request,
                            ProgressBlock* block) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!g_currentDriver) return kErrNoDriver;
    if (!source || !request) return kErrInvalidParameter;
    // The ring and the track table belong to the stream while one runs.
    if (StreamIsActive()) return kErrInUse;
    CopyRequest& rq = *request;
    g_recordRun = RecordRun{};
    EngineError result = BuildEntry(handle, rq, block);
    if (result != kErrOk) return result;

    TrackTableEntry& entry = g_trackTable[0];
    CopySource src;
    src.device = source;
    // A piece is as large as one ring buffer, never only the 10 raw sectors
    // of the original source buffer; the family's commands need their own.
    const size_t bufferBytes = std::max<size_t>(
        {kCopySourceBufferMin, size_t(std::max(int32_t(g_capsCopy.writerBufferBytes), 0)), kDrvCommandBufferSize});
    result = DrvMakeRequest(&src.request, bufferBytes, source->hostAdapter, source->target, source->lun);
    if (result == kErrOk) {
        src.haveRequest = true;
        result = SetUpSource(src, rq);
    }
    uint16_t buffers = kRecordRingBuffers;
    if (result == kErrOk) {
        entry.sectorSize = int32_t(src.blockSize);
        entry.sectorType = SectorTypeOf(rq.trackMode, src.blockSize);
        if (entry.sectorType == 0) result = kErrSourceSetup;
        if (rq.trackMode == kTrackAudio) buffers = std::clamp(uint16_t(rq.audioBuffers), kAudioBuffersMin, kAudioBuffersMax);
    }
    uint32_t silence = 0;
    if (result == kErrOk) result = ValidateCopySubcodeItems(&rq, &silence, g_capsCopy);
    if (result == kErrOk) result = PrepareRun(1);
    if (result == kErrOk && int64_t(silence) + entry.totalSectors > g_discScratch.freeSectors) result = kErrNoSpace;
    bool ran = false;
    if (result == kErrOk) result = StartRing(buffers);
    if (result == kErrOk) {
        ran = true;
        if (block) block->stage = g_recordRun.runStage;
        g_recordRun.currentTrack = 0;
        RecordCopyText(entry.fileName, sizeof entry.fileName, "");
        EngineError e = FeedCopy(src, rq, block);
        if (g_recordRun.result == kErrOk) g_recordRun.result = e;
        if (g_recordRun.result == kErrOk && g_recordRun.cancelRequested) g_recordRun.result = kErrCancelled;
        result = FinishRun(handle, block);
    }
    if (block && block->callback) block->callback(block);
    if (ran && result != kErrOk && WrLoadCounter(&g_recordRun.sectorsHanded) > 0)
        g_currentDriver->DrvFinishWrite(result);
    if (block && block->callback) block->callback(block);
    RestoreSource(src);
    if (src.haveRequest) DrvFreeRequest(&src.request);
    WrStop();
    return result;
}

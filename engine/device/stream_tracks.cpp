// The stream exports (see stream_tracks.h).
#include "engine/device/stream_tracks.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/core/instance.h"
#include "engine/device/driver_ops.h"
#include "engine/device/record_session.h"
#include "engine/device/writer_ring.h"
#include "engine/include/zor_detect.h"
#include "engine/include/zor_record.h"
#include "engine/include/zor_recorder.h"

namespace {

// Held back only when the caller gives no length. With 360,000 free sectors such a track gets
// 359,625; with 375 or fewer it gets 0 and is then raised to the minimum track length.
constexpr int32_t kStreamReserve = 375;  // free sectors kept back for a track of length 0

// One stream exists engine-wide. ZorStreamStart resets this whole and sets active last, once the
// ring runs, so a failed start leaves no stream open.
struct StreamState {
    bool active = false;
    uint32_t track = 0;   // the track being fed
    uint32_t count = 0;
    uint8_t doNotWait = 0;
    EngineHandle handle = 0;
    // The caller's block, or internal when none was given, so progress can be read either way.
    ProgressBlock* block = nullptr;
    ProgressBlock internal{};
};
StreamState g_stream;

// The writer is stopped before the buffer pointer is dropped.
void FreeRing() {
    WrStop();
    g_recordRun.buffer = nullptr;
}

// Ends the current track: zero sectors until it holds its declared length
// (and at least 300), so that every later track starts where the driver
// placed it. Answers the first failure.
EngineError PadCurrentTrack() {
    RecordRun& run = g_recordRun;
    // True when ZorStreamWrite has closed the last track and moved past it; the stop that follows
    // then has nothing to pad.
    if (g_stream.track >= g_stream.count) return kErrOk;
    TrackTableEntry& entry = g_trackTable[g_stream.track];
    const uint32_t size = uint32_t(entry.sectorSize);
    const uint32_t perBuffer = run.bufferBytes / size;
    // A track of 300 sectors in all with 120 fed lacks 180. At 27 sectors a buffer that makes six
    // full buffers and one of 18.
    entry.padSectors = std::max(entry.totalSectors - entry.sectorsFed, 0);
    while (entry.padSectors > 0 && run.result == kErrOk) {
        int32_t exitCode = 0;
        // A writer that has ended with an error takes no more data, so its exit code becomes the
        // result of the run instead of feeding on.
        if (!WrIsRunning(&exitCode) && exitCode != 0) {
            run.result = EngineError(exitCode);
            NoteWriteFailureSector();
            break;
        }
        const uint32_t n = std::min(perBuffer, uint32_t(entry.padSectors));
        std::memset(run.buffer, 0, size_t(n) * size);
        // Padding must reach the drive, so it always waits for a buffer.
        if (FeedStream(n * size, g_stream.block, 0) != kErrOk) break;
        entry.padSectors -= int32_t(n);
    }
    return run.result;
}

// Reached from ZorStreamStop, from a failed write and from the end of the last track. A null block
// keeps the one given at the start.
EngineError StopStream(ProgressBlock* block) {
    RecordRun& run = g_recordRun;
    if (block) g_stream.block = block;
    block = g_stream.block;
    // Cleared before the callbacks below, so a stream call made from one of them answers
    // kErrStreamNotActive.
    g_stream.active = false;
    // A pending request to repeat a buffer is no failure. Left in run.result it would keep the
    // padding loop from running.
    EngineError result = run.result == kErrUnitBusyReissue ? kErrOk : run.result;
    run.result = result;
    // With nothing queued there is no write to finish, and only the ring is released. After a
    // failure the padding is skipped, but the run and the drive are still finished.
    if (run.totalQueued > 0) {
        if (result == kErrOk) result = PadCurrentTrack();
        run.result = result;
        result = FinishRun(g_stream.handle, block);
        if (block && block->callback) block->callback(block);
        g_currentDriver->DrvFinishWrite(result);
        if (block && block->callback) block->callback(block);
    }
    FreeRing();
    return result;
}

// After a failure of a write: the stream is over, the drive is left as a
// stop leaves it, and the failure is the answer.
EngineError EndAfter(EngineError failure) {
    // The stream stays open here, so the caller can repeat the write with the same buffer.
    if (failure == kErrUnitBusyReissue) return failure;
    EngineError stopped = StopStream(nullptr);
    return failure != kErrOk ? failure : stopped;
}

EngineError CheckStream(EngineHandle handle) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!g_stream.active) return kErrStreamNotActive;
    return kErrOk;
}

// Settings for the whole disc come from the first track alone. The ring is started last, after
// each check has passed; the caller releases it on failure.
EngineError StartStream(EngineHandle handle, StreamTrack* tracks, uint32_t count) {
    StreamTrack& first = tracks[0];
    if (EngineError e = CheckRunFlags(handle, first.discAtOnce, first.sessionAtOnce, first.testWrite))
        return e;
    g_recordRun.pacing = RecordPacing(first.speed);
    g_recordRun.runStage = first.testWrite ? kStageTestWrite : kStageWrite;
    if (EngineError e = ZorDiscInfo(handle, &g_discScratch)) return e;

    FormatSource sources[kMaxDiscTracks];
    for (uint32_t i = 0; i < count; ++i) sources[i] = FormatSource{false, 0, tracks[i].sectorType};
    if (EngineError e = SettleDiscFields(sources, count, &first.sessionFormat, first.upc)) return e;
    // Built after SettleDiscFields, which gets the session format by address and may change it.
    const EntryCommon common{uint8_t(first.testWrite), first.discAtOnce, first.sessionAtOnce,
                             first.sessionFlag2, first.sessionFormat, first.upc, first.speed};
    for (uint32_t i = 0; i < count; ++i) {
        StreamTrack& track = tracks[i];
        TrackTableEntry& entry = g_trackTable[i];
        if (EngineError e = FillEntryCommon(entry, common, i, track.fourChannel, track.preEmphasis,
                                            track.copyPermitted, track.isrc))
            return e;
        entry.sectorType = track.sectorType;
        entry.sectorSize = RecordSectorSize(track.sectorType);
        // Also keeps the divisions by the sector size in the feeding code from dividing by zero.
        if (entry.sectorSize == 0) return kErrInvalidParameter;
        // The length chosen is written back to the caller's track.
        if (track.lengthSectors <= 0)
            track.lengthSectors = std::max(g_discScratch.freeSectors - kStreamReserve, 0);
        entry.dataSectors = track.lengthSectors;
        // With a minimum of 300, a track of 200 keeps dataSectors at 200, which limits what the
        // caller may feed, while totalSectors becomes 300 and the rest is filled with zeros.
        const int32_t pad = entry.dataSectors < kMinTrackData ? kMinTrackData - entry.dataSectors : 0;
        entry.totalSectors = entry.progressSectors = entry.dataSectors + pad;
        entry.items[0] = ZOR_SUBCODE_TRACK | ZOR_SUBCODE_INDEX | uint32_t(entry.totalSectors);
    }

    if (ResetRunProgress(g_stream.block) == int32_t(kErrCancelled)) return kErrCancelled;
    if (EngineError e = CheckDisc(handle, count, first.sessionAtOnce, first.discAtOnce)) return e;
    if (EngineError e = PrepareRun(count)) return e;
    const TrackTableEntry& last = g_trackTable[count - 1];
    // Measures from the start of the first track to the end of the last, so whatever lies between
    // tracks counts too. The sum is 64-bit so that it cannot overflow.
    if (int64_t(last.startSector) + last.totalSectors - g_trackTable[0].startSector >
        g_discScratch.freeSectors)
        return kErrNoSpace;
    int32_t buffers = first.bufferCount == 0 ? kRecordRingBuffers : first.bufferCount;
    buffers = std::clamp<int32_t>(buffers, 1, kWrMaxSlots);
    if (EngineError e = StartRing(uint16_t(buffers))) return e;
    // Tells the caller the ring size really in use, which may differ from the one asked for.
    first.bufferCount = g_recordRun.ringSize;
    return kErrOk;
}

}  // namespace

bool StreamIsActive() { return g_stream.active; }

// The outcome is read from the run, not from FeedWriter, so callers must not leave an old error
// there.
EngineError FeedStream(uint32_t bytes, ProgressBlock* block, uint8_t doNotWait) {
    FeedOptions options;
    options.cancelAfter300 = false;
    options.doNotWait = doNotWait != 0;
    FeedWriter(bytes, block, options);
    return g_recordRun.result;
}

ZOR_API EngineError ZorStreamStart(EngineHandle handle, StreamTrack* tracks, uint32_t count,
                                   uint8_t** firstBuffer, ProgressBlock* block) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    // A second start changes nothing: the new tracks are ignored and the current buffer is handed
    // out again.
    if (g_stream.active) {
        if (firstBuffer) *firstBuffer = g_recordRun.buffer;
        return kErrOk;
    }
    g_stream = StreamState{};
    g_stream.block = block ? block : &g_stream.internal;
    g_stream.handle = handle;
    if (!g_currentDriver) return kErrNoDriver;
    if (!tracks || count == 0) return kErrInvalidParameter;
    // The table holds 99 tracks; check before anything is filled.
    if (count > kMaxDiscTracks) return kErrTooManyTracks;
    // A fresh run, so that totals and results of an earlier recording do not affect this one.
    g_recordRun = RecordRun{};
    EngineError e = StartStream(handle, tracks, count);
    if (e != kErrOk) {
        FreeRing();
        return e;
    }
    g_stream.active = true;
    g_stream.count = count;
    g_stream.doNotWait = tracks[0].doNotWait;
    g_recordRun.currentTrack = 0;
    if (g_stream.block) g_stream.block->stage = g_recordRun.runStage;
    if (firstBuffer) *firstBuffer = g_recordRun.buffer;
    return kErrOk;
}

// The caller has filled the buffer handed out before. A null nextBuffer with kErrOk means the last
// track is done and the stream is closed.
ZOR_API EngineError ZorStreamWrite(EngineHandle handle, uint32_t sectors, uint8_t** nextBuffer) {
    if (EngineError e = CheckStream(handle)) return e;
    RecordRun& run = g_recordRun;
    if (nextBuffer) *nextBuffer = nullptr;
    TrackTableEntry& entry = g_trackTable[g_stream.track];
    const uint32_t lacking = uint32_t(std::max(entry.dataSectors - entry.dataSectorsFed, 0));
    const uint32_t perBuffer = run.bufferBytes / uint32_t(entry.sectorSize);
    // With 1,000 sectors declared, 990 fed and 20 offered, 10 are taken and the track ends; the
    // other 10 are not carried into the next track. An offer of exactly 10 leaves the track open
    // until the next call.
    const uint32_t take = std::min({sectors, lacking, perBuffer});
    if (take > 0) {
        run.result = kErrOk;  // a 190 before only asked for the same buffer again
        EngineError e = FeedStream(take * uint32_t(entry.sectorSize), g_stream.block, g_stream.doNotWait);
        if (e != kErrOk) {
            if (e == kErrUnitBusyReissue && nextBuffer) *nextBuffer = run.buffer;
            return EndAfter(e);
        }
        // Sectors beyond the declared length end the track.
        if (sectors <= take || entry.dataSectorsFed < entry.dataSectors) {
            if (nextBuffer) *nextBuffer = run.buffer;
            return kErrOk;
        }
    }
    // Also reached with nothing to take: a call with 0 sectors ends the track early, and the
    // padding makes up its length.
    if (EngineError e = PadCurrentTrack()) return EndAfter(e);
    ++g_stream.track;
    if (g_stream.track >= g_stream.count) return StopStream(nullptr);
    run.currentTrack = g_stream.track;
    if (nextBuffer) *nextBuffer = run.buffer;
    return kErrOk;
}

// Answers kErrStreamNotActive once the stream has closed itself after the last track or a failure.
ZOR_API EngineError ZorStreamStop(EngineHandle handle, ProgressBlock* block) {
    if (EngineError e = CheckStream(handle)) return e;
    return StopStream(block);
}

ZOR_API EngineError ZorStreamStatus(EngineHandle handle, ProgressBlock* out) {
    if (EngineError e = CheckStream(handle)) return e;
    if (!out || !g_stream.block) return kErrOk;
    const ProgressBlock& in = *g_stream.block;
    // Fields are copied one by one, so the callback in the caller's block stays as it was.
    out->stage = in.stage;
    out->track = in.track;
    out->total = in.total;
    out->done = in.done;
    out->written = in.written;
    out->ringFill = in.ringFill;
    std::memcpy(out->path, in.path, sizeof out->path);
    std::memcpy(out->currentName, in.currentName, sizeof out->currentName);
    out->waiting = in.waiting;
    out->handed = in.handed;
    return kErrOk;
}

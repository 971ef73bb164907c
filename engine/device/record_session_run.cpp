// The steps every recording run shares: run state, table filling, the
// feeder and its progress reports, and the waits at the end (see
// record_session.h).
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/device/driver_ops.h"
#include "engine/device/drv_session.h"
#include "engine/device/record_session.h"
#include "engine/device/scsi_transport.h"
#include "engine/device/sector_format.h"
#include "engine/device/writer_ring.h"
#include "engine/include/zor_detect.h"
#include "engine/include/zor_recorder.h"

// Carries a run from its checks to its last wait, with g_recordRun as the state the steps share.
// CheckRunFlags comes first: it loads g_capsCopy, which SettleDiscFields, FillEntryCommon and
// StartRing read, and clears the track table. PrepareRun then resets the counters and must precede
// StartRing, which stores the ring's buffer and size there. FeedWriter queues sectors and reports
// progress, and FinishRun queues the end mark and waits for the writer and the unit. The first
// failure stays in g_recordRun.result and stops further feeding.
RecordRun g_recordRun;
DriveCaps g_capsCopy;
DiscInfo g_discScratch;

void RecordCopyText(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    // A null text gives an empty string, and a longer one is cut to size - 1 bytes.
    size_t n = text ? strnlen(text, size - 1) : 0;
    std::memcpy(out, text, n);
    out[n] = 0;
}

int32_t RecordSectorSize(int32_t sectorType) {
    switch (sectorType) {
        case kSectorMode1Data:
        case kSectorForm1Data:
            return 2048;
        case kSectorMode1Cooked:
        case kSectorMode2:
        case kSectorForm2Cooked:
        case kSectorMixedCooked:
            return 2336;
        case kSectorForm1SubHeader:
            return 2056;
        case kSectorForm2Data:
            return 2324;
        case kSectorForm2SubHeader:
            return 2332;
        case kSectorWave:
        case kSectorAudio:
        case kSectorMode1Raw:
        case kSectorMode2Raw:
        case kSectorForm1Raw:
        case kSectorForm2Raw:
        case kSectorMixedRaw:
            return 2352;
        default:
            return 0;  // 14 packs two sizes; others are no type
    }
}

// The larger the value, the rarer the reports: with g_recordRun.pacing at 10, FeedWriter reports
// on every tenth call, and also whenever the track changes.
int32_t RecordPacing(int32_t speed) {
    switch (speed) {
        case kSpeed1x: return 1;
        case kSpeed2x:
        case kSpeed3x: return 4;
        case kSpeed4x: return 10;
        case kSpeed5x:
        case kSpeed6x: return 15;
        default: return 4;
    }
}

// Audio only holds if no data track or image follows: an audio file and then a Form 1 file give
// kSessionCdRomXa. The answer is 0 when no source has a known type.
int32_t DeriveSessionFormat(const FormatSource* sources, uint32_t count) {
    int32_t format = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const FormatSource& s = sources[i];
        if (s.image) return (s.imageMode & 1) ? kSessionCdRom : kSessionCdRomXa;
        if (s.sectorType == kSectorWave || s.sectorType == kSectorAudio) {
            format = kSessionAudio;
        } else if (s.sectorType >= kSectorMode1Data && s.sectorType <= kSectorMode2Raw) {
            return kSessionCdRom;
        } else if (s.sectorType >= kSectorForm1Data && s.sectorType <= kSectorMixedRaw) {
            return kSessionCdRomXa;
        }
    }
    return format;
}

EngineError IgnoreAbsorptionError(EngineError error) {
    return EngineCode(error) == kErrAbsorption ? kErrOk : error;
}

int32_t BufferFillPercent() {
    // The ring size is 0 until StartRing has set it, and would otherwise be a divisor. 8 filled
    // slots of 32 give 25.
    if (g_recordRun.ringSize == 0) return 0;
    return WrLoadCounter(&g_recordRun.filledCount) * 100 / g_recordRun.ringSize;
}

int32_t LoadSectorsWritten(uint32_t index) {
    // The table field is a plain integer that the writer thread advances meanwhile, so it is read
    // atomically. Relaxed order is enough because the count is only shown or reported and guards
    // no other data.
    return std::atomic_ref<int32_t>(g_trackTable[index].sectorsWritten)
        .load(std::memory_order_relaxed);
}

uint32_t ProgressTrackIndex() {
    int32_t index = g_writeTrackIndex.load(std::memory_order_relaxed);
    if (index < 0) index = 0;
    // The index can lie outside the table, so it is held to a real entry: with 3 tracks, index 3
    // gives 2 and -1 gives 0.
    if (g_recordRun.count && uint32_t(index) >= g_recordRun.count) index = int32_t(g_recordRun.count - 1);
    return uint32_t(index);
}

bool TrackChanged() {
    int32_t index = g_writeTrackIndex.load(std::memory_order_relaxed);
    if (index < 0 || uint32_t(index) >= g_recordRun.count || index == g_recordRun.reportedTrack)
        return false;
    // Answering true uses up the change, so the caller has to pass it on to a report; a second
    // call would answer false.
    g_recordRun.reportedTrack = index;
    return true;
}

void NoteWriteFailureSector() {
    ErrParamSetSector(uint32_t(LoadSectorsWritten(ProgressTrackIndex())));
}

int32_t ReportRunProgress(ProgressBlock* block, bool trackChange, uint8_t waiting) {
    if (!block) return 0;
    const TrackTableEntry& entry = g_trackTable[ProgressTrackIndex()];
    // Kept so that the start stage of a track change lasts for this one report; it is put back
    // after the callback.
    const int32_t stage = block->stage;
    if (trackChange) {
        block->stage = kStageStart;
        RecordCopyText(block->path, sizeof block->path, entry.fileName);
    }
    block->track = entry.trackNumber;
    block->total = uint32_t(entry.progressSectors);
    block->done = uint32_t(LoadSectorsWritten(ProgressTrackIndex()));
    block->written = 0;
    block->ringFill = BufferFillPercent();
    // This counts sectors queued into the ring over the whole run, whereas done is the driver's
    // count for one track.
    block->handed = int32_t(g_recordRun.totalQueued);
    block->currentName[0] = 0;
    block->waiting = waiting;
    if (g_currentDriver) g_currentDriver->DrvIdle();
    int32_t answer = block->callback ? block->callback(block) : 0;
    block->stage = stage;
    return answer;
}

int32_t ResetRunProgress(ProgressBlock* block) {
    if (!block) return 0;
    // Entry 0 must be filled before this is called. The stage stays at kStageStart afterwards,
    // unlike in ReportRunProgress.
    RecordCopyText(block->path, sizeof block->path, g_trackTable[0].fileName);
    block->track = 0;
    block->total = 0;
    block->done = 0;
    block->written = 0;
    block->ringFill = 0;
    block->handed = 0;
    block->currentName[0] = 0;
    block->waiting = 0;
    block->stage = kStageStart;
    return block->callback ? block->callback(block) : 0;
}

// The user's cancel: the feeders end the track at its minimum, and a write
// the drive holds no longer keeps the run waiting.
void RequestCancel() {
    // FeedWriter acts on the flag in a later call, and FinishRun uses it to tell a write abandoned
    // by the cancel from a real time-out.
    g_recordRun.cancelRequested = true;
    WrCancel();
}

uint8_t* FeedWriter(uint32_t bytes, ProgressBlock* block, FeedOptions options) {
    RecordRun& run = g_recordRun;
    // Once the run has failed or the end mark is queued, nothing more may enter the ring.
    if (run.result != kErrOk || run.endQueued) return nullptr;
    if (bytes == 0) return run.buffer;
    TrackTableEntry& entry = g_trackTable[run.currentTrack];
    // Only whole sectors are queued and a remainder is dropped: 4,804 bytes at 2,352 give 2
    // sectors. An entry without a sector size gives 0.
    uint32_t sectors = entry.sectorSize > 0 ? bytes / uint32_t(entry.sectorSize) : 0;
    // Only data sectors count towards the minimum, so a cancel during inserted silence waits for
    // 300 sectors of real data.
    bool cancelNow = run.cancelRequested &&
                     (!options.cancelAfter300 || entry.dataSectorsFed >= kMinTrackData);
    if (cancelNow) {
        // A track cut short still holds its minimum, and what was queued is written.
        run.result = kErrCancelled;
        // Submitting 0 sectors is the end mark, so the writer finishes what is queued and then
        // stops.
        sectors = 0;
    }
    // Without this return a piece shorter than a sector would be submitted as 0 sectors and end
    // the run.
    if (sectors == 0 && !cancelNow) return run.buffer;  // less than a sector: nothing to queue

    uint8_t* next = nullptr;
    int32_t answer;
    if (options.doNotWait) {
        answer = WrSubmit(sectors, &next);
        if (answer == kWrRingFull) {
            run.result = kErrUnitBusyReissue;
            return nullptr;
        }
    } else {
        answer = WrSubmitWait(sectors, &next, [&]() -> int32_t {
            // A cancel given while waiting does not take back the sectors being submitted; it is
            // honoured by a later call.
            if (ReportRunProgress(block, false, 1) == int32_t(kErrCancelled)) RequestCancel();
            if (block) block->waiting = 0;
            return 0;
        });
    }
    // Set whatever the submit answered, so that FinishRun does not queue a second end mark.
    if (sectors == 0) run.endQueued = true;
    // The counters and the current buffer move only when the ring took the sectors.
    if (answer == 0) {
        if (!options.silence) entry.dataSectorsFed += int32_t(sectors);
        entry.sectorsFed += int32_t(sectors);
        run.totalQueued += sectors;
        run.buffer = next;
    }

    const bool changed = TrackChanged();
    if (answer == 0 && (run.countdown <= 0 || changed)) {
        if (ReportRunProgress(block, changed, 0) == int32_t(kErrCancelled)) {
            RequestCancel();
            if (block) block->waiting = 1;
            // Without the 300-sector minimum the cancel ends the run here; with it, the flag waits
            // until enough data are in.
            if (!options.cancelAfter300 && run.result == kErrOk) run.result = kErrCancelled;
        }
        run.countdown = run.pacing;
    }
    --run.countdown;
    // An earlier result, such as the cancel set above, is not overwritten by a later ring failure.
    if (answer != 0 && run.result == kErrOk) {
        run.result = EngineError(answer);
        NoteWriteFailureSector();
    }
    return run.result != kErrOk ? nullptr : next;
}

ImageSinkAnswer FeedWriterSink(void*, int32_t size, ProgressBlock* block) {
    ImageSinkAnswer answer;
    // A negative size queues nothing; it only hands back the run's result.
    if (size < 0) {
        answer.code = g_recordRun.result;
        return answer;
    }
    answer.buffer = FeedWriter(uint32_t(size), block);
    // A missing buffer has to come with an error code, even when the run itself recorded none.
    if (!answer.buffer) answer.code = g_recordRun.result != kErrOk ? g_recordRun.result : kErrWriteProcess;
    return answer;
}

EngineError WaitForUnit(EngineHandle handle, ProgressBlock* block) {
    Clock& clock = GetClock();
    const uint32_t start = clock.TickMs();
    for (;;) {
        EngineError e = ZorTestUnitReady(handle);
        // Only a busy answer keeps the loop going; success and every other failure return at once.
        if (EngineTransportStatus(e) != 16 && EngineCode(e) != kErrUnitBusyReissue) return e;
        // A drive still busy after this long is stuck: its last answer is the result.
        if (uint32_t(clock.TickMs() - start) >= kUnitReadyLimitMs) return e;
        clock.SleepMs(1000);
        if (block) {
            block->waiting = 1;
            // The callback's answer is not looked at, so a cancel does not shorten this wait.
            if (block->callback) block->callback(block);
        }
    }
}

EngineError FinishRun(EngineHandle handle, ProgressBlock* block) {
    RecordRun& run = g_recordRun;
    // The end mark may already be in the ring after a cancel in FeedWriter.
    if (!run.endQueued) {
        uint8_t* next = nullptr;
        int32_t answer = WrSubmitWait(0, &next, {});
        run.endQueued = true;
        if (run.result == kErrOk && answer != 0) {
            run.result = EngineError(answer);
            NoteWriteFailureSector();
        }
    }
    const int32_t pacing = run.pacing * 2;
    int32_t countdown = 0;
    int32_t exitCode = 0;
    for (;;) {
        // Read before the report, so that a writer that has just stopped still gets one last
        // report with its final counts before the loop ends.
        const bool running = WrIsRunning(&exitCode);
        // Nothing is reported until the drive has been handed its first sectors.
        if (WrLoadCounter(&run.sectorsHanded) > 0) {
            const bool changed = TrackChanged();
            if (countdown <= 0 || changed || !running) {
                // The data are all queued, so a cancel does not cut the track
                // short; it only stops the wait for a write the drive holds.
                if (ReportRunProgress(block, changed, 1) == int32_t(kErrCancelled) && running) RequestCancel();
                countdown = pacing;
            }
            --countdown;
        }
        if (!running) break;
        WrWaitWriter(1000);
    }
    // The writer's exit code counts only if the run has no earlier failure.
    if (run.result == kErrOk && exitCode != 0) {
        // A write abandoned after the cancel ended the run for the cancel.
        const bool abandoned = run.cancelRequested && EngineTransportStatus(EngineError(exitCode)) == kTsTimeout;
        run.result = abandoned ? kErrCancelled : EngineError(exitCode);
        NoteWriteFailureSector();
    }
    // The unit is waited for even after a failure, but its answer becomes the result only if the
    // run had none.
    EngineError unit = WaitForUnit(handle, block);
    if (run.result == kErrOk) run.result = unit;
    // Applied last, so an absorption code from the writer or from the unit wait both end as
    // success.
    run.result = IgnoreAbsorptionError(run.result);
    return run.result;
}

EngineError FillEntryCommon(TrackTableEntry& entry, const EntryCommon& common, uint32_t index,
                            uint8_t fourChannel, uint8_t preEmphasis, uint8_t copyPermitted,
                            char* isrc) {
    entry.testWrite = common.testWrite;
    entry.discAtOnce = common.discAtOnce;
    entry.sessionAtOnce = common.sessionAtOnce;
    entry.sessionFlag2 = common.sessionFlag2;
    entry.sessionFormat = common.sessionFormat;
    RecordCopyText(entry.upc, sizeof entry.upc, common.upc);
    entry.speed = common.speed;
    entry.fourChannel = fourChannel;
    entry.preEmphasis = preEmphasis;
    entry.copyPermitted = copyPermitted;
    // Relies on g_capsCopy from CheckRunFlags. Without the capability bit the text is copied
    // unchecked.
    if ((g_capsCopy.identity.subcodeCaps & kSubcodeReadsIsrc) && !ZorFormatISRC(isrc)) {
        ErrParamSetTrack(index + 1);
        return kErrInvalidIsrc;
    }
    // Copied after the check, so the entry takes the text as ZorFormatISRC left it.
    RecordCopyText(entry.isrc, sizeof entry.isrc, isrc);
    return kErrOk;
}

EngineError SettleDiscFields(const FormatSource* sources, uint32_t count, int32_t* sessionFormat,
                             char* upc) {
    int32_t format;
    // Copied bytewise both ways because the caller's field may be unaligned.
    std::memcpy(&format, sessionFormat, sizeof format);
    if (format < kSessionAudio || format > kSessionCdRomXa) {
        format = DeriveSessionFormat(sources, count);
        std::memcpy(sessionFormat, &format, sizeof format);
    }
    if ((g_capsCopy.identity.subcodeCaps & kSubcodeReadsIsrc) && !ZorFormatUPC(upc)) {
        // The UPC belongs to the whole disc, so its failure is put on track 1.
        ErrParamSetTrack(1);
        return kErrInvalidUpc;
    }
    return kErrOk;
}

EngineError CheckRunFlags(EngineHandle handle, uint8_t discAtOnce, uint8_t sessionAtOnce,
                          int32_t testWrite) {
    if (EngineError e = ZorGetDrvCapabilities(handle, &g_capsCopy)) return e;
    const DriveIdentity& caps = g_capsCopy.identity;
    // Only a test value of exactly 1 is held against the recorder here; a value such as 2 passes
    // and is refused below with another code.
    if ((discAtOnce && !caps.discAtOnce) || (sessionAtOnce && !caps.sessionAtOnce) ||
        (testWrite == 1 && !caps.testWrite))
        return kErrDrvNoSuchFunction;
    // Entries must be filled after this call, since whatever the table held is dropped.
    DrvClearTrackTable();
    if (testWrite != 0 && testWrite != 1) return kErrFunctionNotAvailable;
    return kErrOk;
}

EngineError CheckDisc(EngineHandle handle, uint32_t count, bool sessionAtOnce, bool discAtOnce) {
    if (EngineError e = ZorDiscInfo(handle, &g_discScratch)) return e;
    if (!g_discScratch.recordable) return kErrNotRecordable;
    // Session at once takes precedence: with both flags set, the blank disc test is not made.
    if (sessionAtOnce) {
        SessionInfo last;
        std::memset(&last, 0, sizeof last);
        last.session = g_discScratch.sessions;
        // Only a failure to read the last session matters; the data read are dropped.
        if (EngineError e = ZorSessionInfo(handle, &last)) return e;
    } else if (discAtOnce && g_discScratch.tracks > 0) {
        return kErrDiscNotBlank;
    }
    // The sign is tested before the cast, which would make a negative count huge. A disc with 97
    // tracks takes 2 more, not 3.
    if (g_discScratch.tracks < 0 || uint32_t(g_discScratch.tracks) + count > kMaxDiscTracks)
        return kErrTooManyTracks;
    return kErrOk;
}

EngineError PrepareRun(uint32_t count) {
    RecordRun& run = g_recordRun;
    // Pacing and stage are chosen before this call, so they are carried over the reset.
    const int32_t pacing = run.pacing;
    const int32_t stage = run.runStage;
    run = RecordRun{};
    run.pacing = pacing;
    run.runStage = stage;
    run.count = count;
    return g_currentDriver->DrvPrepareWrite(g_trackTable, count);
}

EngineError StartRing(uint16_t buffers) {
    RecordRun& run = g_recordRun;
    const DriverOps* ops = g_currentDriver;
    // A field of the packed record: std::max takes references, so a copy.
    const int32_t writerBuffer = g_capsCopy.writerBufferBytes;
    run.bufferBytes = uint32_t(std::max(writerBuffer, 0));
    const uint32_t made = WrStart(
        [ops](uint8_t* buffer, uint32_t sectors, uint8_t retry) {
            // The driver pointer is captured by value, so the writer keeps the driver it started
            // with if g_currentDriver changes.
            return ops->DrvWriteBuffer(buffer, sectors, retry);
        },
        [ops](ScsiRequest* request) { return ops->DrvMapStatus(request); }, run.bufferBytes,
        buffers, &run.buffer, &run.sectorsHanded, &run.filledCount, nullptr, &g_drvSession.command,
        int32_t(kErrUnitBusyReissue));
    // The number of buffers made, not the number asked for, is the base of BufferFillPercent.
    run.ringSize = uint16_t(made & 0xFFFF);
    if (run.ringSize == 0) return kErrWriteProcess;
    return kErrOk;
}

// PhilipsDriver's writing: completing the track table, setting each track
// up on the drive (track at once with the vendor WRITE TRACK; disc and
// session at once with a cue sheet, the drive's fill counts and the gap
// sectors the driver writes itself), the asynchronous writes of the ring's
// buffers, closing tracks and fixing the session.
//
// DrvWriteBuffer runs on the writer thread; it alone touches the track
// table's per-track counters and g_writeTrackIndex during a run.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/device/drivers/philips.h"
#include "engine/device/drv_commands.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"
#include "engine/device/sector_format.h"
#include "engine/device/writer_ring.h"

namespace {

constexpr int32_t kRunStartAddress = 450000;  // the leading fill ends at 100:00:00
constexpr int32_t kPlainZeros = -1;           // fill sectors that are all zero

// The run of the last DrvPrepareWrite.
TrackTableEntry* g_table = nullptr;

ScsiRequest* Command() { return &g_drvSession.command; }

int32_t WriteModeOf(int32_t sectorType) {
    if (sectorType == kSectorWave || sectorType == kSectorAudio) return 0;
    if (sectorType == kSectorMode2 || sectorType == kSectorMode2Raw) return 2;
    if (sectorType >= kSectorForm1Data && sectorType <= kSectorMixedRaw) return 3;
    return 1;
}

uint32_t BlockSizeOf(int32_t sectorType) {
    switch (WriteModeOf(sectorType)) {
        case 0: return 2352;
        case 1: return 2048;
        case 2: return 2336;
        default: return sectorType <= kSectorForm1Raw ? 2056 : 2332;
    }
}

bool IsMixed(const TrackTableEntry& entry) {
    return entry.sectorType >= kSectorMixed && entry.sectorType <= kSectorMixedRaw;
}

bool IsAudio(const TrackTableEntry& entry) { return entry.writeMode == 0; }

EngineError First(EngineError a, EngineError b) { return a != kErrOk ? a : b; }

// The producer reads the count for its progress reports while this, the
// writer thread, advances it.
void CountWritten(TrackTableEntry& entry, uint32_t sectors) {
    std::atomic_ref<int32_t>(entry.sectorsWritten).fetch_add(static_cast<int32_t>(sectors), std::memory_order_relaxed);
}

// Speeds the drives cannot write are replaced; the entry keeps the result.
void AdjustSpeed(TrackTableEntry& entry) {
    const int32_t model = PhModel();
    const bool noSlowSpeed = model == kPhCdd521Old || model == kPhCdd521 || model == kPhModel7 ||
                             PhIsMmcLike(model);
    switch (entry.speed) {
        case kSpeed1x: entry.speed = noSlowSpeed ? kSpeed2x : kSpeed1x; break;
        case kSpeed2x: break;
        case kSpeed4x: entry.speed = PhIsMmcLike(model) ? kSpeed4x : kSpeed2x; break;
        case kSpeed6x: entry.speed = model == kPhModel7 ? kSpeed6x : kSpeed2x; break;
        default: entry.speed = noSlowSpeed ? kSpeed2x : kSpeed1x; break;
    }
}

// Waits for the outstanding write on the command request as the writer
// does (its limit, a cancel of the run) and maps it.
EngineError WaitForWrite() {
    WrWaitForWrite(Command());
    return PhRecoverIfAsked(PhilipsMapStatus(Command()));
}

// `count` zero sectors, 13 a synchronous WRITE(10): raw sectors of `type`
// built with the run's encoding flags (XA Form 2 fills carry submode 0x20),
// or plain zeros for audio. Header addresses start at `address`.
EngineError WriteZeroSectors(int32_t type, uint8_t submode, uint32_t count, int32_t address) {
    ScsiRequest* r = Command();
    while (count > 0) {
        const uint32_t n = std::min(count, kPhZeroSectorsPerWrite);
        const size_t bytes = n * kRawSectorSize;
        std::memset(r->buffer, 0, bytes);
        if (type != kPlainZeros) {
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t* sector = r->buffer + i * kRawSectorSize;
                sector[18] = sector[22] = submode;  // sub-header, both copies
            }
            SectEncodeRaw(r->buffer, static_cast<SectorType>(type), n,
                          static_cast<uint32_t>(address), PhState().encodeFlags);
        }
        const EngineError error = PhRecoverIfAsked(DrvWrite10(
            PhilipsMapStatus, 0, 0, static_cast<uint16_t>(n), static_cast<uint32_t>(bytes), 0));
        if (error != kErrOk) return error;
        count -= n;
        address += static_cast<int32_t>(n);
    }
    return kErrOk;
}

// The leading and trailing fills: zero sectors of a write mode.
EngineError WriteFill(int32_t writeMode, uint32_t count, int32_t address) {
    switch (writeMode) {
        case 1: return WriteZeroSectors(kSectorMode1Raw, 0, count, address);
        case 2: return WriteZeroSectors(kSectorMode2Raw, 0, count, address);
        case 3: return WriteZeroSectors(kSectorForm2Raw, 0x20, count, address);
        default: return WriteZeroSectors(kPlainZeros, 0, count, address);
    }
}

// Gap sectors carry the format of the track they belong to.
EngineError WriteGap(const TrackTableEntry& owner, uint32_t count, int32_t address) {
    return WriteZeroSectors(IsAudio(owner) ? kPlainZeros : owner.sectorType, 0, count, address);
}

// The previous track's post-gap, then this track's pre-gap.
EngineError WriteGaps(uint32_t index) {
    const TrackTableEntry& entry = g_table[index];
    const int32_t gapsStart = entry.startSector - entry.pregapSectors;
    if (index > 0 && entry.postgapSectors > 0) {
        const EngineError error =
            WriteGap(g_table[index - 1], static_cast<uint32_t>(entry.postgapSectors),
                     gapsStart - entry.postgapSectors + 150);
        if (error != kErrOk) return error;
    }
    if (entry.pregapSectors <= 0) return kErrOk;
    return WriteGap(entry, static_cast<uint32_t>(entry.pregapSectors), gapsStart + 150);
}

// Mode page 0x23 for the track, and the sub-code pages.
EngineError SelectTrackMode(TrackTableEntry& entry, bool withIsrc) {
    AdjustSpeed(entry);
    PhModeParams params;
    EngineError error = PhModeSense(&params);
    if (error == kErrOk)
        error = PhModeSelect(params, static_cast<uint32_t>(entry.driveBlockLength), entry.speed,
                             entry.testWrite, IsAudio(entry));
    if (error == kErrOk && withIsrc && IsAudio(entry)) error = PhSendIsrcPage(params, entry.isrc);
    if (error == kErrOk) error = PhSendCatalogPage(params, entry.upc);
    return error;
}

// Vendor 0xEE: the fill sectors the drive wants before and after the run.
EngineError ReadFillCounts(uint16_t* leading, uint16_t* trailing) {
    ScsiRequest* r = Command();
    std::memset(r->buffer, 0, 4);
    uint8_t* cdb = DrvBeginCommand(r, 0xEE, 10, 4, kScsiDataIn);  // vendor READ FILL COUNTS
    cdb[8] = 4;                                                   // allocation length
    const EngineError error = PhExecute(r);
    if (error != kErrOk) return error;
    *leading = DrvGetBe16(r->buffer);
    *trailing = DrvGetBe16(r->buffer + 2);
    return kErrOk;
}

// Builds the cue sheet from the drive's at-once start and sends it (0xED).
EngineError SendCueSheet(int32_t start) {
    std::memset(PhState().work, 0, kPhCueSheetCapacity);
    size_t length = 0;
    EngineError error = PhBuildCueSheet(g_table, PhState().trackCount, start, PhState().work,
                                        kPhCueSheetCapacity, &length);
    if (error != kErrOk) return error;
    ScsiRequest* r = Command();
    std::memcpy(r->buffer, PhState().work, length);
    // vendor SEND CUE SHEET
    uint8_t* cdb = DrvBeginCommand(r, 0xED, 10, static_cast<uint32_t>(length), kScsiDataOut);
    cdb[6] = PhCueSheetTypeFlags(g_table, PhState().trackCount, PhModel());  // disc type flags
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(length));                       // 7-8: length
    return PhExecute(r);
}

EngineError SetUpTrack(uint32_t index) {
    TrackTableEntry& entry = g_table[index];
    if (!PhState().atOnce) {
        const EngineError error = SelectTrackMode(entry, true);
        if (error != kErrOk) return error;
        return PhRecoverIfAsked(DrvWriteTrackCmd(PhilipsMapStatus, 0, IsMixed(entry) ? 1 : 0,
                                                 entry.writeMode, entry.preEmphasis));
    }
    if (index == 0) {
        EngineError error = SelectTrackMode(entry, false);
        uint16_t leading = 0, trailing = 0;
        if (error == kErrOk) error = ReadFillCounts(&leading, &trailing);
        if (error != kErrOk) return error;
        PhState().trailingFill = trailing;
        int32_t runStart = 0;
        error = PhNextWritable(static_cast<uint32_t>(entry.writeMode), 0, true, &runStart);
        if (error == kErrOk) error = SendCueSheet(runStart);
        if (error == kErrOk)
            error = WriteFill(entry.writeMode, leading, kRunStartAddress - leading);
        if (error != kErrOk) return error;
    }
    return WriteGaps(index);
}

// Flushes the drive; models that close tracks close this one and get the
// mode put back. Answers the first failure, `result` included.
EngineError FlushAndCloseTrack(EngineError result) {
    result = First(result, PhSyncCache());
    if (PhClosesTracks(PhModel())) {
        result = First(result, PhCloseTrack());
        result = First(result, PhResetMode());
    }
    return result;
}

// Track at once: the track's last buffer is written; close the track.
EngineError EndTrack() {
    return FlushAndCloseTrack(WaitForWrite());
}

// At once: the run's last buffer is written; the drive wants its trailing
// fill after the last track.
EngineError EndRun(const TrackTableEntry& entry, uint32_t sectors) {
    EngineError result = WaitForWrite();
    // No fill goes after a write that failed.
    if (result == kErrOk)
        result = WriteFill(entry.writeMode, PhState().trailingFill,
                           entry.startSector + entry.sectorsWritten +
                               static_cast<int32_t>(sectors) + 150);
    result = First(result, PhSyncCache());
    if (PhClosesTracks(PhModel())) result = First(result, PhResetMode());
    return result;
}

// The buffer's sectors in the drive's block format: in the command buffer,
// or the buffer itself (`*data`) where the drive takes them as they are.
EngineError ConvertForDrive(const TrackTableEntry& entry, uint8_t* buffer, uint32_t sectors,
                            uint32_t* bytes, uint8_t** data) {
    ScsiRequest* r = Command();
    const size_t capacity = r->bufferSize > 0 ? static_cast<size_t>(r->bufferSize) : 0;
    const size_t largest =
        static_cast<size_t>(sectors) * static_cast<uint32_t>(entry.driveBlockSize);
    if (largest > capacity || sectors > 0xFFFF) return kErrInvalidParameter;
    *data = r->buffer;
    if (IsAudio(entry)) {
        if (PhAudioUnswapped(PhModel()))
            *data = buffer;
        else
            SectSwapBytes(r->buffer, buffer, largest);
        *bytes = static_cast<uint32_t>(largest);
        return kErrOk;
    }
    const SectorType type = static_cast<SectorType>(entry.sectorType);
    const uint32_t blockSize = static_cast<uint32_t>(entry.driveBlockSize);
    if (SectConvertIsCopy(type, blockSize, PhState().encodeFlags)) {
        *data = buffer;
        *bytes = static_cast<uint32_t>(largest);
        return kErrOk;
    }
    const uint32_t header = PhState().atOnce
                                ? static_cast<uint32_t>(entry.startSector + entry.sectorsWritten + 150)
                                : 0;
    // Track at once, mixed forms go packed at their own sizes (models 8 and
    // 1000 take every sector at the full Form 2 size); at once every block
    // is a whole raw sector.
    const uint8_t pack = IsMixed(entry) && !PhState().atOnce && !PhIsMmcLike(PhModel()) ? 1 : 0;
    const size_t made = SectConvert(r->buffer, buffer, type, blockSize, pack, sectors, header,
                                    PhState().encodeFlags);
    if (made == 0) return kErrInvalidParameter;
    *bytes = static_cast<uint32_t>(made);
    return kErrOk;
}

// The posted WRITE(10) of `data`: the request's block takes the address as
// the command is sent, and the writer keeps the ring's buffer until the
// write has ended.
EngineError PostWrite(const TrackTableEntry& entry, uint8_t* data, uint32_t sectors, uint32_t bytes) {
    ScsiRequest* r = Command();
    uint8_t* const own = r->buffer;
    r->buffer = data;
    const EngineError error =
        DrvWrite10(PhilipsMapStatus, 0, IsMixed(entry) ? 1 : 0, static_cast<uint16_t>(sectors), bytes, 1);
    r->buffer = own;
    return error;
}

}  // namespace

EngineError PhilipsPrepareWrite(TrackTableEntry* table, uint32_t count) {
    if (!table || count == 0 || count > kTrackTableEntries) return kErrInvalidParameter;
    const int32_t model = PhModel();
    TrackTableEntry& first = table[0];
    const bool atOnce = first.discAtOnce || first.sessionAtOnce;
    // Model 110 takes encoded sectors unscrambled.
    const uint8_t encodeFlags = !atOnce                ? 0
                                : model == kPhModel110 ? kSectEncode
                                                       : kSectEncode | kSectScramble;
    int32_t start = 0;
    EngineError error =
        PhNextWritable(static_cast<uint32_t>(WriteModeOf(first.sectorType)), 0, false, &start);
    if (error != kErrOk) return error;

    // A copy: the table lies unaligned in the packed record.
    int32_t gaps[2][6][6];
    std::memcpy(gaps, &PhState().caps.identity.gapTable, sizeof gaps);
    for (uint32_t i = 0; i < count; ++i) {
        TrackTableEntry& entry = table[i];
        if (entry.sessionAtOnce && entry.sessionFlag2) {
            entry.sessionAtOnce = entry.sessionFlag2 = 0;
            entry.discAtOnce = 1;
        }
        entry.sectorsWritten = 0;
        entry.driverTrackOpen = 0;
        entry.trackNumber = PhState().disc.tracks + static_cast<int32_t>(i) + 1;
        entry.writeMode = WriteModeOf(entry.sectorType);
        const uint32_t size = atOnce ? 2352 : BlockSizeOf(entry.sectorType);
        entry.driveBlockSize = static_cast<int32_t>(size);
        entry.driveBlockLength = static_cast<int32_t>(size);
        if (!atOnce && IsAudio(entry) && PhIsMmcLike(model)) entry.driveBlockLength = 2048;
        if (i == 0) {
            entry.startSector = start;
            if (atOnce) {
                entry.postgapSectors = entry.postgapMode = 0;
                entry.pregapSectors = 150;
            }
            continue;
        }
        const TrackTableEntry& previous = table[i - 1];
        if (!atOnce) {
            entry.startSector = previous.startSector + previous.totalSectors + 2 +
                                gaps[0][previous.writeMode][entry.writeMode];
            continue;
        }
        // Inserted silence is written inside the track, so the next track
        // begins after all of it.
        const int32_t gap = entry.itemsGiven ? 0 : gaps[1][previous.writeMode][entry.writeMode];
        entry.startSector = previous.startSector + PhAtOnceLength(previous) + gap;
        entry.postgapSectors = entry.postgapMode = entry.pregapSectors = 0;
        if (gap == 150) entry.pregapSectors = 150;
        if (gap == 225) {
            entry.postgapSectors = 75;
            entry.postgapMode = previous.writeMode;
            entry.pregapSectors = 150;
        }
    }
    // A cue sheet that cannot be sent is refused before anything is written.
    if (atOnce) {
        size_t length = 0;
        error = PhBuildCueSheet(table, count, 0, nullptr, kPhCueSheetCapacity, &length);
        if (error != kErrOk) return error;
    }
    g_table = table;
    PhState().trackCount = count;
    PhState().atOnce = atOnce;
    PhState().encodeFlags = encodeFlags;
    PhState().trailingFill = 0;
    g_writeTrackIndex.store(0);
    return kErrOk;
}

EngineError PhilipsWriteBuffer(uint8_t* buffer, uint32_t sectors, uint8_t) {
    const int32_t index = g_writeTrackIndex.load();
    if (!g_table || !buffer || index < 0 || static_cast<uint32_t>(index) >= PhState().trackCount)
        return kErrInvalidParameter;
    TrackTableEntry& entry = g_table[index];
    if (!entry.driverTrackOpen) {
        entry.driverTrackOpen = 1;
        const EngineError error = SetUpTrack(static_cast<uint32_t>(index));
        if (error != kErrOk) return error;
    }
    uint32_t bytes = 0;
    uint8_t* data = nullptr;
    EngineError error = ConvertForDrive(entry, buffer, sectors, &bytes, &data);
    if (error != kErrOk) return error;
    error = PostWrite(entry, data, sectors, bytes);
    if (error != kErrOk) return error;

    const int64_t reached = static_cast<int64_t>(entry.sectorsWritten) + sectors;
    const bool last = static_cast<uint32_t>(index) + 1 == PhState().trackCount;
    bool trackEnds = false;
    if (!PhState().atOnce && reached >= entry.totalSectors) {
        trackEnds = true;
        error = EndTrack();
    } else if (PhState().atOnce && reached >= PhAtOnceLength(entry)) {
        // Every track's end moves the index on, not only the run's last.
        trackEnds = true;
        if (last) error = EndRun(entry, sectors);
    }
    if (!trackEnds) {
        CountWritten(entry, sectors);
        return kErrOk;
    }
    if (error != kErrOk) return error;
    CountWritten(entry, sectors);
    if (!last) {
        // The next track's set-up waits for this write; the writer thread
        // has waited for it before it hands over the next buffer.
        g_writeTrackIndex.store(index + 1);
    }
    return kErrOk;
}

EngineError PhilipsFinishWrite(EngineError) {
    const EngineError result = FlushAndCloseTrack(WaitForWrite());
    return First(result, PhilipsTestUnitReady());
}

namespace {

EngineError TrackInfoOf(TrackEntry* entry) {
    return PhTrackEntry(static_cast<uint32_t>(entry->trackNumber), entry);
}

}  // namespace

EngineError PhilipsCloseSession(int32_t closeType, uint8_t leaveOpen) {
    PhModeParams params;
    EngineError error = PhModeSense(&params);
    if (error == kErrOk) error = PhModeSelect(params, 2048, params.currentSpeed, 0, false);
    if (error != kErrOk) return error;
    uint8_t code;
    switch (closeType) {
        case 1: code = 0; break;
        case 3: code = 4; break;
        case 4: {
            int32_t mode = kTrackMode2Mixed;
            DrvFirstTrackMode(TrackInfoOf, &mode);
            code = mode == kTrackMode1 ? 2 : 3;
            break;
        }
        default: code = 1; break;
    }
    if (leaveOpen) code |= 8;
    ScsiRequest* r = Command();
    uint8_t* cdb = DrvBeginCommand(r, 0xE9, 10, 0, kScsiNoData, 500);  // vendor FIXATION
    cdb[8] = code;                                                    // fixation code
    ScsiStoreResult(r, -1);
    r->mapStatus = PhilipsMapStatus;
    r->completion = DrvStoreResult;
    if (ScsiExecute(r) == kTsOk) return kErrOk;
    // Refused within the send: no completion comes, so the poll must not
    // wait for one.
    error = PhilipsMapStatus(r);
    ScsiStoreResult(r, static_cast<int32_t>(error));
    return error;
}

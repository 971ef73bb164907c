// RicohDriver's writing: the track table completed with the family's
// write modes, block sizes and gaps; each track set up by its write
// parameters (track at once) or the run by its cue sheet, fill counts and
// gap sectors (disc at once, model 82); the asynchronous writes of the
// ring's buffers; the track and run ends; fixation.
//
// DrvWriteBuffer runs on the writer thread; it alone touches the track
// table's per-track counters and g_writeTrackIndex during a run.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/device/drivers/ricoh.h"
#include "engine/device/drv_commands.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"
#include "engine/device/recorder_table.h"
#include "engine/device/sector_format.h"

namespace {

// Thirteen is the most that fits: 13 * 2,352 = 30,576 bytes stay inside the 32,768 bytes that
// WriteZeros clears, while a fourteenth sector would make 32,928. Changing either number means
// checking the other.
constexpr uint32_t kZerosPerWrite = 13;  // 2,352-byte sectors a fill command
constexpr uint32_t kGapBuffer = 32768;

ScsiRequest* Command() { return &g_drvSession.command; }

// Both arguments are evaluated before the choice, so First(error, DrvSyncCache(...)) flushes the
// drive's cache even when an earlier step failed, and the earlier error is still the one reported.
EngineError First(EngineError a, EngineError b) { return a != kErrOk ? a : b; }

bool IsAudio(const TrackTableEntry& e) { return e.sectorType == kSectorWave || e.sectorType == kSectorAudio; }

// Gives the block size for track at once; RicohPrepareWrite uses 2,352 for disc at once instead.
// Write mode 1 and unlisted modes get 2,048.
uint32_t BlockSizeOf(int32_t writeMode) {
    switch (writeMode) {
        case 0: return 2352;
        case 2: case 3: return 2336;
        case 4: return 2056;
        case 5: return 2332;
        default: return 2048;
    }
}

// The counter is a plain field of the table, so the addition goes through atomic_ref to let
// another thread follow the progress with atomic loads. Relaxed order is enough because the
// counter publishes no other data.
void CountWritten(TrackTableEntry& entry, uint32_t sectors) {
    std::atomic_ref<int32_t>(entry.sectorsWritten)
        .fetch_add(static_cast<int32_t>(sectors), std::memory_order_relaxed);
}

// MODE SELECT(6) with the page format bit, of `length` bytes already in
// the command buffer.
EngineError ModeSelect(uint8_t length) {
    uint8_t* cdb = DrvBeginCommand(Command(), 0x15, 6, length, kScsiDataOut);  // MODE SELECT(6)
    cdb[1] = 0x10;                                                           // PF
    cdb[4] = length;                                                         // parameter list length
    return RicohExecute();
}

// Header and block descriptor of a parameter list.
uint8_t* BeginParameters(size_t length, uint32_t blockSize) {
    uint8_t* p = Command()->buffer;
    // The same buffer also carries sector data and answers, so it is cleared first; fields a
    // caller does not set must go out as zero.
    std::memset(p, 0, length);
    p[3] = 8;                    // block descriptor length
    DrvPutBe32(p + 8, blockSize);  // 8-11: block length
    return p;
}

// WRITE(10) of `n` sectors out of the command buffer, synchronous.
EngineError WriteSync(uint32_t n, uint32_t bytes) {
    return DrvWrite10(RicohMapStatus, 0, 0, static_cast<uint16_t>(n), bytes, 0);
}

// Sends the sectors in synchronous pieces, so one zeroed buffer serves them all: 30 sectors go out
// as 13, 13 and 4. With n = 0 no command is sent.
EngineError WriteZeros(uint32_t n) {
    ScsiRequest* r = Command();
    std::memset(r->buffer, 0, kGapBuffer);
    while (n > 0) {
        const uint32_t piece = std::min(n, kZerosPerWrite);
        const EngineError error = WriteSync(piece, piece * 2352);
        if (error != kErrOk) return error;
        n -= piece;
    }
    return kErrOk;
}

// `n` gap sectors of `owner`'s format from header address `address`.
EngineError WriteGapSectors(const TrackTableEntry& owner, uint32_t n, uint32_t address) {
    ScsiRequest* r = Command();
    const uint32_t block = static_cast<uint32_t>(owner.driveBlockSize);
    // The inner max keeps a zero block size from dividing by zero. The outer one keeps the piece
    // from becoming zero, which would make the loop endless.
    const uint32_t perPiece = std::max<uint32_t>(kGapBuffer / std::max<uint32_t>(block, 1), 1);
    while (n > 0) {
        const uint32_t piece = std::min(n, perPiece);
        std::memset(r->buffer, 0, static_cast<size_t>(piece) * block);
        // Audio gaps stay as zeros. Data gaps need sector headers, so the zeroed sectors are
        // encoded and scrambled in place.
        if (!IsAudio(owner))
            SectEncodeRaw(r->buffer, static_cast<SectorType>(owner.sectorType), piece, address,
                          kSectEncode | kSectScramble);
        const EngineError error = WriteSync(piece, piece * block);
        if (error != kErrOk) return error;
        n -= piece;
        // Keeps the headers continuous across pieces: after 13 sectors from address 150 the next
        // piece starts at 163.
        address += piece;
    }
    return kErrOk;
}

// The previous entry's post-gap, then this entry's pre-gap.
EngineError GapFill(uint32_t index) {
    const TrackTableEntry& e = g_ricoh.table[index];
    // startSector is the first data sector, so the gaps are laid out backwards from it. With
    // startSector 10,300 and both gaps 150, the post-gap gets header addresses from 10,150 and the
    // pre-gap from 10,300. The 150 added below turns a sector number into a header address.
    const int32_t pregapStart = e.startSector - e.pregapSectors;
    // The post-gap length is stored in the entry that follows it, but its sectors take the format
    // of the track they end. The first entry has no predecessor, hence the index test.
    if (e.postgapSectors > 0 && index > 0) {
        const EngineError error =
            WriteGapSectors(g_ricoh.table[index - 1], static_cast<uint32_t>(e.postgapSectors),
                            static_cast<uint32_t>(pregapStart - e.postgapSectors + 150));
        if (error != kErrOk) return error;
    }
    if (e.pregapSectors <= 0) return kErrOk;
    return WriteGapSectors(e, static_cast<uint32_t>(e.pregapSectors),
                           static_cast<uint32_t>(pregapStart + 150));
}

// Vendor 0xEE: the fill sectors the drive wants before and after the run.
EngineError ReadFillCounts(uint16_t* leading, uint16_t* trailing) {
    ScsiRequest* r = Command();
    // Cleared first so that an answer shorter than four bytes reads as no fill instead of
    // leftovers.
    std::memset(r->buffer, 0, 4);
    uint8_t* cdb = DrvBeginCommand(r, 0xEE, 10, 4, kScsiDataIn);  // vendor READ FILL COUNTS
    cdb[8] = 4;                                                   // allocation length
    const EngineError error = RicohExecute();
    if (error != kErrOk) return error;
    *leading = DrvGetBe16(r->buffer);
    *trailing = DrvGetBe16(r->buffer + 2);
    return kErrOk;
}

// Maps the first entry's session format to the code in the cue sheet command: 2 gives 1, 3 gives
// 4, and 4 gives 3 for write modes 2 to 5 but 2 for others. Remaining formats give 0.
uint8_t CueDiscType(const TrackTableEntry& first) {
    switch (first.sessionFormat) {
        case 2: return 1;
        case 3: return 4;
        case 4: return first.writeMode >= 2 && first.writeMode <= 5 ? 3 : 2;
        default: return 0;
    }
}

// The sheet is built in the driver's own buffer and copied afterwards, so a run that does not fit
// is refused before the command buffer is touched.
EngineError SendCueSheet() {
    size_t length = 0;
    EngineError error = RicohBuildCueSheet(g_ricoh.cue, kRicohCueCapacity, g_ricoh.table,
                                           g_ricoh.trackCount, &length);
    if (error != kErrOk) return error;
    ScsiRequest* r = Command();
    std::memcpy(r->buffer, g_ricoh.cue, length);
    // vendor SEND CUE SHEET
    uint8_t* cdb = DrvBeginCommand(r, 0xED, 10, static_cast<uint32_t>(length), kScsiDataOut);
    cdb[6] = CueDiscType(g_ricoh.table[0]);              // disc type
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(length));  // 7-8: length
    return RicohExecute();
}

// Model 82 writes at 1x or 2x only.
int32_t Speed82(TrackTableEntry& e) {
    // The entry itself is corrected, so later readers of the table see the speed that is sent to
    // the drive.
    if (e.speed != kSpeed1x && e.speed != kSpeed2x) e.speed = kSpeed1x;
    return e.speed;
}

// Runs before an entry's first buffer is written. Track at once sends write parameters for the
// entry. Disc at once does the set-up of the whole run on entry 0 and writes just the gaps on
// later entries.
EngineError SetUpTrack(uint32_t index) {
    TrackTableEntry& e = g_ricoh.table[index];
    DiscInfo status{};
    int32_t speed = 0;
    if (!g_ricoh.atOnce) {
        // Model 81 takes its speed from this answer, because its parameters want the drive's raw
        // value and not the entry's speed code. On model 82 the value goes unused, but a failure
        // still stops the track.
        EngineError error = RicohDiscStatus(&status, &speed);
        if (error != kErrOk) return error;
        if (RicohModel() == kRicohModel81) {
            e.speed = kSpeed2x;
            return RicohSetWriteParams81(static_cast<uint32_t>(e.driveBlockSize), e.writeMode,
                                         e.preEmphasis, e.copyPermitted, e.testWrite, speed);
        }
        return RicohSetWriteParams82(static_cast<uint32_t>(e.driveBlockSize), e.writeMode,
                                     e.testWrite, e.isrc, e.upc, Speed82(e), e.trackNumber);
    }
    if (index > 0) return GapFill(index);
    EngineError error = RicohDiscStatus(&status, &speed);
    if (error == kErrOk)
        error = RicohSetWriteParams82(static_cast<uint32_t>(e.driveBlockSize), e.writeMode,
                                      e.testWrite, e.isrc, e.upc, Speed82(e), e.trackNumber);
    uint16_t leading = 0, trailing = 0;
    // The counts are fetched before the cue sheet; the leading fill is written after it and ahead
    // of the first gap. The trailing count is kept in the state for RicohWriteBuffer, which needs
    // it once the last track is done.
    if (error == kErrOk) error = ReadFillCounts(&leading, &trailing);
    if (error != kErrOk) return error;
    g_ricoh.trailingFill = trailing;
    if ((error = SendCueSheet()) != kErrOk) return error;
    if ((error = WriteZeros(leading)) != kErrOk) return error;
    return GapFill(0);
}

// The buffer's sectors in the drive's block format, in the command buffer.
EngineError ConvertForDrive(const TrackTableEntry& e, const uint8_t* buffer, uint32_t sectors,
                            uint32_t* bytes) {
    ScsiRequest* r = Command();
    const size_t capacity = r->bufferSize > 0 ? static_cast<size_t>(r->bufferSize) : 0;
    const size_t largest = static_cast<size_t>(sectors) * static_cast<uint32_t>(e.driveBlockSize);
    // Refuses data that would overrun the command buffer, and sector counts above 65,535, which
    // the 16-bit count of WRITE(10) would cut short.
    if (largest > capacity || sectors > 0xFFFF) return kErrInvalidParameter;
    if (IsAudio(e)) {
        // Model 82 takes samples most significant byte first.
        if (RicohModel() == kRicohModel82)
            SectSwapBytes(r->buffer, buffer, largest);
        else
            std::memcpy(r->buffer, buffer, largest);
        *bytes = static_cast<uint32_t>(largest);
        return kErrOk;
    }
    // Disc at once encodes headers here, so the address must follow the progress count: a track
    // starting at sector 0 with 16 sectors counted continues at header address 166. Track at once
    // passes 0 and no encoding flags.
    const uint32_t header =
        g_ricoh.atOnce ? static_cast<uint32_t>(e.startSector + 150 + e.sectorsWritten) : 0;
    const size_t made = SectConvert(r->buffer, buffer, static_cast<SectorType>(e.sectorType),
                                    static_cast<uint32_t>(e.driveBlockSize), 0, sectors, header,
                                    g_ricoh.atOnce ? kSectEncode | kSectScramble : 0);
    if (made == 0) return kErrInvalidParameter;
    *bytes = static_cast<uint32_t>(made);
    return kErrOk;
}

// Posts the buffer's write on the command request.
EngineError PostWrite(const TrackTableEntry& e, uint32_t sectors, uint32_t bytes) {
    if (g_ricoh.atOnce) return DrvWrite10(RicohMapStatus, 0, 0, static_cast<uint16_t>(sectors), bytes, 1);
    ScsiRequest* r = Command();
    uint8_t* cdb = DrvBeginCommand(r, 0xE6, 10, bytes, kScsiDataOut);  // vendor WRITE
    DrvPutBe32(cdb + 5, sectors);                                     // 5-8: sector count
    if (RicohModel() == kRicohModel81) {
        cdb[2] = static_cast<uint8_t>(e.trackNumber);                 // track number
    } else {
        // Write mode 0 becomes 4, or 5 with pre-emphasis, and write mode 1 becomes 1; the
        // remaining modes keep 2.
        uint8_t code = 2;                                             // Mode 2 forms
        if (e.writeMode == 0) code = e.preEmphasis ? 5 : 4;
        if (e.writeMode == 1) code = 1;
        cdb[6] = code;                                                // sector format
    }
    // The result is reset and the callbacks are set before the command starts. Done afterwards, a
    // write that completes quickly could have its result overwritten or find no completion to
    // call. The outcome is collected later with DrvWaitForWrite.
    ScsiStoreResult(r, -1);
    r->mapStatus = RicohMapStatus;
    r->completion = DrvStoreResult;
    ScsiExecuteEvent(r);
    return RicohMapStatus(r);
}

}  // namespace

// Sends two separate lists: first the sector form, audio flags and speed, then the test-write
// switch. If the first is refused the second is not sent.
EngineError RicohSetWriteParams81(uint32_t blockSize, int32_t writeMode, uint8_t preEmphasis,
                                  uint8_t copy, uint8_t test, int32_t speedValue) {
    // The 28 bytes are 4 of header, 8 of block descriptor and a page of 2 + 14.
    uint8_t* p = BeginParameters(28, blockSize);
    p[12] = 0x22;  // page code
    p[13] = 0x0E;  // page length
    uint8_t form = 0x10;
    switch (writeMode) {
        case 0: form = 0x70; break;
        case 2: form = 0x00; break;
        case 3: case 4: form = 0x52; break;
        case 5: form = 0x42; break;
        default: break;
    }
    p[14] = form;                                                     // sector form
    p[16] = static_cast<uint8_t>((preEmphasis ? 2 : 0) | (copy ? 4 : 0));  // audio flags
    // The low four bits of the speed value move to the upper half of the byte: value 2 gives 0x21.
    p[17] = static_cast<uint8_t>((speedValue & 0x0F) << 4 | 1);       // speed
    p[24] = 2;
    EngineError error = ModeSelect(28);
    if (error != kErrOk) return error;
    p = Command()->buffer;
    // This list has no block descriptor, so its page starts at byte 4 and the length is 4 + 2 + 4
    // = 10. The first list is still in the buffer and has to be cleared.
    std::memset(p, 0, 10);
    p[4] = 0x31;                  // page code, no block descriptor
    p[5] = 4;                     // page length
    p[6] = test ? 0x20 : 0;       // test write
    return ModeSelect(10);
}

// Sends up to three lists: speed and test write, then the ISRC if an audio track has one, then the
// catalog number if given. Null or empty strings skip their list, which is how RicohCloseSession
// sends just the first.
EngineError RicohSetWriteParams82(uint32_t blockSize, int32_t writeMode, uint8_t test,
                                  const char* isrc, const char* upc, int32_t speed,
                                  int32_t trackNumber) {
    uint8_t* p = BeginParameters(16, blockSize);
    p[12] = 0x31;  // page code
    p[13] = 2;     // page length
    // Speed and test flag share one byte: a test write at 2x is 0x21. Speed codes other than 2x
    // and 4x are sent as 1x.
    p[15] = static_cast<uint8_t>((speed == kSpeed2x ? 0x20 : speed == kSpeed4x ? 0x40 : 0x10) |
                                 (test ? 1 : 0));  // speed, test write
    EngineError error = ModeSelect(16);
    if (error != kErrOk) return error;
    if (isrc && isrc[0] && writeMode == 0) {
        p = BeginParameters(28, blockSize);
        p[12] = 0x21;                                    // page code
        p[13] = 0x0E;                                    // page length
        p[15] = 4;                                       // ISRC of the next track
        p[16] = static_cast<uint8_t>(trackNumber);       // track number
        DrvEncodeIsrc(isrc, p + 17);                     // 17-25: ISRC
        if ((error = ModeSelect(28)) != kErrOk) return error;
    }
    if (upc && upc[0]) {
        p = BeginParameters(22, blockSize);
        p[12] = 0x22;                 // page code
        p[13] = 8;                    // page length
        p[14] = 1;                    // catalog number valid
        DrvPackBcdDigits(upc, 13, p + 15);  // 15-21: 13 digits
        if ((error = ModeSelect(22)) != kErrOk) return error;
    }
    return kErrOk;
}

// With a first pre-gap of 150 and 1,000 data sectors, the first item holds start 0 and end 1,000;
// a second track behind a 150-sector gap starts at 1,150. The end is therefore the sector after
// the last one.
EngineError RicohBuildCueSheet(uint8_t* out, size_t capacity, const TrackTableEntry* table,
                               uint32_t count, size_t* length) {
    const size_t need = static_cast<size_t>(count) * kRicohCueEntry;
    if (need > capacity) return kErrSubcodeValue;
    std::memset(out, 0, std::min(capacity, kRicohCueCapacity));
    int32_t a = -150;
    for (uint32_t i = 0; i < count; ++i) {
        const TrackTableEntry& e = table[i];
        uint8_t* c = out + i * kRicohCueEntry;
        // An ISRC is entered for write mode 0 alone, and bit 7 of byte 2 marks that bytes 3 to 11
        // are filled.
        const bool isrc = e.writeMode == 0 && e.isrc[0];
        c[1] = 0x14;
        c[2] = static_cast<uint8_t>(DrvControlNibble(e) | (isrc ? 0x80 : 0));
        if (isrc) DrvEncodeIsrc(e.isrc, c + 3);  // 3-11: ISRC
        a += e.postgapSectors + e.pregapSectors;
        DrvPutBe32(c + 12, static_cast<uint32_t>(a));        // 12-15: data start
        a += e.totalSectors;
        DrvPutBe32(c + 16, static_cast<uint32_t>(a));        // 16-19: data end
    }
    *length = need;
    return kErrOk;
}

// Completes the caller's table and keeps a pointer to it, not a copy, so the table must stay in
// place until the run ends. The run state is set after the last check that can fail, though a
// refused call may already have changed the first entry's write mode.
EngineError RicohPrepareWrite(TrackTableEntry* table, uint32_t count) {
    if (!table || count == 0 || count > kTrackTableEntries) return kErrInvalidParameter;
    TrackTableEntry& first = table[0];
    first.writeMode = DrvSixWriteMode(first.sectorType);
    const bool atOnce = first.discAtOnce != 0;
    if (atOnce && !g_ricoh.caps.identity.discAtOnce) return kErrDrvNoSuchFunction;
    int32_t running = 0;
    EngineError error = RicohDriver.DrvNextWritableAddress(static_cast<uint32_t>(first.writeMode), 0, &running);
    if (error != kErrOk) return error;
    const DriveIdentity& id = g_ricoh.caps.identity;
    for (uint32_t i = 0; i < count; ++i) {
        TrackTableEntry& e = table[i];
        e.writeMode = DrvSixWriteMode(e.sectorType);
        int32_t gap = 150;
        if (i > 0) {
            const int32_t previous = table[i - 1].writeMode;
            gap = DrvGap(id, atOnce ? 1 : 0, previous, e.writeMode);
            // Track at once leaves two sectors more than the gap. With a gap of 150 and a first
            // track of 1,000 sectors from 0, the second starts at 1,152; disc at once puts it at
            // 1,150.
            running += atOnce ? gap : gap + 2;
        }
        e.driverTrackOpen = 0;
        e.sectorsWritten = 0;
        e.startSector = running;
        e.trackNumber = g_ricoh.disc.tracks + static_cast<int32_t>(i) + 1;
        const uint32_t block = atOnce ? 2352 : BlockSizeOf(e.writeMode);
        e.driveBlockSize = e.driveBlockLength = static_cast<int32_t>(block);
        running += e.totalSectors;
        if (atOnce) DrvAssignAtOnceGap(&e, i > 0 ? table[i - 1].writeMode : 0, gap);
    }
    g_ricoh.table = table;
    g_ricoh.trackCount = count;
    g_ricoh.atOnce = atOnce;
    g_ricoh.trailingFill = 0;
    g_writeTrackIndex.store(0);
    return kErrOk;
}

// Takes the buffers in track order: the first one of a track sets the track up, then the data is
// converted and posted, and the count decides whether the track has ended. A buffer is credited
// wholly to the current entry, so it must not cross a track boundary.
EngineError RicohWriteBuffer(uint8_t* buffer, uint32_t sectors, uint8_t) {
    const int32_t index = g_writeTrackIndex.load();
    if (!g_ricoh.table || !buffer || index < 0 || static_cast<uint32_t>(index) >= g_ricoh.trackCount)
        return kErrInvalidParameter;
    TrackTableEntry& e = g_ricoh.table[index];
    if (!e.driverTrackOpen) {
        // Set before the set-up runs, so the set-up is sent at most once per prepared entry, even
        // when it fails.
        e.driverTrackOpen = 1;
        const EngineError error = SetUpTrack(static_cast<uint32_t>(index));
        if (error != kErrOk) return error;
    }
    uint32_t bytes = 0;
    EngineError error = ConvertForDrive(e, buffer, sectors, &bytes);
    if (error != kErrOk) return error;
    if ((error = PostWrite(e, sectors, bytes)) != kErrOk) return error;

    const bool last = static_cast<uint32_t>(index) + 1 == g_ricoh.trackCount;
    // The sum is made in 64 bits, because mixing the signed and unsigned 32-bit counts could wrap.
    // In a track of 300 sectors with 288 counted, a buffer of 12 reaches 300 and goes on to the
    // track end.
    if (static_cast<int64_t>(e.sectorsWritten) + sectors < e.totalSectors) {
        CountWritten(e, sectors);
        return kErrOk;
    }
    if (g_ricoh.atOnce || e.sessionAtOnce) {
        // Between the tracks of an at-once run nothing is waited for or closed here: the index
        // moves on, and in disc at once the next buffer starts with that track's gap.
        if (!last) {
            CountWritten(e, sectors);
            g_writeTrackIndex.store(index + 1);
            return kErrOk;
        }
        if ((error = DrvWaitForWrite(RicohMapStatus)) != kErrOk) return error;
        CountWritten(e, sectors);
        // The trailing fill has to follow the last data and precede the cache flush, which is sent
        // even when the fill fails.
        error = WriteZeros(g_ricoh.trailingFill);
        return First(error, DrvSyncCache(RicohMapStatus));
    }
    // The posted write is drained before the track is flushed and closed. Its sectors count only
    // if the wait succeeded, but the flush, the close and the step to the next entry happen either
    // way.
    error = DrvWaitForWrite(RicohMapStatus);
    const EngineError cache = DrvSyncCache(RicohMapStatus);
    if (error == kErrOk) CountWritten(e, sectors);
    if (RicohModel() == kRicohModel82) {
        DrvBeginCommand(Command(), 0xEA, 10, 0, kScsiNoData);  // vendor CLOSE TRACK
        (void)RicohExecute();
    }
    if (!last) g_writeTrackIndex.store(index + 1);
    return First(error, cache);
}

// The result handed in is ignored. The wait and the cache flush decide the return value; the
// unit-ready checks and the close are sent without their results being used.
EngineError RicohFinishWrite(EngineError) {
    const EngineError write = DrvWaitForWrite(RicohMapStatus);
    const EngineError cache = DrvSyncCache(RicohMapStatus);
    RicohTestUnitReady();
    if (RicohModel() == kRicohModel82) {
        DrvBeginCommand(Command(), 0xEA, 10, 0, kScsiNoData);  // vendor CLOSE TRACK
        (void)RicohExecute();
    }
    RicohTestUnitReady();
    return First(write, cache);
}

namespace {

// Adapts RicohReadTrackInfo to the one-argument form that DrvFirstTrackMode is given.
EngineError FirstTrackInfo(TrackEntry* entry) {
    return RicohReadTrackInfo(entry, nullptr, nullptr, 0);
}

}  // namespace

EngineError RicohCloseSession(int32_t closeType, uint8_t leaveOpen) {
    DiscInfo status{};
    int32_t speed = 0;
    EngineError error = RicohDiscStatus(&status, &speed);
    if (error != kErrOk) return error;
    ScsiRequest* r = Command();
    if (RicohModel() == kRicohModel81) {
        // Sets Mode 1 with 2,048-byte blocks and test write off, so that a test-write setting of
        // the last track is not still in force when the fixation is sent.
        if ((error = RicohSetWriteParams81(2048, 1, 1, 1, 0, speed)) != kErrOk) return error;
        uint8_t* cdb = DrvBeginCommand(r, 0xE9, 10, 0, kScsiNoData, 500);  // vendor FIXATION
        cdb[2] = leaveOpen ? 3 : 2;                                       // leave open
        cdb[3] = closeType == 3 ? 1 : closeType == 4 ? 2 : 0;             // disc type
    } else {
        // RicohDiscStatus leaves the speed alone when it does not know the drive's value, which
        // here means 0. Anything but 1x and 2x is therefore replaced by 2x.
        if (speed != kSpeed1x && speed != kSpeed2x) speed = kSpeed2x;
        if ((error = RicohSetWriteParams82(2048, 1, 0, nullptr, nullptr, speed, 0)) != kErrOk)
            return error;
        int32_t mode = kTrackMode2Mixed;
        // Close type 4 is the one case that looks at the recorded tracks: the first track's mode
        // is passed on to choose the fixation code.
        if (closeType == 4) DrvFirstTrackMode(FirstTrackInfo, &mode);
        uint8_t* cdb = DrvBeginCommand(r, 0xE9, 10, 0, kScsiNoData, 500);  // vendor FIXATION
        cdb[8] = static_cast<uint8_t>(DrvFixationCode(closeType, mode) | (leaveOpen ? 8 : 0));
    }
    return DrvSendPosted(r, RicohMapStatus);
}

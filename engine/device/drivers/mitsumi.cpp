// MitsumiDriver: the recorders of the Mitsumi command set (model 90),
// track at once only. Each track is opened with the vendor 0xE0 that
// carries its length and sector format and is filled with the vendor write
// 0xE1; the drive ends the track itself once that many sectors arrived.
// Sessions are closed with the vendor fixation 0xE2. Every count and
// number taken from a drive's answer is bounded by the answer and by the
// 100 track entries before it is used.
//
// Process-wide state used by the engine caller's thread; during a
// recording the writer thread runs DrvWriteBuffer on it.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/core/engine_error.h"
#include "engine/device/drv_commands.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"
#include "engine/device/drv_track_table.h"
#include "engine/device/recorder_table.h"
#include "engine/device/sector_format.h"

namespace {

constexpr size_t kWorkBufferSize = 40800;
constexpr uint32_t kTrackInfoBytes = 19;
// Passed by ReadPiece to DrvReadRetried as the limit on tries for one piece.
constexpr int kReadAttempts = 11;
// The drive settles after a write ended early before it is asked again.
constexpr uint32_t kSettleAfterEarlyEndMs = 35000;
constexpr EngineError kErrIllegalTrack = 208;
// kSense yields this for ASC 0x57 and 0xC8. ReadTocType turns it into a blank disc instead of a
// failure.
constexpr EngineError kErrTocUnreadable = 210;
// kSense yields this for ASC 0x20 and 0x24 among others. DiscInfo_ takes it, when asking about the
// next track, to mean that nothing more can be recorded.
constexpr EngineError kErrCommand = 221;

struct MitsumiState {
    DriveCaps caps;
    uint8_t* work = nullptr;   // allocated with the session, not otherwise used
    // DiscInfo_ stores here only when it succeeds, and PrepareWrite numbers new tracks from
    // `disc.tracks`. Without a disc read since Open the count is 0 and numbering starts at 1.
    DiscInfo disc{};           // the last disc read
    TrackEntry scratch{};
    // Changed together with readMode, and only after the drive accepted the new parameters, so
    // ReadBlocks works with a matching pair.
    uint32_t readBlockSize = 2048;
    int32_t readMode = kReadMode1;
    // Borrowed from the caller of PrepareWrite. WriteBuffer indexes it and updates its entries, so
    // it has to stay alive until the recording is over.
    TrackTableEntry* table = nullptr;
    uint32_t trackCount = 0;
};

MitsumiState g_mitsumi;

// Most commands share this one request and its buffer, so values have to be taken from an answer
// before the next command is built.
ScsiRequest* Command() { return &g_drvSession.command; }

constexpr DrvSenseRow A(uint8_t asc, uint8_t code) { return DrvSenseAnyAscq(asc, code); }

// Vendor and standard sense codes mapped to engine codes. 0xC3 is the one ASC split by its
// qualifier: 0x00 gives 178, 0x01 to 0xFF give 189.
constexpr DrvSenseRow kSense[] = {
    A(0x00, 0), A(0x80, 0),
    A(0x09, 142), A(0xD8, 142),
    A(0x3D, 143), A(0x43, 143), A(0x44, 143),
    A(0x40, 144),
    A(0x04, 146), A(0x28, 146),
    A(0x29, 147), A(0xB6, 148),
    A(0x11, 160), A(0xCE, 160),
    A(0x17, 161), A(0x18, 161),
    A(0xC9, 164), A(0x02, 166),
    A(0x21, 167), A(0x85, 167),
    A(0x63, 168), A(0xC6, 168),
    A(0xC2, 169), A(0xCD, 169),
    A(0xCB, 171), A(0xC5, 175),
    DrvSensePair(0xC3, 0x00, 178), {0xC3, 0xC3, 0x01, 0xFF, 189},
    A(0x64, 189), A(0xC1, 189), A(0xCF, 189),
    A(0xDB, 190), A(0xBF, 192), A(0xE0, 193),
    A(0x3A, 201), A(0xCC, 202), A(0xC0, 203),
    A(0xD9, 204), A(0xDA, 204),
    A(0x57, 210), A(0xC8, 210),
    A(0xC7, 211),
    A(0x20, 221), A(0x24, 221), A(0x26, 221), A(0x4E, 221), A(0x88, 221), A(0x89, 221),
    A(0xF0, 221), A(0xF1, 221),
    A(0x08, 223), A(0x45, 223), A(0x47, 223), A(0x48, 223), A(0x49, 223),
    A(0x25, 224), A(0xCA, 240), A(0xD1, 242), A(0xD0, 243), A(0x2A, 248),
};

// Audio before or after data of another kind needs 225 sectors.
constexpr int32_t kGapTrackAtOnce[6][6] = {
    {150, 225, 225, 225, 225, 225},
    {225, 150, 225, 225, 225, 225},
    {225, 225, 150, 150, 150, 150},
    {225, 225, 150, 150, 150, 150},
    {225, 225, 150, 150, 150, 150},
    {225, 225, 150, 150, 150, 150},
};

EngineError MapStatus(ScsiRequest* request) {
    return DrvMapSenseTable(request, kSense, sizeof kSense / sizeof kSense[0], false);
}

EngineError Execute() { return DrvExecute(Command(), MapStatus); }
// Same mapping for a request other than the shared one; ReadPiece hands it to DrvReadRetried.
EngineError ExecuteOn(ScsiRequest* r) { return DrvExecute(r, MapStatus); }

uint8_t* BeginIn(uint8_t opcode, uint8_t cdbLength, uint32_t length, int32_t timeout = -1) {
    // Clearing first means that bytes the drive does not send read as 0 and not as leftovers of
    // the previous command. `length` has to fit the command buffer; the largest used here is
    // 32,768.
    std::memset(Command()->buffer, 0, length);
    return DrvBeginCommand(Command(), opcode, cdbLength, length, kScsiDataIn, timeout);
}

// A short answer (transport status 7) is used as far as it goes.
EngineError ShortIsFine(EngineError error) {
    // The part that did not arrive is still zero from BeginIn, so callers can parse fixed offsets
    // without knowing how much was sent.
    return EngineTransportStatus(error) == kTsDataRun ? kErrOk : error;
}

// The tests depend on the order of the sector type values. The result is 0 for audio, 1 for mode
// 1, 2 for plain mode 2 and 3 for the types from there up to kSectorMixedRaw; types above that
// count as mode 1 again.
int32_t WriteModeOf(int32_t sectorType) {
    if (sectorType <= kSectorAudio) return 0;
    if (sectorType <= kSectorMode1Raw || sectorType > kSectorMixedRaw) return 1;
    if (sectorType <= kSectorMode2Raw) return 2;
    return 3;
}

// Has to group the types as WriteModeOf does, since both results go to the drive for the same
// track. Form 1 blocks are 2,048 data bytes plus the 8-byte subheader, 2,056 in all; the remaining
// mode 2 types use 2,336, a 2,352-byte sector without sync and header.
uint32_t BlockSizeOf(int32_t sectorType) {
    if (sectorType <= kSectorAudio) return 2352;
    if (sectorType <= kSectorMode1Raw || sectorType > kSectorMixedRaw) return 2048;
    if (sectorType >= kSectorForm1Data && sectorType <= kSectorForm1Raw) return 2056;
    return 2336;
}

// The mode code of 0xE0 (and, without pre-emphasis, of 0xE3).
uint8_t ModeCode(int32_t writeMode, bool preEmphasis, uint8_t otherwise) {
    if (writeMode == 0) return preEmphasis ? 5 : 4;
    if (writeMode == 1) return 1;
    // The finer mode 2 kinds share one code here; SetWriteParams tells the drive about XA and
    // mixed forms through mode pages instead.
    if (writeMode >= 2 && writeMode <= 5) return 2;
    return otherwise;
}

EngineError ModeSense(uint8_t* mediumType, int32_t* speed) {
    uint8_t* cdb = BeginIn(0x1A, 6, 24);  // MODE SENSE(6)
    cdb[2] = 0x23;                        // page code
    cdb[4] = 24;                          // allocation length
    const EngineError error = Execute();
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    if (mediumType) *mediumType = d[1];
    // The 4-byte header and 8-byte block descriptor put the page at byte 12, so byte 14 is its
    // byte 2, the same one SetWriteParams sets to 0 for 1x and 1 for 2x.
    if (speed) *speed = d[14] == 0 ? kSpeed1x : kSpeed2x;
    return kErrOk;
}

// One MODE SELECT(6) of a page of `pageLength` bytes after the header and
// block descriptor; `fill` sets the page's bytes.
template <typename Fill>
EngineError SelectPage(uint8_t mediumType, uint32_t blockSize, uint8_t page, uint8_t pageLength, Fill fill) {
    // For page 0x21 with 6 bytes this is 12 + 2 + 6 = 20. The sum is kept in one byte because MODE
    // SELECT(6) has a one-byte length field, so a page may hold at most 241 bytes.
    const uint8_t length = static_cast<uint8_t>(12 + 2 + pageLength);
    uint8_t* p = Command()->buffer;
    std::memset(p, 0, length);
    p[1] = mediumType;             // medium type
    p[3] = 8;                      // block descriptor length
    // The block length field is really bytes 9 to 11. The four-byte store also covers reserved
    // byte 8, which stays 0 for the sizes used here.
    DrvPutBe32(p + 8, blockSize);  // 8-11: block length
    p[12] = page;                  // page code
    p[13] = pageLength;            // page length
    // `fill` gets the start of the page, so its index 2 is the first byte after page code and
    // length.
    fill(p + 12);
    uint8_t* cdb = DrvBeginCommand(Command(), 0x15, 6, length, kScsiDataOut);  // MODE SELECT(6)
    cdb[1] = 0x10;                                                           // PF
    cdb[4] = length;                                                         // parameter list length
    return Execute();
}

EngineError SetWriteParams(uint8_t mediumType, uint32_t blockSize, int32_t speed, uint8_t test,
                           int32_t writeMode, bool mixed) {
    // Three pages are sent one after the other, and the first failure ends the sequence. Pages
    // accepted before it stay in force, so a failed call can leave the drive partly changed.
    EngineError error = SelectPage(mediumType, blockSize, 0x21, 6, [&](uint8_t* page) {
        page[2] = 1;
        if (writeMode >= 3 && writeMode <= 5) page[5] = 0x20;  // CD-ROM XA
    });
    if (error != kErrOk) return error;
    error = SelectPage(mediumType, blockSize, 0x22, 14, [&](uint8_t* page) {
        // The low bits carry the mode and the flags are added on top: a test write of audio gives
        // 4 | 0x10 = 0x14, a mixed track in write mode 3 gives 2 | 0x08 = 0x0A.
        uint8_t bits = writeMode == 0 ? 4 : writeMode == 1 ? 1 : writeMode <= 5 ? 2 : 0;
        if (test) bits |= 0x10;
        if (mixed) bits |= 0x08;
        page[3] = bits;
    });
    if (error != kErrOk) return error;
    return SelectPage(mediumType, blockSize, 0x23, 6, [&](uint8_t* page) {
        // Anything other than kSpeed1x selects 2x, so callers have to normalise the speed first.
        page[2] = page[3] = speed == kSpeed1x ? 0 : 1;
    });
}

// Vendor 0xE5 of the entry's track; without one tracks 1 to 5 are asked
// while the drive calls the number illegal.
EngineError ReadTrackInfo(TrackEntry* entry, int32_t* count, int32_t* freeSectors) {
    EngineError error = kErrOk;
    int32_t track = entry ? entry->trackNumber : 1;
    for (;;) {
        uint8_t* cdb = BeginIn(0xE5, 10, kTrackInfoBytes);  // vendor TRACK INFORMATION
        cdb[5] = static_cast<uint8_t>(track);               // track number
        cdb[8] = kTrackInfoBytes;                           // allocation length
        error = Execute();
        // With an entry there is one try only. Without one, if tracks 1 and 2 are illegal and 3
        // answers, three commands are sent; if track 5 is illegal too, that error is returned.
        if (entry || EngineCode(error) != kErrIllegalTrack || track >= 5) break;
        ++track;
    }
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    // The count belongs to the whole disc, whichever track was asked. The cap keeps a malformed
    // BCD byte from giving more than 99.
    if (count) *count = std::min<int32_t>(DrvFromBcd(d[1]), 99);
    // The signed cast turns an answer of 0xFFFFFFFF into -1, the value DiscInfo_ checks for.
    if (freeSectors) *freeSectors = static_cast<int32_t>(DrvGetBe32(d + 12));
    if (!entry) return kErrOk;
    const uint8_t flags = DrvDecodeTrackInfo(d, entry);
    if (flags & 0x04) {
        entry->mode = (d[11] & 0x0F) == 1 ? kTrackMode1 : kTrackMode2Mixed;
        // The allocation ends before byte 19: what it holds of the value.
        entry->extraInfo = flags & 0x10 ? static_cast<int32_t>(DrvGetBe32(d + 16)) : -1;
        // Two bits of the flags give the written state: flags 0x34 give 3, flags 0x04 give 0, an
        // empty track.
        const uint8_t bits = (flags >> 4) & 3;
        if (bits == 0) entry->state = kTrackEmpty;
        else DrvTrackWrittenState(bits, entry);
    }
    return kErrOk;
}

// Gives ReadTrackInfo the one-argument form that DrvFirstTrackMode calls.
EngineError TrackInfoOfEntry(TrackEntry* entry) { return ReadTrackInfo(entry, nullptr, nullptr); }

// Vendor 0xEB: sessions of the disc, or with 0xAA its lead-out.
EngineError SessionCommand(uint8_t session, uint16_t allocation, uint8_t control) {
    uint8_t* cdb = BeginIn(0xEB, 10, allocation);  // vendor SESSION INFORMATION
    cdb[6] = session;                              // session number, or 0xAA
    DrvPutBe16(cdb + 7, allocation);               // 7-8: allocation length
    cdb[9] = control;
    return Execute();
}

// READ TOC, raw: the disc type from the first entry's PSEC.
EngineError ReadTocType(int32_t* discType) {
    uint8_t* cdb = BeginIn(0x43, 10, 32768, 30);  // READ TOC
    DrvPutBe16(cdb + 7, 32768);                   // 7-8: allocation length
    cdb[9] = 0x80;                                // control byte: raw entries
    // The allocation is far larger than an ordinary table of contents, so a short transfer is the
    // normal outcome.
    const EngineError error = ShortIsFine(Execute());
    // Has to be tested before the general error check: an unreadable table is the answer expected
    // of a blank disc and is returned as success.
    if (EngineCode(error) == kErrTocUnreadable) {
        *discType = kDiscBlank;
        return kErrOk;
    }
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    *discType = d[13] == 0x10 ? kDiscCdi : d[13] == 0x20 ? kDiscCdRomXa : kDiscCdDaOrRom;
    return kErrOk;
}

EngineError StartUnit() {
    const EngineError error = DrvStartStopUnit(MapStatus, 1);
    // Not ready is no failure at this point; the command that follows reports whether the drive
    // can really answer.
    return EngineCode(error) == kErrUnitNotReady ? kErrOk : error;
}

EngineError GetCapabilities(DriveCaps* out) {
    // Everything is collected in a local copy and stored only at the end, so a failed inquiry
    // leaves the current capabilities as they were.
    DriveCaps fresh;
    const EngineError error = DrvInquireIdentity(&fresh, g_mitsumi.caps.identity, 44, MapStatus, &MitsumiDriver);
    if (error != kErrOk) return error;
    uint8_t* cdb = BeginIn(0xEE, 10, 8);  // vendor BUFFER INFORMATION
    cdb[8] = 8;                           // allocation length
    // Optional: if the drive rejects the command, the buffer size stays as the inquiry left it and
    // the call still succeeds.
    if (Execute() == kErrOk) fresh.identity.bufferSize = static_cast<int32_t>(DrvGetBe32(Command()->buffer));
    DrvCapsValues v;
    v.familyFlag1 = 1;
    v.ejectAfterWrite = 1;
    // The speeds are a bit mask, which SetReadMode tests a requested speed against.
    v.writeSpeeds = v.readSpeeds = kSpeed1x | kSpeed2x;
    DrvApplyCaps(&fresh, v, kGapTrackAtOnce, kDrvGapDiscAtOnce);
    g_mitsumi.caps = fresh;
    if (out) *out = fresh;
    return kErrOk;
}

EngineError Open(DriveIdentity* identity) {
    // Drops any earlier work pointer without freeing it, so a previous session has to have gone
    // through Close.
    g_mitsumi = MitsumiState{};
    return DrvOpenFamily(&g_mitsumi.caps, identity, &g_mitsumi.work, kWorkBufferSize, GetCapabilities);
}

EngineError Close() {
    // Runs before the reset because it needs the work pointer and the capabilities that the reset
    // wipes.
    DrvCloseFamily(&g_mitsumi.caps, &g_mitsumi.work);
    g_mitsumi = MitsumiState{};
    DrvCloseDevice();
    return kErrOk;
}

EngineError TestUnitReady() {
    DrvBeginCommand(Command(), 0x00, 6, 0, kScsiNoData);  // TEST UNIT READY
    return Execute();
}

EngineError DiscInfo_(DiscInfo* out) {
    std::memset(out, 0, sizeof *out);
    EngineError error = StartUnit();
    if (error == kErrOk) error = ModeSense(nullptr, nullptr);
    if (error != kErrOk) return error;
    int32_t tracks = 0;
    TrackEntry first{};
    first.trackNumber = 1;
    // Track 1 is asked only for the disc's track count. A failure leaves the count at 0 and is not
    // reported.
    if (ReadTrackInfo(&first, &tracks, nullptr) == kErrOk) out->tracks = tracks;
    if ((error = SessionCommand(1, 4, 0x40)) != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    out->sessions = std::min<int32_t>(d[2], 99);
    // A nonzero byte 3 marks the disc as recordable and replaces the session count taken from byte
    // 2.
    if (d[3] != 0) {
        out->recordable = 1;
        out->sessions = std::min<int32_t>(d[3], 99);
    }
    if ((error = ReadTocType(&out->discType)) != kErrOk) return error;
    if ((error = ShortIsFine(SessionCommand(0xAA, 804, 0))) != kErrOk) return error;
    d = Command()->buffer;
    // Read here as the last track number. The cap of 99 keeps the increment below at 100 or less,
    // which fits the one-byte track field.
    int32_t n = std::min<int32_t>(d[3], 99);
    out->totalSectors = static_cast<int32_t>(DrvGetBe32(d + 8));
    // The table of contents could not be read, yet the drive lists tracks, so the disc is not
    // blank. Its type is then judged from the mode of track 1.
    if (out->discType == kDiscBlank && n != 0) {
        TrackEntry one{};
        one.trackNumber = 1;
        out->discType = kDiscCdDaOrRom;
        if (ReadTrackInfo(&one, nullptr, nullptr) == kErrOk && one.mode >= kTrackMode2Mixed &&
            one.mode <= kTrackForm2)
            out->discType = kDiscCdRomXa;
    }
    if (out->recordable) {
        TrackEntry next{};
        // Free space is read from the track after the last one: with 3 tracks on the disc, track 4
        // is asked.
        next.trackNumber = ++n;
        int32_t free = 0;
        error = ReadTrackInfo(&next, nullptr, &free);
        // A rejected command or a free count of -1 means that the disc takes no more tracks. That
        // clears `recordable` and is not passed on as an error.
        if (EngineCode(error) == kErrCommand || (error == kErrOk && free == -1)) {
            out->recordable = 0;
        } else if (error != kErrOk) {
            return error;
        } else {
            out->freeSectors = free;
        }
    }
    // Fallback when the lead-out answer held no address. A failure here is ignored and the total
    // stays 0.
    if (out->totalSectors == 0) {
        uint8_t* cdb = BeginIn(0x25, 10, 8);  // READ CAPACITY
        (void)cdb;
        if (Execute() == kErrOk)
            out->totalSectors = static_cast<int32_t>(DrvGetBe32(Command()->buffer)) + out->freeSectors;
    }
    if (!out->recordable) out->freeSectors = 0;
    g_mitsumi.disc = *out;
    return kErrOk;
}

EngineError SessionInfo_(SessionInfo* inOut) {
    EngineError error = StartUnit();
    if (error == kErrOk) error = ModeSense(nullptr, nullptr);
    if (error != kErrOk) return error;
    int32_t count = 0;
    // A failure only zeroes the count, which is needed just when the session answer does not say
    // where the next tracks begin.
    if (ReadTrackInfo(nullptr, &count, nullptr) != kErrOk) count = 0;
    int32_t discType = kDiscBlank;
    if ((error = ReadTocType(&discType)) != kErrOk) return error;
    const bool cdi = discType == kDiscCdi;
    if ((error = SessionCommand(static_cast<uint8_t>(inOut->session), 20, 0x40)) != kErrOk) return error;
    // All values are taken from this buffer before the loop, because ReadTrackInfo overwrites it.
    const uint8_t* d = Command()->buffer;
    int32_t first = d[6];
    if (cdi && first == 0xFF) first = 1;
    inOut->tracks = 0;
    // No usable first track means a session without tracks, which is a success with `tracks` at 0.
    if (first == 0 || first > 99) return kErrOk;
    const uint32_t length = DrvGetBe16(d);
    // Byte 14 is used as the first track after this session: first 3 and byte 14 of 6 give tracks
    // 3, 4 and 5. Otherwise the session runs to the last track of the disc: count 9 and first 3
    // give 9 - 3 + 1 = 7.
    int32_t tracks = length > 10 && d[14] != 0 ? d[14] - first : count - first + 1;
    // Track numbers end at 99, so a session starting at 98 can hold 2. As `first` is 99 at most,
    // the upper bound never falls below the lower one.
    tracks = std::clamp<int32_t>(tracks, 0, std::min(kTrackTableEntries, 100 - first));
    for (int32_t i = 0, number = first; i < tracks; ++i, ++number) {
        TrackEntry* entry = DrvAddTrackEntry(inOut);
        if (!entry) break;
        // On a CD-i disc leading numbers may be illegal, so the same entry is tried with the next
        // number, up to track 5. The outer loop then goes on from the number that answered.
        for (;;) {
            entry->trackNumber = number;
            entry->session = inOut->session;
            error = ReadTrackInfo(entry, nullptr, nullptr);
            if (!(cdi && EngineCode(error) == kErrIllegalTrack && number <= 4)) break;
            ++number;
        }
        if (error != kErrOk) return error;
    }
    return kErrOk;
}

EngineError NextWritableAddress(uint32_t writeMode, int32_t value, int32_t* sector) {
    uint8_t* cdb = BeginIn(0xE3, 10, 6);  // vendor NEXT WRITABLE ADDRESS
    cdb[2] = static_cast<uint8_t>(value);
    cdb[3] = ModeCode(static_cast<int32_t>(writeMode), false, static_cast<uint8_t>(writeMode));
    cdb[8] = 6;  // allocation length
    const EngineError error = Execute();
    // The address is in bytes 1 to 4 of the answer, not at its start. On failure `*sector` is left
    // untouched.
    if (error == kErrOk) *sector = static_cast<int32_t>(DrvGetBe32(Command()->buffer + 1));
    return error;
}

EngineError PrepareWrite(TrackTableEntry* table, uint32_t count) {
    if (!table || count == 0 || count > kTrackTableEntries) return kErrInvalidParameter;
    // Set ahead of the loop because the drive is asked for the next address in the first track's
    // mode.
    table[0].writeMode = WriteModeOf(table[0].sectorType);
    int32_t running = 0;
    EngineError error = NextWritableAddress(static_cast<uint32_t>(table[0].writeMode), 0, &running);
    if (error != kErrOk) return error;
    const DriveIdentity& id = g_mitsumi.caps.identity;
    for (uint32_t i = 0; i < count; ++i) {
        TrackTableEntry& e = table[i];
        e.writeMode = WriteModeOf(e.sectorType);
        // The gap depends on the modes of both neighbours and 2 sectors are added. With a gap of
        // 150, a first track of 1,000 sectors at 0 puts the second at 1,152.
        if (i > 0) running += DrvGap(id, 0, table[i - 1].writeMode, e.writeMode) + 2;
        // Makes WriteBuffer open the track when its first buffer arrives.
        e.driverTrackOpen = 0;
        e.sectorsWritten = 0;
        e.startSector = running;
        e.trackNumber = g_mitsumi.disc.tracks + static_cast<int32_t>(i) + 1;
        e.driveBlockSize = e.driveBlockLength = static_cast<int32_t>(BlockSizeOf(e.sectorType));
        running += e.totalSectors;
    }
    // Stored only after each entry is filled in; if the address query failed, the earlier table
    // stays in place.
    g_mitsumi.table = table;
    g_mitsumi.trackCount = count;
    g_writeTrackIndex.store(0);
    return kErrOk;
}

bool IsMixed(const TrackTableEntry& e) { return e.sectorType >= kSectorMixed && e.sectorType <= kSectorMixedRaw; }

EngineError OpenTrack(TrackTableEntry& e) {
    // Written back to the entry, so after this the speed is exactly 1x or 2x.
    if (e.speed != kSpeed2x) e.speed = kSpeed1x;
    uint8_t medium = 0;
    EngineError error = ModeSense(&medium, nullptr);
    if (error == kErrOk)
        error = SetWriteParams(medium, static_cast<uint32_t>(e.driveBlockSize), e.speed, e.testWrite,
                               e.writeMode, IsMixed(e));
    if (error != kErrOk) return error;
    uint8_t* cdb = DrvBeginCommand(Command(), 0xE0, 10, 0, kScsiNoData);  // vendor OPEN TRACK
    DrvPutBe32(cdb + 5, static_cast<uint32_t>(e.totalSectors));          // 5-8: the track's sectors
    // Has to follow the length store, which also writes byte 5. The length thus really occupies
    // bytes 6 to 8 and must stay below 2^24; 300,000 sectors are sent as 04 93 E0.
    cdb[5] = ModeCode(e.writeMode, e.preEmphasis != 0, 0);               // 5: mode code
    return Execute();
}

void CountWritten(TrackTableEntry& entry, uint32_t sectors) {
    // Atomic so that another thread can read the progress during writing. Relaxed order is enough
    // for a counter that guards no other data.
    std::atomic_ref<int32_t>(entry.sectorsWritten)
        .fetch_add(static_cast<int32_t>(sectors), std::memory_order_relaxed);
}

EngineError WriteBuffer(uint8_t* buffer, uint32_t sectors, uint8_t) {
    const int32_t index = g_writeTrackIndex.load();
    if (!g_mitsumi.table || !buffer || index < 0 || static_cast<uint32_t>(index) >= g_mitsumi.trackCount)
        return kErrInvalidParameter;
    TrackTableEntry& e = g_mitsumi.table[index];
    if (!e.driverTrackOpen) {
        const EngineError error = OpenTrack(e);
        // Set before the error check, so a failed open is reported once and not repeated by the
        // next buffer.
        e.driverTrackOpen = 1;
        if (error != kErrOk) return error;
    }
    ScsiRequest* r = Command();
    const size_t capacity = r->bufferSize > 0 ? static_cast<size_t>(r->bufferSize) : 0;
    const size_t largest = static_cast<size_t>(sectors) * static_cast<uint32_t>(e.driveBlockSize);
    // Checked against the full converted size before anything is copied, since both the copy and
    // the conversion write into the request's buffer.
    if (largest > capacity) return kErrInvalidParameter;
    size_t bytes = largest;
    if (e.sectorType <= kSectorAudio) {
        std::memcpy(r->buffer, buffer, largest);
    } else {
        bytes = SectConvert(r->buffer, buffer, static_cast<SectorType>(e.sectorType),
                            static_cast<uint32_t>(e.driveBlockSize), 1, sectors, 0, 0);
        // Zero bytes from the conversion is treated as a failure, and nothing is sent.
        if (bytes == 0) return kErrInvalidParameter;
    }
    uint8_t* cdb = DrvBeginCommand(r, 0xE1, 10, static_cast<uint32_t>(bytes), kScsiDataOut);  // vendor WRITE
    DrvPutBe32(cdb + 1, sectors);                                                            // 1-4: sectors
    // The starting result, mapping and completion have to be in place before the command is
    // started, because the completion may run at any time after that.
    ScsiStoreResult(r, -1);
    r->mapStatus = MapStatus;
    r->completion = DrvStoreResult;
    ScsiExecuteEvent(r);
    EngineError error = MapStatus(r);
    if (error != kErrOk) return error;
    // Summed in 64 bits so the count cannot overflow. With 980 of 1,000 sectors written, a buffer
    // of 20 is not below the total and so takes the path that ends the track.
    if (static_cast<int64_t>(e.sectorsWritten) + sectors < e.totalSectors) {
        CountWritten(e, sectors);
        return kErrOk;
    }
    // The last buffer is waited for and counted only on success, while earlier ones are counted as
    // soon as they are sent.
    error = DrvWaitForWrite(MapStatus);
    if (error == kErrOk) CountWritten(e, sectors);
    // Moves on even after an error; the index stays on the last track of the table.
    if (static_cast<uint32_t>(index) + 1 < g_mitsumi.trackCount) g_writeTrackIndex.store(index + 1);
    uint8_t medium = 0;
    // Returns the drive to 2,048-byte mode 1 blocks at 2x. A failure here is dropped so that the
    // result of the write is what the caller sees.
    if (ModeSense(&medium, nullptr) == kErrOk) (void)SetWriteParams(medium, 2048, kSpeed2x, 0, 1, false);
    return error;
}

EngineError FinishWrite(EngineError) {
    // The result is kept before the commands below reuse the request. The error passed in plays no
    // part.
    const EngineError write = DrvWaitForWrite(MapStatus);
    // Blocks the calling thread for the full 35 seconds, whatever the result was.
    GetClock().SleepMs(kSettleAfterEarlyEndMs);
    // Both results are dropped. In SCSI a pending unit attention is reported once and then
    // cleared, so these calls can absorb it before the next real command.
    TestUnitReady();
    TestUnitReady();
    return write;
}

EngineError CloseSession(int32_t closeType, uint8_t leaveOpen) {
    uint8_t medium = 0;
    int32_t speed = kSpeed1x;
    // Reads the current speed as well, so that setting the parameters for the fixation does not
    // change it.
    EngineError error = ModeSense(&medium, &speed);
    if (error == kErrOk) error = SetWriteParams(medium, 2048, speed, 0, 1, false);
    if (error != kErrOk) return error;
    int32_t mode = kTrackMode2Mixed;
    // Only close type 4 looks at the first track; other types keep the mixed default. It may send
    // commands of its own, so it comes before the fixation is built in the shared request.
    if (closeType == 4) DrvFirstTrackMode(TrackInfoOfEntry, &mode);
    uint8_t* cdb = DrvBeginCommand(Command(), 0xE2, 10, 0, kScsiNoData, 500);  // vendor FIXATION
    // Leaving the disc open adds 8 to the code: 1 becomes 9.
    cdb[8] = static_cast<uint8_t>(DrvFixationCode(closeType, mode) + (leaveOpen ? 8 : 0));
    // The fixation is only started here; its progress is followed through DrvPollCloseSession in
    // the table below.
    return DrvSendPosted(Command(), MapStatus);
}

// READ SUB-CHANNEL, sub-Q, into a cleared 20-byte text when its valid bit
// is set.
EngineError ReadQText(uint8_t format, uint8_t track, size_t chars, char* out) {
    return DrvReadSubQText(Command(), MapStatus, format, track, chars, out);
}

EngineError GetIsrc(uint32_t track, char* out) { return ReadQText(3, static_cast<uint8_t>(track), 12, out); }

EngineError GetUpcBarcode(char* catalog, char* barcode) {
    // No barcode is read from the disc: a caller that passes a buffer gets an empty text.
    if (barcode) barcode[0] = 0;
    return ReadQText(2, 0, 13, catalog);
}

EngineError MoveMedium(int32_t) {
    TestUnitReady();
    TestUnitReady();
    uint8_t* cdb = DrvBeginCommand(Command(), 0x1B, 6, 0, kScsiNoData);  // START STOP UNIT
    cdb[4] = 2;                                                         // eject, whatever asked
    return Execute();
}

EngineError LockMedium(uint8_t lock) {
    DrvPreventRemoval(Command(), lock);
    // The outcome is taken from the request that DrvPreventRemoval has just used.
    return MapStatus(Command());
}

EngineError SetReadMode(int32_t mode, int32_t speed, DriveCaps* caps) {
    // The caller's capabilities stand in only for this call. There is no return before the restore
    // at the end, and an added one would leave them in place.
    const DriveCaps saved = g_mitsumi.caps;
    if (caps) g_mitsumi.caps = *caps;
    if (mode < kReadAudio || mode > kReadForm2) mode = kReadMode1;
    const uint32_t block = mode == kReadAudio ? 2352 : mode >= kReadMode2 ? 2336 : 2048;
    // A combined mask such as kSpeed1x | kSpeed2x passes the first test but not the second, so it
    // gets the default as well: 1x for audio, 2x for data.
    if (!(speed & g_mitsumi.caps.identity.readSpeeds) || (speed != kSpeed1x && speed != kSpeed2x))
        speed = mode == kReadAudio ? kSpeed1x : kSpeed2x;
    uint8_t medium = 0;
    EngineError error = ModeSense(&medium, nullptr);
    // The read mode is passed where a write mode is expected, so the two numberings have to stay
    // in step.
    if (error == kErrOk) error = SetWriteParams(medium, block, speed, 0, mode, false);
    if (error == kErrOk) {
        g_mitsumi.readMode = mode;
        g_mitsumi.readBlockSize = block;
        DrvAddressRequest(&g_drvSession.read, g_mitsumi.caps.identity.hostAdapter,
                          g_mitsumi.caps.identity.target, g_mitsumi.caps.identity.lun);
    }
    if (caps) g_mitsumi.caps = saved;
    return error;
}

EngineError ReadPiece(ScsiRequest* r, uint32_t sector, uint32_t n, void*) {
    return DrvReadRetried(r, ExecuteOn, false, sector, n, g_mitsumi.readBlockSize, kReadAttempts);
}

// ReadBlocks sets it and Deliver passes its address on. Being global, it allows one read at a
// time.
uint32_t g_readSector = 0;  // the first sector of the piece being delivered

size_t Deliver(uint8_t* out, const uint8_t* in, uint32_t n, uint32_t blockSize) {
    return DrvDeliverReadBlocks(g_mitsumi.readMode, out, in, n, blockSize, &g_readSector);
}

EngineError ReadBlocks(uint32_t start, uint32_t count, uint8_t* buffer) {
    if (!buffer) return kErrInvalidParameter;
    // Set before the first piece is read, because Deliver takes its sector position from here.
    g_readSector = start;
    return DrvReadInPieces(&g_drvSession.read, start, count, g_mitsumi.readBlockSize, buffer, ReadPiece,
                           nullptr, Deliver);
}

}  // namespace

// The entries are matched by position, so their order has to follow the fields of DriverOps. The
// helpers named Absent fill operations this family does not implement.
const DriverOps MitsumiDriver = {
    Open,
    DrvSelectRecorderAbsent,
    TestUnitReady,
    DiscInfo_,
    SessionInfo_,
    PrepareWrite,
    WriteBuffer,
    MapStatus,
    FinishWrite,
    CloseSession,
    GetCapabilities,
    NextWritableAddress,
    GetIsrc,
    MoveMedium,
    DrvTransportMediumAbsent,
    SetReadMode,
    ReadBlocks,
    Close,
    DrvRecoverAbsent,
    GetUpcBarcode,
    DrvReservedZero,
    DrvReservedZero,
    DrvPollCloseSession,
    DrvIdleZero,
    LockMedium,
    DrvPositionToElementAbsent,
    DrvScanStorageElementsAbsent,
};

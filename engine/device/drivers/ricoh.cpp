// RicohDriver: the operation table of the recorders that speak the Ricoh
// command set (models 81 and 82), with its identity and capabilities, the
// sense map, the disc side (disc status page, vendor track information,
// READ TOC in its three forms, capacity), the catalog number and ISRC and
// reading. Writing and fixation are in ricoh_write.cpp. Every length and
// count taken from a drive's answer is bounded by the answer and by the
// 100 track entries before it is used.
#include "engine/device/drivers/ricoh.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/device/drv_commands.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"
#include "engine/device/recorder_table.h"
#include "engine/device/sector_format.h"

// Holds the state that the driver's operations share: the capabilities, the last disc record, the
// cue buffer and the current read mode. Commands are built in one session request, sent through
// RicohExecute or the shared helpers, and mapped through one sense table; answers land in that
// request's buffer, so they must be used or copied before the next command. Open comes first and
// stores the capabilities, whose model picks between two command dialects. Disc queries combine
// the mode page, the table of contents and the vendor track information. SetReadMode must succeed
// before ReadBlocks, which transfers and converts by the mode stored there.
RicohState g_ricoh;

namespace {

// Sent as the allocation length in a single CDB byte; the answer is parsed here as far as byte 19.
constexpr uint32_t kTrackInfoBytes = 23;
// A 4-byte header plus 100 eight-byte descriptors, enough for 99 tracks and the lead-out. In the
// raw form, with 11-byte entries, the same space holds 72 whole ones.
constexpr uint32_t kTocBytes = 804;
constexpr int kReadAttempts = 11;

ScsiRequest* Command() { return &g_drvSession.command; }

// Clears the answer area before the command, so bytes a short answer does not reach read as zero
// and not as the previous command's data. The caller fills in the rest of the returned CDB before
// executing it.
uint8_t* BeginIn(uint8_t opcode, uint8_t cdbLength, uint32_t length) {
    std::memset(Command()->buffer, 0, length);
    return DrvBeginCommand(Command(), opcode, cdbLength, length, kScsiDataIn);
}

constexpr DrvSenseRow P(uint8_t asc, uint8_t ascq, uint8_t code) { return DrvSensePair(asc, ascq, code); }
constexpr DrvSenseRow A(uint8_t asc, uint8_t code) { return DrvSenseAnyAscq(asc, code); }

// A row is an ASC range, an ASCQ range and the resulting code: {0x09, 0x09, 0x80, 0x85, 142}
// covers ASC 0x09 with ASCQ 0x80 to 0x85. No two rows overlap, so their order does not matter; a
// new row should keep it that way.
constexpr DrvSenseRow kSense[] = {
    P(0x00, 0x00, 0), P(0xB5, 0x00, 0),
    {0x90, 0x9F, 0x00, 0x00, 141},
    {0x09, 0x09, 0x01, 0x03, 142}, {0x09, 0x09, 0x80, 0x85, 142},
    P(0x3D, 0, 143), P(0x44, 0, 143), A(0xC2, 143),
    A(0x40, 144),
    {0xF0, 0xFF, 0x00, 0xFF, 145},
    P(0x04, 0, 146), P(0x29, 0, 147), P(0x53, 0, 148),
    P(0x11, 0x00, 160), P(0x11, 0x01, 160), P(0x11, 0x0A, 160), {0x98, 0x98, 0x01, 0x02, 160},
    P(0x17, 0x01, 161), P(0x18, 0x02, 161),
    P(0xA6, 0, 164), P(0xA7, 0, 164),
    P(0x0C, 0, 165), P(0xB2, 0, 165),
    P(0x02, 0, 166), P(0x15, 0x00, 166), P(0x15, 0x01, 166), P(0x15, 0x8B, 166),
    P(0x21, 0, 167), P(0xA1, 0, 167),
    P(0x63, 0, 168), P(0xA0, 0, 168), {0x98, 0x98, 0x03, 0x04, 168},
    P(0xA9, 0, 169), P(0xAA, 0, 170), P(0x50, 0, 171),
    P(0x65, 0, 174), P(0x57, 0x90, 174), P(0x57, 0x92, 174), P(0x57, 0x93, 174),
    P(0x57, 0x9F, 174), P(0x57, 0xA0, 174), P(0x57, 0xA2, 174), P(0x57, 0xA3, 174),
    P(0x57, 0xAF, 174),
    P(0xAD, 0, 175), P(0xA8, 0, 178), P(0xB1, 0, 183),
    P(0x64, 0x00, 189), P(0x64, 0x01, 189), P(0x64, 0x80, 189), P(0x64, 0x81, 189), P(0xAE, 0, 189),
    P(0x28, 0, 200), P(0x3A, 0, 201),
    A(0x31, 204), P(0xA3, 0, 204),
    P(0x5A, 0x01, 206), P(0x53, 0x02, 207),
    P(0x81, 0, 208), P(0xAB, 0, 208), P(0xA5, 0, 209),
    P(0x57, 0x00, 210), {0x57, 0x57, 0x80, 0x81, 210}, {0x57, 0x57, 0xC0, 0xC5, 210},
    P(0x1A, 0, 221), P(0x20, 0, 221), P(0x24, 0, 221), P(0x26, 0, 221), P(0x2C, 0, 221),
    P(0x37, 0, 221), P(0x48, 0, 221), P(0x82, 0, 221),
    P(0xB7, 0, 222),
    P(0x08, 0x00, 223), P(0x08, 0x01, 223), P(0x47, 0, 223), {0xE0, 0xEF, 0x00, 0xFF, 223},
    P(0x25, 0, 224), A(0x83, 234),
    A(0xAF, 240), P(0xB0, 0, 240), P(0xB4, 0, 240),
    P(0x2A, 0x00, 248), P(0x2A, 0x01, 248),
};

// Gap tables: audio after data needs 150 sectors track at once.
constexpr int32_t kReadSpeeds81 = kSpeed2x;
// Speeds are bits, so a set of them is their OR.
constexpr int32_t kReadSpeeds82 = kSpeed1x | kSpeed2x | kSpeed4x;

// Works on a local record and stores it in g_ricoh.caps at the end, so a failed inquiry or an
// unsupported model leaves the stored capabilities as they were. `out` may be null.
EngineError GetCapabilities(DriveCaps* out) {
    DriveCaps fresh;
    const EngineError error = DrvInquireIdentity(&fresh, g_ricoh.caps.identity, 44, RicohMapStatus, &RicohDriver);
    if (error != kErrOk) return error;
    DriveIdentity& id = fresh.identity;
    const int32_t model = id.modelCode;
    // With other models refused here, later code can take "not model 81" to mean model 82.
    if (model != kRicohModel81 && model != kRicohModel82) return kErrNotSupported;
    const char* rev = id.revision;
    DrvCapsValues v;
    // Compares revision characters, not numbers, and skips the second one: "0.85" fails, while
    // "0.90" and "1.00" pass.
    v.discAtOnce = model == kRicohModel82 && (rev[0] > '0' || (rev[0] == '0' && rev[2] >= '9'));
    v.ejectAfterWrite = 1;
    v.writeSpeeds = model == kRicohModel81 ? kSpeed2x : kSpeed1x | kSpeed2x;
    v.readSpeeds = model == kRicohModel81 ? kReadSpeeds81 : kReadSpeeds82;
    v.subcodeCaps = model == kRicohModel81 ? 0 : kSubcodeReadsUpc | kSubcodeReadsIsrc;
    DrvApplyCaps(&fresh, v, kDrvGapTrackAtOnce, kDrvGapDiscAtOnce);
    g_ricoh.caps = fresh;
    if (out) *out = fresh;
    return kErrOk;
}

EngineError Open(DriveIdentity* identity) {
    // Reset before the family open, so that it fills a fresh state and no read mode or disc record
    // carries over from an earlier drive.
    g_ricoh = RicohState{};
    return DrvOpenFamily(&g_ricoh.caps, identity, &g_ricoh.cue, kRicohCueBufferSize, GetCapabilities);
}

EngineError Close() {
    // Must run before the reset below, which would wipe the capabilities and the cue field it
    // works on.
    DrvCloseFamily(&g_ricoh.caps, &g_ricoh.cue);
    g_ricoh = RicohState{};
    DrvCloseDevice();
    return kErrOk;
}

// READ TOC with the format in the control byte; a short answer (transport
// status 7) is used as far as it goes.
EngineError ReadToc(uint8_t control, uint8_t session) {
    uint8_t* cdb = BeginIn(0x43, 10, kTocBytes);           // READ TOC
    cdb[6] = session;                                      // session number
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(kTocBytes)); // 7-8: allocation length
    // The top two bits choose the form: 0x00 the track list, 0x40 the session information, 0x80
    // the raw table.
    cdb[9] = control;                                      // control byte: format
    const EngineError error = RicohExecute();
    // Most discs have less than 804 bytes to give, so a short transfer is normal. BeginIn's
    // clearing leaves zeros behind the data, and WalkSession stops at a zero session byte.
    return EngineTransportStatus(error) == kTsDataRun ? kErrOk : error;
}

// Accepts 0x01 to 0x99 with both digits decimal: 0x12 is a track, while 0x1A and the special
// points from 0xA0 up are not.
bool IsBcdTrack(uint8_t point) { return (point >> 4) <= 9 && (point & 0x0F) <= 9 && point != 0; }

// Fills a track entry of `session` from the track information.
EngineError AddTrack(SessionInfo* session, int32_t number) {
    TrackEntry* entry = DrvAddTrackEntry(session);
    if (!entry) return kErrOk;  // 100 tracks is all a session can hold
    // Set before the read, because RicohReadTrackInfo takes the track to ask for from the entry
    // and treats 0 as track 1.
    entry->trackNumber = number;
    entry->session = session->session;
    return RicohReadTrackInfo(entry, nullptr, nullptr, 0);
}

// The raw table of session `session`: its first and last track numbers
// and a track entry for each track POINT in it.
EngineError WalkSession(SessionInfo* session) {
    EngineError error = ReadToc(0x80, static_cast<uint8_t>(session->session));
    if (error != kErrOk) return error;
    // Copied: the track reads below reuse the command buffer.
    uint8_t toc[kTocBytes];
    std::memcpy(toc, Command()->buffer, kTocBytes);
    const uint32_t entries = DrvRawTocEntries(toc, kTocBytes);
    // Model 82 gives the first and last track numbers in binary, model 81 in BCD: a byte of 0x12
    // means 18 on the former and 12 on the latter. The track POINTs themselves are BCD on both.
    const bool binaryPmin = RicohModel() == kRicohModel82;
    int32_t first = 0, last = 0;
    // AddTrack's entries are counted from here, so a record the caller reuses starts empty.
    session->tracks = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        // After the 4-byte header each entry takes 11 bytes; used here are byte 0 (session), byte
        // 2, byte 3 (POINT) and byte 8 (PMIN).
        const uint8_t* e = toc + 4 + 11 * i;
        // A zero session number marks the cleared space behind a short answer.
        if (e[0] == 0 || e[2] == 0xAA) break;
        // Earlier sessions are skipped and the first later one ends the walk, which relies on the
        // entries being in ascending session order.
        if (e[0] < session->session) continue;
        if (e[0] != session->session) break;
        const uint8_t point = e[3];
        // POINT 0xA0 carries the session's first track number in PMIN and 0xA1 its last.
        if (point == 0xA0 || point == 0xA1) {
            const int32_t value = binaryPmin ? e[8] : DrvFromBcd(e[8]);
            (point == 0xA0 ? first : last) = value;
        } else if (point == 0xA2 || point == 0xB0 || point == 0xC0) {
            continue;
        } else if (IsBcdTrack(point)) {
            if ((error = AddTrack(session, DrvFromBcd(point))) != kErrOk) return error;
        }
    }
    // The count the table claims may not exceed the entries it gave.
    const int32_t claimed = first >= 1 && last >= first && last <= 99 ? last - first + 1 : 0;
    // First 3 and last 5 claim three tracks, but with two entries found the count is 2. An
    // unusable pair claims 0, which makes the count 0 too. The unary plus makes a temporary value,
    // as std::min cannot take a reference to a packed field.
    session->tracks = std::min(claimed, +session->tracks);
    return kErrOk;
}

// The table of contents lists the closed sessions; the tracks of an open
// session are known from the track information's count alone, so that
// count is asked also when the table is empty.
EngineError ReadTocInto(DiscInfo* disc, SessionInfo* session) {
    EngineError error = ReadToc(0x00, 0);
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    // A data length of 2 covers just the first and last track bytes, so no track is listed. The
    // counts in `disc` are then left as the caller set them, which is why both callers zero them
    // first.
    if (DrvGetBe16(d) != 2) {
        // Taken before the next ReadToc, which overwrites the buffer `d` points into.
        disc->tracks = std::min<int32_t>(d[3], 99);
        if ((error = ReadToc(0x40, 0)) != kErrOk) return error;
        disc->sessions = std::min<int32_t>(Command()->buffer[3], 99);
        if (session && (error = WalkSession(session)) != kErrOk) return error;
    }
    int32_t count = 0;
    // A throwaway entry for track 1: this call is made for the track count that comes with the
    // answer.
    std::memset(&g_ricoh.scratch, 0, sizeof g_ricoh.scratch);
    g_ricoh.scratch.trackNumber = 1;
    if ((error = RicohReadTrackInfo(&g_ricoh.scratch, &count, nullptr, 0)) != kErrOk) return error;
    count = std::min<int32_t>(count, 99);
    // A recordable disc goes on even when the table lists every track, since an open session may
    // follow the closed ones without holding a track yet.
    if (!disc->recordable && disc->tracks >= count) return kErrOk;
    // The open session, when it holds tracks or follows closed ones.
    if (count > disc->tracks || disc->sessions > 0) ++disc->sessions;
    // No tracks from the raw table means the session asked for is not a closed one there. With 5
    // tracks listed and a count of 7, tracks 6 and 7 are added.
    if (session && session->tracks == 0) {
        for (int32_t n = disc->tracks + 1; n <= count; ++n)
            if ((error = AddTrack(session, n)) != kErrOk) return error;
    }
    // Raised after the loop above, which needs the table's own count as its starting point.
    disc->tracks = std::max(+disc->tracks, count);
    return kErrOk;
}

// A refused command gives a total of 0 and still kErrOk, so an unreadable capacity does not fail
// the whole disc query.
EngineError ReadCapacity(int32_t* total, bool recordable) {
    uint8_t* cdb = BeginIn(0x25, 10, 8);  // READ CAPACITY
    if (recordable) {
        if (RicohModel() == kRicohModel81)
            cdb[9] = 0x80;                // vendor: the recordable capacity
        else
            cdb[8] = 2;
    }
    const EngineError error = RicohExecute();
    *total = error == kErrOk ? static_cast<int32_t>(DrvGetBe32(Command()->buffer)) : 0;
    return kErrOk;
}

EngineError DiscInfo_(DiscInfo* out) {
    std::memset(out, 0, sizeof *out);
    EngineError error = RicohTestUnitReady();
    if (error == kErrOk) error = RicohDiscStatus(out, nullptr);
    if (error == kErrOk) error = ReadTocInto(out, nullptr);
    if (error != kErrOk) return error;
    // Overrides the type from the mode page: a disc without tracks, closed or open, counts as
    // blank.
    if (out->tracks == 0) out->discType = kDiscBlank;
    if (out->recordable) {
        TrackEntry next{};
        // Free space is asked for on the track after the last: with 5 tracks on the disc, on track
        // 6. A blank disc asks on track 1.
        next.trackNumber = out->tracks + 1;
        int32_t free = 0;
        if ((error = RicohReadTrackInfo(&next, nullptr, &free, 0)) != kErrOk) return error;
        out->freeSectors = free;
    }
    int32_t total = 0;  // the record is packed: no pointer into it
    ReadCapacity(&total, out->recordable != 0);
    out->totalSectors = total;
    // Stored after every step has succeeded; a failed query leaves the earlier record in place.
    g_ricoh.disc = *out;
    return kErrOk;
}

// The caller sets the session number in `inOut`, which WalkSession matches against the raw table.
EngineError SessionInfo_(SessionInfo* inOut) {
    EngineError error = RicohTestUnitReady();
    if (error == kErrOk) error = RicohDiscStatus(&g_ricoh.disc, nullptr);
    if (error != kErrOk) return error;
    // A blank disc is no error; `inOut` is returned untouched.
    if (g_ricoh.disc.discType == kDiscBlank) return kErrOk;
    // Counting is done on a copy, so the totals DiscInfo_ stored survive, while the recordable
    // flag just refreshed still steers ReadTocInto.
    DiscInfo disc = g_ricoh.disc;
    disc.tracks = disc.sessions = 0;
    return ReadTocInto(&disc, inOut);
}

EngineError NextWritableAddress(uint32_t writeMode, int32_t value, int32_t* sector) {
    uint8_t code;
    // The two models number the modes differently: write mode 0 is code 7 on model 81 and 4 on
    // model 82, and write mode 3 is 5 and 2. Unlisted modes become 1 on both.
    if (RicohModel() == kRicohModel81) {
        switch (writeMode) {
            case 0: code = 7; break;
            case 2: code = 0; break;
            case 3: case 4: code = 5; break;
            case 5: code = 6; break;
            default: code = 1; break;
        }
    } else {
        code = writeMode == 0 ? 4 : writeMode >= 2 && writeMode <= 5 ? 2 : 1;
    }
    uint8_t* cdb = BeginIn(0xE2, 10, 6);      // vendor NEXT WRITABLE ADDRESS
    cdb[2] = static_cast<uint8_t>(value);     // value argument
    cdb[3] = code;                            // mode code
    DrvPutBe16(cdb + 7, 6);                   // 7-8: allocation length
    // The address is taken from bytes 1 to 4 of the answer and stored even after a failure, so
    // callers must check the returned error before using it.
    const EngineError error = RicohExecute();
    *sector = static_cast<int32_t>(DrvGetBe32(Command()->buffer + 1));
    return error;
}

EngineError MoveMedium(int32_t) {
    uint8_t* cdb = DrvBeginCommand(Command(), 0x1B, 6, 0, kScsiNoData);  // START STOP UNIT
    cdb[4] = 2;                                                         // eject, whatever asked
    return RicohExecute();
}

// The argument is ignored, as the command is sent without a track number.
EngineError Recover(uint32_t) {
    DrvBeginCommand(Command(), 0xEC, 10, 0, kScsiNoData);  // vendor REPAIR TRACK
    return RicohExecute();
}

EngineError LockMedium(uint8_t lock) {
    // Maps the result of the request here so that the caller gets this family's error codes.
    DrvPreventRemoval(Command(), lock);
    return RicohMapStatus(Command());
}

// READ SUB-CHANNEL, sub-Q, of `format` (2 catalog, 3 ISRC).
EngineError ReadSubChannel(uint8_t format, uint8_t track) {
    uint8_t* cdb = BeginIn(0x42, 10, 23);  // READ SUB-CHANNEL
    cdb[2] = 0x40;                         // SubQ
    cdb[3] = format;                       // data format
    cdb[6] = track;                        // track number
    // Reaches past the last byte used, d[21], which is the 13th catalog character.
    cdb[8] = 23;                           // allocation length
    return RicohExecute();
}

// The 20-byte text of a catalog (13 characters) or ISRC (12).
EngineError ReadQText(uint8_t format, uint8_t track, size_t chars, char* out) {
    // `out` needs room for 20 bytes. Cleared first, it stays an empty string when the command
    // fails or the disc has no such text; the latter still returns kErrOk.
    std::memset(out, 0, 20);
    const EngineError error = ReadSubChannel(format, track);
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    if (d[3] != 20) return kErrOk;
    if (RicohModel() == kRicohModel81) {
        // Seven BCD bytes: the first `chars` of their digits.
        char digits[15] = {};
        // Bytes 9 to 15 unpack to 14 digits, of which a catalog number uses 13 and an ISRC 12.
        for (int i = 0; i < 7; ++i) DrvBcdToText(digits + 2 * i, d[9 + i]);
        DrvPutQText(out, digits, chars);
    } else if (d[8] & 0x80) {
        // Model 82 returns plain characters, taken when the valid bit in byte 8 is set.
        DrvPutQText(out, reinterpret_cast<const char*>(d + 9), chars);
    }
    return kErrOk;
}

EngineError GetIsrc(uint32_t track, char* out) {
    return ReadQText(3, static_cast<uint8_t>(track), 12, out);
}

EngineError GetUpcBarcode(char* catalog, char* barcode) {
    // No separate barcode is read, so the caller gets an empty one; this pointer may be null, the
    // catalog's may not.
    if (barcode) barcode[0] = 0;
    return RicohReadCatalog(catalog);
}

// The block length to set on the drive. 2056 and 2332 are the Form 1 and Form 2 data, 2048 and
// 2324 bytes, with the 8-byte sub-header in front. Audio falls to 2048 here, though its transfers
// use 2352.
uint32_t ReadBlockSizeOf(int32_t mode) {
    switch (mode) {
        case kReadMode2: return 2336;
        case kReadForm2: return 2332;
        case kReadMode2Mixed: case kReadForm1: return 2056;
        default: return 2048;
    }
}

EngineError SetReadMode(int32_t mode, int32_t speed, DriveCaps* caps) {
    // A caller may pass another set of capabilities for this call alone. They are swapped in now
    // and put back at the end on success and failure alike, so no early return may be added in
    // between.
    const DriveCaps saved = g_ricoh.caps;
    if (caps) g_ricoh.caps = *caps;
    // Relies on the read modes being numbered in sequence from kReadAudio to kReadForm2; values
    // outside become Mode 1.
    if (mode < kReadAudio || mode > kReadForm2) mode = kReadMode1;
    const uint32_t block = ReadBlockSizeOf(mode);
    DiscInfo status{};
    // Asked for its error alone: without a disc the mode is not changed.
    EngineError error = RicohDiscStatus(&status, nullptr);
    if (error == kErrOk) {
        if (RicohModel() == kRicohModel81) {
            ScsiRequest* r = Command();
            uint8_t* p = r->buffer;
            // 18 bytes: a 4-byte header, the 8-byte block descriptor, then a 6-byte page of code,
            // length and 4 data bytes.
            std::memset(p, 0, 18);
            p[3] = 8;                              // block descriptor length
            DrvPutBe32(p + 8, block);              // 8-11: block length
            p[12] = 0x23;                          // page code
            p[13] = 4;                             // page length
            p[14] = mode == kReadMode2 ? 0x00 : mode == kReadMode2Mixed || mode == kReadForm1 ? 0x52
                    : mode == kReadForm2 ? 0x42 : 0x10;  // sector form
            uint8_t* cdb = DrvBeginCommand(r, 0x15, 6, 18, kScsiDataOut);  // MODE SELECT(6)
            cdb[1] = 0x10;                                                // PF
            cdb[4] = 18;                                                  // parameter list length
            error = RicohExecute();
        } else {
            // The speed must be exactly one of the bits. A combination such as 1x with 2x falls to
            // the default, 1x for audio and 4x for data.
            if (speed != kSpeed1x && speed != kSpeed2x && speed != kSpeed4x)
                speed = mode == kReadAudio ? kSpeed1x : kSpeed4x;
            error = RicohSetWriteParams82(block, 1, 0, nullptr, nullptr, speed, 0);
        }
    }
    // A failed setting leaves the previous mode, block size and read address in force.
    if (error == kErrOk) {
        g_ricoh.readMode = mode;
        // Kept apart from the capabilities, which are restored below, because Deliver still needs
        // the model this mode was set for.
        g_ricoh.readModel = RicohModel();
        g_ricoh.readBlockSize = mode == kReadAudio ? 2352 : block;
        // Has to happen before the capabilities are restored, so that reads go to the drive that
        // was just set up.
        DrvAddressRequest(&g_drvSession.read, g_ricoh.caps.identity.hostAdapter,
                          g_ricoh.caps.identity.target, g_ricoh.caps.identity.lun);
    }
    if (caps) g_ricoh.caps = saved;
    return error;
}

// Unlike RicohExecute it takes the request as an argument, since reads use their own request and
// not the command one.
EngineError Execute(ScsiRequest* r) { return DrvExecute(r, RicohMapStatus); }

EngineError ReadPiece(ScsiRequest* r, uint32_t sector, uint32_t n, void*) {
    return DrvReadRetried(r, Execute, g_ricoh.readMode == kReadAudio, sector, n,
                          g_ricoh.readBlockSize, kReadAttempts);
}

uint32_t g_readSector = 0;  // the first sector of the piece being delivered

// Turns one piece into the caller's format and returns the bytes written, which can exceed the
// bytes read: a 2056-byte Form 1 block is expanded to a raw sector, so the output buffer must be
// sized for that.
size_t Deliver(uint8_t* out, const uint8_t* in, uint32_t n, uint32_t blockSize) {
    const size_t bytes = static_cast<size_t>(n) * blockSize;
    switch (g_ricoh.readMode) {
        case kReadAudio:
            // Model 82's samples are byte-swapped on the way out; model 81's are copied unchanged.
            if (g_ricoh.readModel == kRicohModel82)
                SectSwapBytes(out, in, bytes);
            else
                std::memcpy(out, in, bytes);
            return bytes;
        case kReadMode1:
            std::memcpy(out, in, bytes);
            return bytes;
        default: {
            const SectorType from = g_ricoh.readMode == kReadMode2   ? kSectorForm2Cooked
                                    : g_ricoh.readMode == kReadForm2 ? kSectorForm2SubHeader
                                                                     : kSectorForm1SubHeader;
            const size_t made = SectConvert(out, in, from, kRawSectorSize, 0, n, g_readSector, 0);
            // Keeps the addresses running across pieces: after 20 sectors from 1000, the next
            // piece is converted from 1020.
            g_readSector += n;
            return made;
        }
    }
}

EngineError ReadBlocks(uint32_t start, uint32_t count, uint8_t* buffer) {
    if (!buffer) return kErrInvalidParameter;
    // Set anew on each call, since Deliver moves it on while converting.
    g_readSector = start;
    // Counts larger than the read buffer go in pieces that fit it.
    return DrvReadInPieces(&g_drvSession.read, start, count, g_ricoh.readBlockSize, buffer,
                           ReadPiece, nullptr, Deliver);
}

}  // namespace

EngineError RicohMapStatus(ScsiRequest* request) {
    return DrvMapSenseTable(request, kSense, sizeof kSense / sizeof kSense[0], true);
}

EngineError RicohExecute() { return DrvExecute(Command(), RicohMapStatus); }

EngineError RicohTestUnitReady() {
    DrvBeginCommand(Command(), 0x00, 6, 0, kScsiNoData);  // TEST UNIT READY
    return RicohExecute();
}

// `speed` may be null. It is not written in every case, so the caller should give it a starting
// value.
EngineError RicohDiscStatus(DiscInfo* out, int32_t* speed) {
    const bool m81 = RicohModel() == kRicohModel81;
    const uint8_t length = m81 ? 28 : 16;
    uint8_t* cdb = BeginIn(0x1A, 6, length);  // MODE SENSE(6)
    cdb[2] = m81 ? 0x24 : 0x31;               // page code
    cdb[4] = length;                          // allocation length
    const EngineError error = RicohExecute();
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    const uint8_t state = d[1];
    // Bit 7 of the medium byte says a disc is present; without it `out` is left untouched.
    if (!(state & 0x80)) return kErrNoDisc;
    out->recordable = state & 0x08 ? 1 : 0;
    // The low two bits give the type, and for type 0 bit 2 tells a written disc from a blank one:
    // 0x88 is a blank recordable disc, 0x8C one with contents.
    switch (state & 3) {
        case 0: out->discType = state & 0x04 ? kDiscCdDaOrRom : kDiscBlank; break;
        case 1: out->discType = kDiscCdDaOrRom; break;
        case 2: out->discType = kDiscCdRomXa; break;
        default: out->discType = kDiscCdi; break;
    }
    if (m81) {
        out->discSubType = d[15];
        if (speed) *speed = (state >> 2) & 3;
    } else if (speed && d[15] < 0x50) {
        // The high digit gives the speed: 0x1x is 1x, 0x4x is 4x, 0x0x and 0x2x are 2x. For 0x3x,
        // as for values from 0x50 up, the caller's value stays.
        switch (d[15] & 0xF0) {
            case 0x10: *speed = kSpeed1x; break;
            case 0x40: *speed = kSpeed4x; break;
            case 0x30: break;
            default: *speed = kSpeed2x; break;
        }
    }
    return kErrOk;
}

EngineError RicohReadTrackInfo(TrackEntry* entry, int32_t* count, int32_t* freeSectors,
                               int32_t modeHint) {
    // A null entry or track number 0 asks about track 1, which serves callers that want just the
    // count or the free space.
    const int32_t track = entry && entry->trackNumber ? entry->trackNumber : 1;
    uint8_t* cdb = BeginIn(0xE5, 10, kTrackInfoBytes);  // vendor TRACK INFORMATION
    cdb[5] = static_cast<uint8_t>(track);               // track number
    cdb[8] = kTrackInfoBytes;                           // allocation length
    const EngineError error = RicohExecute();
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    if (count) *count = d[1];
    if (freeSectors) *freeSectors = static_cast<int32_t>(DrvGetBe32(d + 12));
    if (!entry) return kErrOk;
    const uint8_t flags = DrvDecodeTrackInfo(d, entry);
    if (d[0] == 0x16) entry->lengthSectors += 2;  // this form leaves out the run-out
    // Without this flag the entry keeps the mode, state and extra information it came with.
    if (!(flags & 0x04)) return kErrOk;
    const uint8_t form = d[11];
    // Bits 4 and 5 of the flags: 0x34 gives 3.
    const uint8_t written = (flags >> 4) & 3;
    if (RicohModel() == kRicohModel81) {
        switch (form & 0x0F) {
            case 0: entry->mode = kTrackMode2; break;
            case 1: entry->mode = kTrackMode1; break;
            case 4: entry->mode = kTrackForm2; break;
            case 5: entry->mode = kTrackForm1; break;
            case 7: entry->mode = kTrackAudio; break;
            default: entry->mode = -1; break;
        }
        if (form & 0x08) entry->mode = -1;
        DrvTrackWrittenState(written, entry);  // 3 leaves the state
    } else {
        switch (form & 0x0F) {
            case 1: entry->mode = kTrackMode1; break;
            // Model 82 reports one Mode 2 code for both kinds, so the caller's hint decides. A
            // hint of 0, as the disc queries here pass, gives the mixed kind.
            case 2: entry->mode = modeHint == 1 ? kTrackMode2 : kTrackMode2Mixed; break;
            default: entry->mode = -1; break;
        }
        // Model 82 gets just two states; any nonzero value counts as complete.
        entry->state = written == 0 ? kTrackEmpty : kTrackComplete;
    }
    entry->extraInfo = flags & 0x10 ? static_cast<int32_t>(DrvGetBe32(d + 16)) : -1;
    return kErrOk;
}

EngineError RicohReadCatalog(char* out) {
    // The track byte differs by model: 0 on model 81 and 1 on model 82.
    return ReadQText(2, RicohModel() == kRicohModel81 ? 0 : 1, 13, out);
}

// Filled by position, so the order must follow the members of DriverOps; exchanging two functions
// of the same signature would still compile.
const DriverOps RicohDriver = {
    Open,
    DrvSelectRecorderAbsent,
    RicohTestUnitReady,
    DiscInfo_,
    SessionInfo_,
    RicohPrepareWrite,
    RicohWriteBuffer,
    RicohMapStatus,
    RicohFinishWrite,
    RicohCloseSession,
    GetCapabilities,
    NextWritableAddress,
    GetIsrc,
    MoveMedium,
    DrvTransportMediumAbsent,
    SetReadMode,
    ReadBlocks,
    Close,
    Recover,
    GetUpcBarcode,
    DrvReservedZero,
    DrvReservedZero,
    DrvPollCloseSession,
    DrvIdleZero,
    LockMedium,
    DrvPositionToElementAbsent,
    DrvScanStorageElementsAbsent,
};

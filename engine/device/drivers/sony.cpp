// SonyDriver: the recorders that describe the disc in vendor mode page 0x22
// and each track in page 0x23 (models 60 and 64). The driver reads and
// rewrites those pages to learn the disc and to announce the disc type and
// each track's data form; track at once opens, writes (0xE1, a byte count)
// and closes each track; disc at once sends a cue sheet of 8-byte items
// and the drive makes the gaps itself. Every count taken from a drive's
// answer is bounded by the answer and the 100 track entries.
//
// Process-wide state used by the engine caller's thread; during a
// recording the writer thread runs DrvWriteBuffer on it.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/device/drivers/sony.h"
#include "engine/device/drv_commands.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"
#include "engine/device/drv_track_table.h"
#include "engine/device/recorder_table.h"
#include "engine/device/sector_format.h"

namespace {

constexpr int32_t kModel60 = 60;
constexpr int32_t kModel64 = 64;
// Holds two areas side by side: the save area of Pages in bytes 0 to 32,767 and the cue sheet in
// the 4,096 bytes after it. Together they take 36,864 of the 40,800 bytes.
constexpr size_t kOwnBufferSize = 40800;
constexpr size_t kSaveArea = 32768;        // of the command buffer, kept across page access
constexpr size_t kCueAt = kSaveArea;       // the cue sheet lives after the save area
constexpr size_t kCueCapacity = 4096;
// Must stay below 65,536, because READ TOC carries the allocation length in two bytes.
constexpr uint32_t kTocBytes = 32768;
constexpr int kReadAttempts = 11;
constexpr EngineError kErrModes = 189;
constexpr EngineError kErrNotRecordable = 203;
constexpr EngineError kErrTypeMismatch = 211;

// Open starts this from defaults and Close returns it to them. The table pointer refers to the
// caller's table and is not owned, whereas `own` is obtained through DrvOpenFamily and handed back
// through DrvCloseFamily.
struct SonyState {
    DriveCaps caps;
    uint8_t* own = nullptr;
    DiscInfo disc{};  // SonyDiscScratch
    uint32_t readBlockSize = 2048;
    int32_t readMode = 1;
    TrackTableEntry* table = nullptr;
    uint32_t trackCount = 0;
    bool atOnce = false;
    // SonyTrackScan's findings.
    bool audio = false, mode12 = false, xa = false;
    int32_t lastClass = -1;
};
SonyState g_sony;

ScsiRequest* Command() { return &g_drvSession.command; }
int32_t Model() { return g_sony.caps.identity.modelCode; }

// P makes a row for one sense code and qualifier pair. R covers a run of qualifiers under one
// code, so R(0x09, 1, 3, 142) stands for 09/01, 09/02 and 09/03.
constexpr DrvSenseRow P(uint8_t asc, uint8_t ascq, uint8_t code) { return DrvSensePair(asc, ascq, code); }
constexpr DrvSenseRow R(uint8_t asc, uint8_t first, uint8_t last, uint8_t code) { return {asc, asc, first, last, code}; }

// The vendor sense 81/00 is given 165 (a read-write condition), a
// device-condition code as the callers expect.
constexpr DrvSenseRow kSense[] = {
    P(0x00, 0, 0), P(0x80, 0, 0), P(0xD4, 0, 0),
    R(0x09, 1, 3, 142),
    P(0x43, 0, 143), P(0x44, 0, 143), P(0x45, 0, 143), P(0x48, 0, 143), P(0x49, 0, 143),
    R(0x40, 0, 3, 144), P(0x42, 0, 144),
    P(0x86, 0, 145), P(0xC3, 0, 145),
    P(0x04, 0, 146), P(0x04, 1, 146), P(0x28, 0, 146),
    P(0x29, 0, 147),
    P(0x53, 0, 148), P(0xB6, 0, 148),
    P(0x11, 5, 160), P(0x11, 6, 160), P(0x11, 0x0D, 160),
    P(0x17, 1, 161), P(0x18, 1, 161), P(0x18, 4, 161),
    P(0xC9, 0, 164),
    P(0x81, 0, 165), P(0x82, 0, 165), P(0x83, 0, 165), P(0x84, 0, 165), P(0xCB, 0, 165), P(0xCB, 1, 165),
    P(0x02, 0, 166),
    P(0x21, 0, 167), P(0x85, 0, 167),
    P(0x63, 0, 168), R(0xC6, 1, 3, 168),
    P(0xC2, 0, 169), P(0xCD, 0, 169),
    P(0xC5, 0, 175), P(0xC5, 2, 175),
    P(0xC4, 0, 178),
    R(0xD3, 0, 4, 179),
    P(0x64, 0, 189), P(0xC1, 0, 189), P(0xC4, 1, 189),
    P(0xBF, 0, 192),
    P(0x3A, 0, 201), P(0xCC, 0, 202), P(0xC0, 0, 203), P(0x53, 2, 207),
    P(0x57, 0, 210), P(0xC8, 0, 210),
    P(0xC7, 0, 211), P(0xCF, 0, 213),
    P(0x1A, 0, 221), P(0x20, 0, 221), P(0x24, 0, 221), P(0x26, 0, 221), P(0x4E, 0, 221), P(0x88, 0, 221),
    P(0x89, 0, 221),
    P(0x08, 0, 223), P(0x25, 0, 223), P(0x47, 0, 223),
    P(0xCA, 0, 240), P(0xD1, 0, 240),
    P(0xCE, 0, 243), P(0xD0, 0, 243),
    P(0xD2, 0, 247), P(0x2A, 1, 248), P(0x39, 0, 249),
};

// The row count comes from the array's own size, so rows can be added to the table without
// touching this call.
EngineError MapStatus(ScsiRequest* request) {
    return DrvMapSenseTable(request, kSense, sizeof kSense / sizeof kSense[0], true);
}

// Takes the request as a parameter because ReadPiece hands it to DrvReadRetried for the read
// request; Run is the short form for the command request.
EngineError Execute(ScsiRequest* r) { return DrvExecute(r, MapStatus); }
EngineError Run() { return Execute(Command()); }

// Clears the answer area before the command is built, so that a short answer leaves zeros behind
// it instead of bytes from an earlier command.
uint8_t* BeginIn(uint8_t opcode, uint8_t cdbLength, uint32_t length) {
    std::memset(Command()->buffer, 0, length);
    return DrvBeginCommand(Command(), opcode, cdbLength, length, kScsiDataIn);
}

EngineError TestUnitReady() {
    DrvBeginCommand(Command(), 0x00, 6, 0, kScsiNoData);  // TEST UNIT READY
    return Run();
}

// Folds write modes 3 to 5 into 3, so the rest of the driver deals with four classes: 0 audio, 1,
// 2 and 3 for the XA forms. The arrays in DataForm have four elements for the same reason.
int32_t WriteModeOf(int32_t sectorType) { return std::min(DrvSixWriteMode(sectorType), 3); }
uint32_t BlockSizeOf(int32_t writeMode) { return writeMode == 0 ? 2352 : writeMode == 1 ? 2048 : 2336; }
bool IsAudioType(int32_t sectorType) { return sectorType == kSectorWave || sectorType == kSectorAudio; }
// A range test: it depends on the sector type values between kSectorForm1Data and kSectorMixedRaw
// being XA types without a gap, so a new type placed between them is taken as XA.
bool IsXaType(int32_t sectorType) { return sectorType >= kSectorForm1Data && sectorType <= kSectorMixedRaw; }

// ---- page access

constexpr size_t kDiscPage = 32, kTrackPage = 36;

EngineError SenseDiscPage() {
    uint8_t* cdb = BeginIn(0x1A, 6, 44);  // MODE SENSE(6)
    cdb[2] = 0x22;                        // page code: disc
    cdb[4] = 44;                          // allocation length
    return Run();
}

// MODE SELECT(6) of `length` bytes in the vendor page format.
EngineError SelectPages(uint8_t length) {
    // The list sent is mostly an answer of MODE SENSE with a few bytes changed. Its first byte
    // then still holds the mode data length, which is reserved in MODE SELECT and has to be zero.
    Command()->buffer[0] = 0;
    uint8_t* cdb = DrvBeginCommand(Command(), 0x15, 6, length, kScsiDataOut);  // MODE SELECT(6)
    cdb[4] = length;                                                         // parameter list length
    return Run();
}

// SonyPages: page 0x22, or with `trackPage` page 0x23 of `track`, read
// into or written from `record`. The command buffer's first 32,768 bytes
// are kept and put back, also after an error.
EngineError Pages(int32_t track, uint8_t* record, bool trackPage, bool read) {
    // The save area is one fixed buffer, so a call must finish before the next one starts. Since
    // the command buffer is put back at the end, callers get the page through `record` and cannot
    // find it in the buffer.
    uint8_t* save = g_sony.own;
    std::memcpy(save, Command()->buffer, kSaveArea);
    // Page 0x22 is read in all four cases: it supplies the 12 leading bytes for a write, and its
    // byte 18 is the selector that decides which track page 0x23 then describes.
    EngineError error = SenseDiscPage();
    uint8_t* b = Command()->buffer;
    if (error == kErrOk && !trackPage) {
        if (read) {
            std::memcpy(record, b + 12, kDiscPage);
        } else {
            std::memcpy(b + 12, record, kDiscPage);
            // The selector is set after the record is copied, so it replaces whatever the record
            // held there; track 0 means track 1.
            b[12 + 18] = static_cast<uint8_t>(track ? track : 1);
            error = SelectPages(44);
        }
    } else if (error == kErrOk) {
        b[12 + 18] = static_cast<uint8_t>(track ? track : 1);  // selects the track
        // Writing the disc page back with the new selector must come before page 0x23 is read.
        // Without it the drive would answer for the track selected earlier.
        error = SelectPages(44);
        if (error == kErrOk) {
            uint8_t* cdb = BeginIn(0x1A, 6, 48);  // MODE SENSE(6)
            cdb[2] = 0x23;                        // page code: track
            cdb[4] = 48;                          // allocation length
            error = Run();
        }
        if (error == kErrOk) {
            if (read) {
                std::memcpy(record, b + 12, kTrackPage);
            } else {
                // The track page is sensed before a write as well, so the 12 leading bytes of the
                // list are the drive's own and just the page itself is replaced.
                std::memcpy(b + 12, record, kTrackPage);
                error = SelectPages(48);
            }
        }
    }
    std::memcpy(Command()->buffer, save, kSaveArea);
    return error;
}

// SonySetDiscType: the disc type and, for track at once, the drive's own
// track pages announced.
EngineError SetDiscType(int32_t type, bool atOnce) {
    // Reads the page, changes four fields and writes it back, which leaves the remaining bytes as
    // the drive reported them.
    uint8_t page[kDiscPage];
    EngineError error = Pages(0, page, false, true);
    if (error != kErrOk) return error;
    // DiscInfo_ and SessionInfo_ test this byte later: zero means the track pages are not used,
    // and SessionInfo_ then turns to the table of contents.
    page[2] = atOnce ? 0 : 0xC0;
    if (page[5] == 0) page[5] = 1;
    page[19] = 0;
    // The reverse of DiscTypeOfPage: type 3 is stored as 0x10, type 4 as 0x20 and other types as
    // 0.
    page[3] = type == 3 ? 0x10 : type == 4 ? 0x20 : 0;
    return Pages(0, page, false, false);
}

// SonySetTrackForm: the data form of the entry's track.
EngineError SetTrackForm(const TrackTableEntry& e) {
    uint8_t page[kTrackPage];
    EngineError error = Pages(e.trackNumber, page, true, true);
    if (error != kErrOk) return error;
    // The preset 16 is Mode 1, used for write mode 1 and for unlisted modes.
    uint8_t form = 16;
    switch (e.writeMode) {
        case 0: form = e.preEmphasis ? 2 : 0; break;
        case 2: form = 17; break;
        case 3: case 4: case 5: form = 18; break;
        default: break;
    }
    // Bit 0x40 is set when copying is not permitted: audio with pre-emphasis and no permission
    // gives 0x42. ModeOfForm masks this bit off before it compares.
    page[4] = static_cast<uint8_t>(form | (e.copyPermitted ? 0 : 0x40));
    page[5] = 0;
    return Pages(e.trackNumber, page, true, false);
}

// ---- mode parameters

struct ModeValue {
    uint8_t value = 0;
    int32_t speed = kSpeed1x;
};

// Byte 14 is the first value byte of the page, after 12 leading bytes, the page code and the page
// length. Codes 0, 1 and 3 stand for 1x, 2x and 4x; another code leaves the speed the caller put
// in, 1x by default.
EngineError ModeSense(ModeValue* out) {
    uint8_t* cdb = BeginIn(0x1A, 6, 20);  // MODE SENSE(6)
    cdb[2] = 0x31;                        // page code: speed
    cdb[4] = 20;                          // allocation length
    const EngineError error = Run();
    if (error != kErrOk) return error;
    out->value = Command()->buffer[14];
    if (out->value == 0) out->speed = kSpeed1x;
    if (out->value == 1) out->speed = kSpeed2x;
    if (out->value == 3) out->speed = kSpeed4x;
    return kErrOk;
}

// Sends three pages in one list. Behind the 12 leading bytes they start at 12, 24 and 32 with
// lengths 2 + 10, 2 + 6 and 2 + 2, which adds up to 36. Changing one page's length moves the ones
// behind it.
EngineError SetWriteParams(uint8_t value, uint32_t blockSize, int32_t speed, uint8_t flag) {
    uint8_t* p = Command()->buffer;
    std::memset(p, 0, 36);
    p[3] = 8;                       // block descriptor length
    DrvPutBe32(p + 8, blockSize);   // 8-11: block length
    p[12] = 0x08;                   // page 0x08
    p[13] = 10;
    p[14] = 4;
    p[24] = 0x20;                   // page 0x20
    p[25] = 6;
    p[26] = value;                  // the drive's own value
    p[27] = flag == 1 ? 2 : 0;
    p[32] = 0x31;                   // page 0x31: speed
    p[33] = 2;
    // The same speed codes that ModeSense decodes: 2x is 1, 4x is 3 and the rest is sent as 0,
    // meaning 1x.
    p[34] = speed == kSpeed2x ? 1 : speed == kSpeed4x ? 3 : 0;
    uint8_t* cdb = DrvBeginCommand(Command(), 0x15, 6, 36, kScsiDataOut);  // MODE SELECT(6)
    cdb[1] = 0x10;                                                       // PF
    cdb[4] = 36;                                                         // parameter list length
    return Run();
}

// ---- the disc

EngineError ReadCapacity(int32_t* total) {
    BeginIn(0x25, 10, 8);  // READ CAPACITY
    const EngineError error = Run();
    if (error == kErrOk) *total = static_cast<int32_t>(DrvGetBe32(Command()->buffer));
    return error;
}

int32_t DiscTypeOfPage(const uint8_t* page) {
    return page[3] == 0x10 ? kDiscCdi : page[3] == 0x20 ? kDiscCdRomXa : kDiscCdDaOrRom;
}

// The output is cleared first, and callers often pass g_sony.disc itself, so after a failure the
// remembered disc no longer holds its earlier values. On success the result is copied to
// g_sony.disc, whichever record was passed.
EngineError DiscInfo_(DiscInfo* out) {
    std::memset(out, 0, sizeof *out);
    EngineError error = TestUnitReady();
    uint8_t page[kDiscPage];
    if (error == kErrOk) error = Pages(0, page, false, true);
    if (error != kErrOk) return error;
    out->discType = DiscTypeOfPage(page);
    // The drive's counts are capped at 99, the highest track number a CD can have.
    out->tracks = std::min<int32_t>(page[5], 99);
    out->sessions = std::min<int32_t>(page[6], 99);
    out->discSubType = page[10] & 0x7F;
    out->totalSectors = DrvMsfToLba(page + 13);
    // The status byte is read in three bands: below 0x40 the disc is blank, from 0x40 to 0x7F it
    // can be added to, and from 0x80 it is not recordable. In the last band the size comes from
    // READ CAPACITY and replaces the value taken from the page.
    if (page[16] < 0x40) {
        out->discType = kDiscBlank;
        out->recordable = 1;
    } else if (page[16] < 0x80) {
        out->recordable = 1;
    } else {
        int32_t total = 0;  // the record is packed: no pointer into it
        if ((error = ReadCapacity(&total)) != kErrOk) return error;
        out->totalSectors = total;
    }
    out->freeSectors = 0;
    // If the last track counted is in state 1, it is the free space and not a recording. With 4
    // tracks reported and track 4 in state 1, its free sectors are taken and the count becomes 3,
    // so that tracks + 1 names the track to write next.
    if (page[2] != 0 && out->tracks > 0) {
        uint8_t track[kTrackPage];
        if ((error = Pages(out->tracks, track, true, true)) != kErrOk) return error;
        if (track[7] == 1) {
            out->freeSectors = out->tracks == 1 ? out->totalSectors : static_cast<int32_t>(DrvGetBe32(track + 16));
            --out->tracks;
        }
    }
    g_sony.disc = *out;
    return kErrOk;
}

// Decodes the form byte that SetTrackForm writes. Form 2 is the one that sets pre-emphasis; an
// unknown form gives -1 and not a guess.
TrackMode ModeOfForm(uint8_t form, uint8_t* preEmphasis) {
    *preEmphasis = 0;
    switch (form & 0x3F) {
        case 0: return kTrackAudio;
        case 2: *preEmphasis = 1; return kTrackAudio;
        case 16: return kTrackMode1;
        case 17: return kTrackMode2;
        case 18: return kTrackMode2Mixed;
        default: return static_cast<TrackMode>(-1);
    }
}

EngineError ReadToc(uint8_t control) {
    uint8_t* cdb = BeginIn(0x43, 10, kTocBytes);            // READ TOC
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(kTocBytes));  // 7-8: allocation length
    cdb[9] = control;                                       // control byte: format
    return Run();
}

// SonyTocSession: the session's first and last track from the lead-in's
// entries, the tracks from the table's descriptors.
EngineError TocSession(SessionInfo* s) {
    EngineError error = ReadToc(0x80);
    if (EngineAsc(error) == 0x89) return kErrOk;  // nothing recorded
    if (error != kErrOk) return error;
    // This pointer stays good for both tables because they arrive in the same buffer. The second
    // ReadToc overwrites the first answer, so the first and last track numbers must be taken out
    // before it.
    const uint8_t* toc = Command()->buffer;
    int32_t first = 0, last = 0;
    const uint32_t entries = DrvRawTocEntries(toc, kTocBytes);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = toc + 4 + 11 * i;
        if (e[0] != s->session) continue;
        // Raw entries are 11 bytes long, with the session in byte 0 and the point in byte 3.
        // Points A0 and A1 carry the first and the last track number in byte 8 as BCD.
        if (e[3] == 0xA0) first = DrvFromBcd(e[8]);
        if (e[3] == 0xA1) last = DrvFromBcd(e[8]);
    }
    if ((error = ReadToc(0x00)) != kErrOk) return error;
    // The length field does not count its own two bytes, hence the 2. A field of 34 gives 36 bytes
    // and (36 - 4) / 8 = 4 descriptors, that is three tracks and the lead-out.
    const uint32_t length = std::min<uint32_t>(DrvGetBe16(toc) + 2u, kTocBytes);
    const uint32_t descriptors = length >= 4 ? (length - 4) / 8 : 0;
    s->tracks = 0;
    int32_t previous = 0;
    // Stops one descriptor early because a track's length is the next descriptor's address minus
    // its own; with four descriptors three lengths can be formed.
    for (uint32_t i = 0; i + 1 < descriptors; ++i) {
        const uint8_t* d = toc + 4 + 8 * i;
        if (d[2] == 0xAA || d[2] <= previous) break;  // the lead-out, or no table of one disc
        previous = d[2];
        if (d[2] < first || d[2] > last) continue;
        TrackEntry* t = DrvAddTrackEntry(s);
        if (!t) break;
        const uint8_t control = d[1] & 0x0F;
        t->trackNumber = d[2];
        t->session = s->session;
        t->startSector = static_cast<int32_t>(DrvGetBe32(d + 4));
        t->lengthSectors = static_cast<int32_t>(DrvGetBe32(d + 12)) - t->startSector;
        t->copyPermitted = control & 2 ? 1 : 0;
        t->extraInfo = -1;
        // The table says just data or audio, so the data mode is inferred from the disc type.
        // SessionInfo_ must therefore have stored the type before it calls this function.
        if (control & 4) {
            t->mode = g_sony.disc.discType == kDiscCdDaOrRom ? kTrackMode1 : kTrackMode2Mixed;
        } else {
            t->mode = kTrackAudio;
            t->preEmphasis = control & 1;
            t->fourChannel = control & 8 ? 1 : 0;
        }
    }
    const DriveIdentity& id = g_sony.caps.identity;
    // A track's length so far reaches to the start of the next track and includes the gap between
    // them. The gap is taken off except between two audio tracks, and the last track keeps its
    // length. The unary plus turns the mode into a plain int value for std::min.
    for (int32_t i = 0; i + 1 < s->tracks; ++i) {
        TrackEntry& t = s->track[i];
        const int32_t next = s->track[i + 1].mode;
        if (t.mode == kTrackAudio && next == kTrackAudio) continue;
        t.lengthSectors -= DrvGap(id, 0, std::min(+t.mode, 3), std::min(next, 3));
    }
    return kErrOk;
}

EngineError SessionInfo_(SessionInfo* s) {
    uint8_t page[kDiscPage];
    EngineError error = Pages(0, page, false, true);
    if (error != kErrOk) return error;
    g_sony.disc.discType = DiscTypeOfPage(page);
    // A zero here means the track pages are not in use, as SetDiscType leaves it for disc at once,
    // so the session is read from the table of contents instead.
    if (page[2] == 0) return TocSession(s);
    const int32_t tracks = std::min<int32_t>(page[5], 99);
    s->tracks = 0;
    for (int32_t n = 1; n <= tracks; ++n) {
        uint8_t t[kTrackPage];
        if ((error = Pages(n, t, true, true)) != kErrOk) return error;
        // Leaving at the first higher session number relies on tracks being numbered in session
        // order. Tracks of earlier sessions and the free track, state 1, are passed over below.
        if (t[6] > s->session) break;  // a later session
        if (t[6] != s->session || t[7] == 1) continue;
        TrackEntry* e = DrvAddTrackEntry(s);
        if (!e) break;
        e->trackNumber = t[3];
        e->session = s->session;
        e->mode = ModeOfForm(t[4], &e->preEmphasis);
        e->copyPermitted = 1;
        // States 2 to 6 and 8 have their own meaning here; state 7 and unlisted values count as
        // complete.
        switch (t[7]) {
            case 2: e->state = kTrackEmpty; break;
            case 3: case 5: case 6: e->state = kTrackPartlyWritten; break;
            case 4: e->state = kTrackIncomplete; break;
            case 8: e->state = kTrackDamaged; break;
            default: e->state = kTrackComplete; break;
        }
        e->extraInfo = t[5] == 1 ? static_cast<int32_t>(DrvGetBe32(t + 20)) : t[5] == 2 ? 0 : -1;
        e->startSector = static_cast<int32_t>(DrvGetBe32(t + 8));
        // Computed from two minute, second and frame times in the page, at byte 25 for the
        // beginning and at byte 29 for the end.
        e->lengthSectors = DrvMsfToLba(t + 29) - DrvMsfToLba(t + 25);
        e->freeSectors = static_cast<int32_t>(DrvGetBe32(t + 16));
    }
    return kErrOk;
}

// SonyTrackScan: what the disc's recorded tracks are.
EngineError TrackScan() {
    // Raises the flags and does not clear them; PrepareWrite does that at the start of a run.
    // lastClass ends up as the class of the last recorded track with a known form: 0 audio, 1 Mode
    // 1, 2 Mode 2, 3 XA.
    for (int32_t n = 1; n < g_sony.disc.tracks + 1; ++n) {
        uint8_t t[kTrackPage];
        const EngineError error = Pages(n, t, true, true);
        if (error != kErrOk) return error;
        if (t[7] == 1) continue;
        switch (t[4] & 0x3F) {
            case 0: case 2: g_sony.audio = true; g_sony.lastClass = 0; break;
            case 16: g_sony.mode12 = true; g_sony.lastClass = 1; break;
            case 17: g_sony.mode12 = true; g_sony.lastClass = 2; break;
            case 18: g_sony.xa = true; g_sony.lastClass = 3; break;
            default: break;
        }
    }
    return kErrOk;
}

EngineError CheckModesOf(const TrackTableEntry* table, uint32_t count, int32_t* typeOut);

// SonyCheckModes: the tracks of a run fit the disc and one another.
EngineError CheckModes(const TrackTableEntry* table, uint32_t count) {
    // A local copy is checked because DiscInfo is packed and its field cannot be bound to a
    // reference. The type is written back even when the check fails.
    int32_t type = g_sony.disc.discType;
    const EngineError error = CheckModesOf(table, count, &type);
    g_sony.disc.discType = type;
    return error;
}

// The first data track decides the type of a blank disc, and audio leaves it open. On a blank disc
// an audio track followed by Mode 1 gives kDiscCdDaOrRom, and an XA track after that returns 189.
// If audio is all there is, the type becomes kDiscCdDaOrRom at the end.
EngineError CheckModesOf(const TrackTableEntry* table, uint32_t count, int32_t* typeOut) {
    int32_t& type = *typeOut;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t st = table[i].sectorType;
        if (IsAudioType(st)) {
            g_sony.audio = true;
        } else if (IsXaType(st)) {
            if (type == kDiscBlank) type = kDiscCdRomXa;
            if (type == kDiscCdDaOrRom || g_sony.mode12) return kErrModes;
            g_sony.xa = true;
        } else {
            if (type == kDiscBlank) type = kDiscCdDaOrRom;
            if (type != kDiscCdDaOrRom || g_sony.xa) return kErrModes;
            g_sony.mode12 = true;
        }
    }
    if (type == kDiscBlank) type = kDiscCdDaOrRom;
    return kErrOk;
}

// More than a query: it may announce the disc type and it sets the form of the next track, so it
// changes pages in the drive. It also refreshes g_sony.disc, from which PrepareWrite takes the
// track count afterwards.
EngineError NextWritableAddress(uint32_t writeMode, int32_t, int32_t* sector) {
    EngineError error = DiscInfo_(&g_sony.disc);
    if (error != kErrOk) return error;
    if (!g_sony.disc.recordable) return kErrNotRecordable;
    const bool xaMode = writeMode >= 3 && writeMode <= 5;
    if (g_sony.disc.discType == kDiscBlank) {
        // A blank disc gets its type before the next track is looked at, and the disc is then read
        // again so that the record shows what the drive made of it.
        if ((error = SetDiscType(xaMode ? 4 : 2, false)) != kErrOk) return error;
        if ((error = DiscInfo_(&g_sony.disc)) != kErrOk) return error;
    }
    if ((error = TrackScan()) != kErrOk) return error;
    int32_t type = g_sony.disc.discType;
    if (type == kDiscBlank) type = xaMode ? kDiscCdRomXa : kDiscCdDaOrRom;
    g_sony.disc.discType = type;
    // Three refusals: audio directly after an XA track, XA on a CD-ROM type disc or beside Mode 1
    // or 2 tracks, and Mode 1 or 2 on another disc type or beside XA tracks.
    if ((writeMode == 0 && g_sony.lastClass == 3) ||
        (xaMode && (type == kDiscCdDaOrRom || g_sony.mode12)) ||
        (!xaMode && writeMode != 0 && (type != kDiscCdDaOrRom || g_sony.xa)))
        return kErrModes;
    // Stands in for a table entry with just the fields SetTrackForm reads. The form is set first
    // and the track page read after it, so the address returned belongs to a track of that form.
    TrackTableEntry next{};
    next.trackNumber = g_sony.disc.tracks + 1;
    next.writeMode = static_cast<int32_t>(std::min<uint32_t>(writeMode, 3));
    next.copyPermitted = 1;
    if ((error = SetTrackForm(next)) != kErrOk) return error;
    uint8_t t[kTrackPage];
    if ((error = Pages(next.trackNumber, t, true, true)) != kErrOk) return error;
    *sector = static_cast<int32_t>(DrvGetBe32(t + 12));
    return kErrOk;
}

// ---- capabilities, open and close

EngineError GetCapabilities(DriveCaps* out) {
    // Filled in separately and copied to the state at the end, so a failed inquiry or an
    // unsupported model leaves the earlier capabilities in place.
    DriveCaps fresh;
    const EngineError error = DrvInquireIdentity(&fresh, g_sony.caps.identity, 36, MapStatus, &SonyDriver);
    if (error != kErrOk) return error;
    DriveIdentity& id = fresh.identity;
    BeginIn(0xEC, 10, 8);  // vendor BUFFER SIZE
    // A drive that refuses this vendor command is still accepted; its buffer size then keeps the
    // value it already had.
    if (Run() == kErrOk) id.bufferSize = static_cast<int32_t>(DrvGetBe32(Command()->buffer));
    if (id.modelCode != kModel60 && id.modelCode != kModel64) return kErrNotSupported;
    DrvCapsValues v;
    v.discAtOnce = 1;
    v.familyFlag2 = 1;
    v.subcodeCaps = kSubcodeReadsUpc;
    v.readsBarcode = 1;
    v.writeSpeeds = kSpeed1x | kSpeed2x;
    // The one capability that differs by model: model 64 also reads at 4x. Both write at 1x and
    // 2x.
    v.readSpeeds = id.modelCode == kModel60 ? kSpeed1x | kSpeed2x : kSpeed1x | kSpeed2x | kSpeed4x;
    v.subcodeItems = 1;
    DrvApplyCaps(&fresh, v, kDrvGapTrackAtOnce, kDrvGapDiscAtOnce);
    g_sony.caps = fresh;
    if (out) *out = fresh;
    return kErrOk;
}

EngineError Open(DriveIdentity* identity) {
    g_sony = SonyState{};
    return DrvOpenFamily(&g_sony.caps, identity, &g_sony.own, kOwnBufferSize, GetCapabilities);
}

EngineError Close() {
    // The buffer has to be handed back before the state is reset, as the reset clears the pointer
    // to it.
    DrvCloseFamily(&g_sony.caps, &g_sony.own);
    g_sony = SonyState{};
    DrvCloseDevice();
    return kErrOk;
}

EngineError MoveMedium(int32_t) {
    uint8_t* cdb = DrvBeginCommand(Command(), 0x1B, 6, 0, kScsiNoData);  // START STOP UNIT
    cdb[4] = 2;                                                         // eject, whatever asked
    return Run();
}

EngineError Recover(uint32_t track) {
    uint8_t* cdb = DrvBeginCommand(Command(), 0xF6, 10, 0, kScsiNoData);  // vendor REPAIR TRACK
    cdb[5] = static_cast<uint8_t>(track);                                // track number
    return Run();
}

EngineError LockMedium(uint8_t lock) {
    DrvPreventRemoval(Command(), lock);
    return MapStatus(Command());
}

// ---- catalog number, ISRC, bar code

EngineError ReadSubChannel(uint8_t format, uint8_t track) {
    uint8_t* cdb = BeginIn(0x42, 10, 24);  // READ SUB-CHANNEL
    cdb[2] = 0x40;                         // SubQ
    cdb[3] = format;                       // data format
    cdb[6] = track;                        // track number
    DrvPutBe16(cdb + 7, 24);               // 7-8: allocation length
    return Run();
}

// The text of a valid Q item only, at most `chars` characters.
EngineError ReadQText(uint8_t format, uint8_t track, size_t chars, char* out) {
    // The 20 bytes are cleared first, so an item the drive does not mark as valid gives success
    // with an empty text.
    std::memset(out, 0, 20);
    const EngineError error = ReadSubChannel(format, track);
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    if (d[8] & 0x80) DrvPutQText(out, reinterpret_cast<const char*>(d + 9), chars);
    return kErrOk;
}

EngineError GetIsrc(uint32_t track, char* out) { return ReadQText(3, static_cast<uint8_t>(track), 12, out); }

// The two numbers are fetched independently: a failed catalog read does not stop the bar code. The
// catalog's error is reported in preference to the other.
EngineError GetUpcBarcode(char* catalog, char* barcode) {
    const EngineError first = ReadQText(2, 0, 13, catalog);
    std::memset(barcode, 0, 20);
    uint8_t* cdb = BeginIn(0xF7, 10, 9);  // vendor READ BAR CODE
    DrvPutBe16(cdb + 7, 9);               // 7-8: allocation length
    const EngineError second = Run();
    if (second == kErrOk) {
        // The count the drive gives is bounded by what was asked for and by
        // the output: 7 BCD bytes, 14 digits and the NUL.
        const uint8_t* d = Command()->buffer;
        const size_t bytes = std::min<size_t>(d[1], 9 - 2);
        for (size_t i = 0; i < bytes; ++i) DrvBcdToText(barcode + 2 * i, d[2 + i]);
        barcode[2 * bytes] = 0;
    }
    return first != kErrOk ? first : second;
}

// ---- reading

EngineError SetReadMode(int32_t mode, int32_t speed, DriveCaps* caps) {
    // The caller's capabilities are put in place for this call alone. There is no early return
    // below, so the saved ones come back on failure too.
    const DriveCaps saved = g_sony.caps;
    if (caps) g_sony.caps = *caps;
    if (mode < kReadAudio || mode > kReadForm2) mode = kReadMode1;
    ModeValue value;
    EngineError error = ModeSense(&value);
    // An unknown speed is replaced by 1x for audio and otherwise by the model's fastest, 2x on
    // model 60 and 4x on model 64.
    if (speed != kSpeed1x && speed != kSpeed2x && speed != kSpeed4x)
        speed = mode == kReadAudio ? kSpeed1x : Model() == kModel60 ? kSpeed2x : kSpeed4x;
    const uint32_t block = mode == kReadMode1 ? 2048 : 2352;
    if (error == kErrOk) error = SetWriteParams(value.value, block, speed, 1);
    if (error == kErrOk) {
        // The mode and block size are stored after the drive has accepted the parameters, so that
        // ReadPiece keeps working with the settings actually in force. The read request must be
        // addressed before the saved capabilities are put back.
        g_sony.readMode = mode;
        g_sony.readBlockSize = block;
        DrvAddressRequest(&g_drvSession.read, g_sony.caps.identity.hostAdapter, g_sony.caps.identity.target,
                          g_sony.caps.identity.lun);
    }
    if (caps) g_sony.caps = saved;
    return error;
}

// Handed to DrvReadInPieces for one piece at a time; mode and block size come from the last
// successful SetReadMode.
EngineError ReadPiece(ScsiRequest* r, uint32_t sector, uint32_t n, void*) {
    return DrvReadRetried(r, Execute, g_sony.readMode == kReadAudio, sector, n, g_sony.readBlockSize,
                          kReadAttempts);
}

EngineError ReadBlocks(uint32_t start, uint32_t count, uint8_t* buffer) {
    if (!buffer) return kErrInvalidParameter;
    // What the drive gave is delivered also when the read fails.
    return DrvReadInPieces(&g_drvSession.read, start, count, g_sony.readBlockSize, buffer, ReadPiece, nullptr,
                           nullptr, true);
}

// ---- writing

uint8_t ControlAdr(const TrackTableEntry& e) { return static_cast<uint8_t>(DrvControlNibble(e) << 4 | 1); }
// Gaps have their own codes, so that write mode 3 is 0x23 for data and 0x20 for a gap. The clamp
// keeps any mode within the four-element arrays.
uint8_t DataForm(int32_t writeMode, bool gap) {
    static constexpr uint8_t kData[4] = {0x01, 0x11, 0x19, 0x23}, kGap[4] = {0x00, 0x10, 0x18, 0x20};
    const int32_t m = std::clamp(writeMode, 0, 3);
    return gap ? kGap[m] : kData[m];
}

// The sheet's length is computed from this count and not from what was written, so a change to the
// items here or in SonyBuildCueSheet has to be made in both. A single track with a pre-gap has 2
// items, which gives 2 * 8 + 16 = 32 bytes with the lead-in and lead-out.
size_t CueItems(const TrackTableEntry* table, uint32_t count) {
    size_t items = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const TrackTableEntry& e = table[i];
        if (!e.itemsGiven) {
            items += (e.postgapSectors > 0) + (e.pregapSectors > 0) + 1;
            continue;
        }
        if (i == 0) ++items;
        for (uint32_t k = 0; k < kTrackSubcodeItems && e.items[k]; ++k) ++items;
    }
    return items;
}

}  // namespace

EngineError SonyBuildCueSheet(uint8_t* out, size_t capacity, TrackTableEntry* table, uint32_t count,
                              size_t* length) {
    const size_t need = CueItems(table, count) * 8 + 16;
    if (need > capacity) return kErrSubcodeValue;
    std::memset(out, 0, capacity);
    uint8_t* p = out;
    // The lead-in item takes the first track's control and names the disc type in byte 6, with the
    // same codes SetDiscType uses.
    p[0] = ControlAdr(table[0]);
    p[6] = table[0].sessionFormat == 3 ? 0x10 : table[0].sessionFormat == 4 ? 0x20 : 0;
    p += 8;
    // Positions count from the start of the first gap. A first track with a pre-gap of 150 and
    // 1,000 data sectors has index 0 at 0 and index 1 at 150, and what follows begins at 1,150.
    uint32_t at = 0, track = 0;
    for (uint32_t i = 0; i < count; ++i) {
        TrackTableEntry& e = table[i];
        const uint8_t ctl = ControlAdr(e);
        if (!e.itemsGiven) {
            // Stored where it differs only: the sheet is built on the
            // writer thread, and the preparation numbered the tracks alike.
            if (e.trackNumber != static_cast<int32_t>(++track)) e.trackNumber = static_cast<int32_t>(track);
            if (e.postgapSectors > 0 && i > 0) {
                // The post-gap is numbered as index 0 of the new track but keeps the control and
                // form of the track before it, because its sectors are in that track's format.
                DrvPutCueItem(p, ControlAdr(table[i - 1]), uint8_t(track), 0, DataForm(table[i - 1].writeMode, true), at);
                p += 8;
                at += static_cast<uint32_t>(e.postgapSectors);
            }
            if (e.pregapSectors > 0) {
                DrvPutCueItem(p, ctl, uint8_t(track), 0, DataForm(e.writeMode, true), at);
                p += 8;
                at += static_cast<uint32_t>(e.pregapSectors);
            }
            DrvPutCueItem(p, ctl, uint8_t(track), 1, DataForm(e.writeMode, false), at);
            p += 8;
            at += static_cast<uint32_t>(e.totalSectors);
            continue;
        }
        uint32_t index = 1;
        // Given items do not describe the first track's pre-gap, so 150 sectors are added for it,
        // which CueItems counts as one extra item.
        if (i == 0) {
            DrvPutCueItem(p, ctl, 1, 0, DataForm(e.writeMode, true), at);
            p += 8;
            at += 150;
        }
        for (uint32_t k = 0; k < kTrackSubcodeItems && e.items[k]; ++k) {
            const uint32_t item = e.items[k];
            // The upper byte says what starts and the lower 24 bits how many sectors it lasts.
            // 0x02000096 begins a new track at index 0 for 150 sectors, and 0x04001000 after it
            // moves to index 1 for 4,096. An item with none of these bits stays at the current
            // track and index.
            if (item & 0x03000000) {
                ++track;
                index = item & 0x02000000 ? 0 : 1;
            } else if (item & 0x04000000) {
                ++index;
            }
            DrvPutCueItem(p, ctl, uint8_t(track), uint8_t(index), DataForm(e.writeMode, index == 0), at);
            p += 8;
            at += item & 0x00FFFFFF;
        }
    }
    // The lead-out closes the sheet at the position after the last sector; its track number is
    // then overwritten with 0xAA.
    DrvPutCueItem(p, 0x01, 0, 1, 0, at);
    p[1] = 0xAA;
    *length = need;
    return kErrOk;
}

namespace {

void CountWritten(TrackTableEntry& entry, uint32_t sectors) {
    std::atomic_ref<int32_t>(entry.sectorsWritten).fetch_add(static_cast<int32_t>(sectors), std::memory_order_relaxed);
}

EngineError SendCueSheet() {
    size_t length = 0;
    // Lies behind the save area, so a call of Pages does not overwrite the sheet.
    uint8_t* cue = g_sony.own + kCueAt;
    EngineError error = SonyBuildCueSheet(cue, kCueCapacity, g_sony.table, g_sony.trackCount, &length);
    if (error != kErrOk) return error;
    std::memcpy(Command()->buffer, cue, length);
    uint8_t* cdb = DrvBeginCommand(Command(), 0xE0, 10, static_cast<uint32_t>(length), kScsiDataOut);  // vendor CUE SHEET
    cdb[1] = static_cast<uint8_t>(length >> 16);  // 1-3: length
    cdb[2] = static_cast<uint8_t>(length >> 8);
    cdb[3] = static_cast<uint8_t>(length);
    return Run();
}

EngineError TrackCommand(uint8_t opcode, int32_t track) {
    uint8_t* cdb = DrvBeginCommand(Command(), opcode, 10, 0, kScsiNoData);  // vendor OPEN/CLOSE TRACK
    cdb[5] = static_cast<uint8_t>(track);                                  // track number
    return Run();
}

// Track at once sets up one track at a time: parameters, form, then the open command, and each
// step is sent only if the one before succeeded. Disc at once does its work on entry 0, since the
// cue sheet describes the whole run.
EngineError SetUpTrack(uint32_t index) {
    TrackTableEntry& e = g_sony.table[index];
    if (g_sony.atOnce && index > 0) return kErrOk;
    if (e.speed != kSpeed2x) e.speed = kSpeed1x;
    ModeValue value;
    EngineError error = ModeSense(&value);
    if (error != kErrOk) return error;
    if (g_sony.atOnce) {
        if ((error = SetWriteParams(value.value, 2048, e.speed, e.testWrite)) != kErrOk) return error;
        return SendCueSheet();
    }
    error = SetWriteParams(value.value, static_cast<uint32_t>(e.driveBlockSize), e.speed, e.testWrite);
    if (error == kErrOk) error = SetTrackForm(e);
    if (error == kErrOk) error = TrackCommand(0xF5, e.trackNumber);
    return error;
}

EngineError PrepareWrite(TrackTableEntry* table, uint32_t count) {
    if (!table || count == 0 || count > kTrackTableEntries) return kErrInvalidParameter;
    TrackTableEntry& first = table[0];
    first.writeMode = WriteModeOf(first.sectorType);
    // The flags describe one run on one disc. Left over from an earlier run, they could make
    // CheckModes refuse a valid table.
    g_sony.audio = g_sony.mode12 = g_sony.xa = false;
    g_sony.lastClass = -1;
    g_sony.trackCount = count;
    const bool atOnce = first.discAtOnce != 0;
    g_sony.atOnce = atOnce;
    EngineError error = kErrOk;
    int32_t running = 0, number = 1;
    if (atOnce) {
        const int32_t f = first.sessionFormat;
        // Disc at once takes the type from the table instead of reading the disc, and its layout
        // starts at sector 0 with track 1.
        g_sony.disc.discType = f == 3 ? kDiscCdi : f == 4 ? kDiscCdRomXa : kDiscCdDaOrRom;
        if ((error = CheckModes(table, count)) != kErrOk) return error;
        if ((error = SetDiscType(f, true)) != kErrOk) return error;
    } else {
        // The disc as it is now: the scan and the numbering start from it.
        if ((error = DiscInfo_(&g_sony.disc)) != kErrOk) return error;
        if ((error = TrackScan()) != kErrOk) return error;
        const int32_t type = g_sony.disc.discType;
        if (type == kDiscBlank) {
            // On a blank disc the session format is brought into line with the first track: audio
            // keeps 1 to 4, XA keeps 3 and otherwise gets 4, and Mode 1 and 2 get 2.
            if (first.writeMode == 0) {
                if (first.sessionFormat < 1 || first.sessionFormat > 4) first.sessionFormat = 2;
            } else if (first.writeMode == 3) {
                if (first.sessionFormat != 3) first.sessionFormat = 4;
            } else {
                first.sessionFormat = 2;
            }
            const int32_t f = first.sessionFormat;
            g_sony.disc.discType = f == 3 ? kDiscCdi : f == 4 ? kDiscCdRomXa : kDiscCdDaOrRom;
            if ((error = SetDiscType(f, false)) != kErrOk) return error;
        } else if ((error = SetDiscType(type == kDiscCdi ? 3 : type == kDiscCdRomXa ? 4 : 2, false)) != kErrOk) {
            return error;
        }
        if ((error = CheckModes(table, count)) != kErrOk) return error;
        // Called after CheckModes, so a run that does not fit is refused before the next track's
        // form is set in the drive. It reads the disc again, and the track number below is taken
        // from that reading.
        if ((error = NextWritableAddress(static_cast<uint32_t>(first.writeMode), 0, &running)) != kErrOk)
            return error;
        number = g_sony.disc.tracks + 1;
    }
    const DriveIdentity& id = g_sony.caps.identity;
    for (uint32_t i = 0; i < count; ++i) {
        TrackTableEntry& e = table[i];
        e.writeMode = WriteModeOf(e.sectorType);
        int32_t gap = 150;
        if (i > 0) {
            const int32_t previous = table[i - 1].writeMode;
            if (atOnce)
                gap = e.itemsGiven ? 0 : DrvGap(id, 1, previous, e.writeMode);
            else
                running += DrvGap(id, 0, previous, e.writeMode) + 2;
            if (atOnce) running += gap;
            // The number moves on only past a track that is really recorded. After a test write of
            // track 3 the next entry is track 3 again.
            if (!table[i - 1].testWrite) ++number;
        }
        e.driverTrackOpen = 0;
        e.sectorsWritten = 0;
        e.startSector = running;
        e.trackNumber = number;
        e.driveBlockSize = e.driveBlockLength = static_cast<int32_t>(BlockSizeOf(e.writeMode));
        running += e.totalSectors;
        e.postgapSectors = e.pregapSectors = 0;
        if (atOnce) DrvAssignAtOnceGap(&e, i > 0 ? table[i - 1].writeMode : 0, gap);
    }
    // A cue sheet that cannot be sent is refused before anything is written.
    if (atOnce && CueItems(table, count) * 8 + 16 > kCueCapacity) return kErrSubcodeValue;
    // Stored after the checks have passed. WriteBuffer reads the entries through this pointer, so
    // the caller's table must outlive the run.
    g_sony.table = table;
    g_writeTrackIndex.store(0);
    return kErrOk;
}

// Works on the entry g_writeTrackIndex points to: sets it up on its first buffer, converts and
// posts the data, and at the track's end closes it or moves on. A buffer is credited wholly to
// that entry, so it must end where the track ends.
EngineError WriteBuffer(uint8_t* buffer, uint32_t sectors, uint8_t) {
    const int32_t index = g_writeTrackIndex.load();
    if (!g_sony.table || !buffer || index < 0 || static_cast<uint32_t>(index) >= g_sony.trackCount)
        return kErrInvalidParameter;
    TrackTableEntry& e = g_sony.table[index];
    if (!e.driverTrackOpen) {
        e.driverTrackOpen = 1;
        const EngineError error = SetUpTrack(static_cast<uint32_t>(index));
        if (error != kErrOk) return error;
    }
    ScsiRequest* r = Command();
    const size_t capacity = r->bufferSize > 0 ? static_cast<size_t>(r->bufferSize) : 0;
    const size_t largest = static_cast<size_t>(sectors) * static_cast<uint32_t>(e.driveBlockSize);
    // The vendor write counts bytes in three bytes of the command, so 0xFFFFFF is the limit
    // besides the size of the buffer.
    if (largest > capacity || largest > 0xFFFFFF) return kErrInvalidParameter;
    size_t bytes = largest;
    if (IsAudioType(e.sectorType)) {
        std::memcpy(r->buffer, buffer, largest);
    } else {
        bytes = SectConvert(r->buffer, buffer, static_cast<SectorType>(e.sectorType),
                            static_cast<uint32_t>(e.driveBlockSize), 0, sectors, 0, 0);
        if (bytes == 0) return kErrInvalidParameter;
    }
    uint8_t* cdb = DrvBeginCommand(r, 0xE1, 10, static_cast<uint32_t>(bytes), kScsiDataOut);  // vendor WRITE
    cdb[1] = static_cast<uint8_t>(bytes >> 16);  // 1-3: byte count
    cdb[2] = static_cast<uint8_t>(bytes >> 8);
    cdb[3] = static_cast<uint8_t>(bytes);
    // The result and callbacks are set before the start, so that a write which completes quickly
    // is not overwritten and finds its completion routine.
    ScsiStoreResult(r, -1);
    r->mapStatus = MapStatus;
    r->completion = DrvStoreResult;
    ScsiExecuteEvent(r);
    EngineError error = MapStatus(r);
    if (error != kErrOk) return error;

    const int64_t reached = static_cast<int64_t>(e.sectorsWritten) + sectors;
    // In disc at once an entry may run for more sectors than totalSectors; the larger of the two
    // counts marks its end.
    const int32_t end = g_sony.atOnce ? std::max(e.progressSectors, e.totalSectors) : e.totalSectors;
    if (reached < end) {
        CountWritten(e, sectors);
        return kErrOk;
    }
    if (!g_sony.atOnce) {
        // The track can be closed only after its last write is done. The last buffer is counted if
        // both succeed, so the progress does not show a finished track that the drive refused.
        error = DrvWaitForWrite(MapStatus);
        const EngineError closed = error == kErrOk ? TrackCommand(0xF0, e.trackNumber) : kErrOk;
        if (error == kErrOk && closed == kErrOk) CountWritten(e, sectors);
        if (error == kErrOk) error = closed;
    } else {
        CountWritten(e, sectors);
    }
    if (static_cast<uint32_t>(index) + 1 < g_sony.trackCount) {
        // The index moves on even when the close failed, and it stops at the last entry, so it
        // remains a valid index for FinishWrite.
        g_writeTrackIndex.store(index + 1);
        if (!g_sony.atOnce) (void)TestUnitReady();
    }
    return error;
}

// The result handed in is ignored, and the end command is sent even if the wait failed; the wait's
// error takes precedence in the return value.
EngineError FinishWrite(EngineError) {
    const EngineError write = DrvWaitForWrite(MapStatus);
    EngineError second;
    if (g_sony.atOnce) {
        DrvBeginCommand(Command(), 0xE2, 10, 0, kScsiDataOut);  // vendor END OF RUN
        second = Run();
    } else {
        const int32_t index = std::max(g_writeTrackIndex.load(), 0);
        second = g_sony.table ? TrackCommand(0xF0, g_sony.table[index].trackNumber) : kErrOk;
    }
    (void)TestUnitReady();
    return write != kErrOk ? write : second;
}

EngineError CloseSession(int32_t closeType, uint8_t leaveOpen) {
    EngineError error = DiscInfo_(&g_sony.disc);
    if (error != kErrOk) return error;
    const int32_t type = g_sony.disc.discType;
    // Maps the close type to the disc type it fits. An unknown close type becomes -1, which
    // matches no type and is refused with 211 unless the disc reads as blank.
    const int32_t wanted = closeType == 1 || closeType == 2 ? kDiscCdDaOrRom
                           : closeType == 3                  ? kDiscCdi
                           : closeType == 4                  ? kDiscCdRomXa
                                                             : -1;
    if (type != kDiscBlank && wanted != type) return kErrTypeMismatch;
    if ((error = SetDiscType(closeType, false)) != kErrOk) return error;
    ModeValue value;
    if ((error = ModeSense(&value)) != kErrOk) return error;
    // Sends back the speed just read from the drive, with 2,048-byte blocks and the flag off, so
    // that a setting from the last track does not stay in force.
    if ((error = SetWriteParams(value.value, 2048, value.speed, 0)) != kErrOk) return error;
    uint8_t* cdb = DrvBeginCommand(Command(), 0xF1, 10, 0, kScsiNoData);  // vendor FIXATION
    cdb[2] = 1;
    cdb[8] = leaveOpen == 1 ? 1 : 0;                                     // leave the disc open
    // The fixation goes out through DrvSendPosted and not Run; the driver table names
    // DrvPollCloseSession as the call that follows it up.
    return DrvSendPosted(Command(), MapStatus);
}

}  // namespace

// Makes the mapping, which is private to this file, available under an external name.
EngineError SonyMapStatus(ScsiRequest* request) { return MapStatus(request); }

// Filled by position, so the order has to match DriverOps exactly: two entries with the same
// signature could be swapped without an error from the compiler.
const DriverOps SonyDriver = {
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

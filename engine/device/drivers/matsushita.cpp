// MatsushitaDriver: the recorders of the Matsushita command set (model
// 100). Write parameters go in the vendor pages 0x20-0x24; a track at once
// is opened with the vendor 0xE2 and written with WRITE(10) at sector 0;
// tracks, the next writable address and lengths come from the vendor
// track information 0xE9 by its control byte; disc at once sends a cue
// sheet of 8-byte items (0xE6) and the gaps as zero blocks. Every count
// and number taken from a drive's answer is bounded by the answer and by
// the 100 track entries before it is used.
//
// Process-wide state used by the engine caller's thread; during a
// recording the writer thread runs DrvWriteBuffer on it.
#include "engine/device/drivers/matsushita.h"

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

constexpr size_t kCueBufferSize = 40800;
// The sheet may fill at most this much of the larger buffer, so its length fits the 16-bit length
// field of the cue sheet command. 100 tracks need (2 + 1 + 500 + 1) * 8 = 4032 bytes at the most.
constexpr size_t kCueCapacity = 32768;
constexpr uint32_t kTocBytes = 32768;
constexpr uint32_t kTrackInfoBytes = 4 + 20 * 100;
constexpr int kReadAttempts = 11;
// The drive spins the disc up after START STOP UNIT: asked once a second
// for at most two minutes.
constexpr uint32_t kReadyPollMs = 1000;
constexpr uint32_t kReadyLimitMs = 120000;
// Bytes of zeros sent with one gap write. At 2352 bytes a block this is 13 blocks, at 2048 it is
// 16.
constexpr uint32_t kGapPiece = 32768;
constexpr EngineError kErrRecoveryNeeded = 185;
constexpr EngineError kErrCatalogConflict = 186;
constexpr EngineError kErrNotRecordable = 203;
constexpr EngineError kErrTocUnreadable = 210;
constexpr EngineError kErrDiscTypeMismatch = 211;
constexpr EngineError kErrCommand = 221;

// The driver's single state record. The track table is borrowed from the caller of PrepareWrite
// and never freed here, so it must outlive the recording. Open and Close drop the pointer, after
// which WriteBuffer refuses to run until the next PrepareWrite.
struct MatsushitaState {
    DriveCaps caps;
    uint8_t* cue = nullptr;  // the cue sheet
    DiscInfo disc{};
    SessionInfo session{};
    uint32_t readBlockSize = 2048;
    int32_t readMode = kReadMode1;
    TrackTableEntry* table = nullptr;
    uint32_t trackCount = 0;
    std::atomic<int64_t> remaining{0};  // sectors still to write in the whole run
};

MatsushitaState g_matsushita;

// What the mode pages report.
struct PageValues {
    uint32_t blockLength = 0;
    int32_t speed = kSpeed1x;
    bool trayState = false;
    bool test = false;
    int32_t discTypeCode = 0;  // a session format: 2, 3 or 4; 0 none
    // Carried, not interpreted, by the callers that write page 0x24: a MODE SELECT replaces the
    // whole page, so these must be read first and sent back or they would be set to zero.
    uint32_t value1 = 0, value2 = 0;
};

// One request with one data buffer serves nearly every command here. An answer lasts only until
// the next command is begun, so whatever is needed later must be taken or copied out before that.
ScsiRequest* Command() { return &g_drvSession.command; }

constexpr DrvSenseRow A(uint8_t asc, uint8_t code) { return DrvSenseAnyAscq(asc, code); }

// An exact pair stands ahead of the general row for the same sense code, so 0x53 with qualifier
// 0x02 gives 207 and 0x53 with another qualifier gives 148. Code further down branches on some of
// these numbers, among them 161, 168, 185, 192, 203, 210 and 221, so renumbering a row changes
// control flow and not just the report.
constexpr DrvSenseRow kSense[] = {
    A(0x00, 0), A(0x09, 142),
    A(0x3D, 143), A(0x3F, 143), A(0x43, 143), A(0x44, 143),
    A(0x40, 144), A(0xC3, 145),
    A(0x04, 146), A(0x28, 146), A(0x29, 147),
    DrvSensePair(0x53, 0x02, 207), A(0x53, 148),
    A(0x11, 160), A(0xCE, 160), A(0x18, 161), A(0x02, 166), A(0x21, 167), A(0x63, 168),
    A(0xC2, 169), A(0xCB, 171), A(0xC5, 175),
    DrvSensePair(0xC4, 0x00, 178), A(0xC4, 189),
    A(0xCD, 183), A(0xD3, 185), A(0x64, 189), A(0xC1, 189),
    A(0xA9, 192), A(0x3A, 201), A(0xCC, 202), A(0xC0, 203), A(0x5A, 206), A(0x57, 210), A(0xC7, 211),
    A(0x1A, 221), A(0x20, 221), A(0x24, 221), A(0x26, 221), A(0x2C, 221), A(0x39, 221), A(0x4E, 221),
    A(0x88, 221), A(0x89, 221),
    A(0x45, 223), A(0x47, 223), A(0x48, 223), A(0x49, 223),
    A(0x25, 224), A(0xCA, 240), A(0xD1, 242), A(0xD0, 243), A(0xCF, 247), A(0xD2, 247), A(0x2A, 248),
};

EngineError MapStatus(ScsiRequest* request) {
    return DrvMapSenseTable(request, kSense, sizeof kSense / sizeof kSense[0], false);
}
EngineError Execute() { return DrvExecute(Command(), MapStatus); }
EngineError ExecuteOn(ScsiRequest* r) { return DrvExecute(r, MapStatus); }

// Clears the answer area first, so the bytes a drive does not send read as zero and not as
// leftovers of the previous command. The parsers depend on this because short answers are
// accepted. The length must fit the command buffer.
uint8_t* BeginIn(uint8_t opcode, uint8_t cdbLength, uint32_t length, int32_t timeout = -1) {
    std::memset(Command()->buffer, 0, length);
    return DrvBeginCommand(Command(), opcode, cdbLength, length, kScsiDataIn, timeout);
}

// The callers ask for the largest possible answer and drives send less, so a data-run status
// counts as success. How much is valid then has to come from the length inside the answer.
EngineError ShortIsFine(EngineError error) {
    return EngineTransportStatus(error) == kTsDataRun ? kErrOk : error;
}

// Turns a sector type into the write mode 0 to 5 that indexes kBlockOf, kFormOf and the gap
// tables. The tests follow the numeric order of the sector types and each relies on the ones
// before it: types above kSectorMixedRaw must be taken out as mode 1 before the kSectorMixed test,
// which would otherwise claim them as mode 3.
int32_t WriteModeOf(int32_t t) {
    if (t <= kSectorAudio) return 0;
    if (t <= kSectorMode1Raw || t > kSectorMixedRaw) return 1;
    if (t <= kSectorMode2Raw) return 2;
    if (t >= kSectorMixed) return 3;
    if (t <= kSectorForm1Raw) return 4;
    return 5;
}

// Bytes per block by write mode. Modes 4 and 5 carry the 8 subheader bytes with the user data:
// 2048 + 8 = 2056 and 2324 + 8 = 2332.
constexpr uint32_t kBlockOf[6] = {2352, 2048, 2336, 2336, 2056, 2332};
constexpr uint8_t kFormOf[6] = {0, 2, 3, 1, 4, 8};

bool IsAudio(const TrackTableEntry& e) { return e.writeMode == 0; }

EngineError TestUnitReady() {
    DrvBeginCommand(Command(), 0x00, 6, 0, kScsiNoData);  // TEST UNIT READY
    return Execute();
}

// Reads pages 0x20, 0x23 and 0x24 in turn. Each answer has a 4-byte header and an 8-byte block
// descriptor, so the page starts at byte 12 and d[14] is byte 2 of the page. A failure part way
// leaves the fields of the later pages at their defaults.
EngineError ModeSense(PageValues* v) {
    uint8_t* cdb = BeginIn(0x1A, 6, 16);  // MODE SENSE(6)
    cdb[2] = 0x20;
    cdb[4] = 16;
    EngineError error = Execute();
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    v->blockLength = DrvGetBe32(d + 8);
    v->speed = d[14] == 1 ? kSpeed1x : d[14] == 2 ? kSpeed2x : kSpeed4x;
    v->trayState = d[15] & 0x80;
    cdb = BeginIn(0x1A, 6, 16);
    cdb[2] = 0x23;
    cdb[4] = 16;
    if ((error = Execute()) != kErrOk) return error;
    v->test = Command()->buffer[15] & 0x02;
    cdb = BeginIn(0x1A, 6, 24);
    cdb[2] = 0x24;
    cdb[4] = 24;
    if ((error = Execute()) != kErrOk) return error;
    d = Command()->buffer;
    // The inverse of the mapping in SetWriteParams. A byte that is none of the three gives 0,
    // which makes SetWriteParams leave page 0x24 alone.
    v->discTypeCode = d[14] == 0 ? 2 : d[14] == 0x10 ? 3 : d[14] == 0x20 ? 4 : 0;
    v->value1 = DrvGetBe32(d + 16);
    v->value2 = DrvGetBe32(d + 20);
    return kErrOk;
}

// Builds a MODE SELECT of 4 header bytes, 8 descriptor bytes and one page. The callback gets a
// pointer to the page code, so p[2] is the first parameter byte, and what it does not set stays
// zero. With a page length of 18 the whole list is 32 bytes. The data is laid down before the
// command is begun, so DrvBeginCommand must leave the buffer as it is.
template <typename Fill>
EngineError SelectPage(uint32_t blockSize, uint8_t page, uint8_t pageLength, Fill fill) {
    const uint8_t length = static_cast<uint8_t>(12 + 2 + pageLength);
    uint8_t* p = Command()->buffer;
    std::memset(p, 0, length);
    p[3] = 8;                      // block descriptor length
    DrvPutBe32(p + 8, blockSize);  // 8-11: block length
    p[12] = page;
    p[13] = pageLength;
    fill(p + 12);
    uint8_t* cdb = DrvBeginCommand(Command(), 0x15, 6, length, kScsiDataOut);  // MODE SELECT(6)
    cdb[1] = 0x10;                                                           // PF
    cdb[4] = length;
    return Execute();
}

// The defaults mean "do not send": a session format of 0 skips page 0x24, and a null or empty
// catalog or ISRC skips page 0x21 or 0x22.
struct WriteParams {
    uint32_t blockSize = 2048;
    int32_t speed = kSpeed1x;
    bool test = false;
    int32_t sessionFormat = 0;
    uint32_t value1 = 0, value2 = 0;
    bool opening = false;
    const char* upc = nullptr;
    const char* isrc = nullptr;
    int32_t track = 0;
};

// Sends the pages one at a time and stops at the first failure. Pages already accepted are not put
// back, so after an error the drive may hold a mixture of old and new settings.
EngineError SetWriteParams(const WriteParams& w) {
    EngineError error = SelectPage(w.blockSize, 0x20, 2, [&](uint8_t* p) {
        p[2] = w.speed == kSpeed2x ? 2 : w.speed == kSpeed4x ? 4 : 1;
    });
    if (error != kErrOk) return error;
    error = SelectPage(w.blockSize, 0x23, 2, [&](uint8_t* p) {
        p[3] = static_cast<uint8_t>((w.test ? 2 : 0) | (w.opening ? 1 : 0));
    });
    if (error != kErrOk) return error;
    if (w.sessionFormat != 0) {
        error = SelectPage(w.blockSize, 0x24, 10, [&](uint8_t* p) {
            p[2] = w.sessionFormat == 3 ? 0x10 : w.sessionFormat == 4 ? 0x20 : 0;
            DrvPutBe32(p + 4, w.value1);
            DrvPutBe32(p + 8, w.value2);
        });
        // Whatever the drive objected to in this page, the caller gets the disc type mismatch; the
        // original sense code is dropped.
        if (error != kErrOk) return kErrDiscTypeMismatch;
    }
    if (w.upc && w.upc[0]) {
        error = SelectPage(w.blockSize, 0x21, 18, [&](uint8_t* p) {
            p[2] = 0x20;
            // At most 13 characters from byte 5 end at byte 17, inside the 20-byte page. A shorter
            // string needs no terminator because the page was zeroed.
            std::memcpy(p + 5, w.upc, strnlen(w.upc, 13));
        });
        // Sense code 0x26 is an invalid field in the parameter list. In the catalog page it is
        // reported as a catalog conflict, while the same sense from another page stays the general
        // command error.
        if (EngineCode(error) == kErrCommand && EngineAsc(error) == 0x26) return kErrCatalogConflict;
        if (error != kErrOk) return error;
    }
    if (w.isrc && w.isrc[0]) {
        error = SelectPage(w.blockSize, 0x22, 18, [&](uint8_t* p) {
            p[3] = static_cast<uint8_t>(w.track);
            std::memcpy(p + 5, w.isrc, strnlen(w.isrc, 12));
        });
        if (error != kErrOk) return error;
    }
    return kErrOk;
}

// Vendor 0xE9 by its control byte: 0x40 the next writable address, 0xC0
// or 0 track descriptors, 0x80 length entries.
EngineError TrackInfo(uint8_t track, uint8_t control, uint32_t allocation = kTrackInfoBytes) {
    // An answer to control 0x40 is read by its callers as the track number in byte 3, the next
    // writable address in bytes 4 to 7 and the free sectors in bytes 8 to 11, which is why they
    // ask for just 12 bytes.
    uint8_t* cdb = BeginIn(0xE9, 10, allocation);  // vendor TRACK INFORMATION
    cdb[6] = track;
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(allocation));
    cdb[9] = control;
    return ShortIsFine(Execute());
}

// The whole 20-byte descriptors both the answer's length and the bytes
// asked for hold, at most 100.
uint32_t DescriptorCount(uint32_t allocation) {
    // The length field does not count its own two bytes, hence the 2. A field of 62 gives 64
    // bytes, less the 4-byte header 60, so three descriptors. An answer that holds no more than
    // the header gives 0, and a partial descriptor at the end is not counted.
    const uint32_t length = std::min<uint32_t>(DrvGetBe16(Command()->buffer) + 2u, allocation);
    return std::min<uint32_t>(length > 4 ? (length - 4) / 20 : 0, kTrackTableEntries);
}

EngineError WaitReady() {
    // The result is dropped on purpose: this takes up a pending unit attention, such as the one
    // after a disc change, which would otherwise fail the start command. The start result is
    // dropped as well, because the polling below decides.
    TestUnitReady();
    uint8_t* cdb = DrvBeginCommand(Command(), 0x1B, 6, 0, kScsiNoData);  // START STOP UNIT
    cdb[4] = 3;                                                         // load and start
    (void)Execute();
    Clock& clock = GetClock();
    const uint32_t begin = clock.TickMs();
    EngineError error = TestUnitReady();
    // Only "not ready" keeps the loop going; another error, such as a missing disc, returns at
    // once. The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000100 is 512 ms.
    while (EngineCode(error) == kErrUnitNotReady && uint32_t(clock.TickMs() - begin) < kReadyLimitMs) {
        clock.SleepMs(kReadyPollMs);
        error = TestUnitReady();
    }
    return error;
}

// Control 0x80 asks for the raw entries of the sessions, from session 1 on. Control 0 with 4 bytes
// fetches just the header, whose byte 3 is the last track number.
EngineError ReadToc(uint32_t allocation, uint8_t control) {
    uint8_t* cdb = BeginIn(0x43, 10, allocation);  // READ TOC
    cdb[6] = 1;
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(allocation));
    cdb[9] = control;
    return ShortIsFine(Execute());
}

// Expects text like "1.08" and skips the character between the digits. "1.07" fails on the last
// digit, "1.10" passes on the tenths and "2.00" on the first digit.
bool Revision108OrLater(const char* r) {
    return r[0] > '1' || (r[0] == '1' && (r[2] > '0' || (r[2] == '0' && r[3] > '7')));
}

EngineError GetCapabilities(DriveCaps* out) {
    // Filled in a local and stored at the end, so a failed inquiry leaves the previous
    // capabilities in force.
    DriveCaps fresh;
    const EngineError error =
        DrvInquireIdentity(&fresh, g_matsushita.caps.identity, 44, MapStatus, &MatsushitaDriver);
    if (error != kErrOk) return error;
    fresh.identity.bufferSize = 0x100000;
    DrvCapsValues v;
    v.familyFlag1 = 1;
    v.discAtOnce = 1;
    v.familyFlag2 = 1;
    v.subcodeCaps = kSubcodeReadsUpc | kSubcodeReadsIsrc;
    v.writeSpeeds = kSpeed1x | kSpeed2x;
    v.readSpeeds = kSpeed1x | kSpeed2x | kSpeed4x;
    // Audio after audio: 150 sectors track at once; at once none from
    // firmware 1.08 on.
    int32_t trackAtOnce[6][6], atOnce[6][6];
    std::memcpy(trackAtOnce, kDrvGapDiscAtOnce, sizeof trackAtOnce);
    std::memcpy(atOnce, kDrvGapDiscAtOnce, sizeof atOnce);
    trackAtOnce[0][0] = 150;
    atOnce[0][0] = Revision108OrLater(fresh.identity.revision) ? 0 : 150;
    DrvApplyCaps(&fresh, v, trackAtOnce, atOnce);
    fresh.trayLoads = 1;
    g_matsushita.caps = fresh;
    if (out) *out = fresh;
    return kErrOk;
}

// Clears what a previous drive left behind before the family open runs, which gets GetCapabilities
// as its callback to fill the record just reset.
EngineError Open(DriveIdentity* identity) {
    g_matsushita.caps = DriveCaps{};
    g_matsushita.disc = DiscInfo{};
    g_matsushita.table = nullptr;
    return DrvOpenFamily(&g_matsushita.caps, identity, &g_matsushita.cue, kCueBufferSize, GetCapabilities);
}

EngineError Close() {
    DrvCloseFamily(&g_matsushita.caps, &g_matsushita.cue);
    g_matsushita.table = nullptr;
    DrvCloseDevice();
    return kErrOk;
}

// A descriptor's data form: the track mode, or -1 when it names none.
int32_t ModeOfForm(uint8_t form) {
    if (form >= 0x90) return -1;
    switch (form & 0xF0) {
        case 0x00: return kTrackAudio;
        case 0x20: return kTrackMode1;
        case 0x30: return kTrackMode2;
        case 0x40: return kTrackForm1;
        case 0x80: return kTrackForm2;
        default: return -1;
    }
}

// Joins two sources: the TOC describes the closed sessions, and the vendor track information
// covers tracks and free space that no TOC lists yet. An unreadable TOC is therefore not a
// failure; the disc may be blank or its first session still open.
EngineError DiscInfo_(DiscInfo* out) {
    std::memset(out, 0, sizeof *out);
    EngineError error = WaitReady();
    PageValues pages;
    if (error == kErrOk) error = ModeSense(&pages);
    if (error != kErrOk) return error;
    out->discSubType = static_cast<int32_t>(pages.value1);
    error = ReadToc(kTocBytes, 0x80);
    if (error == kErrOk) {
        const uint8_t* d = Command()->buffer;
        out->sessions = std::min<int32_t>(d[3], 99);
        // Byte 13 is the seconds byte of the first raw entry, which for point 0xA0 holds the disc
        // type: 0x10 for CD-i and 0x20 for XA.
        out->discType = d[13] == 0x10 ? kDiscCdi : d[13] == 0x20 ? kDiscCdRomXa : kDiscCdDaOrRom;
        uint8_t* cdb = BeginIn(0x25, 10, 8);  // READ CAPACITY
        (void)cdb;
        // A failure is tolerated and leaves the total at 0. On a recordable disc the value is
        // replaced further down.
        if (Execute() == kErrOk) out->totalSectors = static_cast<int32_t>(DrvGetBe32(Command()->buffer));
    } else if (EngineCode(error) != kErrTocUnreadable) {
        return error;
    }
    if ((error = TrackInfo(1, 0xC0)) != kErrOk) return error;
    out->tracks = std::min<int32_t>(Command()->buffer[3], 99);
    // Three answers count as results and not as failures: not recordable means no free space,
    // recovery needed means a damaged track, and success means the disc can still be written.
    error = TrackInfo(0, 0x40, 12);
    if (EngineCode(error) == kErrNotRecordable) {
        out->recordable = 0;
        out->freeSectors = 0;
    } else if (EngineCode(error) == kErrRecoveryNeeded) {
        // More tracks than the TOC lists means that some lie in a session not yet closed, so that
        // session is counted too.
        if (ReadToc(4, 0) == kErrOk && Command()->buffer[3] < out->tracks) ++out->sessions;
    } else if (error != kErrOk) {
        return error;
    } else {
        const uint8_t* d = Command()->buffer;
        // A next writable address exists only in an open session, which the TOC does not count. A
        // blank disc thus reports one session.
        ++out->sessions;
        out->freeSectors = static_cast<int32_t>(DrvGetBe32(d + 8));
        out->recordable = 1;
        // Everything before the next address plus what is free after it: address 10000 with 320000
        // free gives 330000.
        out->totalSectors = static_cast<int32_t>(DrvGetBe32(d + 4)) + out->freeSectors;
    }
    // Tracks without a readable TOC. The session format in the mode page decides if it names one,
    // otherwise the forms of the tracks do.
    if (out->discType == kDiscBlank && out->tracks != 0) {
        if (pages.discTypeCode != 0) {
            out->discType = pages.discTypeCode == 3 ? kDiscCdi : pages.discTypeCode == 4 ? kDiscCdRomXa : kDiscCdDaOrRom;
        } else if (TrackInfo(1, 0x00) == kErrOk) {
            const uint32_t n = DescriptorCount(kTrackInfoBytes);
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t form = Command()->buffer[4 + 20 * i + 2];
                if (form >= 0x90) continue;
                const uint8_t high = form & 0xF0;
                if (high == 0x20 || high == 0x30 || high == 0x00) out->discType = kDiscCdDaOrRom;
                if (high == 0x40 || high == 0x80) out->discType = kDiscCdRomXa;
                // An audio track sets only a provisional type, so the scan goes on until a data
                // track settles it: audio followed by form 0x40 ends as XA, audio alone as CD-DA
                // or CD-ROM.
                if (high != 0x00 && out->discType != kDiscBlank) break;
            }
        }
    }
    // Kept for NextWritableAddress, which passes this very record as the output; the assignment
    // then copies it onto itself.
    g_matsushita.disc = *out;
    return kErrOk;
}

// Maps a track mode to the same 0 to 5 numbering as WriteModeOf, so tracks already on the disc can
// index the gap tables. Mixed mode 2 and unknown modes, including the -1 of ModeOfForm, become 3.
int32_t SixModeOf(int32_t trackMode) {
    switch (trackMode) {
        case kTrackAudio: return 0;
        case kTrackMode1: return 1;
        case kTrackMode2: return 2;
        case kTrackForm1: return 4;
        case kTrackForm2: return 5;
        default: return 3;
    }
}

// Fills the track list of the session named in the argument. A first pass uses the raw TOC; when
// the vendor descriptors can be had, the list is emptied and built again from them, since they
// also cover an open session and give state and free space. The TOC list stands if no usable first
// track number is found.
EngineError SessionInfo_(SessionInfo* inOut) {
    EngineError error = WaitReady();
    if (error != kErrOk) return error;
    const int32_t asked = inOut->session;
    inOut->tracks = 0;
    int32_t first = 0, last = 0;
    error = ReadToc(kTocBytes, 0x80);
    if (error == kErrOk) {
        // Copied: the reads below reuse the command buffer.
        static uint8_t toc[kTocBytes];
        std::memcpy(toc, Command()->buffer, kTocBytes);
        const uint32_t entries = DrvRawTocEntries(toc, kTocBytes);
        // A disc type other than 0 in the first raw entry means CD-i or XA. The TOC control bits
        // tell only data from audio, so this decides between mixed mode 2 and mode 1 for data
        // tracks.
        const bool typed = toc[13] != 0;
        TrackEntry* previous = nullptr;
        for (uint32_t i = 0; i < entries; ++i) {
            const uint8_t* e = toc + 4 + 11 * i;
            if (e[0] != asked) continue;
            const uint8_t point = e[3];
            // TOC times include the two seconds before sector 0: 00:02:00 is 150 frames and
            // becomes sector 0.
            const int32_t address = DrvMsfToLba(e + 8) - 150;
            if (point == 0xA0) {
                first = DrvFromBcd(e[8]);
            } else if (point == 0xA1) {
                last = DrvFromBcd(e[8]);
            } else if (point == 0xA2) {
                if (previous) previous->lengthSectors = address - previous->startSector;
            } else if (DrvFromBcd(point) >= 1 && DrvFromBcd(point) <= 98) {
                TrackEntry* t = DrvAddTrackEntry(inOut);
                if (!t) break;
                t->trackNumber = DrvFromBcd(point);
                t->session = asked;
                t->startSector = address;
                t->extraInfo = -1;
                const uint8_t control = e[1] & 0x0F;
                t->copyPermitted = control & 0x02 ? 1 : 0;
                if (control & 0x04) {
                    t->mode = typed ? kTrackMode2Mixed : kTrackMode1;
                } else {
                    t->mode = kTrackAudio;
                    t->preEmphasis = control & 0x01;
                    t->fourChannel = control & 0x08 ? 1 : 0;
                }
                if (previous) previous->lengthSectors = address - previous->startSector;
                previous = t;
            }
        }
        const DriveIdentity& id = g_matsushita.caps.identity;
        for (int32_t i = 1; i < inOut->tracks; ++i) {
            TrackEntry& t = inOut->track[i - 1];
            const int32_t a = t.mode, b = inOut->track[i].mode;
            if (a == kTrackAudio && b == kTrackAudio) continue;
            // The lengths so far run from start to start and so include the gap between the
            // tracks. With starts at 0 and 10150 and a gap of 150, the first track is 10000
            // sectors long. Audio followed by audio is left whole.
            t.lengthSectors -= DrvGap(id, 0, SixModeOf(a), SixModeOf(b));
        }
    } else if (EngineCode(error) != kErrTocUnreadable) {
        return error;
    }
    if (inOut->tracks == 0 && first == 0) {
        // The TOC has no entry for this session, so its first track follows the last one the TOC
        // knows. Without a TOC only session 1 can be placed, and it starts with track 1.
        if (ReadToc(4, 0) == kErrOk) first = Command()->buffer[3] + 1;
        if (first == 0 && asked == 1) first = 1;
    }
    if (first < 1 || first > 99) return kErrOk;
    if ((error = TrackInfo(static_cast<uint8_t>(first), 0xC0)) != kErrOk) return error;
    static uint8_t info[kTrackInfoBytes];
    std::memcpy(info, Command()->buffer, kTrackInfoBytes);
    if (info[1] == 2) return kErrOk;
    if (last == 0) last = info[3];
    // The clamp needs its lower bound not to exceed 99, which the range check on first guarantees.
    // A last track below the first then gives a count of 1, never a negative one.
    last = std::clamp(last, first, 99);
    const int32_t count = std::min<int32_t>(last - first + 1, kTrackTableEntries);
    const uint32_t descriptors = std::min<uint32_t>(DescriptorCount(kTrackInfoBytes), static_cast<uint32_t>(count));
    inOut->tracks = 0;
    for (uint32_t i = 0; i < descriptors; ++i) {
        const uint8_t* d = info + 4 + 20 * i;
        if (d[0] == 0) break;
        TrackEntry* t = DrvAddTrackEntry(inOut);
        if (!t) break;
        t->trackNumber = d[0];
        t->session = asked;
        t->startSector = static_cast<int32_t>(DrvGetBe32(d + 4));
        t->freeSectors = static_cast<int32_t>(DrvGetBe32(d + 12));
        // States 1 to 3 are taken over as they are, 0xE2 to 0xE5 all become damaged, and other
        // values count as complete.
        t->state = d[3] >= 1 && d[3] <= 3 ? d[3] : d[3] >= 0xE2 && d[3] <= 0xE5 ? kTrackDamaged : kTrackComplete;
        const uint8_t low = d[2] & 0x0F;
        t->extraInfo = low == 2 ? 0 : low == 3 ? static_cast<int32_t>(DrvGetBe32(d + 16)) : -1;
        t->mode = ModeOfForm(d[2]);
        if (t->mode == kTrackAudio) {
            // The control bits sit in the high half of this byte, so 0x10, 0x20 and 0x80 are the
            // 0x01, 0x02 and 0x08 of a TOC entry.
            t->preEmphasis = d[1] & 0x10 ? 1 : 0;
            t->fourChannel = d[1] & 0x80 ? 1 : 0;
        }
        t->copyPermitted = d[1] & 0x20 ? 1 : 0;
    }
    error = TrackInfo(static_cast<uint8_t>(first), 0x80);
    if (error == kErrOk) {
        const uint8_t* d = Command()->buffer;
        const uint32_t length = std::min<uint32_t>(DrvGetBe16(d) + 2u, kTrackInfoBytes);
        const uint32_t entries = length > 2 ? (length - 2) / 10 : 0;
        for (uint32_t i = 0; i < entries && i < static_cast<uint32_t>(inOut->tracks); ++i) {
            const uint8_t* e = d + 2 + 10 * i;
            // Both times carry the same 150-frame offset, which cancels in the difference, so none
            // is subtracted here.
            inOut->track[i].lengthSectors = DrvMsfToLba(e + 3) - DrvMsfToLba(e + 7);
        }
    } else if (EngineAsc(error) != 0x20) {
        // Sense code 0x20, an invalid operation code, does not come here: a drive that rejects
        // this request still returns its track list with success.
        return error;
    }
    return kErrOk;
}

// The second argument is the number of the next track, or 0 to ask the drive. The result is stored
// only on success. On the way the stored disc record is refreshed, and often the session record
// too, so their earlier contents are lost.
EngineError NextWritableAddress(uint32_t writeMode, int32_t value, int32_t* sector) {
    PageValues pages;
    EngineError error = ModeSense(&pages);
    if (error == kErrOk) error = DiscInfo_(&g_matsushita.disc);
    if (error != kErrOk) return error;
    int32_t next = value;
    if (value == 0) {
        if ((error = TrackInfo(0, 0x40, 12)) != kErrOk) return error;
        next = Command()->buffer[3];
    }
    // Asked here because DiscInfo_ has used the command buffer for its own answers since.
    if ((error = TrackInfo(0, 0x40, 12)) != kErrOk) return error;
    int32_t address = static_cast<int32_t>(DrvGetBe32(Command()->buffer + 4));
    int32_t previous = static_cast<int32_t>(writeMode);
    // The gap depends on the last track before the new one. DiscInfo_ counts an open session, so
    // its number leads to that track. If the session cannot be read, the gap is taken as if the
    // previous track had the same mode as the new one.
    if (next != 1 && g_matsushita.disc.sessions > 0) {
        g_matsushita.session = SessionInfo{};
        g_matsushita.session.session = g_matsushita.disc.sessions;
        if (SessionInfo_(&g_matsushita.session) == kErrOk && g_matsushita.session.tracks > 0)
            previous = SixModeOf(g_matsushita.session.track[g_matsushita.session.tracks - 1].mode);
    }
    if (next != 1) address += DrvGap(g_matsushita.caps.identity, 0, previous, static_cast<int32_t>(writeMode));
    *sector = address;
    return kErrOk;
}

// Lays the tracks out from the next writable address and resets their progress fields. It must run
// before the first WriteBuffer. The remaining count is zeroed at the start and set only when all
// tracks are laid out, and the table pointer is stored only then, so a failure leaves the earlier
// pointer in place.
EngineError PrepareWrite(TrackTableEntry* table, uint32_t count) {
    if (!table || count == 0 || count > kTrackTableEntries) return kErrInvalidParameter;
    table[0].writeMode = WriteModeOf(table[0].sectorType);
    const bool atOnce = table[0].discAtOnce != 0;
    g_matsushita.remaining.store(0);
    EngineError error = TrackInfo(0, 0x40, 12);
    if (error != kErrOk) return error;
    // Taken at once, because the next command overwrites the answer.
    const int32_t firstNumber = Command()->buffer[3];
    PageValues pages;
    if ((error = ModeSense(&pages)) != kErrOk) return error;
    int32_t running = 0;
    if ((error = NextWritableAddress(static_cast<uint32_t>(table[0].writeMode), firstNumber, &running)) != kErrOk)
        return error;
    const DriveIdentity& id = g_matsushita.caps.identity;
    int64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        TrackTableEntry& e = table[i];
        e.writeMode = WriteModeOf(e.sectorType);
        e.postgapSectors = e.postgapMode = e.pregapSectors = 0;
        if (atOnce) {
            // The first track's 150 sectors are written but do not move its start. Later gaps do:
            // a track at 0 with 10000 sectors and a gap of 150 puts the next one at 10150.
            // DrvAssignAtOnceGap records the gap in the entry, where the cue sheet and Gaps pick
            // it up, so both must use the same fields.
            const int32_t gap = i == 0 ? 150 : DrvGap(id, 1, table[i - 1].writeMode, e.writeMode);
            if (i > 0) running += gap;
            DrvAssignAtOnceGap(&e, i > 0 ? table[i - 1].writeMode : 0, gap);
        } else if (i > 0) {
            // The 2 stands for the run-out sectors at the end of a track written at once: a track
            // at 0 with 10000 sectors and a gap of 150 puts the next one at 10152.
            running += DrvGap(id, 0, table[i - 1].writeMode, e.writeMode) + 2;
        }
        // Cleared so that the first buffer of each track makes WriteBuffer call SetUpTrack.
        e.driverTrackOpen = 0;
        e.sectorsWritten = 0;
        e.startSector = running;
        e.trackNumber = firstNumber + static_cast<int32_t>(i);
        e.driveBlockSize = e.driveBlockLength = static_cast<int32_t>(kBlockOf[e.writeMode]);
        total += e.totalSectors;
        running += e.totalSectors;
    }
    g_matsushita.remaining.store(total);
    g_matsushita.table = table;
    g_matsushita.trackCount = count;
    g_writeTrackIndex.store(0);
    return kErrOk;
}

}  // namespace

// Writes the items in disc order with a running position. One audio track with 150 pregap sectors
// and no codes gives four items, 32 bytes: lead-in and index 0 at 0, index 1 at 150, and the
// lead-out at 150 plus the track's sectors. The size check uses the worst case for the count, so a
// buffer that would just hold a simple sheet can still be refused.
EngineError MatsushitaBuildCueSheet(uint8_t* out, size_t capacity, const TrackTableEntry* table, uint32_t count,
                                    size_t* length) {
    // Items: 2 catalog, the lead-in, per track 2 ISRC and 3 bodies, the lead-out.
    if (count == 0 || (2 + 1 + 5 * size_t(count) + 1) * 8 > std::min(capacity, kCueCapacity)) return kErrSubcodeValue;
    std::memset(out, 0, std::min(capacity, kCueCapacity));
    size_t n = 0;
    uint32_t at = 0;
    // Reads n and at by reference: each call takes the next 8-byte slot at the current position,
    // so at must be advanced after the item whose sectors it covers.
    auto item = [&](uint8_t controlAdr, uint8_t track, uint8_t index, uint8_t form) {
        DrvPutCueItem(out + 8 * n++, controlAdr, track, index, form, at);
    };
    const TrackTableEntry& first = table[0];
    if (first.upc[0]) {
        uint8_t* c = out + 8 * n++;
        // The low half of the first byte is the kind of item: 2 catalog, 3 ISRC, 1 position. The
        // 13 catalog digits do not fit one item, so 7 go in the first and 6 in the second.
        c[0] = 0x02;
        std::memcpy(c + 1, first.upc, strnlen(first.upc, 7));
        c = out + 8 * n++;
        c[0] = 0x02;
        if (strnlen(first.upc, 13) > 7) std::memcpy(c + 1, first.upc + 7, strnlen(first.upc + 7, 6));
    }
    const uint8_t leadInForm = first.sessionFormat == 1 ? 0 : first.sessionFormat == 3 || first.sessionFormat == 4 ? 8 : 2;
    item(0x01, 0, 0, leadInForm);
    for (uint32_t i = 0; i < count; ++i) {
        const TrackTableEntry& e = table[i];
        const uint8_t control = static_cast<uint8_t>(DrvControlNibble(e) << 4);
        const uint8_t track = static_cast<uint8_t>(e.trackNumber);
        if (IsAudio(e) && e.isrc[0]) {
            for (int half = 0; half < 2; ++half) {
                uint8_t* c = out + 8 * n++;
                c[0] = static_cast<uint8_t>(control | 0x03);
                c[1] = DrvToBcd(static_cast<uint32_t>(track));
                const char* part = e.isrc + 6 * half;
                std::memcpy(c + 2, part, strnlen(part, 6));
            }
        }
        if (e.postgapSectors > 0) {
            // A postgap belongs to the previous track in form and control bits but is already
            // index 0 of the new track. The first track must carry none, as there is no entry
            // before it.
            item(static_cast<uint8_t>(DrvControlNibble(table[i - 1]) << 4 | 1), track, 0, kFormOf[e.postgapMode]);
            at += static_cast<uint32_t>(e.postgapSectors);
        }
        if (e.pregapSectors > 0) {
            item(static_cast<uint8_t>(control | 1), track, 0, kFormOf[e.writeMode]);
            at += static_cast<uint32_t>(e.pregapSectors);
        }
        item(static_cast<uint8_t>(control | 1), track, 1, kFormOf[e.writeMode]);
        at += static_cast<uint32_t>(e.totalSectors);
    }
    const TrackTableEntry& last = table[count - 1];
    item(static_cast<uint8_t>(DrvControlNibble(last) << 4 | 1), 0, 1, kFormOf[last.writeMode]);
    // 0xAA is no decimal track number, so the item is made with track 0 and the byte is put in
    // afterwards.
    out[8 * (n - 1) + 1] = 0xAA;  // the lead-out
    *length = 8 * n;
    return kErrOk;
}

namespace {

// WRITE(10) of `bytes` at sector 0 out of the command buffer, synchronous.
EngineError WriteSync(uint32_t n, uint32_t bytes) {
    return DrvWrite10(MapStatus, 0, 0, static_cast<uint16_t>(n), bytes, 0);
}

// Splits a gap into pieces that fit kGapPiece: 150 blocks of 2352 bytes go out as eleven writes of
// 13 and one of 7. The divisor and the piece are both kept at 1 or more, so the loop ends for an
// odd block size as well.
EngineError WriteZeroBlocks(uint32_t n, uint32_t block) {
    const uint32_t perPiece = std::max<uint32_t>(kGapPiece / std::max<uint32_t>(block, 1), 1);
    while (n > 0) {
        const uint32_t piece = std::min(n, perPiece);
        std::memset(Command()->buffer, 0, size_t(piece) * block);
        const EngineError error = WriteSync(piece, piece * block);
        if (error != kErrOk) return error;
        n -= piece;
    }
    return kErrOk;
}

// Writes the zeros in the order the cue sheet announced them, postgap first. The postgap has the
// block size of the mode before the change, the pregap that of the new track; a different order or
// size would no longer match the sheet.
EngineError Gaps(uint32_t index) {
    const TrackTableEntry& e = g_matsushita.table[index];
    if (e.postgapSectors > 0) {
        const EngineError error =
            WriteZeroBlocks(static_cast<uint32_t>(e.postgapSectors), kBlockOf[e.postgapMode]);
        if (error != kErrOk) return error;
    }
    if (e.pregapSectors <= 0) return kErrOk;
    return WriteZeroBlocks(static_cast<uint32_t>(e.pregapSectors), static_cast<uint32_t>(e.driveBlockSize));
}

EngineError SetUpTrack(uint32_t index) {
    TrackTableEntry& e = g_matsushita.table[index];
    const bool atOnce = g_matsushita.table[0].discAtOnce != 0;
    // At once, the parameters and the cue sheet cover the whole disc and are sent with the first
    // track. Later tracks need only their gap, written just ahead of their data.
    if (atOnce && index > 0) return Gaps(index);
    if (e.speed != kSpeed2x) e.speed = kSpeed1x;
    PageValues pages;
    EngineError error = ModeSense(&pages);
    if (error != kErrOk) return error;
    WriteParams w;
    w.speed = e.speed;
    w.test = e.testWrite != 0;
    w.sessionFormat = e.sessionFormat;
    // Read back from the drive so that page 0x24 is rewritten with its present values.
    w.value1 = pages.value1;
    w.value2 = pages.value2;
    if (!atOnce) {
        w.blockSize = static_cast<uint32_t>(e.driveBlockSize);
        w.opening = true;
        w.upc = e.upc;
        w.isrc = e.isrc;
        w.track = e.trackNumber;
        if ((error = SetWriteParams(w)) != kErrOk) return error;
        uint8_t* cdb = DrvBeginCommand(Command(), 0xE2, 10, 0, kScsiNoData);  // vendor OPEN TRACK
        cdb[2] = kFormOf[e.writeMode];                                       // data form
        cdb[3] = IsAudio(e) ? static_cast<uint8_t>((e.preEmphasis ? 0x10 : 0) | (e.copyPermitted ? 0x20 : 0))
                            : 0x40;
        cdb[4] = static_cast<uint8_t>(e.trackNumber);
        cdb[5] = 1;
        cdb[9] = 0x40;
        return Execute();
    }
    // The catalog, the ISRCs and the opening bit are left out here, since the cue sheet carries
    // the codes and no track is opened singly.
    if ((error = SetWriteParams(w)) != kErrOk) return error;
    size_t length = 0;
    if ((error = MatsushitaBuildCueSheet(g_matsushita.cue, kCueCapacity, g_matsushita.table, g_matsushita.trackCount,
                                         &length)) != kErrOk)
        return error;
    // Copied only now, because the mode selects in SetWriteParams used the same command buffer.
    std::memcpy(Command()->buffer, g_matsushita.cue, length);
    uint8_t* cdb = DrvBeginCommand(Command(), 0xE6, 10, static_cast<uint32_t>(length), kScsiDataOut);  // vendor CUE SHEET
    cdb[2] = e.sessionFormat == 3 ? 0x10 : e.sessionFormat == 4 ? 0x20 : 0;
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(length));
    if ((error = Execute()) != kErrOk) return error;
    return Gaps(0);
}

EngineError SyncCache() {
    DrvBeginCommand(Command(), 0x35, 10, 0, kScsiNoData, 200);  // SYNCHRONIZE CACHE
    return Execute();
}

void EndSequence(bool test) {
    if (test) {
        uint8_t* cdb = DrvBeginCommand(Command(), 0x01, 6, 0, kScsiNoData);  // REZERO UNIT
        cdb[5] = 0x40;
        (void)Execute();
    }
    // The results are ignored: these calls take up sense data left over from the recording, so the
    // next real command does not fail with it.
    for (int i = 0; i < 3; ++i) TestUnitReady();
}

void CountWritten(TrackTableEntry& entry, uint32_t sectors) {
    // The field is a plain integer in the caller's table, so the atomic reference lets another
    // thread follow progress during the recording. It orders no other data, hence the relaxed add.
    std::atomic_ref<int32_t>(entry.sectorsWritten)
        .fetch_add(static_cast<int32_t>(sectors), std::memory_order_relaxed);
}

// Takes one buffer of the current track through set-up, conversion, queued write and bookkeeping.
// A buffer must not cross a track boundary, since it is converted and counted wholly by the entry
// at g_writeTrackIndex. Moving that index on is how the driver tells that the track is done.
EngineError WriteBuffer(uint8_t* buffer, uint32_t sectors, uint8_t retry) {
    const int32_t index = g_writeTrackIndex.load();
    if (!g_matsushita.table || !buffer || index < 0 || static_cast<uint32_t>(index) >= g_matsushita.trackCount)
        return kErrInvalidParameter;
    TrackTableEntry& e = g_matsushita.table[index];
    const bool atOnce = g_matsushita.table[0].discAtOnce != 0;
    const bool lastTrack = static_cast<uint32_t>(index) + 1 == g_matsushita.trackCount;
    if (!e.driverTrackOpen) {
        e.driverTrackOpen = 1;
        const EngineError error = SetUpTrack(static_cast<uint32_t>(index));
        if (error != kErrOk) return error;
    }
    ScsiRequest* r = Command();
    const size_t capacity = r->bufferSize > 0 ? static_cast<size_t>(r->bufferSize) : 0;
    const size_t largest = static_cast<size_t>(sectors) * static_cast<uint32_t>(e.driveBlockSize);
    // WRITE(10) has a 16-bit sector count, and the converted data must fit the command buffer.
    if (largest > capacity || sectors > 0xFFFF) return kErrInvalidParameter;
    size_t bytes = largest;
    if (IsAudio(e)) {
        std::memcpy(r->buffer, buffer, largest);
    } else {
        bytes = SectConvert(r->buffer, buffer, static_cast<SectorType>(e.sectorType),
                            static_cast<uint32_t>(e.driveBlockSize), 0, sectors, 0, 0);
        if (bytes == 0) return kErrInvalidParameter;
    }
    // The closing 1 queues the write, so an error in it can surface later: with the next command
    // or in DrvWaitForWrite.
    EngineError error = DrvWrite10(MapStatus, 0, 0, static_cast<uint16_t>(sectors), static_cast<uint32_t>(bytes), 1);
    if (error != kErrOk) return error;
    const int64_t left = g_matsushita.remaining.load();
    if (!retry) g_matsushita.remaining.fetch_sub(sectors);
    // The last buffer of the whole disc: the count was taken before the subtraction, so 20 sectors
    // with 20 left end the recording. Only here does a disc at once wait for the queue and flush
    // the drive.
    if (atOnce && sectors >= left) {
        error = DrvWaitForWrite(MapStatus);
        const EngineError cache = error == kErrOk ? SyncCache() : kErrOk;
        if (error == kErrOk && cache == kErrOk) CountWritten(e, sectors);
        if (!lastTrack) g_writeTrackIndex.store(index + 1);
        EndSequence(e.testWrite != 0);
        return error != kErrOk ? error : cache;
    }
    if (static_cast<int64_t>(e.sectorsWritten) + sectors < e.totalSectors) {
        CountWritten(e, sectors);
        return kErrOk;
    }
    // A track ends inside a disc at once. No wait and no flush, because the stream must run on;
    // the next call finds its track unopened and writes the gap.
    if (atOnce) {
        CountWritten(e, sectors);
        if (!lastTrack) g_writeTrackIndex.store(index + 1);
        return kErrOk;
    }
    error = DrvWaitForWrite(MapStatus);
    // The two run-out sectors of an audio track, 4704 zero bytes, which PrepareWrite allowed for
    // in the next start. They go out synchronously, after the queued data has been waited for.
    if (error == kErrOk && IsAudio(e)) {
        std::memset(r->buffer, 0, 2 * 2352);
        error = WriteSync(2, 2 * 2352);
    }
    // The flush runs even after a failed write, and the earlier error is the one reported.
    const EngineError cache = SyncCache();
    if (error == kErrOk) error = cache;
    if (lastTrack) EndSequence(e.testWrite != 0);
    if (error == kErrOk) CountWritten(e, sectors);
    if (!lastTrack) g_writeTrackIndex.store(index + 1);
    return error;
}

EngineError FinishWrite(EngineError result) {
    EngineError error = DrvWaitForWrite(MapStatus);
    // After an underrun the flush is left out; the wait and the end sequence still run. The value
    // returned tells how finishing went and does not repeat the result passed in.
    if (EngineCode(result) != kErrUnderrun) {
        const EngineError cache = SyncCache();
        if (error == kErrOk) error = cache;
    }
    EndSequence(g_matsushita.table && g_matsushita.table[0].testWrite);
    return error;
}

EngineError CloseSession(int32_t closeType, uint8_t leaveOpen) {
    PageValues pages;
    EngineError error = ModeSense(&pages);
    if (error != kErrOk) return error;
    // The test flag stays false, so page 0x23 leaves test mode even if the recording before was a
    // test. The close type goes out as the session format.
    WriteParams w;
    w.speed = pages.speed;
    w.sessionFormat = closeType;
    w.value1 = pages.value1;
    w.value2 = pages.value2;
    w.opening = true;
    if ((error = SetWriteParams(w)) != kErrOk) return error;
    uint8_t* cdb = DrvBeginCommand(Command(), 0xE3, 10, 0, kScsiNoData, 500);  // vendor FIXATION
    cdb[1] = 1;
    cdb[8] = leaveOpen ? 1 : 0;
    return DrvSendPosted(Command(), MapStatus);
}

EngineError ReadQText(uint8_t format, uint8_t track, size_t chars, char* out) {
    return DrvReadSubQText(Command(), MapStatus, format, track, chars, out);
}

EngineError GetIsrc(uint32_t track, char* out) { return ReadQText(3, static_cast<uint8_t>(track), 12, out); }

EngineError GetUpcBarcode(char* catalog, char* barcode) {
    if (barcode) barcode[0] = 0;
    return ReadQText(2, 0, 13, catalog);
}

// Eject or load by the tray state the drive reports; 10000 always ejects
// and 20000 always loads.
EngineError MoveMedium(int32_t operation) {
    TestUnitReady();
    TestUnitReady();
    // A failed read of the pages leaves the tray state false, so without an explicit operation the
    // driver then ejects.
    PageValues pages;
    (void)ModeSense(&pages);
    bool load = pages.trayState;
    if (operation == 10000) load = false;
    if (operation == 20000) load = true;
    uint8_t* cdb = DrvBeginCommand(Command(), 0x1B, 6, 0, kScsiNoData);  // START STOP UNIT
    cdb[4] = load ? 3 : 2;
    return Execute();
}

EngineError Recover(uint32_t track) {
    uint8_t* cdb = DrvBeginCommand(Command(), 0x5F, 10, 0, kScsiNoData);  // vendor REPAIR TRACK
    cdb[5] = static_cast<uint8_t>(track);
    return Execute();
}

EngineError LockMedium(uint8_t lock) {
    DrvPreventRemoval(Command(), lock);
    return MapStatus(Command());
}

EngineError SetReadMode(int32_t mode, int32_t speed, DriveCaps* caps) {
    // The caller's capabilities stand in for the driver's own while the speed is checked and the
    // read request is addressed. There is no early return after the swap, so the saved copy comes
    // back on failure too.
    const DriveCaps saved = g_matsushita.caps;
    if (caps) g_matsushita.caps = *caps;
    if (mode < kReadAudio || mode > kReadForm2) mode = kReadMode1;
    const uint32_t block = mode == kReadAudio ? 2352 : mode >= kReadMode2 ? 2336 : 2048;
    // Speeds are flags, so a combination such as 1x | 2x would pass the mask test; the second test
    // demands exactly one.
    if (!(speed & g_matsushita.caps.identity.readSpeeds) ||
        (speed != kSpeed1x && speed != kSpeed2x && speed != kSpeed4x))
        speed = mode == kReadAudio ? kSpeed1x : kSpeed4x;
    PageValues pages;
    EngineError error = ModeSense(&pages);
    if (error == kErrOk) {
        WriteParams w;
        w.blockSize = block;
        w.speed = speed;
        w.sessionFormat = pages.discTypeCode;
        w.value1 = pages.value1;
        w.value2 = pages.value2;
        error = SetWriteParams(w);
    }
    // The read mode and block size change only once the drive has accepted the parameters, so
    // ReadPiece keeps working with the old pair after a failure.
    if (error == kErrOk) {
        g_matsushita.readMode = mode;
        g_matsushita.readBlockSize = block;
        DrvAddressRequest(&g_drvSession.read, g_matsushita.caps.identity.hostAdapter,
                          g_matsushita.caps.identity.target, g_matsushita.caps.identity.lun);
    }
    if (caps) g_matsushita.caps = saved;
    return error;
}

// READ(6) for data, the vendor 0xD4 for audio.
EngineError ReadPiece(ScsiRequest* r, uint32_t sector, uint32_t n, void*) {
    const uint32_t block = g_matsushita.readBlockSize;
    const uint32_t bytes = n * block;
    EngineError error = kErrOk;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        std::memset(r->buffer, 0, bytes);
        if (g_matsushita.readMode == kReadAudio) {
            uint8_t* cdb = DrvBeginCommand(r, 0xD4, 12, bytes, kScsiDataIn);  // vendor READ AUDIO
            DrvPutBe32(cdb + 2, sector);
            DrvPutBe32(cdb + 6, n);
            cdb[11] = 0x80;
        } else {
            uint8_t* cdb = DrvBeginCommand(r, 0x08, 6, bytes, kScsiDataIn);  // READ(6)
            cdb[1] = static_cast<uint8_t>((sector >> 16) & 0x1F);
            cdb[2] = static_cast<uint8_t>(sector >> 8);
            cdb[3] = static_cast<uint8_t>(sector);
            // Only eight bits: n must be at most 255, and READ(6) takes a zero as 256 sectors.
            cdb[4] = static_cast<uint8_t>(n);
            cdb[5] = 0x80;
        }
        error = ExecuteOn(r);
        const EngineError code = EngineCode(error);
        // 161 comes from sense code 0x18, data recovered by error correction, so the data is good.
        // 168 and 192 end the attempts at once; other errors are retried until the attempts run
        // out, and the last error is returned.
        if (error == kErrOk || code == 161) return kErrOk;
        if (code == 168 || code == 192) return error;
    }
    return error;
}

// The sector number that runs on across the pieces of one read. ReadBlocks sets it and Deliver
// hands on its address, so only one read can be under way at a time.
uint32_t g_readSector = 0;

size_t Deliver(uint8_t* out, const uint8_t* in, uint32_t n, uint32_t blockSize) {
    return DrvDeliverReadBlocks(g_matsushita.readMode, out, in, n, blockSize, &g_readSector);
}

EngineError ReadBlocks(uint32_t start, uint32_t count, uint8_t* buffer) {
    if (!buffer) return kErrInvalidParameter;
    // READ(6) has 21 address bits, so 0x1FFFFF is the last sector it can name. The audio command
    // has a 32-bit field and is exempt.
    if (start > 0x1FFFFF && g_matsushita.readMode != kReadAudio) return kErrInvalidParameter;
    g_readSector = start;
    // READ(6) counts at most 255 sectors a command; the read buffer holds fewer.
    return DrvReadInPieces(&g_drvSession.read, start, count, g_matsushita.readBlockSize, buffer, ReadPiece,
                           nullptr, Deliver);
}

}  // namespace

// Filled by position, so the order must follow the members of DriverOps. Where two neighbours have
// the same signature, a swap would still compile and call the wrong operation.
const DriverOps MatsushitaDriver = {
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

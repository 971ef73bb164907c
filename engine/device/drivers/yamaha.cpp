// YamahaDriver: the recorders of the Yamaha command set (models 70-72).
// Write parameters go in the vendor pages 0x31 (speed, test write) and,
// on the models that write at once, 0x32; a track at once is opened with
// the vendor write-track 0xE6 and written with WRITE(10) at sector 0; disc
// at once sends a cue sheet of 8-byte items (0xEA), then the whole disc,
// gaps included, streams through WRITE(10). Every count and number taken
// from a drive's answer is bounded by the answer and by the 100 track
// entries before it is used.
//
// Process-wide state used by the engine caller's thread; during a
// recording the writer thread runs DrvWriteBuffer on it.
#include "engine/device/drivers/yamaha.h"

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
#include "engine/include/zor_record.h"

namespace {

constexpr size_t kCueBufferSize = 40800;
constexpr size_t kCueCapacity = 32768;
constexpr uint32_t kGapPiece = 32768;
constexpr uint32_t kTrackInfoBytes = 19;
constexpr uint32_t kTocBytes = 804;
constexpr int kReadAttempts = 11;
constexpr int32_t kModelCdr100 = 70, kModelCdr100AtOnce = 71, kModelCdr102 = 72;
constexpr EngineError kErrIllegalTrack = 208;
constexpr EngineError kErrBusyReissue = 190;

struct YamahaState {
    DriveCaps caps;
    uint8_t* cue = nullptr;  // the cue sheet
    DiscInfo disc{};
    uint32_t readBlockSize = 2048;
    int32_t readMode = kReadMode1;
    TrackTableEntry* table = nullptr;
    uint32_t trackCount = 0;
    bool atOnce = false;
    // The buffer last handed over was counted when it was sent: its retry
    // is not counted again.
    bool countedOnSend = false;
    bool advancePending = false;  // the last buffer ended a track of a run at once
    std::atomic<int64_t> remaining{0};  // sectors still to write in the whole run
};

YamahaState g_yamaha;

// What page 0x31 reports of the disc.
struct DiscStatus {
    uint8_t status = 0;  // 0 no disc; bits 0-1 kind, bit 2, bit 3 recordable
    uint8_t value = 0;
    int32_t speed = kSpeed1x;
};

ScsiRequest* Command() { return &g_drvSession.command; }

constexpr DrvSenseRow A(uint8_t asc, uint8_t code) { return DrvSenseAnyAscq(asc, code); }

constexpr DrvSenseRow kSense[] = {
    A(0x00, 0), A(0xB5, 0),
    A(0xE0, 140), A(0xE1, 140),
    A(0x3D, 143), A(0x44, 143),
    A(0x40, 144), A(0x42, 144),
    A(0x04, 146), A(0x29, 147), A(0x53, 148),
    A(0x11, 160), A(0x17, 161), A(0x18, 161),
    A(0xA6, 164), A(0xA7, 164), A(0xB6, 164),
    A(0x15, 166),
    A(0x21, 167), A(0xA1, 167), A(0xB2, 167),
    A(0x63, 168), A(0xA0, 168), A(0xA2, 168), A(0xB3, 168),
    A(0xA9, 169), A(0xAA, 170), A(0x32, 171), A(0x65, 174), A(0xAD, 175), A(0x34, 176),
    A(0xA8, 178), A(0xAC, 178), A(0xB1, 183),
    A(0x64, 189), A(0xAE, 189),
    A(0x50, 190), A(0xB8, 190),
    A(0xBF, 192), A(0x28, 200), A(0x3A, 201), A(0xA4, 203),
    A(0x09, 204), A(0x31, 204), A(0x33, 204), A(0xA3, 204),
    A(0x03, 205), A(0x5A, 206), A(0x83, 207), A(0x81, 208), A(0xAB, 208), A(0xA5, 209), A(0x57, 210),
    A(0x1A, 221), A(0x20, 221), A(0x24, 221), A(0x26, 221), A(0x2C, 221), A(0x82, 221),
    A(0xB7, 222), A(0x08, 223), A(0x47, 223), A(0x25, 224),
    A(0xAF, 240), A(0xB4, 240), A(0xB0, 241), A(0x2A, 248),
};

EngineError MapStatus(ScsiRequest* request) {
    return DrvMapSenseTable(request, kSense, sizeof kSense / sizeof kSense[0], false);
}
EngineError Execute() { return DrvExecute(Command(), MapStatus); }
EngineError ExecuteOn(ScsiRequest* r) { return DrvExecute(r, MapStatus); }

uint8_t* BeginIn(uint8_t opcode, uint8_t cdbLength, uint32_t length) {
    std::memset(Command()->buffer, 0, length);
    return DrvBeginCommand(Command(), opcode, cdbLength, length, kScsiDataIn);
}

EngineError ShortIsFine(EngineError error) {
    return EngineTransportStatus(error) == kTsDataRun ? kErrOk : error;
}

int32_t Model() { return g_yamaha.caps.identity.modelCode; }

int32_t WriteModeOf(int32_t t) {
    if (t <= kSectorAudio) return 0;
    if (t <= kSectorMode1Raw || t > kSectorMixedRaw) return 1;
    if (t <= kSectorMode2Raw) return 2;
    return 3;
}

uint32_t BlockSizeOf(int32_t t) {
    if (t <= kSectorAudio) return 2352;
    if (t <= kSectorMode1Raw || t > kSectorMixedRaw) return 2048;
    if (t >= kSectorForm1Data && t <= kSectorForm1Raw) return 2056;
    return 2336;
}

bool IsMixed(const TrackTableEntry& e) { return e.sectorType >= kSectorMixed && e.sectorType <= kSectorMixedRaw; }

// MODE SENSE(6) of page 0x31.
EngineError ReadDiscStatus(DiscStatus* out) {
    uint8_t* cdb = BeginIn(0x1A, 6, 16);  // MODE SENSE(6)
    cdb[2] = 0x31;                        // page code
    cdb[4] = 16;                          // allocation length
    const EngineError error = Execute();
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    out->status = d[1];
    out->value = d[2] & 0x7F;
    const uint8_t speed = d[15];
    out->speed = speed < 0x10 ? kSpeed1x : (speed >> 4) == 1 ? kSpeed2x : (speed >> 4) == 2 ? kSpeed4x : speed >> 4;
    return kErrOk;
}

// MODE SELECT(6): header, block descriptor, page 0x31 and, on the models
// that write at once, page 0x32 with the at-once mode.
EngineError SetWriteParams(const DiscStatus& s, uint32_t blockSize, int32_t speed, bool test, uint8_t atOnceMode) {
    const bool model70 = Model() == kModelCdr100;
    if (model70 && atOnceMode != 0) return kErrFunctionNotAvailable;
    const uint8_t length = model70 ? 16 : 24;
    uint8_t* p = Command()->buffer;
    std::memset(p, 0, length);
    p[1] = s.status;               // medium type, as the drive reports it
    p[2] = s.value & 0x7F;         // device-specific parameter
    p[3] = 8;                      // block descriptor length
    DrvPutBe32(p + 8, blockSize);  // 8-11: block length
    p[12] = 0x31;
    p[13] = 2;
    const uint8_t field = speed == kSpeed2x ? 1 : speed == kSpeed4x ? 2 : 0;
    p[15] = static_cast<uint8_t>(field * 16 + (test ? 1 : 0));
    if (!model70) {
        p[16] = 0x32;
        p[17] = 6;
        p[19] = atOnceMode;
    }
    uint8_t* cdb = DrvBeginCommand(Command(), 0x15, 6, length, kScsiDataOut);  // MODE SELECT(6)
    cdb[1] = 0x10;                                                           // PF
    cdb[4] = length;                                                         // parameter list length
    return Execute();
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
        if (entry || EngineCode(error) != kErrIllegalTrack || track >= 5) break;
        ++track;
    }
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    if (count) *count = std::min<int32_t>(d[1], 99);
    if (freeSectors) *freeSectors = static_cast<int32_t>(DrvGetBe32(d + 12));
    if (!entry) return kErrOk;
    const uint8_t flags = DrvDecodeTrackInfo(d, entry);
    if (flags & 0x04) {
        entry->mode = (d[11] & 0x0F) == 1 ? kTrackMode1 : kTrackMode2Mixed;
        const uint8_t bits = (flags >> 4) & 3;
        entry->extraInfo = bits == 1 || bits == 3 ? 0 : -1;
        DrvTrackWrittenState(bits, entry);
    }
    return kErrOk;
}

EngineError TrackInfoOfEntry(TrackEntry* entry) { return ReadTrackInfo(entry, nullptr, nullptr); }

// READ TOC in the session form (control 0xC0) of `session`.
EngineError ReadSessionToc(uint8_t session, uint16_t allocation) {
    uint8_t* cdb = BeginIn(0x43, 10, allocation);  // READ TOC
    cdb[6] = session;
    DrvPutBe16(cdb + 7, allocation);  // 7-8: allocation length
    cdb[9] = 0xC0;                    // control byte: sessions
    return Execute();
}

bool Revision106OrLater(const char* r) {
    return r[0] > '1' || (r[0] == '1' && (r[2] > '0' || (r[2] == '0' && r[3] > '5')));
}

EngineError GetCapabilities(DriveCaps* out) {
    DriveCaps fresh;
    EngineError error = DrvInquireIdentity(&fresh, g_yamaha.caps.identity, 44, MapStatus, &YamahaDriver);
    if (error != kErrOk) return error;
    DriveIdentity& id = fresh.identity;
    if (id.modelCode != kModelCdr102) id.modelCode = Revision106OrLater(id.revision) ? kModelCdr100AtOnce : kModelCdr100;
    uint8_t* cdb = BeginIn(0x12, 6, 56);  // INQUIRY, the drive's own form
    cdb[4] = 56;                          // allocation length
    cdb[5] = 0x80;                        // control byte
    if ((error = Execute()) != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    id.familyInquiry = d[8];
    id.bufferSize = static_cast<int32_t>(DrvGetBe16(d + 54)) * 2048;
    DrvCapsValues v;
    v.familyFlag1 = 1;
    v.discAtOnce = id.modelCode == kModelCdr100 ? 0 : 1;
    v.ejectAfterWrite = 1;
    v.subcodeCaps = kSubcodeReadsUpc | kSubcodeReadsIsrc;
    v.writeSpeeds = id.modelCode == kModelCdr102 ? kSpeed1x | kSpeed2x : kSpeed1x | kSpeed2x | kSpeed4x;
    v.readSpeeds = kSpeed1x | kSpeed2x | kSpeed4x;
    // The shared tables: audio after data needs only 150 sectors track at once.
    DrvApplyCaps(&fresh, v, kDrvGapTrackAtOnce, kDrvGapDiscAtOnce);
    // Asked for a record, the drive may be a copy's source lent the
    // command request: the open recorder's own copy stays its own.
    if (out) *out = fresh;
    else g_yamaha.caps = fresh;
    return kErrOk;
}

EngineError Open(DriveIdentity* identity) {
    g_yamaha.caps = DriveCaps{};
    g_yamaha.disc = DiscInfo{};
    g_yamaha.table = nullptr;
    return DrvOpenFamily(&g_yamaha.caps, identity, &g_yamaha.cue, kCueBufferSize, GetCapabilities);
}

EngineError Close() {
    DrvCloseFamily(&g_yamaha.caps, &g_yamaha.cue);
    g_yamaha.disc = DiscInfo{};
    g_yamaha.table = nullptr;
    DrvCloseDevice();
    return kErrOk;
}

EngineError TestUnitReady() {
    DrvBeginCommand(Command(), 0x00, 6, 0, kScsiNoData);  // TEST UNIT READY
    return Execute();
}

int32_t DiscTypeOf(uint8_t status) {
    switch (status & 3) {
        case 0: return status & 0x04 ? kDiscCdDaOrRom : kDiscBlank;
        case 1: return kDiscCdDaOrRom;
        case 2: return kDiscCdRomXa;
        default: return kDiscCdi;
    }
}

EngineError DiscInfo_(DiscInfo* out) {
    std::memset(out, 0, sizeof *out);
    EngineError error = DrvStartStopUnit(MapStatus, 1);
    DiscStatus s;
    if (error == kErrOk) error = ReadDiscStatus(&s);
    if (error != kErrOk) return error;
    if (s.status == 0) return kErrNoDisc;
    uint8_t* cdb = BeginIn(0x42, 10, 12);  // READ SUB-CHANNEL, the drive's own format
    cdb[3] = 0xF0;
    cdb[8] = 12;
    if (Execute() == kErrOk) out->discSubType = Command()->buffer[7] & 0x7F;
    if ((error = ReadSessionToc(1, 4)) != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    out->discType = DiscTypeOf(s.status);
    out->recordable = s.status & 0x08 ? 1 : 0;
    out->sessions = std::min<int32_t>(d[3] != 0 ? d[3] : d[2], 99);
    cdb = BeginIn(0x43, 10, kTocBytes);  // READ TOC
    DrvPutBe16(cdb + 7, kTocBytes);      // 7-8: allocation length
    if ((error = ShortIsFine(Execute())) != kErrOk) return error;
    d = Command()->buffer;
    // The lead-out's entry after the last track's, where the answer holds it.
    const int32_t n = std::min<int32_t>(d[3], 99);
    const uint32_t given = std::min<uint32_t>(DrvGetBe16(d) + 2u, kTocBytes);
    if (8u * uint32_t(n) + 12 <= given) out->totalSectors = static_cast<int32_t>(DrvGetBe32(d + 8 * n + 8));
    TrackEntry next{};
    next.trackNumber = n + (out->recordable ? 1 : 0);
    int32_t tracks = 0, free = 0;
    if ((error = ReadTrackInfo(&next, &tracks, &free)) != kErrOk) return error;
    out->tracks = tracks;
    out->freeSectors = out->recordable ? free : 0;
    g_yamaha.disc = *out;
    return kErrOk;
}

EngineError SessionInfo_(SessionInfo* inOut) {
    EngineError error = DrvStartStopUnit(MapStatus, 1);
    DiscStatus s;
    if (error == kErrOk) error = ReadDiscStatus(&s);
    if (error != kErrOk) return error;
    if (s.status == 0) return kErrNoDisc;
    int32_t count = 0;
    if (ReadTrackInfo(nullptr, &count, nullptr) != kErrOk) count = 0;
    if ((error = ReadSessionToc(static_cast<uint8_t>(inOut->session), 28)) != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    const int32_t first = d[6];
    inOut->tracks = 0;
    if (first == 0 || first > 99) return kErrOk;
    int32_t tracks = d[22] != 0 ? d[22] - first : count - first + 1;
    tracks = std::clamp<int32_t>(tracks, 0, std::min(kTrackTableEntries, 100 - first));
    const bool cdi = (s.status & 3) == 3;
    for (int32_t i = 0, number = first; i < tracks && number <= 99; ++i, ++number) {
        TrackEntry* entry = DrvAddTrackEntry(inOut);
        if (!entry) break;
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

uint8_t AddressModeCode(uint32_t writeMode) {
    if (writeMode == 0) return 4;
    if (writeMode == 1) return 1;
    if (writeMode <= 5) return 2;
    return static_cast<uint8_t>(writeMode);
}

EngineError NextWritableAddress(uint32_t writeMode, int32_t, int32_t* sector) {
    uint8_t* cdb = BeginIn(0xE2, 10, 6);  // vendor NEXT WRITABLE ADDRESS
    cdb[3] = AddressModeCode(writeMode);
    cdb[8] = 6;  // allocation length
    const EngineError error = Execute();
    if (error == kErrOk) *sector = static_cast<int32_t>(DrvGetBe32(Command()->buffer + 1));
    return error;
}

EngineError PrepareWrite(TrackTableEntry* table, uint32_t count) {
    if (!table || count == 0 || count > kTrackTableEntries) return kErrInvalidParameter;
    g_yamaha.atOnce = false;
    table[0].writeMode = WriteModeOf(table[0].sectorType);
    g_yamaha.remaining.store(0);
    int32_t running = 0;
    EngineError error = NextWritableAddress(static_cast<uint32_t>(table[0].writeMode), 0, &running);
    if (error != kErrOk) return error;
    const bool atOnce = table[0].discAtOnce != 0;
    g_yamaha.atOnce = atOnce;
    const DriveIdentity& id = g_yamaha.caps.identity;
    int64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        TrackTableEntry& e = table[i];
        e.writeMode = WriteModeOf(e.sectorType);
        e.discAtOnce = atOnce ? 1 : 0;
        e.sessionFormat = atOnce ? table[0].sessionFormat : 0;
        e.postgapSectors = e.postgapMode = e.pregapSectors = 0;
        if (atOnce) {
            const int32_t gap = i == 0 ? 150 : DrvGap(id, 1, table[i - 1].writeMode, e.writeMode);
            if (i > 0) running += gap;
            DrvAssignAtOnceGap(&e, i > 0 ? table[i - 1].writeMode : 0, gap);
        } else if (i > 0) {
            running += DrvGap(id, 0, table[i - 1].writeMode, e.writeMode) + 2;
        }
        e.driverTrackOpen = 0;
        e.sectorsWritten = 0;
        e.startSector = running;
        e.trackNumber = g_yamaha.disc.tracks + static_cast<int32_t>(i) + 1;
        e.driveBlockSize = e.driveBlockLength = static_cast<int32_t>(BlockSizeOf(e.sectorType));
        total += e.totalSectors;
        running += e.totalSectors;
    }
    g_yamaha.remaining.store(total);
    g_yamaha.table = table;
    g_yamaha.trackCount = count;
    g_yamaha.countedOnSend = g_yamaha.advancePending = false;
    g_writeTrackIndex.store(0);
    return kErrOk;
}

// The data form and fifth byte of a track's cue items.
void CueForm(const TrackTableEntry& e, uint8_t* form, uint8_t* fifth) {
    const int32_t t = e.sectorType;
    if (e.writeMode == 0) {
        *form = *fifth = 0;
    } else if (e.writeMode == 1) {
        *form = 2;
        *fifth = 3;
    } else if (t == kSectorMode2 || t == kSectorMode2Raw) {
        *form = *fifth = 3;
    } else {
        *form = e.sessionFormat == kSessionCdi ? 4 : 5;
        *fifth = 3;
    }
}

uint8_t CueControl(const TrackTableEntry& e) { return static_cast<uint8_t>(DrvControlNibble(e) << 4); }

}  // namespace

EngineError YamahaBuildCueSheet(uint8_t* out, size_t capacity, const TrackTableEntry* table, uint32_t count,
                                size_t* length) {
    // Items: 2 catalog, the lead-in, per track 2 ISRC, a post-gap and 2 indexes, the lead-out.
    if (count == 0 || (2 + 1 + 5 * size_t(count) + 1) * 8 > std::min(capacity, kCueCapacity)) return kErrSubcodeValue;
    std::memset(out, 0, std::min(capacity, kCueCapacity));
    size_t n = 0;
    uint32_t at = 0;
    auto item = [&](uint8_t controlAdr, uint8_t track, uint8_t index, uint8_t form, uint8_t fifth, uint32_t time) {
        uint8_t* c = out + 8 * n++;
        DrvPutCueItem(c, controlAdr, track, index, form, time);
        c[4] = fifth;
    };
    const TrackTableEntry& first = table[0];
    if (first.upc[0]) {
        uint8_t* c = out + 8 * n++;
        c[0] = 0x02;
        std::memcpy(c + 1, first.upc, strnlen(first.upc, 7));
        c = out + 8 * n++;
        c[0] = 0x02;
        if (strnlen(first.upc, 13) > 7) std::memcpy(c + 1, first.upc + 7, strnlen(first.upc + 7, 6));
    }
    const int32_t format = first.sessionFormat;
    const uint8_t leadInForm = format == kSessionAudio ? 0 : format == kSessionCdi ? 4 : format == kSessionCdRomXa ? 5 : 2;
    item(static_cast<uint8_t>((CueControl(first) & ~0x20) | 1), 0, 0, leadInForm, 0, 0);
    uint8_t form = 0, fifth = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const TrackTableEntry& e = table[i];
        const uint8_t control = CueControl(e);
        const uint8_t track = static_cast<uint8_t>(i + 1);
        if (e.writeMode == 0 && e.isrc[0]) {
            for (int half = 0; half < 2; ++half) {
                uint8_t* c = out + 8 * n++;
                c[0] = static_cast<uint8_t>(control | 0x03);
                c[1] = DrvToBcd(track);
                const char* part = e.isrc + 6 * half;
                std::memcpy(c + 2, part, strnlen(part, 6));
            }
        }
        if (e.postgapSectors > 0 && i > 0) {
            item(static_cast<uint8_t>(CueControl(table[i - 1]) | 1), track, 0, form, fifth, at);
            at += static_cast<uint32_t>(e.postgapSectors);
        }
        CueForm(e, &form, &fifth);
        item(static_cast<uint8_t>(control | 1), track, 0, form, fifth, at);
        item(static_cast<uint8_t>(control | 1), track, 1, form, fifth, at + static_cast<uint32_t>(e.pregapSectors));
        at += static_cast<uint32_t>(e.pregapSectors + e.totalSectors);
    }
    item(static_cast<uint8_t>(CueControl(table[count - 1]) | 1), 0, 1, form, 0, at);
    out[8 * (n - 1) + 1] = 0xAA;  // the lead-out
    *length = 8 * n;
    return kErrOk;
}

namespace {

// Zero sectors, or for data the gap pattern in every sector, in pieces
// of the gap buffer; a piece the drive is too busy for is written again
// within the bounds.
EngineError WriteGapSectors(const TrackTableEntry& e, uint32_t sectors, uint32_t block, int32_t writeMode) {
    const uint32_t perPiece = std::max<uint32_t>(kGapPiece / std::max<uint32_t>(block, 1), 1);
    uint8_t* buffer = Command()->buffer;
    std::memset(buffer, 0, size_t(perPiece) * block);
    if (writeMode != 0) {
        uint8_t pattern[13];
        DrvGapPattern(e, pattern);
        const size_t offset = writeMode <= 2 ? 0 : 8;
        for (uint32_t s = 0; s < perPiece; ++s) std::memcpy(buffer + size_t(s) * block + offset, pattern, sizeof pattern);
    }
    Clock& clock = GetClock();
    while (sectors > 0) {
        const uint32_t piece = std::min(sectors, perPiece);
        const uint32_t began = clock.TickMs();
        EngineError error = DrvWrite10(MapStatus, 0, 0, static_cast<uint16_t>(piece), piece * block, 0);
        for (int again = 0; EngineCode(error) == kErrBusyReissue; ++again) {
            if (again >= kYamahaGapRewriteLimit || uint32_t(clock.TickMs() - began) >= kYamahaGapRewriteLimitMs)
                return MakeEngineError(kErrScsi, kTsTimeout, EngineAsc(error));
            clock.SleepMs(kYamahaGapRewritePauseMs);
            error = DrvWrite10(MapStatus, 0, 0, static_cast<uint16_t>(piece), piece * block, 0);
        }
        if (error != kErrOk) return error;
        sectors -= piece;
    }
    return kErrOk;
}

EngineError GapFill(uint32_t index) {
    const TrackTableEntry& e = g_yamaha.table[index];
    if (e.postgapSectors > 0 && index > 0) {
        const TrackTableEntry& previous = g_yamaha.table[index - 1];
        const EngineError error = WriteGapSectors(previous, static_cast<uint32_t>(e.postgapSectors),
                                                  static_cast<uint32_t>(previous.driveBlockSize), 0);
        if (error != kErrOk) return error;
    }
    if (e.pregapSectors <= 0) return kErrOk;
    return WriteGapSectors(e, static_cast<uint32_t>(e.pregapSectors), static_cast<uint32_t>(e.driveBlockSize),
                           e.writeMode);
}

// The write parameters, cue sheet and write-track command a track needs
// before its first buffer, and the gaps before it on a run at once.
EngineError SetUpTrack(uint32_t index) {
    TrackTableEntry& e = g_yamaha.table[index];
    if (e.speed == kSpeed4x && Model() == kModelCdr102) e.speed = kSpeed2x;
    else if (e.speed != kSpeed1x && e.speed != kSpeed2x && e.speed != kSpeed4x) e.speed = kSpeed1x;
    if (g_yamaha.atOnce && index > 0) {
        const EngineError error = GapFill(index);
        return error != kErrOk ? error : DrvWaitForWrite(MapStatus);
    }
    DiscStatus s;
    EngineError error = ReadDiscStatus(&s);
    if (error == kErrOk)
        error = SetWriteParams(s, static_cast<uint32_t>(e.driveBlockSize), e.speed, e.testWrite != 0,
                               g_yamaha.atOnce ? 4 : 0);
    if (error != kErrOk) return error;
    if (g_yamaha.atOnce) {
        size_t length = 0;
        if ((error = YamahaBuildCueSheet(g_yamaha.cue, kCueCapacity, g_yamaha.table, g_yamaha.trackCount, &length)) !=
            kErrOk)
            return error;
        std::memcpy(Command()->buffer, g_yamaha.cue, length);
        uint8_t* cdb = DrvBeginCommand(Command(), 0xEA, 10, static_cast<uint32_t>(length), kScsiDataOut);  // vendor CUE SHEET
        DrvPutBe16(cdb + 7, static_cast<uint16_t>(length));  // 7-8: length
        if ((error = Execute()) != kErrOk) return error;
    }
    error = DrvWriteTrackCmd(MapStatus, 0, IsMixed(e) ? 1 : 0, e.writeMode, e.preEmphasis);
    if (error != kErrOk || !g_yamaha.atOnce) return error;
    if ((error = GapFill(0)) != kErrOk) return error;
    return MapStatus(Command());
}

void CountWritten(TrackTableEntry& entry, uint32_t sectors) {
    std::atomic_ref<int32_t>(entry.sectorsWritten)
        .fetch_add(static_cast<int32_t>(sectors), std::memory_order_relaxed);
}

EngineError WriteBuffer(uint8_t* buffer, uint32_t sectors, uint8_t retry) {
    // A track at once that ended with the last buffer: the next buffer is
    // the next track's (a retry of that last one is still its own).
    if (!retry && g_yamaha.advancePending) {
        g_yamaha.advancePending = false;
        const int32_t ended = g_writeTrackIndex.load();
        if (ended >= 0 && static_cast<uint32_t>(ended) + 1 < g_yamaha.trackCount) g_writeTrackIndex.store(ended + 1);
    }
    // A buffer counted when it was sent is not counted again on its retry.
    const bool counted = retry && g_yamaha.countedOnSend;
    g_yamaha.countedOnSend = false;
    const int32_t index = g_writeTrackIndex.load();
    if (!g_yamaha.table || !buffer || index < 0 || static_cast<uint32_t>(index) >= g_yamaha.trackCount)
        return kErrInvalidParameter;
    TrackTableEntry& e = g_yamaha.table[index];
    const bool lastTrack = static_cast<uint32_t>(index) + 1 == g_yamaha.trackCount;
    if (!e.driverTrackOpen) {
        e.driverTrackOpen = 1;
        const EngineError error = SetUpTrack(static_cast<uint32_t>(index));
        if (error != kErrOk) return error;
    }
    ScsiRequest* r = Command();
    const size_t capacity = r->bufferSize > 0 ? static_cast<size_t>(r->bufferSize) : 0;
    const size_t largest = static_cast<size_t>(sectors) * static_cast<uint32_t>(e.driveBlockSize);
    if (largest > capacity || sectors > 0xFFFF) return kErrInvalidParameter;
    size_t bytes = largest;
    if (e.writeMode == 0) {
        std::memcpy(r->buffer, buffer, largest);
    } else {
        bytes = SectConvert(r->buffer, buffer, static_cast<SectorType>(e.sectorType),
                            static_cast<uint32_t>(e.driveBlockSize), 0, sectors, 0, 0);
        if (bytes == 0) return kErrInvalidParameter;
    }
    EngineError error = DrvWrite10(MapStatus, 0, IsMixed(e) ? 1 : 0, static_cast<uint16_t>(sectors),
                                   static_cast<uint32_t>(bytes), 1);
    if (error != kErrOk) return error;
    // One that ends a track at once or the disc is counted only once it
    // succeeded, so that its retry ends the track as the first try would.
    if (counted) {
        g_yamaha.countedOnSend = true;
        return kErrOk;
    }
    const bool endsDisc = g_yamaha.atOnce && int64_t(sectors) >= g_yamaha.remaining.load();
    const bool endsTrack = int64_t(e.sectorsWritten) + sectors >= e.totalSectors;
    if (endsDisc || (endsTrack && !g_yamaha.atOnce)) {
        error = DrvWaitForWrite(MapStatus);
        const EngineError cache = error == kErrOk ? DrvSyncCache(MapStatus) : kErrOk;
        if (error == kErrOk) error = cache;
        if (error != kErrOk) return error;
        CountWritten(e, sectors);
        g_yamaha.remaining.fetch_sub(sectors);
        if (!lastTrack) g_writeTrackIndex.store(index + 1);
        return kErrOk;
    }
    CountWritten(e, sectors);
    g_yamaha.remaining.fetch_sub(sectors);
    g_yamaha.countedOnSend = true;
    g_yamaha.advancePending = endsTrack;
    return kErrOk;
}

EngineError FinishWrite(EngineError) {
    const EngineError write = DrvWaitForWrite(MapStatus);
    const EngineError second = g_yamaha.atOnce ? DrvStartStopUnit(MapStatus, 0) : DrvSyncCache(MapStatus);
    (void)DrvWaitForWrite(MapStatus);
    TestUnitReady();
    g_yamaha.remaining.store(0);
    return write != kErrOk ? write : second;
}

EngineError CloseSession(int32_t closeType, uint8_t leaveOpen) {
    DiscStatus s;
    EngineError error = ReadDiscStatus(&s);
    if (error == kErrOk) error = SetWriteParams(s, 2048, s.speed, false, 0);
    if (error != kErrOk) return error;
    int32_t mode = kTrackMode2Mixed;
    if (closeType == 4) DrvFirstTrackMode(TrackInfoOfEntry, &mode);
    uint8_t* cdb = DrvBeginCommand(Command(), 0xE9, 10, 0, kScsiNoData, 500);  // vendor FIXATION
    cdb[8] = static_cast<uint8_t>(DrvFixationCode(closeType, mode) + (leaveOpen ? 8 : 0));
    return DrvSendPosted(Command(), MapStatus);
}

EngineError GetIsrc(uint32_t track, char* out) {
    if (Model() == kModelCdr100) return kErrFunctionNotAvailable;
    return DrvReadSubQText(Command(), MapStatus, 3, static_cast<uint8_t>(track), 12, out, 22);
}

// The bar code output is left as the caller gave it.
EngineError GetUpcBarcode(char* catalog, char*) {
    if (Model() == kModelCdr100) return kErrFunctionNotAvailable;
    return DrvReadSubQText(Command(), MapStatus, 2, 0, 13, catalog, 22);
}

// The drive's own eject, whatever is asked.
EngineError MoveMedium(int32_t) {
    DrvBeginCommand(Command(), 0xE7, 10, 0, kScsiNoData);  // vendor EJECT
    return Execute();
}

EngineError LockMedium(uint8_t lock) {
    DrvPreventRemoval(Command(), lock);
    return MapStatus(Command());
}

EngineError SetReadMode(int32_t mode, int32_t speed, DriveCaps* caps) {
    const DriveCaps saved = g_yamaha.caps;
    if (caps) g_yamaha.caps = *caps;
    if (mode < kReadAudio || mode > kReadForm2) mode = kReadMode1;
    const uint32_t block = mode == kReadAudio ? 2352 : mode >= kReadMode2 ? 2336 : 2048;
    if (speed == 0 || (speed & g_yamaha.caps.identity.readSpeeds) != speed ||
        (speed != kSpeed1x && speed != kSpeed2x && speed != kSpeed4x))
        speed = mode == kReadAudio ? kSpeed1x : kSpeed4x;
    DiscStatus s;
    EngineError error = ReadDiscStatus(&s);
    if (error == kErrOk) error = SetWriteParams(s, block, speed, true, 0);
    // Reads go to the drive this read mode was set on, which is the one
    // the command request names (a copy's source recorder lends it).
    const ScsiRequest& command = *Command();
    DrvAddressRequest(&g_drvSession.read, command.hostAdapter, command.target, command.lun);
    if (error == kErrOk) {
        g_yamaha.readMode = mode;
        g_yamaha.readBlockSize = block;
    }
    if (caps) g_yamaha.caps = saved;
    return error;
}

EngineError ReadPiece(ScsiRequest* r, uint32_t sector, uint32_t n, void*) {
    return DrvReadRetried(r, ExecuteOn, g_yamaha.readMode == kReadAudio, sector, n, g_yamaha.readBlockSize,
                          kReadAttempts);
}

uint32_t g_readSector = 0;  // the first sector of the piece being delivered

size_t Deliver(uint8_t* out, const uint8_t* in, uint32_t n, uint32_t blockSize) {
    return DrvDeliverReadBlocks(g_yamaha.readMode, out, in, n, blockSize, &g_readSector);
}

EngineError ReadBlocks(uint32_t start, uint32_t count, uint8_t* buffer) {
    if (!buffer) return kErrInvalidParameter;
    g_readSector = start;
    return DrvReadInPieces(&g_drvSession.read, start, count, g_yamaha.readBlockSize, buffer, ReadPiece, nullptr,
                           Deliver);
}

}  // namespace

const DriverOps YamahaDriver = {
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

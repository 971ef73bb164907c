// JvcDriver: the recorders that are given every write's address and have
// the sub-code of every region (pre-gap, post-gap, track start, track body)
// registered beforehand through a sector range (0xB3) and a sub-code
// descriptor (0xC2); the host sends the table of contents itself, for a
// track-at-once session before its fixation (0xE3) and for a disc at once
// before its data. Models 30, 32, 35 and 36 of the recorder table, refined
// to 31, 33 and 34 by firmware. Every count taken from a drive's answer is
// bounded by the answer and by the 100 track entries.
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

// Serves as both the cleared size and the allocation length of the two big reads in ReadToc. It
// has to fit the 16-bit length field of their command blocks (32768 is 0x8000), and the command
// buffer must hold that much.
constexpr uint32_t kTocBytes = 32768;
// Upper limit of one gap write. It gives 13 audio sectors of 2352 bytes a piece, 16 of 2048 or 14
// of 2336.
constexpr uint32_t kGapBuffer = 32768;
// Counts the first try too: ReadPiece tries once and then passes this less one, so an ordinary
// failure gets 1 + 10 tries.
constexpr int kReadAttempts = 11;
constexpr EngineError kErrEmptySession = 183;

// Filled by ReadToc from each program memory entry in turn, so the last one read stays.
// PrepareWrite takes from it the control bits, mode and number for the post-gap that goes before
// the first new track.
struct LastTrack {
    int32_t number = 0, start = 0;
    uint8_t fourChannel = 0, preEmphasis = 0, copy = 0;
    int32_t writeMode = 0;
};

// State carried between calls. Open and Close reset it as a whole. ReadToc leaves lastGap and last
// for PrepareWrite, PrepareWrite leaves the flags and the table for the writing calls, and
// SetReadMode leaves the mode and block size for ReadBlocks.
struct JvcState {
    DriveCaps caps;
    DiscInfo disc{};
    SessionInfo session{};
    LastTrack last;
    // Gap that follows the last track known so far, 150 or more. Any value but 150 makes
    // PrepareWrite give the next track-at-once track a post-gap of 75 sectors.
    int32_t lastGap = 150;
    bool wholeDisc = false, sessionAtOnce = false;
    // Borrowed from the caller of PrepareWrite, not copied. It must stay alive and in place until
    // the recording is over, because WriteBuffer and FinishWrite change its entries.
    TrackTableEntry* table = nullptr;
    uint32_t trackCount = 0;
    int32_t readMode = 1;
    uint32_t readBlockSize = 2048;
    bool firstRead = false;
};
JvcState g_jvc;

ScsiRequest* Command() { return &g_drvSession.command; }
int32_t Model() { return g_jvc.caps.identity.modelCode; }
bool AtOnce() { return g_jvc.wholeDisc || g_jvc.sessionAtOnce; }
bool LongForms() { return Model() >= 32; }  // 12-byte vendor commands, sub-code items

constexpr DrvSenseRow A(uint8_t asc, uint8_t code) { return DrvSenseAnyAscq(asc, code); }
// Pairs an additional sense code with an engine code, and several sense codes may share one. The
// row written out in full covers a span, 0xC1 to 0xC7, with every qualifier. ReadPiece depends on
// the codes 168 and 192, so changing those rows also changes its retries.
constexpr DrvSenseRow kSense[] = {
    A(0x00, 0), A(0x8C, 0), A(0xAD, 0),
    A(0x83, 140), A(0x93, 140), A(0x97, 140), A(0x99, 140), A(0x9A, 140), A(0xB7, 140),
    A(0x09, 142), A(0x92, 142), A(0xB9, 142), A(0xBF, 142),
    A(0x40, 143), A(0x44, 143), A(0x4B, 143), A(0x80, 143), A(0x9F, 143),
    A(0x49, 144), A(0x4A, 144), A(0x4C, 144),
    A(0x04, 146), A(0x05, 146), A(0xD0, 146),
    A(0x29, 147), A(0x8B, 148), A(0x11, 160), A(0x17, 161),
    A(0x03, 165), A(0x12, 165), A(0x85, 165), A(0x87, 165), A(0xB8, 165), A(0xBC, 165), A(0xBD, 165),
    A(0x02, 166), A(0x06, 166), A(0x15, 166), A(0xB1, 166), A(0xB2, 166),
    A(0x14, 167), A(0x21, 167), A(0x84, 167), A(0x86, 167), A(0xB0, 167), A(0xB3, 167),
    A(0x63, 168), A(0xB5, 168), {0xC1, 0xC7, 0x00, 0xFF, 168},
    A(0xBA, 175), A(0x64, 189), A(0xD7, 192), A(0xB6, 193), A(0x28, 200),
    A(0x3A, 201), A(0x81, 201), A(0x82, 201),
    A(0x90, 204), A(0xCD, 204), A(0xCE, 204), A(0xCF, 204),
    A(0xA5, 209),
    A(0x8E, 210), A(0x8F, 210), A(0x94, 210), A(0x95, 210), A(0x96, 210),
    A(0x20, 221), A(0x22, 221), A(0x24, 221), A(0x26, 221), A(0x2C, 221), A(0x43, 221), A(0x48, 221),
    A(0x7F, 221), A(0x8A, 221), A(0xC0, 221),
    A(0x08, 223), A(0x45, 223), A(0x47, 223), A(0x91, 223), A(0xD1, 223),
    A(0x25, 224), A(0x98, 234), A(0x9B, 240), A(0x9C, 240), A(0xAF, 242), A(0xB4, 242),
    A(0x2A, 248), A(0xCC, 250),
};

// The mapped error can still be asked for its sense code. ReadToc tests EngineAsc for single sense
// codes that share an engine code here, such as 0x8F and 0x94 among the rows for 210.
EngineError MapStatus(ScsiRequest* request) {
    return DrvMapSenseTable(request, kSense, sizeof kSense / sizeof kSense[0], false);
}
// Takes the request as an argument because block reads run on g_drvSession.read, while Run is tied
// to the command request.
EngineError Execute(ScsiRequest* r) { return DrvExecute(r, MapStatus); }
EngineError Run() { return Execute(Command()); }

// Clearing the buffer first means a short answer leaves zeros behind it and not bytes of the
// previous command. Whatever the caller had prepared in the buffer is lost. The returned pointer
// is the command block, for the caller to complete.
uint8_t* BeginIn(uint8_t opcode, uint8_t cdbLength, uint32_t length) {
    std::memset(Command()->buffer, 0, length);
    return DrvBeginCommand(Command(), opcode, cdbLength, length, kScsiDataIn);
}

EngineError TestUnitReady() {
    DrvBeginCommand(Command(), 0x00, 6, 0, kScsiNoData);  // TEST UNIT READY
    return Run();
}

// 0xE1 track end, 0xE3 fixation, 0xE4 write start, 0xEC calibration.
uint8_t* Vendor(uint8_t opcode, int32_t timeout = -1) {
    return DrvBeginCommand(Command(), opcode, LongForms() ? 12 : 6, 0, kScsiNoData, timeout);
}
// Sent ahead of each group of Range and SendDescriptor calls: before a post-gap, before a pre-gap,
// before the at-once layout and before the track end.
EngineError WriteStart() {
    Vendor(0xE4)[5] = 0x80;
    return Run();
}
EngineError Calibrate() {
    Vendor(0xEC);
    return Run();
}

// ---- mode parameters

struct Mode {
    uint8_t mediumType = 0, density = 0;
    uint32_t blockLength = 0;
    int32_t speed = kSpeed1x;
};

// Two reads: the first gives medium type, density and block length, the second, from model 32 on,
// the speed. Models 30 and 31 report 1x without being asked. If the second read fails, the first
// three fields are already filled in.
EngineError ModeSense(Mode* out) {
    uint8_t* cdb = BeginIn(0x1A, 6, 20);  // MODE SENSE(6)
    cdb[2] = 1;                           // page 1
    cdb[4] = 20;                          // allocation length
    EngineError error = Run();
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    out->mediumType = d[1];
    out->density = d[4];
    out->blockLength = DrvGetBe32(d + 8);
    out->speed = kSpeed1x;
    if (Model() <= 31) return kErrOk;
    cdb = BeginIn(0x1A, 6, 16);  // MODE SENSE(6)
    cdb[2] = 0x31;               // page 0x31: speed
    cdb[4] = 16;
    if ((error = Run()) != kErrOk) return error;
    // Byte 14 follows the 4-byte header, the 8-byte block descriptor and the page's code and
    // length. A value not listed keeps the 1x set above.
    switch (Command()->buffer[14]) {
        case 0: out->speed = kSpeed1x; break;
        case 1: out->speed = kSpeed2x; break;
        case 2: case 0xFF: out->speed = kSpeed4x; break;
        default: break;
    }
    return kErrOk;
}

// Fills the 4-byte header and the 8-byte block descriptor at the start of a MODE SELECT list.
// Bytes it does not set keep their contents, so the caller has to clear the first 12 beforehand.
void Descriptor(uint8_t* p, int32_t writeMode, uint8_t mediumType) {
    static constexpr uint8_t kDensity[6] = {4, 1, 0xC1, 0x83, 0x83, 0x82};
    static constexpr uint32_t kLength[6] = {2352, 2048, 2336, 2336, 2336, 2336};
    // The clamp keeps the index inside both six-entry tables. Mode 0 is audio with 2352 bytes,
    // mode 1 has 2048, and 2 to 5 have 2336 and differ only in density.
    const int32_t m = std::clamp(writeMode, 0, 5);
    p[1] = mediumType;
    p[3] = 8;  // block descriptor length
    // Models 30 and 31 take density 0x82 for modes 3 and 4, where the later ones take 0x83.
    p[4] = (m == 3 || m == 4) && Model() <= 31 ? 0x82 : kDensity[m];
    DrvPutBe32(p + 8, kLength[m]);
}

// Expects the parameter list to be in the command buffer already. The result of the MODE SELECT is
// kept before TEST UNIT READY goes out, so the second command cannot replace the error returned.
EngineError SelectThenSettle(uint8_t length, uint8_t byte1) {
    uint8_t* cdb = DrvBeginCommand(Command(), 0x15, 6, length, kScsiDataOut);  // MODE SELECT(6)
    cdb[1] = byte1;                                                          // PF
    cdb[4] = length;                                                         // parameter list length
    const EngineError error = Run();
    if (EngineAsc(error) == 0) (void)TestUnitReady();  // its answer is not used
    return error;
}

// Changes the block format alone. No page is sent, so test write, at-once and speed are not sent
// again in the middle of a recording. It overwrites the first 12 bytes of the command buffer, so
// gap data must be filled in after this call.
EngineError SetBlockMode(int32_t writeMode) {
    uint8_t* p = Command()->buffer;
    std::memset(p, 0, 12);
    Descriptor(p, writeMode, 0x83);
    return SelectThenSettle(12, Model() == 30 ? 0 : 0x10);
}

// Decides the length of the list in SetWriteParams as well as its contents. On model 36 it follows
// the disc-at-once ability that GetCapabilities derives from the firmware revision.
bool HasAtOncePage() { return (Model() >= 33 && Model() <= 35) || (Model() == 36 && g_jvc.caps.identity.discAtOnce); }

// Sends descriptor and pages in one list, whose length must equal the parts appended below: 12 for
// header and descriptor, 3 for page 0x21, 9 for page 0x22, 4 for page 0x31. Model 34 gets 12 + 3 +
// 9 + 4 = 28, model 32 gets 12 + 3 + 4 = 19, model 31 gets 15 and model 30 only the 12.
EngineError SetWriteParams(uint8_t mediumType, int32_t speed, int32_t writeMode, uint8_t test) {
    const int32_t model = Model();
    const uint8_t length = model == 30 ? 12 : model == 31 ? 15 : HasAtOncePage() ? 28 : 19;
    uint8_t* p = Command()->buffer;
    std::memset(p, 0, length);
    Descriptor(p, writeMode, mediumType);
    size_t at = 12;
    if (model >= 31) {
        p[at] = 0x21, p[at + 1] = 1, p[at + 2] = test ? 3 : 0;  // page 0x21: test write
        at += 3;
    }
    if (HasAtOncePage()) {
        p[at] = 0x22, p[at + 1] = 7;                            // page 0x22: at once
        // Session at once is tested first, so it wins if both flags are set. SetReadMode and
        // CloseSession clear the flags around their call to have 0 sent here.
        p[at + 4] = g_jvc.sessionAtOnce ? 4 : g_jvc.wholeDisc ? 2 : 0;
        at += 9;
    }
    if (model >= 32) {
        p[at] = 0x31, p[at + 1] = 2;                            // page 0x31: speed
        // Speeds other than 2x and 4x are sent as 0, the value for 1x.
        p[at + 2] = speed == kSpeed2x ? 1 : speed == kSpeed4x ? 2 : 0;
    }
    return SelectThenSettle(length, 0x10);
}

// ---- the table of contents and the program memory

EngineError ReadToc(DiscInfo* disc, SessionInfo* s, int32_t* nextWritable, int32_t writeMode) {
    // Forgets the gap found by an earlier read. Only the program memory part below raises it to
    // 225, so on a disc without such tracks PrepareWrite starts from the plain 150.
    g_jvc.lastGap = 150;
    *nextWritable = 0;
    disc->tracks = 0;
    const DriveIdentity& id = g_jvc.caps.identity;
    uint8_t* cdb = BeginIn(0x43, 10, kTocBytes);            // READ TOC
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(kTocBytes));  // 7-8: allocation length
    cdb[9] = 0x80;                                          // control byte: Q entries
    EngineError error = Run();
    const uint8_t* toc = Command()->buffer;
    bool typeSeen = false;
    int32_t leadOut = 0;
    if (error == kErrOk) {
        disc->sessions = std::min<int32_t>(toc[3], 99);
        const uint32_t entries = DrvRawTocEntries(toc, kTocBytes);
        for (uint32_t i = 0; i < entries; ++i) {
            // Each raw entry has 11 bytes: session in byte 0, control bits in byte 1, the point in
            // byte 3, a time in bytes 4 to 6 and another in bytes 8 to 10. The times are BCD.
            const uint8_t* e = toc + 4 + 11 * i;
            const uint8_t point = e[3], control = e[1] & 0x0F;
            const int32_t p = DrvBcdMsfToLba(e + 8);
            // Only the first A0 entry sets the disc type. Later sessions bring their own A0, which
            // must not change it.
            if (point == 0xA0) {
                if (!typeSeen) {
                    if (e[9] == 0x00) disc->discType = kDiscCdDaOrRom;
                    if (e[9] == 0x10) disc->discType = kDiscCdi;
                    if (e[9] == 0x20) disc->discType = kDiscCdRomXa;
                    *nextWritable = 0;
                }
                typeSeen = true;
            } else if (point == 0xA2) {
                // The session's last track ends at its lead-out, whether the
                // entry comes before the tracks (as in the lead-in) or after.
                if (e[0] == s->session) leadOut = p - 150;
                // Each lead-out entry overwrites the total, so the last one stands unless a B0
                // entry replaces it.
                disc->totalSectors = p - 150;
            } else if (point == 0xB0) {
                // Three 0xFF bytes mean that no further session can follow, and the address then
                // keeps its value. A nonzero address also makes the program memory be read below
                // and the disc count as recordable.
                if (!(e[4] == 0xFF && e[5] == 0xFF && e[6] == 0xFF)) *nextWritable = DrvBcdMsfToLba(e + 4);
                disc->totalSectors = p;
            } else if (point == 0x00 || point == 0xA1 || point == 0xC0 || point > 0x99) {
                continue;
            } else {
                // The disc total counts the tracks of all sessions, but only those of the
                // requested session get an entry. A track that finds the entry table full is still
                // counted.
                ++disc->tracks;
                if (e[0] != s->session) continue;
                TrackEntry* t = DrvAddTrackEntry(s);
                if (!t) continue;
                t->trackNumber = DrvFromBcd(point);
                t->session = s->session;
                // Disc time 00:02:00 is 150 sectors and becomes address 0.
                t->startSector = p - 150;
                t->mode = control & 4 ? kTrackMode1 : kTrackAudio;
                t->preEmphasis = control & 4 ? 0 : control & 1;
                t->fourChannel = control & 4 ? 0 : (control & 8 ? 1 : 0);
                t->copyPermitted = control & 2 ? 1 : 0;
                if (s->tracks > 1) {
                    TrackEntry& previous = s->track[s->tracks - 2];
                    // Assumes a 150-sector gap for now: starts 0 and 10150 give 10000. The pass
                    // after the loop corrects pairs that have another gap.
                    previous.lengthSectors = t->startSector - previous.startSector - 150;
                }
            }
        }
        // Has to wait until all entries are read, since the lead-out entry may stand on either
        // side of the tracks. No gap is taken off, because the last track runs right up to the
        // lead-out.
        if (s->tracks > 0 && leadOut != 0) {
            TrackEntry& t = s->track[s->tracks - 1];
            t.lengthSectors = leadOut - t.startSector;
        }
        for (int32_t i = 1; i < s->tracks; ++i) {
            TrackEntry& previous = s->track[i - 1];
            // The unary plus turns the field into an int value, so that std::min gets two
            // arguments of one type.
            const int32_t a = std::min(+previous.mode, 5), b = std::min(+s->track[i].mode, 5);
            // Takes off what the real gap has beyond 150. With a gap of 225 the 10000 from above
            // becomes 9925. Two audio tracks in a row are left as they are.
            if (a != 0 || b != 0) previous.lengthSectors -= DrvGap(id, 0, a, b) - 150;
        }
    } else if (EngineAsc(error) != 0x8F && EngineAsc(error) != 0x94) {
        return error;
    }
    const int32_t tocTracks = disc->tracks;
    int32_t pmTracks = 0;
    // The program memory is of interest only if there is no table of contents or the disc can
    // still take a session. A closed disc skips the command.
    if (tocTracks == 0 || *nextWritable != 0) {
        uint8_t* pm = BeginIn(0xC4, 10, kTocBytes);             // vendor PROGRAM MEMORY
        DrvPutBe16(pm + 7, static_cast<uint16_t>(kTocBytes));   // 7-8: allocation length
        error = Run();
        if (error == kErrOk) {
            const uint8_t* d = Command()->buffer;
            // The length field does not count its own two bytes. A field of 22 gives 24 bytes,
            // less the 4-byte header 20, so 2 entries. The test for at least 4 keeps the unsigned
            // subtraction from wrapping.
            const uint32_t length = std::min<uint32_t>(DrvGetBe16(d) + 2u, kTocBytes);
            const uint32_t entries = length >= 4 ? (length - 4) / 10 : 0;
            for (uint32_t i = 0; i < entries; ++i) {
                const uint8_t* e = d + 4 + 10 * i;
                const int32_t number = DrvFromBcd(e[2]);
                // The buffer was cleared before the read, so an unused tail decodes to track 0 and
                // ends the list here.
                if (number < 1 || number > 99) break;
                ++pmTracks;
                TrackEntry* t = nullptr;
                // A number already in the table reuses its entry, so a repeated track overwrites
                // the earlier data and does not appear twice.
                for (int32_t k = 0; k < s->tracks; ++k)
                    if (s->track[k].trackNumber == number) t = &s->track[k];
                if (!t && !(t = DrvAddTrackEntry(s))) continue;
                const uint8_t control = e[0] & 0x0F;
                t->trackNumber = number;
                t->session = s->session;
                t->startSector = DrvBcdMsfToLba(e + 7) - 150;
                // The end time comes first in the entry, at byte 3, and the start at byte 7. An
                // end of 00:15:25 is 1150, less 150 is 1000; with a start at 0 the track has 1000
                // sectors.
                t->lengthSectors = DrvBcdMsfToLba(e + 3) - 150 - t->startSector;
                t->copyPermitted = control & 2 ? 1 : 0;
                if (control & 4) {
                    t->mode = disc->discType == kDiscCdDaOrRom ? kTrackMode1 : kTrackForm1;
                } else {
                    t->mode = kTrackAudio;
                    t->preEmphasis = control & 1;
                    t->fourChannel = control & 8 ? 1 : 0;
                }
                if (disc->discType == kDiscBlank) disc->discType = kDiscCdDaOrRom;
                // The next track starts after this one and its gap: 0 + 1000 + 150 = 1150. If the
                // change from this track's mode to the one about to be written needs 225, the
                // result is 1225 and the wider gap is remembered. This is why the result depends
                // on writeMode.
                int32_t next = t->startSector + t->lengthSectors + 150;
                if (DrvGap(id, 0, std::min(+t->mode, 5), std::clamp(writeMode, 0, 5)) == 225) {
                    next += 75;
                    g_jvc.lastGap = 225;
                }
                *nextWritable = std::max(*nextWritable, next);
                g_jvc.last = {t->trackNumber, t->startSector, t->fourChannel, t->preEmphasis, t->copyPermitted,
                              std::min(+t->mode, 5)};
            }
            disc->tracks = std::max(+disc->tracks, tocTracks + pmTracks);
        } else if (EngineAsc(error) != 0x90 && EngineAsc(error) != 0xB5) {
            return error;
        }
    }
    // Recordable: the table names where the next session may go, the
    // program memory holds an open session's tracks, or nothing is there.
    if (*nextWritable != 0 || pmTracks > 0 || (disc->tracks == 0 && disc->sessions == 0)) {
        disc->recordable = 1;
        // Counts the open session as well. A blank disc therefore reports 1, and CloseSession can
        // use the count as the number of the session to close.
        ++disc->sessions;
    }
    // Track modes are settled only here, when the disc type is known: Mode 1 on an audio, ROM or
    // still untyped disc, Form 1 on the others. It has to run before the blank type is replaced
    // below or accept both, as it does.
    for (int32_t i = 0; i < s->tracks; ++i)
        if (s->track[i].mode != kTrackAudio)
            s->track[i].mode = disc->discType == kDiscCdDaOrRom || disc->discType == kDiscBlank ? kTrackMode1 : kTrackForm1;
    if (disc->discType == kDiscBlank && disc->tracks > 0) disc->discType = kDiscCdDaOrRom;
    return kErrOk;
}

// Uses only the first four bytes of the answer. On an error the value is set to 0, so it is
// defined either way.
EngineError ReadCapacity(uint8_t control, int32_t* value) {
    uint8_t* cdb = BeginIn(0x25, 10, 8);  // READ CAPACITY
    cdb[9] = control;                     // 0x80: the vendor's second value
    const EngineError error = Run();
    *value = error == kErrOk ? static_cast<int32_t>(DrvGetBe32(Command()->buffer)) : 0;
    return error;
}

// Starts the unit, then rebuilds the disc and the first session from nothing, because ReadToc adds
// to what it is given. The copy in g_jvc.disc, from which PrepareWrite numbers new tracks, changes
// only if everything worked.
EngineError DiscInfo_(DiscInfo* out) {
    EngineError error = DrvStartStopUnit(MapStatus, 1);
    if (error != kErrOk) return error;
    std::memset(out, 0, sizeof *out);
    std::memset(&g_jvc.session, 0, sizeof g_jvc.session);
    g_jvc.session.session = 1;
    int32_t next = 0;
    if ((error = ReadToc(out, &g_jvc.session, &next, 1)) != kErrOk) return error;
    int32_t capacity = 0, second = 0;
    if ((error = ReadCapacity(0, &capacity)) != kErrOk) return error;
    if ((error = ReadCapacity(0x80, &second)) != kErrOk) return error;
    if (Model() == 30) {
        Mode mode;
        // Model 30 replaces the vendor's second value. With bit 0x80 set in the medium type the
        // sum below is always 333225, since the capacity cancels out; otherwise it is the capacity
        // alone.
        second = ModeSense(&mode) == kErrOk && (mode.mediumType & 0x80) ? 333225 - capacity : 0;
    }
    // Used only when the table of contents gave no total. The session count already includes the
    // open session, so 2 here means one finished session before it.
    if (out->totalSectors == 0) {
        out->totalSectors = capacity + second;
        if (out->recordable && out->sessions > 2) out->totalSectors += 2250;
        if (out->recordable && out->sessions == 2) out->totalSectors += 6750;
    }
    // With a total of 333000 and a next address of 1150 this leaves 333000 - 1150 - 75 = 331775
    // sectors. A full disc gives 0, never a negative number.
    if (out->recordable) out->freeSectors = std::max(out->totalSectors - next - 75, 0);
    g_jvc.disc = *out;
    return kErrOk;
}

EngineError SessionInfo_(SessionInfo* s) {
    EngineError error = DrvStartStopUnit(MapStatus, 1);
    if (error != kErrOk) return error;
    DiscInfo disc{};
    int32_t next = 0;
    // The session wanted comes in through the structure itself and has to be saved before the
    // clearing. ReadToc fills a local disc, so g_jvc.disc stays as it was, but lastGap and last
    // are updated.
    const int32_t session = s->session;
    std::memset(s, 0, sizeof *s);
    s->session = session;
    return ReadToc(&disc, s, &next, 1);
}

// The write mode matters because the gap after the last track depends on both modes. The call also
// replaces g_jvc.session, lastGap and last, and PrepareWrite relies on the latter two right
// afterwards.
EngineError NextWritableAddress(uint32_t writeMode, int32_t, int32_t* sector) {
    DiscInfo disc{};
    std::memset(&g_jvc.session, 0, sizeof g_jvc.session);
    g_jvc.session.session = 1;
    return ReadToc(&disc, &g_jvc.session, sector, static_cast<int32_t>(writeMode));
}

// ---- capabilities, open and close


EngineError GetCapabilities(DriveCaps* out) {
    // Everything is built in a local copy, so a failed inquiry or an unsupported model leaves the
    // current capabilities untouched.
    DriveCaps fresh;
    const EngineError error = DrvInquireIdentity(&fresh, g_jvc.caps.identity, 44, MapStatus, &JvcDriver);
    if (error != kErrOk) return error;
    DriveIdentity& id = fresh.identity;
    const char* r = id.revision;
    int32_t model = id.modelCode;
    if (model != 30 && model != 32 && model != 35 && model != 36) return kErrNotSupported;
    // The inquiry yields only 30, 32, 35 or 36, and the revision text splits two of them. A 30
    // starting with J becomes 31. A 32 whose first character is above 1 becomes 34, one starting
    // with 134 becomes 33, and the rest stay 32.
    if (model == 30 && r[0] == 'J') model = 31;
    if (model == 32 && r[0] > '1') model = 34;
    else if (model == 32 && std::strncmp(r, "134", 3) == 0) model = 33;
    id.modelCode = model;
    struct Row {
        int32_t audio;
        uint8_t atOnce, test, sessionAtOnce;
        int32_t write, read;
    };
    // One row for each model from 30 to 36, in that order, indexed by model less 30. The check and
    // the refinement above keep the index in range. The last two columns are bit masks of speeds,
    // tested with AND in SetUpTrack and SetReadMode.
    static constexpr Row kRows[] = {
        {2, 0, 0, 0, 1, 1}, {2, 0, 1, 0, 1, 1}, {2, 0, 1, 0, 3, 3}, {2, 1, 1, 1, 3, 3},
        {3, 1, 1, 1, 3, 3}, {3, 1, 1, 1, 3, 11}, {3, 0, 1, 0, 11, 11},
    };
    const Row& row = kRows[model - 30];
    DrvCapsValues v;
    v.audioCaps = row.audio;
    v.familyFlag1 = 1;
    v.discAtOnce = row.atOnce;
    // Replaces the table's 0 for model 36 by a test of the revision, whose second character is not
    // looked at: 1.0A has no disc at once, while 1.0B, 1.1A and anything starting with 2 have it.
    if (model == 36)
        v.discAtOnce = r[0] > '1' || (r[0] == '1' && r[2] > '0') || (r[0] == '1' && r[2] == '0' && r[3] >= 'B');
    v.testWrite = row.test;
    v.sessionAtOnce = row.sessionAtOnce;
    // The driver reads neither ISRC nor catalog number back: it says so.
    v.subcodeCaps = 0;
    v.writeSpeeds = row.write;
    v.readSpeeds = row.read;
    DrvApplyCaps(&fresh, v, kDrvGapTrackAtOnceByKind, kDrvGapDiscAtOnce);
    g_jvc.caps = fresh;
    if (out) *out = fresh;
    return kErrOk;
}

EngineError Open(DriveIdentity* identity) {
    // Starts from defaults, so no table pointer, flag or gap of a previously opened drive
    // survives.
    g_jvc = JvcState{};
    return DrvOpenFamily(&g_jvc.caps, identity, nullptr, 0, GetCapabilities);
}

// The capabilities are handed to DrvCloseFamily before the reset wipes them, and the device is
// closed last. Close reports success whatever these calls did.
EngineError Close() {
    DrvCloseFamily(&g_jvc.caps, nullptr);
    g_jvc = JvcState{};
    DrvCloseDevice();
    return kErrOk;
}

EngineError MoveMedium(int32_t operation) {
    uint8_t* cdb = DrvBeginCommand(Command(), 0x1B, 6, 0, kScsiNoData);  // START STOP UNIT
    // Value 1 starts the unit, 2 ejects. Only operation 20000 on model 36 starts it, and every
    // other combination ejects.
    cdb[4] = Model() == 36 && operation == 20000 ? 1 : 2;              // start, or eject
    return Run();
}

EngineError LockMedium(uint8_t lock) {
    DrvPreventRemoval(Command(), lock);
    return MapStatus(Command());
}

// Succeeds without touching the output, so a caller finds its buffer as it left it.
EngineError NoIsrc(uint32_t, char*) { return kErrOk; }
EngineError NoUpc(char*, char*) { return kErrOk; }

// ---- reading

EngineError SetReadMode(int32_t mode, int32_t speed, DriveCaps* caps) {
    // Capabilities passed in stand in for the driver's own during this call, since Model and
    // SetWriteParams read the global ones. There is no early return below, so the saved set is put
    // back after an error as well.
    const DriveCaps saved = g_jvc.caps;
    if (caps) g_jvc.caps = *caps;
    g_jvc.firstRead = true;
    if (mode < kReadAudio || mode > kReadForm2) mode = kReadMode1;
    Mode m;
    EngineError error = ModeSense(&m);
    const DriveIdentity& id = g_jvc.caps.identity;
    // The speed is a bit mask here. Zero or a speed outside the drive's mask is replaced by a
    // default: 1x for audio and for models 30 and 31, otherwise 2x for data up to model 34 and 4x
    // from 35 on.
    if (speed == 0 || (speed & id.readSpeeds) != speed) {
        const bool audio = mode == kReadAudio;
        if (Model() <= 31) speed = kSpeed1x;
        else if (Model() >= 35) speed = audio ? kSpeed1x : kSpeed4x;
        else speed = audio ? kSpeed1x : kSpeed2x;
    }
    const int32_t writeMode = mode == kReadAudio ? 0 : mode == kReadMode1 ? 1 : 2;
    const bool atOnce = g_jvc.wholeDisc, session = g_jvc.sessionAtOnce;
    // Cleared for the one call so that the at-once page is sent with 0, then restored, so that
    // setting up a read does not change the kind of recording prepared.
    g_jvc.wholeDisc = g_jvc.sessionAtOnce = false;
    if (error == kErrOk) error = SetWriteParams(m.mediumType, speed, writeMode, 0);
    g_jvc.wholeDisc = atOnce;
    g_jvc.sessionAtOnce = session;
    if (error == kErrOk) {
        g_jvc.readMode = mode;
        // Later reads depend on these two values, so they change only once the drive has accepted
        // the mode.
        g_jvc.readBlockSize = mode == kReadAudio ? 2352 : mode == kReadMode1 ? 2048 : 2336;
        DrvAddressRequest(&g_drvSession.read, id.hostAdapter, id.target, id.lun);
    }
    if (caps) g_jvc.caps = saved;
    return error;
}

EngineError ReadPiece(ScsiRequest* r, uint32_t sector, uint32_t n, void*) {
    const bool audio = g_jvc.readMode == kReadAudio;
    EngineError error = DrvReadRetried(r, Execute, audio, sector, n, g_jvc.readBlockSize, 1);
    // The first audio read after the mode is set may find the drive not
    // yet switched: once more, uncounted.
    if (audio && g_jvc.firstRead && EngineCode(error) == 192)
        error = DrvReadRetried(r, Execute, audio, sector, n, g_jvc.readBlockSize, 1);
    g_jvc.firstRead = false;
    // Codes 168 and 192 are returned at once, and any other error gets the remaining ten tries.
    if (error != kErrOk && EngineCode(error) != 168 && EngineCode(error) != 192)
        error = DrvReadRetried(r, Execute, audio, sector, n, g_jvc.readBlockSize, kReadAttempts - 1);
    return error;
}

// Audio and Mode 1 sectors are copied as read. The other modes arrive as 2336 bytes and are
// expanded to kRawSectorSize, so the caller's buffer needs that much for each sector. The return
// value is the number of bytes produced.
size_t Deliver(uint8_t* out, const uint8_t* in, uint32_t n, uint32_t blockSize) {
    const size_t bytes = static_cast<size_t>(n) * blockSize;
    if (g_jvc.readMode <= kReadMode1) {
        std::memcpy(out, in, bytes);
        return bytes;
    }
    const SectorType from = g_jvc.readMode == kReadMode2 ? kSectorForm2Cooked : kSectorMixedCooked;
    return SectConvert(out, in, from, kRawSectorSize, 0, n, 0, 0);
}

EngineError ReadBlocks(uint32_t start, uint32_t count, uint8_t* buffer) {
    if (!buffer) return kErrInvalidParameter;
    return DrvReadInPieces(&g_drvSession.read, start, count, g_jvc.readBlockSize, buffer, ReadPiece, nullptr, Deliver);
}

// ---- sub-code registration

EngineError Range(int32_t first, int32_t count) {
    // Names the sectors to which the next descriptor applies, so each Range must be followed by
    // its SendDescriptor. A start before the program area goes out in two's complement: -150 is
    // sent as 0xFFFFFF6A.
    uint8_t* cdb = DrvBeginCommand(Command(), 0xB3, 12, 0, kScsiNoData);  // vendor SECTOR RANGE
    DrvPutBe32(cdb + 2, static_cast<uint32_t>(first));                  // 2-5: first sector
    DrvPutBe32(cdb + 6, static_cast<uint32_t>(count));                  // 6-9: sectors
    return Run();
}

EngineError SendDescriptor(uint8_t p, uint8_t control, int32_t track, uint8_t index, const char* upc = nullptr,
                           const char* isrc = nullptr) {
    uint8_t* d = Command()->buffer;
    // 34 bytes is the longest list: a 4-byte position item and 15 bytes each for the catalog
    // number and the ISRC.
    std::memset(d, 0, 34);
    d[0] = p;                                              // P flag
    // The high half holds the control bits and the low half the item kind: 1 for position, 2 for
    // the catalog number, 3 for the ISRC. Byte 0 of the two added items stays zero from the
    // clearing.
    d[1] = static_cast<uint8_t>(control << 4 | 1);
    d[2] = DrvToBcd(static_cast<uint32_t>(track) % 100);
    d[3] = DrvToBcd(index);
    size_t length = 4;
    // Models below 32 get the position item alone, and a catalog number or ISRC is dropped without
    // an error.
    if (LongForms() && upc && upc[0]) {
        d[length + 1] = static_cast<uint8_t>(control << 4 | 2);
        // Digits are sent as their values, one to a byte, while the ISRC below goes out as
        // characters. Both copies stop at the end of a shorter text.
        for (size_t i = 0; i < 13 && upc[i]; ++i) d[length + 2 + i] = DrvDigitValue(upc[i]);
        length += 15;
    }
    if (LongForms() && isrc && isrc[0]) {
        d[length + 1] = static_cast<uint8_t>(control << 4 | 3);
        std::memcpy(d + length + 2, isrc, strnlen(isrc, 12));
        length += 15;
    }
    uint8_t* cdb = DrvBeginCommand(Command(), 0xC2, 10, static_cast<uint32_t>(length), kScsiDataOut);  // vendor SUB-CODE
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(length));                                                // 7-8: length
    return Run();
}

// JvcIndexTrack: the track's first sector and its body.
EngineError IndexTrack(const TrackTableEntry& e, bool after) {
    const uint8_t control = DrvControlNibble(e);
    // Before writing, the planned length counts. At the track end it is the number of sectors
    // really written, taken as at least 300.
    int32_t n = after ? std::max(e.sectorsWritten, 300) : e.totalSectors;
    EngineError error = Range(e.startSector, 1);
    if (error == kErrOk) error = SendDescriptor(1, control, e.trackNumber, 1, e.upc, e.isrc);
    // The body range reaches two sectors past the data. For a track at 0 with 1000 sectors it
    // covers 1 to 1001, which includes the two sectors PrepareWrite reserves after every
    // track-at-once track.
    if (error == kErrOk) error = Range(e.startSector + 1, n + 1);
    if (error == kErrOk) error = SendDescriptor(0, control, e.trackNumber, 1);
    return error;
}

// Synchronous WRITE(10) of `count` sectors from `address`, the buffer as
// it stands, in pieces of the buffer; control 0x80 but on the last piece
// with `lastZero`.
EngineError WritePieces(int32_t address, int32_t count, uint32_t block, bool lastZero) {
    // The block size must lie between 1 and 32768, or there is no usable number of sectors a
    // piece. A count of zero or less writes nothing and succeeds.
    const int32_t per = static_cast<int32_t>(kGapBuffer / block);
    while (count > 0) {
        const int32_t n = std::min(count, per);
        const EngineError error =
            DrvWrite10Control(MapStatus, static_cast<uint32_t>(address), lastZero && n == count ? 0 : 0x80,
                              static_cast<uint16_t>(n), static_cast<uint32_t>(n) * block, 0);
        if (error != kErrOk) return error;
        address += n;
        count -= n;
    }
    return kErrOk;
}

// The gap filler sector of a data track copied through the buffer.
void FillPattern(const TrackTableEntry& e, uint32_t block) {
    uint8_t* b = Command()->buffer;
    std::memset(b, 0, kGapBuffer);
    uint8_t pattern[13];
    DrvGapPattern(e, pattern);
    // From mode 3 on, the pattern starts at byte 8 and the bytes before it stay zero; in lower
    // modes it starts the sector.
    std::memcpy(b + (e.writeMode >= 3 ? 8 : 0), pattern, sizeof pattern);
    // Repeats the first sector through the buffer, whole sectors only, so WritePieces can send
    // several at a time without refilling.
    for (uint32_t at = block; at + block <= kGapBuffer; at += block) std::memcpy(b + at, b, block);
}

EngineError TaoGaps(uint32_t index) {
    TrackTableEntry& e = g_jvc.table[index];
    GetClock().SleepMs(2000);
    EngineError error = kErrOk;
    Mode mode;
    if (e.postgapSectors > 0) {
        // The old track's post-gap lies before the new track's pre-gap. With a start of 1227, a
        // pre-gap of 150 and a post-gap of 75 it begins at 1002.
        const int32_t start = e.startSector - e.pregapSectors - e.postgapSectors;
        error = WriteStart();
        if (error == kErrOk) error = Range(start, e.postgapSectors);
        // Registered with the number and control bits of the track before, as index 1, so this
        // region still belongs to that track.
        if (error == kErrOk) error = SendDescriptor(0, static_cast<uint8_t>(e.postgapControl), e.postgapTrack, 1);
        if (error == kErrOk) error = SetBlockMode(e.postgapMode);
        if (error == kErrOk) error = ModeSense(&mode);
        if (error != kErrOk) return error;
        // Must come after the descriptor and mode commands, because they all use this same buffer
        // and would overwrite the zeros.
        std::memset(Command()->buffer, 0, kGapBuffer);
        const bool data = e.postgapMode != 0;
        // For data the first 5 and the last 2 sectors are left out, although all 75 were
        // registered: 68 sectors are written from start + 5. Control 0 on the last piece ends this
        // write before the pre-gap begins with its own write start.
        error = WritePieces(start + (data ? 5 : 0), e.postgapSectors - (data ? 7 : 0), mode.blockLength, true);
        if (error != kErrOk) return error;
    }
    if (e.pregapSectors <= 0) return kErrOk;
    const int32_t start = e.startSector - e.pregapSectors;
    error = WriteStart();
    if (error == kErrOk) error = Range(start, e.pregapSectors);
    if (error == kErrOk) error = SendDescriptor(1, DrvControlNibble(e), e.trackNumber, 0);
    // Start and body are registered together with the pre-gap, because the track's data follows
    // the gap without another write start.
    if (error == kErrOk) error = IndexTrack(e, false);
    if (error == kErrOk) error = SetBlockMode(e.writeMode);
    if (error == kErrOk) error = ModeSense(&mode);
    if (error != kErrOk) return error;
    const uint32_t block = std::max<uint32_t>(mode.blockLength, 1);
    if (e.writeMode != 0) {
        FillPattern(e, block);
        // A data pre-gap also leaves out its first 5 sectors, so 145 of 150 are written. Its last
        // piece keeps control 0x80 because the track's own sectors come next.
        return WritePieces(start + 5, e.pregapSectors - 5, block, false);
    }
    std::memset(Command()->buffer, 0, kGapBuffer);
    return WritePieces(start, e.pregapSectors, block, false);
}

EngineError DaoGaps(uint32_t index) {
    TrackTableEntry& e = g_jvc.table[index];
    const int32_t pregapStart = e.startSector - e.pregapSectors;
    EngineError error = kErrOk;
    // The post-gap is written as zeros in the previous track's block size, so it has to go out
    // before the mode is switched below.
    if (e.postgapSectors > 0 && index > 0) {
        const TrackTableEntry& previous = g_jvc.table[index - 1];
        std::memset(Command()->buffer, 0, kGapBuffer);
        error = WritePieces(pregapStart - e.postgapSectors, e.postgapSectors,
                            static_cast<uint32_t>(previous.driveBlockSize), false);
        if (error != kErrOk) return error;
    }
    // The mode is sent only where it changes, and always for the first track. It uses the command
    // buffer, so the gap contents are filled in afterwards.
    if (index == 0 || g_jvc.table[index - 1].writeMode != e.writeMode)
        if ((error = SetBlockMode(e.writeMode)) != kErrOk) return error;
    if (e.pregapSectors <= 0) return kErrOk;
    const uint32_t block = static_cast<uint32_t>(e.driveBlockSize);
    if (e.writeMode != 0)
        FillPattern(e, block);
    else
        std::memset(Command()->buffer, 0, kGapBuffer);
    return WritePieces(pregapStart, e.pregapSectors, block, false);
}

// JvcDaoLayout: every region registered at the starts the preparation
// laid out, then the disc's table of contents.
EngineError DaoLayout() {
    EngineError error = WriteStart();
    if (error != kErrOk) return error;
    TrackTableEntry* table = g_jvc.table;
    const uint32_t count = g_jvc.trackCount;
    // The first pre-gap of 150 sectors begins here, which puts the first track at 0. After the
    // loop this variable holds the start of the lead-out.
    int32_t a = -150;
    for (uint32_t i = 0; i < count; ++i) {
        TrackTableEntry& e = table[i];
        const uint8_t control = DrvControlNibble(e);
        if (e.postgapSectors > 0 && i > 0) {
            if ((error = Range(a, e.postgapSectors)) != kErrOk) return error;
            // This region carries the control bits of the track before but already the new track's
            // number, with index 0.
            if ((error = SendDescriptor(1, DrvControlNibble(table[i - 1]), e.trackNumber, 0)) != kErrOk) return error;
            a += e.postgapSectors;
        }
        if (e.pregapSectors > 0) {
            if ((error = Range(a, e.pregapSectors)) != kErrOk) return error;
            if ((error = SendDescriptor(1, control, e.trackNumber, 0)) != kErrOk) return error;
            a += e.pregapSectors;
        }
        // The starts were laid out the same way, gaps first: nothing the
        // feeders read is changed from this thread.
        if (e.startSector != a) return kErrInvalidParameter;
        // The first sector is registered alone, with the P flag and the track's codes, and the
        // remaining totalSectors - 1 without them.
        if ((error = Range(a, 1)) != kErrOk) return error;
        if ((error = SendDescriptor(1, control, e.trackNumber, 1, e.upc, e.isrc)) != kErrOk) return error;
        if ((error = Range(a + 1, e.totalSectors - 1)) != kErrOk) return error;
        if ((error = SendDescriptor(0, control, e.trackNumber, 1)) != kErrOk) return error;
        a += e.totalSectors;
    }
    // The table of contents: A0, A1, A2, then the tracks.
    bool audio = false, data = false;
    for (uint32_t i = 0; i < count; ++i) (table[i].writeMode == 0 ? audio : data) = true;
    const uint8_t typeByte = table[0].sessionFormat == 3 ? 0x10 : table[0].sessionFormat == 4 ? 0x20 : 0;
    uint8_t* t = Command()->buffer;
    // 3 leading bytes, three 5-byte entries for A0 to A2, and 5 bytes a track: 10 tracks give 68.
    const size_t length = 5 * count + 18;
    std::memset(t, 0, length);
    uint8_t* p = t + 3;
    // Bit 4 of the control half marks data. One data track or a nonzero disc type sets it for A0,
    // while one audio track clears it for A1 and the lead-out. A mixed disc gets 0x41 and 0x01.
    const uint8_t a0 = typeByte || data ? 0x41 : 0x01, a1 = audio ? 0x01 : 0x41;
    p[0] = a0, p[1] = 0xA0, p[2] = DrvToBcd(1), p[3] = typeByte, p[4] = 0;
    p += 5;
    p[0] = a1, p[1] = 0xA1, p[2] = DrvToBcd(count), p[3] = 0, p[4] = 0;
    p += 5;
    p[0] = a1, p[1] = 0xA2;
    DrvLbaToBcdMsf(p + 2, static_cast<uint32_t>(a + 150));
    p += 5;
    for (uint32_t i = 0; i < count; ++i, p += 5) {
        p[0] = static_cast<uint8_t>(DrvControlNibble(table[i]) << 4 | 1);
        p[1] = DrvToBcd(static_cast<uint32_t>(table[i].trackNumber) % 100);
        DrvLbaToBcdMsf(p + 2, static_cast<uint32_t>(table[i].startSector + 150));
    }
    uint8_t* cdb = DrvBeginCommand(Command(), 0xC2, 10, static_cast<uint32_t>(length), kScsiDataOut);  // vendor SUB-CODE
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(length));
    return Run();
}

// Runs when the first buffer of a track arrives. The first track sets up the whole recording, and
// later ones only switch mode and write their gaps. At once, the complete layout goes out before
// the first gap sector. Calibration is left out for a test write.
EngineError SetUpTrack(uint32_t index) {
    TrackTableEntry& e = g_jvc.table[index];
    if ((e.speed & g_jvc.caps.identity.writeSpeeds) != e.speed || e.speed == 0) e.speed = kSpeed1x;
    if (index > 0) return AtOnce() ? DaoGaps(index) : TaoGaps(index);
    Mode mode;
    EngineError error = kErrOk;
    if (AtOnce()) {
        if (!e.testWrite) error = Calibrate();
        if (error == kErrOk) error = ModeSense(&mode);
        if (error == kErrOk) error = SetWriteParams(mode.mediumType, e.speed, e.writeMode, e.testWrite);
        if (error == kErrOk) error = DaoLayout();
        if (error == kErrOk) error = DaoGaps(0);
        return error;
    }
    error = WriteStart();
    if (error == kErrOk) error = ModeSense(&mode);
    if (error == kErrOk) error = SetWriteParams(mode.mediumType, e.speed, e.writeMode, e.testWrite);
    if (error == kErrOk && !e.testWrite) error = Calibrate();
    if (error == kErrOk) error = TaoGaps(0);
    return error;
}

// The track end of track at once: the body registered as written, 0xE1.
EngineError EndTrack(const TrackTableEntry& e) {
    (void)TestUnitReady();
    (void)TestUnitReady();
    EngineError error = WriteStart();
    // The range is registered again with the real length, so sectorsWritten has to be up to date
    // before this function is called.
    if (error == kErrOk) error = IndexTrack(e, true);
    if (error == kErrOk) {
        Vendor(0xE1);
        error = Run();
    }
    return error;
}

EngineError PrepareWrite(TrackTableEntry* table, uint32_t count) {
    if (!table || count == 0 || count > kTrackTableEntries) return kErrInvalidParameter;
    TrackTableEntry& first = table[0];
    // Worked out ahead of the loop because the next writable address depends on it.
    first.writeMode = DrvSixWriteMode(first.sectorType);
    g_jvc.wholeDisc = first.discAtOnce || (first.sessionAtOnce && first.sessionFlag2);
    g_jvc.sessionAtOnce = first.sessionAtOnce && !first.sessionFlag2;
    if (AtOnce() && !g_jvc.caps.identity.discAtOnce) return kErrDrvNoSuchFunction;
    int32_t a = 0;
    EngineError error = NextWritableAddress(static_cast<uint32_t>(first.writeMode), 0, &a);
    if (error != kErrOk) return error;
    const DriveIdentity& id = g_jvc.caps.identity;
    // Comes from the last successful DiscInfo_, as NextWritableAddress reads into its own local
    // disc. New tracks are numbered on from this count.
    const int32_t tracks = g_jvc.disc.tracks;
    for (uint32_t i = 0; i < count; ++i) {
        TrackTableEntry& e = table[i];
        e.writeMode = DrvSixWriteMode(e.sectorType);
        e.driverTrackOpen = 0;
        e.sectorsWritten = 0;
        e.trackNumber = tracks + static_cast<int32_t>(i) + 1;
        e.driveBlockSize = e.driveBlockLength = e.writeMode == 0 ? 2352 : e.writeMode == 1 ? 2048 : 2336;
        e.postgapSectors = e.postgapMode = e.postgapControl = e.postgapTrack = 0;
        if (AtOnce()) {
            // The gap lies before the track's start: the space check and the
            // starts reported count it where it is.
            const int32_t gap = i == 0 ? 150 : DrvGap(id, 1, table[i - 1].writeMode, e.writeMode);
            DrvAssignAtOnceGap(&e, i > 0 ? table[i - 1].writeMode : 0, gap);
            if (i > 0) a += gap;
            e.startSector = a;
            a += e.totalSectors;
            continue;
        }
        e.startSector = a;
        // Two sectors are reserved after each track, then the gap is added below. A track of 1000
        // sectors at 0 is followed by one at 1152, or at 1227 if the gap is 225.
        a += e.totalSectors + 2;
        // lastGap still describes the gap before this track: from ReadToc for the first, from the
        // previous round for the others. Above 150, the extra 75 sectors become a post-gap
        // described like the track before.
        if (g_jvc.lastGap != 150) {
            e.postgapSectors = 75;
            if (i == 0) {
                e.postgapMode = g_jvc.last.writeMode;
                TrackTableEntry before{};
                before.writeMode = g_jvc.last.writeMode;
                before.fourChannel = g_jvc.last.fourChannel;
                before.preEmphasis = g_jvc.last.preEmphasis;
                before.copyPermitted = g_jvc.last.copy;
                e.postgapControl = DrvControlNibble(before);
                e.postgapTrack = g_jvc.last.number;
            } else {
                e.postgapMode = table[i - 1].writeMode;
                e.postgapControl = DrvControlNibble(table[i - 1]);
                e.postgapTrack = table[i - 1].trackNumber;
            }
        }
        e.pregapSectors = 150;
        // The last track has no successor, so its gap is worked out as if another of the same mode
        // followed.
        const int32_t next = i + 1 < count ? DrvSixWriteMode(table[i + 1].sectorType) : e.writeMode;
        const int32_t gap = DrvGap(id, 0, e.writeMode, next);
        g_jvc.lastGap = gap;
        a += gap;
    }
    // Stored only after every check has passed. On an early error the driver keeps the table it
    // had before.
    g_jvc.table = table;
    g_jvc.trackCount = count;
    g_writeTrackIndex.store(0);
    return kErrOk;
}

EngineError WriteBuffer(uint8_t* buffer, uint32_t sectors, uint8_t) {
    const int32_t index = g_writeTrackIndex.load();
    if (!g_jvc.table || !buffer || index < 0 || static_cast<uint32_t>(index) >= g_jvc.trackCount)
        return kErrInvalidParameter;
    TrackTableEntry& e = g_jvc.table[index];
    if (!e.driverTrackOpen) {
        // Set before the setup runs, so a setup that failed is not repeated by the next buffer.
        e.driverTrackOpen = 1;
        const EngineError error = SetUpTrack(static_cast<uint32_t>(index));
        if (error != kErrOk) return error;
    }
    ScsiRequest* r = Command();
    // Checks the size as the drive will receive it, before anything is copied into the command
    // buffer. The sector count must also fit the 16-bit transfer length.
    const size_t largest = static_cast<size_t>(sectors) * static_cast<uint32_t>(e.driveBlockSize);
    if (largest > static_cast<size_t>(std::max(r->bufferSize, 0)) || sectors > 0xFFFF) return kErrInvalidParameter;
    size_t bytes = largest;
    if (e.writeMode == 0) {
        std::memcpy(r->buffer, buffer, largest);
    } else {
        bytes = SectConvert(r->buffer, buffer, static_cast<SectorType>(e.sectorType),
                            static_cast<uint32_t>(e.driveBlockSize), 0, sectors, 0, 0);
        if (bytes == 0) return kErrInvalidParameter;
    }
    const uint32_t address = static_cast<uint32_t>(e.startSector + e.sectorsWritten);
    const bool last = static_cast<uint32_t>(index) + 1 == g_jvc.trackCount;
    // Added in 64 bits, so the sum cannot overflow near the end of the int range.
    const bool ends = static_cast<int64_t>(e.sectorsWritten) + sectors >= e.totalSectors;
    EngineError error;
    // Sectors inside a track go out without waiting, and so do the last ones of an at-once track
    // that has a successor, since the drive must see no end there.
    if (!ends || (AtOnce() && !last)) {
        error = DrvWrite10Control(MapStatus, address, 0x80, static_cast<uint16_t>(sectors),
                                  static_cast<uint32_t>(bytes), 1);
        if (error != kErrOk) return error;
        if (!ends) {
            std::atomic_ref<int32_t>(e.sectorsWritten).fetch_add(static_cast<int32_t>(sectors));
            return kErrOk;
        }
    }
    if (ends && !(AtOnce() && !last)) {
        // Audio track at once (not on model 36) ends with two zero sectors.
        const bool trailing = !AtOnce() && e.writeMode == 0 && Model() != 36;
        error = DrvWrite10Control(MapStatus, address, trailing ? 0x80 : 0, static_cast<uint16_t>(sectors),
                                  static_cast<uint32_t>(bytes), 0);
        if (error == kErrOk && trailing) {
            std::memset(r->buffer, 0, 2 * 2352);
            error = DrvWrite10Control(MapStatus, address + sectors, 0, 2, 2 * 2352, 0);
        }
        if (error != kErrOk) return error;
    } else {
        // The outstanding write must be finished before the next track's setup reuses the command
        // request and its buffer.
        error = DrvWaitForWrite(MapStatus);
        if (error != kErrOk) return error;
    }
    // Comes before EndTrack, which registers the track with this count.
    std::atomic_ref<int32_t>(e.sectorsWritten).fetch_add(static_cast<int32_t>(sectors));
    if (!AtOnce()) error = EndTrack(e);
    // Advances even if the track end failed. After the last track the index stays on it, so
    // FinishWrite still finds an entry.
    if (!last) g_writeTrackIndex.store(index + 1);
    return error;
}

EngineError FinishWrite(EngineError) {
    // Finishes an outstanding write before the request is used again; neither its result nor the
    // argument affects what follows.
    const EngineError write = DrvWaitForWrite(MapStatus);
    (void)write;
    EngineError result = kErrOk;
    const int32_t index = std::max(g_writeTrackIndex.load(), 0);
    if (g_jvc.table && static_cast<uint32_t>(index) < g_jvc.trackCount) {
        TrackTableEntry& e = g_jvc.table[index];
        // Writes one block directly behind the sectors counted so far, with control 0. The block
        // holds whatever the buffer contains. If it succeeds it is counted, so the track end
        // registers it too.
        result = DrvWrite10Control(MapStatus, static_cast<uint32_t>(e.startSector + e.sectorsWritten), 0, 1,
                                   static_cast<uint32_t>(e.driveBlockSize), 0);
        if (result == kErrOk) ++e.sectorsWritten;
        if (!AtOnce()) {
            // The track end is sent even if that write failed, and the first error is the one
            // returned.
            const EngineError ended = EndTrack(e);
            if (result == kErrOk) result = ended;
        }
    }
    (void)TestUnitReady();
    return result;
}

// Prepares the drive for a plain Mode 1 write at its current speed, calibrates, reads the disc and
// its open session afresh, sends the table of contents and then starts the fixation. Each step
// depends on the one before, so an error ends the sequence.
EngineError CloseSession(int32_t closeType, uint8_t leaveOpen) {
    Mode mode;
    EngineError error = ModeSense(&mode);
    const bool atOnce = g_jvc.wholeDisc, session = g_jvc.sessionAtOnce;
    g_jvc.wholeDisc = g_jvc.sessionAtOnce = false;
    if (error == kErrOk) error = SetWriteParams(mode.mediumType, mode.speed, 1, 0);
    g_jvc.wholeDisc = atOnce;
    g_jvc.sessionAtOnce = session;
    if (error == kErrOk) error = Calibrate();
    if (error == kErrOk) error = DiscInfo_(&g_jvc.disc);
    if (error != kErrOk) return error;
    SessionInfo& s = g_jvc.session;
    std::memset(&s, 0, sizeof s);
    // ReadToc has counted the open session, so the total is also its number. It goes into the
    // structure because SessionInfo_ takes its input from there.
    s.session = std::max(+g_jvc.disc.sessions, 1);
    if ((error = SessionInfo_(&s)) != kErrOk) return error;
    // The entries below use the first and the last track, so an empty list cannot go on.
    if (s.tracks <= 0) return kErrEmptySession;
    bool audio = false, data = false;
    for (int32_t i = 0; i < s.tracks; ++i) (s.track[i].mode == kTrackAudio ? audio : data) = true;
    // The same buffer received the answers of the reads above, so the table can be built only now.
    uint8_t* t = Command()->buffer;
    const size_t length = 5 * static_cast<size_t>(s.tracks) + 18;
    std::memset(t, 0, length);
    uint8_t* p = t + 3;
    for (int32_t i = 0; i < s.tracks; ++i, p += 5) {
        const TrackEntry& k = s.track[i];
        uint8_t control = k.mode != kTrackAudio ? 4 : static_cast<uint8_t>((k.fourChannel ? 8 : 0) | (k.preEmphasis ? 1 : 0));
        if (k.copyPermitted) control |= 2;
        p[0] = static_cast<uint8_t>(control << 4 | 1);
        p[1] = DrvToBcd(static_cast<uint32_t>(k.trackNumber) % 100);
        DrvLbaToBcdMsf(p + 2, static_cast<uint32_t>(k.startSector + 150));
    }
    // Only close type 1 without data tracks marks A0 as audio. Unlike the at-once table, this one
    // puts the tracks before A0 to A2 and gives the lead-out the control bits of A0.
    const uint8_t a0 = closeType == 1 && !data ? 0x01 : 0x41, a1 = audio ? 0x01 : 0x41;
    const TrackEntry& lastTrack = s.track[s.tracks - 1];
    p[0] = a0, p[1] = 0xA0, p[2] = DrvToBcd(static_cast<uint32_t>(s.track[0].trackNumber) % 100);
    p[3] = closeType == 3 ? 0x10 : closeType == 4 ? 0x20 : 0;
    p += 5;
    p[0] = a1, p[1] = 0xA1, p[2] = DrvToBcd(static_cast<uint32_t>(lastTrack.trackNumber) % 100);
    p += 5;
    p[0] = a0, p[1] = 0xA2;
    // A last track at 0 with 1000 sectors puts the lead-out at 1150, which is 00:15:25.
    DrvLbaToBcdMsf(p + 2, static_cast<uint32_t>(lastTrack.startSector + lastTrack.lengthSectors + 150));
    uint8_t* cdb = DrvBeginCommand(Command(), 0xC2, 10, static_cast<uint32_t>(length), kScsiDataOut);  // vendor SUB-CODE
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(length));
    if ((error = Run()) != kErrOk) return error;
    Vendor(0xE3, 500)[5] = leaveOpen ? 0 : 0x80;  // fixation; 0x80 closes the disc
    // Sent with DrvSendPosted and not with Run; the driver table names DrvPollCloseSession for
    // following the close.
    return DrvSendPosted(Command(), MapStatus);
}

}  // namespace

// Gives other source files access to the mapping, which is local to this file's unnamed namespace.
EngineError JvcMapStatus(ScsiRequest* request) { return MapStatus(request); }

// The entries are matched to DriverOps by position, so their order must follow that structure.
// Neighbours with the same signature could be swapped without a compiler error.
const DriverOps JvcDriver = {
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
    NoIsrc,
    MoveMedium,
    DrvTransportMediumAbsent,
    SetReadMode,
    ReadBlocks,
    Close,
    DrvRecoverAbsent,
    NoUpc,
    DrvReservedZero,
    DrvReservedZero,
    DrvPollCloseSession,
    DrvIdleZero,
    LockMedium,
    DrvPositionToElementAbsent,
    DrvScanStorageElementsAbsent,
};

// Source drives and audio playback: the bus scan for readers, the table of
// contents, the per-vendor set-up for audio and data reads, the reads with
// retries, and the play, pause, stop and sub-channel calls. The exports use
// the engine's own request, re-addressed to each call's device; the scan
// and the table of contents use requests of their own.
#include "engine/device/source_drives.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/instance.h"
#include "engine/core/port.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_scan.h"
#include "engine/device/drv_session.h"
#include "engine/device/recorder_table.h"
#include "engine/device/sector_format.h"
#include "engine/include/zor_recorder.h"

// Carries the outcome of ZorSetReadBlocksSCSIDevices to the later calls. ZorReadBlocksSCSIDevices
// takes the device, mode, block size and audio method from it, and ZorResetReadBlocksSCSIDevices
// the block size to restore; SetupToshiba also keeps the drive's density in it. There is one
// record, so a second set-up replaces the first.
SourceReadingState g_sourceReading;

namespace {

// Must fit the 16-bit allocation length that ReadToc writes through a cast: 32,768 goes out as
// 0x8000, but 65,536 would go out as 0.
constexpr size_t kTocBufferSize = 32768;
constexpr uint32_t kAudioSector = 2352;

// Compares the whole eight-character inquiry field, so the literals passed in carry their trailing
// blanks: "NEC" without its five blanks would not match.
bool VendorIs(const SourceDevice& d, const char* vendor) {
    return std::strncmp(d.vendor, vendor, 8) == 0;
}
bool ProductStarts(const SourceDevice& d, const char* product) {
    return std::strncmp(d.product, product, std::strlen(product)) == 0;
}

// Every source command renews the transport after a time-out.
EngineError Run(ScsiRequest* r, bool withAscq) {
    DrvExecute(r);
    if (r->status == kTsTimeout) ScsiRenewRequest(r);
    return DrvCommandError(r, withAscq);
}

// Returns the transport status, not an EngineError. The buffer is cleared first so that the part a
// short answer does not reach reads as zero.
uint16_t ModeSense(ScsiRequest* r, uint8_t pageControl, uint8_t allocation) {
    std::memset(r->buffer, 0, allocation);
    uint8_t* cdb = DrvBeginCommand(r, 0x1A, 6, allocation, kScsiDataIn, 30);  // MODE SENSE(6)
    cdb[2] = pageControl;  // page control (bits 6-7) and page code
    cdb[4] = allocation;   // allocation length
    Run(r, false);
    return r->status;
}

// Header, one block descriptor and optionally a 4-byte vendor page.
bool ModeSelect(ScsiRequest* r, uint8_t density, uint32_t blockSize, const uint8_t* page) {
    // 4 bytes of header and 8 of block descriptor make 12; a page starts at byte 12, the same
    // offset from which Sense copies it.
    const uint8_t length = page ? 16 : 12;
    uint8_t* d = r->buffer;
    std::memset(d, 0, length);
    d[3] = 8;  // block descriptor length
    d[4] = density;
    // Most significant byte first: 2,352 is 0x000930 and goes out as 00, 09, 30.
    d[9] = static_cast<uint8_t>(blockSize >> 16);  // block length, 3 bytes
    d[10] = static_cast<uint8_t>(blockSize >> 8);
    d[11] = static_cast<uint8_t>(blockSize);
    if (page) std::memcpy(d + 12, page, 4);
    uint8_t* cdb = DrvBeginCommand(r, 0x15, 6, length, kScsiDataOut, 30);  // MODE SELECT(6)
    cdb[1] = 0x10;    // page format
    cdb[4] = length;  // parameter list length
    return Run(r, false) == kErrOk;
}

// What the set-up functions keep of a MODE SENSE answer. After a failed command all fields keep
// their zeros, and callers that do not look at ok go on with density 0 and an empty page.
struct Sensed {
    bool ok = false;
    uint8_t density = 0;
    uint32_t blockSize = 0;
    uint8_t page[4] = {};  // bytes 12-15
};

// pageControl joins the kind of values with the page code: 0x80 | 0x31 asks for the default values
// of page 0x31, 0x40 | 0x20 for the changeable bits of page 0x20. The values are copied out of the
// request's buffer because the next command overwrites it.
Sensed Sense(ScsiRequest* r, uint8_t pageControl, uint8_t allocation) {
    Sensed s;
    if (ModeSense(r, pageControl, allocation) != kTsOk) return s;
    const uint8_t* d = r->buffer;
    s.ok = true;
    if (d[3] >= 8) {
        s.density = d[4];
        s.blockSize = static_cast<uint32_t>(d[9]) << 16 | d[10] << 8 | d[11];
    }
    // Needs an answer that was requested up to byte 15. SetupToshiba asks for 15 bytes, SetupNec
    // and SetupOther for 12, so their page stays zero, and they do not use it.
    if (allocation >= 16) std::memcpy(s.page, d + 12, 4);
    return s;
}

// A negative probe sector means there is nothing to try, which counts as success. Otherwise one
// sector is read into the request's buffer and just the result is used.
bool ReadAudioProbe(ScsiRequest* r, int32_t probe, int32_t method, int16_t retries) {
    return probe < 0 ||
           SourceReadAudio(r, static_cast<uint32_t>(probe), 1, method, nullptr, retries, -1) == kErrOk;
}

// Maps a speed to the index in byte 2 of page 0x31: 2 gives 1, 4 and 8 give 2, 16 to 128 give 255.
// Other values, 1 and 6 among them, give 0. The caller still limits the index to what the drive
// offers.
uint8_t PlextorIndex(int32_t speed) {
    if (speed == 2) return 1;
    if (speed == 4 || speed == 8) return 2;
    if (speed >= 16 && speed <= 128) return 255;
    return 0;
}

bool SetupPlextor(ScsiRequest* r, const SourceDevice& d, SourceSetup& s) {
    Sensed found = Sense(r, 0x80 | 0x31, 16);  // page 0x31, default values
    // The default value of page byte 2 is taken as the highest index the drive accepts. With a
    // highest index of 1, a request for speed 8 gives min(2, 1) = 1. Data reads and the restore
    // use the highest index itself.
    const uint8_t highest = found.page[2];
    uint8_t index = s.setUp && s.mode == kReadAudio ? PlextorIndex(s.speed) : highest;
    index = std::min(index, highest);
    const uint8_t page[4] = {0x31, 2, index, found.page[3]};
    // The restore goes to 2,048 whatever block size the caller passes, unlike in SetupSony and
    // SetupNec, which use s.blockSize for it.
    const uint32_t size = s.setUp ? s.blockSize : 2048;
    // The findings are stored before MODE SELECT, so they are there even when it fails:
    // ZorReadTOCSCSIDevices uses readSpeeds and blockSizeFound without regard to the result.
    // blockSizeSet is different and is written once the drive has accepted the size.
    s.blockSizeFound = found.blockSize;
    s.audioMethod = kAudioD8;
    // A highest index of 2 gives 1 | 2 | 8 = 0x0B, an index of 1 gives 3, and 0 gives 1. The
    // product names below replace this value when they match.
    s.readSpeeds = 1 | (highest != 0 ? 2 : 0) | (highest > 1 ? 8 : 0);
    if (ProductStarts(d, "CD-ROM PX-4X")) s.readSpeeds = 0x0B;
    if (ProductStarts(d, "CD-ROM PX-6X")) s.readSpeeds = 0x2B;
    if (ProductStarts(d, "CD-ROM PX-8X")) s.readSpeeds = 0x8B;
    if (!ModeSelect(r, found.density, size, page)) return false;
    s.blockSizeSet = size;
    if (s.setUp && s.mode == kReadAudio) return ReadAudioProbe(r, s.probeSector, kAudioD8, 2);
    return true;
}

// Uses the same page as SetupPlextor but sends no probe read, so success rests on MODE SELECT
// alone. The audio speed 2 gives index 1, speeds 4 to 32 give 255, and the rest give 0.
bool SetupSony(ScsiRequest* r, SourceSetup& s) {
    Sensed found = Sense(r, 0x80 | 0x31, 16);
    uint8_t index = 255;  // data, and the restore as for 4x
    if (s.setUp && s.mode == kReadAudio)
        index = s.speed == 2 ? 1 : (s.speed >= 4 && s.speed <= 32 ? 255 : 0);
    const uint8_t page[4] = {0x31, 2, index, found.page[3]};
    s.blockSizeFound = found.blockSize;
    s.audioMethod = kAudioD8;
    s.readSpeeds = 3;
    if (!ModeSelect(r, found.density, s.blockSize, page)) return false;
    s.blockSizeSet = s.blockSize;
    return true;
}

bool SetupToshiba(ScsiRequest* r, SourceSetup& s) {
    Sensed found = Sense(r, 0x80 | 0x20, 15);  // page 0x20, default values
    s.blockSizeFound = found.blockSize;
    // These drives deliver audio through READ(10) once the density is set, so
    // ZorReadBlocksSCSIDevices takes the SourceReadData path for them even in audio mode.
    s.audioMethod = kAudioByRead10;
    s.readSpeeds = 0;
    uint8_t density;
    uint32_t size = s.blockSize;
    if (s.setUp) {
        if (found.ok) {
            // Kept outside s because the restore comes in a later call with a new SourceSetup.
            // Nothing is kept after a failed MODE SENSE, since density 0 would then be restored as
            // if the drive had reported it.
            g_sourceReading.densityFound = found.density;
            g_sourceReading.densityKept = 1;
        }
        // The density tells the drive what READ(10) is to return: 0x82 for audio, 0x83 for Mode 1,
        // and 0x81 for the remaining modes.
        density = s.mode == kReadAudio ? 0x82 : (s.mode == kReadMode1 ? 0x83 : 0x81);
    } else {
        // Without a kept density the drive goes back to 0x83, the value used for Mode 1; the block
        // size becomes 2,048 in both cases.
        density = g_sourceReading.densityKept ? g_sourceReading.densityFound : 0x83;
        size = 2048;
    }
    if (!ModeSelect(r, density, size, nullptr)) return false;
    s.blockSizeSet = size;
    return true;
}

bool SetupNec(ScsiRequest* r, SourceSetup& s) {
    Sensed found = Sense(r, 0x3F, 12);  // all pages, current values
    // blockSizeFound is what a later restore sends, so a failed MODE SENSE must not leave it at 0.
    if (!found.ok) found.blockSize = 2048;
    s.blockSizeFound = found.blockSize;
    s.audioMethod = kAudioD4Short;
    s.readSpeeds = 0;
    if (s.setUp && s.mode == kReadAudio) {
        // Audio needs no MODE SELECT here: the vendor command is sent with the drive's settings as
        // they are, and the probe read decides. The size is just recorded, so that the caller
        // works with 2,352-byte sectors.
        s.blockSizeSet = kAudioSector;
        return ReadAudioProbe(r, s.probeSector, kAudioD4Short, 2);
    }
    if (!ModeSelect(r, found.density, s.blockSize, nullptr)) return false;
    s.blockSizeSet = s.blockSize;
    return true;
}

// False when the drive cannot change its speed: it is then set up as any
// other drive.
bool SetupMatsushita(ScsiRequest* r, SourceSetup& s, bool* result) {
    Sensed found = Sense(r, 0x80 | 0x20, 16);        // default values
    Sensed changeable = Sense(r, 0x40 | 0x20, 16);   // changeable values
    // The low three bits of the changeable byte are the speeds the drive lets itself be set to, as
    // 1, 2 and 4. With a mask of 3 the highest is 2, so a request for speed 8 becomes 4 and then
    // min(4, 2) = 2.
    const uint8_t mask = changeable.page[2] & 0x07;
    // Must stay ahead of the first write to s: the caller goes on to SetupOther with the same s,
    // and *result is not set on this way out.
    if (!found.ok || !changeable.ok || mask == 0) return false;
    const uint8_t highest = mask & 4 ? 4 : (mask & 2 ? 2 : 1);
    uint8_t speed = highest;
    if (s.setUp && s.mode == kReadAudio)
        speed = s.speed == 2 ? 2 : (s.speed >= 4 && s.speed <= 32 ? 4 : 1);
    speed = std::min(speed, highest);
    const uint8_t page[4] = {0x20, found.page[1], speed, found.page[3]};
    // Mode 2 is read as whole raw sectors on these drives. blockSizeSet then says 2,352, by which
    // ZorReadBlocksSCSIDevices knows that it has to cut each sector back to 2,336.
    const uint32_t size = s.blockSize == 2336 ? kAudioSector : s.blockSize;
    s.blockSizeFound = found.blockSize;
    s.audioMethod = kAudioD4Long;
    // Speed 4 is bit 3 in readSpeeds but bit 2 in the mask, hence the bit-by-bit translation: a
    // mask of 7 becomes 1 | 2 | 8 = 11.
    s.readSpeeds = (mask & 1 ? 1 : 0) | (mask & 2 ? 2 : 0) | (mask & 4 ? 8 : 0);
    *result = ModeSelect(r, found.density, size, page);
    if (*result) s.blockSizeSet = size;
    if (*result && s.setUp && s.mode == kReadAudio)
        *result = ReadAudioProbe(r, s.probeSector, kAudioD4Long, 2);
    // True means that the drive was handled here, even when *result is false. Returning *result
    // would send a drive whose set-up failed through SetupOther as well.
    return true;
}

bool SetupOther(ScsiRequest* r, const SourceDevice& d, SourceSetup& s) {
    Sensed found = Sense(r, 0x3F, 12);
    s.blockSizeFound = found.blockSize;
    s.readSpeeds = 0;
    s.audioMethod = kAudioByRead10;
    // Whether an unknown drive works is judged by reading from it, so a set-up without a probe
    // sector fails before any setting is changed. The restore needs no sector.
    if (s.setUp && s.probeSector < 0) return false;
    bool audioFound = false;
    if (s.setUp && s.mode == kReadAudio) {
        // The order in which each vendor's drives are tried; the first row
        // serves every other vendor.
        static const struct {
            const char* vendor;
            // Method numbers as SourceReadAudio takes them, the first to be tried at the front.
            int32_t order[4];
        } kOrders[] = {{"", {1, 2, 3, 4}},
                       {"NEC     ", {2, 1, 3, 4}},
                       {"MATSHITA", {4, 1, 2, 3}},
                       {"CHINON  ", {3, 1, 2, 4}}};
        const int32_t* order = kOrders[0].order;
        for (const auto& row : kOrders)
            if (row.vendor[0] && VendorIs(d, row.vendor)) order = row.order;
        // The seek may fail without consequence. A time-out is another matter: the transport has
        // to be renewed before the probes below can use the request.
        DrvSeek(r, static_cast<uint32_t>(s.probeSector));
        if (r->status == kTsTimeout) ScsiRenewRequest(r);
        for (int i = 0; i < 4; ++i) {
            const int32_t method = order[i];
            // One retry per method, as a command the drive does not know will fail again. The
            // first method that works is kept; if none does, audioMethod stays at kAudioByRead10
            // and the READ(10) test below decides alone.
            if (ReadAudioProbe(r, s.probeSector, method, 1)) {
                s.audioMethod = method;
                audioFound = true;
                break;
            }
        }
    }
    // A restore may come with block size 0 and then uses 2,048. In a set-up the size is passed on
    // as given.
    const uint32_t size = s.setUp ? s.blockSize : (s.blockSize ? s.blockSize : 2048);
    const bool selected = ModeSelect(r, found.density, size, nullptr);
    if (selected) s.blockSizeSet = size;
    if (!s.setUp) return selected;
    // READ(10) is tried after the new block size was accepted, because the amount expected is one
    // block of exactly that size.
    const bool read = selected && SourceReadData(r, static_cast<uint32_t>(s.probeSector), 1, size,
                                                 nullptr, 2, 60) == kErrOk;
    // A drive whose vendor read works reads audio whatever READ(10) says.
    return read || audioFound;
}

// Writes minutes, seconds and frames in binary, not BCD, as PLAY AUDIO MSF takes them. A minute
// has 60 * 75 = 4,500 frames: frame 10,150 is 2 minutes with 1,150 left, so 2, 15, 25.
void PutMsf(uint8_t* out, uint32_t frame) {
    out[0] = static_cast<uint8_t>(frame / 4500);
    out[1] = static_cast<uint8_t>(frame % 4500 / 75);
    out[2] = static_cast<uint8_t>(frame % 75);
}

// Track lengths are differences of addresses the drive reported. They are formed in 64 bits and
// limited here, so that nonsensical addresses cannot overflow the 32-bit field.
int32_t ClampSector(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Bits 0 and 3 of the control field mean pre-emphasis and four channels for audio tracks alone, so
// they are not taken over for data tracks. Bits that are clear write 0, while the skipped fields
// stay as the caller left them.
void SetTrackBits(TrackEntry& t, uint8_t control, bool audio) {
    if (audio) {
        t.fourChannel = control & 8 ? 1 : 0;
        t.preEmphasis = control & 1 ? 1 : 0;
    }
    t.copyPermitted = control & 2 ? 1 : 0;
}

// The received part of a table-of-contents answer: its length field plus 2,
// never more than what came.
size_t TocLength(const uint8_t* data, size_t received) {
    // The length field does not count its own two bytes. One track and the lead-out in the basic
    // form are 4 + 2 * 8 = 20 bytes with 18 in the field. An answer too short for the header gives
    // 0, and the parsers' loops then do not run.
    if (received < 4) return 0;
    return std::min<size_t>(DrvGetBe16(data) + 2u, received);
}

// Re-addresses the engine's request; false when the instance has none.
ScsiRequest* EngineRequestAt(uint32_t ha, uint32_t target, uint32_t lun) {
    // The exports ask EngineHasScsiRequest before they call this, and use the result without a
    // further test for null.
    ScsiRequest* r = EngineScsiRequest();
    if (r) DrvAddressRequest(r, ha, target, lun);
    return r;
}

// Fills in the address of the last sector, not the number of sectors. After a failure the two
// fields keep their values, zero in a fresh scan entry or what the caller brought along.
uint16_t ReadCapacity(ScsiRequest* r, SourceDevice* d) {
    std::memset(r->buffer, 0, 8);
    DrvBeginCommand(r, 0x25, 10, 8, kScsiDataIn);  // READ CAPACITY
    Run(r, false);
    if (r->status == kTsOk) {
        d->lastSector = DrvGetBe32(r->buffer);
        d->blockLength = DrvGetBe32(r->buffer + 4);
    }
    return r->status;
}

// With allocation 0 the command is sent without a data phase. start is a session number for the
// full form and a track number for the basic one. The answer stays in r->buffer for the parsers.
uint16_t ReadToc(ScsiRequest* r, uint32_t allocation, uint8_t control, uint8_t start) {
    std::memset(r->buffer, 0, allocation);
    uint8_t* cdb = DrvBeginCommand(r, 0x43, 10, allocation,
                                   allocation ? kScsiDataIn : kScsiNoData);  // READ TOC
    cdb[6] = start;                                                          // session or track
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(allocation));                  // allocation length
    cdb[9] = control;  // old-style format in bits 6-7: 0x80 full table of contents
    Run(r, false);
    return r->status;
}

// Leaves the answer in r->buffer, where SourceParsePosition or SourceParseCode picks it up. It has
// to be parsed before the request is used again.
EngineError SubChannel(ScsiRequest* r, uint8_t format, uint8_t track, uint8_t allocation) {
    std::memset(r->buffer, 0, allocation);
    uint8_t* cdb = DrvBeginCommand(r, 0x42, 10, allocation, kScsiDataIn);  // READ SUB-CHANNEL
    cdb[2] = 0x40;       // sub-Q data
    cdb[3] = format;     // 1 position, 2 catalog number, 3 ISRC
    cdb[6] = track;      // track of an ISRC
    DrvPutBe16(cdb + 7, allocation);
    return Run(r, true);
}

// The received part of a sub-channel answer: header plus data length.
size_t SubChannelLength(const uint8_t* data, size_t received) {
    // The data length in bytes 2-3 leaves out the 4-byte header, hence the 4 added.
    if (received < 4) return 0;
    return std::min<size_t>(DrvGetBe16(data + 2) + 4u, received);
}

}  // namespace

// ----- parsers

bool SourceParseFullToc(const uint8_t* data, size_t received, uint32_t lastSector,
                        SourceToc* toc) {
    // Works in two passes. The first collects tracks and lead-outs from the 11-byte descriptors in
    // whatever order they come; the second works out modes and lengths, which need the disc type,
    // the next track and the session's lead-out. The caller clears *toc beforehand, as sessions is
    // counted up and unused entries are not written.
    const size_t length = TocLength(data, received);
    // Indexed by the session byte of a descriptor, so 256 places cover every value it can have. -1
    // marks a session without a lead-out, whose last track gets length 0.
    int64_t leadOut[256];
    std::fill(std::begin(leadOut), std::end(leadOut), -1);
    uint8_t control[kMaxSessionTracks] = {};
    int32_t lastTrack = 0, count = 0;
    toc->discType = kDiscCdDaOrRom;
    for (size_t pos = 4; pos + 11 <= length; pos += 11) {
        const uint8_t* d = data + pos;
        const uint8_t point = d[3];
        if (point == 0xA0) {
            toc->discType = d[9] == 0x10 ? kDiscCdi : (d[9] == 0x20 ? kDiscCdRomXa : kDiscCdDaOrRom);
        } else if (point == 0xA1) {
            lastTrack = DrvFromBcd(d[8]);
        } else if (point == 0xA2) {
            ++toc->sessions;
            // The lead-out is the first sector past the disc: limited to one past
            // the drive's last sector, or the copy of the last track loses it.
            int64_t out = DrvBcdMsfToLba(d + 8) - 150;
            // With a last sector of 299,999, a lead-out at 300,152 is brought down to 300,000. A
            // last sector of 0 means that READ CAPACITY gave nothing, and then no limit applies.
            if (lastSector && out > int64_t(lastSector) + 1) out = int64_t(lastSector) + 1;
            leadOut[d[0]] = out;
        } else if (point != 0xB0 && point != 0xC0) {
            // TNO and POINT are BCD as the times beside them are; codes
            // that are no BCD number (B1-C1, ...) name no track.
            const uint8_t bcd = d[2] ? d[2] : point;
            // 0x12 passes and is track 12; 0x1A is dropped for its second digit and 0xB1 for being
            // above 0x99.
            if (bcd > 0x99 || (bcd & 0x0F) > 9) continue;
            const uint8_t number = DrvFromBcd(bcd);
            if (number < 1 || number > 99 || count >= kMaxSessionTracks) continue;
            TrackEntry& t = toc->track[count];
            control[count] = d[1] & 0x0F;
            t.session = d[0];
            t.trackNumber = number;
            // Disc time starts 150 frames before sector 0, so 00:02:00 becomes sector 0.
            t.startSector = DrvBcdMsfToLba(d + 8) - 150;
            ++count;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        TrackEntry& t = toc->track[i];
        const bool data_ = control[i] & 4;
        // The descriptors tell data from audio but not one data mode from another, so the disc
        // type decides: data on a CD-ROM XA or CD-i disc counts as mixed Mode 2, other data as
        // Mode 1.
        t.mode = data_ ? (toc->discType == kDiscCdDaOrRom ? kTrackMode1 : kTrackMode2Mixed)
                       : kTrackAudio;
        SetTrackBits(t, control[i], !data_);
        // A track ends where the next one of its session starts, and the last of a session at that
        // session's lead-out. Tracks at 0 and 15,000 with a lead-out at 40,000 get lengths of
        // 15,000 and 25,000; SourceApplyGaps shortens them afterwards.
        int64_t end = leadOut[static_cast<uint8_t>(t.session)];
        if (i + 1 < count && toc->track[i + 1].session == t.session)
            end = toc->track[i + 1].startSector;
        t.lengthSectors = end >= 0 ? ClampSector(end - t.startSector) : 0;
    }
    toc->tracks = count;
    // The last track number the disc states wins over the number of entries found. When it is
    // higher, the entries past count are still as the caller cleared them, and SourceApplyGaps
    // knows them by track number 0.
    if (lastTrack > 0 && lastTrack != count) toc->tracks = std::min(lastTrack, kMaxSessionTracks);
    // A drive that does not know the full form answers the basic one in its
    // place: that is no list of whole descriptors with a lead-out.
    return count > 0 && toc->sessions > 0 && (length - 4) % 11 == 0;
}

void SourceParseBasicToc(const uint8_t* data, size_t received, SourceToc* toc) {
    const size_t length = TocLength(data, received);
    // The basic form tells neither sessions nor the disc type, so the disc is taken as one session
    // and data tracks as Mode 1.
    toc->discType = kDiscCdDaOrRom;
    toc->sessions = 1;
    int32_t count = 0;
    int64_t leadOut = -1;
    for (size_t pos = 4; pos + 8 <= length; pos += 8) {
        const uint8_t* d = data + pos;
        // Track numbers are binary here and end at 99; the lead-out is listed as track 0xAA, which
        // is 170.
        if (d[2] >= 100) {  // the lead-out ends the list
            leadOut = DrvGetBe32(d + 4);
            break;
        }
        if (count >= kMaxSessionTracks) break;
        TrackEntry& t = toc->track[count++];
        const uint8_t control = d[1] & 0x0F;
        t.session = 1;
        t.trackNumber = d[2];
        t.mode = control & 4 ? kTrackMode1 : kTrackAudio;
        SetTrackBits(t, control, !(control & 4));
        t.startSector = static_cast<int32_t>(DrvGetBe32(d + 4));
    }
    for (int32_t i = 0; i < count; ++i) {
        TrackEntry& t = toc->track[i];
        // The last track runs to the lead-out. If the list broke off before it, leadOut is still
        // -1 and the length becomes 0.
        const int64_t end = i + 1 < count ? toc->track[i + 1].startSector : leadOut;
        t.lengthSectors = end >= 0 ? ClampSector(end - t.startSector) : 0;
    }
    toc->tracks = count;
}

// Takes the gap in front of the next track off each track's length, because the table of contents
// gives starts alone and the difference between two starts includes that gap.
void SourceApplyGaps(SourceToc* toc) {
    const int32_t count = std::clamp(int32_t{toc->tracks}, 0, kMaxSessionTracks);
    for (int32_t i = 0; i + 1 < count; ++i) {
        TrackEntry& t = toc->track[i];
        const TrackEntry& next = toc->track[i + 1];
        // Across a session border the length already ends at the lead-out, so there is no gap to
        // take off; track number 0 marks an entry that was never filled.
        if (next.session != t.session || next.trackNumber == 0) continue;
        // Before a data track the gap is 150 sectors after the same mode and 225 after another;
        // before audio it is 150 after data and 0 after audio. An audio track of 15,000 sectors in
        // front of a data track thus becomes 14,775.
        int32_t gap = 0;
        if (next.mode != kTrackAudio)
            gap = next.mode == t.mode ? 150 : 225;
        else if (t.mode != kTrackAudio)
            gap = 150;
        t.lengthSectors -= gap;
    }
}

// Bytes 8-11 of the answer are the absolute address, most significant byte first, and are handed
// out reversed: 00 01 23 45 becomes 45 23 01 00. An answer under 12 bytes sets all outputs to zero
// rather than part of them. Outputs passed as null are skipped.
void SourceParsePosition(const uint8_t* data, size_t received, int16_t* track, int16_t* index,
                         uint8_t absolute[4]) {
    const size_t length = SubChannelLength(data, received);
    const bool whole = length >= 12;
    if (track) *track = whole ? data[6] : 0;
    if (index) *index = whole ? data[7] : 0;
    if (absolute)
        for (int i = 0; i < 4; ++i) absolute[i] = whole ? data[11 - i] : 0;
}

void SourceParseCode(const uint8_t* data, size_t received, size_t characters, char* out,
                     size_t outSize) {
    if (!out || outSize == 0) return;
    out[0] = 0;
    const size_t length = SubChannelLength(data, received);
    // Bit 7 of byte 8 is the drive's word that it found a code; without it the characters mean
    // nothing and out stays empty. A 13-character catalog number needs 22 bytes of answer, a
    // 12-character ISRC 21.
    if (length < 9 + characters || !(data[8] & 0x80)) return;
    DrvCopyText(out, std::min(outSize, characters + 1), reinterpret_cast<const char*>(data + 9),
                characters);
}

// ----- set-up and reads

bool SourceDriveSetup(ScsiRequest* request, const SourceDevice& device, SourceSetup& s) {
    // Picks the set-up for the drive and runs it, or the restore when s.setUp is 0. The results
    // come back in s: block size found and set, audio method and speeds. Old CD-ROM drives are
    // refused before a command is sent.
    if (device.deviceType == kSourceOldCdRom) return false;
    // Left without a value because each branch below gives it one. In the last condition
    // SetupMatsushita writes ok when it returns true, and otherwise SetupOther runs and does so.
    bool ok;
    if (VendorIs(device, "PLEXTOR "))
        ok = SetupPlextor(request, device, s);
    else if (ProductStarts(device, "CD-ROM CDU-561") || ProductStarts(device, "CD-ROM CDU561"))
        ok = SetupSony(request, s);
    else if (VendorIs(device, "TOSHIBA "))
        ok = SetupToshiba(request, s);
    else if (VendorIs(device, "NEC     "))
        ok = SetupNec(request, s);
    else if (!VendorIs(device, "MATSHITA") || !SetupMatsushita(request, s, &ok))
        ok = SetupOther(request, device, s);
    // The final seek does not change the result: a drive that was set up stays set up even if the
    // seek fails. Just a time-out needs care, since the transport has to be renewed for the next
    // command.
    if (ok && s.probeSector >= 0 && s.seekAtEnd) {
        DrvSeek(request, static_cast<uint32_t>(s.probeSector));
        if (request->status == kTsTimeout) ScsiRenewRequest(request);
    }
    return ok;
}

namespace {

// One read with its attempts: clears the buffer, sends, and on failure
// yields, logs and tries again.
template <typename Build>
EngineError ReadWithRetries(ScsiRequest* r, uint32_t bytes, SourceReadLog* log, int16_t retries,
                            int16_t timeout, bool withAscq, Build build) {
    // The buffer size is signed; without the max a negative size would turn into a huge unsigned
    // one and let any amount through.
    if (bytes > static_cast<uint32_t>(std::max(r->bufferSize, 0))) return kErrInvalidParameter;
    // Retries come on top of the first attempt: 2 means up to three reads, and 0 or a negative
    // number means one.
    const int attempts = 1 + std::max<int16_t>(retries, 0);
    EngineError error = kErrOk, previous = kErrOk;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::memset(r->buffer, 0, bytes);
        // Opcode and CDB length go in as 0 and are supplied by build, which therefore has to set
        // both cdb[0] and cdbLength. The command is built anew for each attempt.
        build(DrvBeginCommand(r, 0, 0, bytes, kScsiDataIn, timeout));
        // Not sent through Run, so a time-out is not renewed here. ZorReadBlocksSCSIDevices looks
        // at the status itself and renews the request then.
        DrvExecute(r);
        error = DrvCommandError(r, withAscq);
        if (error == kErrOk) return kErrOk;
        OsSleep(0);
        // An error that repeats is logged once: the sequence A, A, B leaves the entries A and B. A
        // full log takes no more, and the reading goes on.
        if (log && log->entries && log->count && *log->count < kSourceLogEntries &&
            (attempt == 0 || error != previous))
            log->entries[(*log->count)++] = error;
        previous = error;
        // Further attempts would go out on a transport that has not been renewed since the
        // time-out.
        if (r->status == kTsTimeout) break;
    }
    return error;
}

}  // namespace

EngineError SourceReadAudio(ScsiRequest* request, uint32_t start, uint32_t count, int32_t method,
                            SourceReadLog* log, int16_t retries, int16_t timeoutSeconds) {
    return ReadWithRetries(request, count * kAudioSector, log, retries, timeoutSeconds, false,
                           [&](uint8_t* cdb) {
        // Besides the opcode, the commands differ in where the sector count lies: bytes 7-8 in the
        // 10-byte form and in READ CD, bytes 8-9 in the two vendor commands of 12 bytes. Method
        // numbers without a case of their own are sent as 0xD8.
        switch (method) {
            case kAudioD4Short:
                request->cdbLength = 10;
                cdb[0] = 0xD4;                                          // vendor READ CD-DA(10)
                DrvPutBe32(cdb + 2, start);                             // 2-5: address
                DrvPutBe16(cdb + 7, static_cast<uint16_t>(count));      // 7-8: sectors
                break;
            case kAudioReadCd:
                request->cdbLength = 12;
                cdb[0] = 0xBE;                                          // READ CD
                DrvPutBe32(cdb + 2, start);                             // 2-5: address
                DrvPutBe16(cdb + 7, static_cast<uint16_t>(count));      // 7-8: sectors
                // For an audio sector the user data is the whole 2,352 bytes, so the answer has
                // the size that is expected for the other methods.
                cdb[9] = 0x10;                                          // user data
                break;
            case kAudioD4Long:
                request->cdbLength = 12;
                cdb[0] = 0xD4;                                          // vendor READ CD-DA(12)
                DrvPutBe32(cdb + 2, start);                             // 2-5: address
                DrvPutBe16(cdb + 8, static_cast<uint16_t>(count));      // 8-9: sectors
                break;
            default:
                request->cdbLength = 12;
                cdb[0] = 0xD8;                                          // READ CD-DA
                DrvPutBe32(cdb + 2, start);                             // 2-5: address
                DrvPutBe16(cdb + 8, static_cast<uint16_t>(count));      // 8-9: sectors
                break;
        }
    });
}

// The block size is not part of READ(10): the drive sends blocks of the size last set by MODE
// SELECT. blockSize must be that same size, or the expected amount is wrong.
EngineError SourceReadData(ScsiRequest* request, uint32_t start, uint32_t count,
                           uint32_t blockSize, SourceReadLog* log, int16_t retries,
                           int16_t timeoutSeconds) {
    return ReadWithRetries(request, count * blockSize, log, retries, timeoutSeconds, true,
                           [&](uint8_t* cdb) {
        request->cdbLength = 10;
        cdb[0] = 0x28;                                      // READ(10)
        DrvPutBe32(cdb + 2, start);                         // 2-5: address
        DrvPutBe16(cdb + 7, static_cast<uint16_t>(count));  // 7-8: blocks
    });
}

// ----- a recorder as source

namespace {

bool SameAddress(const RecorderEntry& e, const SourceDevice& d) {
    return e.hostAdapter == d.hostAdapter && e.target == d.target && e.lun == d.lun;
}

// Needs the recorder to be selected already. The tracks of all sessions are put one after the
// other into toc->track until it is full. Nothing is read as a probe: audio ability and speeds
// come from the recorder's capabilities, and data reading is taken for granted.
EngineError ReadRecorderToc(EngineHandle handle, SourceToc* toc) {
    DiscInfo disc;
    EngineError error = ZorDiscInfo(handle, &disc);
    if (error != kErrOk) return error;
    toc->discType = disc.discType;
    toc->sessions = disc.sessions;
    toc->recordable = disc.recordable;
    int32_t count = 0;
    for (int32_t session = 1; session <= disc.sessions && count < kMaxSessionTracks; ++session) {
        static SessionInfo info;
        // The record is reused from session to session and from call to call, so what the previous
        // one left is wiped before the session number goes in.
        std::memset(&info, 0, sizeof info);
        info.session = session;
        if ((error = ZorSessionInfo(handle, &info)) != kErrOk) return error;
        const int32_t tracks = std::clamp(int32_t{info.tracks}, 0, kMaxSessionTracks);
        for (int32_t i = 0; i < tracks && count < kMaxSessionTracks; ++i)
            toc->track[count++] = info.track[i];
    }
    toc->tracks = count;
    static DriveCaps caps;
    if ((error = ZorGetDrvCapabilities(handle, &caps)) != kErrOk) return error;
    toc->readsAudio = caps.identity.audioCaps & kAudioReadsDigital ? 1 : 0;
    toc->readsData = 1;
    toc->audioSpeeds = caps.identity.readSpeeds;
    toc->dataSpeeds = caps.identity.readSpeeds;
    return kErrOk;
}

EngineError SelectSource(EngineHandle handle, const SourceDevice& device) {
    static RecorderEntry found[200];
    // Goes in as the room in found and comes back as the scan's count, which the loop limits to
    // the array again.
    uint32_t count = 200;
    EngineError error = ZorScanDrv(handle, found, &count);
    if (error != kErrOk) return error;
    for (uint32_t i = 0; i < std::min<uint32_t>(count, 200); ++i)
        if (SameAddress(found[i], device)) return ZorSelectDrv(handle, &found[i]);
    return kErrNoRecorderAtSource;
}

}  // namespace

EngineError RecorderTocViaDriver(EngineHandle handle, const SourceDevice& device, SourceToc* toc) {
    // Three cases. If this recorder is the selected one, it is simply read. If none is selected,
    // the recorder is selected for the reading and released again. If another one is selected, it
    // has to give way and is brought back afterwards.
    if (g_currentDriver && SameAddress(g_selectedRecorder, device)) return ReadRecorderToc(handle, toc);
    if (!g_currentDriver) {
        EngineError error = SelectSource(handle, device);
        if (error != kErrOk) return error;
        error = ReadRecorderToc(handle, toc);
        ZorDeselectDrv(handle);
        return error;
    }
    static DriveCaps previousCaps;
    // Has to happen while the previous recorder is still selected; the changer's unit is needed
    // again at the end.
    EngineError error = ZorGetDrvCapabilities(handle, &previousCaps);
    if (error != kErrOk) return error;
    // A copy, because the selection that the global describes changes in the calls that follow.
    const RecorderEntry previous = g_selectedRecorder;
    ZorDeselectDrv(handle);
    error = SelectSource(handle, device);
    if (error == kErrOk) {
        error = ReadRecorderToc(handle, toc);
        ZorDeselectDrv(handle);
    }
    // The previous recorder comes back, a changer with its recorder unit.
    if (ZorSelectDrv(handle, &previous) == kErrOk &&
        previousCaps.identity.modelCode == static_cast<int32_t>(kModelChanger)) {
        int32_t unit = 0;
        // The offset is odd, so the value is not aligned for an int32_t and is copied out bytewise
        // instead of being read through a pointer.
        std::memcpy(&unit, reinterpret_cast<const uint8_t*>(&previousCaps) + 2657, sizeof unit);
        uint32_t index = static_cast<uint32_t>(unit);
        ZorSelectRecorder(handle, 1, &index, 10000 + index);
    }
    // Reports the outcome of the reading; whether the previous recorder could be selected again is
    // not part of it.
    return error;
}

// ----- exports

ZOR_API EngineError ZorScanSCSIDevices(EngineHandle handle, SourceDevice* devices,
                                       uint32_t* capacity) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!capacity) return kErrInvalidParameter;
    // Without an array the scan just counts. The count handed back covers devices beyond the room
    // as well, so a caller can ask for the number first and come again with enough entries.
    const uint32_t room = devices ? *capacity : 0;
    bool admitOld = false;
    // The first entry doubles as an input: a special LUN value in it asks for CD-ROM drives of
    // other ANSI levels too. It is wiped because the entry may stay unfilled if nothing is found.
    if (room > 0 && devices[0].lun == ZOR_ADMIT_OLD_CDROMS) {
        admitOld = true;
        devices[0].lun = 0;
    }
    const bool showFound = (OsCtrlShiftState() & 1) != 0;
    uint32_t found = 0;
    EngineError error = DrvScanBuses(36, [&](ScsiRequest* r, const uint8_t* inquiry) {
        const int32_t peripheral = inquiry[0] & 0x1F;
        const int32_t ansi = inquiry[2] & 0x07;
        char vendor[9], product[17], revision[5];
        DrvInquiryText(vendor, sizeof vendor, inquiry, 8, 8);
        DrvInquiryText(product, sizeof product, inquiry, 16, 16);
        DrvInquiryText(revision, sizeof revision, inquiry, 32, 4);
        if (showFound) {
            char text[300];
            std::snprintf(text, sizeof text,
                          "SCSI\t= %lu,%lu,%lu\nVendor\t= %s\nProduct\t= %s\nRev.\t= %s\nType\t= %ld\nSCSI\t= %ld",
                          static_cast<unsigned long>(r->hostAdapter),
                          static_cast<unsigned long>(r->target),
                          static_cast<unsigned long>(r->lun), vendor, product, revision,
                          static_cast<long>(peripheral), static_cast<long>(ansi));
            OsShowMessage(nullptr, text, "Found Device");
        }
        // -1 stands for a device that is not listed. Disks and WORM drives are taken at any ANSI
        // level; a CD-ROM drive must report level 2, or else it is listed as an old one if the
        // caller admitted those.
        int32_t type = -1;
        if (peripheral == kSourceDisk || peripheral == kSourceWorm) type = peripheral;
        else if (peripheral == kSourceCdRom && ansi == 2) type = kSourceCdRom;
        else if (peripheral == kSourceCdRom && admitOld) type = kSourceOldCdRom;
        if (type < 0) return DrvScanNext::kNextLun;
        if (found < room) {
            SourceDevice& d = devices[found];
            std::memset(&d, 0, sizeof d);
            d.deviceType = type;
            d.hostAdapter = r->hostAdapter;
            d.target = r->target;
            d.lun = r->lun;
            DrvCopyText(d.vendor, sizeof d.vendor, vendor, sizeof vendor);
            DrvCopyText(d.product, sizeof d.product, product, sizeof product);
            int32_t row = 0;
            if (DrvFindRecorder(product, &row)) {
                d.isRecorder = 1;
                d.recorderRow = row - 1;
            }
            d.isSelected = g_currentDriver && g_selectedRecorder.hostAdapter == d.hostAdapter &&
                                   g_selectedRecorder.target == d.target &&
                                   g_selectedRecorder.lun == d.lun
                               ? 1
                               : 0;
            // Uses the scan's request while it is still addressed to this device. If it fails, as
            // with an empty drive, the fields stay 0 and the device is listed all the same.
            ReadCapacity(r, &d);
        }
        ++found;
        return DrvScanNext::kNextLun;  // every LUN is examined
    });
    if (error != kErrOk) return error;
    *capacity = found;
    return kErrOk;
}

ZOR_API EngineError ZorReadTOCSCSIDevices(EngineHandle handle, SourceDevice* device,
                                          SourceToc* toc) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!device || !toc) return kErrInvalidParameter;
    std::memset(toc, 0, sizeof *toc);
    // A recorder is read through its driver, which also supplies its abilities, so none of the
    // commands and probes below are sent to it.
    if (device->isRecorder) return RecorderTocViaDriver(handle, *device, toc);

    ScsiRequest request;
    EngineError error = DrvMakeRequest(&request, kTocBufferSize, device->hostAdapter,
                                       device->target, device->lun);
    if (error != kErrOk) return error;
    ScsiRequest* r = &request;
    const bool old = device->deviceType == kSourceOldCdRom;
    // A drive reports a changed disc by failing the next command. These calls use up such reports
    // before the real ones, and for that reason their results are not looked at.
    for (int i = 0; i < (old ? 1 : 4); ++i) DrvTestUnitReadyCmd(r);
    // Must come before the table of contents is parsed, because SourceParseFullToc limits the
    // lead-outs by device->lastSector.
    ReadCapacity(r, device);

    bool full = false;
    if (!old && !VendorIs(*device, "TOSHIBA ") && !VendorIs(*device, "NEC     ")) {
        // The first call asks for no data and its result is ignored; the second one fetches the
        // table and decides.
        ReadToc(r, 0, 0x80, 1);
        if (ReadToc(r, kTocBufferSize, 0x80, 1) == kTsOk)
            full = SourceParseFullToc(r->buffer, kTocBufferSize, device->lastSector, toc);
    }
    if (!full) {
        // The full parser may have filled entries and flags before it gave up, and the basic one
        // does not overwrite all of them.
        std::memset(toc, 0, sizeof *toc);
        if (ReadToc(r, kTocBufferSize, 0, 0) != kTsOk) {
            // The error is worked out before the request it is read from is freed.
            error = DrvCommandError(r, false);
            DrvFreeRequest(r);
            return error;
        }
        SourceParseBasicToc(r->buffer, kTocBufferSize, toc);
    }
    SourceApplyGaps(toc);

    // Read probes: can the drive read this disc's audio and data?
    const int32_t count = std::clamp(int32_t{toc->tracks}, 0, kMaxSessionTracks);
    // The first track of each kind stands for all of that kind; a disc with just one kind gets one
    // probe.
    const TrackEntry* audio = nullptr;
    const TrackEntry* data = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const TrackEntry& t = toc->track[i];
        if (t.mode == kTrackAudio && !audio) audio = &t;
        if (t.mode != kTrackAudio && !data) data = &t;
    }
    // The record is packed: its fields are written by value, never by pointer.
    for (const TrackEntry* track : {audio, data}) {
        if (!track) continue;
        SourceSetup s;
        s.mode = track->mode == kTrackAudio ? kReadAudio
                 : (track->mode == kTrackMode1 ? kReadMode1 : kReadMode2Mixed);
        s.blockSize = s.mode == kReadAudio ? kAudioSector : (s.mode == kReadMode1 ? 2048 : 2336);
        // The start of the track is the sector on which the set-up functions try their reads.
        s.probeSector = track->startSector;
        const uint8_t ok = SourceDriveSetup(r, *device, s) ? 1 : 0;
        if (track == audio) {
            toc->readsAudio = ok;
            toc->audioSpeeds = s.readSpeeds;
        } else {
            toc->readsData = ok;
            toc->dataSpeeds = s.readSpeeds;
        }
        // Each probe is undone before the next one starts, so the second set-up finds the drive's
        // own values and not those of the first. 2,048 stands in when the drive did not report a
        // block size.
        SourceSetup undo;
        undo.setUp = 0;
        undo.blockSize = s.blockSizeFound ? s.blockSizeFound : 2048;
        SourceDriveSetup(r, *device, undo);
    }
    DrvFreeRequest(r);
    return kErrOk;
}

namespace {

// The Form 1 size is the 8-byte sub-header with 2,048 bytes of data, and the 2,336 of the Mode 2
// kinds is a sector without sync and header. Unknown modes give 0.
uint32_t ModeBlockSize(int32_t mode) {
    switch (mode) {
        case kReadAudio: return kAudioSector;
        case kReadMode1: return 2048;
        case kReadMode2: case kReadMode2Mixed: case kReadForm2: return 2336;
        case kReadForm1: return 2056;
        default: return 0;
    }
}

// The result of the test is dropped: it gives the drive a command on which to report a condition
// left by the set-up, ahead of the caller's first read.
void SettleAndTest(ScsiRequest* r) {
    OsSleep(100);
    DrvTestUnitReadyCmd(r);
}

}  // namespace

ZOR_API EngineError ZorSetReadBlocksSCSIDevices(EngineHandle handle, const SourceDevice* device,
                                                int32_t readBlockMode, int32_t probeSector,
                                                int32_t speed) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!EngineHasScsiRequest()) return EngineScsiRequestFailure();
    if (!device) return kErrInvalidParameter;
    ScsiRequest* r = EngineRequestAt(device->hostAdapter, device->target, device->lun);
    // Stored before the set-up runs, so the record names this device even if the set-up fails.
    g_sourceReading.device = *device;
    g_sourceReading.mode = readBlockMode;
    // Cleared so that a density kept from another drive is not restored to this one; SetupToshiba
    // sets it again when it reads a density.
    g_sourceReading.densityKept = 0;
    SourceSetup s;
    s.speed = speed;
    s.mode = readBlockMode;
    s.probeSector = probeSector;
    s.blockSize = ModeBlockSize(readBlockMode);
    s.seekAtEnd = 1;
    const bool ok = SourceDriveSetup(r, *device, s);
    // What the drive was really set to counts for the reads, and it can differ from the mode's
    // size: 2,336 may have become 2,352. The mode's size is used when no size was accepted.
    g_sourceReading.blockSize = s.blockSizeSet ? s.blockSizeSet : s.blockSize;
    g_sourceReading.blockSizeFound = s.blockSizeFound;
    g_sourceReading.audioMethod = s.audioMethod;
    SettleAndTest(r);
    return ok ? kErrOk : kErrSourceSetup;
}

namespace {

// Travels through DrvReadInPieces as an untyped context to ReadPiece. It lies on the stack of
// ZorReadBlocksSCSIDevices, which suffices while the pieces are read within that call.
struct PieceRead {
    bool audio;
    int32_t method;
    uint32_t blockSize;
    int16_t retries;
    int16_t timeout;
};

EngineError ReadPiece(ScsiRequest* r, uint32_t sector, uint32_t n, void* context) {
    const PieceRead& p = *static_cast<const PieceRead*>(context);
    return p.audio ? SourceReadAudio(r, sector, n, p.method, nullptr, p.retries, p.timeout)
                   : SourceReadData(r, sector, n, p.blockSize, nullptr, p.retries, p.timeout);
}

// Turns raw Mode 2 sectors into the 2,336 bytes the caller expects by leaving out the 16 bytes of
// sync and header in front. Without flags nothing is encoded, so the address given is 0.
size_t DeliverMode2(uint8_t* out, const uint8_t* in, uint32_t n, uint32_t) {
    return SectConvert(out, in, kSectorMode2Raw, 2336, 0, n, 0, 0);
}

}  // namespace

ZOR_API EngineError ZorReadBlocksSCSIDevices(EngineHandle handle, uint32_t start, uint32_t count,
                                             uint8_t* buffer, int16_t retries,
                                             int16_t timeoutSeconds) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!EngineHasScsiRequest()) return kErrSourceSetup;
    if (!buffer) return kErrInvalidParameter;
    const SourceDevice& d = g_sourceReading.device;
    ScsiRequest* r = EngineRequestAt(d.hostAdapter, d.target, d.lun);
    // The buffer is also an input: this text at its start skips the readiness test. At least 15
    // bytes of it must therefore be readable, whatever count is.
    if (std::memcmp(buffer, "NoTestUnitReady", 15) != 0 && DrvTestUnitReadyCmd(r) != kTsOk)
        return kErrUnitNotReady;
    // -1 is passed on as it is, and lower values are folded into it. Times of 0 to 2 seconds are
    // raised to 3.
    if (timeoutSeconds < -1) timeoutSeconds = -1;
    if (timeoutSeconds >= 0 && timeoutSeconds <= 2) timeoutSeconds = 3;

    const int32_t mode = g_sourceReading.mode;
    if (mode < kReadAudio || mode > kReadForm2) return kErrOk;
    // Audio goes through SourceReadAudio just when a vendor command or READ CD was found for it.
    // Drives that read audio by READ(10) take the data path with the block size they were set to.
    PieceRead piece{mode == kReadAudio && g_sourceReading.audioMethod != kAudioByRead10,
                    g_sourceReading.audioMethod, g_sourceReading.blockSize, retries,
                    timeoutSeconds};
    const uint32_t readSize = piece.audio ? kAudioSector : g_sourceReading.blockSize;
    // True when a Mode 2 kind is read from a drive that was set to whole raw sectors. The
    // comparison relies on the order of the mode values, with the Mode 2 kinds after audio and
    // Mode 1.
    const bool convert = mode >= kReadMode2 && readSize == kAudioSector;
    // Counts that do not fit the request's buffer are read in pieces.
    EngineError error = DrvReadInPieces(r, start, count, readSize, buffer, ReadPiece, &piece,
                                        convert ? DeliverMode2 : nullptr);
    if (r->status == kTsTimeout) {
        EngineError renewed = ScsiRenewRequest(r);
        if (renewed != kErrOk) return renewed;
    }
    return error;
}

ZOR_API EngineError ZorResetReadBlocksSCSIDevices(EngineHandle handle, const SourceDevice* device) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!EngineHasScsiRequest()) return kErrSourceSetup;
    if (!device) return kErrInvalidParameter;
    ScsiRequest* r = EngineRequestAt(device->hostAdapter, device->target, device->lun);
    SourceSetup s;
    // Turns the same set-up functions into the restore. They send the block size found earlier,
    // except where a vendor's function insists on 2,048.
    s.setUp = 0;
    s.mode = kReadMode1;
    s.blockSize = g_sourceReading.blockSizeFound ? g_sourceReading.blockSizeFound : 2048;
    const bool ok = SourceDriveSetup(r, *device, s);
    SettleAndTest(r);
    return ok ? kErrOk : kErrSourceSetup;
}

// ----- playback and sub-channel

namespace {

// The checks in front of every playback export.
EngineError PlaybackRequest(EngineHandle handle, uint32_t ha, uint32_t target, uint32_t lun,
                            ScsiRequest** r) {
    // *r is set just on success; the exports return at once on an error and do not touch it.
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!EngineHasScsiRequest()) return EngineScsiRequestFailure();
    *r = EngineRequestAt(ha, target, lun);
    return kErrOk;
}

}  // namespace

ZOR_API EngineError ZorPlayAudio(EngineHandle handle, uint32_t ha, uint32_t target, uint32_t lun,
                                 uint32_t start, uint32_t count) {
    ScsiRequest* r = nullptr;
    // The short form works because kErrOk is 0: any other code is returned as it is.
    if (EngineError e = PlaybackRequest(handle, ha, target, lun, &r)) return e;
    // Three commands are tried in turn, since drives differ in which they know. The next one is
    // sent only after the previous one failed, and the error returned is that of the last.
    uint8_t* cdb = DrvBeginCommand(r, 0xA5, 12, 0, kScsiNoData);  // PLAY AUDIO(12)
    DrvPutBe32(cdb + 2, start);                                   // 2-5: start
    DrvPutBe32(cdb + 6, count);                                   // 6-9: length
    if (Run(r, true) == kErrOk) return kErrOk;

    cdb = DrvBeginCommand(r, 0x47, 10, 0, kScsiNoData);  // PLAY AUDIO MSF
    PutMsf(cdb + 3, start + 150);                        // 3-5: starting M, S, F
    // The end is the frame after the last one played. Start 0 with 750 sectors goes from frame 150
    // to frame 900, which is 0:02:00 to 0:12:00.
    PutMsf(cdb + 6, start + count + 150);                // 6-8: ending M, S, F
    if (Run(r, true) == kErrOk) return kErrOk;

    cdb = DrvBeginCommand(r, 0x45, 10, 0, kScsiNoData);  // PLAY AUDIO(10)
    DrvPutBe32(cdb + 2, start);                          // 2-5: start
    // The count has 16 bits here, so longer stretches are cut to 65,535 sectors, a little over 14
    // and a half minutes, instead of wrapping round to a short one.
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(std::min<uint32_t>(count, 0xFFFF)));  // 7-8
    return Run(r, true);
}

ZOR_API EngineError ZorPausePlayAudio(EngineHandle handle, uint32_t ha, uint32_t target,
                                      uint32_t lun, uint8_t pause) {
    ScsiRequest* r = nullptr;
    if (EngineError e = PlaybackRequest(handle, ha, target, lun, &r)) return e;
    uint8_t* cdb = DrvBeginCommand(r, 0x4B, 10, 0, kScsiNoData);  // PAUSE/RESUME
    // The bit means resume, so it is the reverse of the parameter: any value but 0 pauses.
    cdb[8] = pause == 0 ? 1 : 0;                                  // resume bit
    return Run(r, true);
}

ZOR_API EngineError ZorStopPlayAudio(EngineHandle handle, uint32_t ha, uint32_t target,
                                     uint32_t lun) {
    ScsiRequest* r = nullptr;
    if (EngineError e = PlaybackRequest(handle, ha, target, lun, &r)) return e;
    DrvBeginCommand(r, 0x1B, 6, 0, kScsiNoData);  // START STOP UNIT, all zero: stop
    return Run(r, true);
}

ZOR_API EngineError ZorReadSubChannel(EngineHandle handle, uint32_t ha, uint32_t target,
                                      uint32_t lun, int16_t* track, int16_t* index,
                                      uint8_t absolute[4]) {
    ScsiRequest* r = nullptr;
    if (EngineError e = PlaybackRequest(handle, ha, target, lun, &r)) return e;
    const EngineError error = SubChannel(r, 1, 0, 40);
    // After an error the length is given as 0, by which the parser sets the outputs to zero
    // instead of reading what the failed command left in the buffer.
    SourceParsePosition(r->buffer, error == kErrOk ? 40 : 0, track, index, absolute);
    return error;
}

ZOR_API EngineError ZorGetUPCSCSIDevices(EngineHandle handle, uint32_t ha, uint32_t target,
                                         uint32_t lun, char* out) {
    // Emptied ahead of the checks, so the caller finds a valid empty string even when the handle
    // is refused.
    if (out) out[0] = 0;
    ScsiRequest* r = nullptr;
    if (EngineError e = PlaybackRequest(handle, ha, target, lun, &r)) return e;
    if (!out) return kErrInvalidParameter;
    const EngineError error = SubChannel(r, 2, 0, 24);
    // A disc without a catalog number is no error: the command succeeds, the parser finds the
    // valid bit clear, and out stays empty.
    SourceParseCode(r->buffer, error == kErrOk ? 24 : 0, 13, out, ZOR_SOURCE_UPC_SIZE);
    return error;
}

ZOR_API EngineError ZorGetISRCSCSIDevices(EngineHandle handle, uint32_t ha, uint32_t target,
                                          uint32_t lun, uint32_t track, char* out) {
    if (out) out[0] = 0;
    ScsiRequest* r = nullptr;
    if (EngineError e = PlaybackRequest(handle, ha, target, lun, &r)) return e;
    if (!out) return kErrInvalidParameter;
    // The track goes into a single byte of the command. The 24 bytes requested cover the 21 that a
    // complete ISRC answer needs.
    const EngineError error = SubChannel(r, 3, static_cast<uint8_t>(track), 24);
    SourceParseCode(r->buffer, error == kErrOk ? 24 : 0, 12, out, ZOR_SOURCE_ISRC_SIZE);
    return error;
}

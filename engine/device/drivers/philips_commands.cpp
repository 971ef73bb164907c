// The Philips family's own command set: its mode page 0x23 (block length,
// speed, test write) with the ISRC and catalog pages, and the vendor
// commands for the next writable address, track information, closing a
// track and flushing. Every command goes on the session's command request
// and answers the family's mapped status. Only the bytes the drives read
// are set; the rest stay zero.
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/device/drivers/philips.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"

namespace {

constexpr uint8_t kPageSpeed = 0x23;
constexpr uint8_t kPageIsrc = 0x21;
constexpr uint8_t kPageCatalog = 0x22;
constexpr uint8_t kPageCatalogModel7 = 0x33;
constexpr uint8_t kModeSelectPf = 0x10;

ScsiRequest* Command() { return &g_drvSession.command; }

// Model 1 has no page 0x23: its mode data are the header and block
// descriptor only.
bool HasSpeedPage(int32_t model) { return model != kPhCdd521Old; }

// MODE SELECT(6) of `length` bytes already in the command buffer.
EngineError SendModeSelect(uint8_t length, bool pageFormat) {
    ScsiRequest* r = Command();
    uint8_t* cdb = DrvBeginCommand(r, 0x15, 6, length, kScsiDataOut);  // MODE SELECT(6)
    cdb[1] = pageFormat ? kModeSelectPf : 0;                         // PF
    cdb[4] = length;                                                  // parameter list length
    return PhExecute(r);
}

// A parameter list of `length` bytes in the command buffer: the mode
// header with the medium type and the device byte (write protect cleared).
uint8_t* BeginParameters(const PhModeParams& params, size_t length) {
    uint8_t* p = Command()->buffer;
    std::memset(p, 0, length);
    p[1] = params.mediumType;          // medium type
    p[2] = params.deviceByte & 0x7F;   // device-specific byte
    return p;
}

bool IsIsrcPageModel(int32_t model) {
    return model == kPhModel4 || model == kPhCdd522 || model == kPhCdd2000 ||
           model == kPhCdd2600 || model == kPhModel110;
}

constexpr int32_t kSpeedOfIndex[] = {0, kSpeed1x, kSpeed2x, kSpeed3x, kSpeed4x, kSpeed5x, kSpeed6x};

}  // namespace

uint8_t PhSpeedIndex(int32_t speed) {
    for (uint8_t i = 0; i < 7; ++i)
        if (kSpeedOfIndex[i] == speed) return i;
    return 2;
}

void PhPackBcdDigits(const char* text, size_t digits, uint8_t* out) { DrvPackBcdDigits(text, digits, out); }

void PhEncodeIsrc(const char* isrc, uint8_t out[9]) { DrvEncodeIsrc(isrc, out); }

EngineError PhModeSense(PhModeParams* out) {
    const int32_t model = PhModel();
    const uint8_t length = HasSpeedPage(model) ? 20 : 12;
    ScsiRequest* r = Command();
    std::memset(r->buffer, 0, length);
    uint8_t* cdb = DrvBeginCommand(r, 0x1A, 6, length, kScsiDataIn);  // MODE SENSE(6)
    cdb[2] = HasSpeedPage(model) ? kPageSpeed : 0;                   // page code
    cdb[4] = length;                                                  // allocation length
    const EngineError error = PhExecute(r);
    if (error != kErrOk) return error;
    const uint8_t* p = r->buffer;
    out->mediumType = p[1];
    out->deviceByte = p[2] & 0x7F;
    out->currentSpeed = 0;
    if (HasSpeedPage(model) && p[14] < 7) out->currentSpeed = kSpeedOfIndex[p[14]];
    // The CDD-2600 keeps its fast speeds in byte 16 with byte 14 zero: they
    // are its current speed, to be given back as they came.
    if (model == kPhCdd2600 && p[14] == 0 && p[16] > 2 && p[16] < 7) out->currentSpeed = kSpeedOfIndex[p[16]];
    return kErrOk;
}

EngineError PhModeSelect(const PhModeParams& params, uint32_t blockLength, int32_t speed,
                         uint8_t testWrite, bool audio) {
    const int32_t model = PhModel();
    const bool page = HasSpeedPage(model);
    const uint8_t length = page ? 20 : 12;
    uint8_t* p = BeginParameters(params, length);
    p[3] = 8;                                               // block descriptor length
    if (model == kPhModel110 && audio) p[4] = 4;            // density: audio
    DrvPutBe32(p + 8, blockLength);                         // 8-11: block length
    if (page) {
        p[12] = kPageSpeed;                                 // page code
        p[13] = 6;                                          // page length
        const uint8_t index = PhSpeedIndex(speed);
        if (model == kPhCdd2600 && index > 2)
            p[16] = index;                                  // the CDD-2600's fast speeds
        else
            p[14] = index;                                  // speed
        p[15] = testWrite == 1 ? 1 : 0;                     // test write
    }
    return SendModeSelect(length, model != kPhCdd521Old && model != kPhModel4);
}

EngineError PhSendIsrcPage(const PhModeParams& params, const char* isrc) {
    const int32_t model = PhModel();
    if (!IsIsrcPageModel(model) || !isrc || !isrc[0]) return kErrOk;
    uint8_t* p = BeginParameters(params, 20);
    p[4] = kPageIsrc;          // page code
    p[5] = 14;                 // page length
    p[7] = 4;                  // ISRC of the next track
    uint8_t code[9];
    PhEncodeIsrc(isrc, code);
    std::memcpy(p + 9, code, sizeof code);  // 9-13 letters and digits, 14-17 BCD
    return SendModeSelect(20, model != kPhModel4);
}

EngineError PhSendCatalogPage(const PhModeParams& params, const char* catalog) {
    const int32_t model = PhModel();
    if (!catalog || !catalog[0]) return kErrOk;
    if (model == kPhModel7) {
        uint8_t* p = BeginParameters(params, 20);
        p[4] = kPageCatalogModel7;   // page code
        p[5] = 14;                   // page length
        PhPackBcdDigits(catalog, 13, p + 6);  // 6-12: 13 digits
        return SendModeSelect(20, true);
    }
    if (!IsIsrcPageModel(model)) return kErrOk;  // models 1-3, 8 and 1000 have none
    uint8_t* p = BeginParameters(params, 14);
    p[4] = kPageCatalog;         // page code
    p[5] = 8;                    // page length
    p[6] = 1;                    // catalog number valid
    PhPackBcdDigits(catalog, 13, p + 7);  // 7-13: 13 digits
    return SendModeSelect(14, model != kPhModel4);
}

EngineError PhResetMode() {
    PhModeParams params;
    EngineError error = PhModeSense(&params);
    if (error != kErrOk) return error;
    return PhModeSelect(params, 2048, 0, 0, false);
}

EngineError PhNextWritable(uint32_t trackMode, int32_t argument, bool flagBit, int32_t* sector) {
    uint8_t modeCode;
    switch (trackMode) {
        case kTrackAudio: modeCode = 4; break;
        case kTrackMode1: modeCode = 1; break;
        case kTrackMode2: case kTrackMode2Mixed: case kTrackForm1: case kTrackForm2:
            modeCode = 2;
            break;
        default: modeCode = static_cast<uint8_t>(trackMode); break;
    }
    ScsiRequest* r = Command();
    std::memset(r->buffer, 0, 6);
    uint8_t* cdb = DrvBeginCommand(r, 0xE2, 10, 6, kScsiDataIn);  // vendor NEXT WRITABLE ADDRESS
    cdb[2] = static_cast<uint8_t>(argument);                      // argument
    cdb[3] = static_cast<uint8_t>(modeCode | (flagBit ? 0x08 : 0));  // track mode, at-once start
    cdb[8] = 6;                                                   // allocation length
    const EngineError error = PhExecute(r);
    if (error == kErrOk) *sector = static_cast<int32_t>(DrvGetBe32(r->buffer + 1));
    return error;
}

EngineError PhReadTrackInfo(uint32_t track, uint8_t out[kPhTrackInfoSize]) {
    ScsiRequest* r = Command();
    // Without a track the first of tracks 1-5 that the drive knows answers.
    const uint32_t first = track == 0 ? 1 : track, last = track == 0 ? 5 : track;
    EngineError error = kErrOk;
    for (uint32_t t = first; t <= last; ++t) {
        std::memset(r->buffer, 0, kPhTrackInfoSize);
        // vendor TRACK INFORMATION
        uint8_t* cdb = DrvBeginCommand(r, 0xE5, 10, kPhTrackInfoSize, kScsiDataIn);
        cdb[5] = static_cast<uint8_t>(t);                  // track number
        cdb[8] = kPhTrackInfoSize;                         // allocation length
        error = PhExecute(r);
        if (EngineCode(error) != kPhErrNoTrack) break;
    }
    if (error == kErrOk) std::memcpy(out, r->buffer, kPhTrackInfoSize);
    return error;
}

EngineError PhTrackEntry(uint32_t track, TrackEntry* entry) {
    uint8_t info[kPhTrackInfoSize];
    const EngineError error = PhReadTrackInfo(track, info);
    if (error != kErrOk) return error;
    const uint8_t flags = info[10];
    entry->trackNumber = PhModel() == kPhModel7 ? DrvFromBcd(info[1]) : info[1];
    entry->startSector = static_cast<int32_t>(DrvGetBe32(info + 2));
    entry->lengthSectors = static_cast<int32_t>(DrvGetBe32(info + 6));
    entry->freeSectors = static_cast<int32_t>(DrvGetBe32(info + 12));
    entry->extraInfo = flags & 0x10 ? static_cast<int32_t>(DrvGetBe32(info + 14)) : -1;
    // 3 is no state the family defines.
    if (!DrvTrackWrittenState((flags >> 4) & 3, entry)) entry->state = kTrackIncomplete;
    entry->fourChannel = entry->preEmphasis = entry->copyPermitted = 0;
    if (flags & 0x04) {  // data track
        entry->mode = (info[11] & 0x0F) == 1 ? kTrackMode1 : kTrackMode2Mixed;
    } else {
        entry->mode = kTrackAudio;
        entry->fourChannel = flags & 0x08 ? 1 : 0;
        entry->preEmphasis = flags & 0x01 ? 1 : 0;
        entry->copyPermitted = flags & 0x02 ? 1 : 0;
    }
    return kErrOk;
}

EngineError PhSyncCache() {
    ScsiRequest* r = Command();
    DrvBeginCommand(r, 0x35, 10, 0, kScsiNoData, 100);  // SYNCHRONIZE CACHE, 100 s
    return PhExecute(r);
}

EngineError PhCloseTrack() {
    EngineError error = kErrOk;
    for (int attempt = 0; attempt < 5; ++attempt) {
        DrvBeginCommand(Command(), 0xEA, 10, 0, kScsiNoData);  // vendor CLOSE TRACK
        error = PhExecute(Command());
        if (error == kErrOk) break;
    }
    return error;
}

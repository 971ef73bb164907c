// PhilipsDriver's disc side: disc and session information from the table
// of contents and the vendor track information, the tray, the ISRC,
// catalog number and bar code, and reading in the mode set before. Every
// length and position taken from a drive's answer is checked against what
// was asked for before it is used.
#include <algorithm>
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/device/drivers/philips.h"
#include "engine/device/drv_commands.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_scan.h"
#include "engine/device/drv_session.h"
#include "engine/device/sector_format.h"

namespace {

constexpr uint32_t kTocBytes = 804;
constexpr uint32_t kSessionTocBytes = 20;
constexpr uint32_t kDiscInfoBytes = 30000;
constexpr uint32_t kFullTocBytes = 30000;
constexpr uint32_t kNoFreeSectors = 0xFFFEFFFF;  // above it the disc is closed
constexpr int kReadRepetitions = 10;

ScsiRequest* Command() { return &g_drvSession.command; }

uint8_t* BeginIn(uint8_t opcode, uint8_t cdbLength, uint32_t length) {
    std::memset(Command()->buffer, 0, length);
    return DrvBeginCommand(Command(), opcode, cdbLength, length, kScsiDataIn);
}

// READ TOC: `control` 0x40 gives the session summary, 0x80 the full table.
EngineError ReadToc(uint8_t session, uint8_t control, uint32_t length) {
    uint8_t* cdb = BeginIn(0x43, 10, length);           // READ TOC
    cdb[6] = session;                                   // starting track or session
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(length)); // 7-8: allocation length
    cdb[9] = control;                                   // control byte: format
    return PhExecute(Command());
}

EngineError ReadDiscInformation() {
    uint8_t* cdb = BeginIn(0x51, 10, kDiscInfoBytes);               // READ DISC INFORMATION
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(kDiscInfoBytes));     // 7-8: allocation length
    return PhExecute(Command());
}

// The vendor READ SUB-CHANNEL (10 bytes) of `format`; byte 2 is 0x40 for
// the Q-channel reads.
EngineError ReadSubChannel(uint8_t subQ, uint8_t format, uint8_t track, uint32_t length) {
    uint8_t* cdb = BeginIn(0x42, 10, length);           // READ SUB-CHANNEL
    cdb[2] = subQ;                                      // SubQ
    cdb[3] = format;                                    // data format
    cdb[6] = track;                                     // track number
    DrvPutBe16(cdb + 7, static_cast<uint16_t>(length)); // 7-8: allocation length
    return PhExecute(Command());
}

// START STOP UNIT byte 4 on models 8 and 1000: 3 loads, 2 ejects.
EngineError LoadEject(uint8_t operation) {
    uint8_t* cdb = DrvBeginCommand(Command(), 0x1B, 6, 0, kScsiNoData);  // START STOP UNIT
    cdb[4] = operation;                                                 // LoEj and Start
    return PhExecute(Command());
}

EngineError TestUnitReady() {
    DrvTestUnitReadyCmd(Command());
    return PhRecoverIfAsked(PhilipsMapStatus(Command()));
}

// Vendor 0xE7: byte 8 is 1 to eject, 0 to load. A unit attention on the
// first try is answered once more.
EngineError MoveTray(bool eject) {
    EngineError error = kErrOk;
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint8_t* cdb = DrvBeginCommand(Command(), 0xE7, 10, 0, kScsiNoData);  // vendor LOAD/UNLOAD
        cdb[8] = eject ? 1 : 0;                                              // eject
        error = PhExecute(Command());
        if (EngineCode(error) != kErrMediumChanged) break;
    }
    return error;
}

// Spins the disc up for the disc and session reads; 146 is no failure.
EngineError SpinUp() {
    const int32_t model = PhModel();
    EngineError error;
    if (PhIsMmcLike(model))
        error = LoadEject(3);
    else if (model == kPhCdd2600)
        error = PhilipsMoveMedium(20000);
    else
        error = PhRecoverIfAsked(DrvStartStopUnit(PhilipsMapStatus, 1));
    return EngineCode(error) == kErrUnitNotReady ? kErrOk : error;
}

EngineError MediumType(uint8_t* type) {
    PhModeParams params;
    const EngineError error = PhModeSense(&params);
    if (error != kErrOk) return error;
    if (params.mediumType == 0) return kErrNoDisc;
    *type = params.mediumType;
    return kErrOk;
}

int32_t DiscTypeOf(uint8_t mediumType) {
    switch (mediumType & 3) {
        case 0: return (mediumType >> 2) & 1;
        case 1: return kDiscCdDaOrRom;
        case 2: return kDiscCdRomXa;
        default: return kDiscCdi;
    }
}

// The CDD-2600 answers the disc information of the MMC command set.
EngineError DiscInfoCdd2600(DiscInfo* out) {
    EngineError error = ReadDiscInformation();
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    const uint8_t status = d[2] & 3;
    out->totalSectors = DrvMsfToLba(d + 21);
    out->sessions = d[4];
    out->tracks = d[6];
    if (status == 0) {  // blank
        out->recordable = 1;
        out->discType = kDiscBlank;
        out->tracks = 0;
    } else if (status == 1) {
        out->recordable = 1;
    } else {
        out->recordable = 0;
        out->discType = kDiscCdDaOrRom;
    }
    if (!out->recordable) return kErrOk;
    uint32_t next = static_cast<uint32_t>(out->tracks) + 1;
    error = PhTrackEntry(next, &PhState().scratch);
    if (EngineCode(error) == kPhErrNoTrack && EngineAsc(error) == 0x81 && next > 1)
        error = PhTrackEntry(next - 1, &PhState().scratch);
    if (error != kErrOk) return error;
    out->freeSectors = PhState().scratch.freeSectors;
    return kErrOk;
}

EngineError DiscInfoOthers(DiscInfo* out) {
    EngineError error = ReadToc(0, 0x40, kSessionTocBytes);
    if (error != kErrOk) return error;
    const uint8_t* s = Command()->buffer;
    out->sessions = s[3] ? s[3] : s[2];

    // A short answer is an over-run of the transfer; what came is used.
    error = ReadToc(0, 0, kTocBytes);
    if (error != kErrOk && EngineTransportStatus(error) != kTsDataRun) return error;
    const uint8_t* toc = Command()->buffer;
    const uint32_t tocLength = std::min<uint32_t>(DrvGetBe16(toc) + 2u, kTocBytes);
    const uint8_t first = toc[2], last = toc[3];
    const uint32_t tocTracks = first >= 1 && last >= first && last <= 99 ? last - first + 1u : 0;
    // The lead-out descriptor follows the last track's.
    const uint32_t leadOut = 4 + 8 * tocTracks;
    out->totalSectors =
        leadOut + 8 <= tocLength ? static_cast<int32_t>(DrvGetBe32(toc + leadOut + 4)) : 0;

    const uint32_t lastTrack = tocTracks ? last : 0;
    const uint32_t asked = out->recordable ? lastTrack + 1 : lastTrack;
    error = PhTrackEntry(asked, &PhState().scratch);
    if (error != kErrOk) return error;
    const int32_t number = PhState().scratch.trackNumber;
    out->tracks = out->recordable && asked == lastTrack + 1 ? std::max(number - 1, 0) : number;
    if (static_cast<uint32_t>(PhState().scratch.freeSectors) > kNoFreeSectors) out->recordable = 0;
    out->freeSectors = PhState().scratch.freeSectors;
    if (out->tracks == 0) out->discType = kDiscBlank;
    return kErrOk;
}

EngineError SubType(DiscInfo* out) {
    const EngineError error = ReadSubChannel(0x40, 0xF0, 0, 14);
    if (error == kErrOk) out->discSubType = Command()->buffer[7] & 0x7F;
    return error;
}

// First and last track numbers of session `n` from the CDD-2600's full
// table of contents (POINT A0 and A1 descriptors).
EngineError SessionTracksFromFullToc(int32_t n, int32_t* first, int32_t* last) {
    const EngineError error = ReadToc(0, 0x80, kFullTocBytes);
    if (error != kErrOk && EngineTransportStatus(error) != kTsDataRun) return error;
    const uint8_t* toc = Command()->buffer;
    const uint32_t length = std::min<uint32_t>(DrvGetBe16(toc) + 2u, kFullTocBytes);
    *first = *last = 0;
    for (uint32_t at = 4; at + 11 <= length; at += 11) {
        const uint8_t* d = toc + at;
        if (d[0] != n) continue;
        // PMIN holds the track number in BCD, as the Q channel has it.
        if (d[3] == 0xA0) *first = DrvFromBcd(d[8]);
        if (d[3] == 0xA1) *last = DrvFromBcd(d[8]);
    }
    return *first && *last ? kErrOk : kPhErrNoToc;
}

// Byte 14 of the session summary counts the session's tracks; without it
// the session runs to the disc's last track.
EngineError SessionTracksOthers(int32_t n, uint8_t mediumType, int32_t* first, int32_t* last) {
    const EngineError error = ReadToc(static_cast<uint8_t>(n), 0x40, kSessionTocBytes);
    if (error != kErrOk) return error;
    const uint8_t* s = Command()->buffer;
    *first = s[6] == 0xFF && mediumType == 3 ? 1 : s[6];
    const int32_t count = s[14] ? s[14] : PhState().disc.tracks - *first + 1;
    *last = *first + count - 1;
    return kErrOk;
}

}  // namespace

EngineError PhilipsTestUnitReady() { return TestUnitReady(); }

EngineError PhilipsLockMedium(uint8_t lock) {
    DrvPreventRemoval(Command(), lock);
    return PhRecoverIfAsked(PhilipsMapStatus(Command()));
}

EngineError PhilipsNextWritableAddress(uint32_t trackMode, int32_t argument, int32_t* sector) {
    return PhNextWritable(trackMode, argument, false, sector);
}

EngineError PhilipsMoveMedium(int32_t operation) {
    int32_t unitKind;
    std::memcpy(&unitKind, PhState().caps.familyArea2 + (2661 - offsetof(DriveCaps, familyArea2)),
                sizeof unitKind);
    if (unitKind == 500) return kErrOk;  // the changer moves its units' discs
    TestUnitReady();
    const EngineError second = TestUnitReady();
    if (PhIsMmcLike(PhModel())) {
        if (operation == 10000) return LoadEject(3);
        if (operation == 20000) return LoadEject(2);
        const EngineError loaded = LoadEject(3);
        if (EngineCode(loaded) == kPhErrController) return loaded;
        // A tray that was open has now taken a disc: the unit says so.
        if (loaded == kErrOk && EngineCode(TestUnitReady()) == kErrMediumChanged) return kErrOk;
        return LoadEject(2);
    }
    if (operation == 10000) return MoveTray(true);
    if (operation == 20000) return MoveTray(false);
    return MoveTray(EngineCode(second) != kPhErrTrayOut);
}

EngineError PhilipsDiscInfo(DiscInfo* out) {
    EngineError error = SpinUp();
    if (error != kErrOk) return error;
    uint8_t type = 0;
    if ((error = MediumType(&type)) != kErrOk) return error;
    out->discType = DiscTypeOf(type);
    out->recordable = type & 0x08 ? 1 : 0;
    if ((error = SubType(out)) != kErrOk) return error;
    error = PhModel() == kPhCdd2600 ? DiscInfoCdd2600(out) : DiscInfoOthers(out);
    if (error != kErrOk) return error;
    if (!out->recordable) out->freeSectors = 0;
    PhState().disc = *out;
    return kErrOk;
}

EngineError PhilipsSessionInfo(SessionInfo* inOut) {
    EngineError error = SpinUp();
    if (error != kErrOk) return error;
    uint8_t type = 0;
    if ((error = MediumType(&type)) != kErrOk) return error;
    const int32_t n = inOut->session;
    int32_t first = 0, last = 0;
    if (PhModel() == kPhCdd2600) {
        if ((error = ReadDiscInformation()) != kErrOk) return error;
        const uint8_t* d = Command()->buffer;
        if (n == d[4]) {
            first = d[5];
            last = d[6];
        } else if ((error = SessionTracksFromFullToc(n, &first, &last)) != kErrOk) {
            return error;
        }
    } else if ((error = SessionTracksOthers(n, type, &first, &last)) != kErrOk) {
        return error;
    }
    // Track numbers the drive gives must name real tracks of one disc.
    if (first < 1 || last < first || last > 99) return kPhErrNoToc;
    inOut->tracks = last - first + 1;
    for (int32_t i = 0; i < inOut->tracks; ++i) {
        TrackEntry& entry = inOut->track[i];
        std::memset(&entry, 0, sizeof entry);
        error = PhTrackEntry(static_cast<uint32_t>(first + i), &entry);
        if (error != kErrOk) return error;
        entry.session = n;
    }
    return kErrOk;
}

namespace {

// The Q-channel reads of models 1-6, 9 and 110 (format 0, 47 bytes) and of
// models 7, 8 and 1000 (formats 2 and 3, 23 bytes).
bool ShortSubChannel(int32_t model) { return model == kPhModel7 || PhIsMmcLike(model); }

EngineError ReadQText(uint8_t track, bool isrc, char* out) {
    std::memset(out, 0, 20);
    const uint8_t* d = Command()->buffer;
    EngineError error;
    if (ShortSubChannel(PhModel())) {
        if ((error = ReadSubChannel(0x40, isrc ? 3 : 2, track, 23)) != kErrOk) return error;
        if (d[3] == 20) DrvCopyText(out, 20, reinterpret_cast<const char*>(d + 9), isrc ? 12 : 13);
        return kErrOk;
    }
    if ((error = ReadSubChannel(0x40, 0, track, 47)) != kErrOk) return error;
    const size_t valid = isrc ? 32 : 16;
    if (d[valid] & 0x80) DrvCopyText(out, 20, reinterpret_cast<const char*>(d + valid + 1), 14);
    return kErrOk;
}

EngineError ReadBarcode(char* out) {
    std::memset(out, 0, 20);
    const EngineError error = ReadSubChannel(0, 0xF1, 0, 14);
    if (error != kErrOk) return error;
    const uint8_t* d = Command()->buffer;
    const uint8_t* bcd = d + (d[3] == 8 ? 6 : 8);
    for (int i = 0; i < 6; ++i) DrvBcdToText(out + 2 * i, bcd[i]);
    return kErrOk;
}

}  // namespace

EngineError PhilipsGetIsrc(uint32_t track, char* out) {
    return ReadQText(static_cast<uint8_t>(track), true, out);
}

EngineError PhilipsGetUpcBarcode(char* catalog, char* barcode) {
    const EngineError catalogError = ReadQText(0, false, catalog);
    std::memset(barcode, 0, 20);
    // Only a drive with a bar-code reader is asked for one.
    const EngineError barcodeError =
        PhState().caps.identity.readsBarcode ? ReadBarcode(barcode) : kErrOk;
    return catalogError != kErrOk ? catalogError : barcodeError;
}

EngineError PhilipsSetReadMode(int32_t mode, int32_t speed, DriveCaps* caps) {
    const DriveCaps saved = PhState().caps;
    if (caps) PhState().caps = *caps;
    const int32_t model = PhModel();
    const DriveIdentity& id = PhState().caps.identity;
    if (mode < kReadAudio || mode > kReadForm2) mode = kReadMode1;
    const bool audio = mode == kReadAudio;
    if (speed == 0 || (speed & id.readSpeeds) != speed) {
        speed = audio ? kSpeed1x : kSpeed2x;
        if (model == kPhCdd521Old || model == kPhCdd521)
            speed = kSpeed2x;
        else if (model == kPhCdd2600 || model == kPhModel110 ||
                 (model == kPhCdd2000 && (id.readSpeeds & kSpeed4x)))
            speed = 0;
        else if (model == kPhModel7)
            speed = audio ? kSpeed2x : kSpeed6x;
        else if (PhIsMmcLike(model))
            speed = kSpeed4x;
    }
    uint32_t blockLength = mode >= kReadMode2 ? 2336 : 2048;
    if (audio) blockLength = PhIsMmcLike(model) ? 2048 : 2352;

    PhModeParams params;
    EngineError error = PhModeSense(&params);
    if (error == kErrOk) error = PhModeSelect(params, blockLength, speed, 0, audio);
    // Reads go to the drive this read mode was set on, which is the one
    // the command request names (a copy's source recorder lends it).
    const ScsiRequest& command = *Command();
    DrvAddressRequest(&g_drvSession.read, command.hostAdapter, command.target, command.lun);
    if (error == kErrOk) {
        PhState().readMode = mode;
        PhState().readModel = model;
        // Audio comes as whole 2,352-byte sectors (READ CD-DA on models 8
        // and 1000); Mode 2 blocks are rebuilt to whole sectors.
        PhState().readTransferSize = audio ? 2352 : blockLength;
        PhState().readDeliveredSize = mode == kReadMode1 ? 2048 : 2352;
    }
    if (caps) PhState().caps = saved;
    return error;
}

namespace {

EngineError ReadPiece(ScsiRequest* r, uint32_t sector, uint32_t n, void*) {
    // Audio comes by READ CD-DA on models 8 and 1000.
    const PhilipsState& state = PhStateOf(r);
    const bool cdda = state.readMode == kReadAudio && PhIsMmcLike(state.readModel);
    return DrvReadRetried(r, PhExecute, cdda, sector, n, state.readTransferSize, kReadRepetitions + 1);
}

size_t Deliver(uint8_t* out, const uint8_t* in, uint32_t n, uint32_t blockSize) {
    const size_t bytes = static_cast<size_t>(n) * blockSize;
    switch (PhReadState().readMode) {
        case kReadAudio:
            if (PhAudioUnswapped(PhReadState().readModel))
                std::memcpy(out, in, bytes);
            else
                SectSwapBytes(out, in, bytes);
            return bytes;
        case kReadMode1:
            std::memcpy(out, in, bytes);
            return bytes;
        default: {
            const SectorType from = PhReadState().readMode == kReadMode2 ? kSectorForm2Cooked
                                                                     : kSectorMixedCooked;
            return SectConvert(out, in, from, kRawSectorSize, 0, n, 0, 0);
        }
    }
}

}  // namespace

EngineError PhilipsReadBlocks(uint32_t start, uint32_t count, uint8_t* buffer) {
    if (!buffer) return kErrInvalidParameter;
    return DrvReadInPieces(&g_drvSession.read, start, count, PhReadState().readTransferSize, buffer,
                           ReadPiece, nullptr, Deliver);
}

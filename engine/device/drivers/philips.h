// The Philips recorder family's driver, shared between its files: the
// driver's own state, the model rules every step branches on, the family's
// vendor commands and mode pages, its sense map and its cue sheet.
//
// Not a public interface: the engine reaches the family only through the
// `PhilipsDriver` table. Process-wide state, used by the engine caller's
// thread; during a recording the writer thread runs DrvWriteBuffer on it
// while the caller only reads g_writeTrackIndex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/device/drv_track_table.h"
#include "engine/device/scsi_transport.h"
#include "engine/include/zor_device_records.h"

// The engine codes this family answers itself.
constexpr EngineError kPhErrSenseOther = 244;        // an ASC the map does not name
constexpr EngineError kPhErrRecoveryNeeded = 185;    // ASC D0
constexpr EngineError kPhErrRecovered = 161;         // recovered data: a read succeeded
constexpr EngineError kPhErrEndOfUserArea = 168;
constexpr EngineError kPhErrBufferOverflow = 192;
constexpr EngineError kPhErrController = 143;
constexpr EngineError kPhErrNoTrack = 208;           // illegal track number
constexpr EngineError kPhErrNoToc = 210;
constexpr EngineError kPhErrTrayOut = 205;

constexpr size_t kPhWorkBufferSize = 40800;
// The part of the work buffer a cue sheet may fill (cleared before it is built).
constexpr size_t kPhCueSheetCapacity = 32768;
// Fills and gaps go to the drive 13 raw sectors (30,576 bytes) a command.
constexpr uint32_t kPhZeroSectorsPerWrite = 13;
constexpr size_t kPhTrackInfoSize = 19;

// The family's model codes (2 and 3 arise from a model 1 row by firmware).
enum PhilipsModel : int32_t {
    kPhCdd521Old = 1,   // models 2 and 3 arise from it by firmware
    kPhCdd521 = 2,
    kPhCdd521New = 3,
    kPhModel4 = 4,
    kPhCdd522 = 5,
    kPhCdd2000 = 6,
    kPhModel7 = 7,      // reads a bar code
    kPhModel8 = 8,
    kPhCdd2600 = 9,
    kPhModel110 = 110,
    kPhChangerUnit = 1000,
};

struct PhilipsState {
    DriveCaps caps;               // identity given to DrvOpen, then the capabilities
    uint8_t* work = nullptr;      // cue sheets
    // Read state of the last DrvSetReadMode.
    uint32_t readTransferSize = 0;   // bytes a sector from the drive
    uint32_t readDeliveredSize = 0;  // bytes a sector delivered
    int32_t readMode = 0;
    int32_t readModel = 0;
    DiscInfo disc{};              // the last DiscInfo produced
    TrackEntry scratch{};
    // Write state of the last DrvPrepareWrite.
    uint32_t trackCount = 0;
    uint8_t encodeFlags = 0;      // SectFlag bits of at-once writes
    bool atOnce = false;
    uint16_t trailingFill = 0;    // read from the drive before an at-once write
};

// The state of the drive `request` is addressed to: each recorder of the
// family keeps its own, for a copy reads a second one (its capabilities and
// read mode) while the selected one writes. Entries live until DrvClose.
PhilipsState& PhStateOf(const ScsiRequest* request);
// The drive of the session's command request: every command and write.
PhilipsState& PhState();
// The drive of the session's read request: DrvReadBlocks.
PhilipsState& PhReadState();

inline int32_t PhModel() { return PhState().caps.identity.modelCode; }
// Models 8 and 1000 take the newer command forms (READ CD-DA, START STOP
// loading, MMC-style sub-channel formats).
inline bool PhIsMmcLike(int32_t model) { return model == kPhModel8 || model == kPhChangerUnit; }
// Models whose drive closes each track and needs the mode put back after it.
inline bool PhClosesTracks(int32_t model) {
    return model == kPhCdd2000 || model == kPhCdd2600 || model == kPhModel110;
}
// Audio goes to and comes from these models in disc byte order.
inline bool PhAudioUnswapped(int32_t model) {
    return PhIsMmcLike(model) || model == kPhModel110;
}

// Sense map and the command pattern --------------------------------------

// The family's DrvMapStatus: pure, it never sends a command.
EngineError PhilipsMapStatus(ScsiRequest* request);
// Sends a command built on `request` and maps its status; a drive of
// models 6 and 9 that asks for recovery (ASC D0) is recovered once, here,
// and the answer becomes 146 with ASC 4 (or the recovery's failure).
EngineError PhExecute(ScsiRequest* request);
// Recovery of a mapped result of an asynchronous command, the same rule.
EngineError PhRecoverIfAsked(EngineError mapped);
// Vendor 0xEC; the track argument is not sent.
EngineError PhilipsRecover(uint32_t track);

// Mode parameters ---------------------------------------------------------

struct PhModeParams {
    uint8_t mediumType = 0;
    uint8_t deviceByte = 0;   // low 7 bits
    int32_t currentSpeed = 0; // SpeedCode of page 0x23 byte 14
};
EngineError PhModeSense(PhModeParams* out);
// Header, block descriptor and page 0x23 (speed, test write); the density
// byte is 4 for audio on model 110.
EngineError PhModeSelect(const PhModeParams& params, uint32_t blockLength, int32_t speed,
                         uint8_t testWrite, bool audio);
// Page 0x21 (the ISRC of the next track) and the catalog page; each is
// sent only on the models that have it and only with a text to send.
EngineError PhSendIsrcPage(const PhModeParams& params, const char* isrc);
EngineError PhSendCatalogPage(const PhModeParams& params, const char* catalog);

// Page 0x23 speed index of a SpeedCode (0-6; an unknown code gives 2x).
uint8_t PhSpeedIndex(int32_t speed);
// The first five ISRC characters as the character minus '0', then its last
// seven digits as BCD, two a byte (the last in a high nibble): 9 bytes.
void PhEncodeIsrc(const char* isrc, uint8_t out[9]);
// `digits` decimal digits of `text` as BCD, two a byte from the high nibble.
void PhPackBcdDigits(const char* text, size_t digits, uint8_t* out);

// Vendor and standard commands --------------------------------------------

// 0xE2: the next writable address of a track mode (0 audio, 1 Mode 1,
// 2-5 Mode 2 forms); `flagBit` asks for the start of an at-once run.
EngineError PhNextWritable(uint32_t trackMode, int32_t argument, bool flagBit, int32_t* sector);
// 0xE5 for `track` (0: the first of tracks 1-5 the drive knows).
EngineError PhReadTrackInfo(uint32_t track, uint8_t out[kPhTrackInfoSize]);
// The track information as a TrackEntry (track number in, the rest out).
EngineError PhTrackEntry(uint32_t track, TrackEntry* entry);
// SYNCHRONIZE CACHE with the family's 100-second limit.
EngineError PhSyncCache();
// Vendor 0xEA, repeated up to 5 times while it fails.
EngineError PhCloseTrack();
// MODE SENSE, then MODE SELECT of 2,048-byte blocks, no speed, no test.
EngineError PhResetMode();

// Slots the family's files call on each other.
EngineError PhilipsMoveMedium(int32_t operation);
EngineError PhilipsTestUnitReady();

// Capabilities ------------------------------------------------------------

EngineError PhilipsGetCapabilities(DriveCaps* out);

// Cue sheet ---------------------------------------------------------------

// Lays out the cue sheet of an at-once write from `start` (the drive's
// at-once start address) into `out` of `capacity` bytes, or only measures
// it when `out` is null. Answers the total length in `*length`; 253 (with
// the track and item as message parameters) when a block would begin with
// no track or pause, or the sheet would not fit `capacity` or a 16-bit
// length.
EngineError PhBuildCueSheet(const TrackTableEntry* table, uint32_t count, int32_t start,
                            uint8_t* out, size_t capacity, size_t* length);
// Sectors an at-once track fills on the disc: its data and inserted silence.
inline int32_t PhAtOnceLength(const TrackTableEntry& entry) {
    return entry.progressSectors > entry.totalSectors ? entry.progressSectors : entry.totalSectors;
}
// Byte 6 of the cue sheet command.
uint8_t PhCueSheetTypeFlags(const TrackTableEntry* table, uint32_t count, int32_t model);

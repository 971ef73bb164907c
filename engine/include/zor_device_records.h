// Records in which the engine describes recorders, discs, sessions and
// tracks to the main program and to its own sessions, and the small
// enumerations that travel in them.
//
// They cross the library boundary, so their layout is part of the
// interface: byte-packed (32-bit fields stand at odd offsets), little-endian,
// texts NUL-terminated inside their fixed fields. The caller owns every
// record; the engine fills output records in place. None holds a pointer,
// so every offset is the original one.
#pragma once

#include <cstddef>
#include <cstdint>

enum DiscType : int32_t {
    kDiscBlank = 0,
    kDiscCdDaOrRom = 1,  // CD-DA or CD-ROM
    kDiscCdi = 2,
    kDiscCdRomXa = 3,
};

// Anything else is unknown.
enum TrackMode : int32_t {
    kTrackAudio = 0,
    kTrackMode1 = 1,
    kTrackMode2 = 2,       // CD-ROM XA Mode 2
    kTrackMode2Mixed = 3,  // XA Mode 2, forms mixed
    kTrackForm1 = 4,       // XA Mode 2 Form 1
    kTrackForm2 = 5,       // XA Mode 2 Form 2
};

// A speed as one bit; the capability masks combine them (35 = 1x, 2x, 6x).
// 4 and 16 are only accepted by the recording's progress pacing.
enum SpeedCode : int32_t {
    kSpeed1x = 1,
    kSpeed2x = 2,
    kSpeed3x = 4,
    kSpeed4x = 8,
    kSpeed5x = 16,
    kSpeed6x = 32,
};

// Any other value reads as Mode 1. The sizes delivered for 2-5 belong to
// the reader.
enum ReadBlockMode : int32_t {
    kReadAudio = 0,  // 2,352-byte sectors, little-endian samples
    kReadMode1 = 1,  // 2,048 bytes of user data
    kReadMode2 = 2,
    kReadMode2Mixed = 3,
    kReadForm1 = 4,
    kReadForm2 = 5,
};

enum TrackState : int32_t {
    kTrackComplete = 0,
    kTrackEmpty = 1,  // reserved
    kTrackPartlyWritten = 2,
    kTrackIncomplete = 3,
    kTrackDamaged = 4,  // what ZorRecover repairs
};

// DriveIdentity::audioCaps bits.
enum AudioCapBit : int32_t {
    kAudioReadsDigital = 1,
    kAudioSecondCapability = 2,
};

// DriveIdentity::subcodeCaps bits.
enum SubcodeCapBit : int32_t {
    kSubcodeReadsUpc = 1,
    kSubcodeReadsIsrc = 2,  // the recording exports then check UPC and ISRC texts
};

#pragma pack(push, 1)

// A recorder as the list and scan exports give it and selection takes it.
struct RecorderEntry {
    char displayName[80];  // 0: the recorder table row's display name
    char productId[20];    // 80: INQUIRY product (16 characters with blanks) or the row's
    uint32_t hostAdapter;  // 100
    uint32_t target;       // 104
    uint32_t lun;          // 108
};

// Identity and fixed capabilities of a device; given to DrvOpen and the
// head of DriveCaps.
struct DriveIdentity {
    char vendor[32];         // 0: INQUIRY bytes 8-15
    char product[32];        // 32: INQUIRY bytes 16-31
    char revision[32];       // 64: INQUIRY bytes 32-35
    char vendorSpecific[32]; // 96: INQUIRY bytes 36-43
    int32_t bufferSize;      // 128: drive buffer in bytes, where the family reads it
    int32_t familyInquiry;   // 132: a family's own INQUIRY value
    char displayName[128];   // 136
    uint32_t hostAdapter;    // 264
    uint32_t target;         // 268
    uint32_t lun;            // 272
    int32_t audioCaps;       // 276: AudioCapBit
    int32_t familyValue1;    // 280
    int32_t familyValue2;    // 284
    uint8_t familyFlag1;     // 288
    uint8_t discAtOnce;      // 289
    uint8_t testWrite;       // 290
    uint8_t ejectAfterWrite; // 291: the disc must be ejected before it reads again
    uint8_t familyFlag2;     // 292
    uint8_t sessionAtOnce;   // 293
    uint8_t familyFlag3;     // 294
    int32_t subcodeCaps;     // 295: SubcodeCapBit
    uint8_t readsBarcode;    // 299
    // 300: gap sectors by [0 track at once, 1 disc at once][previous track's
    // write mode][this track's write mode], the family's own mode numbers.
    int32_t gapTable[2][6][6];
    int32_t writeSpeeds;     // 588: SpeedCode mask
    int32_t readSpeeds;      // 592: SpeedCode mask
    int32_t modelCode;       // 596: from the recorder table row
    int32_t familyValue3;    // 600
    int32_t familyValue4;    // 604
    int32_t subcodeItems;    // 608: bit 0 takes a request's own sub-code item list
    uint8_t familyValues[12];// 612
};

// Capabilities of the selected recorder; the caller clears it.
struct DriveCaps {
    DriveIdentity identity;     // 0
    uint8_t familyArea1[1872];  // 624: the changer keeps more unit identities here
    int32_t familyValue5;       // 2496: the changer's number of recorder units
    int32_t familyValue6;       // 2500
    uint8_t trayLoads;          // 2504: the tray can be loaded by command
    int32_t writerBufferBytes;  // 2505: 32,768 in every family
    uint8_t familyArea2[4177];  // 2509: to the end (the changer's slot table ends at 6686)
};

// The disc in the recorder. The main program passes 36-byte buffers; only
// these 33 bytes are written.
struct DiscInfo {
    int32_t discType;      // 0: DiscType
    uint8_t recordable;    // 4: blank or appendable
    int32_t tracks;        // 5
    int32_t sessions;      // 9
    int32_t freeSectors;   // 13: 0 when not recordable
    int32_t totalSectors;  // 17: capacity or lead-out start, as the drive reports
    int32_t familyValue1;  // 21
    int32_t discSubType;   // 25: where the drive reports one
    int32_t familyValue2;  // 29
};

struct TrackEntry {
    int32_t trackNumber;    // 0
    int32_t mode;           // 4: TrackMode
    int32_t session;        // 8
    int32_t state;          // 12: TrackState
    int32_t extraInfo;      // 16: a further track-information value, else -1
    uint8_t fourChannel;    // 20
    uint8_t preEmphasis;    // 21
    uint8_t copyPermitted;  // 22
    int32_t startSector;    // 23
    int32_t lengthSectors;  // 27
    int32_t freeSectors;    // 31: next writable address information; a source
                            //     disc's entries keep the computed pregap here
};

inline constexpr int kMaxSessionTracks = 100;

struct SessionInfo {
    int32_t session;  // 0: 1-based, in; kept
    int32_t tracks;   // 4
    TrackEntry track[kMaxSessionTracks];  // 8
};

#pragma pack(pop)

static_assert(sizeof(RecorderEntry) == 112);
static_assert(offsetof(RecorderEntry, productId) == 80);
static_assert(offsetof(RecorderEntry, hostAdapter) == 100);
static_assert(offsetof(RecorderEntry, target) == 104);
static_assert(offsetof(RecorderEntry, lun) == 108);

static_assert(sizeof(DriveIdentity) == 624);
static_assert(offsetof(DriveIdentity, product) == 32);
static_assert(offsetof(DriveIdentity, revision) == 64);
static_assert(offsetof(DriveIdentity, vendorSpecific) == 96);
static_assert(offsetof(DriveIdentity, bufferSize) == 128);
static_assert(offsetof(DriveIdentity, familyInquiry) == 132);
static_assert(offsetof(DriveIdentity, displayName) == 136);
static_assert(offsetof(DriveIdentity, hostAdapter) == 264);
static_assert(offsetof(DriveIdentity, target) == 268);
static_assert(offsetof(DriveIdentity, lun) == 272);
static_assert(offsetof(DriveIdentity, audioCaps) == 276);
static_assert(offsetof(DriveIdentity, familyValue1) == 280);
static_assert(offsetof(DriveIdentity, familyValue2) == 284);
static_assert(offsetof(DriveIdentity, familyFlag1) == 288);
static_assert(offsetof(DriveIdentity, discAtOnce) == 289);
static_assert(offsetof(DriveIdentity, testWrite) == 290);
static_assert(offsetof(DriveIdentity, ejectAfterWrite) == 291);
static_assert(offsetof(DriveIdentity, familyFlag2) == 292);
static_assert(offsetof(DriveIdentity, sessionAtOnce) == 293);
static_assert(offsetof(DriveIdentity, familyFlag3) == 294);
static_assert(offsetof(DriveIdentity, subcodeCaps) == 295);
static_assert(offsetof(DriveIdentity, readsBarcode) == 299);
static_assert(offsetof(DriveIdentity, gapTable) == 300);
static_assert(offsetof(DriveIdentity, writeSpeeds) == 588);
static_assert(offsetof(DriveIdentity, readSpeeds) == 592);
static_assert(offsetof(DriveIdentity, modelCode) == 596);
static_assert(offsetof(DriveIdentity, familyValue3) == 600);
static_assert(offsetof(DriveIdentity, familyValue4) == 604);
static_assert(offsetof(DriveIdentity, subcodeItems) == 608);
static_assert(offsetof(DriveIdentity, familyValues) == 612);

static_assert(sizeof(DriveCaps) == 6686);
static_assert(offsetof(DriveCaps, familyArea1) == 624);
static_assert(offsetof(DriveCaps, familyValue5) == 2496);
static_assert(offsetof(DriveCaps, familyValue6) == 2500);
static_assert(offsetof(DriveCaps, trayLoads) == 2504);
static_assert(offsetof(DriveCaps, writerBufferBytes) == 2505);
static_assert(offsetof(DriveCaps, familyArea2) == 2509);

static_assert(sizeof(DiscInfo) == 33);
static_assert(offsetof(DiscInfo, recordable) == 4);
static_assert(offsetof(DiscInfo, tracks) == 5);
static_assert(offsetof(DiscInfo, sessions) == 9);
static_assert(offsetof(DiscInfo, freeSectors) == 13);
static_assert(offsetof(DiscInfo, totalSectors) == 17);
static_assert(offsetof(DiscInfo, familyValue1) == 21);
static_assert(offsetof(DiscInfo, discSubType) == 25);
static_assert(offsetof(DiscInfo, familyValue2) == 29);

static_assert(sizeof(TrackEntry) == 35);
static_assert(offsetof(TrackEntry, mode) == 4);
static_assert(offsetof(TrackEntry, session) == 8);
static_assert(offsetof(TrackEntry, state) == 12);
static_assert(offsetof(TrackEntry, extraInfo) == 16);
static_assert(offsetof(TrackEntry, fourChannel) == 20);
static_assert(offsetof(TrackEntry, preEmphasis) == 21);
static_assert(offsetof(TrackEntry, copyPermitted) == 22);
static_assert(offsetof(TrackEntry, startSector) == 23);
static_assert(offsetof(TrackEntry, lengthSectors) == 27);
static_assert(offsetof(TrackEntry, freeSectors) == 31);

static_assert(sizeof(SessionInfo) == 3508);
static_assert(offsetof(SessionInfo, tracks) == 4);
static_assert(offsetof(SessionInfo, track) == 8);

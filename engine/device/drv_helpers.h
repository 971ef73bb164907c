// Helpers that every recorder family shares: big-endian fields, BCD and
// MSF arithmetic, the command pattern on a ScsiRequest, a few one-line
// commands, the gap filler and control nibble of a track, the retry rule of
// the device exports, and the operations that are the same in every family.
//
// The pure helpers may be called from any thread; the commands use the
// request they are given, which belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/clock.h"
#include "engine/device/driver_ops.h"
#include "engine/device/scsi_transport.h"

struct TrackTableEntry;

uint16_t DrvGetBe16(const uint8_t* p);
uint32_t DrvGetBe32(const uint8_t* p);
void DrvPutBe16(uint8_t* p, uint16_t value);
void DrvPutBe32(uint8_t* p, uint32_t value);

uint8_t DrvToBcd(uint32_t value);   // value below 100
uint8_t DrvDigitValue(char digit);  // digit minus '0'
// Two ASCII digits; a nibble that is no decimal digit gives '0'.
void DrvBcdToText(char out[2], uint8_t bcd);
// A low nibble above 9 counts as 9, a byte of 0xA0 or more as 9 tens.
uint8_t DrvFromBcd(uint8_t bcd);
// No 150-frame offset is added.
void DrvLbaToBcdMsf(uint8_t out[3], uint32_t frame);
int32_t DrvMsfToLba(const uint8_t msf[3]);
int32_t DrvBcdMsfToLba(const uint8_t msf[3]);

// The command pattern: clears the command bytes, sets the opcode, length,
// transfer, direction, the request's own buffer, the time-out (-1 is
// 300 s) and a synchronous completion. Returns the command bytes to fill.
uint8_t* DrvBeginCommand(ScsiRequest* request, uint8_t opcode, uint8_t cdbLength,
                         uint32_t transferLength, int32_t direction, int32_t timeoutSeconds = -1);
// Sends the request and answers `mapStatus` of it (the bare transport form
// when none is given). A transfer larger than the request's buffer is never
// sent: 220 with status 14 (transfer too large).
EngineError DrvExecute(ScsiRequest* request, ScsiMapStatusFn mapStatus = nullptr);
// The engine's forms of a failed command without a family sense table:
// 220 + status x 256, and for a check condition the ASC in bits 16-23 and,
// with `withAscq`, the ASCQ in bits 24-31. 0 when the status is 0.
EngineError DrvCommandError(const ScsiRequest* request, bool withAscq);
EngineError DrvMapTransport(ScsiRequest* request);  // DrvCommandError with ASC only

// One-line commands; they answer the TransportStatus, the caller maps it.
uint16_t DrvPreventRemoval(ScsiRequest* request, uint8_t prevent);
uint16_t DrvTestUnitReadyCmd(ScsiRequest* request);
uint16_t DrvSeek(ScsiRequest* request, uint32_t sector);

// 'T' 'D' 'I' 1 'P' 1, the track number in BCD three times, 0x80 0xFF 0xFF 0xFF.
void DrvGapPattern(const TrackTableEntry& entry, uint8_t out[13]);
// Q-channel control bits of a track.
uint8_t DrvControlNibble(const TrackTableEntry& entry);

// 147 reset, 200 medium changed, 206 operator removal request.
bool IsRetryCode(EngineError error);
// A drive settles after a reset or a medium change with one unit attention,
// a few at the most; one that keeps answering with them is stuck. The
// exports repeat a command at most this often and this long (with a short
// pause between), then answer the last attention.
constexpr int kRetryLimit = 20;
constexpr uint32_t kRetryLimitMs = 60000;
constexpr uint32_t kRetryPauseMs = 100;
// Repeats `call` while it answers a retry code, within those bounds.
template <typename Call>
EngineError DrvWhileRetry(Call call) {
    Clock& clock = GetClock();
    const uint32_t start = clock.TickMs();
    EngineError error = call();
    for (int repeated = 0; IsRetryCode(error) && repeated < kRetryLimit &&
                           uint32_t(clock.TickMs() - start) < kRetryLimitMs;
         ++repeated) {
        clock.SleepMs(kRetryPauseMs);
        error = call();
    }
    return error;
}

// Reads `count` sectors of `blockSize` bytes through a request whose buffer
// holds fewer, in pieces that fit it: `readPiece` reads `n` sectors at
// `sector` into the request's buffer, and each piece is copied on into
// `out` (by `deliver`, which answers the bytes it wrote, when one is given).
// Answers 115 for a block size of 0 or larger than the buffer, else the
// first failure.
typedef EngineError (*DrvReadPieceFn)(ScsiRequest* request, uint32_t sector, uint32_t n,
                                      void* context);
typedef size_t (*DrvDeliverFn)(uint8_t* out, const uint8_t* in, uint32_t n, uint32_t blockSize);
// With `deliverOnError` a failed piece is handed over as the drive left
// it before the failure is answered.
EngineError DrvReadInPieces(ScsiRequest* request, uint32_t start, uint32_t count,
                            uint32_t blockSize, uint8_t* out, DrvReadPieceFn readPiece,
                            void* context, DrvDeliverFn deliver = nullptr,
                            bool deliverOnError = false);

// The operations that are the same in every recorder family.
EngineError DrvSelectRecorderAbsent(int32_t kind, uint32_t* unitIndex, uint32_t elementAddress);
EngineError DrvTransportMediumAbsent(uint32_t source, uint32_t destination);
EngineError DrvRecoverAbsent(uint32_t track);
EngineError DrvPositionToElementAbsent(uint32_t elementAddress);
EngineError DrvScanStorageElementsAbsent(uint32_t first, uint32_t last);
EngineError DrvReservedZero(int32_t value);  // slots 20 and 21
EngineError DrvIdleZero();                   // slot 23
// Slot 22: 4316 while the posted fixation on the command request runs;
// otherwise its result, and the result is reset to 0.
EngineError DrvPollCloseSession();

// ---- What the recorder families built on vendor command sets share ----

// A sense table row: ASC asc..ascLast with ASCQ ascq..ascqLast gives `code`
// (0: the command succeeded whatever the sense).
struct DrvSenseRow {
    uint8_t asc, ascLast, ascq, ascqLast;
    uint8_t code;
};
// Every ASCQ of an ASC.
constexpr DrvSenseRow DrvSenseAnyAscq(uint8_t asc, uint8_t code) { return {asc, asc, 0, 0xFF, code}; }
constexpr DrvSenseRow DrvSensePair(uint8_t asc, uint8_t ascq, uint8_t code) { return {asc, asc, ascq, ascq, code}; }

// The code of the first row that holds the sense, `otherwise` when none.
uint8_t DrvSenseTableCode(uint8_t asc, uint8_t ascq, const DrvSenseRow* rows, size_t count,
                          uint8_t otherwise);
// Status mapping by table: status 0 gives 0, a status other than check
// condition status x 256 + 220; a check condition the code of the first
// row that holds the sense (`otherwise` when none) plus the ASC in bits
// 16-23 and, with `withAscq`, the ASCQ in bits 24-31.
EngineError DrvMapSenseTable(ScsiRequest* request, const DrvSenseRow* rows, size_t count,
                             bool withAscq, uint8_t otherwise = 244);

// The six write modes of the families that number them 0-5 (0 audio,
// 1 Mode 1, 2 Mode 2, 3 mixed forms, 4 Form 1, 5 Form 2), by SectorType.
int32_t DrvSixWriteMode(int32_t sectorType);
// The disc-at-once gap table that every family shares, and the
// track-at-once table in which audio after data needs only 150 sectors.
extern const int32_t kDrvGapDiscAtOnce[6][6];
extern const int32_t kDrvGapTrackAtOnce[6][6];
// The track-at-once table in which any change of kind needs 225 sectors.
extern const int32_t kDrvGapTrackAtOnceByKind[6][6];
void DrvSetGapTables(DriveIdentity* id, const int32_t trackAtOnce[6][6],
                     const int32_t discAtOnce[6][6]);
// The gap table entry [atOnce][previous][next] of the driver's copy
// (the record is packed, so it is read by value).
int32_t DrvGap(const DriveIdentity& id, int atOnce, int32_t previous, int32_t next);
// An at-once gap before `entry`: 150 a pre-gap, 225 a post-gap of 75
// sectors in the previous track's mode and a pre-gap of 150; else none.
void DrvAssignAtOnceGap(TrackTableEntry* entry, int32_t previousWriteMode, int32_t gap);

// The Q-channel ISRC form most vendor pages and cue sheets take: the first
// five characters each minus '0', then the last seven as BCD pairs (the
// last in a high nibble): 9 bytes.
void DrvEncodeIsrc(const char* isrc, uint8_t out[9]);
// `digits` decimal digits of `text` as BCD, two a byte from the high nibble.
void DrvPackBcdDigits(const char* text, size_t digits, uint8_t* out);
// The one contract of catalog and ISRC outputs (20 bytes): at most `chars`
// (13 or 12) characters of `source`, cut at the first one that is not a
// letter or digit, then NUL; empty when `source` is null.
void DrvPutQText(char out[20], const char* source, size_t chars);

// The fixation code of a close type: 1 gives 0, 3 gives 4, 4 gives 2 on a
// disc whose first track is Mode 1 and 3 otherwise, any other 1.
uint8_t DrvFixationCode(int32_t closeType, int32_t firstTrackMode);
// Sends a posted command built on the command request (the fixation): the
// result is -1 until the completion stores the mapped outcome. Answers 0
// when it was accepted; a send refused at once stores its error too.
EngineError DrvSendPosted(ScsiRequest* request, ScsiMapStatusFn mapStatus);
// Waits for the outstanding write on the command request, in the families'
// 10-second slices, and maps it; a write still held after 300 s is given
// up and answers as timed out.
constexpr uint32_t kDrvWriteWaitSliceMs = 10000;
constexpr int kDrvWriteWaitSlices = 30;
EngineError DrvWaitForWrite(ScsiMapStatusFn mapStatus);

// One read of the recorder families: the 12-byte 0xD8 for audio (address
// in bytes 2-5, count in 8-9) or READ(10), `n` sectors of `blockSize`
// bytes on `request`, its buffer cleared first; up to `attempts` tries, a
// recovered-data answer (161) counts as success, 168 and 192 end at once.
// `execute` sends the request and answers its mapped status.
typedef EngineError (*DrvExecuteFn)(ScsiRequest* request);
EngineError DrvReadRetried(ScsiRequest* request, DrvExecuteFn execute, bool audio,
                           uint32_t sector, uint32_t n, uint32_t blockSize, int attempts);

// What a vendor family's read in `readMode` delivers: audio and Mode 1
// blocks as they came; Mode 2 blocks (2,336 bytes after the header)
// rebuilt into whole sectors at `*sector` on (Form 2 for ReadMode 2, by
// each sub-header's form for the others), `*sector` moved past them.
// Answers the bytes written.
size_t DrvDeliverReadBlocks(int32_t readMode, uint8_t* out, const uint8_t* in, uint32_t n, uint32_t blockSize,
                            uint32_t* sector);

// The whole 11-byte entries of a full table of contents (READ TOC control
// 0x80) that both the answer's own length and the `allocated` bytes hold.
uint32_t DrvRawTocEntries(const uint8_t* toc, uint32_t allocated);
// A new cleared entry of a session's tracks; null when all 100 are used.
TrackEntry* DrvAddTrackEntry(SessionInfo* session);

// The 8-byte cue-sheet item: control/ADR, track and index (BCD), data
// form, 0, then the address as BCD minutes, seconds and frames.
void DrvPutCueItem(uint8_t out[8], uint8_t controlAdr, uint8_t track, uint8_t index,
                   uint8_t dataForm, uint32_t frames);

// The open and close of a recorder family: the caps copy cleared and given
// the identity, a work buffer of `workSize` bytes (none for 0; 245 when
// memory runs out), the device session, then the family's capabilities.
// On failure everything is undone. The close frees the buffer, clears the
// copy and closes the session.
EngineError DrvOpenFamily(DriveCaps* caps, const DriveIdentity* identity, uint8_t** work,
                          size_t workSize, EngineError (*getCapabilities)(DriveCaps*));
void DrvCloseFamily(DriveCaps* caps, uint8_t** work);
// The identity part of a fresh capability record at the open device's
// address, from an INQUIRY answer already in `inquiry`, and the recorder
// table row of its product (null when none or not of `driver`).
const struct RecorderTableEntry* DrvIdentityFromInquiry(DriveCaps* fresh, const DriveIdentity& opened,
                                                        const uint8_t* inquiry, const DriverOps* driver);
// A family's capability values by model: they go to the identity of a
// capability record with the gap tables, 32,768 bytes a writer buffer.
struct DrvCapsValues {
    int32_t audioCaps = 3, familyValue1 = 3, familyValue2 = 3;
    uint8_t familyFlag1 = 0, discAtOnce = 0, testWrite = 1, ejectAfterWrite = 0, familyFlag2 = 0,
            sessionAtOnce = 0, familyFlag3 = 1;
    int32_t subcodeCaps = 0;
    uint8_t readsBarcode = 0;
    int32_t writeSpeeds = 0, readSpeeds = 0, subcodeItems = 0;
};
void DrvApplyCaps(DriveCaps* caps, const DrvCapsValues& v, const int32_t trackAtOnce[6][6],
                  const int32_t discAtOnce[6][6]);

// INQUIRY of `length` bytes on the command request, mapped by `mapStatus`,
// then DrvIdentityFromInquiry into `fresh`; 246 when the product has no row
// of `driver`.
EngineError DrvInquireIdentity(DriveCaps* fresh, const DriveIdentity& opened, uint8_t length,
                               ScsiMapStatusFn mapStatus, const DriverOps* driver);

// The vendor track information (0xE5) that several families answer alike:
// start in bytes 2-5, length 6-9, free sectors 12-15, flags in byte 10
// (bit 2 data; bit 1 copy permitted; for audio bit 3 four channels and
// bit 0 pre-emphasis). Returns the flags byte.
uint8_t DrvDecodeTrackInfo(const uint8_t* info, TrackEntry* entry);
// The state that bits 4-5 of those flags give: 0 empty; 1 written so far
// (empty without length, partly written with free sectors, else
// complete); 2 complete. False for 3, the entry left alone.
bool DrvTrackWrittenState(uint8_t bits, TrackEntry* entry);

// READ SUB-CHANNEL, sub-Q, of `format` (2 catalog, 3 ISRC) for `track`
// (`allocation` bytes, at most 23): the 20-byte output cleared and, when
// bit 7 of answer byte 8 is set, given at most `chars` characters from
// byte 9 (DrvPutQText) of what the allocation holds.
EngineError DrvReadSubQText(ScsiRequest* request, ScsiMapStatusFn mapStatus, uint8_t format, uint8_t track,
                            size_t chars, char* out, uint8_t allocation = 23);

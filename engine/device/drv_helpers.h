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

// Reads `count` sectors of `blockSize` bytes through a request whose buffer
// holds fewer, in pieces that fit it: `readPiece` reads `n` sectors at
// `sector` into the request's buffer, and each piece is copied on into
// `out` (by `deliver`, which answers the bytes it wrote, when one is given).
// Answers 115 for a block size of 0 or larger than the buffer, else the
// first failure.
typedef EngineError (*DrvReadPieceFn)(ScsiRequest* request, uint32_t sector, uint32_t n,
                                      void* context);
typedef size_t (*DrvDeliverFn)(uint8_t* out, const uint8_t* in, uint32_t n, uint32_t blockSize);
EngineError DrvReadInPieces(ScsiRequest* request, uint32_t start, uint32_t count,
                            uint32_t blockSize, uint8_t* out, DrvReadPieceFn readPiece,
                            void* context, DrvDeliverFn deliver = nullptr);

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

// The shared Drv helpers.
#include "engine/device/drv_helpers.h"

#include <algorithm>
#include <cstring>

#include "engine/core/byte_order.h"
#include "engine/core/engine_error.h"
#include "engine/device/drv_commands.h"
#include "engine/device/drv_session.h"
#include "engine/core/port.h"
#include "engine/device/drv_scan.h"
#include "engine/device/drv_track_table.h"
#include "engine/device/sector_format.h"
#include "engine/device/recorder_table.h"

// Gives the recorder families their common ground: number and text encodings, building, sending
// and mapping of a ScsiRequest, piecewise and retried reads, gap rules, and opening and closing a
// family. A command starts with DrvBeginCommand, gets its own fields, is sent, and comes back as
// an EngineError from the family's map function or from DrvMapTransport. A posted command holds -1
// in the request's result until DrvStoreResult replaces it, and DrvPollCloseSession reads it
// there. Functions that take no request use the session's command request, so they must not
// overlap with another command on it.
const DriverOps* g_currentDriver = nullptr;
TrackTableEntry g_trackTable[kTrackTableEntries];
std::atomic<int32_t> g_writeTrackIndex{0};

void DrvClearTrackTable() {
    std::memset(static_cast<void*>(g_trackTable), 0, sizeof g_trackTable);
    // The index goes back together with the table; left as it was, it would point into a run that
    // has been wiped.
    g_writeTrackIndex.store(0);
}

uint16_t DrvGetBe16(const uint8_t* p) { return byteorder::GetBE16(p); }
uint32_t DrvGetBe32(const uint8_t* p) { return byteorder::GetBE32(p); }
void DrvPutBe16(uint8_t* p, uint16_t value) { byteorder::PutBE16(p, value); }
void DrvPutBe32(uint8_t* p, uint32_t value) { byteorder::PutBE32(p, value); }

// 57 gives 0x57. The value must be below 100: 100 would give 0xA0, which is no BCD, so callers
// reduce it first.
uint8_t DrvToBcd(uint32_t value) { return static_cast<uint8_t>((value / 10) << 4 | value % 10); }
uint8_t DrvDigitValue(char digit) { return static_cast<uint8_t>(digit - '0'); }

// Bad nibbles become '0' here, while DrvFromBcd counts them as 9: 0x3C gives "30" here and 39
// there.
void DrvBcdToText(char out[2], uint8_t bcd) {
    uint8_t high = bcd >> 4, low = bcd & 0x0F;
    out[0] = high >= 0xA ? '0' : static_cast<char>('0' + high);
    out[1] = low > 9 ? '0' : static_cast<char>('0' + low);
}

// Clamping both nibbles keeps the answer within 0 to 99 for any byte; 0xFF gives 99.
uint8_t DrvFromBcd(uint8_t bcd) {
    uint8_t high = bcd >= 0xA0 ? 9 : bcd >> 4;
    uint8_t low = std::min<uint8_t>(bcd & 0x0F, 9);
    return static_cast<uint8_t>(high * 10 + low);
}

// Frame 4,650 is 1 minute (4,500 frames) and 150 frames more, so it gives 01 02 00. Minutes wrap
// at 100 so that they still fit one BCD byte.
void DrvLbaToBcdMsf(uint8_t out[3], uint32_t frame) {
    out[0] = DrvToBcd(frame / 4500 % 100);
    out[1] = DrvToBcd(frame % 4500 / 75);
    out[2] = DrvToBcd(frame % 75);
}

// Takes binary fields, not BCD, and subtracts no 150-frame offset: 0, 2, 16 gives 166.
int32_t DrvMsfToLba(const uint8_t msf[3]) { return (msf[0] * 60 + msf[1]) * 75 + msf[2]; }

int32_t DrvBcdMsfToLba(const uint8_t msf[3]) {
    const uint8_t binary[3] = {DrvFromBcd(msf[0]), DrvFromBcd(msf[1]), DrvFromBcd(msf[2])};
    return DrvMsfToLba(binary);
}

uint8_t* DrvBeginCommand(ScsiRequest* request, uint8_t opcode, uint8_t cdbLength,
                         uint32_t transferLength, int32_t direction, int32_t timeoutSeconds) {
    request->cdbLength = cdbLength;
    std::memset(request->cdb, 0, sizeof request->cdb);
    request->cdb[0] = opcode;
    request->transferLength = transferLength;
    request->direction = direction;
    request->timeoutSeconds = timeoutSeconds;
    // A request is reused from command to command, so a completion left by a posted one would
    // otherwise run again for this one. The result, the stored map function and the data buffer
    // are not touched here.
    request->completion = nullptr;
    return request->cdb;
}

EngineError DrvCommandError(const ScsiRequest* request, bool withAscq) {
    if (request->status == kTsOk) return kErrOk;
    // Sense bytes belong to a check condition only. For any other status they may be left over
    // from an earlier command, so they stay out of the error.
    if (request->status != kTsCheckCondition) return MakeEngineError(kErrScsi, request->status);
    return MakeEngineError(kErrScsi, request->status, request->sense[12],
                           withAscq ? request->sense[13] : 0);
}

EngineError DrvMapTransport(ScsiRequest* request) { return DrvCommandError(request, false); }

EngineError DrvExecute(ScsiRequest* request, ScsiMapStatusFn mapStatus) {
    // Device data must never run past the buffer the request owns.
    if (request->bufferSize > 0 &&
        request->transferLength > static_cast<uint32_t>(request->bufferSize)) {
        // The status is stored as well, so that anyone mapping the request afterwards finds this
        // failure and not the status of the command before it.
        request->status = kTsTooLarge;
        return MakeEngineError(kErrScsi, kTsTooLarge);
    }
    ScsiExecute(request);
    return mapStatus ? mapStatus(request) : DrvMapTransport(request);
}

uint16_t DrvPreventRemoval(ScsiRequest* request, uint8_t prevent) {
    uint8_t* cdb = DrvBeginCommand(request, 0x1E, 6, 0, kScsiNoData, 30);  // PREVENT/ALLOW
    // Any value other than 1 allows removal.
    cdb[4] = prevent == 1 ? 1 : 0;  // prevent bit
    return ScsiExecute(request);
}

uint16_t DrvTestUnitReadyCmd(ScsiRequest* request) {
    DrvBeginCommand(request, 0x00, 6, 0, kScsiNoData, 10);  // TEST UNIT READY
    return ScsiExecute(request);
}

uint16_t DrvSeek(ScsiRequest* request, uint32_t sector) {
    uint8_t* cdb = DrvBeginCommand(request, 0x2B, 10, 0, kScsiNoData, 10);  // SEEK(10)
    DrvPutBe32(cdb + 2, sector);  // 2-5: logical block address
    return ScsiExecute(request);
}

void DrvGapPattern(const TrackTableEntry& entry, uint8_t out[13]) {
    const uint8_t track = DrvToBcd(static_cast<uint32_t>(entry.trackNumber) % 100);
    const uint8_t pattern[13] = {'T', 'D', 'I', 1, 'P', 1, track, track, track,
                                 0x80, 0xFF, 0xFF, 0xFF};
    std::memcpy(out, pattern, sizeof pattern);
}

// Four channels (8) and pre-emphasis (1) apply to audio only, while the copy bit (2) applies to
// both kinds. A data track that may be copied gives 6; a four-channel audio track with
// pre-emphasis gives 9.
uint8_t DrvControlNibble(const TrackTableEntry& entry) {
    uint8_t control = 0;
    if (entry.writeMode != 0) {
        control = 4;  // data track
    } else {
        if (entry.fourChannel) control |= 8;
        if (entry.preEmphasis) control |= 1;
    }
    if (entry.copyPermitted) control |= 2;
    return control;
}

bool IsRetryCode(EngineError error) {
    // Only the code part is compared, so a status or ASC packed into the same error does not hide
    // a retry code.
    const uint32_t code = EngineCode(error);
    return code == kErrReset || code == kErrMediumChanged || code == kErrRemovalRequest;
}

EngineError DrvReadInPieces(ScsiRequest* request, uint32_t start, uint32_t count,
                            uint32_t blockSize, uint8_t* out, DrvReadPieceFn readPiece,
                            void* context, DrvDeliverFn deliver, bool deliverOnError) {
    const uint32_t capacity = request->bufferSize > 0 ? static_cast<uint32_t>(request->bufferSize) : 0;
    // A block size of 0 would divide by zero below, and one larger than the buffer would make
    // perPiece 0, so that count never shrinks and the loop never ends.
    if (blockSize == 0 || blockSize > capacity) return kErrInvalidParameter;
    // Only whole blocks go into a piece. With a 32,768-byte buffer and 2,352-byte blocks that is
    // 13, so 30 sectors are read as 13, 13 and 4.
    const uint32_t perPiece = capacity / blockSize;
    while (count > 0) {
        const uint32_t n = std::min(count, perPiece);
        EngineError error = readPiece(request, start, n, context);
        if (error != kErrOk && !deliverOnError) return error;
        if (deliver) {
            // The output moves by what deliver says it wrote, since a converting deliver may write
            // more or fewer bytes than it was given.
            out += deliver(out, request->buffer, n, blockSize);
        } else {
            std::memcpy(out, request->buffer, static_cast<size_t>(n) * blockSize);
            out += static_cast<size_t>(n) * blockSize;
        }
        // Reached with an error only under deliverOnError, after the piece has been handed over.
        // Pieces delivered earlier stay in the output in either case.
        if (error != kErrOk) return error;
        start += n;
        count -= n;
    }
    return kErrOk;
}

EngineError DrvSelectRecorderAbsent(int32_t, uint32_t*, uint32_t) { return kErrDrvNoSuchFunction; }
EngineError DrvTransportMediumAbsent(uint32_t, uint32_t) { return kErrDrvNoSuchFunction; }
EngineError DrvRecoverAbsent(uint32_t) { return kErrDrvNoSuchFunction; }
EngineError DrvPositionToElementAbsent(uint32_t) { return kErrDrvNoSuchFunction; }
EngineError DrvScanStorageElementsAbsent(uint32_t, uint32_t) { return kErrDrvNoSuchFunction; }
EngineError DrvReservedZero(int32_t) { return kErrOk; }
EngineError DrvIdleZero() { return kErrOk; }

EngineError DrvPollCloseSession() {
    ScsiRequest* request = &g_drvSession.command;
    const int32_t result = ScsiLoadResult(request);
    if (result == -1) return kErrScsiPending;
    // Clearing the result hands the outcome out once: the next poll without a new posted command
    // answers kErrOk.
    ScsiStoreResult(request, 0);
    return static_cast<EngineError>(result);
}

uint8_t DrvSenseTableCode(uint8_t asc, uint8_t ascq, const DrvSenseRow* rows, size_t count,
                          uint8_t otherwise) {
    // The first matching row wins, so a row for one ASC and ASCQ pair has to stand before a row
    // that covers every ASCQ of the same ASC.
    for (size_t i = 0; i < count; ++i) {
        const DrvSenseRow& row = rows[i];
        if (asc >= row.asc && asc <= row.ascLast && ascq >= row.ascq && ascq <= row.ascqLast)
            return row.code;
    }
    return otherwise;
}

EngineError DrvMapSenseTable(ScsiRequest* request, const DrvSenseRow* rows, size_t count,
                             bool withAscq, uint8_t otherwise) {
    const uint16_t status = ScsiLoadStatus(request);
    if (status == kTsOk) return kErrOk;
    if (status != kTsCheckCondition) return MakeEngineError(kErrScsi, status);
    const uint8_t asc = request->sense[12], ascq = request->sense[13];
    const uint8_t code = DrvSenseTableCode(asc, ascq, rows, count, otherwise);
    if (code == 0) return kErrOk;
    // The status field is 0 here. Errors that did not come from a check condition carry their
    // status under kErrScsi instead.
    return MakeEngineError(code, 0, asc, withAscq ? ascq : 0);
}

// Every answer lies within 0 to 5, the range DrvGap accepts for its previous and next modes.
int32_t DrvSixWriteMode(int32_t sectorType) {
    switch (sectorType) {
        case 0: case 1: return 0;
        case 5: case 6: return 2;
        case 14: case 15: case 16: return 3;
        case 7: case 8: case 9: return 4;
        case 10: case 11: case 12: case 13: return 5;
        default: return 1;  // 2-4 and anything above 16
    }
}

// The row is the previous track's write mode and the column the next one's. Audio to audio is 0,
// audio to Mode 1 is 225 and Mode 1 to audio is 150. DrvAssignAtOnceGap turns these numbers into
// pre-gap and post-gap sectors.
const int32_t kDrvGapDiscAtOnce[6][6] = {
    {0, 225, 225, 225, 225, 225},
    {150, 150, 225, 225, 225, 225},
    {150, 225, 150, 225, 225, 225},
    {150, 225, 225, 150, 150, 150},
    {150, 225, 225, 150, 150, 150},
    {150, 225, 225, 150, 150, 150},
};
// Unlike the disc-at-once table, audio after audio takes 150 here, and write modes 2 to 5 follow
// each other with 150 in every combination.
const int32_t kDrvGapTrackAtOnce[6][6] = {
    {150, 225, 225, 225, 225, 225},
    {150, 150, 225, 225, 225, 225},
    {150, 225, 150, 150, 150, 150},
    {150, 225, 150, 150, 150, 150},
    {150, 225, 150, 150, 150, 150},
    {150, 225, 150, 150, 150, 150},
};

// Write modes 2 to 5 count as one kind. The difference from kDrvGapTrackAtOnce is the first
// column: audio after data takes 225 instead of 150.
const int32_t kDrvGapTrackAtOnceByKind[6][6] = {
    {150, 225, 225, 225, 225, 225},
    {225, 150, 225, 225, 225, 225},
    {225, 225, 150, 150, 150, 150},
    {225, 225, 150, 150, 150, 150},
    {225, 225, 150, 150, 150, 150},
    {225, 225, 150, 150, 150, 150},
};

void DrvSetGapTables(DriveIdentity* id, const int32_t trackAtOnce[6][6],
                     const int32_t discAtOnce[6][6]) {
    // The tables are put together in a local array and copied as bytes, because the packed record
    // may not align its integers. Track-at-once must come first: DrvGap picks index 0 for it and 1
    // for disc-at-once.
    int32_t both[2][6][6];
    std::memcpy(both[0], trackAtOnce, sizeof both[0]);
    std::memcpy(both[1], discAtOnce, sizeof both[1]);
    std::memcpy(&id->gapTable, both, sizeof both);
}

int32_t DrvGap(const DriveIdentity& id, int atOnce, int32_t previous, int32_t next) {
    // Modes outside 0 to 5 would index past the table, so they get a plain 150-sector gap.
    if (previous < 0 || previous > 5 || next < 0 || next > 5) return 150;
    int32_t both[2][6][6];
    std::memcpy(both, &id.gapTable, sizeof both);
    return both[atOnce ? 1 : 0][previous][next];
}

void DrvAssignAtOnceGap(TrackTableEntry* entry, int32_t previousWriteMode, int32_t gap) {
    // Cleared first, so that a gap other than 150 or 225, such as the 0 between two audio tracks,
    // leaves no gap from an earlier assignment. 225 is split into 75 sectors of post-gap and 150
    // of pre-gap.
    entry->postgapSectors = entry->postgapMode = entry->pregapSectors = 0;
    if (gap == 150) entry->pregapSectors = 150;
    if (gap == 225) {
        entry->postgapSectors = 75;
        entry->postgapMode = previousWriteMode;
        entry->pregapSectors = 150;
    }
}

// Each even digit assigns its byte and the odd one is then or-ed in, so the output needs no
// clearing beforehand. Digits missing from a short or null text count as 0. Five digits "12345"
// give 0x12 0x34 0x50.
void DrvPackBcdDigits(const char* text, size_t digits, uint8_t* out) {
    const size_t given = text ? strnlen(text, digits) : 0;
    for (size_t i = 0; i < digits; ++i) {
        const uint8_t value = i < given ? DrvDigitValue(text[i]) & 0x0F : 0;
        if (i % 2 == 0)
            out[i / 2] = static_cast<uint8_t>(value << 4);
        else
            out[i / 2] |= value;
    }
}

// "USABC1234567" gives 37, 35, 17, 18, 19 for the five characters, then 0x12 0x34 0x56 0x70. A
// short or null text leaves the remaining bytes 0.
void DrvEncodeIsrc(const char* isrc, uint8_t out[9]) {
    std::memset(out, 0, 9);
    const size_t given = isrc ? strnlen(isrc, 12) : 0;
    for (size_t i = 0; i < 5 && i < given; ++i) out[i] = DrvDigitValue(isrc[i]);
    // One byte more than the seven digits, so the text ends in NUL and the packing stops at the
    // digits really given.
    char digits[8] = {};
    for (size_t i = 5; i < given; ++i) digits[i - 5] = isrc[i];
    DrvPackBcdDigits(digits, 7, out + 5);
}

void DrvPutQText(char out[20], const char* source, size_t chars) {
    std::memset(out, 0, 20);
    if (!source) return;
    // At most 19 characters, so the last of the 20 cleared bytes always remains as the terminator.
    chars = std::min<size_t>(chars, 19);
    for (size_t i = 0; i < chars; ++i) {
        const char c = source[i];
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum) break;
        out[i] = c;
    }
}

uint8_t DrvFixationCode(int32_t closeType, int32_t firstTrackMode) {
    switch (closeType) {
        case 1: return 0;
        case 3: return 4;
        case 4: return firstTrackMode == kTrackMode1 ? 2 : 3;
        default: return 1;
    }
}

EngineError DrvSendPosted(ScsiRequest* request, ScsiMapStatusFn mapStatus) {
    // Stored before the send: the completion may run before ScsiExecute returns, and a -1 written
    // after it would erase the outcome and keep DrvPollCloseSession pending. The command must
    // already be built, as DrvBeginCommand would null the completion.
    ScsiStoreResult(request, -1);
    request->mapStatus = mapStatus;
    request->completion = DrvStoreResult;
    if (ScsiExecute(request) == kTsOk) return kErrOk;
    // Refused within the send: no completion comes, so the poll must not
    // wait for one.
    const EngineError error = mapStatus ? mapStatus(request) : DrvMapTransport(request);
    ScsiStoreResult(request, static_cast<int32_t>(error));
    return error;
}

EngineError DrvWaitForWrite(ScsiMapStatusFn mapStatus) {
    ScsiRequest* r = &g_drvSession.command;
    // A write takes seconds at most; one still held after the default
    // command time-out (30 slices, 300 s) is given up as timed out.
    int slices = 0;
    // The wait answers true while the write is still held. The slice count rises only after a full
    // wait, so a write that ends within the last slice is still accepted.
    while (ScsiWaitRequest(r, kDrvWriteWaitSliceMs)) {
        if (++slices >= kDrvWriteWaitSlices) {
            ScsiAbandonRequest(r, kDrvWriteWaitSliceMs);
            break;
        }
    }
    // Mapping waits until the loop is left, because the status means nothing while the write is
    // still running.
    return mapStatus ? mapStatus(r) : DrvMapTransport(r);
}

size_t DrvDeliverReadBlocks(int32_t readMode, uint8_t* out, const uint8_t* in, uint32_t n, uint32_t blockSize,
                            uint32_t* sector) {
    const size_t bytes = static_cast<size_t>(n) * blockSize;
    // Depends on the numeric order of the read modes: everything up to kReadMode1 is copied
    // unchanged, and the sector counter is not moved.
    if (readMode <= kReadMode1) {
        std::memcpy(out, in, bytes);
        return bytes;
    }
    const SectorType from = readMode == kReadMode2 ? kSectorForm2Cooked : kSectorMixedCooked;
    // The rebuilt sectors are larger than the blocks read, so the output needs room for n whole
    // raw sectors and the caller must advance by the answer. The conversion uses the sector number
    // before it is moved on, so consecutive pieces get consecutive numbers.
    const size_t made = SectConvert(out, in, from, kRawSectorSize, 0, n, *sector, 0);
    *sector += n;
    return made;
}

EngineError DrvReadRetried(ScsiRequest* r, DrvExecuteFn execute, bool audio,
                           uint32_t sector, uint32_t n, uint32_t blockSize, int attempts) {
    EngineError error = kErrOk;
    const uint32_t bytes = n * blockSize;
    // The attempts must be at least 1, as a loop that never runs answers kErrOk without reading.
    // When every try fails, the error of the last one is answered.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Cleared before each try, so that bytes from a failed attempt cannot pass for data of the
        // next. A size that does not fit is not cleared, since that would write past the buffer.
        if (r->buffer && bytes <= static_cast<uint32_t>(r->bufferSize)) std::memset(r->buffer, 0, bytes);
        if (audio) {
            uint8_t* cdb = DrvBeginCommand(r, 0xD8, 12, bytes, kScsiDataIn);  // vendor READ CD-DA
            DrvPutBe32(cdb + 2, sector);                                     // 2-5: address
            DrvPutBe16(cdb + 8, static_cast<uint16_t>(n));                   // 8-9: blocks
        } else {
            uint8_t* cdb = DrvBeginCommand(r, 0x28, 10, bytes, kScsiDataIn);  // READ(10)
            DrvPutBe32(cdb + 2, sector);                                     // 2-5: address
            DrvPutBe16(cdb + 7, static_cast<uint16_t>(n));                   // 7-8: blocks
        }
        error = execute(r);
        const uint32_t code = EngineCode(error);
        if (code == 0 || code == 161) return kErrOk;
        // These two codes end the loop early with their error; other failures use up the remaining
        // attempts.
        if (code == 168 || code == 192) break;
    }
    return error;
}

uint32_t DrvRawTocEntries(const uint8_t* toc, uint32_t allocated) {
    if (!toc || allocated < 4) return 0;
    // The length field does not count its own two bytes. A field of 46 means 48 bytes, less the
    // 4-byte header 44, so 4 entries; with only 40 bytes allocated it is 3, and the cut-off entry
    // is dropped.
    const uint32_t length = std::min<uint32_t>(DrvGetBe16(toc) + 2u, allocated);
    return length < 4 ? 0 : (length - 4) / 11;
}

TrackEntry* DrvAddTrackEntry(SessionInfo* session) {
    // A negative count is treated as an empty session, since it would otherwise index before the
    // array.
    if (session->tracks < 0) session->tracks = 0;
    if (session->tracks >= kMaxSessionTracks) return nullptr;
    // The count rises at once, so the entry belongs to the session even if the caller never fills
    // it in. The pointer leads into the session record and lives no longer than it.
    TrackEntry* entry = &session->track[session->tracks++];
    std::memset(entry, 0, sizeof *entry);
    return entry;
}

void DrvPutCueItem(uint8_t out[8], uint8_t controlAdr, uint8_t track, uint8_t index,
                   uint8_t dataForm, uint32_t frames) {
    out[0] = controlAdr;
    out[1] = DrvToBcd(track % 100);
    out[2] = DrvToBcd(index % 100);
    out[3] = dataForm;
    out[4] = 0;
    // No lead-in offset is added: 150 frames give 00 02 00.
    DrvLbaToBcdMsf(out + 5, frames);
}

EngineError DrvOpenFamily(DriveCaps* caps, const DriveIdentity* identity, uint8_t** work,
                          size_t workSize, EngineError (*getCapabilities)(DriveCaps*)) {
    // Frees the buffer of an earlier open and clears the caps, so a repeated open does not leak.
    // The identity passed in must not lie inside these caps, or it would be wiped before the next
    // line copies it.
    DrvCloseFamily(caps, work);
    caps->identity = *identity;
    if (workSize && work) {
        *work = static_cast<uint8_t*>(OsAllocZero(workSize));
        // The device has not been opened yet at this point, so only the family's part is undone.
        if (!*work) {
            DrvCloseFamily(caps, work);
            return kErrOutOfMemory;
        }
    }
    EngineError error = DrvOpenDevice(identity->hostAdapter, identity->target, identity->lun);
    // The capabilities are asked for last, once the device is open.
    if (error == kErrOk) error = getCapabilities(nullptr);
    if (error != kErrOk) {
        // Also runs when DrvOpenDevice itself failed, so both failures leave the same state: no
        // buffer, empty caps and a closed device.
        DrvCloseFamily(caps, work);
        DrvCloseDevice();
    }
    return error;
}

// The work pointer must be null or come from OsAllocZero; it is nulled after the free, so closing
// twice does not free twice. The device session is left alone here, and DrvOpenFamily closes it
// separately.
void DrvCloseFamily(DriveCaps* caps, uint8_t** work) {
    if (work) {
        OsFree(*work);
        *work = nullptr;
    }
    std::memset(caps, 0, sizeof *caps);
}

const RecorderTableEntry* DrvIdentityFromInquiry(DriveCaps* fresh, const DriveIdentity& opened,
                                                 const uint8_t* inquiry, const DriverOps* driver) {
    // The opened identity must not be part of the fresh record, because this clear comes before
    // its address is copied.
    std::memset(fresh, 0, sizeof *fresh);
    DriveIdentity& id = fresh->identity;
    id.hostAdapter = opened.hostAdapter;
    id.target = opened.target;
    id.lun = opened.lun;
    DrvInquiryText(id.vendor, sizeof id.vendor, inquiry, 8, 8);
    DrvInquiryText(id.product, sizeof id.product, inquiry, 16, 16);
    DrvInquiryText(id.revision, sizeof id.revision, inquiry, 32, 4);
    DrvInquiryText(id.vendorSpecific, sizeof id.vendorSpecific, inquiry, 36, 8);
    const RecorderTableEntry* row = DrvFindRecorder(id.product, nullptr, sizeof id.product);
    // A known product of another driver is refused like an unknown one. The record then holds the
    // address and the inquiry texts, but no model code or display name.
    if (!row || row->driver != driver) return nullptr;
    id.modelCode = static_cast<int32_t>(row->modelCode);
    DrvCopyText(id.displayName, sizeof id.displayName, row->displayName, sizeof row->displayName);
    return row;
}

uint8_t DrvDecodeTrackInfo(const uint8_t* info, TrackEntry* entry) {
    const uint8_t flags = info[10];
    entry->startSector = static_cast<int32_t>(DrvGetBe32(info + 2));
    entry->lengthSectors = static_cast<int32_t>(DrvGetBe32(info + 6));
    entry->freeSectors = static_cast<int32_t>(DrvGetBe32(info + 12));
    entry->fourChannel = entry->preEmphasis = 0;
    entry->copyPermitted = flags & 0x02 ? 1 : 0;
    // For a data track the mode is left as it was, and the caller has to settle it from other
    // data. Flags of 0x09 give audio with four channels and pre-emphasis.
    if (!(flags & 0x04)) {
        entry->mode = kTrackAudio;
        entry->fourChannel = flags & 0x08 ? 1 : 0;
        entry->preEmphasis = flags & 0x01 ? 1 : 0;
    }
    return flags;
}

// Takes the two bits already shifted down to 0 to 3. The length and free sectors must be filled in
// first, by DrvDecodeTrackInfo for instance, because the middle state is decided by them.
bool DrvTrackWrittenState(uint8_t bits, TrackEntry* entry) {
    switch (bits) {
        case 0: entry->state = kTrackEmpty; return true;
        case 1:
            entry->state = entry->lengthSectors == 0 ? kTrackEmpty
                           : entry->freeSectors != 0 ? kTrackPartlyWritten
                                                     : kTrackComplete;
            return true;
        case 2: entry->state = kTrackComplete; return true;
        default: return false;
    }
}

void DrvApplyCaps(DriveCaps* caps, const DrvCapsValues& v, const int32_t trackAtOnce[6][6],
                  const int32_t discAtOnce[6][6]) {
    // Only capability fields are written, so the address, texts and model code already in the
    // identity are kept.
    DriveIdentity& id = caps->identity;
    id.audioCaps = v.audioCaps;
    id.familyValue1 = v.familyValue1;
    id.familyValue2 = v.familyValue2;
    id.familyFlag1 = v.familyFlag1;
    id.discAtOnce = v.discAtOnce;
    id.testWrite = v.testWrite;
    id.ejectAfterWrite = v.ejectAfterWrite;
    id.familyFlag2 = v.familyFlag2;
    id.sessionAtOnce = v.sessionAtOnce;
    id.familyFlag3 = v.familyFlag3;
    id.subcodeCaps = v.subcodeCaps;
    id.readsBarcode = v.readsBarcode;
    id.writeSpeeds = v.writeSpeeds;
    id.readSpeeds = v.readSpeeds;
    id.subcodeItems = v.subcodeItems;
    DrvSetGapTables(&id, trackAtOnce, discAtOnce);
    caps->writerBufferBytes = 32768;
}

EngineError DrvInquireIdentity(DriveCaps* fresh, const DriveIdentity& opened, uint8_t length,
                               ScsiMapStatusFn mapStatus, const DriverOps* driver) {
    ScsiRequest* r = &g_drvSession.command;
    // A drive that answers with fewer bytes then leaves zeros and not old data. The length must
    // fit the command buffer, as this clear comes before DrvExecute checks the size, and 44 bytes
    // are needed to cover the last text field read.
    std::memset(r->buffer, 0, length);
    uint8_t* cdb = DrvBeginCommand(r, 0x12, 6, length, kScsiDataIn);  // INQUIRY
    cdb[4] = length;                                                  // allocation length
    const EngineError error = DrvExecute(r, mapStatus);
    if (error != kErrOk) return error;
    return DrvIdentityFromInquiry(fresh, opened, r->buffer, driver) ? kErrOk : kErrNotSupported;
}

EngineError DrvReadSubQText(ScsiRequest* r, ScsiMapStatusFn mapStatus, uint8_t format, uint8_t track, size_t chars,
                            char* out, uint8_t allocation) {
    std::memset(out, 0, 20);
    // 23 bytes leave 14 for text after the first 9, enough for a 13-character catalog number. A
    // smaller allocation shortens the text: 20 leaves 11 characters.
    allocation = std::min<uint8_t>(allocation, 23);
    std::memset(r->buffer, 0, 23);
    uint8_t* cdb = DrvBeginCommand(r, 0x42, 10, allocation, kScsiDataIn);  // READ SUB-CHANNEL
    cdb[2] = 0x40;                                                         // SubQ
    cdb[3] = format;                                                       // data format
    cdb[6] = track;                                                        // track number
    cdb[8] = allocation;                                                   // allocation length
    const EngineError error = DrvExecute(r, mapStatus);
    if (error != kErrOk) return error;
    // The buffer is cleared past the allocation, so the text ends there.
    if (allocation > 9 && (r->buffer[8] & 0x80))
        DrvPutQText(out, reinterpret_cast<const char*>(r->buffer + 9), std::min<size_t>(chars, allocation - 9u));
    // A disc without the catalog number or ISRC is no failure: the output stays empty and the
    // answer is kErrOk.
    return kErrOk;
}

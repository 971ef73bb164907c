// The shared Drv helpers.
#include "engine/device/drv_helpers.h"

#include <algorithm>
#include <cstring>

#include "engine/core/byte_order.h"
#include "engine/core/engine_error.h"
#include "engine/device/drv_session.h"
#include "engine/device/drv_track_table.h"

const DriverOps* g_currentDriver = nullptr;
TrackTableEntry g_trackTable[kTrackTableEntries];
std::atomic<int32_t> g_writeTrackIndex{0};

void DrvClearTrackTable() {
    std::memset(static_cast<void*>(g_trackTable), 0, sizeof g_trackTable);
    g_writeTrackIndex.store(0);
}

uint16_t DrvGetBe16(const uint8_t* p) { return byteorder::GetBE16(p); }
uint32_t DrvGetBe32(const uint8_t* p) { return byteorder::GetBE32(p); }
void DrvPutBe16(uint8_t* p, uint16_t value) { byteorder::PutBE16(p, value); }
void DrvPutBe32(uint8_t* p, uint32_t value) { byteorder::PutBE32(p, value); }

uint8_t DrvToBcd(uint32_t value) { return static_cast<uint8_t>((value / 10) << 4 | value % 10); }
uint8_t DrvDigitValue(char digit) { return static_cast<uint8_t>(digit - '0'); }

void DrvBcdToText(char out[2], uint8_t bcd) {
    uint8_t high = bcd >> 4, low = bcd & 0x0F;
    out[0] = high >= 0xA ? '0' : static_cast<char>('0' + high);
    out[1] = low > 9 ? '0' : static_cast<char>('0' + low);
}

uint8_t DrvFromBcd(uint8_t bcd) {
    uint8_t high = bcd >= 0xA0 ? 9 : bcd >> 4;
    uint8_t low = std::min<uint8_t>(bcd & 0x0F, 9);
    return static_cast<uint8_t>(high * 10 + low);
}

void DrvLbaToBcdMsf(uint8_t out[3], uint32_t frame) {
    out[0] = DrvToBcd(frame / 4500 % 100);
    out[1] = DrvToBcd(frame % 4500 / 75);
    out[2] = DrvToBcd(frame % 75);
}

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
    request->completion = nullptr;
    return request->cdb;
}

EngineError DrvCommandError(const ScsiRequest* request, bool withAscq) {
    if (request->status == kTsOk) return kErrOk;
    if (request->status != kTsCheckCondition) return MakeEngineError(kErrScsi, request->status);
    return MakeEngineError(kErrScsi, request->status, request->sense[12],
                           withAscq ? request->sense[13] : 0);
}

EngineError DrvMapTransport(ScsiRequest* request) { return DrvCommandError(request, false); }

EngineError DrvExecute(ScsiRequest* request, ScsiMapStatusFn mapStatus) {
    // Device data must never run past the buffer the request owns.
    if (request->bufferSize > 0 &&
        request->transferLength > static_cast<uint32_t>(request->bufferSize)) {
        request->status = kTsTooLarge;
        return MakeEngineError(kErrScsi, kTsTooLarge);
    }
    ScsiExecute(request);
    return mapStatus ? mapStatus(request) : DrvMapTransport(request);
}

uint16_t DrvPreventRemoval(ScsiRequest* request, uint8_t prevent) {
    uint8_t* cdb = DrvBeginCommand(request, 0x1E, 6, 0, kScsiNoData, 30);  // PREVENT/ALLOW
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
    const uint32_t code = EngineCode(error);
    return code == kErrReset || code == kErrMediumChanged || code == kErrRemovalRequest;
}

EngineError DrvReadInPieces(ScsiRequest* request, uint32_t start, uint32_t count,
                            uint32_t blockSize, uint8_t* out, DrvReadPieceFn readPiece,
                            void* context, DrvDeliverFn deliver) {
    const uint32_t capacity = request->bufferSize > 0 ? static_cast<uint32_t>(request->bufferSize) : 0;
    if (blockSize == 0 || blockSize > capacity) return kErrInvalidParameter;
    const uint32_t perPiece = capacity / blockSize;
    while (count > 0) {
        const uint32_t n = std::min(count, perPiece);
        EngineError error = readPiece(request, start, n, context);
        if (error != kErrOk) return error;
        if (deliver) {
            out += deliver(out, request->buffer, n, blockSize);
        } else {
            std::memcpy(out, request->buffer, static_cast<size_t>(n) * blockSize);
            out += static_cast<size_t>(n) * blockSize;
        }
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
    ScsiStoreResult(request, 0);
    return static_cast<EngineError>(result);
}

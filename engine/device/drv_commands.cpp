// The shared recorder commands.
#include "engine/device/drv_commands.h"

#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"

// Builds the recorder commands on the session's single command request and answers their mapped
// status. Each builder calls DrvBeginCommand first, because that clears the command bytes, then
// fills in its own fields and sends. DrvExecute sends and maps at once, while a posted WRITE(10)
// goes out with event notification and leaves DrvStoreResult to record the outcome later. Since
// they share one request, a posted write must have ended before another command is built.
EngineError DrvStartStopUnit(ScsiMapStatusFn mapStatus, uint8_t start) {
    ScsiRequest* r = &g_drvSession.command;
    uint8_t* cdb = DrvBeginCommand(r, 0x1B, 6, 0, kScsiNoData);  // START STOP UNIT
    cdb[4] = start ? 1 : 0;                                       // start bit
    return DrvExecute(r, mapStatus);
}

EngineError DrvSyncCache(ScsiMapStatusFn mapStatus) {
    ScsiRequest* r = &g_drvSession.command;
    DrvBeginCommand(r, 0x35, 10, 0, kScsiNoData);  // SYNCHRONIZE CACHE
    return DrvExecute(r, mapStatus);
}

EngineError DrvWriteTrackCmd(ScsiMapStatusFn mapStatus, uint8_t trackArgument,
                             uint8_t controlFlag, int32_t writeMode, uint8_t preEmphasis) {
    uint8_t modeCode = 0;
    switch (writeMode) {
        case 0: modeCode = preEmphasis ? 5 : 4; break;  // audio
        case 1: modeCode = 1; break;                    // Mode 1
        case 2: case 3: case 4: case 5: modeCode = 2; break;  // Mode 2 forms
        default: modeCode = 0; break;
    }
    ScsiRequest* r = &g_drvSession.command;
    uint8_t* cdb = DrvBeginCommand(r, 0xE6, 10, 0, kScsiNoData);  // vendor WRITE TRACK
    cdb[5] = trackArgument;                                        // track
    cdb[6] = modeCode;                                             // track mode
    cdb[9] = controlFlag == 1 ? 0x40 : 0;                          // control byte
    return DrvExecute(r, mapStatus);
}

EngineError DrvWrite10(ScsiMapStatusFn mapStatus, uint32_t sector, uint8_t controlFlag,
                       uint16_t count, uint32_t bytes, uint8_t posted) {
    return DrvWrite10Control(mapStatus, sector, controlFlag == 1 ? 0x40 : 0, count, bytes, posted);
}

EngineError DrvWrite10Control(ScsiMapStatusFn mapStatus, uint32_t sector, uint8_t controlByte,
                              uint16_t count, uint32_t bytes, uint8_t posted) {
    ScsiRequest* r = &g_drvSession.command;
    uint8_t* cdb = DrvBeginCommand(r, 0x2A, 10, bytes, kScsiDataOut);  // WRITE(10)
    DrvPutBe32(cdb + 2, sector);                                       // 2-5: address
    DrvPutBe16(cdb + 7, count);                                        // 7-8: blocks
    cdb[9] = controlByte;                                              // control byte
    if (posted != 1) return DrvExecute(r, mapStatus);
    // The posted path bypasses DrvExecute and its size check, so an oversized transfer is routed
    // back there. This happens before the result becomes -1, so nothing is left looking
    // outstanding.
    if (r->bufferSize > 0 && bytes > static_cast<uint32_t>(r->bufferSize))
        return DrvExecute(r, mapStatus);  // refused there, never sent
    // The result and the completion are set after DrvBeginCommand, which nulls the completion, and
    // before the send, since the completion may run before ScsiExecuteEvent returns.
    ScsiStoreResult(r, -1);
    r->mapStatus = mapStatus;
    r->completion = DrvStoreResult;
    ScsiExecuteEvent(r);
    return mapStatus ? mapStatus(r) : DrvMapTransport(r);
}

EngineError DrvFirstTrackMode(DrvTrackInfoFn readTrackInfo, int32_t* mode) {
    *mode = kTrackMode2Mixed;
    TrackEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.trackNumber = 1;
    // A missing or failed read is not passed on: the mode then stays kTrackMode2Mixed and the
    // answer is still kErrOk.
    if (readTrackInfo && readTrackInfo(&entry) == kErrOk) *mode = entry.mode;
    return kErrOk;
}

void DrvStoreResult(ScsiRequest* request) {
    const EngineError result =
        request->mapStatus ? request->mapStatus(request) : DrvMapTransport(request);
    ScsiStoreResult(request, static_cast<int32_t>(result));
}

// The five commands that several recorder families share, on the session's
// command request with the default time-out, each answering the family's
// own DrvMapStatus of the request; and the completion wrapper of posted
// commands.
#pragma once

#include <cstdint>

#include "engine/device/scsi_transport.h"
#include "engine/include/zor_device_records.h"

// START STOP UNIT: 1 starts, 0 stops.
EngineError DrvStartStopUnit(ScsiMapStatusFn mapStatus, uint8_t start);
// SYNCHRONIZE CACHE.
EngineError DrvSyncCache(ScsiMapStatusFn mapStatus);
// Vendor WRITE TRACK (0xE6) with the family's write mode (0 audio).
EngineError DrvWriteTrackCmd(ScsiMapStatusFn mapStatus, uint8_t trackArgument,
                             uint8_t controlFlag, int32_t writeMode, uint8_t preEmphasis);
// WRITE(10) of `bytes` out of the command request's buffer. Posted (1):
// sent with event notification and DrvStoreResult as completion; the answer
// is the mapped status of the submission.
EngineError DrvWrite10(ScsiMapStatusFn mapStatus, uint32_t sector, uint8_t controlFlag,
                       uint16_t count, uint32_t bytes, uint8_t posted);
// The same with the control byte as the family sends it.
EngineError DrvWrite10Control(ScsiMapStatusFn mapStatus, uint32_t sector, uint8_t controlByte,
                              uint16_t count, uint32_t bytes, uint8_t posted);
// 3, or the TrackMode of track 1 when the family's track-information read
// of a cleared entry for track 1 succeeds.
typedef EngineError (*DrvTrackInfoFn)(TrackEntry* entry);
EngineError DrvFirstTrackMode(DrvTrackInfoFn readTrackInfo, int32_t* mode);

// Stores mapStatus(request) in `result`.
void DrvStoreResult(ScsiRequest* request);

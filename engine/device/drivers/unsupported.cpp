// The driver of the families that are not built yet: a row that names one
// is found and listed, but selecting it fails with 250 and leaves no driver
// current. Each family's table moves into its own file in this folder.
#include "engine/core/engine_error.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/recorder_table.h"

namespace {

EngineError Open(DriveIdentity*) { return kErrDrvNoSuchFunction; }
EngineError None() { return kErrDrvNoSuchFunction; }
EngineError DiscInfo_(DiscInfo*) { return kErrDrvNoSuchFunction; }
EngineError SessionInfo_(SessionInfo*) { return kErrDrvNoSuchFunction; }
EngineError PrepareWrite(TrackTableEntry*, uint32_t) { return kErrDrvNoSuchFunction; }
EngineError WriteBuffer(uint8_t*, uint32_t, uint8_t) { return kErrDrvNoSuchFunction; }
EngineError FinishWrite(EngineError) { return kErrDrvNoSuchFunction; }
EngineError CloseSession(int32_t, uint8_t) { return kErrDrvNoSuchFunction; }
EngineError Capabilities(DriveCaps*) { return kErrDrvNoSuchFunction; }
EngineError NextWritable(uint32_t, int32_t, int32_t*) { return kErrDrvNoSuchFunction; }
EngineError Isrc(uint32_t, char*) { return kErrDrvNoSuchFunction; }
EngineError MoveMedium(int32_t) { return kErrDrvNoSuchFunction; }
EngineError SetReadMode(int32_t, int32_t, DriveCaps*) { return kErrDrvNoSuchFunction; }
EngineError ReadBlocks(uint32_t, uint32_t, uint8_t*) { return kErrDrvNoSuchFunction; }
EngineError Close() { return kErrOk; }
EngineError UpcBarcode(char*, char*) { return kErrDrvNoSuchFunction; }
EngineError LockMedium(uint8_t) { return kErrDrvNoSuchFunction; }

constexpr DriverOps kUnsupported = {
    Open, DrvSelectRecorderAbsent, None, DiscInfo_, SessionInfo_, PrepareWrite, WriteBuffer,
    DrvMapTransport, FinishWrite, CloseSession, Capabilities, NextWritable, Isrc, MoveMedium,
    DrvTransportMediumAbsent, SetReadMode, ReadBlocks, Close, DrvRecoverAbsent, UpcBarcode,
    DrvReservedZero, DrvReservedZero, DrvPollCloseSession, DrvIdleZero, LockMedium,
    DrvPositionToElementAbsent, DrvScanStorageElementsAbsent,
};

}  // namespace

const DriverOps UnsupportedDriver = kUnsupported;

// The contract between the device exports and a recorder family: one static
// table of 27 operations per family, in a fixed slot order, and the one
// current table `g_currentDriver` chosen when a recorder is selected. Every
// device export calls the current table and nothing else, so a family is
// added by writing one table and adding rows to the recorder table.
//
// Process-wide; the engine's callers select and use drivers from one thread
// (the writer thread only calls DrvWriteBuffer of the current table).
#pragma once

#include <cstdint>

#include "engine/include/zor_device_records.h"
#include "engine/include/zor_types.h"

struct ScsiRequest;
struct TrackTableEntry;

// "The selected device does not support this function".
constexpr EngineError kErrDrvNoSuchFunction = 250;

struct DriverOps {
    EngineError (*DrvOpen)(DriveIdentity* identity);                             // 0
    EngineError (*DrvSelectRecorder)(int32_t kind, uint32_t* unitIndex,
                                     uint32_t elementAddress);                   // 1
    EngineError (*DrvTestUnitReady)();                                           // 2
    EngineError (*DrvDiscInfo)(DiscInfo* out);                                   // 3
    EngineError (*DrvSessionInfo)(SessionInfo* inOut);                           // 4
    EngineError (*DrvPrepareWrite)(TrackTableEntry* table, uint32_t count);      // 5
    EngineError (*DrvWriteBuffer)(uint8_t* buffer, uint32_t sectors, uint8_t retry);  // 6
    EngineError (*DrvMapStatus)(ScsiRequest* request);                           // 7
    EngineError (*DrvFinishWrite)(EngineError resultSoFar);                      // 8
    EngineError (*DrvCloseSession)(int32_t closeType, uint8_t leaveOpen);        // 9
    EngineError (*DrvGetCapabilities)(DriveCaps* out);                           // 10
    EngineError (*DrvNextWritableAddress)(uint32_t trackMode, int32_t zero,
                                          int32_t* sector);                      // 11
    EngineError (*DrvGetIsrc)(uint32_t track, char* out);                        // 12: 20 bytes
    EngineError (*DrvMoveMedium)(int32_t operation);                             // 13
    EngineError (*DrvTransportMedium)(uint32_t source, uint32_t destination);    // 14
    EngineError (*DrvSetReadMode)(int32_t mode, int32_t speed, DriveCaps* caps); // 15
    EngineError (*DrvReadBlocks)(uint32_t start, uint32_t count, uint8_t* buffer);  // 16
    EngineError (*DrvClose)();                                                   // 17
    EngineError (*DrvRecover)(uint32_t track);                                   // 18
    EngineError (*DrvGetUpcBarcode)(char* catalog, char* barcode);               // 19
    EngineError (*DrvReserved20)(int32_t value);                                 // 20
    EngineError (*DrvReserved21)(int32_t value);                                 // 21
    EngineError (*DrvPollCloseSession)();                                        // 22
    EngineError (*DrvIdle)();                                                    // 23
    EngineError (*DrvLockMedium)(uint8_t lock);                                  // 24
    EngineError (*DrvPositionToElement)(uint32_t elementAddress);                // 25
    EngineError (*DrvScanStorageElements)(uint32_t first, uint32_t last);        // 26
};
static_assert(sizeof(DriverOps) == 27 * sizeof(void*));

// The table of the selected recorder; null while none is selected.
extern const DriverOps* g_currentDriver;

// Output sizes the exports give the drivers: more than any family writes,
// so a family's own clearing of 20 bytes (or its bar-code digits) always
// fits; the exports then copy what the caller's buffer holds.
constexpr int kDrvTextOutSize = 64;
constexpr int kDrvBarcodeOutSize = 600;

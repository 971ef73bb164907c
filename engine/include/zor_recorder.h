// Recorder selection and device control exports: list and scan the
// supported recorders, select one (its driver becomes current) and reach the
// selected recorder. Every export checks the handle first (119), those that
// need a recorder answer 112 when none is selected, and the disc-info,
// session-info, next-writable-address, read-mode and lock exports repeat
// their call while the drive reports 147, 200 or 206.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/include/zor_device_records.h"
#include "engine/include/zor_export.h"
#include "engine/include/zor_types.h"

// Output sizes, the terminating zero included. Each text output is written
// with at most this many bytes, always terminated, empty when the drive
// reports none.
#define ZOR_RECORDER_ISRC_SIZE 20
#define ZOR_CATALOG_SIZE 14
#define ZOR_BARCODE_SIZE 32

#pragma pack(push, 1)
// The output of ZorCheckPort.
struct PortInfo {
    char description[80];  // 0
    char product[80];      // 80
};
#pragma pack(pop)
static_assert(sizeof(PortInfo) == 160);
static_assert(offsetof(PortInfo, product) == 80);

// Copies the recorder table (the rows a user can select) until *capacity
// entries; *capacity receives the number written. Always 0.
ZOR_API EngineError ZorListDrv(EngineHandle handle, RecorderEntry* entries, uint32_t* capacity);
// Finds the supported recorders on the buses, one per target. *capacity
// receives the number found, which may exceed the entries written.
ZOR_API EngineError ZorScanDrv(EngineHandle handle, RecorderEntry* entries, uint32_t* capacity);
ZOR_API EngineError ZorCheckPort(EngineHandle handle, uint32_t portDescriptor, PortInfo* out);
// 113 when a recorder is already selected; 112 when the device is none of
// the table's.
ZOR_API EngineError ZorSelectDrv(EngineHandle handle, const RecorderEntry* entry);
ZOR_API EngineError ZorGetSelectedDrv(EngineHandle handle, RecorderEntry* out);
ZOR_API EngineError ZorDeselectDrv(EngineHandle handle);
ZOR_API EngineError ZorGetDrvCapabilities(EngineHandle handle, DriveCaps* out);
// Free sectors of a recordable disc are reported 225 lower (not below 0).
ZOR_API EngineError ZorDiscInfo(EngineHandle handle, DiscInfo* out);
// out->session is the 1-based session asked for, and is kept.
ZOR_API EngineError ZorSessionInfo(EngineHandle handle, SessionInfo* inOut);
// Track modes 0-5; others answer 115.
ZOR_API EngineError ZorNextWritableAddress(EngineHandle handle, uint32_t trackMode,
                                           int32_t* sector);
ZOR_API EngineError ZorSetReadBlocks(EngineHandle handle, int32_t readBlockMode, int32_t speed);
ZOR_API EngineError ZorReadBlocks(EngineHandle handle, uint32_t start, uint32_t count,
                                  uint8_t* buffer);
// `out` holds ZOR_RECORDER_ISRC_SIZE bytes.
ZOR_API EngineError ZorGetISRC(EngineHandle handle, uint32_t track, char* out);
// `catalog` holds ZOR_CATALOG_SIZE bytes, `barcode` ZOR_BARCODE_SIZE (may be
// null).
ZOR_API EngineError ZorGetUPCBarcode(EngineHandle handle, char* catalog, char* barcode);
ZOR_API EngineError ZorRecover(EngineHandle handle, uint32_t track);
// 0 ejects a loaded disc and loads an open tray where the drive tells them apart.
ZOR_API EngineError ZorMoveMedium(EngineHandle handle, int32_t operation);
ZOR_API EngineError ZorTransportMedium(EngineHandle handle, uint32_t source, uint32_t destination);
ZOR_API EngineError ZorPositionToElement(EngineHandle handle, uint32_t elementAddress);
ZOR_API EngineError ZorScanStorageElements(EngineHandle handle, uint32_t first, uint32_t last);
ZOR_API EngineError ZorSelectRecorder(EngineHandle handle, int32_t kind, uint32_t* unitIndex,
                                      uint32_t elementAddress);
ZOR_API EngineError ZorTestUnitReady(EngineHandle handle);
ZOR_API EngineError ZorLockMedium(EngineHandle handle, uint8_t lock);

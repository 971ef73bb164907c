// Building and taking apart EngineError values, and names for the codes the
// engine uses most. Texts belong to error_texts.h and are made only at the
// edge (ZorGetErrorInfo).
#pragma once

#include <cstdint>

#include "engine/include/zor_types.h"

// Packs four one-byte values into one 32-bit EngineError and takes them apart again: the code in
// bits 0-7, the transport status in 8-15, asc in 16-23 and ascq in 24-31. Most of the named
// constants are bare codes, so their upper bytes are zero and they can be compared with the result
// of EngineCode. The two constants built from kErrScsi also carry a status, so they have to be
// compared with the low 16 bits of an error instead.
constexpr EngineError MakeEngineError(uint32_t code, uint32_t transportStatus = 0,
                                      uint32_t asc = 0, uint32_t ascq = 0) {
    // Each part is masked before it is shifted, so an oversized value loses its high bits instead
    // of spilling into its neighbour: a code of 300 is stored as 44.
    return (code & 0xFF) | (transportStatus & 0xFF) << 8 | (asc & 0xFF) << 16 |
           (ascq & 0xFF) << 24;
}
// Drops the status: 4572 gives 220, which equals kErrScsi but not kErrScsiFailedInit.
constexpr uint32_t EngineCode(EngineError e) { return e & 0xFF; }
// 4572 >> 8 is 17. A bare code gives 0, which ZorGetErrorInfo takes as no transport status.
constexpr uint32_t EngineTransportStatus(EngineError e) { return (e >> 8) & 0xFF; }
constexpr uint32_t EngineAsc(EngineError e) { return (e >> 16) & 0xFF; }
constexpr uint32_t EngineAscq(EngineError e) { return (e >> 24) & 0xFF; }

// Image database (1-51).
constexpr EngineError kErrDbOutOfMemory = 1;
constexpr EngineError kErrDbReadFile = 3;
constexpr EngineError kErrDbWriteFile = 4;
constexpr EngineError kErrDbPath = 5;
constexpr EngineError kErrDbKeyNotFound = 7;
constexpr EngineError kErrDbSearchRecord = 14;
constexpr EngineError kErrDbFileNotFound = 28;
constexpr EngineError kErrDbRecordExists = 45;
constexpr EngineError kErrDbSharingViolation = 48;
constexpr EngineError kErrDbAlloc = 50;
// Stays inside the error stack: VcdErrorCode hands it out as kErrCancelled.
constexpr EngineError kErrDbCancelled = 51;
// Image and interface results (100-139).
constexpr EngineError kErrOk = 0;
constexpr EngineError kErrImageNotOpen = 100;
constexpr EngineError kErrBadFileType = 101;
constexpr EngineError kErrFileOnDiskNotFound = 102;
// ZorNewInstance answers this while an instance is live.
constexpr EngineError kErrInUse = 103;
constexpr EngineError kErrImageAlreadyOpen = 104;
constexpr EngineError kErrSaveImage = 105;
constexpr EngineError kErrEmptyImage = 106;
constexpr EngineError kErrCancelled = 107;
constexpr EngineError kErrCreateFile = 108;
constexpr EngineError kErrWriteFile = 109;
constexpr EngineError kErrOpenFile = 110;
constexpr EngineError kErrReadFile = 111;
constexpr EngineError kErrNoDriver = 112;
constexpr EngineError kErrDriverSelected = 113;
constexpr EngineError kErrAddFile = 114;
constexpr EngineError kErrInvalidParameter = 115;
constexpr EngineError kErrInvalidFileName = 116;
constexpr EngineError kErrDirNotFound = 117;
constexpr EngineError kErrDeleteFile = 118;
constexpr EngineError kErrBadHandle = 119;
constexpr EngineError kErrEndOfImage = 120;
constexpr EngineError kErrEndOfDirectory = 121;
constexpr EngineError kErrNotMounted = 136;
constexpr EngineError kErrFileInImageNotFound = 138;
constexpr EngineError kErrStreamNotActive = 139;
// Device conditions (140-213).
constexpr EngineError kErrUnitNotReady = 146;
constexpr EngineError kErrReset = 147;
constexpr EngineError kErrVerifySector = 133;
constexpr EngineError kErrUnderrun = 175;
constexpr EngineError kErrInvalidIsrc = 187;
constexpr EngineError kErrInvalidUpc = 188;
constexpr EngineError kErrMediumChanged = 200;
constexpr EngineError kErrNoDisc = 201;
constexpr EngineError kErrRemovalRequest = 206;
// SCSI, changer, mechanics (220-235), calibration and general (240-253).
constexpr EngineError kErrScsi = 220;
constexpr EngineError kErrUnexpected = 244;
constexpr EngineError kErrOutOfMemory = 245;
constexpr EngineError kErrNotSupported = 246;
constexpr EngineError kErrFunctionNotAvailable = 249;
constexpr EngineError kErrSubcodeValue = 253;
// Transport failures as the engine reports them: 220 with the status.
constexpr EngineError kErrScsiFailedInit = MakeEngineError(kErrScsi, 17);  // 4572
constexpr EngineError kErrScsiPending = MakeEngineError(kErrScsi, 16);     // 4316
// Stops the build if the packing or kErrScsi changes, since callers may see these two numbers.
static_assert(kErrScsiFailedInit == 4572);
static_assert(kErrScsiPending == 4316);

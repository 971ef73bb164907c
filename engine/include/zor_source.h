// Source drives and audio playback: any SCSI CD reader (or a second
// supported recorder) found on the buses, its table of contents, reading
// audio and data sectors after a per-vendor set-up, and playing audio on
// it. None of these needs a selected recorder; all take the handle first
// (119).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/include/zor_device_records.h"
#include "engine/include/zor_export.h"
#include "engine/include/zor_types.h"

// Given as the first element's LUN, asks the scan to admit CD-ROM drives
// older than SCSI-2 (the scan clears it).
#define ZOR_ADMIT_OLD_CDROMS 0x69696969u
// Output sizes of the catalog number and ISRC texts, the zero included.
#define ZOR_SOURCE_UPC_SIZE 14
#define ZOR_SOURCE_ISRC_SIZE 13

enum SourceDeviceType : int32_t {
    kSourceDisk = 0,
    kSourceWorm = 4,
    kSourceCdRom = 5,
    kSourceOldCdRom = 100,  // older than SCSI-2
};

#pragma pack(push, 1)
struct SourceDevice {
    char vendor[10];        // 0: INQUIRY bytes 8-15
    char product[20];       // 10: INQUIRY bytes 16-31
    uint32_t hostAdapter;   // 30
    uint32_t target;        // 34
    uint32_t lun;           // 38
    int32_t deviceType;     // 42: SourceDeviceType
    uint8_t isRecorder;     // 46: a supported recorder
    int32_t recorderRow;    // 47: its recorder table row, counted from row 1 as 0
    uint8_t isSelected;     // 51: the selected recorder
    uint32_t lastSector;    // 52: READ CAPACITY
    uint32_t blockLength;   // 56: READ CAPACITY
};

struct SourceToc {
    int32_t discType;       // 0: DiscType
    int32_t sessions;       // 4
    int32_t tracks;         // 8
    TrackEntry track[kMaxSessionTracks];  // 12: every session's tracks in order
    uint8_t notWritten[8];  // 3512
    uint8_t readsAudio;     // 3520: digital audio can be read
    uint8_t readsData;      // 3521
    uint8_t recordable;     // 3522: recorder sources only
    int32_t audioSpeeds;    // 3523: SpeedCode mask
    int32_t dataSpeeds;     // 3527: SpeedCode mask
};
#pragma pack(pop)

static_assert(sizeof(SourceDevice) == 60);
static_assert(offsetof(SourceDevice, product) == 10);
static_assert(offsetof(SourceDevice, hostAdapter) == 30);
static_assert(offsetof(SourceDevice, lun) == 38);
static_assert(offsetof(SourceDevice, deviceType) == 42);
static_assert(offsetof(SourceDevice, isRecorder) == 46);
static_assert(offsetof(SourceDevice, recorderRow) == 47);
static_assert(offsetof(SourceDevice, isSelected) == 51);
static_assert(offsetof(SourceDevice, lastSector) == 52);
static_assert(offsetof(SourceDevice, blockLength) == 56);
static_assert(sizeof(SourceToc) == 3531);
static_assert(offsetof(SourceToc, track) == 12);
static_assert(offsetof(SourceToc, readsAudio) == 3520);
static_assert(offsetof(SourceToc, audioSpeeds) == 3523);
static_assert(offsetof(SourceToc, dataSpeeds) == 3527);

// *capacity in: entries available; out: devices found (may be more).
ZOR_API EngineError ZorScanSCSIDevices(EngineHandle handle, SourceDevice* devices,
                                       uint32_t* capacity);
ZOR_API EngineError ZorReadTOCSCSIDevices(EngineHandle handle, SourceDevice* device,
                                          SourceToc* toc);
// Opens a reading phase on the device: 137 when it cannot be set up.
ZOR_API EngineError ZorSetReadBlocksSCSIDevices(EngineHandle handle, const SourceDevice* device,
                                                int32_t readBlockMode, int32_t probeSector,
                                                int32_t speed);
// Reads `count` sectors in the mode set (2,352 bytes for audio, 2,048 for
// Mode 1, 2,336 for 2, 3 and 5, 2,056 for 4); the buffer holds them all. A
// buffer that begins with "NoTestUnitReady" skips the readiness check.
ZOR_API EngineError ZorReadBlocksSCSIDevices(EngineHandle handle, uint32_t start, uint32_t count,
                                             uint8_t* buffer, int16_t retries,
                                             int16_t timeoutSeconds);
ZOR_API EngineError ZorResetReadBlocksSCSIDevices(EngineHandle handle, const SourceDevice* device);

ZOR_API EngineError ZorPlayAudio(EngineHandle handle, uint32_t hostAdapter, uint32_t target,
                                 uint32_t lun, uint32_t start, uint32_t count);
ZOR_API EngineError ZorPausePlayAudio(EngineHandle handle, uint32_t hostAdapter, uint32_t target,
                                      uint32_t lun, uint8_t pause);
ZOR_API EngineError ZorStopPlayAudio(EngineHandle handle, uint32_t hostAdapter, uint32_t target,
                                     uint32_t lun);
// absolute: the sector, least significant byte first.
ZOR_API EngineError ZorReadSubChannel(EngineHandle handle, uint32_t hostAdapter, uint32_t target,
                                      uint32_t lun, int16_t* track, int16_t* index,
                                      uint8_t absolute[4]);
// `out` holds ZOR_SOURCE_UPC_SIZE bytes.
ZOR_API EngineError ZorGetUPCSCSIDevices(EngineHandle handle, uint32_t hostAdapter,
                                         uint32_t target, uint32_t lun, char* out);
// `out` holds ZOR_SOURCE_ISRC_SIZE bytes.
ZOR_API EngineError ZorGetISRCSCSIDevices(EngineHandle handle, uint32_t hostAdapter,
                                          uint32_t target, uint32_t lun, uint32_t track,
                                          char* out);

// Exports of the virtual CD image: create it, change its capacity or mode,
// close it, add, delete, look up and walk its directories and files, set
// its volume descriptor, application use area, boot file and El Torito
// parameters, lay it out (fix-up and mount) and write it to an image file.
//
// One image is open per process. Every export checks the handle (119), then
// that an image is open (100; 104 when ZorCreateVcd finds one open). Paths
// inside the image use backslashes ("\DATA\FILE.TXT"); paths on disk are
// POSIX paths. Directory ids are directory positions, the root is 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/include/zor_eltorito.h"
#include "engine/include/zor_export.h"
#include "engine/include/zor_progress.h"
#include "engine/include/zor_types.h"

// Output buffers of ZorScanVcd and ZorInfoVcd, zero included.
#define ZOR_VCD_PATH_SIZE 261
#define ZOR_VCD_NAME_SIZE 129
#define ZOR_VCD_SOURCE_SIZE 269
#define ZOR_VCD_SYSTEM_USE_SIZE 36

// ZorCreateVcd flags.
#define ZOR_VCD_MODE1 1
#define ZOR_VCD_IMPORT_XA 2
#define ZOR_VCD_JOLIET 4
// ZorCreateVcd import: a data track of the disc in the recorder.
#define ZOR_VCD_IMPORT_TRACK 0x10000
// ZorAddFileToVcd replace flags.
#define ZOR_VCD_REPLACE_ALWAYS 0x20000
#define ZOR_VCD_REPLACE_NEWER 0x40000
#define ZOR_VCD_NO_VERSION 0x80000

#pragma pack(push, 1)
// The caller's volume descriptor: identifiers blank-padded in their used
// length, times in seconds since 1970.
struct VcdVolumeDescriptor {
    char systemId[34];           // 0: 32 used
    char volumeId[34];           // 34: 32 used
    char volumeSetId[130];       // 68: 128 used
    char publisherId[130];       // 198
    char preparerId[130];        // 328
    char applicationId[130];     // 458
    char copyrightFile[38];      // 588: 37 used
    char abstractFile[38];       // 626
    char bibliographicFile[38];  // 664
    uint32_t creationTime;       // 702
    uint32_t modificationTime;   // 706
    uint32_t expirationTime;     // 710
    uint32_t effectiveTime;      // 714
    char bootPath[130];          // 718: file copied into the system area, empty for none
    char blanks[130];            // 848: not read
};
#pragma pack(pop)
static_assert(sizeof(VcdVolumeDescriptor) == 978);
static_assert(offsetof(VcdVolumeDescriptor, copyrightFile) == 588);
static_assert(offsetof(VcdVolumeDescriptor, creationTime) == 702);
static_assert(offsetof(VcdVolumeDescriptor, bootPath) == 718);
static_assert(offsetof(VcdVolumeDescriptor, blanks) == 848);

// flags: ZOR_VCD_MODE1 (else Mode 2), ZOR_VCD_IMPORT_XA, ZOR_VCD_JOLIET.
ZOR_API EngineError ZorCreateVcd(EngineHandle handle, uint32_t capacitySectors, uint32_t flags, uint32_t import,
                                 const char* imagePath, ProgressBlock* block);
// modeFlags bit 0 Mode 1, bit 1 Mode 2.
ZOR_API EngineError ZorChangeVcd(EngineHandle handle, uint32_t capacitySectors, uint32_t modeFlags);
ZOR_API EngineError ZorCloseVcd(EngineHandle handle);

// The ISO name is the part of `sourcePath` after its last backslash (or
// '/'); flags bit 0 hidden.
ZOR_API EngineError ZorAddDirToVcd(EngineHandle handle, int32_t parentId, const char* sourcePath,
                                   const char* jolietName, uint32_t flags, int32_t* newId);
ZOR_API EngineError ZorGetDirID(EngineHandle handle, const char* imagePath, int32_t* id);
ZOR_API EngineError ZorDelDirFromVcd(EngineHandle handle, int32_t id);

// attributes bit 0 hidden, bit 15 the engine's own system-use bytes.
ZOR_API EngineError ZorAddFileToVcd(EngineHandle handle, int32_t dirId, const char* imageName,
                                    const char* jolietName, const char* sourcePath, uint32_t kind,
                                    uint32_t replace, uint32_t attributes);
ZOR_API EngineError ZorDelFileFromVcd(EngineHandle handle, int32_t dirId, const char* name);
ZOR_API EngineError ZorGetFileInfo(EngineHandle handle, int32_t dirId, const char* name, uint32_t* sector,
                                   uint32_t* size, uint32_t* date);
ZOR_API EngineError ZorSetFileInfo(EngineHandle handle, int32_t dirId, const char* name, uint32_t sector,
                                   uint32_t size);
// Bytes for the next added file (an associated file); up to 19 bytes.
ZOR_API EngineError ZorSetSysUse(EngineHandle handle, const uint8_t* bytes, int32_t length);

// order: 0 the whole image from the directory on, 1 the directory by name,
// 2 by extension, 5 by size, 6 by date, other values disc order. 120 at
// the end of the walk, 121 at the end of the directory.
ZOR_API EngineError ZorScanVcd(EngineHandle handle, int32_t first, int32_t dirId, int32_t order, char* path,
                               char* jolietName, char* sourcePath, uint32_t* kind, int32_t* dirIdOut,
                               uint32_t* sector, uint32_t* size, uint32_t* date, uint8_t* systemUse);

ZOR_API EngineError ZorClearVcdVolumeDescriptor(EngineHandle handle, VcdVolumeDescriptor* vd);
ZOR_API EngineError ZorSetVcdVolumeDescriptor(EngineHandle handle, const VcdVolumeDescriptor* vd);
ZOR_API EngineError ZorGetVcdVolumeDescriptor(EngineHandle handle, VcdVolumeDescriptor* vd);
// 500 bytes of application use in the primary descriptor.
ZOR_API EngineError ZorSetPVDUserArea(EngineHandle handle, const uint8_t* bytes);
// kind low nibble 4: the file holds 2,336-byte sectors.
ZOR_API EngineError ZorSetVcdBootFile(EngineHandle handle, const char* path, uint32_t kind);
// Null clears the El Torito parameters.
ZOR_API EngineError ZorSetElTorito(EngineHandle handle, const ElToritoParams* params);
ZOR_API EngineError ZorGetElTorito(EngineHandle handle, ElToritoParams* params);

ZOR_API EngineError ZorFixUp(EngineHandle handle, ProgressBlock* block);
ZOR_API EngineError ZorMount(EngineHandle handle, uint32_t startSector, ProgressBlock* block);
// Needs ZorFixUp and ZorMount since the last change (136).
ZOR_API EngineError ZorWriteVcd(EngineHandle handle, const char* outputPath, ProgressBlock* block);

// mode: 1 or 2, plus 4 in a Joliet image. `path` takes ZOR_VCD_PATH_SIZE.
ZOR_API EngineError ZorInfoVcd(EngineHandle handle, char* path, uint32_t* mode, uint32_t* trackLength,
                               uint32_t* capacity, uint32_t* filesOnDisk, uint32_t* filesOnPreviousTracks,
                               uint32_t* directories);
// The open image's context (the engine's; null when none is open).
ZOR_API void* ZorReturnCdGroup(void);

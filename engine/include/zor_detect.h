// Detection of what a file or a recorded track holds (a CD-quality Wave
// file, raw audio, or data sectors of one of the CD layouts), and the
// checks that normalise ISRC and catalog number texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/include/zor_export.h"
#include "engine/include/zor_source.h"
#include "engine/include/zor_types.h"

#pragma pack(push, 1)
// Callers clear it.
struct DetectInfo {
    char path[260];          // 0: in, ZorDetectFile
    uint32_t sectorSize;     // 260: out
    int32_t dataBytes;       // 264: out, files
    int32_t dataOffset;      // 268: out
    int32_t startSector;     // 272: in, ZorDetectTrack
    int32_t trackLength;     // 276: in, not used
    int32_t sectorType;      // 280: out, SectorType
    uint32_t readMode;       // 284: in for a track; out, the ReadBlockMode that fits
    char systemId[33];       // 288: out
    char volumeId[33];       // 321: out
    char year[5];            // 354: out, four characters
    char dateTime[5][3];     // 359: out, month, day, hour, minute, second
    int32_t pathTable;       // 374: out, see ZorDetectFile
    int32_t volumeSpace;     // 378: out
    SourceDevice* device;    // 382: a source drive; null for the selected recorder
};
#pragma pack(pop)
static_assert(offsetof(DetectInfo, sectorSize) == 260);
static_assert(offsetof(DetectInfo, startSector) == 272);
static_assert(offsetof(DetectInfo, sectorType) == 280);
static_assert(offsetof(DetectInfo, readMode) == 284);
static_assert(offsetof(DetectInfo, systemId) == 288);
static_assert(offsetof(DetectInfo, volumeId) == 321);
static_assert(offsetof(DetectInfo, year) == 354);
static_assert(offsetof(DetectInfo, dateTime) == 359);
static_assert(offsetof(DetectInfo, pathTable) == 374);
static_assert(offsetof(DetectInfo, volumeSpace) == 378);
static_assert(offsetof(DetectInfo, device) == 382);
static_assert(sizeof(DetectInfo) == 382 + sizeof(void*));

// 110 or 111 (the path is the message parameter), 245.
ZOR_API EngineError ZorDetectFile(EngineHandle handle, DetectInfo* info);
// 245, 112 for the recorder when none is selected, the set-up and read errors.
ZOR_API EngineError ZorDetectTrack(EngineHandle handle, DetectInfo* info);
// Normalise in place and answer whether the text is valid; no handle. The
// ISRC text holds at least 13 bytes, the catalog number text 14.
ZOR_API bool ZorFormatISRC(char* text);
ZOR_API bool ZorFormatUPC(char* text);

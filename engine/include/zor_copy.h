// Disc copy: one track from a source device (a SCSI CD reader, or a second
// supported recorder) straight onto the disc in the selected recorder,
// through the writer ring, with no intermediate file. Read failures of the
// source are retried and logged into the request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/include/zor_export.h"
#include "engine/include/zor_progress.h"
#include "engine/include/zor_record.h"
#include "engine/include/zor_source.h"
#include "engine/include/zor_types.h"

#define ZOR_COPY_LOG_ENTRIES 256

#pragma pack(push, 1)
// One failed source read.
struct ReadErrorEntry {
    int32_t startSector;  // 0: first sector of the failed read
    uint32_t error;       // 4: EngineError of the failure
};

struct CopyRequest {
    int32_t trackMode;          // 0: TrackMode of the source track (0-5)
    int32_t testWrite;          // 4: 0 record, 1 test only
    int32_t startSector;        // 8: of the source track
    int32_t lengthSectors;      // 12: of the source track
    int32_t minPadSectors;      // 16: pad sectors at least appended
    uint8_t discAtOnce;         // 20
    int32_t sessionFormat;      // 21: SessionFormat; others derived and written back
    uint16_t audioBuffers;      // 25: writer buffers of an audio track (32-500)
    uint8_t reserved27[2];      // 27
    uint8_t silentLead;         // 29: one sector of digital silence before an audio track
    int32_t fadeInMs;           // 30
    int32_t fadeOutMs;          // 34
    int32_t volume;             // 38: percent; 0 is taken as 100 and written back
    char upc[20];               // 42: catalog number
    int32_t speed;              // 62: SpeedCode of the write and the source read
    uint8_t fourChannel;        // 66
    uint8_t preEmphasis;        // 67
    uint8_t copyPermitted;      // 68
    char isrc[20];              // 69
    int32_t readErrors;         // 89: out: entries logged
    ReadErrorEntry readErrorLog[ZOR_COPY_LOG_ENTRIES];  // 93: out
    uint8_t itemsMarker;        // 2141: ZOR_SUBCODE_MARKER when `items` is the request's own list
    SubcodeItem items[ZOR_SUBCODE_ITEMS];  // 2142: ended by a 0 item
    uint8_t sessionAtOnce;      // 3742
    uint8_t sessionFlag2;       // 3743: with 3742, the whole disc at once
};
#pragma pack(pop)

static_assert(sizeof(ReadErrorEntry) == 8);
static_assert(sizeof(CopyRequest) == 3744);
static_assert(offsetof(CopyRequest, sessionFormat) == 21);
static_assert(offsetof(CopyRequest, audioBuffers) == 25);
static_assert(offsetof(CopyRequest, silentLead) == 29);
static_assert(offsetof(CopyRequest, volume) == 38);
static_assert(offsetof(CopyRequest, upc) == 42);
static_assert(offsetof(CopyRequest, speed) == 62);
static_assert(offsetof(CopyRequest, isrc) == 69);
static_assert(offsetof(CopyRequest, readErrors) == 89);
static_assert(offsetof(CopyRequest, readErrorLog) == 93);
static_assert(offsetof(CopyRequest, itemsMarker) == 2141);
static_assert(offsetof(CopyRequest, items) == 2142);
static_assert(offsetof(CopyRequest, sessionAtOnce) == 3742);
static_assert(offsetof(CopyRequest, sessionFlag2) == 3743);

// `block` may be null. 107 after a cancel (the track keeps at least 300
// sectors); 137 when the source cannot be read as asked. The source is
// always unlocked and its read set-up undone.
ZOR_API EngineError ZorCopy(EngineHandle handle, const SourceDevice* source, CopyRequest* request,
                            ProgressBlock* block);

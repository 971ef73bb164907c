// The caller-owned progress record that long engine operations and the main
// program's own long steps fill, and the callback it carries.
//
// Byte-packed with the field order of the original 573-byte record; the
// callback is pointer-sized in this build, which moves every later offset by
// four bytes (577 bytes in all).
#pragma once

#include <cstddef>
#include <cstdint>

struct ProgressBlock;

// 0 go on, 107 cancel; in stage 9 only, -1 reads and compares again.
extern "C" typedef int32_t (*ProgressCallback)(ProgressBlock* block);

enum ProgressStage : int32_t {
    kStageStart = 0,
    kStageFixUp = 1,
    kStageMount = 2,
    kStageWrite = 3,
    kStageTestWrite = 4,
    kStageCompare = 5,
    kStageLoadTrack = 6,
    kStageGenerateImage = 7,
    kStageCloseSession = 8,
    kStageVerifyMismatch = 9,
    // The main program's own steps.
    kStageReadSource = 10,
    kStageAddFiles = 100,
    kStageConvertWave = 200,
};

#pragma pack(push, 1)
struct ProgressBlock {
    ProgressCallback callback;  // 0
    int32_t stage;              // 8: ProgressStage
    int32_t track;              // 12
    uint32_t total;             // 16: sectors of the whole step
    uint32_t done;              // 20: sectors finished so far
    int32_t written;            // 24: recording: sectors the writer thread wrote
    int32_t ringFill;           // 28: recording: ring filling in percent
    char path[260];             // 32
    char currentName[260];      // 292: at most 250 characters and a zero
    uint32_t error;             // 552: engine code of a verify mismatch
    uint8_t user[16];           // 556: the caller's own
    uint8_t waiting;            // 572: waiting for a free buffer / cancelled
    int32_t handed;             // 573: recording: sectors handed to the writer
};
#pragma pack(pop)
static_assert(sizeof(ProgressBlock) == 577);
static_assert(offsetof(ProgressBlock, stage) == 8);
static_assert(offsetof(ProgressBlock, path) == 32);
static_assert(offsetof(ProgressBlock, currentName) == 292);
static_assert(offsetof(ProgressBlock, error) == 552);
static_assert(offsetof(ProgressBlock, waiting) == 572);
static_assert(offsetof(ProgressBlock, handed) == 573);

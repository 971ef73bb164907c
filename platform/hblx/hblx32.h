// The SCSI interface library's C interface: its two entry points and the
// request blocks exchanged through them. The engine loads the library with
// dlopen and uses nothing else of it.
//
// Blocks keep the field order of the original 32-bit layout; the two fields
// that hold an address (data buffer, completion) are pointer-sized here, which
// moves every offset after them. Integers are little-endian (host order).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Command codes (byte 0).
enum : uint8_t {
    HBLX_CMD_HA_INQUIRY = 0,
    HBLX_CMD_EXEC_SCSI = 2,
    HBLX_CMD_ABORT = 3,
};

// Request status (byte 1), written by the library.
enum : uint8_t {
    HBLX_PENDING = 0x00,
    HBLX_COMPLETE = 0x01,
    HBLX_ABORTED = 0x02,
    HBLX_ABORT_FAILED = 0x03,
    HBLX_ERROR = 0x04,
    HBLX_INVALID_COMMAND = 0x80,
    HBLX_INVALID_HA = 0x81,
    HBLX_NO_DEVICE = 0x82,
    HBLX_INVALID_BLOCK = 0xE0,
    HBLX_INIT_FAILED = 0xE4,
    HBLX_BUSY = 0xE5,
    HBLX_TOO_LARGE = 0xE6,
};

// Flags (byte 3).
enum : uint8_t {
    HBLX_FLAG_POSTING = 0x01,
    HBLX_FLAG_DATA_IN = 0x08,
    HBLX_FLAG_DATA_OUT = 0x10,
    HBLX_FLAG_EVENT = 0x40,
};

// Host status (execute block byte hostStatus).
enum : uint8_t {
    HBLX_HOST_OK = 0x00,
    HBLX_HOST_SELECTION_TIMEOUT = 0x11,
    HBLX_HOST_DATA_RUN = 0x12,
    HBLX_HOST_BUS_FREE = 0x13,
    HBLX_HOST_PHASE_FAILURE = 0x14,
};

// Target status.
enum : uint8_t {
    HBLX_TARGET_GOOD = 0x00,
    HBLX_TARGET_CHECK = 0x02,
    HBLX_TARGET_BUSY = 0x08,
    HBLX_TARGET_RESERVATION = 0x18,
};

struct HblxExecBlock;

// Posting routine, called on the library's own thread when a block with
// HBLX_FLAG_POSTING finishes.
typedef void (*HblxPostRoutine)(HblxExecBlock* block);

#pragma pack(push, 1)

// Host adapter inquiry (command 0).
struct HblxInquiryBlock {
    uint8_t command;    // 0
    uint8_t status;
    uint8_t hostAdapter;
    uint8_t flags;
    uint32_t reserved;
    uint8_t adapterCount;  // filled by the library
    uint8_t rest[51];
};
static_assert(sizeof(HblxInquiryBlock) == 60);

// Execute SCSI command (command 2). With HBLX_FLAG_EVENT the completion
// field holds an eventfd descriptor (the Linux form of the event handle):
// the library writes 1 to it when the block finishes. With
// HBLX_FLAG_POSTING it holds an HblxPostRoutine.
struct HblxExecBlock {
    uint8_t command;      // 0: 2
    uint8_t status;       // 1: request status, written last with release ordering
    uint8_t hostAdapter;  // 2
    uint8_t flags;        // 3
    uint32_t reserved0;   // 4
    uint8_t target;       // 8
    uint8_t lun;          // 9
    uint16_t reserved1;   // 10
    uint32_t dataLength;  // 12
    uint8_t* dataBuffer;  // 16 (pointer-sized)
    uint8_t senseLength;  // 24: always 14
    uint8_t cdbLength;    // 25
    uint8_t hostStatus;   // 26
    uint8_t targetStatus; // 27
    uintptr_t completion; // 28 (pointer-sized): posting routine or eventfd
    // 36, in the reserved area: the caller's own limit in seconds, so that a
    // real device ends a command it never answers when the caller gives up
    // on it; 0 leaves it to the library.
    uint32_t timeoutSeconds;
    uint8_t reserved2[16];  // 40
    uint8_t cdb[16];      // 56
    uint8_t sense[16];    // 72
};
static_assert(sizeof(HblxExecBlock) == 88);
static_assert(offsetof(HblxExecBlock, dataBuffer) == 16);
static_assert(offsetof(HblxExecBlock, completion) == 28);
static_assert(offsetof(HblxExecBlock, timeoutSeconds) == 36);
static_assert(offsetof(HblxExecBlock, cdb) == 56);
static_assert(offsetof(HblxExecBlock, sense) == 72);

// Abort (command 3).
struct HblxAbortBlock {
    uint8_t command;    // 3
    uint8_t status;
    uint8_t hostAdapter;
    uint8_t flags;
    uint32_t reserved;
    HblxExecBlock* target;  // 8 (pointer-sized): the execute block to abort
};
static_assert(sizeof(HblxAbortBlock) == 16);

#pragma pack(pop)

// Bits 8-15: 1 when the library is usable; bits 0-7: the adapter count.
typedef uint32_t (*GetHBLX32SupportInfoFn)(void);
// Answers the request status the block holds when the call returns.
typedef uint32_t (*SendHBLX32CommandFn)(void* block);

// Optional: why the library is not usable (for a bad bus file
// "file:line: message"), empty while it is. Copies at most size - 1 bytes
// and the zero; answers the reason's full length. Other libraries may lack
// it.
typedef uint32_t (*GetHBLX32LastErrorFn)(char* buffer, uint32_t size);

#if defined(HBLX_BUILDING_LIBRARY)
#define HBLX_API __attribute__((visibility("default")))
#else
#define HBLX_API
#endif

HBLX_API uint32_t GetHBLX32SupportInfo(void);
HBLX_API uint32_t SendHBLX32Command(void* block);
HBLX_API uint32_t GetHBLX32LastError(char* buffer, uint32_t size);

}  // extern "C"

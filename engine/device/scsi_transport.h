// The SCSI transport: binds the SCSI interface library at run time, sends
// the engine's ScsiRequest through it and brings the outcome back as a
// TransportStatus with the sense data of a failed command. It knows no
// command set: command bytes, direction and time-out come from the caller.
//
// Three ways to run a command: synchronous (polls until done or its
// time-out, then aborts), event-notified (returns at once; ScsiWaitRequest
// later waits on the request's event) and posted (returns at once; the
// library calls the posting routine, which calls `completion`). A posted
// request's event is signalled as well when it ends, so that a poll for its
// result can wait on it.
//
// Thread-safety: the pending table of outstanding asynchronous requests is
// shared by the calling threads and the library's completion thread under
// one lock. A ScsiRequest is used by one thread at a time; read `status`
// and `result` of an asynchronous request with ScsiLoadStatus and
// ScsiLoadResult.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/include/zor_types.h"
#include "platform/hblx/hblx32.h"

enum TransportStatus : uint16_t {
    kTsOk = 0,
    kTsTimeout = 1,           // aborted after its time-out
    kTsCheckCondition = 2,    // sense data copied
    kTsBusy = 3,
    kTsReservation = 4,
    kTsError = 5,             // completed with another error
    kTsSelectionTimeout = 6,
    kTsDataRun = 7,           // data over-run or under-run
    kTsBusFree = 8,
    kTsPhaseFailure = 9,
    kTsAborted = 10,          // aborted by the host
    kTsInvalidAdapter = 11,
    kTsInvalidBlock = 12,
    kTsInterfaceBusy = 13,
    kTsTooLarge = 14,
    kTsUnknown = 15,
    kTsPending = 16,          // command still pending
    kTsFailedInit = 17,
    kTsNoDevice = 18,
    kTsInvalidCommand = 19,
    kTsAbortFailed = 20,
};

enum ScsiDirection : int32_t {
    kScsiNoData = 0,
    kScsiDataIn = 1,   // device to host
    kScsiDataOut = 2,  // host to device
};

// Asks for event notification on the next execution.
constexpr uint16_t kScsiEventMarker = 0x6969;

struct ScsiRequest;
struct ScsiTransportRequest;

typedef EngineError (*ScsiMapStatusFn)(ScsiRequest* request);
typedef void (*ScsiCompletionFn)(ScsiRequest* request);

// The engine's request record; in memory only, so natural alignment.
struct ScsiRequest {
    uint8_t cdbLength;        // 6, 10 or 12
    uint8_t cdb[12];
    uint32_t transferLength;  // bytes to move
    uint8_t* buffer;
    int32_t bufferSize;       // capacity of buffer; the transport ignores it
    int32_t direction;        // ScsiDirection
    uint8_t hostAdapter;
    uint8_t target;
    uint8_t lun;
    uint8_t sense[16];        // key in byte 2, ASC 12, ASCQ 13
    int32_t timeoutSeconds;   // synchronous limit; -1 is 300 s
    uint16_t status;          // TransportStatus of the last execution
    uint32_t startTick;
    int32_t result;           // EngineError of a posted command; -1 running
    ScsiMapStatusFn mapStatus;
    ScsiCompletionFn completion;  // null: synchronous
    uint16_t eventMarker;
    ScsiTransportRequest* transport;
};
// status and result are read across threads through std::atomic_ref.
static_assert(offsetof(ScsiRequest, status) % alignof(uint16_t) == 0);
static_assert(offsetof(ScsiRequest, result) % alignof(int32_t) == 0);
static_assert(offsetof(ScsiRequest, buffer) % alignof(void*) == 0);

// One per ScsiRequest, made by ScsiNewRequest.
struct ScsiTransportRequest {
    int event;              // eventfd, manual-reset: readable while signalled
    char eventName[32];     // "QP_EVENT%lx", for diagnostics
    HblxExecBlock block;    // the block the command is sent in
};

constexpr int kScsiPendingEntries = 50;
constexpr int kScsiDefaultTimeoutSeconds = 300;
// How long a renewal waits for other devices' outstanding commands, and
// then for the library to end the ones it aborted; far beyond the longest
// single write a drive holds (its buffer's worth at single speed).
constexpr uint32_t kScsiRenewWaitMs = 60000;
constexpr uint32_t kScsiAbortWaitMs = 10000;

// Loads the library once ($ORV_HBLX_LIBRARY when set, else libwnhblx32.so
// beside the engine's module, else the loader's search); false when it is
// missing or unusable (callers answer 4572).
bool ScsiLoadInterface();
void ScsiUnloadInterface();
// Null when the library is not loaded or no event can be had.
ScsiTransportRequest* ScsiNewRequest();
void ScsiFreeRequest(ScsiTransportRequest* transport);
// 0 with one presence byte per adapter (at most 8), or 11.
uint16_t ScsiCountAdapters(uint8_t present[8]);
uint16_t ScsiExecute(ScsiRequest* request);
uint16_t ScsiExecuteEvent(ScsiRequest* request);
// True while the request is still outstanding.
bool ScsiWaitRequest(ScsiRequest* request, uint32_t milliseconds);
// 0, or 4572 when the library or the transport request cannot be had again.
// Before the library is let go, the other outstanding commands are waited
// for (kScsiRenewWaitMs), then aborted; their waiters still see how they
// ended. 4572 too when one of them outlives its abort.
EngineError ScsiRenewRequest(ScsiRequest* request);

// Gives up on an outstanding asynchronous request. Its entry is taken, so
// that a late completion is ignored, its block is aborted, and the request
// ends as timed out (status 1; a posted request's completion is called).
// A block the library does not give back within `ms` stays the library's:
// the request gets a new transport request and the old one is never freed.
// From the thread that owns the request.
void ScsiAbandonRequest(ScsiRequest* request, uint32_t ms);

// The TransportStatus of a finished execute block; copies the sense area
// into the request on a check condition.
uint16_t ScsiMapStatus(ScsiRequest* request, const HblxExecBlock* block);
// The library's posting routine.
void ScsiPostRoutine(HblxExecBlock* block);

// True once the library has given the request's block its final status
// (or it has none): a look without a system call, for short spins before a
// wait.
bool ScsiBlockEnded(const ScsiRequest* request);

// Cross-thread access to the fields a completion writes.
uint16_t ScsiLoadStatus(const ScsiRequest* request);
int32_t ScsiLoadResult(const ScsiRequest* request);
void ScsiStoreResult(ScsiRequest* request, int32_t result);

// Binds the transport to the given entry points instead of the library
// file (tests); both null goes back to loading the file. Takes effect at the
// next load.
void ScsiUseEntryPoints(GetHBLX32SupportInfoFn support, SendHBLX32CommandFn send);

// The SCSI transport (see scsi_transport.h): loading the library, sending
// requests in their three ways and mapping the outcome.
#include "engine/device/scsi_transport.h"

#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/core/port.h"
#include "engine/device/scsi_pending.h"

namespace {

constexpr const char* kLibraryName = "libwnhblx32.so";

// Guards loading and unloading; sending threads read the entry points
// without it.
std::mutex g_loadLock;
void* g_library = nullptr;
std::atomic<GetHBLX32SupportInfoFn> g_support{nullptr};
std::atomic<SendHBLX32CommandFn> g_send{nullptr};
GetHBLX32SupportInfoFn g_injectedSupport = nullptr;
SendHBLX32CommandFn g_injectedSend = nullptr;

// $ORV_HBLX_LIBRARY, else the file beside the engine's module, else the
// bare name for the loader's own search.
std::string LibraryPath() {
    if (const char* env = std::getenv("ORV_HBLX_LIBRARY"); env && *env) return env;
    std::string module = OsEngineModulePath();
    size_t slash = module.rfind('/');
    if (slash != std::string::npos) {
        std::string beside = module.substr(0, slash + 1) + kLibraryName;
        if (OsFileExists(beside.c_str())) return beside;
    }
    return kLibraryName;
}

// Keeps what the library says about why it cannot be used, for the 4572
// its callers answer; a library without the optional entry point says
// nothing.
void KeepLibraryReason() {
    char reason[kErrParamTextSize] = {};
    auto lastError = g_library ? reinterpret_cast<GetHBLX32LastErrorFn>(dlsym(g_library, "GetHBLX32LastError"))
                               : nullptr;
    if (lastError) lastError(reason, sizeof reason);
    reason[sizeof reason - 1] = 0;
    ErrParamSetInterfaceReason(reason);
}

void ForgetEntryPoints() {
    g_support.store(nullptr);
    g_send.store(nullptr);
    if (g_library) dlclose(g_library);
    g_library = nullptr;
}

uint8_t LoadBlockStatus(const HblxExecBlock& block) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(block.status))
        .load(std::memory_order_acquire);
}

void StoreStatus(ScsiRequest* request, uint16_t status) {
    std::atomic_ref<uint16_t>(request->status).store(status, std::memory_order_release);
}

// Manual-reset event: signalled while the counter is non-zero. One read
// takes the whole count.
void ResetEvent(int event) {
    uint64_t value;
    (void)!read(event, &value, sizeof value);
}

void RingEvent(int event) {
    uint64_t one = 1;
    (void)!write(event, &one, sizeof one);
}

uint16_t Send(void* block) {
    SendHBLX32CommandFn send = g_send.load();
    return send ? static_cast<uint16_t>(send(block) & 0xFF) : uint16_t{HBLX_INIT_FAILED};
}

void FillExecBlock(const ScsiRequest* request, HblxExecBlock& block) {
    std::memset(&block, 0, sizeof block);
    block.command = HBLX_CMD_EXEC_SCSI;
    block.hostAdapter = request->hostAdapter;
    block.flags = request->direction == kScsiDataIn    ? HBLX_FLAG_DATA_IN
                  : request->direction == kScsiDataOut ? HBLX_FLAG_DATA_OUT
                                                       : 0;
    block.target = request->target;
    block.lun = request->lun;
    block.dataLength = request->transferLength;
    block.dataBuffer = request->buffer;
    block.senseLength = 14;
    block.cdbLength = request->cdbLength;
    std::memcpy(block.cdb, request->cdb, std::min<size_t>(request->cdbLength, sizeof request->cdb));
    // A synchronous command's own limit travels with it, so that a real
    // device ends the command the transport stops waiting for.
    if (!request->completion && request->eventMarker != kScsiEventMarker)
        block.timeoutSeconds = request->timeoutSeconds == -1
                                   ? kScsiDefaultTimeoutSeconds
                                   : static_cast<uint32_t>(std::max(request->timeoutSeconds, 0));
}

void SendAbort(uint8_t hostAdapter, HblxExecBlock* block) {
    HblxAbortBlock abort{};
    abort.command = HBLX_CMD_ABORT;
    abort.hostAdapter = hostAdapter;
    abort.target = block;
    Send(&abort);
}

// Polls until none of `blocks` is pending any more or `ms` pass; true when
// they all ended.
bool WaitBlocksEnded(const std::vector<HblxExecBlock*>& blocks, uint32_t ms) {
    Clock& clock = GetClock();
    const uint32_t start = clock.TickMs();
    for (;;) {
        bool pending = false;
        for (HblxExecBlock* b : blocks) pending = pending || LoadBlockStatus(*b) == HBLX_PENDING;
        if (!pending) return true;
        if (static_cast<uint32_t>(clock.TickMs() - start) >= ms) return false;
        clock.SleepMs(10);
    }
}

// The synchronous path: poll, yielding, until the block ends or the limit
// passes; then abort and wait for the library to give the block a final
// status, since it may still write into it until then.
uint16_t RunSynchronous(ScsiRequest* request, HblxExecBlock& block) {
    Clock& clock = GetClock();
    request->startTick = clock.TickMs();
    uint32_t limit = request->timeoutSeconds == -1
                         ? kScsiDefaultTimeoutSeconds * 1000u
                         : static_cast<uint32_t>(request->timeoutSeconds) * 1000u;
    while (LoadBlockStatus(block) == HBLX_PENDING) {
        clock.SleepMs(0);
        if (static_cast<uint32_t>(clock.TickMs() - request->startTick) >= limit) {
            SendAbort(request->hostAdapter, &block);
            while (LoadBlockStatus(block) == HBLX_PENDING) clock.SleepMs(0);
            StoreStatus(request, kTsTimeout);
            return kTsTimeout;
        }
    }
    uint16_t status = ScsiMapStatus(request, &block);
    StoreStatus(request, status);
    return status;
}

}  // namespace

void ScsiUseEntryPoints(GetHBLX32SupportInfoFn support, SendHBLX32CommandFn send) {
    std::lock_guard<std::mutex> hold(g_loadLock);
    g_injectedSupport = support;
    g_injectedSend = send;
}

bool ScsiLoadInterface() {
    std::lock_guard<std::mutex> hold(g_loadLock);
    if (g_send.load()) return true;
    GetHBLX32SupportInfoFn support = g_injectedSupport;
    SendHBLX32CommandFn send = g_injectedSend;
    if (!support || !send) {
        // Never unmapped: the library's completion thread may still be
        // returning from a posting call when the transport lets it go.
        g_library = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!g_library) {
            ErrParamSetInterfaceReason("");
            return false;
        }
        support = reinterpret_cast<GetHBLX32SupportInfoFn>(dlsym(g_library, "GetHBLX32SupportInfo"));
        send = reinterpret_cast<SendHBLX32CommandFn>(dlsym(g_library, "SendHBLX32Command"));
    }
    if (!support || !send || ((support() >> 8) & 0xFF) != 1) {
        KeepLibraryReason();
        ForgetEntryPoints();
        return false;
    }
    ErrParamSetInterfaceReason("");
    g_support.store(support);
    g_send.store(send);
    ScsiClearPending();
    return true;
}

void ScsiUnloadInterface() {
    std::lock_guard<std::mutex> hold(g_loadLock);
    ForgetEntryPoints();
}

ScsiTransportRequest* ScsiNewRequest() {
    if (!g_send.load()) return nullptr;
    auto* transport = static_cast<ScsiTransportRequest*>(OsAllocZero(sizeof(ScsiTransportRequest)));
    if (!transport) return nullptr;
    transport->event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (transport->event < 0) {
        OsFree(transport);
        return nullptr;
    }
    std::snprintf(transport->eventName, sizeof transport->eventName, "QP_EVENT%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(transport)));
    return transport;
}

void ScsiFreeRequest(ScsiTransportRequest* transport) {
    if (!transport) return;
    // A late completion for it must find no entry (and no stale event).
    ScsiForgetEvent(transport->event);
    close(transport->event);
    OsFree(transport);
}

uint16_t ScsiCountAdapters(uint8_t present[8]) {
    std::memset(present, 0, 8);
    HblxInquiryBlock block{};
    block.command = HBLX_CMD_HA_INQUIRY;
    if (Send(&block) != HBLX_COMPLETE) return kTsInvalidAdapter;
    for (int i = 0; i < 8 && i < block.adapterCount; ++i) present[i] = 1;
    return kTsOk;
}

namespace {

// The status of a finished block; the sense area goes to `sense` (when
// given) on a check condition.
uint16_t MapBlock(const HblxExecBlock* block, uint8_t* sense) {
    switch (LoadBlockStatus(*block)) {
        case HBLX_PENDING: return kTsPending;
        case HBLX_COMPLETE: return kTsOk;
        case HBLX_ABORTED: return kTsAborted;
        case HBLX_ABORT_FAILED: return kTsAbortFailed;
        case HBLX_INVALID_COMMAND: return kTsInvalidCommand;
        case HBLX_INVALID_HA: return kTsInvalidAdapter;
        case HBLX_NO_DEVICE: return kTsNoDevice;
        case HBLX_INVALID_BLOCK: return kTsInvalidBlock;
        case HBLX_INIT_FAILED: return kTsFailedInit;
        case HBLX_BUSY: return kTsInterfaceBusy;
        case HBLX_TOO_LARGE: return kTsTooLarge;
        case HBLX_ERROR: break;
        default: return kTsUnknown;
    }
    switch (block->hostStatus) {
        case HBLX_HOST_OK: break;
        case HBLX_HOST_SELECTION_TIMEOUT: return kTsSelectionTimeout;
        case HBLX_HOST_DATA_RUN: return kTsDataRun;
        case HBLX_HOST_BUS_FREE: return kTsBusFree;
        case HBLX_HOST_PHASE_FAILURE: return kTsPhaseFailure;
        default: return kTsError;
    }
    switch (block->targetStatus) {
        case HBLX_TARGET_GOOD: return kTsOk;
        case HBLX_TARGET_CHECK:
            if (sense) std::memcpy(sense, block->sense, sizeof block->sense);
            return kTsCheckCondition;
        case HBLX_TARGET_BUSY: return kTsBusy;
        case HBLX_TARGET_RESERVATION: return kTsReservation;
        default: return kTsError;
    }
}

}  // namespace

uint16_t ScsiMapStatus(ScsiRequest* request, const HblxExecBlock* block) {
    return MapBlock(block, request->sense);
}

uint16_t ScsiExecute(ScsiRequest* request) {
    ScsiTransportRequest* transport = request->transport;
    if (!transport || !g_send.load()) {
        StoreStatus(request, kTsFailedInit);
        return kTsFailedInit;
    }
    if (ScsiFindPending(request)) {
        // Still outstanding: the block is the library's until it ends.
        StoreStatus(request, kTsPending);
        return kTsPending;
    }
    HblxExecBlock& block = transport->block;
    FillExecBlock(request, block);
    bool withEvent = request->eventMarker == kScsiEventMarker;
    bool async = request->completion || withEvent;
    if (async) {
        if (withEvent) {
            block.flags |= HBLX_FLAG_EVENT;
            block.completion = static_cast<uintptr_t>(transport->event);
        } else {
            block.flags |= HBLX_FLAG_POSTING;
            block.completion = reinterpret_cast<uintptr_t>(&ScsiPostRoutine);
        }
        // Rung again when the command ends (by the library for an event,
        // by the posting routine otherwise), for whoever polls for it.
        ResetEvent(transport->event);
        // The completion may run before the send returns; it must find the
        // entry, and its status must not be overwritten afterwards.
        StoreStatus(request, kTsOk);
    }
    // A full table still sends the command, unregistered.
    bool registered = async && ScsiAddPending(request);
    request->eventMarker = 0;

    uint16_t answer = Send(&block);

    if (!async) return RunSynchronous(request, block);
    if (answer == HBLX_PENDING) return kTsOk;
    // Finished within the send. Whoever takes the entry completes the
    // request, exactly once: the library's posting call, or this one.
    if (registered && !ScsiTakePendingRequest(request)) return MapBlock(&block, nullptr);
    uint16_t status = ScsiMapStatus(request, &block);
    StoreStatus(request, status);
    if (withEvent)
        ResetEvent(transport->event);
    else if (answer == HBLX_COMPLETE)
        request->completion(request);
    return status;
}

uint16_t ScsiExecuteEvent(ScsiRequest* request) {
    request->eventMarker = kScsiEventMarker;
    return ScsiExecute(request);
}

void ScsiPostRoutine(HblxExecBlock* block) {
    // Any non-null block is writable memory here; there is no cheaper test
    // of a pointer's memory on Linux.
    if (!block) return;
    ScsiRequest* request = ScsiTakePending(block->hostAdapter, block->target, block->lun);
    if (!request) return;
    StoreStatus(request, ScsiMapStatus(request, block));
    // Before the completion: once the owner has its result it may let the
    // transport request go.
    RingEvent(request->transport->event);
    if (request->completion) request->completion(request);
}

bool ScsiWaitRequest(ScsiRequest* request, uint32_t milliseconds) {
    ScsiTransportRequest* transport = request->transport;
    if (!transport || transport->event < 0) return false;
    if (ScsiPendingStateOfEvent(transport->event) != 1) return false;
    int r = GetClock().WaitReadable(transport->event, milliseconds);
    if (r != 1) return true;
    if (LoadBlockStatus(transport->block) == HBLX_PENDING) {
        // Rung by the engine to wake the waiter, not by the library. The
        // library sets the status before it signals, so a completion after
        // the reset rings again.
        ResetEvent(transport->event);
        if (LoadBlockStatus(transport->block) == HBLX_PENDING) return true;
    }
    ScsiTakePending(transport->block.hostAdapter, transport->block.target, transport->block.lun);
    StoreStatus(request, ScsiMapStatus(request, &transport->block));
    ResetEvent(transport->event);
    return false;
}

EngineError ScsiRenewRequest(ScsiRequest* request) {
    if (request->transport) {
        // TEST UNIT READY on the caller's request, whose own command is put
        // back afterwards.
        ScsiRequest saved = *request;
        std::memset(request->cdb, 0, sizeof request->cdb);
        request->cdbLength = 6;
        request->transferLength = 0;
        request->direction = kScsiNoData;
        request->timeoutSeconds = 10;
        request->completion = nullptr;
        request->eventMarker = 0;
        ScsiExecute(request);
        uint16_t second = ScsiExecute(request);
        std::memcpy(request->cdb, saved.cdb, sizeof request->cdb);
        request->cdbLength = saved.cdbLength;
        request->transferLength = saved.transferLength;
        request->direction = saved.direction;
        request->timeoutSeconds = saved.timeoutSeconds;
        request->completion = saved.completion;
        request->eventMarker = saved.eventMarker;
        if (second == kTsOk) return kErrOk;
        ScsiFreeRequest(request->transport);
        request->transport = nullptr;
    }
    // Another device's command still in the library (the writer's, during a
    // copy) must end first, or letting the library go would lose it.
    std::vector<HblxExecBlock*> running = ScsiRunningBlocks();
    if (!WaitBlocksEnded(running, kScsiRenewWaitMs)) {
        running = ScsiRunningBlocks();
        for (HblxExecBlock* b : running) SendAbort(b->hostAdapter, b);
        if (!WaitBlocksEnded(running, kScsiAbortWaitMs)) return kErrScsiFailedInit;
    }
    ScsiUnloadInterface();
    if (!ScsiLoadInterface()) return kErrScsiFailedInit;
    request->transport = ScsiNewRequest();
    return request->transport ? kErrOk : kErrScsiFailedInit;
}

void ScsiAbandonRequest(ScsiRequest* request, uint32_t ms) {
    ScsiTransportRequest* transport = request->transport;
    if (!transport || !ScsiTakePendingRequest(request)) return;
    SendAbort(request->hostAdapter, &transport->block);
    if (WaitBlocksEnded({&transport->block}, ms)) {
        ResetEvent(transport->event);
    } else {
        // The library may still write the block and signal the event: the
        // old transport request is left to it, kept where it can be found.
        static std::mutex orphanLock;
        static auto* orphans = new std::vector<ScsiTransportRequest*>;  // never destroyed
        {
            std::lock_guard<std::mutex> hold(orphanLock);
            orphans->push_back(transport);
        }
        ScsiForgetEvent(transport->event);
        request->transport = ScsiNewRequest();
    }
    StoreStatus(request, kTsTimeout);
    if (request->completion && (transport->block.flags & HBLX_FLAG_POSTING)) request->completion(request);
}

bool ScsiBlockEnded(const ScsiRequest* request) {
    return !request->transport || LoadBlockStatus(request->transport->block) != HBLX_PENDING;
}

uint16_t ScsiLoadStatus(const ScsiRequest* request) {
    return std::atomic_ref<uint16_t>(const_cast<uint16_t&>(request->status))
        .load(std::memory_order_acquire);
}

int32_t ScsiLoadResult(const ScsiRequest* request) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(request->result))
        .load(std::memory_order_acquire);
}

void ScsiStoreResult(ScsiRequest* request, int32_t result) {
    std::atomic_ref<int32_t>(request->result).store(result, std::memory_order_release);
}

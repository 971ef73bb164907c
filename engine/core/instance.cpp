// The engine instance: creation, deletion and the handle check. One per
// process; the live handle stays set even when creation failed half-way,
// so the request and buffer must be asked for through EngineHasScsiRequest.
#include "engine/core/instance.h"

#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/port.h"
#include "engine/core/setup.h"
#include "engine/device/scsi_transport.h"
#include "engine/include/zor_instance.h"
#include "engine/include/zor_recorder.h"

namespace {

EngineHandle g_handle = 0;
bool g_setupDone = false;
ScsiRequest g_request;
EngineError g_creationFailure = kErrOk;

bool HandleExists() { return g_handle != 0 && g_handle != -1; }

void ReleaseRequest() {
    OsFree(g_request.buffer);
    ScsiFreeRequest(g_request.transport);
    std::memset(&g_request, 0, sizeof g_request);
}

}  // namespace

bool EngineHandleIsLive(EngineHandle handle) { return HandleExists() && handle == g_handle; }

bool EngineHasScsiRequest() {
    return HandleExists() && g_request.transport != nullptr && g_request.buffer != nullptr;
}

ScsiRequest* EngineScsiRequest() { return EngineHasScsiRequest() ? &g_request : nullptr; }

EngineError EngineScsiRequestFailure() {
    if (!HandleExists()) return kErrBadHandle;
    return g_creationFailure != kErrOk ? g_creationFailure : kErrScsiFailedInit;
}

ZOR_API EngineError ZorNewInstance(EngineHandle* out) {
    if (HandleExists()) return kErrInUse;
    // Without somewhere to write it the handle would be live and unknown,
    // and the engine locked until the process ends.
    if (!out) return kErrInvalidParameter;
    uint32_t high = 0, id = 0;
    OsGetProcessId(&high, &id);
    g_handle = static_cast<EngineHandle>(high + id);
    *out = g_handle;

    if (!g_setupDone) {
        EngineOneTimeSetup();
        g_setupDone = true;
    }

    std::memset(&g_request, 0, sizeof g_request);
    g_creationFailure = kErrOk;
    if (!ScsiLoadInterface() || !(g_request.transport = ScsiNewRequest())) {
        g_creationFailure = kErrScsiFailedInit;
    } else if (!(g_request.buffer = static_cast<uint8_t*>(OsAllocZero(kEngineTransferBufferSize)))) {
        g_creationFailure = kErrOutOfMemory;
    } else {
        g_request.bufferSize = static_cast<int32_t>(kEngineTransferBufferSize);
        return kErrOk;
    }
    ReleaseRequest();
    return g_creationFailure;
}

ZOR_API EngineError ZorDeleteInstance(EngineHandle handle) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    ZorDeselectDrv(handle);
    ReleaseRequest();
    g_creationFailure = kErrOk;
    g_handle = 0;
    return kErrOk;
}

// The recorder families' device session and the changer's.
#include "engine/device/drv_session.h"

#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/port.h"

// Builds and frees SCSI requests, each a transport request paired with a zeroed buffer and a bus
// address. DrvMakeRequest and DrvFreeRequest do the work; the open and close functions apply them
// to two globals, one holding three requests for the recorder, the other a single one for the
// changer. The globals own what was made until the matching close, which also clears them.
DrvDeviceSession g_drvSession;
ScsiRequest g_changerRequest;

void DrvAddressRequest(ScsiRequest* request, uint32_t hostAdapter, uint32_t target,
                       uint32_t lun) {
    request->hostAdapter = static_cast<uint8_t>(hostAdapter);
    request->target = static_cast<uint8_t>(target);
    request->lun = static_cast<uint8_t>(lun);
}

EngineError DrvMakeRequest(ScsiRequest* request, size_t bufferSize, uint32_t hostAdapter,
                           uint32_t target, uint32_t lun) {
    std::memset(request, 0, sizeof *request);
    // The interface must load before a transport request is asked for; the short circuit keeps
    // that order.
    if (!ScsiLoadInterface() || !(request->transport = ScsiNewRequest())) {
        std::memset(request, 0, sizeof *request);
        return kErrScsiFailedInit;
    }
    request->buffer = static_cast<uint8_t*>(OsAllocZero(bufferSize));
    if (!request->buffer) {
        // Gives back the transport request already made, so a failed call leaves nothing for the
        // caller to free.
        DrvFreeRequest(request);
        return kErrOutOfMemory;
    }
    request->bufferSize = static_cast<int32_t>(bufferSize);
    DrvAddressRequest(request, hostAdapter, target, lun);
    return kErrOk;
}

void DrvFreeRequest(ScsiRequest* request) {
    OsFree(request->buffer);
    ScsiFreeRequest(request->transport);
    std::memset(request, 0, sizeof *request);
}

EngineError DrvOpenDevice(uint32_t hostAdapter, uint32_t target, uint32_t lun) {
    // Clearing first means that when the second or third request fails, DrvCloseDevice passes null
    // pointers for those not yet made instead of stale values.
    std::memset(&g_drvSession, 0, sizeof g_drvSession);
    struct Part {
        ScsiRequest* request;
        size_t size;
    } parts[] = {{&g_drvSession.command, kDrvCommandBufferSize},
                 {&g_drvSession.read, kDrvReadBufferSize},
                 {&g_drvSession.spare, kDrvSpareBufferSize}};
    for (const Part& part : parts) {
        EngineError error = DrvMakeRequest(part.request, part.size, hostAdapter, target, lun);
        if (error != kErrOk) {
            DrvCloseDevice();
            return error;
        }
    }
    return kErrOk;
}

void DrvCloseDevice() {
    DrvFreeRequest(&g_drvSession.command);
    DrvFreeRequest(&g_drvSession.read);
    DrvFreeRequest(&g_drvSession.spare);
}

EngineError DrvOpenChangerDevice(uint32_t hostAdapter, uint32_t target, uint32_t lun) {
    return DrvMakeRequest(&g_changerRequest, kDrvChangerBufferSize, hostAdapter, target, lun);
}

void DrvCloseChangerDevice() { DrvFreeRequest(&g_changerRequest); }

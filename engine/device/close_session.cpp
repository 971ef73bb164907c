// ZorCloseSession: fixation of the session just written, and of the disc
// when asked. The fixation runs as a posted command; the export polls it
// once a second until the drive is done.
#include "engine/core/clock.h"
#include "engine/core/engine_error.h"
#include "engine/core/instance.h"
#include "engine/device/driver_ops.h"
#include "engine/include/zor_record.h"
#include "engine/include/zor_recorder.h"

ZOR_API EngineError ZorCloseSession(EngineHandle handle, int32_t closeType, uint8_t closeDisc,
                                    ProgressBlock* block) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!g_currentDriver) return kErrNoDriver;
    // The drive may still settle after the write; the third attempt counts.
    ZorTestUnitReady(handle);
    ZorTestUnitReady(handle);
    if (EngineError e = ZorTestUnitReady(handle)) return e;
    if (EngineError e = g_currentDriver->DrvCloseSession(closeType, closeDisc == 0 ? 1 : 0))
        return e;
    EngineError result = g_currentDriver->DrvPollCloseSession();
    while (EngineTransportStatus(result) == 16) {
        GetClock().SleepMs(1000);
        if (block) {
            block->stage = kStageCloseSession;
            // A fixation that has begun cannot be stopped without spoiling
            // the disc, so the callback's answer does not end the wait.
            if (block->callback) block->callback(block);
        }
        result = g_currentDriver->DrvPollCloseSession();
    }
    return result;
}

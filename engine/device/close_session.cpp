// ZorCloseSession: fixation of the session just written, and of the disc
// when asked. The fixation runs as a posted command; the export polls it
// once a second until the drive is done, for at most the command's own
// time-out.
#include "engine/core/clock.h"
#include "engine/core/engine_error.h"
#include "engine/core/instance.h"
#include "engine/device/driver_ops.h"
#include "engine/device/drv_session.h"
#include "engine/device/scsi_transport.h"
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
    // The fixation is waited for as long as its own time-out, then given up
    // and the time-out answered: a drive may hold it for minutes, not for ever.
    ScsiRequest* command = &g_drvSession.command;
    const uint32_t limit = command->timeoutSeconds > 0 ? uint32_t(command->timeoutSeconds) * 1000u
                                                       : kScsiDefaultTimeoutSeconds * 1000u;
    Clock& clock = GetClock();
    const uint32_t start = clock.TickMs();
    EngineError result = g_currentDriver->DrvPollCloseSession();
    while (EngineTransportStatus(result) == 16) {
        if (uint32_t(clock.TickMs() - start) >= limit) {
            ScsiAbandonRequest(command, kScsiAbortWaitMs);
            return g_currentDriver->DrvPollCloseSession();
        }
        // The event rings when the fixation ends; a second at the most.
        if (command->transport)
            clock.WaitReadable(command->transport->event, 1000);
        else
            clock.SleepMs(1000);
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

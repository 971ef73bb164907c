// Recorder selection and device control exports.
#include "engine/core/engine_error.h"
#include "engine/core/instance.h"
#include "engine/include/zor_recorder.h"

ZOR_API EngineError ZorDeselectDrv(EngineHandle handle) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    // No recorder can be selected yet, so there is nothing to release.
    return kErrOk;
}

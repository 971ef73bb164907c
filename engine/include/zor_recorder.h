// Recorder selection exports.
#pragma once

#include "engine/include/zor_export.h"
#include "engine/include/zor_types.h"

// Releases the selected recorder; 119 for a wrong handle.
ZOR_API EngineError ZorDeselectDrv(EngineHandle handle);

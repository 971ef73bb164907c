// The engine instance as the exports see it: the handle check and the
// engine's own SCSI request with its transfer buffer. A failed
// ZorNewInstance leaves the handle live without request or buffer, so every
// export that uses them asks EngineHasScsiRequest first.
//
// Process-wide; the engine's callers use it from one thread.
#pragma once

#include <cstddef>

#include "engine/include/zor_types.h"

struct ScsiRequest;

// 16 raw sectors of 2,352 bytes.
constexpr size_t kEngineTransferBufferSize = 37632;

// True when `handle` is the live one (false when no instance exists).
bool EngineHandleIsLive(EngineHandle handle);
// True when the instance has its request, transport request and buffer.
bool EngineHasScsiRequest();
// The engine's request, or null when EngineHasScsiRequest is false.
ScsiRequest* EngineScsiRequest();
// What an export answers when the request is missing: the failure of the
// instance's creation (4572 or 245), 119 when no instance exists.
EngineError EngineScsiRequestFailure();

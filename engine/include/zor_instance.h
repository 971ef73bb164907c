// Exports of the engine instance: creation, deletion, error texts and the
// version. Every other export checks its handle against the live one first.
#pragma once

#include <cstdint>

#include "engine/include/zor_export.h"
#include "engine/include/zor_types.h"

// Size of each text buffer ZorGetErrorInfo fills, the terminating zero
// included; callers pass buffers of at least this size.
#define ZOR_ERROR_TEXT_SIZE 1024
// Size of the system and module-path buffers of ZorGetVersion, zero included.
#define ZOR_VERSION_TEXT_SIZE 260

// 103 when an instance exists already; 4572 when the SCSI interface library
// cannot be used, 245 when memory is short. The handle is live even then.
ZOR_API EngineError ZorNewInstance(EngineHandle* out);
// 119 unless `handle` is the live one.
ZOR_API EngineError ZorDeleteInstance(EngineHandle handle);
// Fills each given buffer with at most ZOR_ERROR_TEXT_SIZE bytes. The handle
// is not checked; the result carries no meaning.
ZOR_API EngineError ZorGetErrorInfo(EngineHandle handle, EngineError code, char* message,
                                    char* parameter1, char* parameter2, char* parameter3);
// `name` receives 12 bytes; `system` and `modulePath` at most
// ZOR_VERSION_TEXT_SIZE bytes. Every output may be null.
ZOR_API void ZorGetVersion(char* name, uint32_t* major, uint32_t* minor, uint32_t* build,
                           char* system, char* modulePath);

// The two value types every engine export speaks: the instance handle and
// the result code. Kept apart so that internal headers and the exported
// headers name them once.
#pragma once

#include <cstdint>

// The identifier of the process that created the instance; 0 and -1 both
// mean that no instance exists.
typedef int32_t EngineHandle;

// Bits 0-7 engine code, 8-15 SCSI transport status (its text replaces the
// code's), 16-23 sense ASC, 24-31 ASCQ.
typedef uint32_t EngineError;

// The engine's code table and the SCSI transport status texts.
#pragma once

#include <cstdint>

// The message of an engine code 0-255, or null for a code with no row.
const char* EngineCodeText(uint32_t code);
// The text of a transport status 1-20, or null for 0 and unknown values.
const char* TransportStatusText(uint32_t status);

// The comparison behind ZorVerify (zor_record.h): a recorded track read
// back and compared with its source, regenerated as it was recorded.
//
// Used from the engine caller's thread only.
#pragma once

#include <cstdint>

#include "engine/include/zor_progress.h"

// Compares `bytes` of source in the verify's source buffer with the track
// at the compared position and advances it; answers the source buffer for
// the next piece (0 bytes only answers it), or null when the verify has its
// result. Only valid while ZorVerify runs.
uint8_t* VerifySink(uint32_t bytes, ProgressBlock* block);

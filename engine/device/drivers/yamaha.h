// What the Yamaha family's driver shows besides its `YamahaDriver` table:
// the cue sheet it sends for a run at once and the bound on rewriting a
// gap piece, for its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/device/drv_track_table.h"
#include "engine/include/zor_types.h"

// 8-byte items (control/ADR, track, index, data form, a fifth byte, M/S/F
// in BCD of a count from 0): the catalog number, the lead-in, each track's
// ISRC, post-gap, index 0 and index 1, the lead-out. 253 when it would not
// fit `capacity` (at most 32,768 bytes are used).
EngineError YamahaBuildCueSheet(uint8_t* out, size_t capacity, const TrackTableEntry* table, uint32_t count,
                                size_t* length);

// A drive answers "busy, write again" (ASC 0xB8 or 0x50) while its buffer
// is full; it empties a full buffer within seconds even at single speed.
// A gap piece is written again at most this often and this long, a short
// pause between; then the gap is given up as timed out.
constexpr int kYamahaGapRewriteLimit = 600;
constexpr uint32_t kYamahaGapRewriteLimitMs = 60000;
constexpr uint32_t kYamahaGapRewritePauseMs = 100;

// What the Matsushita family's driver shows besides its `MatsushitaDriver`
// table: the cue sheet it sends for a run at once, for its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/device/drv_track_table.h"
#include "engine/include/zor_types.h"

// 8-byte items (control/ADR, track, index, data form, 0, M/S/F in BCD of a
// count from 0): the catalog number, the lead-in, each track's ISRC,
// post-gap, pre-gap and body, the lead-out. 253 when it would not fit
// `capacity` (at most 32,768 bytes are used).
EngineError MatsushitaBuildCueSheet(uint8_t* out, size_t capacity, const TrackTableEntry* table, uint32_t count,
                                    size_t* length);

// What the Sony recorder family's driver shows beside its `SonyDriver`
// table: its sense map and the cue sheet of a disc-at-once run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/device/drv_track_table.h"
#include "engine/device/scsi_transport.h"

EngineError SonyMapStatus(ScsiRequest* request);
// SonyBuildCueSheet: the header, 8-byte items (control/ADR, track, index,
// data form, 0, M:S:F from 0) and the lead-out; the entries without their
// own sub-code lists get their track numbers. 253 when it would not fit
// `capacity` bytes, before anything is written.
EngineError SonyBuildCueSheet(uint8_t* out, size_t capacity, TrackTableEntry* table, uint32_t count,
                              size_t* length);

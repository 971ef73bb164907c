// The disc copy's internals (see engine/include/zor_copy.h): the sub-code
// item check of its one track and the source's driver lookup, kept here so
// that tests can reach them. Caller's thread only, like every run.
#pragma once

#include <cstdint>

#include "engine/device/driver_ops.h"
#include "engine/include/zor_copy.h"

// Read attempts of one source piece after the first, and their time-out.
constexpr int16_t kCopyReadRetries = 10;
constexpr int16_t kCopyReadTimeoutSeconds = 120;
// The source request's buffer holds at least 10 raw sectors.
constexpr uint32_t kCopySourceBufferMin = 23520;

// ValidateSubcodeItems for the copy's one track (entry 0): its own list at
// 2142 when 2141 holds the marker; the default list is written back.
EngineError ValidateCopySubcodeItems(CopyRequest* request, uint32_t* silence, const DriveCaps& caps);

// The operations of a recorder used as source: its recorder table row's
// family. Tests put their own in place (null goes back to the table).
const DriverOps* CopySourceDriver(const SourceDevice& source);
void CopyUseSourceDriver(const DriverOps* ops);

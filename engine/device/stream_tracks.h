// Application-fed streams: the application fills the writer ring's
// buffers itself, track after track (ZorStreamStart, ZorStreamWrite,
// ZorStreamStop, ZorStreamStatus in zor_record.h). A stream uses the same
// track table, run state and feeder as a recording, so only one of them
// runs at a time.
//
// Process-wide state, used from the engine caller's thread.
#pragma once

#include <cstdint>

#include "engine/include/zor_progress.h"
#include "engine/include/zor_types.h"

// True from a successful ZorStreamStart until the stream stops.
bool StreamIsActive();
// Queues a stream buffer: FeedWriter without the 300-sector rule for a
// cancel, and with the do-not-wait option a full ring answers 190 at once.
// Answers the run's result (0 when queued).
EngineError FeedStream(uint32_t bytes, ProgressBlock* block, uint8_t doNotWait);

// The writer ring: the ring of equal buffers between a recording run's
// producer (the engine caller's thread, which fills buffers with sectors)
// and the writer thread (which hands each queued buffer to the write
// callback, waits for the asynchronous write and maps its outcome). One
// ring and one writer thread per run; the state is engine-wide, so only one
// recording, copy or stream runs at a time. It knows nothing of tracks,
// progress records or drivers beyond the two callbacks it is given.
//
// Thread-safety: WrStart, WrSubmit, WrSubmitWait, WrWaitWriter, WrIsRunning,
// WrFreeRing and WrStop are the producer's and are called from one thread.
// The writer thread calls only the write and status callbacks (and the
// request wait). The free-slot count is the one field both threads change,
// atomically; a slot's contents pass between them with release/acquire on
// it. The producer's counters (sectors written, filled count, final result)
// are stored atomically by the writer thread: read them with WrLoadCounter.
// Every wait goes through the engine clock.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/include/zor_types.h"

struct ScsiRequest;

constexpr EngineError kErrUnitBusyReissue = 190;  // "Unit busy. Reissue last write."
constexpr EngineError kErrWriteProcess = 252;     // "Write process error."

// A ring needs one slot for the producer to fill and one queued for the
// writer, or it never advances.
constexpr uint16_t kWrMinSlots = 2;
constexpr uint16_t kWrMaxSlots = 500;
// WrSubmit's answer when fewer than two slots are free (nothing queued).
constexpr int32_t kWrRingFull = -1;
// The writer waits for its SCSI write in slices of this length.
constexpr uint32_t kWrWaitSliceMs = 30000;
// A write still outstanding after this long is abandoned as timed out: ten
// minutes, where a drive holds a write for at most the time its buffer takes
// at single speed, or a lead-in and calibration before the first one (a
// minute or two).
constexpr uint32_t kWrWriteLimitMs = 600000;
// After a cancel, a write still outstanding is abandoned this much later;
// a drive that is working ends a write well within it.
constexpr uint32_t kWrCancelGraceMs = 2000;

// One slot of the ring.
struct WriterRingEntry {
    uint16_t last;     // 1: the end of the data; the writer stops here
    uint32_t sectors;  // sectors queued in the buffer
    uint8_t* buffer;
};

// Starts the write of `sectors` sectors from `buffer` (retry 1 when the same
// buffer is written again); nonzero when the write could not be started.
// The current driver's DrvWriteBuffer, or a test's scripted function.
using WrWriteFn = std::function<EngineError(uint8_t* buffer, uint32_t sectors, uint8_t retry)>;
// The outcome of the finished write on the request (DrvMapStatus).
using WrStatusFn = std::function<EngineError(ScsiRequest* request)>;
// True while the request is still outstanding after waiting up to `ms`.
using WrWaitFn = std::function<bool(ScsiRequest* request, uint32_t ms)>;

// Clears the state, makes the ring (at most 500 slots of `bufferBytes`,
// zero-filled), zeroes the three counters and starts the writer thread.
// Answers the number of slots made in the low 16 bits and gives slot 0's
// buffer; 0 (and a null buffer) when fewer than two slots could be made,
// a callback is missing, a counter is misaligned or the thread could not be
// started. The counters and the request may be null; with a null request
// every write counts as finished at once.
uint32_t WrStart(WrWriteFn writeFn, WrStatusFn statusFn, uint32_t bufferBytes, uint16_t count,
                 uint8_t** firstBuffer, uint32_t* sectorsWritten, int32_t* filledCount,
                 int32_t* finalResult, ScsiRequest* writeRequest, int32_t retryCode);

// Makes up to `count` zero-filled buffers (stopping at the first that
// cannot be had) after freeing any ring there was. Answers the number made.
uint16_t WrAllocRing(uint32_t bufferBytes, uint16_t count);

// Queues the slot being filled with `sectors` sectors; 0 sectors marks the
// end of the data. Answers 0 and the next buffer to fill; kWrRingFull when
// fewer than two slots are free (nothing queued, `*next` untouched); the
// writer's failure code when it has ended (nothing queued, `*next` null).
// Without a ring, or after the writer has ended cleanly, nothing can be
// queued any more: 252 and a null buffer.
int32_t WrSubmit(uint32_t sectors, uint8_t** next);

// WrSubmit, waiting while the ring is full. `onWaitSecond` (may be empty)
// is called after each second of waiting; a nonzero answer stops the wait
// and is answered, with nothing queued and `*next` untouched.
int32_t WrSubmitWait(uint32_t sectors, uint8_t** next,
                     const std::function<int32_t()>& onWaitSecond);

// Waits up to `ms` for the writer thread to free half the ring or end (at
// once when no thread runs, or when that much is free already). For
// producers that wait for room or for the end of a run.
void WrWaitWriter(uint32_t ms);

// True while the writer thread runs; otherwise false with its exit code
// (false and `*exitCode` untouched when no thread was started).
bool WrIsRunning(int32_t* exitCode);

// Tells the writer thread that the user cancelled: a write it waits for is
// woken and given kWrCancelGraceMs more, then abandoned; the thread then
// ends with the write's (timed-out) outcome. Queued buffers a working drive
// takes within the grace are still written. From the producer.
void WrCancel();

// Waits for the write outstanding on `request` as the writer thread waits
// for its own: up to kWrWriteLimitMs, or kWrCancelGraceMs after a cancel of
// the run (WrCancel), then the write is abandoned and ends as timed out.
// For a driver waiting for a write on the writer's request itself.
void WrWaitForWrite(ScsiRequest* request);

// Frees every slot's buffer and clears its sector count. A writer thread
// that still runs is told to stop and waited for first (after the write in
// flight, which may still read its buffer, has finished).
void WrFreeRing();

// WrFreeRing and clears the whole state.
void WrStop();

// The producer's reads of the counters the writer thread stores.
uint32_t WrLoadCounter(const uint32_t* counter);
int32_t WrLoadCounter(const int32_t* counter);

// Replaces the request wait (ScsiWaitRequest) for the runs started after
// it (tests); an empty function goes back to ScsiWaitRequest.
void WrUseWaitFunction(WrWaitFn wait);

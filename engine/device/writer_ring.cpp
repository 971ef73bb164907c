// The writer ring and its writer thread.
//
// Slots consumer .. producer-1 (wrapping) are queued; freeSlots counts the
// rest, the producer's own slot included, so at most ringSize - 1 are ever
// queued and the producer always has a slot to fill. Both sides block on an
// eventfd "bell" through the engine clock instead of spinning: the producer
// rings `queuedBell` after queuing, the writer rings `freedBell` after
// freeing a slot or ending. A bell is drained after each wait and before the
// condition is looked at again, so no ring is lost.
#include "engine/device/writer_ring.h"

#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/core/clock.h"
#include "engine/core/engine_error.h"
#include "engine/core/port.h"
#include "engine/device/scsi_transport.h"

namespace {

struct WriterState {
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<int32_t> exitCode{0};
    // Set by WrFreeRing when a thread still runs: it ends before its next write.
    std::atomic<bool> abort{false};
    // Set by WrCancel; `waitLock` keeps the write request's transport from
    // changing while the producer rings its event.
    std::atomic<bool> cancel{false};
    std::mutex waitLock;
    std::atomic<int16_t> freeSlots{0};
    // Set while the producer waits in WrWaitWriter: the writer rings for it
    // only once a batch of slots is free (or it ends), so that a producer
    // faster than the drive wakes once a batch instead of once a write.
    std::atomic<bool> producerWaiting{false};
    int16_t producer = 0;  // the producer's only
    int16_t consumer = 0;  // the writer thread's only
    int16_t ringSize = 0;
    WriterRingEntry slots[kWrMaxSlots] = {};
    WrWriteFn writeFn;
    WrStatusFn statusFn;
    WrWaitFn waitFn;
    uint32_t* sectorsWritten = nullptr;
    int32_t* filledCount = nullptr;
    int32_t* finalResult = nullptr;
    int32_t retryCode = 0;
    ScsiRequest* writeRequest = nullptr;
    int queuedBell = -1;
    int freedBell = -1;
};

// Never destroyed: a thread object still joinable at exit must not be torn
// down by a static destructor.
WriterState& State() {
    static WriterState* state = new WriterState;
    return *state;
}

WrWaitFn g_waitOverride;

template <typename T>
bool CounterAligned(T* counter) {
    return reinterpret_cast<uintptr_t>(counter) % std::atomic_ref<T>::required_alignment == 0;
}

template <typename T>
void StoreCounter(T* counter, T value) {
    if (counter) std::atomic_ref<T>(*counter).store(value, std::memory_order_relaxed);
}

void RingBell(int bell) {
    if (bell < 0) return;
    uint64_t one = 1;
    ssize_t n = write(bell, &one, sizeof one);
    (void)n;  // a full counter is still readable, which is all a bell needs
}

void DrainBell(int bell) {
    if (bell < 0) return;
    uint64_t value;
    ssize_t n = read(bell, &value, sizeof value);
    (void)n;  // EAGAIN: nothing was rung
}

void CloseBell(int& bell) {
    if (bell >= 0) close(bell);
    bell = -1;
}

// Slots queued beyond the one being written.
void PublishFilled(WriterState& s) {
    int16_t free = s.freeSlots.load(std::memory_order_relaxed);
    StoreCounter<int32_t>(s.filledCount, free >= s.ringSize ? 0 : s.ringSize - free - 1);
}

// Free slots that wake a waiting producer: half the ring (at least the two
// a submit needs), which the drive still has queued when the producer wakes.
int16_t WakeBatch(const WriterState& s) { return static_cast<int16_t>(std::max(2, s.ringSize / 2)); }

// The writes of an unthrottled drive end within microseconds: a few looks
// before the wait blocks spare the thread a sleep and a wake-up per write.
constexpr int kWriteSpins = 64;

// Both sides yield the processor a while before they block: a producer or
// writer that keeps up answers within that, and the other side is spared
// a sleep and a wake-up, which on a busy machine can take longer than the
// ring holds. False when `busy` still holds afterwards.
constexpr int kRingSpins = 2000;

template <typename F>
bool SpinWhile(F&& busy) {
    for (int i = 0; i < kRingSpins; ++i) {
        if (!busy()) return true;
        sched_yield();
    }
    return !busy();
}

// A slow drive is waited for: its buffer is in use until the write has
// finished. A write held past kWrWriteLimitMs, or past the grace after a
// cancel, is abandoned and ends as timed out. The count of waits bounds the
// loop too where the clock stands still or the event is rung again and again.
constexpr uint32_t kWriteWaits = 4 * kWrWriteLimitMs / kWrWaitSliceMs;

void WaitForWrite(WriterState& s, ScsiRequest* request) {
    if (!request) return;
    for (int i = 0; i < kWriteSpins && !ScsiBlockEnded(request); ++i) sched_yield();
    Clock& clock = GetClock();
    const uint32_t start = clock.TickMs();
    bool cancelled = false;
    uint32_t bound = kWrWriteLimitMs;
    for (uint32_t waits = 0;; ++waits) {
        const uint32_t elapsed = clock.TickMs() - start;
        if (!cancelled && s.cancel.load(std::memory_order_acquire)) {
            cancelled = true;
            bound = std::min(bound, elapsed + kWrCancelGraceMs);
        }
        if (elapsed >= bound || waits >= kWriteWaits) {
            std::lock_guard<std::mutex> hold(s.waitLock);
            ScsiAbandonRequest(request, kScsiAbortWaitMs);
            return;
        }
        const uint32_t slice = std::min(kWrWaitSliceMs, bound - elapsed);
        if (!(s.waitFn ? s.waitFn(request, slice) : ScsiWaitRequest(request, slice))) return;
        clock.SleepMs(0);
    }
}

void EndWriter(WriterState& s, EngineError code) {
    StoreCounter<int32_t>(s.finalResult, static_cast<int32_t>(code));
    s.exitCode.store(static_cast<int32_t>(code), std::memory_order_relaxed);
    s.running.store(false, std::memory_order_release);
    RingBell(s.freedBell);
}

void RunWriter(WriterState& s) {
    uint8_t retry = 0;
    // A rewritten slot's sectors are counted once.
    bool counted = false;
    for (;;) {
        PublishFilled(s);
        if (s.abort.load(std::memory_order_acquire)) return EndWriter(s, kErrWriteProcess);
        // Acquire: a queued slot's sectors, mark and buffer are the producer's
        // until it decremented the count.
        if (s.freeSlots.load(std::memory_order_acquire) >= s.ringSize) {
            if (SpinWhile([&] {
                    return s.freeSlots.load(std::memory_order_acquire) >= s.ringSize &&
                           !s.abort.load(std::memory_order_acquire);
                }))
                continue;
            GetClock().WaitReadable(s.queuedBell, kWrWaitSliceMs);
            DrainBell(s.queuedBell);
            continue;
        }
        WriterRingEntry& slot = s.slots[s.consumer];
        if (slot.last) return EndWriter(s, kErrOk);

        EngineError started = s.writeFn(slot.buffer, slot.sectors, retry);
        if (started == kErrOk && !counted && s.sectorsWritten) {
            std::atomic_ref<uint32_t>(*s.sectorsWritten)
                .fetch_add(slot.sectors, std::memory_order_relaxed);
            counted = true;
        }
        WaitForWrite(s, s.writeRequest);
        // The driver's status mapping of a write that never started would
        // only describe the command before it.
        EngineError outcome = started != kErrOk ? started : s.statusFn(s.writeRequest);
        if (outcome == kErrOk) {
            s.consumer = static_cast<int16_t>((s.consumer + 1) % s.ringSize);
            retry = 0;
            counted = false;
            // Release: the buffer is the producer's again.
            const int16_t free = s.freeSlots.fetch_add(1, std::memory_order_seq_cst) + 1;
            if (free >= WakeBatch(s) && s.producerWaiting.load(std::memory_order_seq_cst)) RingBell(s.freedBell);
            continue;
        }
        if (s.retryCode != 0 && EngineCode(outcome) == static_cast<uint32_t>(s.retryCode)) {
            retry = 1;
            continue;
        }
        return EndWriter(s, outcome);
    }
}

void WakeWriter(WriterState& s) {
    std::lock_guard<std::mutex> hold(s.waitLock);
    if (s.writeRequest && s.writeRequest->transport) RingBell(s.writeRequest->transport->event);
}

void StopThread(WriterState& s) {
    if (!s.thread.joinable()) return;
    s.abort.store(true, std::memory_order_release);
    RingBell(s.queuedBell);
    s.thread.join();
}

// Nothing can be queued any more: the writer's failure, or 252 when it
// ended cleanly or never ran.
int32_t Refused(WriterState& s, uint8_t** next) {
    if (next) *next = nullptr;
    bool ran = s.thread.joinable() && !s.running.load(std::memory_order_acquire);
    int32_t code = ran ? s.exitCode.load(std::memory_order_relaxed) : 0;
    return code != 0 ? code : static_cast<int32_t>(kErrWriteProcess);
}

}  // namespace

uint16_t WrAllocRing(uint32_t bufferBytes, uint16_t count) {
    WrFreeRing();
    WriterState& s = State();
    uint16_t wanted = count < kWrMaxSlots ? count : kWrMaxSlots;
    uint16_t made = 0;
    while (bufferBytes > 0 && made < wanted) {
        auto* buffer = static_cast<uint8_t*>(OsAllocZero(bufferBytes));
        if (!buffer) break;
        s.slots[made++] = WriterRingEntry{0, 0, buffer};
    }
    s.ringSize = static_cast<int16_t>(made);
    s.freeSlots.store(static_cast<int16_t>(made), std::memory_order_relaxed);
    s.producer = 0;
    s.consumer = 0;
    return made;
}

uint32_t WrStart(WrWriteFn writeFn, WrStatusFn statusFn, uint32_t bufferBytes, uint16_t count,
                 uint8_t** firstBuffer, uint32_t* sectorsWritten, int32_t* filledCount,
                 int32_t* finalResult, ScsiRequest* writeRequest, int32_t retryCode) {
    WrStop();
    if (firstBuffer) *firstBuffer = nullptr;
    if (!writeFn || !statusFn || !CounterAligned(sectorsWritten) || !CounterAligned(filledCount) ||
        !CounterAligned(finalResult))
        return 0;
    if (WrAllocRing(bufferBytes, count) < kWrMinSlots) {
        WrStop();
        return 0;
    }
    WriterState& s = State();
    s.queuedBell = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.freedBell = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s.queuedBell < 0 || s.freedBell < 0) {
        WrStop();
        return 0;
    }
    s.writeFn = std::move(writeFn);
    s.statusFn = std::move(statusFn);
    s.waitFn = g_waitOverride ? g_waitOverride : WrWaitFn(ScsiWaitRequest);
    s.sectorsWritten = sectorsWritten;
    s.filledCount = filledCount;
    s.finalResult = finalResult;
    s.writeRequest = writeRequest;
    s.retryCode = retryCode;
    StoreCounter<uint32_t>(sectorsWritten, 0);
    StoreCounter<int32_t>(filledCount, 0);
    StoreCounter<int32_t>(finalResult, 0);
    s.running.store(true, std::memory_order_relaxed);
    try {
        s.thread = std::thread(RunWriter, std::ref(s));
    } catch (const std::system_error&) {
        s.running.store(false, std::memory_order_relaxed);
        WrStop();
        return 0;
    }
    if (firstBuffer) *firstBuffer = s.slots[0].buffer;
    return static_cast<uint32_t>(s.ringSize);
}

int32_t WrSubmit(uint32_t sectors, uint8_t** next) {
    WriterState& s = State();
    if (s.ringSize == 0 || !s.thread.joinable()) return Refused(s, next);
    PublishFilled(s);
    if (!s.running.load(std::memory_order_acquire)) return Refused(s, next);
    if (s.freeSlots.load(std::memory_order_acquire) < 2) return kWrRingFull;

    WriterRingEntry& slot = s.slots[s.producer];
    slot.last = sectors == 0 ? 1 : 0;
    slot.sectors = sectors;
    s.producer = static_cast<int16_t>((s.producer + 1) % s.ringSize);
    // Release: the slot is the writer's now. Acquire: the next slot's buffer
    // is no longer being written.
    s.freeSlots.fetch_sub(1, std::memory_order_acq_rel);
    RingBell(s.queuedBell);

    // A writer that ended cleanly has taken this very end mark.
    if (!s.running.load(std::memory_order_acquire)) {
        int32_t code = s.exitCode.load(std::memory_order_relaxed);
        if (code != 0) {
            if (next) *next = nullptr;
            return code;
        }
    }
    if (next) *next = s.slots[s.producer].buffer;
    return 0;
}

int32_t WrSubmitWait(uint32_t sectors, uint8_t** next,
                     const std::function<int32_t()>& onWaitSecond) {
    uint32_t since = GetClock().TickMs();
    for (;;) {
        int32_t answer = WrSubmit(sectors, next);
        if (answer != kWrRingFull) return answer;
        uint32_t now = GetClock().TickMs();
        uint32_t waited = now - since;
        if (waited >= 1000) {
            since = now;
            if (onWaitSecond) {
                if (int32_t stop = onWaitSecond()) return stop;
            }
            continue;
        }
        WrWaitWriter(1000 - waited);
    }
}

void WrWaitWriter(uint32_t ms) {
    WriterState& s = State();
    if (!s.running.load(std::memory_order_acquire)) return;
    if (SpinWhile([&] {
            return s.freeSlots.load(std::memory_order_acquire) < WakeBatch(s) &&
                   s.running.load(std::memory_order_acquire);
        }))
        return;
    // Announced before the count is looked at, as the writer counts before
    // it looks at the announcement: one of the two sees the other.
    s.producerWaiting.store(true, std::memory_order_seq_cst);
    if (s.freeSlots.load(std::memory_order_seq_cst) < WakeBatch(s) && s.running.load(std::memory_order_seq_cst))
        GetClock().WaitReadable(s.freedBell, ms);
    s.producerWaiting.store(false, std::memory_order_relaxed);
    DrainBell(s.freedBell);
}

bool WrIsRunning(int32_t* exitCode) {
    WriterState& s = State();
    if (!s.thread.joinable()) return false;
    if (s.running.load(std::memory_order_acquire)) return true;
    if (exitCode) *exitCode = s.exitCode.load(std::memory_order_relaxed);
    return false;
}

void WrCancel() {
    WriterState& s = State();
    if (!s.running.load(std::memory_order_acquire)) return;
    s.cancel.store(true, std::memory_order_release);
    // The request's wait takes a ring of its event for what it is: a wake-up
    // while the block is still the library's.
    WakeWriter(s);
}

void WrWaitForWrite(ScsiRequest* request) { WaitForWrite(State(), request); }

void WrFreeRing() {
    WriterState& s = State();
    StopThread(s);
    for (WriterRingEntry& slot : s.slots) {
        OsFree(slot.buffer);
        slot = WriterRingEntry{};
    }
    // Without buffers nothing may be handed out again.
    s.ringSize = 0;
    s.freeSlots.store(0, std::memory_order_relaxed);
}

void WrStop() {
    WrFreeRing();
    WriterState& s = State();
    s.running.store(false, std::memory_order_relaxed);
    s.exitCode.store(0, std::memory_order_relaxed);
    s.abort.store(false, std::memory_order_relaxed);
    s.cancel.store(false, std::memory_order_relaxed);
    s.producer = 0;
    s.consumer = 0;
    s.writeFn = nullptr;
    s.statusFn = nullptr;
    s.waitFn = nullptr;
    s.sectorsWritten = nullptr;
    s.filledCount = nullptr;
    s.finalResult = nullptr;
    s.retryCode = 0;
    s.writeRequest = nullptr;
    CloseBell(s.queuedBell);
    CloseBell(s.freedBell);
}

uint32_t WrLoadCounter(const uint32_t* counter) {
    return std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(counter)).load(std::memory_order_relaxed);
}

int32_t WrLoadCounter(const int32_t* counter) {
    return std::atomic_ref<int32_t>(*const_cast<int32_t*>(counter)).load(std::memory_order_relaxed);
}

void WrUseWaitFunction(WrWaitFn wait) { g_waitOverride = std::move(wait); }

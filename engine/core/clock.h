// The engine's one clock: every tick, sleep and wait of the engine goes
// through it, so that tests of time-outs run instantly with FakeClock.
//
// The installed clock is process-wide and may be read from any thread; both
// implementations are thread-safe. Install a clock before the threads that
// use it start, and keep it alive while it is installed.
#pragma once

#include <atomic>
#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; unsigned, wraps.
    virtual uint32_t TickMs() = 0;
    // Pauses the calling thread; 0 gives up the rest of its time slice.
    virtual void SleepMs(uint32_t ms) = 0;
    // Seconds since 1 January 1970.
    virtual int64_t TimeSeconds() = 0;
    virtual uint32_t ProcessId() = 0;
    // Waits until `fd` is readable or `ms` pass: 1 readable, 0 time-out,
    // -1 failure.
    virtual int WaitReadable(int fd, uint32_t ms) = 0;
};

class RealClock final : public Clock {
public:
    uint32_t TickMs() override;
    void SleepMs(uint32_t ms) override;
    int64_t TimeSeconds() override;
    uint32_t ProcessId() override;
    int WaitReadable(int fd, uint32_t ms) override;
};

// Time moves only when someone sleeps, yields, waits or calls Advance: a
// sleep of n ms advances it by n, a yield (sleep 0) by the yield step, a
// wait that finds nothing to read by the whole wait. The real thread still
// yields, so that other threads make progress.
class FakeClock final : public Clock {
public:
    explicit FakeClock(uint32_t startTick = 0, int64_t startSeconds = 946684800,
                       uint32_t processId = 4242)
        : ms_(startTick), startSeconds_(startSeconds), pid_(processId) {}

    uint32_t TickMs() override;
    void SleepMs(uint32_t ms) override;
    int64_t TimeSeconds() override;
    uint32_t ProcessId() override { return pid_.load(); }
    int WaitReadable(int fd, uint32_t ms) override;

    void Advance(uint32_t ms) { ms_.fetch_add(ms); }
    void SetYieldStep(uint32_t ms) { yieldStep_.store(ms); }
    void SetProcessId(uint32_t pid) { pid_.store(pid); }
    // Total of every advance since construction.
    uint64_t ElapsedMs() const { return ms_.load() - start_; }

private:
    std::atomic<uint64_t> ms_;
    uint64_t start_ = ms_.load();
    int64_t startSeconds_;
    std::atomic<uint32_t> pid_;
    std::atomic<uint32_t> yieldStep_{1};
};

// The installed clock (the real one until SetClock is called).
Clock& GetClock();
// Installs `clock`; null goes back to the real clock.
void SetClock(Clock* clock);

// Installs a clock for the life of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock* clock) { SetClock(clock); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

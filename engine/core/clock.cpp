// The real clock on POSIX, the fake one for tests, and the process-wide slot.
#include "engine/core/clock.h"

#include <poll.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

RealClock g_realClock;
std::atomic<Clock*> g_clock{nullptr};

// Returns 1 when fd can be read, 0 on timeout, -1 on an error or a hang-up with nothing to read.
// After a signal the wait starts again with the full timeout.
int PollOnce(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int n = poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return 0;
        return (p.revents & POLLIN) ? 1 : -1;
    }
}

}  // namespace

uint32_t RealClock::TickMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Wraps to 0 after 2^32 ms, about 49.7 days; unsigned differences stay right across one wrap.
    return static_cast<uint32_t>(ms);
}

void RealClock::SleepMs(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep leaves the remaining time in ts, so after a signal only the rest is slept.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int64_t RealClock::TimeSeconds() { return static_cast<int64_t>(time(nullptr)); }

uint32_t RealClock::ProcessId() { return static_cast<uint32_t>(getpid()); }

int RealClock::WaitReadable(int fd, uint32_t ms) {
    // poll takes an int; longer waits are cut to the largest it takes.
    int timeout = ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms);
    return PollOnce(fd, timeout);
}

uint32_t FakeClock::TickMs() { return static_cast<uint32_t>(ms_.load()); }

void FakeClock::SleepMs(uint32_t ms) {
    // A zero sleep moves time by yieldStep_.
    ms_.fetch_add(ms == 0 ? yieldStep_.load() : ms);
    sched_yield();
}

int64_t FakeClock::TimeSeconds() {
    return startSeconds_ + static_cast<int64_t>((ms_.load() - start_) / 1000u);
}

// Polls the real descriptor without blocking; fake time moves, by the whole wait, only when
// nothing is ready.
int FakeClock::WaitReadable(int fd, uint32_t ms) {
    int r = PollOnce(fd, 0);
    if (r == 0) {
        ms_.fetch_add(ms);
        sched_yield();
    }
    return r;
}

Clock& GetClock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_realClock;
}

// The slot does not own the clock: it must outlive its use here. Null brings the real clock back.
void SetClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

// A clock for tests with more than one thread: sleeps on virtual time,
// waits for an event on the real event.
#pragma once

#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "engine/core/clock.h"

namespace test_clock {

// The engine's sleeps on virtual time, its waits for an event on the real
// event: the writer thread's idle waits then cannot run the clock past the
// time-out of a command the other thread has in flight, as FakeClock's
// instant waits would. A wait of n ms takes up to n x waitMicros real
// microseconds and a sleep n x sleepMicros (none by default): below 1,000
// the clock runs faster than real, so that a held command's minutes pass in
// a fraction of a second while every thread's waits still take real time.
class EventClock final : public Clock {
public:
    explicit EventClock(uint32_t waitMicros = 1000, uint32_t sleepMicros = 0)
        : waitMicros_(waitMicros), sleepMicros_(sleepMicros) {}
    uint32_t TickMs() override { return uint32_t(ms_.load()); }
    void SleepMs(uint32_t ms) override {
        ms_.fetch_add(ms);
        if (ms == 0 || sleepMicros_ == 0) {
            sched_yield();
            return;
        }
        const timespec t = Real(ms, sleepMicros_);
        nanosleep(&t, nullptr);
    }
    int64_t TimeSeconds() override { return 946684800 + int64_t(ms_.load() / 1000); }
    uint32_t ProcessId() override { return uint32_t(getpid()); }
    int WaitReadable(int fd, uint32_t ms) override {
        pollfd p{fd, POLLIN, 0};
        const timespec t = Real(ms, waitMicros_);
        int n;
        do n = ppoll(&p, 1, &t, nullptr);
        while (n < 0 && errno == EINTR);
        if (n == 0) ms_.fetch_add(ms);
        return n < 0 ? -1 : n == 0 ? 0 : (p.revents & POLLIN) ? 1 : -1;
    }
    uint64_t ElapsedMs() const { return ms_.load(); }

private:
    static timespec Real(uint32_t ms, uint32_t micros) {
        const uint64_t us = uint64_t(ms) * micros;
        return timespec{time_t(us / 1000000), long(us % 1000000) * 1000L};
    }
    uint32_t waitMicros_, sleepMicros_;
    std::atomic<uint64_t> ms_{0};
};

}  // namespace test_clock

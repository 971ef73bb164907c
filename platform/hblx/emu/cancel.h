// The abort signal of one device worker. An abort of the running command
// raises it; whatever the command waits on (a fault's delay or hold, the
// kernel's answer for a real device) wakes up. It is an eventfd so that a
// real device can poll it together with its own descriptor.
//
// Thread-safe: Raise comes from any thread, the waits from the worker.
#pragma once

#include <atomic>

namespace hblx {

class CancelSignal {
public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    void Raise();
    void Reset();
    // True when raised before `ms` milliseconds passed; ms < 0 waits for ever.
    bool WaitFor(int ms) const;
    bool Raised() const { return raised_.load(std::memory_order_acquire); }
    int fd() const { return fd_; }

private:
    int fd_;
    // Mirrors the eventfd, so that a command that was not aborted costs no
    // system call to reset or to look at the signal.
    std::atomic<bool> raised_{false};
};

}  // namespace hblx

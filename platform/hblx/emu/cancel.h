// The abort signal of one device worker. An abort of the running command
// raises it; whatever the command waits on (a fault's delay or hold, the
// kernel's answer for a real device) wakes up. It is an eventfd so that a
// real device can poll it together with its own descriptor.
//
// Thread-safe: Raise comes from any thread, the waits from the worker.
#pragma once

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
    bool Raised() const { return WaitFor(0); }
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace hblx

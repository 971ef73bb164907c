#include "platform/hblx/emu/cancel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace hblx {

CancelSignal::CancelSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) {
        // Without it no command could be aborted; a worker must never run so.
        std::perror("wnhblx32: eventfd");
        std::abort();
    }
}

CancelSignal::~CancelSignal() { close(fd_); }

void CancelSignal::Raise() {
    uint64_t one = 1;
    // EAGAIN means the counter is already set, which is all we need.
    (void)!write(fd_, &one, sizeof one);
    // Set after the write: a Reset between the two leaves both cleared or
    // leaves both set, never the descriptor alone.
    raised_.store(true, std::memory_order_release);
}

void CancelSignal::Reset() {
    if (!raised_.exchange(false, std::memory_order_acq_rel)) return;
    uint64_t value;
    (void)!read(fd_, &value, sizeof value);
}

bool CancelSignal::WaitFor(int ms) const {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        int n = poll(&p, 1, ms);
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace hblx

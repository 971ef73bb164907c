// A block for an idle device runs on the thread that sends it. The device
// still sees one command at a time in the order sent, an abort still ends
// it, and the device cannot go away while its submitter is inside it.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hblx/emu/bus.h"
#include "tests/platform/hblx/hblx_test_util.h"

namespace hblx::testing {
namespace {

constexpr DeviceAddress kAt{0, 0, 0};

// What the gated device saw; the test keeps it, the bus owns the device.
struct GateState {
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint8_t> opcodes;
    std::vector<std::thread::id> threads;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    int gate = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);

    ~GateState() { close(gate); }
    void Open() {
        uint64_t one = 1;
        ASSERT_EQ(write(gate, &one, sizeof one), ssize_t(sizeof one));
    }
    void WaitEntered(size_t n) {
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return opcodes.size() >= n; });
    }
};

// Holds each command until the gate opens once or the command is aborted.
class GateDevice final : public EmuDevice {
public:
    explicit GateDevice(std::shared_ptr<GateState> s) : s_(std::move(s)) {}
    EmuResult Execute(const EmuCommand& cmd, const CancelSignal& cancel) override {
        if (s_->inside.fetch_add(1) != 0) s_->overlapped = true;
        {
            std::lock_guard lk(s_->m);
            s_->opcodes.push_back(cmd.opcode());
            s_->threads.push_back(std::this_thread::get_id());
            s_->cv.notify_all();
        }
        pollfd p[2] = {{cancel.fd(), POLLIN, 0}, {s_->gate, POLLIN, 0}};
        while (poll(p, 2, -1) < 0) {}
        const bool aborted = p[0].revents & POLLIN;
        uint64_t v;
        if (!aborted) (void)!read(s_->gate, &v, sizeof v);
        s_->inside.fetch_sub(1);
        return aborted ? EmuResult::Aborted() : EmuResult{};
    }

private:
    std::shared_ptr<GateState> s_;
};

class BusDirect : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus_.Attach(kAt, std::make_unique<GateDevice>(state_))); }

    std::shared_ptr<GateState> state_ = std::make_shared<GateState>();
    Bus bus_{1, 8};
};

// A synchronous block runs on its sender's thread; a block sent meanwhile
// waits behind it, and runs on the worker once an abort ends the first.
TEST_F(BusDirect, SenderRunsTheBlockAndTheNextWaitsBehindItsAbort) {
    auto first = MakeExec({0x00, 0, 0, 0, 0, 0});
    std::thread::id sender;
    uint8_t answer = 0xFF;
    std::thread t([&] {
        sender = std::this_thread::get_id();
        answer = bus_.Submit(&first);
    });
    state_->WaitEntered(1);

    EventFd event;
    auto second = MakeExec({0x12, 0, 0, 0, 36, 0});
    second.flags |= HBLX_FLAG_EVENT;
    second.completion = event.handle();
    ASSERT_EQ(bus_.Submit(&second), HBLX_PENDING);

    HblxAbortBlock a{};
    a.command = HBLX_CMD_ABORT;
    a.target = &first;
    EXPECT_EQ(bus_.Abort(&a), HBLX_COMPLETE);
    t.join();
    EXPECT_EQ(answer, HBLX_ABORTED) << "final when the send returns";

    state_->WaitEntered(2);
    state_->Open();
    EXPECT_EQ(event.Wait(), 1u);
    EXPECT_EQ(StatusOf(second), HBLX_COMPLETE);

    std::lock_guard lk(state_->m);
    EXPECT_EQ(state_->opcodes, (std::vector<uint8_t>{0x00, 0x12}));
    EXPECT_EQ(state_->threads[0], sender);
    EXPECT_NE(state_->threads[1], sender);
    EXPECT_FALSE(state_->overlapped);
}

// Detaching, or shutting the bus down, while a sender is inside the device
// aborts its block and waits for the sender to leave before the device goes.
TEST_F(BusDirect, DeviceOutlivesTheSenderInsideIt) {
    for (bool detach : {true, false}) {
        SCOPED_TRACE(detach ? "detach" : "shutdown");
        auto b = MakeExec({0x00, 0, 0, 0, 0, 0});
        uint8_t answer = 0xFF;
        const size_t before = state_->opcodes.size();
        std::thread t([&] { answer = bus_.Submit(&b); });
        state_->WaitEntered(before + 1);
        if (detach) {
            EXPECT_TRUE(bus_.Detach(kAt));
            EXPECT_EQ(state_->inside.load(), 0);
            ASSERT_TRUE(bus_.Attach(kAt, std::make_unique<GateDevice>(state_)));
        } else {
            bus_.Shutdown();
            EXPECT_EQ(state_->inside.load(), 0);
        }
        t.join();
        EXPECT_EQ(answer, HBLX_ABORTED);
    }
}

}  // namespace
}  // namespace hblx::testing

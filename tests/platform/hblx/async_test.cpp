// Asynchronous blocks: completion through the eventfd or the posting
// routine on the library's own thread, first-in-first-out order per device,
// aborts, and the stepping mode that hands completions out one at a time.
#include "tests/platform/hblx/hblx_test_util.h"

#include <fcntl.h>

#include <condition_variable>
#include <mutex>

#include "platform/hblx/emu/fault.h"

namespace hblx::testing {
namespace {

// Sends command blocks that complete later to emulated disks, and checks the status, order and
// thread of their completion. SetUp builds a fresh bus from an image and points g_postings at the
// fixture's record. PostRoutine fills that record under its mutex while the test thread sleeps in
// WaitFor; event blocks are awaited on an EventFd instead. Tests that need a block to stay
// outstanding add a hold fault first, then end the block with an abort or a bus reset. TearDown
// resets the bus before it drops g_postings, because the routine uses that pointer unchecked.
constexpr uint32_t kBlocks = 64;

// What the posting routine saw, for the test thread to wait on.
struct Postings {
    // Guards the three vectors below. They grow together under it, so index i in each belongs to
    // the same call.
    std::mutex m;
    std::condition_variable cv;
    std::vector<HblxExecBlock*> blocks;
    std::vector<uint8_t> statuses;  // the block's status when the routine ran
    std::vector<std::thread::id> threads;

    // The count is tested under the lock before any sleep, so postings that came early are counted
    // and a stray wake-up does no harm. There is no time limit: a posting that never comes hangs
    // the test here.
    void WaitFor(size_t n) {
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return blocks.size() >= n; });
    }
};
// The routine receives nothing but the block, so it finds the record through this global.
Postings* g_postings = nullptr;

void PostRoutine(HblxExecBlock* b) {
    std::lock_guard lk(g_postings->m);
    g_postings->blocks.push_back(b);
    g_postings->statuses.push_back(StatusOf(*b));
    g_postings->threads.push_back(std::this_thread::get_id());
    g_postings->cv.notify_all();
}

class AsyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = WriteImage(dir_, kBlocks);
        // A second disk at target 1 shows that one device's hold does not
        // stop another's work.
        ASSERT_EQ(control::ResetBus(DiskBus(image_, "[device]\ntarget = 1\ntype = disk\nblocks = 16\n")), "");
        g_postings = &postings_;
    }
    void TearDown() override {
        // Stepping and faults are set in the library, not in the fixture, and would carry over
        // into the next test.
        control::SetStepping(false);
        control::ClearFaults();
        // Nothing may still post into this test's state.
        control::ResetBus(DiskBus(image_));
        g_postings = nullptr;
    }

    // Works on a copy. The routine is handed the address that was sent, so a test must send, and
    // compare with, its own variable.
    HblxExecBlock Posted(HblxExecBlock b) {
        b.flags |= HBLX_FLAG_POSTING;
        // completion is one integer with two meanings: under the posting flag a function's
        // address, under the event flag an eventfd handle.
        b.completion = reinterpret_cast<uintptr_t>(&PostRoutine);
        return b;
    }
    HblxExecBlock Evented(HblxExecBlock b, const EventFd& e) {
        b.flags |= HBLX_FLAG_EVENT;
        b.completion = e.handle();
        return b;
    }

    TempDir dir_;
    std::string image_;
    Postings postings_;
};

TEST_F(AsyncTest, EventBlockCompletesThroughItsEventfd) {
    EventFd event;
    std::vector<uint8_t> buf(4 * 512);
    auto b = Evented(Read10(9, 4, buf.data(), uint32_t(buf.size())), event);
    EXPECT_EQ(SendHBLX32Command(&b), HBLX_PENDING);
    EXPECT_EQ(event.Wait(), 1u);
    EXPECT_EQ(StatusOf(b), HBLX_COMPLETE);
    // Four blocks from block 9 are bytes 4,608 to 6,655 of the image.
    EXPECT_EQ(0, std::memcmp(buf.data(), ImagePattern(kBlocks).data() + 9 * 512, buf.size()));
}

TEST_F(AsyncTest, EventBlockWithCheckConditionHasSenseBeforeTheSignal) {
    EventFd event;
    auto b = Evented(MakeExec({0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0}), event);
    EXPECT_EQ(SendHBLX32Command(&b), HBLX_PENDING);
    // The test reads the block straight after this wait, so status and sense must be in place
    // before the signal is given.
    event.Wait();
    EXPECT_EQ(StatusOf(b), HBLX_ERROR);
    EXPECT_EQ(b.targetStatus, HBLX_TARGET_CHECK);
    // Byte 12 of fixed-format sense is the additional sense code; 0x20 says the operation code is
    // not supported.
    EXPECT_EQ(b.sense[12], 0x20);
}

TEST_F(AsyncTest, PostingRoutineRunsOnTheLibraryThreadAfterTheStatus) {
    auto b = Posted(MakeExec({0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(SendHBLX32Command(&b), HBLX_PENDING);
    postings_.WaitFor(1);
    std::lock_guard lk(postings_.m);
    EXPECT_EQ(postings_.blocks[0], &b);
    EXPECT_EQ(postings_.statuses[0], HBLX_COMPLETE);
    EXPECT_NE(postings_.threads[0], std::this_thread::get_id());
}

TEST_F(AsyncTest, BlocksOfOneDeviceRunAndCompleteInOrder) {
    constexpr int kCount = 20;
    std::vector<std::vector<uint8_t>> bufs(kCount, std::vector<uint8_t>(512));
    std::vector<HblxExecBlock> blocks;
    for (int i = 0; i < kCount; ++i) blocks.push_back(Posted(Read10(uint32_t(i), 1, bufs[i].data(), 512)));
    control::ClearCommandLog();
    // Addresses are taken only now that the vector has stopped growing. A push_back after a send
    // could move a block the library still holds.
    for (auto& b : blocks) ASSERT_EQ(SendHBLX32Command(&b), HBLX_PENDING);
    postings_.WaitFor(kCount);
    auto log = control::CommandLog();
    ASSERT_EQ(log.size(), size_t(kCount));
    std::lock_guard lk(postings_.m);
    for (int i = 0; i < kCount; ++i) {
        // Byte 5 is the low byte of the READ(10) address, enough to tell addresses 0 to 19 apart.
        EXPECT_EQ(log[i].cdb[5], i) << "run order";
        EXPECT_EQ(postings_.blocks[i], &blocks[i]) << "completion order";
    }
}

TEST_F(AsyncTest, ABlockStillOutstandingCannotBeSentAgain) {
    // Without the hold the block could finish before the second send, and the answer would depend
    // on timing.
    control::AddFault(FaultRule::Hold().Opcode(0x00));
    EventFd event;
    auto b = Evented(MakeExec({0, 0, 0, 0, 0, 0}), event);
    ASSERT_EQ(SendHBLX32Command(&b), HBLX_PENDING);
    EXPECT_EQ(SendHBLX32Command(&b), HBLX_BUSY);
    EXPECT_EQ(Abort(b), HBLX_COMPLETE);
    event.Wait();
    EXPECT_EQ(StatusOf(b), HBLX_ABORTED);
}

TEST_F(AsyncTest, AbortEndsHeldQueuedAndUnknownBlocks) {
    // Always keeps the rule in force for heldSync after it has caught held. On limits it to the
    // first disk, so the same opcode at target 1 runs freely.
    control::AddFault(FaultRule::Hold().Opcode(0x00).On({0, 0, 0}).Always());
    EventFd heldEvent, queuedEvent;
    uint8_t buf[512];
    auto held = Evented(MakeExec({0, 0, 0, 0, 0, 0}), heldEvent);
    auto queued = Evented(Read10(0, 1, buf, sizeof buf), queuedEvent);
    auto heldSync = MakeExec({0, 0, 0, 0, 0, 0}, 0, nullptr, 0, 0, 0);
    ASSERT_EQ(SendHBLX32Command(&held), HBLX_PENDING);
    ASSERT_EQ(SendHBLX32Command(&queued), HBLX_PENDING);
    ASSERT_EQ(SendHBLX32Command(&heldSync), HBLX_PENDING);

    // The other device is not held up by the first one's hold.
    auto other = MakeExec({0, 0, 0, 0, 0, 0}, 0, nullptr, 0, 0, 1);
    EXPECT_EQ(RunSync(other), HBLX_COMPLETE);

    // Behind a held block, a queued block is aborted without running.
    EXPECT_EQ(Abort(queued), HBLX_COMPLETE);
    queuedEvent.Wait();
    EXPECT_EQ(StatusOf(queued), HBLX_ABORTED);
    EXPECT_EQ(StatusOf(held), HBLX_PENDING);

    EXPECT_EQ(Abort(held, 1), HBLX_ABORT_FAILED) << "the block is not on adapter 1";
    EXPECT_EQ(Abort(held), HBLX_COMPLETE);
    heldEvent.Wait();
    EXPECT_EQ(StatusOf(held), HBLX_ABORTED);

    // The synchronous block is held next; its caller polls and aborts.
    EXPECT_EQ(Abort(heldSync), HBLX_COMPLETE);
    EXPECT_EQ(WaitFinal(heldSync), HBLX_ABORTED);

    auto done = MakeExec({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Abort(done), HBLX_ABORT_FAILED) << "never sent";
    HblxAbortBlock empty{};
    empty.command = HBLX_CMD_ABORT;
    EXPECT_EQ(SendHBLX32Command(&empty), HBLX_INVALID_BLOCK);

    auto log = control::CommandLog();
    // An empty log would let the loop below pass without checking anything.
    ASSERT_FALSE(log.empty());
    for (auto& e : log) EXPECT_NE(e.opcode, 0x28) << "the aborted read never reached the disk";
}

TEST_F(AsyncTest, EventfdClosedByItsOwnerIsNotWrittenThroughItsNumber) {
    control::AddFault(FaultRule::Hold().Opcode(0x00));
    auto event = std::make_unique<EventFd>();
    int number = int(event->handle());
    auto b = Evented(MakeExec({0, 0, 0, 0, 0, 0}), *event);
    ASSERT_EQ(SendHBLX32Command(&b), HBLX_PENDING);
    // Frees the number while the block is still held. open takes the lowest free descriptor, so
    // the file below should land on it, and the assertion makes sure that it did.
    event.reset();
    std::string path = dir_.Write("victim", "");
    int file = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(file, number) << "the file must take the closed descriptor's number";
    EXPECT_EQ(Abort(b), HBLX_COMPLETE);
    EXPECT_EQ(WaitFinal(b), HBLX_ABORTED);
    // One delivery thread: once this block is final, the one before it has
    // been signalled too.
    auto after = MakeExec({0x12, 0, 0, 0, 0, 0});
    EXPECT_EQ(RunSync(after), HBLX_COMPLETE);
    close(file);
    // An eventfd signal is an eight-byte write, so one sent through the reused number would leave
    // a file of 8 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(AsyncTest, ResetEndsOutstandingBlocksAsAborted) {
    control::AddFault(FaultRule::Hold());
    EventFd event;
    auto b = Evented(MakeExec({0, 0, 0, 0, 0, 0}), event);
    ASSERT_EQ(SendHBLX32Command(&b), HBLX_PENDING);
    ASSERT_EQ(control::ResetBus(DiskBus(image_)), "");
    EXPECT_EQ(event.Wait(), 1u);
    EXPECT_EQ(StatusOf(b), HBLX_ABORTED);
}

TEST_F(AsyncTest, SteppingDeliversCompletionsOnlyWhenStepped) {
    control::SetStepping(true);
    EventFd e1, e2, e3;
    auto b1 = Evented(MakeExec({0, 0, 0, 0, 0, 0}), e1);
    auto b2 = Evented(MakeExec({0, 0, 0, 0, 0, 0}), e2);
    auto b3 = Posted(MakeExec({0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(control::Step()) << "nothing waits yet";
    for (auto* b : {&b1, &b2, &b3}) ASSERT_EQ(SendHBLX32Command(b), HBLX_PENDING);
    // The commands run without being stepped and only their completions are parked, so the test
    // waits until all three have got that far.
    ASSERT_TRUE(control::WaitParked(3));
    EXPECT_EQ(control::Parked(), 3u);
    EXPECT_EQ(StatusOf(b1), HBLX_PENDING);
    EXPECT_EQ(e1.Take(), 0u);

    // A synchronous block is not held: its caller could not step it.
    auto sync = MakeExec({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(RunSync(sync), HBLX_COMPLETE);

    EXPECT_TRUE(control::Step());
    EXPECT_EQ(e1.Wait(), 1u);
    EXPECT_EQ(StatusOf(b1), HBLX_COMPLETE);
    EXPECT_EQ(StatusOf(b2), HBLX_PENDING);
    EXPECT_EQ(control::Parked(), 2u);

    // A waiting completion can still be aborted, and goes at once.
    EXPECT_EQ(Abort(b2), HBLX_COMPLETE);
    e2.Wait();
    EXPECT_EQ(StatusOf(b2), HBLX_ABORTED);

    // b1 was stepped and b2 aborted, which leaves b3 alone to be counted.
    EXPECT_EQ(control::StepAll(), 1u);
    postings_.WaitFor(1);
    EXPECT_EQ(StatusOf(b3), HBLX_COMPLETE);

    // Leaving stepping mode lets what waits go.
    auto b4 = Evented(MakeExec({0, 0, 0, 0, 0, 0}), e1);
    // e1 can serve again because the wait after the first step took its count back to zero.
    ASSERT_EQ(SendHBLX32Command(&b4), HBLX_PENDING);
    ASSERT_TRUE(control::WaitParked(1));
    control::SetStepping(false);
    e1.Wait();
    EXPECT_EQ(StatusOf(b4), HBLX_COMPLETE);
}

TEST_F(AsyncTest, PostingRoutineMaySendTheNextBlock) {
    // A writer keeps its drive busy by sending from the routine itself.
    static HblxExecBlock second;
    // This and second are static because the routine below may capture nothing if it is to become
    // a plain function pointer.
    static EventFd* secondEvent;
    EventFd event;
    secondEvent = &event;
    second = MakeExec({0, 0, 0, 0, 0, 0}, HBLX_FLAG_EVENT);
    second.completion = event.handle();
    auto first = MakeExec({0, 0, 0, 0, 0, 0}, HBLX_FLAG_POSTING);
    // The unary plus turns the lambda into a function pointer, which can then be cast to an
    // integer.
    first.completion = reinterpret_cast<uintptr_t>(+[](HblxExecBlock*) { SendHBLX32Command(&second); });
    ASSERT_EQ(SendHBLX32Command(&first), HBLX_PENDING);
    EXPECT_EQ(secondEvent->Wait(), 1u);
    EXPECT_EQ(StatusOf(second), HBLX_COMPLETE);
}

}  // namespace
}  // namespace hblx::testing

// The SCSI transport against a fake interface library bound through the
// transport's entry-point seam. The fake honours the library's contract:
// the status byte is written last with release ordering, and asynchronous
// blocks finish on the fake's own thread through the eventfd or the
// posting routine. Time-outs run on the fake clock, without sleeping.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/engine_error.h"
#include "engine/device/scsi_pending.h"
#include "engine/device/scsi_transport.h"

namespace {

// How the fake device answers an execute block.
enum class Answer {
    kAtOnce,         // finished within the send, answer 1 (no completion call)
    kAtOnceNotify,   // finished within the send and notified there too
    kLater,          // answer 0; the fake's thread finishes it
    kHold,           // answer 0; stays pending until aborted
};

// What a finished block receives. The defaults describe a success, so a test sets only the fields
// that make up its failure.
struct Outcome {
    uint8_t status = HBLX_COMPLETE;
    uint8_t hostStatus = 0;
    uint8_t targetStatus = 0;
    uint8_t sense[16] = {};
};

// Process-wide, since the entry points are plain functions.
class FakeLibrary {
public:
    // Built on first use, which also starts the worker thread; the destructor joins that thread at
    // process exit.
    static FakeLibrary& Get() {
        static FakeLibrary fake;
        return fake;
    }

    // Has 1 in bits 8-15, which ScsiLoadInterface demands. The settings are atomic because a test
    // changes them while the worker thread exists.
    std::atomic<uint32_t> support{0x0101};
    std::atomic<uint8_t> adapters{1};
    std::atomic<uint8_t> inquiryAnswer{HBLX_COMPLETE};
    std::atomic<Answer> answer{Answer::kAtOnce};
    // A held block stays held through an abort (a library that lost it).
    std::atomic<bool> keepHeld{false};
    // Finishes every Nth execute with `failing` instead (0: never).
    std::atomic<int> failEvery{0};
    // A plain struct, unlike the settings above: Handle copies it while a command is being sent,
    // so change it only between commands.
    Outcome outcome;
    Outcome failing;

    // Guards sent and aborts, and also held_ and count_ further down. The queue has a lock of its
    // own.
    std::mutex logLock;
    std::vector<HblxExecBlock> sent;  // copies, as sent
    // Addresses, not copies, so a test can check that an abort named the block of a particular
    // transport request.
    std::vector<HblxExecBlock*> aborts;

    void Reset() {
        // First, so that the worker is not still finishing a block from the previous setup while
        // the settings change.
        Drain();
        std::lock_guard<std::mutex> hold(logLock);
        support = 0x0101;
        adapters = 1;
        inquiryAnswer = HBLX_COMPLETE;
        answer = Answer::kAtOnce;
        keepHeld = false;
        failEvery = 0;
        outcome = Outcome{};
        failing = Outcome{};
        sent.clear();
        aborts.clear();
        // A block still held is forgotten here, not finished: its command gets no completion from
        // the fake.
        held_ = nullptr;
        count_ = 0;
    }

    // Waits until the fake's thread has nothing left to finish.
    void Drain() {
        std::unique_lock<std::mutex> hold(queueLock_);
        // An empty queue is not enough: Run takes a block off the queue before finishing it, and
        // busy_ covers that gap.
        idle_.wait(hold, [&] { return queue_.empty() && !busy_; });
    }

    size_t SentCount() {
        std::lock_guard<std::mutex> hold(logLock);
        return sent.size();
    }

    // Static because the transport's entry points are plain functions without an object; both
    // forward to the one instance.
    static uint32_t Support() { return Get().support.load(); }
    static uint32_t Send(void* raw) { return Get().Handle(raw); }

private:
    // The thread starts here and uses the mutex, queue and flags at once. They are declared before
    // worker_ and are therefore already constructed.
    FakeLibrary() : worker_([this] { Run(); }) {}
    ~FakeLibrary() {
        {
            // Set under the lock, so the worker cannot test the flag, miss the change and then
            // sleep through the wake-up. The inner block releases the lock before the join,
            // because the worker needs it to leave its wait.
            std::lock_guard<std::mutex> hold(queueLock_);
            stop_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    // Ends a block the way the library's contract asks. Callers must not hold logLock or
    // queueLock_ when notify is set, because the notification can run transport and test code on
    // this thread.
    static void Finish(HblxExecBlock* b, const Outcome& o, bool notify) {
        b->hostStatus = o.hostStatus;
        b->targetStatus = o.targetStatus;
        std::memcpy(b->sense, o.sense, sizeof b->sense);
        // The release store comes after the other fields, so a thread that sees the final status
        // with an acquire load also sees the host status, target status and sense.
        std::atomic_ref<uint8_t>(b->status).store(o.status, std::memory_order_release);
        // Only after the status is stored; a waiter woken earlier could still find the block
        // pending.
        if (notify) Notify(b);
    }

    // The completion field holds a file descriptor or a function address, and the flags say which.
    // A block with neither flag, as a synchronous command sends, gets no notification.
    static void Notify(HblxExecBlock* b) {
        if (b->flags & HBLX_FLAG_EVENT) {
            // An eventfd takes exactly eight bytes and adds the value to its counter.
            uint64_t one = 1;
            ssize_t n = write(static_cast<int>(b->completion), &one, sizeof one);
            (void)n;
        } else if (b->flags & HBLX_FLAG_POSTING) {
            // Runs on the thread that called Finish: the worker for kLater, the sender for
            // kAtOnceNotify, the aborting thread for a held block.
            reinterpret_cast<HblxPostRoutine>(b->completion)(b);
        }
    }

    // Plays the library's single send entry. The first byte of the raw block tells its type, so it
    // is read before any cast. Inquiries and aborts return early and are not logged in sent or
    // counted for failEvery.
    uint32_t Handle(void* raw) {
        auto* head = static_cast<uint8_t*>(raw);
        if (head[0] == HBLX_CMD_HA_INQUIRY) {
            auto* q = static_cast<HblxInquiryBlock*>(raw);
            q->adapterCount = adapters;
            q->status = inquiryAnswer;
            return q->status;
        }
        if (head[0] == HBLX_CMD_ABORT) {
            auto* a = static_cast<HblxAbortBlock*>(raw);
            HblxExecBlock* target = nullptr;
            {
                std::lock_guard<std::mutex> hold(logLock);
                aborts.push_back(a->target);
                // The swap moves the held block to target and leaves held_ null, so a second abort
                // of the same block finds nothing to finish. Under keepHeld the abort is only
                // logged.
                if (held_ == a->target && !keepHeld) std::swap(target, held_);
            }
            // Outside the lock, since a notified completion may send again and Handle would then
            // need logLock.
            if (target) {
                Outcome aborted;
                aborted.status = HBLX_ABORTED;
                Finish(target, aborted, true);
            }
            // The abort itself succeeds even if the block stays held, so its status alone does not
            // prove that the command ended.
            a->status = HBLX_COMPLETE;
            return HBLX_COMPLETE;
        }
        auto* b = static_cast<HblxExecBlock*>(raw);
        Outcome o;
        {
            std::lock_guard<std::mutex> hold(logLock);
            // Copied before any answer is written, so the log shows the block as the transport
            // filled it.
            sent.push_back(*b);
            ++count_;
            // The count includes every execute block since Reset. With failEvery at 3, sends 3, 6
            // and 9 get the failing outcome.
            o = failEvery && count_ % failEvery == 0 ? failing : outcome;
        }
        switch (answer.load()) {
            case Answer::kAtOnce: Finish(b, o, false); return b->status;
            // The notification arrives before the send returns, so the transport sees both a
            // completion and a finished answer for one command.
            case Answer::kAtOnceNotify: Finish(b, o, true); return b->status;
            case Answer::kHold: {
                std::lock_guard<std::mutex> hold(logLock);
                // There is one slot: holding another block replaces the earlier one, which an
                // abort can then no longer finish.
                held_ = b;
                return HBLX_PENDING;
            }
            case Answer::kLater: {
                std::lock_guard<std::mutex> hold(queueLock_);
                // The outcome travels with the block, so a later change of settings does not alter
                // commands already queued.
                queue_.push_back({b, o});
                wake_.notify_all();
                return HBLX_PENDING;
            }
        }
        // No enumerator gets here; it gives the function a return value on every path.
        return HBLX_PENDING;
    }

    void Run() {
        std::unique_lock<std::mutex> hold(queueLock_);
        for (;;) {
            wake_.wait(hold, [&] { return stop_ || !queue_.empty(); });
            // Checked before the queue, so blocks still queued at process exit are dropped.
            if (stop_) return;
            auto [b, o] = queue_.front();
            queue_.pop_front();
            // Set before the lock is released, so Drain cannot see an empty queue and take the
            // fake for idle while this block is still being finished.
            busy_ = true;
            // Finishing without the lock lets a completion send again, which under kLater takes
            // the same lock to queue the block.
            hold.unlock();
            Finish(b, o, true);
            hold.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    // The block kept by kHold, or null. Guarded by logLock.
    HblxExecBlock* held_ = nullptr;
    int count_ = 0;
    std::mutex queueLock_;
    std::condition_variable wake_, idle_;
    std::deque<std::pair<HblxExecBlock*, Outcome>> queue_;
    bool busy_ = false;
    bool stop_ = false;
    // Declared last, so everything the thread uses is constructed before it starts.
    std::thread worker_;
};

// Packed fields are read by value.
uintptr_t Completion(const HblxExecBlock& b) { return b.completion; }
uint8_t* Buffer(const HblxExecBlock& b) { return b.dataBuffer; }

// The driver side of a posted command: the completion wrapper stores the
// mapped result and tells the test.
std::promise<void>* g_completed = nullptr;
// Atomic because posted completions add to it on the fake's thread while the test reads it.
std::atomic<int> g_completions{0};

// Status 0 becomes success and every other status is packed behind the general SCSI error. The
// transport calls it through mapStatus, so the status is read with ScsiLoadStatus rather than
// directly.
EngineError MapForTest(ScsiRequest* r) {
    uint16_t s = ScsiLoadStatus(r);
    return s ? MakeEngineError(kErrScsi, s) : kErrOk;
}

void CompletionWrapper(ScsiRequest* r) {
    // The result goes in before the count and the promise, so a test woken by the promise finds
    // both already updated.
    ScsiStoreResult(r, static_cast<int32_t>(r->mapStatus(r)));
    g_completions.fetch_add(1);
    // A promise can be fulfilled once; a second completion of the same command would throw here
    // instead of passing unseen.
    if (g_completed) g_completed->set_value();
}

// Gives every test a loaded transport bound to the fake and a request ready to send: a 2048-byte
// READ(10) for target 3 with no completion, which makes it synchronous until a test sets one.
class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        FakeLibrary::Get().Reset();
        // Has to come before the load, which otherwise looks for a library file.
        ScsiUseEntryPoints(&FakeLibrary::Support, &FakeLibrary::Send);
        ASSERT_TRUE(ScsiLoadInterface());
        std::memset(&req_, 0, sizeof req_);
        req_.transport = ScsiNewRequest();
        ASSERT_NE(req_.transport, nullptr);
        req_.buffer = data_;
        req_.bufferSize = sizeof data_;
        req_.hostAdapter = 0;
        req_.target = 3;
        req_.lun = 0;
        req_.cdbLength = 10;
        req_.cdb[0] = 0x28;  // READ(10)
        req_.transferLength = 2048;
        req_.direction = kScsiDataIn;
        req_.timeoutSeconds = 10;
        req_.mapStatus = &MapForTest;
        // Process-wide like the fake, so counts from an earlier test have to be cleared.
        g_completions = 0;
    }
    void TearDown() override {
        // First, because the worker may still write to a block inside the transport request that
        // is freed next.
        FakeLibrary::Get().Drain();
        ScsiFreeRequest(req_.transport);
        ScsiUnloadInterface();
        // Takes the fake's entry points out again, so later tests do not inherit the binding.
        ScsiUseEntryPoints(nullptr, nullptr);
    }

    // Waits for an event-notified request the way the writer thread does.
    void WaitDone(ScsiRequest* r) {
        // True means still outstanding after the given time, so this returns only once the command
        // has left the library.
        while (ScsiWaitRequest(r, 30000)) {
        }
    }

    ScsiRequest req_;
    uint8_t data_[2048];
};

TEST(TransportMap, StatusTable) {
    struct Case {
        uint8_t status, host, target;
        // The expected transport status. In the rows with status 0x04 the host status decides
        // first: host 0x01 with target 2 gives 5, while target 2 alone gives 2, the check
        // condition. Statuses with no meaning of their own, such as 0x05 and 0x7F, give 15.
        uint16_t want;
    } cases[] = {
        {0x00, 0, 0, 16}, {0x01, 0, 0, 0},     {0x02, 0, 0, 10},    {0x03, 0, 0, 20},
        {0x80, 0, 0, 19}, {0x81, 0, 0, 11},    {0x82, 0, 0, 18},    {0xE0, 0, 0, 12},
        {0xE4, 0, 0, 17}, {0xE5, 0, 0, 13},    {0xE6, 0, 0, 14},    {0x05, 0, 0, 15},
        {0x7F, 0, 0, 15}, {0x04, 0x11, 0, 6},  {0x04, 0x12, 0, 7},  {0x04, 0x13, 0, 8},
        {0x04, 0x14, 0, 9}, {0x04, 0x01, 2, 5}, {0x04, 0, 0, 0},    {0x04, 0, 2, 2},
        {0x04, 0, 8, 3},  {0x04, 0, 0x18, 4},  {0x04, 0, 0x22, 5},
    };
    for (const Case& c : cases) {
        HblxExecBlock b{};
        b.status = c.status;
        b.hostStatus = c.host;
        b.targetStatus = c.target;
        // The block's sense bytes run from 0xA0 to 0xAF and the request's start at 0x55, so both a
        // partial copy and an unwanted one show.
        for (int i = 0; i < 16; ++i) b.sense[i] = static_cast<uint8_t>(0xA0 + i);
        ScsiRequest r{};
        std::memset(r.sense, 0x55, sizeof r.sense);
        EXPECT_EQ(ScsiMapStatus(&r, &b), c.want)
            << int(c.status) << "/" << int(c.host) << "/" << int(c.target);
        // Only a check condition copies the sense area, all 16 bytes of it.
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(r.sense[i], c.want == 2 ? 0xA0 + i : 0x55) << int(c.status);
    }
}

TEST(TransportLoad, RefusedWithoutAUsableLibrary) {
    // With no entry points bound, the load has to go to the file named by the environment
    // variable, which does not exist.
    ScsiUseEntryPoints(nullptr, nullptr);
    ScsiUnloadInterface();
    setenv("ORV_HBLX_LIBRARY", "/nonexistent/libwnhblx32.so", 1);
    EXPECT_FALSE(ScsiLoadInterface());
    EXPECT_EQ(ScsiNewRequest(), nullptr);
    unsetenv("ORV_HBLX_LIBRARY");

    // A support answer without 1 in bits 8-15 is no usable library.
    FakeLibrary::Get().Reset();
    // Bits 8-15 hold 2 here. The 0x01FF below has 1 there and is accepted, so the low byte plays
    // no part in the decision.
    FakeLibrary::Get().support = 0x0201;
    ScsiUseEntryPoints(&FakeLibrary::Support, &FakeLibrary::Send);
    EXPECT_FALSE(ScsiLoadInterface());
    FakeLibrary::Get().support = 0x01FF;
    EXPECT_TRUE(ScsiLoadInterface());
    ScsiUnloadInterface();
    ScsiUseEntryPoints(nullptr, nullptr);

    ScsiRequest r{};
    EXPECT_EQ(ScsiExecute(&r), kTsFailedInit);  // no transport request: nothing sent
}

TEST_F(Transport, CountAdaptersMarksAtMostEight) {
    uint8_t present[8];
    // More adapters than the array has places: all eight are marked and the count must not run
    // past the end.
    FakeLibrary::Get().adapters = 12;
    EXPECT_EQ(ScsiCountAdapters(present), 0);
    for (uint8_t p : present) EXPECT_EQ(p, 1);
    FakeLibrary::Get().adapters = 2;
    EXPECT_EQ(ScsiCountAdapters(present), 0);
    const uint8_t two[8] = {1, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(present, two, 8));
    // A failed inquiry comes back as a transport status, not as zero adapters.
    FakeLibrary::Get().inquiryAnswer = HBLX_INVALID_HA;
    EXPECT_EQ(ScsiCountAdapters(present), kTsInvalidAdapter);
}

TEST_F(Transport, SynchronousCommandFillsTheBlock) {
    EXPECT_EQ(ScsiExecute(&req_), kTsOk);
    EXPECT_EQ(req_.status, kTsOk);
    // Must hold before the first log entry is read below.
    ASSERT_EQ(FakeLibrary::Get().SentCount(), 1u);
    const HblxExecBlock b = FakeLibrary::Get().sent[0];
    EXPECT_EQ(b.command, HBLX_CMD_EXEC_SCSI);
    EXPECT_EQ(b.flags, HBLX_FLAG_DATA_IN);
    EXPECT_EQ(b.target, 3);
    EXPECT_EQ(uint32_t{b.dataLength}, 2048u);
    EXPECT_EQ(Buffer(b), data_);
    // 14 sense bytes are asked for, although block and request have room for 16 and the status
    // mapping copies all 16.
    EXPECT_EQ(b.senseLength, 14);
    EXPECT_EQ(b.cdbLength, 10);
    EXPECT_EQ(b.cdb[0], 0x28);
    // A synchronous command names neither an event nor a routine; the transport watches the status
    // byte itself.
    EXPECT_EQ(Completion(b), 0u);

    req_.direction = kScsiDataOut;
    ScsiExecute(&req_);
    // Neither in nor out: the command still goes out, with no direction flag.
    req_.direction = 7;
    ScsiExecute(&req_);
    EXPECT_EQ(FakeLibrary::Get().sent[1].flags, HBLX_FLAG_DATA_OUT);
    EXPECT_EQ(FakeLibrary::Get().sent[2].flags, 0);
}

TEST_F(Transport, CheckConditionCopiesSense) {
    Outcome& o = FakeLibrary::Get().outcome;
    o.status = HBLX_ERROR;
    o.targetStatus = HBLX_TARGET_CHECK;
    o.sense[2] = 0x05;
    o.sense[12] = 0x24;
    // Lies beyond the 14 bytes asked for and shows that the copy covers the whole area.
    o.sense[15] = 0x77;
    EXPECT_EQ(ScsiExecute(&req_), kTsCheckCondition);
    EXPECT_EQ(req_.sense[2], 0x05);
    EXPECT_EQ(req_.sense[12], 0x24);
    EXPECT_EQ(req_.sense[15], 0x77);
}

TEST_F(Transport, SynchronousCommandFinishedByAnotherThread) {
    FakeClock clock;
    // Fake time stands still, so a slow worker thread cannot turn this into a time-out.
    clock.SetYieldStep(0);
    ScopedClock use(&clock);
    FakeLibrary::Get().answer = Answer::kLater;
    EXPECT_EQ(ScsiExecute(&req_), kTsOk);
    EXPECT_TRUE(FakeLibrary::Get().aborts.empty());
}

TEST_F(Transport, TimeOutAbortsTheHeldCommand) {
    struct Case {
        int32_t seconds;
        uint64_t limitMs;
    } cases[] = {{10, 10000}, {-1, 300000}};
    // Ten seconds give a limit of 10000 ms; a negative time-out stands for 300000 ms, five
    // minutes. Each case resets the fake, so exactly one abort is expected every time.
    for (const Case& c : cases) {
        FakeLibrary::Get().Reset();
        FakeLibrary::Get().answer = Answer::kHold;
        FakeClock clock(0xFFFFF000u);  // the tick wraps during the wait
        // Every yield moves the clock by 100 ms, which is why the upper bound below leaves 200 ms
        // of slack.
        clock.SetYieldStep(100);
        ScopedClock use(&clock);
        req_.timeoutSeconds = c.seconds;
        EXPECT_EQ(ScsiExecute(&req_), kTsTimeout);
        EXPECT_EQ(req_.status, kTsTimeout);
        EXPECT_GE(clock.ElapsedMs(), c.limitMs);
        EXPECT_LT(clock.ElapsedMs(), c.limitMs + 200);
        ASSERT_EQ(FakeLibrary::Get().aborts.size(), 1u);
        EXPECT_EQ(FakeLibrary::Get().aborts[0], &req_.transport->block);

        // The request is free again.
        FakeLibrary::Get().answer = Answer::kAtOnce;
        EXPECT_EQ(ScsiExecute(&req_), kTsOk);
    }
}

TEST_F(Transport, EventCompletionOnAnotherThread) {
    FakeClock clock;
    ScopedClock use(&clock);
    FakeLibrary::Get().answer = Answer::kLater;
    req_.completion = &CompletionWrapper;
    EXPECT_EQ(ScsiExecuteEvent(&req_), kTsOk);
    EXPECT_EQ(req_.eventMarker, 0);
    // A reference into the log: use it before the next send, which may reallocate the vector.
    const HblxExecBlock& b = FakeLibrary::Get().sent[0];
    EXPECT_EQ(b.flags, HBLX_FLAG_DATA_IN | HBLX_FLAG_EVENT);
    // The block carries the descriptor of the request's own event.
    EXPECT_EQ(Completion(b), static_cast<uintptr_t>(req_.transport->event));

    WaitDone(&req_);
    EXPECT_EQ(ScsiLoadStatus(&req_), kTsOk);
    EXPECT_EQ(g_completions, 0);  // events do not call the completion
    EXPECT_FALSE(ScsiFindPending(&req_));
    // The event was reset: a second wait does not see a stale signal.
    EXPECT_FALSE(ScsiWaitRequest(&req_, 30000));

    // The next command goes out.
    FakeLibrary::Get().outcome.status = HBLX_ERROR;
    FakeLibrary::Get().outcome.hostStatus = HBLX_HOST_SELECTION_TIMEOUT;
    EXPECT_EQ(ScsiExecuteEvent(&req_), kTsOk);
    WaitDone(&req_);
    EXPECT_EQ(ScsiLoadStatus(&req_), kTsSelectionTimeout);
}

TEST_F(Transport, PostedCompletionOnAnotherThread) {
    FakeLibrary::Get().answer = Answer::kLater;
    FakeLibrary::Get().outcome.status = HBLX_ERROR;
    FakeLibrary::Get().outcome.targetStatus = HBLX_TARGET_BUSY;
    std::promise<void> done;
    // Set before the send, because the worker may post the completion before ScsiExecute returns.
    g_completed = &done;
    req_.completion = &CompletionWrapper;
    // A value that the mapped result cannot equal, so the check below proves that the completion
    // stored one.
    req_.result = -1;
    // Only says that the command was sent. The busy status arrives with the completion.
    EXPECT_EQ(ScsiExecute(&req_), kTsOk);
    const HblxExecBlock& b = FakeLibrary::Get().sent[0];
    EXPECT_EQ(b.flags, HBLX_FLAG_DATA_IN | HBLX_FLAG_POSTING);
    EXPECT_EQ(Completion(b), reinterpret_cast<uintptr_t>(&ScsiPostRoutine));
    done.get_future().wait();
    // The promise is local to this test, so the global pointer must not outlive it.
    g_completed = nullptr;
    EXPECT_EQ(ScsiLoadStatus(&req_), kTsBusy);
    EXPECT_EQ(static_cast<uint32_t>(ScsiLoadResult(&req_)), MakeEngineError(kErrScsi, kTsBusy));
    EXPECT_EQ(g_completions, 1);
    EXPECT_FALSE(ScsiFindPending(&req_));
}

TEST_F(Transport, SecondCommandWhileOutstandingAnswers16) {
    FakeLibrary::Get().answer = Answer::kHold;
    req_.completion = &CompletionWrapper;
    EXPECT_EQ(ScsiExecuteEvent(&req_), kTsOk);
    EXPECT_EQ(ScsiExecuteEvent(&req_), kTsPending);
    // Without a completion the command would be synchronous, but the block is still in the
    // library's hands, so this form is refused too.
    req_.completion = nullptr;
    EXPECT_EQ(ScsiExecute(&req_), kTsPending);
    // Neither refused command reached the library, which would otherwise have been handed a block
    // it still owned.
    EXPECT_EQ(FakeLibrary::Get().SentCount(), 1u);

    // Still outstanding: the wait answers true and the fake clock moved.
    FakeClock clock;
    ScopedClock use(&clock);
    EXPECT_TRUE(ScsiWaitRequest(&req_, 30000));
    EXPECT_EQ(clock.ElapsedMs(), 30000u);

    // Aborting the held command lets it finish as aborted.
    HblxAbortBlock abort{};
    abort.command = HBLX_CMD_ABORT;
    abort.target = &req_.transport->block;
    // Goes straight to the fake and bypasses the transport, so the block ends as the library
    // reports it and not as a time-out.
    FakeLibrary::Send(&abort);
    WaitDone(&req_);
    EXPECT_EQ(ScsiLoadStatus(&req_), kTsAborted);
    FakeLibrary::Get().answer = Answer::kAtOnce;
    EXPECT_EQ(ScsiExecute(&req_), kTsOk);
}

// Regression: an asynchronous command that the library finished within the
// send stayed registered, and every later command answered 16.
TEST_F(Transport, AsynchronousAnsweredCompleteAtOnceIsTaken) {
    struct Case {
        Answer answer;
        bool event;
        // How often the completion must run per command: once for posted commands, whoever
        // finishes them, and not at all for event-notified ones.
        int completions;
    } cases[] = {
        {Answer::kAtOnce, false, 1},        // the transport completes it
        {Answer::kAtOnceNotify, false, 1},  // the posting routine did; not twice
        {Answer::kAtOnce, true, 0},
        {Answer::kAtOnceNotify, true, 0},
    };
    for (const Case& c : cases) {
        FakeLibrary::Get().Reset();
        FakeLibrary::Get().answer = c.answer;
        g_completions = 0;
        req_.completion = &CompletionWrapper;
        req_.result = -1;
        uint16_t s = c.event ? ScsiExecuteEvent(&req_) : ScsiExecute(&req_);
        EXPECT_EQ(s, kTsOk);
        EXPECT_FALSE(ScsiFindPending(&req_));
        EXPECT_EQ(g_completions, c.completions);
        if (!c.event) {
            EXPECT_EQ(ScsiLoadResult(&req_), 0);
        }
        // With a zero wait this only asks whether the command is still registered.
        EXPECT_FALSE(ScsiWaitRequest(&req_, 0));
        s = c.event ? ScsiExecuteEvent(&req_) : ScsiExecute(&req_);
        EXPECT_EQ(s, kTsOk);
        // Both commands reached the library, so the first left nothing behind that blocks the
        // second.
        EXPECT_EQ(FakeLibrary::Get().SentCount(), 2u);
    }
}

TEST_F(Transport, RefusedAsynchronousCommandLeavesNoEntry) {
    FakeLibrary::Get().outcome.status = HBLX_NO_DEVICE;
    req_.completion = &CompletionWrapper;
    // A refusal within the send comes back directly from the call, so the caller has nothing to
    // wait for.
    EXPECT_EQ(ScsiExecuteEvent(&req_), kTsNoDevice);
    EXPECT_FALSE(ScsiFindPending(&req_));
    FakeLibrary::Get().outcome.status = HBLX_COMPLETE;
    EXPECT_EQ(ScsiExecuteEvent(&req_), kTsOk);
}

TEST_F(Transport, WaitWithoutEntryAnswersAtOnce) {
    FakeClock clock;
    ScopedClock use(&clock);
    EXPECT_FALSE(ScsiWaitRequest(&req_, 30000));
    // No fake time passed: without a pending entry the wait does not even start.
    EXPECT_EQ(clock.ElapsedMs(), 0u);
    // A request without a transport counts as not outstanding either.
    ScsiRequest bare{};
    EXPECT_FALSE(ScsiWaitRequest(&bare, 30000));
}

TEST_F(Transport, PostingRoutineIgnoresUnknownBlocks) {
    ScsiPostRoutine(nullptr);
    // A finished block that no pending entry names, as after a request was abandoned or freed; it
    // must complete nothing.
    HblxExecBlock stray{};
    stray.target = 9;
    stray.status = HBLX_COMPLETE;
    ScsiPostRoutine(&stray);
    EXPECT_EQ(g_completions, 0);
}

TEST_F(Transport, FullTableStillSends) {
    std::vector<ScsiRequest> others(kScsiPendingEntries);
    FakeLibrary::Get().answer = Answer::kHold;
    for (size_t i = 0; i < others.size(); ++i) {
        // Copies the transport pointer too, so it is replaced below; otherwise all requests would
        // share one block.
        others[i] = req_;
        // Spreads the requests over distinct units: i = 19 becomes target 3, lun 2.
        others[i].target = static_cast<uint8_t>(i % 8);
        others[i].lun = static_cast<uint8_t>(i / 8);
        others[i].transport = ScsiNewRequest();
        others[i].completion = &CompletionWrapper;
        EXPECT_EQ(ScsiExecuteEvent(&others[i]), kTsOk);
    }
    req_.completion = &CompletionWrapper;
    req_.target = 15;
    // With every entry taken the command is still sent, but ScsiFindPending does not know it
    // afterwards.
    EXPECT_EQ(ScsiExecuteEvent(&req_), kTsOk);
    EXPECT_EQ(FakeLibrary::Get().SentCount(), kScsiPendingEntries + 1u);
    EXPECT_FALSE(ScsiFindPending(&req_));
    for (auto& o : others) {
        EXPECT_TRUE(ScsiFindPending(&o));
        // Read before the free, since the descriptor is stored in the transport request.
        int event = o.transport->event;
        ScsiFreeRequest(o.transport);
        o.transport = nullptr;
        // A late completion for a freed request finds no entry.
        EXPECT_EQ(ScsiPendingStateOfEvent(event), 0);
    }
}

TEST_F(Transport, RenewKeepsTheTransportWhenTheUnitAnswers) {
    ScsiTransportRequest* before = req_.transport;
    EXPECT_EQ(ScsiRenewRequest(&req_), kErrOk);
    EXPECT_EQ(req_.transport, before);
    // Two TEST UNIT READY commands go out even when the first one is answered well.
    ASSERT_EQ(FakeLibrary::Get().SentCount(), 2u);
    for (const HblxExecBlock& b : FakeLibrary::Get().sent) {
        EXPECT_EQ(b.cdbLength, 6);  // TEST UNIT READY: six zero bytes, no data
        for (uint8_t c : b.cdb) EXPECT_EQ(c, 0);
        EXPECT_EQ(b.flags, 0);
        EXPECT_EQ(uint32_t{b.dataLength}, 0u);
    }
    // The caller's own command is put back.
    EXPECT_EQ(req_.cdbLength, 10);
    EXPECT_EQ(req_.cdb[0], 0x28);
    EXPECT_EQ(req_.transferLength, 2048u);
    EXPECT_EQ(req_.timeoutSeconds, 10);
}

TEST_F(Transport, RenewUsesATenSecondTimeOut) {
    FakeLibrary::Get().answer = Answer::kHold;
    FakeClock clock;
    clock.SetYieldStep(100);
    ScopedClock use(&clock);
    // The caller's own setting would mean five minutes for each probe; the renewal has to replace
    // it with its own.
    req_.timeoutSeconds = -1;
    EXPECT_EQ(ScsiRenewRequest(&req_), kErrOk);  // reloaded after two time-outs
    // Two probes of ten seconds each, with up to 200 ms of slack apiece. Both are aborted, hence
    // two aborts.
    EXPECT_GE(clock.ElapsedMs(), 20000u);
    EXPECT_LT(clock.ElapsedMs(), 20400u);
    EXPECT_EQ(FakeLibrary::Get().aborts.size(), 2u);
}

TEST_F(Transport, RenewReloadsAfterAFailedUnit) {
    FakeLibrary::Get().failEvery = 2;  // the second TEST UNIT READY fails
    FakeLibrary::Get().failing.status = HBLX_ERROR;
    FakeLibrary::Get().failing.targetStatus = HBLX_TARGET_CHECK;
    EXPECT_EQ(ScsiRenewRequest(&req_), kErrOk);
    ASSERT_NE(req_.transport, nullptr);
    // The reload replaces the transport request, but the caller's buffer and command must survive
    // it.
    EXPECT_EQ(req_.buffer, data_);
    EXPECT_EQ(req_.cdb[0], 0x28);
    EXPECT_STRNE(req_.transport->eventName, "");
    // The third send since Reset, so failEvery = 2 lets it pass.
    EXPECT_EQ(ScsiExecute(&req_), kTsOk);

    // When the library cannot be had again: 4572.
    FakeLibrary::Get().support = 0;
    // These are sends 4 and 5: the fourth fails and the fifth is answered. The second probe
    // decides, since a reload with support 0 could not have succeeded.
    EXPECT_EQ(ScsiRenewRequest(&req_), kErrOk);  // the unit answers: no reload
    FakeLibrary::Get().Reset();
    // After Reset, which puts a usable support answer back.
    FakeLibrary::Get().support = 0;
    FakeLibrary::Get().outcome.status = HBLX_NO_DEVICE;
    EXPECT_EQ(ScsiRenewRequest(&req_), kErrScsiFailedInit);
    // A refused renewal leaves the request without a transport, so it cannot send until it gets a
    // new one.
    EXPECT_EQ(req_.transport, nullptr);
}

// A renewal during another device's outstanding write (a source read that
// timed out during a copy) must not lose that write: it is waited for, then
// aborted, and its waiter sees how it ended instead of a success.
TEST_F(Transport, RenewWaitsForAndThenFailsAnotherDevicesWrite) {
    FakeClock clock;
    ScopedClock use(&clock);
    uint8_t data[2048] = {};
    ScsiRequest write = req_;
    // Replaces the pointer copied from req_; the write needs a block and an event of its own.
    write.transport = ScsiNewRequest();
    write.target = 4;
    write.buffer = data;
    write.cdb[0] = 0x2A;
    write.direction = kScsiDataOut;
    write.completion = &CompletionWrapper;
    FakeLibrary::Get().answer = Answer::kHold;
    ASSERT_EQ(ScsiExecuteEvent(&write), kTsOk);
    // Kept for comparison with the abort log.
    HblxExecBlock* held = &write.transport->block;

    // Affects later commands only; the write stays held. Send 1 is the write, 2 the first probe,
    // and 3 the failing second probe that forces the reload.
    FakeLibrary::Get().answer = Answer::kAtOnce;
    FakeLibrary::Get().failEvery = 3;  // the write, then the second TEST UNIT READY
    FakeLibrary::Get().failing.status = HBLX_ERROR;
    FakeLibrary::Get().failing.targetStatus = HBLX_TARGET_CHECK;
    EXPECT_EQ(ScsiRenewRequest(&req_), kErrOk);
    // The full waiting time passed before the write was aborted.
    EXPECT_GE(clock.ElapsedMs(), kScsiRenewWaitMs);
    ASSERT_EQ(FakeLibrary::Get().aborts.size(), 1u);
    EXPECT_EQ(FakeLibrary::Get().aborts[0], held);

    EXPECT_FALSE(ScsiWaitRequest(&write, 30000));
    // The waiter learns that the write was aborted; reporting success would hide lost data.
    EXPECT_EQ(ScsiLoadStatus(&write), kTsAborted);
    // The request is free again and the next write goes out.
    EXPECT_EQ(ScsiExecuteEvent(&write), kTsOk);
    WaitDone(&write);
    EXPECT_EQ(ScsiLoadStatus(&write), kTsOk);
    ScsiFreeRequest(write.transport);
}

TEST_F(Transport, RenewRefusedWhileALibraryKeepsAnAbortedWrite) {
    FakeClock clock;
    ScopedClock use(&clock);
    ScsiRequest write = req_;
    write.transport = ScsiNewRequest();
    write.target = 4;
    write.completion = &CompletionWrapper;
    FakeLibrary::Get().answer = Answer::kHold;
    // Aborts are now answered as complete while the block itself never finishes.
    FakeLibrary::Get().keepHeld = true;
    ASSERT_EQ(ScsiExecuteEvent(&write), kTsOk);
    FakeLibrary::Get().answer = Answer::kAtOnce;
    FakeLibrary::Get().failEvery = 3;
    FakeLibrary::Get().failing.status = HBLX_ERROR;
    FakeLibrary::Get().failing.targetStatus = HBLX_TARGET_CHECK;
    // The library cannot be reloaded while it still owns the write's block, so the renewal fails
    // instead.
    EXPECT_EQ(ScsiRenewRequest(&req_), kErrScsiFailedInit);
    // Bounded by both waits, the one before the abort and the one after it, plus a second of
    // slack.
    EXPECT_LT(clock.ElapsedMs(), kScsiRenewWaitMs + kScsiAbortWaitMs + 1000);
    // The write is still the library's: still outstanding, never counted done.
    EXPECT_TRUE(ScsiFindPending(&write));
    EXPECT_TRUE(ScsiWaitRequest(&write, 1000));
    // Ends the write although the library never gave its block back, so no entry is pending when
    // the transport request is freed.
    ScsiAbandonRequest(&write, 1000);
    ScsiFreeRequest(write.transport);
}

// Abandoning a posted command: completed once, as timed out, whether the
// library gives the aborted block back or keeps it.
TEST_F(Transport, AbandonedRequestEndsAsTimedOutOnce) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "library keeps the block" : "library gives it back");
        FakeClock clock;
        ScopedClock use(&clock);
        FakeLibrary::Get().Reset();
        FakeLibrary::Get().answer = Answer::kHold;
        FakeLibrary::Get().keepHeld = keep;
        g_completions = 0;
        req_.completion = &CompletionWrapper;
        req_.result = -1;
        ASSERT_EQ(ScsiExecute(&req_), kTsOk);
        // Remembered to see whether the request gets a new transport.
        ScsiTransportRequest* before = req_.transport;
        HblxExecBlock* block = &before->block;
        ScsiAbandonRequest(&req_, kScsiAbortWaitMs);
        // Reported as a time-out in both cases, even where the library itself ended the block as
        // aborted.
        EXPECT_EQ(ScsiLoadStatus(&req_), kTsTimeout);
        EXPECT_EQ(static_cast<uint32_t>(ScsiLoadResult(&req_)), MakeEngineError(kErrScsi, kTsTimeout));
        EXPECT_EQ(g_completions, 1);  // the library's late posting found no entry
        EXPECT_FALSE(ScsiFindPending(&req_));
        ASSERT_EQ(FakeLibrary::Get().aborts.size(), 1u);
        EXPECT_EQ(FakeLibrary::Get().aborts[0], block);
        // Replaced only when the library keeps the block: the block is part of the transport
        // request, so it must not be reused while the library may still write to it.
        EXPECT_EQ(req_.transport != before, keep);
        ASSERT_NE(req_.transport, nullptr);
        // The request can be used again.
        FakeLibrary::Get().answer = Answer::kAtOnce;
        // Makes the next command synchronous, so its status comes straight from the call.
        req_.completion = nullptr;
        EXPECT_EQ(ScsiExecute(&req_), kTsOk);
    }
}

}  // namespace

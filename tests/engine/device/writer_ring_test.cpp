// The writer ring with a scripted drive in place of the driver's write and
// status operations. The drive can hold a write until the test releases it,
// so "the ring is full" and "the writer is busy" are states the test builds
// rather than waits for. Time is the fake clock's: every wait of the ring
// goes through it, so nothing here sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <latch>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/engine_error.h"
#include "engine/device/scsi_transport.h"
#include "engine/device/writer_ring.h"
#include "tests/engine/device/event_clock.h"

namespace {

constexpr uint32_t kBufferBytes = 256;

class ScriptedDrive {
public:
    struct Call {
        std::vector<uint8_t> data;
        uint32_t sectors;
        uint8_t retry;
    };

    // Write number `index` (counted from 0 over every call) blocks until
    // Release.
    void HoldAt(int index) {
        std::lock_guard<std::mutex> lock(m_);
        holdAt_ = index;
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(m_);
        holdAt_ = -1;
        calls_.clear();
        requests_.clear();
        startFailures_.clear();
        statusAnswers_.clear();
    }
    void FailStartAt(int index, EngineError code) { startFailures_[index] = code; }
    void FailStatusAt(int index, EngineError code) { statusAnswers_[index] = code; }

    void WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return holding_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_);
        holdAt_ = -1;
        cv_.notify_all();
    }

    EngineError Write(uint8_t* buffer, uint32_t sectors, uint8_t retry) {
        std::unique_lock<std::mutex> lock(m_);
        int index = static_cast<int>(calls_.size());
        if (index == holdAt_) {
            holding_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return holdAt_ != index; });
            holding_ = false;
        }
        // Read only now: the buffer must still be the ring's after the hold.
        calls_.push_back(Call{std::vector<uint8_t>(buffer, buffer + kBufferBytes), sectors, retry});
        auto failure = startFailures_.find(index);
        return failure == startFailures_.end() ? kErrOk : failure->second;
    }

    EngineError Status(ScsiRequest* request) {
        std::lock_guard<std::mutex> lock(m_);
        requests_.push_back(request);
        auto answer = statusAnswers_.find(static_cast<int>(calls_.size()) - 1);
        return answer == statusAnswers_.end() ? kErrOk : answer->second;
    }

    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(m_);
        return calls_;
    }
    std::vector<ScsiRequest*> StatusRequests() {
        std::lock_guard<std::mutex> lock(m_);
        return requests_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int holdAt_ = -1;
    bool holding_ = false;
    std::vector<Call> calls_;
    std::vector<ScsiRequest*> requests_;
    std::map<int, EngineError> startFailures_;
    std::map<int, EngineError> statusAnswers_;
};

// The contents the producer puts into its n-th buffer.
void Fill(uint8_t* buffer, int n) {
    for (uint32_t i = 0; i < kBufferBytes; ++i) buffer[i] = static_cast<uint8_t>(n * 7 + i);
}
std::vector<uint8_t> Expected(int n) {
    std::vector<uint8_t> bytes(kBufferBytes);
    Fill(bytes.data(), n);
    return bytes;
}

class WriterRingTest : public ::testing::Test {
protected:
    void TearDown() override {
        drive_.Release();
        WrStop();
        WrUseWaitFunction({});
    }

    uint32_t Start(uint16_t count, ScsiRequest* request = nullptr,
                   uint32_t bufferBytes = kBufferBytes) {
        return WrStart([this](uint8_t* b, uint32_t s, uint8_t r) { return drive_.Write(b, s, r); },
                       [this](ScsiRequest* q) { return drive_.Status(q); }, bufferBytes, count,
                       &buffer_, &written_, &filled_, &final_, request, kErrUnitBusyReissue);
    }

    // Fills the current buffer as the producer's n-th and queues it.
    int32_t Queue(int n, uint32_t sectors) {
        Fill(buffer_, n);
        return WrSubmit(sectors, &buffer_);
    }

    // The producer's end of a run: the end mark, then the writer's end.
    int32_t Finish() {
        int32_t answer = WrSubmitWait(0, &buffer_, {});
        if (answer != 0) return answer;
        int32_t code = -1;
        while (WrIsRunning(&code)) WrWaitWriter(1000);
        return code;
    }

    FakeClock clock_;
    ScopedClock scoped_{&clock_};
    ScriptedDrive drive_;
    uint8_t* buffer_ = nullptr;
    uint32_t written_ = 0xDEAD;
    int32_t filled_ = -5;
    int32_t final_ = -5;
};

TEST_F(WriterRingTest, RingSizeIsClampedAndRingsThatCannotAdvanceAreRefused) {
    struct Case {
        uint16_t count;
        uint32_t bufferBytes;
        uint32_t made;
    } cases[] = {
        {0, kBufferBytes, 0},   // nothing to write into
        {1, kBufferBytes, 0},   // the producer's slot only: never advances
        {2, kBufferBytes, 2},
        {32, kBufferBytes, 32},
        {600, kBufferBytes, 500},
        {32, 0, 0},             // buffers of no bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << ", bytes " << c.bufferBytes);
        buffer_ = reinterpret_cast<uint8_t*>(1);
        uint32_t made = Start(c.count, nullptr, c.bufferBytes);
        EXPECT_EQ(made & 0xFFFF, c.made);
        int32_t code = 77;
        if (c.made == 0) {
            EXPECT_EQ(buffer_, nullptr);
            EXPECT_FALSE(WrIsRunning(&code));
            EXPECT_EQ(code, 77);
            // A refused ring answers a failure, not "full" for ever.
            uint8_t* next = reinterpret_cast<uint8_t*>(1);
            EXPECT_EQ(WrSubmit(100, &next), static_cast<int32_t>(kErrWriteProcess));
            EXPECT_EQ(next, nullptr);
        } else {
            ASSERT_NE(buffer_, nullptr);
            EXPECT_EQ(WrLoadCounter(&written_), 0u);
            EXPECT_EQ(WrLoadCounter(&filled_), 0);
            EXPECT_EQ(WrLoadCounter(&final_), 0);
            EXPECT_EQ(Finish(), 0);
        }
        WrStop();
    }
    EXPECT_TRUE(drive_.Calls().empty());
}

TEST_F(WriterRingTest, ThirtySecondSubmitWaitsUntilTheWriterFreesASlot) {
    ASSERT_EQ(Start(32), 32u);
    drive_.HoldAt(0);
    std::vector<uint8_t*> handed{buffer_};
    for (int n = 0; n < 31; ++n) {
        ASSERT_EQ(Queue(n, 10), 0) << "buffer " << n;
        handed.push_back(buffer_);
    }
    drive_.WaitUntilHeld();

    // One slot written, thirty waiting behind it, one being filled.
    uint8_t* current = buffer_;
    EXPECT_EQ(Queue(31, 10), kWrRingFull);
    EXPECT_EQ(buffer_, current);
    EXPECT_EQ(WrLoadCounter(&filled_), 30);
    EXPECT_EQ(WrLoadCounter(&written_), 0u);

    int waits = 0;
    int32_t answer = WrSubmitWait(10, &buffer_, [&] {
        if (++waits == 1) drive_.Release();
        return 0;
    });
    EXPECT_EQ(answer, 0);
    EXPECT_GE(waits, 1);
    // The 32nd buffer handed out is slot 0's, which has just been written.
    EXPECT_EQ(buffer_, handed[0]);
    for (size_t i = 1; i < handed.size(); ++i) EXPECT_NE(handed[i], handed[i - 1]);

    EXPECT_EQ(Finish(), 0);
    std::vector<ScriptedDrive::Call> calls = drive_.Calls();
    ASSERT_EQ(calls.size(), 32u);
    for (int n = 0; n < 32; ++n) EXPECT_EQ(calls[n].data, Expected(n)) << "buffer " << n;
    EXPECT_EQ(WrLoadCounter(&written_), 320u);
    EXPECT_EQ(WrLoadCounter(&filled_), 0);
}

TEST_F(WriterRingTest, BuffersReachTheDriveInOrderWithTheirContents) {
    ASSERT_EQ(Start(8), 8u);
    uint32_t total = 0;
    for (int n = 0; n < 200; ++n) {
        Fill(buffer_, n);
        uint32_t sectors = static_cast<uint32_t>(n % 16 + 1);
        total += sectors;
        ASSERT_EQ(WrSubmitWait(sectors, &buffer_, {}), 0) << "buffer " << n;
        ASSERT_NE(buffer_, nullptr);
    }
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(final_, 0);

    std::vector<ScriptedDrive::Call> calls = drive_.Calls();
    ASSERT_EQ(calls.size(), 200u);
    for (int n = 0; n < 200; ++n) {
        EXPECT_EQ(calls[n].sectors, static_cast<uint32_t>(n % 16 + 1)) << "buffer " << n;
        EXPECT_EQ(calls[n].retry, 0) << "buffer " << n;
        EXPECT_EQ(calls[n].data, Expected(n)) << "buffer " << n;
    }
    EXPECT_EQ(WrLoadCounter(&written_), total);

    // The run is over: nothing can be queued any more.
    uint8_t* next = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(WrSubmit(5, &next), static_cast<int32_t>(kErrWriteProcess));
    EXPECT_EQ(next, nullptr);
}

TEST_F(WriterRingTest, FailureOfTheSixthWriteStopsTheProducerWithItsCode) {
    const EngineError failure = MakeEngineError(kErrScsi, kTsCheckCondition, 0x0C);
    struct Case {
        const char* name;
        bool atStart;       // the write could not be started at all
        uint32_t written;   // sectors handed to the drive: slots 0-4, and 5 once started
    } cases[] = {
        {"status", false, 6 * 10},
        {"start", true, 5 * 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive_.Reset();
        if (c.atStart) {
            drive_.FailStartAt(5, failure);
        } else {
            drive_.FailStatusAt(5, failure);
        }
        ASSERT_EQ(Start(32), 32u);
        // Slots 6-9 are queued behind the failing one when it fails.
        drive_.HoldAt(5);
        for (int n = 0; n < 10; ++n) ASSERT_EQ(Queue(n, 10), 0) << "buffer " << n;
        drive_.WaitUntilHeld();
        drive_.Release();
        int32_t code = 0;
        while (WrIsRunning(&code)) WrWaitWriter(1000);
        EXPECT_EQ(code, static_cast<int32_t>(failure));
        EXPECT_EQ(final_, static_cast<int32_t>(failure));

        uint8_t* next = buffer_;
        EXPECT_EQ(WrSubmit(10, &next), static_cast<int32_t>(failure));
        EXPECT_EQ(next, nullptr);
        EXPECT_EQ(drive_.Calls().size(), 6u);
        EXPECT_EQ(WrLoadCounter(&written_), c.written);
        WrStop();
    }
}

TEST_F(WriterRingTest, BusyUnitRewritesTheSameBufferUntilItSucceeds) {
    drive_.FailStatusAt(1, MakeEngineError(kErrUnitBusyReissue, 0, 0x04));
    drive_.FailStatusAt(2, kErrUnitBusyReissue);
    ASSERT_EQ(Start(4), 4u);
    for (int n = 0; n < 3; ++n) ASSERT_EQ(WrSubmitWait(n + 1, &buffer_, [] { return 0; }), 0);
    EXPECT_EQ(Finish(), 0);

    std::vector<ScriptedDrive::Call> calls = drive_.Calls();
    ASSERT_EQ(calls.size(), 5u);
    const struct {
        int buffer;
        uint8_t retry;
    } expected[] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {2, 0}};
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "write " << i);
        EXPECT_EQ(calls[i].sectors, static_cast<uint32_t>(expected[i].buffer + 1));
        EXPECT_EQ(calls[i].retry, expected[i].retry);
    }
    // Rewritten sectors reach the disc once.
    EXPECT_EQ(WrLoadCounter(&written_), 1u + 2u + 3u);
}

TEST_F(WriterRingTest, EndMarkAsFirstSubmitEndsWithoutWriting) {
    ASSERT_EQ(Start(32), 32u);
    EXPECT_EQ(Finish(), 0);
    EXPECT_TRUE(drive_.Calls().empty());
    EXPECT_EQ(written_, 0u);
    EXPECT_EQ(final_, 0);
}

TEST_F(WriterRingTest, CancelFromTheProgressCallbackLetsTheQueuedBuffersBeWritten) {
    ASSERT_EQ(Start(4), 4u);
    drive_.HoldAt(0);
    for (int n = 0; n < 3; ++n) ASSERT_EQ(Queue(n, 10), 0);
    drive_.WaitUntilHeld();

    // The buffer being filled when the user cancels is never queued.
    uint8_t* cancelled = buffer_;
    std::memset(cancelled, 0xEE, kBufferBytes);
    EXPECT_EQ(WrSubmitWait(10, &buffer_, [] { return static_cast<int32_t>(kErrCancelled); }),
              static_cast<int32_t>(kErrCancelled));
    EXPECT_EQ(buffer_, cancelled);

    drive_.Release();
    EXPECT_EQ(Finish(), 0);
    std::vector<ScriptedDrive::Call> calls = drive_.Calls();
    ASSERT_EQ(calls.size(), 3u);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(calls[n].data, Expected(n));
}

TEST_F(WriterRingTest, SlowDriveIsWaitedForInSlicesOfThirtySeconds) {
    // The producer's waits for room take real time here: on FakeClock each
    // would move the clock a second at once and could run it past the
    // writer's limit while the scripted drive still holds the write.
    test_clock::EventClock events;
    ScopedClock clock(&events);
    std::mutex m;
    std::vector<uint32_t> slices;
    WrUseWaitFunction([&](ScsiRequest*, uint32_t ms) {
        std::lock_guard<std::mutex> lock(m);
        slices.push_back(ms);
        return slices.size() % 3 != 0;  // outstanding twice, then finished
    });
    ScsiRequest request{};
    ASSERT_EQ(Start(2, &request), 2u);
    for (int n = 0; n < 2; ++n) {
        Fill(buffer_, n);
        ASSERT_EQ(WrSubmitWait(10, &buffer_, {}), 0);
    }
    EXPECT_EQ(Finish(), 0);

    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(slices, std::vector<uint32_t>(6, kWrWaitSliceMs));
    EXPECT_EQ(drive_.StatusRequests(), (std::vector<ScsiRequest*>{&request, &request}));
}

// Regression: stopping while a write was in flight freed the buffers under it.
TEST_F(WriterRingTest, StopWaitsForTheWriteInFlightAndWritesNothingMore) {
    ASSERT_EQ(Start(4), 4u);
    drive_.HoldAt(0);
    for (int n = 0; n < 3; ++n) ASSERT_EQ(Queue(n, 10), 0);
    drive_.WaitUntilHeld();

    std::atomic<bool> released{false};
    bool releasedBeforeStopEnded = false;
    std::latch stopping(1);
    std::thread stopper([&] {
        stopping.count_down();
        WrStop();
        releasedBeforeStopEnded = released.load();
    });
    stopping.wait();
    released = true;
    drive_.Release();
    stopper.join();

    EXPECT_TRUE(releasedBeforeStopEnded);
    std::vector<ScriptedDrive::Call> calls = drive_.Calls();
    ASSERT_GE(calls.size(), 1u);
    ASSERT_LE(calls.size(), 3u);
    for (size_t n = 0; n < calls.size(); ++n) EXPECT_EQ(calls[n].data, Expected(int(n)));
    int32_t code = 77;
    EXPECT_FALSE(WrIsRunning(&code));
    EXPECT_EQ(code, 77);
    uint8_t* next = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(WrSubmit(10, &next), static_cast<int32_t>(kErrWriteProcess));
    EXPECT_EQ(next, nullptr);
}

}  // namespace

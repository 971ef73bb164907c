// A recorder that never settles or never ends a command, on the emulated
// bus: every wait of the engine ends with an error within its bound, told on
// the test's clock, and a cancel ends a held write without waiting for the
// write's time-out.
#include <gtest/gtest.h>

#include <set>

#include "engine/core/engine_error.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/scsi_transport.h"
#include "engine/device/sector_format.h"
#include "engine/device/writer_ring.h"
#include "tests/engine/device/record_e2e_support.h"

namespace record_e2e {
namespace {

class StuckDevice : public RecorderBusTest {
protected:
    void SetUp() override {
        RecorderBusTest::SetUp();
        SetClock(&time_);
    }
    // A recording of a small ISO image made once as it should go, and the
    // image, with a hold on the first WRITE of the next recording or on
    // the one that ends its track (`last`).
    std::string HoldAWrite(bool last) {
        Start();
        const std::string iso = dir_.Iso("held.iso", "HELD");
        RecordRequest r = FileRequest(iso, kSectorMode1Data);
        EXPECT_EQ(ZorRecord(handle_, &r, nullptr), 0u);
        const size_t writes = Sent(0x2A).size();
        EXPECT_GE(writes, 2u);
        hblx::control::AddFault(
            hblx::FaultRule::Hold().On(kRecorderAddress).Opcode(0x2A).Nth(last ? uint32_t(writes) : 1));
        return iso;
    }
    // A thousand times faster than real, waits and sleeps alike.
    EventClock time_{1, 1};
};

// Each command ZorDiscInfo sends, answered with a unit attention for ever:
// the export repeats it within its bounds, then answers the attention.
TEST_F(StuckDevice, UnitAttentionForEverEndsTheDiscExports) {
    Start();
    DiscInfo info{};
    ASSERT_EQ(ZorDiscInfo(handle_, &info), 0u);
    std::set<int> opcodes;
    // TEST UNIT READY's answers are not heeded by the export.
    for (const hblx::LogEntry& e : Sent())
        if (e.opcode != 0x00) opcodes.insert(e.opcode);
    ASSERT_GE(opcodes.size(), 2u);
    for (int opcode : opcodes) {
        SCOPED_TRACE(opcode);
        hblx::control::ClearFaults();
        hblx::control::AddFault(
            hblx::FaultRule::Check({0x06, 0x29, 0x00}).On(kRecorderAddress).Opcode(uint8_t(opcode)).Always());
        hblx::control::ClearCommandLog();
        const uint64_t before = time_.ElapsedMs();
        const EngineError e = ZorDiscInfo(handle_, &info);
        EXPECT_NE(e, 0u);
        EXPECT_LE(time_.ElapsedMs() - before, kRetryLimitMs + 60000u);
        EXPECT_LE(Sent(opcode).size(), size_t(3 * (kRetryLimit + 1)));
    }
    // The other repeating exports end the same way.
    hblx::control::ClearFaults();
    hblx::control::AddFault(hblx::FaultRule::Check({0x06, 0x28, 0x00}).On(kRecorderAddress).Always());
    SessionInfo session{};
    session.session = 1;
    EXPECT_EQ(EngineCode(ZorSessionInfo(handle_, &session)), kErrMediumChanged);
    int32_t nwa = 0;
    EXPECT_EQ(EngineCode(ZorNextWritableAddress(handle_, kTrackMode1, &nwa)), kErrMediumChanged);
    EXPECT_EQ(EngineCode(ZorLockMedium(handle_, 1)), kErrMediumChanged);
    hblx::control::ClearFaults();
    EXPECT_EQ(ZorDiscInfo(handle_, &info), 0u);
}

// A WRITE the drive never ends is given up after the writer's limit and the
// recording answers the time-out; the drive is usable afterwards. The first
// WRITE is waited for by the writer, the track's last by the driver before
// it closes the track.
TEST_F(StuckDevice, HeldWriteEndsTheRecordingWithTheTimeOut) {
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "the track's last WRITE" : "the first WRITE");
        const std::string iso = HoldAWrite(last);
        RecordRequest r = FileRequest(iso, kSectorMode1Data);
        const uint64_t before = time_.ElapsedMs();
        const EngineError e = ZorRecord(handle_, &r, nullptr);
        EXPECT_EQ(EngineTransportStatus(e), kTsTimeout) << e;
        EXPECT_GE(time_.ElapsedMs() - before, kWrWriteLimitMs);
        EXPECT_LT(time_.ElapsedMs() - before, 2u * kWrWriteLimitMs);
        hblx::control::ClearFaults();
        EXPECT_EQ(ZorTestUnitReady(handle_), 0u);
    }
}

// The user cancels while a WRITE is held: the wait for it sees the cancel
// and the recording ends with 107 within the grace a working drive gets,
// long before the write's limit. The first WRITE is waited for by the
// writer; the track's last, after every sector was queued, by the driver
// before it closes the track.
TEST_F(StuckDevice, CancelEndsAHeldWriteAtOnce) {
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "the track's last WRITE" : "the first WRITE");
        const std::string iso = HoldAWrite(last);
        // Cancelled once while the producer waits for the writer: for the
        // last WRITE, once every sector of the track is queued.
        int cancels = 0;
        ProgressProbe probe;
        probe.hook = [&](ProgressBlock* block) -> int32_t {
            if (block->stage != kStageWrite || !block->waiting) return 0;
            if (last && uint32_t(block->handed) < block->total) return 0;
            return cancels++ == 0 ? 107 : 0;  // the user's one click
        };
        ProgressBlock block = probe.Block();
        RecordRequest r = FileRequest(iso, kSectorMode1Data);
        const uint64_t before = time_.ElapsedMs();
        EXPECT_EQ(ZorRecord(handle_, &r, &block), kErrCancelled);
        const uint64_t took = time_.ElapsedMs() - before;
        EXPECT_GE(cancels, 1);
        // The fake clock also moves while other threads wait, the more the
        // slower they run (sanitizers): a tenth of the write's limit still
        // tells an ended wait from one that ran to its limit.
        EXPECT_LT(took, kWrWriteLimitMs / 10) << took;
        hblx::control::ClearFaults();
        EXPECT_EQ(ZorTestUnitReady(handle_), 0u);
    }
}

// A fixation the drive never ends is waited for as long as its own
// time-out (500 s), then answered as timed out.
TEST_F(StuckDevice, HeldFixationEndsWithTheTimeOut) {
    Start();
    RecordRequest r = FileRequest(dir_.Iso("fix.iso", "FIX"), kSectorMode1Data);
    ASSERT_EQ(ZorRecord(handle_, &r, nullptr), 0u);
    hblx::control::AddFault(hblx::FaultRule::Hold().On(kRecorderAddress).Opcode(0xE9).Nth(1));
    const uint64_t before = time_.ElapsedMs();
    const EngineError e = ZorCloseSession(handle_, kCloseAudioOrCdRom, 1, nullptr);
    EXPECT_EQ(EngineTransportStatus(e), kTsTimeout) << e;
    EXPECT_GE(time_.ElapsedMs() - before, 500000u);
    EXPECT_LT(time_.ElapsedMs() - before, 600000u);
    hblx::control::ClearFaults();
    EXPECT_EQ(ZorTestUnitReady(handle_), 0u);
}

}  // namespace
}  // namespace record_e2e

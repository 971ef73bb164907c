// The disc copy from a second recorder: what reaches the writer (lead
// sector, data, pad), the source's set-up and restore (the session's read
// request back at the recorder), the buffer counts and the read-error log.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/device/disc_copy.h"
#include "engine/device/drv_session.h"
#include "engine/device/drv_track_table.h"
#include "engine/device/record_session.h"
#include "engine/device/source_drives.h"
#include "engine/device/writer_ring.h"
#include "tests/engine/device/device_test_support.h"

namespace {

constexpr uint8_t kRecorderTarget = 1, kSourceTarget = 2;

struct World {
    std::vector<uint8_t> written;  // every sector the recorder got, back to back
    uint32_t sectorSize = 2352;
    bool sourceReadsAudio = true;
    std::vector<int32_t> readModes;        // the source's DrvSetReadMode calls
    std::vector<uint8_t> readModeTargets;  // the command request's target at each
    int failEachRead = 0;                  // attempts of every read that fail
    bool sameError = false;
    int attempt = 0;
};
World g_world;

// The selected recorder.
EngineError Ok() { return 0; }
EngineError Caps(DriveCaps* c) {
    c->identity.testWrite = 1;
    c->writerBufferBytes = 32768;
    return 0;
}
EngineError Disc(DiscInfo* d) {
    d->recordable = 1;
    d->freeSectors = 100000;
    return 0;
}
EngineError Prepare(TrackTableEntry* t, uint32_t) {
    t[0].startSector = 0;
    t[0].trackNumber = 1;
    return 0;
}
EngineError Write(uint8_t* buffer, uint32_t sectors, uint8_t) {
    TrackTableEntry& e = g_trackTable[0];
    g_world.written.insert(g_world.written.end(), buffer, buffer + size_t(sectors) * uint32_t(e.sectorSize));
    std::atomic_ref<int32_t>(e.sectorsWritten).fetch_add(int32_t(sectors));
    std::atomic_ref<uint8_t>(e.driverTrackOpen).store(1, std::memory_order_release);
    return 0;
}
EngineError Map(ScsiRequest*) { return 0; }
EngineError Finish(EngineError r) { return r; }
DriverOps Recorder() {
    DriverOps ops{};
    ops.DrvTestUnitReady = Ok;
    ops.DrvGetCapabilities = Caps;
    ops.DrvDiscInfo = Disc;
    ops.DrvPrepareWrite = Prepare;
    ops.DrvWriteBuffer = Write;
    ops.DrvMapStatus = Map;
    ops.DrvFinishWrite = Finish;
    ops.DrvIdle = Ok;
    return ops;
}
const DriverOps kRecorder = Recorder();

// The second recorder as source: sector n holds the byte n & 0xFF.
EngineError SourceCaps(DriveCaps* c) {
    c->identity.audioCaps = g_world.sourceReadsAudio ? kAudioReadsDigital : 0;
    return 0;
}
EngineError SourceReadMode(int32_t mode, int32_t, DriveCaps*) {
    g_world.readModes.push_back(mode);
    g_world.readModeTargets.push_back(g_drvSession.command.target);
    // As the families do: the read request takes the command request's address.
    DrvAddressRequest(&g_drvSession.read, g_drvSession.command.hostAdapter, g_drvSession.command.target,
                      g_drvSession.command.lun);
    return 0;
}
EngineError SourceRead(uint32_t start, uint32_t count, uint8_t* out) {
    if (g_world.attempt < g_world.failEachRead) {
        ++g_world.attempt;
        return MakeEngineError(220, 0, g_world.sameError ? 0x11 : uint32_t(g_world.attempt));
    }
    g_world.attempt = 0;
    for (uint32_t i = 0; i < count; ++i) memset(out + size_t(i) * g_world.sectorSize, int((start + i) & 0xFF), g_world.sectorSize);
    return 0;
}
DriverOps Source() {
    DriverOps ops{};
    ops.DrvGetCapabilities = SourceCaps;
    ops.DrvSetReadMode = SourceReadMode;
    ops.DrvReadBlocks = SourceRead;
    return ops;
}
const DriverOps kSource = Source();

class DiscCopy : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        g_world = World{};
        ASSERT_EQ(DrvOpenDevice(0, kRecorderTarget, 0), 0u);
        g_currentDriver = &kRecorder;
        CopyUseSourceDriver(&kSource);
        WrUseWaitFunction([](ScsiRequest*, uint32_t) { return false; });
        source_ = SourceDevice{};
        source_.target = kSourceTarget;
        source_.isRecorder = 1;
        memset(&rq_, 0, sizeof rq_);
        rq_.startSector = 1000;
    }
    void TearDown() override {
        WrUseWaitFunction({});
        CopyUseSourceDriver(nullptr);
        g_currentDriver = nullptr;
        DrvCloseDevice();
        DeviceTest::TearDown();
    }
    SourceDevice source_{};
    CopyRequest rq_{};
};

TEST_F(DiscCopy, AudioTrackWithSilentLeadSectorIsLeadDataAndPad) {
    rq_.trackMode = kTrackAudio;
    rq_.lengthSectors = 200;
    rq_.silentLead = 1;
    ASSERT_EQ(ZorCopy(handle_, &source_, &rq_, nullptr), 0u);  // no progress block
    EXPECT_EQ(g_trackTable[0].dataSectors, 201);
    ASSERT_EQ(g_world.written.size(), size_t(300) * 2352);
    const uint8_t* w = g_world.written.data();
    EXPECT_EQ(w[0], 0);                                      // the silent lead sector
    EXPECT_EQ(w[2352], uint8_t(1000 & 0xFF));                // source sector 1000 follows
    EXPECT_EQ(w[200 * 2352 + 5], uint8_t((1000 + 199) & 0xFF));  // the last source sector
    EXPECT_EQ(w[201 * 2352], 0);                             // the pad
    EXPECT_EQ(+rq_.volume, 100);
    EXPECT_EQ(+rq_.sessionFormat, +kSessionAudio);
    // Set up and restored through the source's address; the session's read
    // request names the recorder again.
    EXPECT_EQ(g_world.readModes, (std::vector<int32_t>{kTrackAudio, kReadMode1}));
    EXPECT_EQ(g_world.readModeTargets, (std::vector<uint8_t>{kSourceTarget, kSourceTarget}));
    EXPECT_EQ(g_drvSession.read.target, kRecorderTarget);
    EXPECT_EQ(g_drvSession.command.target, kRecorderTarget);
}

TEST_F(DiscCopy, AudioFromRecorderWithoutDigitalAudioIs137) {
    g_world.sourceReadsAudio = false;
    rq_.trackMode = kTrackAudio;
    rq_.lengthSectors = 10;
    ProgressBlock block{};
    EXPECT_EQ(ZorCopy(handle_, &source_, &rq_, &block), kErrSourceSetup);
    EXPECT_EQ(g_drvSession.read.target, kRecorderTarget);
    EXPECT_TRUE(g_world.written.empty());
}

TEST_F(DiscCopy, BufferCounts) {
    struct Case {
        int32_t mode;
        uint16_t given;
        uint16_t made;
    } cases[] = {{kTrackAudio, 10, 32}, {kTrackAudio, 1000, 500}, {kTrackAudio, 100, 100}, {kTrackMode1, 1000, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        g_world = World{};
        g_world.sectorSize = c.mode == kTrackAudio ? 2352 : 2048;
        rq_.trackMode = c.mode;
        rq_.lengthSectors = 300;
        rq_.audioBuffers = c.given;
        ASSERT_EQ(ZorCopy(handle_, &source_, &rq_, nullptr), 0u);
        EXPECT_EQ(g_recordRun.ringSize, c.made);
    }
}

TEST_F(DiscCopy, ReadErrorLog) {
    // Mode 1: 16 sectors a piece, 32 pieces, each failing 10 times first.
    g_world.sectorSize = 2048;
    rq_.trackMode = kTrackMode1;
    rq_.lengthSectors = 512;
    g_world.failEachRead = 10;
    ASSERT_EQ(ZorCopy(handle_, &source_, &rq_, nullptr), 0u);
    EXPECT_EQ(+rq_.readErrors, 256);  // 320 differing failures, the rest not logged
    EXPECT_EQ(+rq_.readErrorLog[0].startSector, 1000);
    EXPECT_EQ(+rq_.readErrorLog[10].startSector, 1016);
    // The same error over a run of retries is logged once per read.
    g_world = World{};
    g_world.sectorSize = 2048;
    g_world.failEachRead = 10;
    g_world.sameError = true;
    ASSERT_EQ(ZorCopy(handle_, &source_, &rq_, nullptr), 0u);
    EXPECT_EQ(+rq_.readErrors, 32);
    // A read that never succeeds ends the copy with its error.
    g_world = World{};
    g_world.sectorSize = 2048;
    g_world.failEachRead = 11;
    EXPECT_EQ(EngineCode(ZorCopy(handle_, &source_, &rq_, nullptr)), 220u);
    EXPECT_EQ(+rq_.readErrors, 11);
    EXPECT_EQ(g_drvSession.read.target, kRecorderTarget);
}

}  // namespace

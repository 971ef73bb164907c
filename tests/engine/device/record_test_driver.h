// A recorder driver that the recording, stream, verify and close tests
// script: it lays tracks out one after another, keeps every sector written
// per track, can fail a chosen write, and reads back what a test puts on
// its disc. Installed as g_currentDriver by RecordTest.
//
// The writer thread runs WriteBuffer; the test reads `written` only after
// the run has ended (the ring's thread is joined by then).
#pragma once

#include <algorithm>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/device/driver_ops.h"
#include "engine/device/drv_track_table.h"
#include "tests/engine/device/device_test_support.h"

struct RecordScript {
    int32_t discTracks = 0;
    int32_t freeSectors = 300000;
    uint8_t recordable = 1;
    int32_t nextWritable = 0;
    int failAtWrite = -1;        // 0-based DrvWriteBuffer call that fails
    EngineError failCode = 0;
    int writeCalls = 0;
    int finishCalls = 0;
    EngineError finishedWith = 0;
    std::vector<std::vector<uint8_t>> written;  // per track, as queued
    // ZorVerify: the disc the recorder reads from.
    std::vector<TrackEntry> sessionTracks;
    std::vector<uint8_t> disc;   // sectors of discBlock bytes from sector 0
    uint32_t discBlock = 2048;
    int32_t unreadableFrom = -1; // reads touching this sector or later fail
    std::deque<EngineError> pollAnswers;  // DrvPollCloseSession
    int closeCalls = 0;
    uint8_t leftOpen = 0;
    std::deque<EngineError> turAnswers;
};
inline RecordScript g_rec;

namespace record_test {

inline EngineError Ok() { return 0; }
inline EngineError Tur() {
    if (g_rec.turAnswers.empty()) return 0;
    EngineError e = g_rec.turAnswers.front();
    g_rec.turAnswers.pop_front();
    return e;
}
inline EngineError Caps(DriveCaps* caps) {
    caps->identity.discAtOnce = 1;
    caps->identity.testWrite = 1;
    caps->identity.sessionAtOnce = 1;
    caps->identity.subcodeItems = 1;
    caps->writerBufferBytes = 32768;
    return 0;
}
inline EngineError Disc(DiscInfo* out) {
    out->recordable = g_rec.recordable;
    out->tracks = g_rec.discTracks;
    out->sessions = g_rec.sessionTracks.empty() ? (g_rec.discTracks ? 1 : 0) : 1;
    out->freeSectors = g_rec.freeSectors;
    return 0;
}
inline EngineError Session(SessionInfo* s) {
    s->tracks = int32_t(g_rec.sessionTracks.size());
    for (size_t i = 0; i < g_rec.sessionTracks.size(); ++i) s->track[i] = g_rec.sessionTracks[i];
    return 0;
}
inline EngineError Prepare(TrackTableEntry* table, uint32_t count) {
    int32_t start = g_rec.nextWritable;
    for (uint32_t i = 0; i < count; ++i) {
        table[i].trackNumber = g_rec.discTracks + int32_t(i) + 1;
        table[i].startSector = start;
        // As the family drivers do: inserted silence lies inside the track.
        start += std::max(table[i].totalSectors, table[i].progressSectors);
    }
    g_rec.written.assign(count, {});
    g_writeTrackIndex.store(0);
    return 0;
}
inline EngineError Write(uint8_t* buffer, uint32_t sectors, uint8_t) {
    if (g_rec.writeCalls++ == g_rec.failAtWrite) return g_rec.failCode;
    uint32_t left = sectors;
    while (left > 0) {
        const int32_t index = g_writeTrackIndex.load();
        if (index < 0 || size_t(index) >= g_rec.written.size()) return MakeEngineError(244);
        TrackTableEntry& entry = g_trackTable[index];
        std::atomic_ref<int32_t> done(entry.sectorsWritten);
        const uint32_t room = uint32_t(entry.progressSectors - done.load());
        const uint32_t n = std::min(left, room);
        auto& out = g_rec.written[index];
        out.insert(out.end(), buffer, buffer + size_t(n) * entry.sectorSize);
        buffer += size_t(n) * entry.sectorSize;
        done.fetch_add(int32_t(n));
        left -= n;
        if (done.load() >= entry.progressSectors) g_writeTrackIndex.fetch_add(1);
    }
    return 0;
}
inline EngineError MapStatus(ScsiRequest*) { return 0; }
inline EngineError Finish(EngineError result) {
    ++g_rec.finishCalls;
    g_rec.finishedWith = result;
    return result;
}
inline EngineError CloseSession(int32_t, uint8_t leaveOpen) {
    ++g_rec.closeCalls;
    g_rec.leftOpen = leaveOpen;
    return 0;
}
inline EngineError Poll() {
    if (g_rec.pollAnswers.empty()) return 0;
    EngineError e = g_rec.pollAnswers.front();
    g_rec.pollAnswers.pop_front();
    return e;
}
inline EngineError ReadMode(int32_t, int32_t, DriveCaps*) { return 0; }
inline EngineError Read(uint32_t start, uint32_t count, uint8_t* out) {
    if (g_rec.unreadableFrom >= 0 && int64_t(start) + count > g_rec.unreadableFrom)
        return MakeEngineError(kErrScsi, 2, 0x11);
    const size_t from = size_t(start) * g_rec.discBlock, bytes = size_t(count) * g_rec.discBlock;
    std::memset(out, 0, bytes);
    if (from < g_rec.disc.size())
        std::memcpy(out, g_rec.disc.data() + from, std::min(bytes, g_rec.disc.size() - from));
    return 0;
}

inline DriverOps Table() {
    DriverOps ops{};
    ops.DrvTestUnitReady = Tur;
    ops.DrvGetCapabilities = Caps;
    ops.DrvDiscInfo = Disc;
    ops.DrvSessionInfo = Session;
    ops.DrvPrepareWrite = Prepare;
    ops.DrvWriteBuffer = Write;
    ops.DrvMapStatus = MapStatus;
    ops.DrvFinishWrite = Finish;
    ops.DrvCloseSession = CloseSession;
    ops.DrvPollCloseSession = Poll;
    ops.DrvSetReadMode = ReadMode;
    ops.DrvReadBlocks = Read;
    ops.DrvIdle = Ok;
    return ops;
}
inline const DriverOps kTable = Table();

}  // namespace record_test

// Progress callbacks the tests script: count the calls and answer 107 once
// `cancelAt` calls have been made in the given stage.
struct ProgressScript {
    int calls = 0;
    int cancelAtCall = -1;
    int32_t cancelStage = -1;
    int32_t mismatchAnswer = 0;  // answer in stage 9
    int mismatches = 0;
    std::vector<int32_t> stages;
};
inline ProgressScript g_progress;
extern "C" inline int32_t ScriptedProgress(ProgressBlock* block) {
    ++g_progress.calls;
    g_progress.stages.push_back(block->stage);
    if (block->stage == kStageVerifyMismatch) {
        ++g_progress.mismatches;
        return g_progress.mismatchAnswer;
    }
    if (g_progress.cancelAtCall >= 0 && g_progress.calls >= g_progress.cancelAtCall &&
        (g_progress.cancelStage < 0 || block->stage == g_progress.cancelStage))
        return 107;
    return 0;
}

class RecordTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        g_rec = RecordScript{};
        g_progress = ProgressScript{};
        g_currentDriver = &record_test::kTable;
        char pattern[] = "/tmp/orv-record-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::memset(&block_, 0, sizeof block_);
        block_.callback = ScriptedProgress;
    }
    void TearDown() override {
        g_currentDriver = nullptr;
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        DeviceTest::TearDown();
    }
    // A file of `bytes` bytes, byte i = (i * 7 + seed) & 0xFF.
    std::string File(const std::string& name, size_t bytes, uint8_t seed = 1) {
        std::string path = dir_ + "/" + name;
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < bytes; ++i) out.put(char((i * 7 + seed) & 0xFF));
        return path;
    }
    static RecordRequest Request(const std::string& path, int32_t sectorType) {
        RecordRequest r;
        std::memset(&r, 0, sizeof r);
        std::strncpy(r.path, path.c_str(), sizeof r.path - 1);
        r.sectorType = sectorType;
        r.speed = 2;
        return r;
    }
    std::string dir_;
    ProgressBlock block_;
};

// What the Mitsumi and Matsushita recorders do of their own, through the
// engine's exports on the real interface library: audio tracks one at a
// time, the waits their drives need on the engine's clock, the tray, and
// the gaps by firmware. What every vendor family does is in
// recorder_families_e2e_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/core/engine_error.h"
#include "engine/device/sector_format.h"
#include "platform/hblx/emu/recorder_core.h"
#include "tests/engine/device/record_e2e_support.h"
#include "tests/engine/image/fixture_tree.h"

namespace record_e2e {
namespace {

struct Model {
    const char* family;
    const char* name;
};
const Model kModels[] = {
    {"mitsumi", "cr2200"},
    {"matsushita", "cw7501"},
};

class VendorTaoE2e : public RecorderBusTest, public ::testing::WithParamInterface<Model> {
protected:
    void SetUp() override {
        RecorderBusTest::SetUp();
        family_ = GetParam().family;
    }
    void StartModel(const std::string& more = "") { Start("model = " + std::string(GetParam().name) + "\n" + more); }
    std::vector<uint8_t> Bytes(const std::string& path) const { return fixture::ReadAll(path); }
};

// Two raw audio tracks, each at once after the other: bchunk gives back
// the samples.
TEST_P(VendorTaoE2e, AudioTracksAtOnceExtractAsTheirSamples) {
    StartModel();
    const int sectors[] = {300, 322};
    std::vector<std::vector<uint8_t>> samples;
    for (int i = 0; i < 2; ++i) {
        const std::string raw = dir_.Tone("t" + std::to_string(i) + ".raw", 440 + 220 * i, sectors[i]);
        samples.push_back(Bytes(raw));
        RecordRequest r = FileRequest(raw, kSectorAudio);
        ASSERT_EQ(ZorRecord(handle_, &r, nullptr), 0u) << "track " << i + 1;
        EXPECT_EQ(+r.trackNumber, i + 1);
    }
    ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 0, nullptr), 0u);
    const hblx::Medium disc = Disc();
    ASSERT_EQ(disc.tracks.size(), 2u);
    EXPECT_EQ(disc.tracks[1].start, 300 + 2 + 150);

    ASSERT_TRUE(hblx::ExportBinCue(disc, dir_ / "audio.bin", dir_ / "audio.cue"));
    Output("bchunk -w audio.bin audio.cue out");
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> got = Bytes(dir_ / ("out0" + std::to_string(i + 1) + ".wav"));
        ASSERT_GE(got.size(), 44 + samples[i].size());
        EXPECT_TRUE(std::equal(samples[i].begin(), samples[i].end(), got.begin() + 44)) << "track " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, VendorTaoE2e, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.family) + "_" + info.param.name; });

// A recording that ends early waits 35 s on the engine's clock before the
// unit is asked again, and nothing sleeps in real time for it.
class MitsumiEarlyEnd : public RecorderBusTest {};

TEST_F(MitsumiEarlyEnd, WaitsThirtyFiveSecondsBeforeTheUnitIsTested) {
    family_ = "mitsumi";
    Start("model = cr2200\n");
    fixture::WriteFile(dir_ / "bigtree/data.bin", 1200000, 78);
    dir_.Run("genisoimage -quiet -V BIG -o big.iso bigtree");
    ProgressProbe probe;
    probe.cancelStage = kStageWrite;
    probe.cancelAtCall = 3;
    ProgressBlock block = probe.Block();
    RecordRequest r = FileRequest(dir_ / "big.iso", kSectorMode1Data);
    uint64_t atLastWrite = 0;
    probe.hook = [&](ProgressBlock* b) {
        if (b->stage == kStageWrite && probe.calls[kStageWrite] == probe.cancelAtCall) atLastWrite = clock_.ElapsedMs();
        return 0;
    };
    EXPECT_EQ(EngineCode(ZorRecord(handle_, &r, &block)), kErrCancelled);
    EXPECT_GE(clock_.ElapsedMs() - atLastWrite, 35000u);
    const std::vector<hblx::LogEntry> log = Sent();
    auto lastWrite = std::find_if(log.rbegin(), log.rend(), [](const hblx::LogEntry& e) { return e.opcode == 0xE1; });
    ASSERT_NE(lastWrite, log.rend());
    std::vector<uint8_t> after;
    for (auto it = log.rbegin(); it != lastWrite; ++it) after.insert(after.begin(), it->opcode);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], 0x00);
    EXPECT_EQ(after[1], 0x00);
}

}  // namespace
}  // namespace record_e2e

namespace record_e2e {
namespace {

class MatsushitaDrive : public RecorderBusTest {
protected:
    void SetUp() override {
        RecorderBusTest::SetUp();
        family_ = "matsushita";
    }
    std::vector<uint8_t> StartStopBytes() {
        std::vector<uint8_t> out;
        for (const hblx::LogEntry& e : Sent(0x1B)) out.push_back(e.cdb.at(4));
        return out;
    }
};

// The disc is asked for once a second while the drive spins it up, for
// two minutes at the most, on the engine's clock.
TEST_F(MatsushitaDrive, SpinUpIsWaitedForTwoMinutesAtTheMost) {
    Start("model = cw7501\n");
    const struct {
        uint32_t notReady;  // TEST UNIT READYs answered "becoming ready"
        EngineError want;
        uint64_t minMs, maxMs;
    } kCases[] = {
        {31, 0, 26000, 31000},
        {100000, kErrUnitNotReady, 120000, 121000},
    };
    for (const auto& c : kCases) {
        hblx::control::AddFault(hblx::FaultRule::Check({0x02, 0x04, 0x01}).On(kRecorderAddress).Opcode(0x00).Next(c.notReady));
        const uint64_t before = clock_.ElapsedMs();
        DiscInfo info{};
        EXPECT_EQ(EngineCode(ZorDiscInfo(handle_, &info)), c.want) << c.notReady;
        const uint64_t took = clock_.ElapsedMs() - before;
        EXPECT_GE(took, c.minMs) << c.notReady;
        EXPECT_LE(took, c.maxMs) << c.notReady;
        hblx::control::ClearFaults();
    }
}

// Disc at once from firmware 1.08 puts no gap between audio tracks; 1.07
// still puts 150 sectors.
TEST_F(MatsushitaDrive, AudioGapAtOnceByFirmware) {
    for (const auto& [revision, second] : {std::pair{"1.08", 300}, std::pair{"1.07", 450}}) {
        Start(std::string("model = cw7501\nrevision = ") + revision + "\n");
        std::vector<RecordRequest> requests;
        for (int i = 0; i < 2; ++i) requests.push_back(FileRequest(dir_.Tone("g" + std::to_string(i) + ".raw", 500, 300), kSectorAudio));
        requests[0].discAtOnce = 1;
        ASSERT_EQ(ZorRecordDisc(handle_, requests.data(), 2, nullptr), 0u) << revision;
        EXPECT_EQ(+requests[1].startSector, second) << revision;
        EXPECT_EQ(Disc().tracks.at(1).start, second) << revision;
    }
}

// The tray goes the other way from where the drive reports it; 10000
// always ejects and 20000 always loads.
TEST_F(MatsushitaDrive, MoveMediumByTrayStateOrForced) {
    Start("model = cw7501\n");
    const struct {
        int32_t operation;
        uint8_t startStop;
    } kSteps[] = {{0, 2}, {0, 3}, {10000, 2}, {10000, 2}, {20000, 3}, {20000, 3}};
    for (const auto& step : kSteps) {
        hblx::control::ClearCommandLog();
        EXPECT_EQ(ZorMoveMedium(handle_, step.operation), 0u) << step.operation;
        EXPECT_EQ(StartStopBytes(), std::vector<uint8_t>{step.startStop}) << step.operation;
    }
}

}  // namespace
}  // namespace record_e2e

// Recording through the engine's exports onto the emulated Mitsumi,
// Matsushita and Yamaha recorders, on the real interface library. What the
// recorder saved is exported and read by independent tools (isoinfo,
// osirrox, xorriso, bchunk); the engine's own reading is checked by verify.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/device/sector_format.h"
#include "engine/include/zor_vcd.h"
#include "platform/hblx/emu/recorder_core.h"
#include "tests/engine/device/raw_sector_check.h"
#include "tests/engine/device/record_e2e_support.h"
#include "tests/engine/image/fixture_tree.h"

namespace record_e2e {
namespace {

struct Model {
    const char* family;
    const char* name;
    int code;
    uint8_t writeOpcode;          // the command that carries a track's data
    hblx::SenseCode underrun;     // what the drive says when its buffer ran dry
    uint32_t underrunAsc;
    bool atOnce;
};
const Model kModels[] = {
    {"mitsumi", "cr2200", 90, 0xE1, {0x03, 0xC5, 0x00}, 0xC5, false},
    {"matsushita", "cw7501", 100, 0x2A, {0x03, 0xC5, 0x00}, 0xC5, true},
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

TEST_P(VendorTaoE2e, DataTrackAtOnceThenClosedReadsBackAsItsImage) {
    StartModel();
    DriveCaps caps{};
    ASSERT_EQ(ZorGetDrvCapabilities(handle_, &caps), 0u);
    EXPECT_EQ(+caps.identity.modelCode, GetParam().code);
    DiscInfo blank{};
    ASSERT_EQ(ZorDiscInfo(handle_, &blank), 0u);
    EXPECT_EQ(+blank.discType, kDiscBlank);
    EXPECT_EQ(+blank.tracks, 0);
    EXPECT_EQ(+blank.recordable, 1);
    EXPECT_GT(+blank.freeSectors, 300000);

    const std::string iso = dir_.Iso("one.iso", "VENDORONE");
    RecordRequest r = FileRequest(iso, kSectorMode1Data);
    ASSERT_EQ(ZorRecord(handle_, &r, nullptr), 0u);
    EXPECT_EQ(+r.trackNumber, 1);
    EXPECT_EQ(+r.startSector, 0);
    ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 1, nullptr), 0u);

    DiscInfo info{};
    ASSERT_EQ(ZorDiscInfo(handle_, &info), 0u);
    EXPECT_EQ(+info.discType, kDiscCdDaOrRom);
    EXPECT_EQ(+info.tracks, 1);
    EXPECT_EQ(+info.sessions, 1);
    EXPECT_EQ(+info.recordable, 0);

    const std::string flat = dir_ / "one-flat.iso";
    ASSERT_TRUE(hblx::ExportFlat(Disc(), flat));
    EXPECT_NE(Output("isoinfo -d -i " + flat).find("Volume id: VENDORONE"), std::string::npos);
    const std::vector<uint8_t> disc = Bytes(flat), want = Bytes(iso);
    ASSERT_GE(disc.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), disc.begin()));
    const std::string out = dir_ / "x";
    Output("osirrox -indev " + flat + " -extract / " + out);
    Output("cmp " + out + "/DOCS/BIG.BIN isotree/DOCS/BIG.BIN");

    RecordRequest check = FileRequest(iso, kSectorMode1Data);
    check.trackNumber = 1;
    EXPECT_EQ(ZorVerify(handle_, &check, nullptr), 0u);
    std::vector<uint8_t> bytes = Bytes(iso);
    bytes[20 * 2048 + 9] ^= 0x04;
    fixture::WriteAll(dir_ / "flipped.iso", bytes);
    RecordRequest flipped = FileRequest(dir_ / "flipped.iso", kSectorMode1Data);
    flipped.trackNumber = 1;
    EXPECT_EQ(EngineCode(ZorVerify(handle_, &flipped, nullptr)), kErrVerifySector);
}

TEST_P(VendorTaoE2e, SecondSessionIsFoundAtItsStartWithBothSessionsFiles) {
    StartModel();
    const std::string iso = dir_.Iso("first.iso", "FIRST");
    RecordRequest first = FileRequest(iso, kSectorMode1Data);
    ASSERT_EQ(ZorRecord(handle_, &first, nullptr), 0u);
    ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 0, nullptr), 0u);
    DiscInfo open{};
    ASSERT_EQ(ZorDiscInfo(handle_, &open), 0u);
    EXPECT_EQ(+open.recordable, 1);
    EXPECT_EQ(+open.sessions, 2);

    const std::string added = dir_ / "added";
    fixture::WriteFile(added + "/second.txt", 5000, 31);
    ASSERT_EQ(ZorCreateVcd(handle_, 333000, ZOR_VCD_MODE1 | ZOR_VCD_JOLIET, ZOR_VCD_IMPORT_TRACK,
                           (dir_ / "image.db").c_str(), nullptr),
              0u);
    ASSERT_EQ(fixture::detail::AddFolder(handle_, added, 0, fixture::BuildOptions{}), 0u);
    RecordRequest second{};
    second.fromImage = 1;
    ASSERT_EQ(ZorRecord(handle_, &second, nullptr), 0u);
    ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 1, nullptr), 0u);
    ZorCloseVcd(handle_);
    EXPECT_EQ(+second.trackNumber, 2);
    EXPECT_EQ(+second.startSector, first.sectorsWritten + hblx::RecorderCore::kSessionGap);

    SessionInfo s2{};
    s2.session = 2;
    ASSERT_EQ(ZorSessionInfo(handle_, &s2), 0u);
    ASSERT_EQ(+s2.tracks, 1);
    EXPECT_EQ(+s2.track[0].trackNumber, 2);
    EXPECT_EQ(+s2.track[0].startSector, +second.startSector);
    EXPECT_EQ(+s2.track[0].mode, kTrackMode1);

    const std::string flat = dir_ / "two.iso";
    ASSERT_TRUE(hblx::ExportFlat(Disc(), flat));
    std::string listing = Output("xorriso -indev " + flat + " -load sbsector " + std::to_string(second.startSector) +
                                 " -find / -type f");
    for (char& c : listing) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* name : {"/readme.txt", "/docs/big.bin", "/second.txt"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << " in\n" << listing;
}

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

// Two Wave tracks at once with an ISRC and a catalog number: bchunk gives
// back the samples and cd-info reads the cue of the export.
TEST_P(VendorTaoE2e, AudioDiscAtOnceExtractsAsItsSamples) {
    if (!GetParam().atOnce) GTEST_SKIP() << "track at once only";
    StartModel();
    const int sectors[] = {300, 322};
    std::vector<RecordRequest> requests;
    std::vector<std::vector<uint8_t>> samples;
    for (int i = 0; i < 2; ++i) {
        const std::string raw = dir_.Tone("t" + std::to_string(i) + ".raw", 440 + 220 * i, sectors[i]);
        samples.push_back(Bytes(raw));
        requests.push_back(FileRequest(raw, kSectorAudio));
    }
    requests[0].discAtOnce = 1;
    std::snprintf(requests[1].isrc, sizeof requests[1].isrc, "USABC9700001");
    std::snprintf(requests[0].upc, sizeof requests[0].upc, "0123456789012");
    ASSERT_EQ(ZorRecordDisc(handle_, requests.data(), 2, nullptr), 0u);
    EXPECT_EQ(+requests[1].startSector, 300);

    const hblx::Medium disc = Disc();
    ASSERT_EQ(disc.tracks.size(), 2u);
    EXPECT_TRUE(disc.sessions.at(0).closed);
    EXPECT_EQ(disc.tracks[1].isrc, "USABC9700001");
    EXPECT_EQ(disc.catalog, "0123456789012");
    char isrc[20] = {}, catalog[20] = {}, barcode[20] = {};
    ASSERT_EQ(ZorGetISRC(handle_, 2, isrc), 0u);
    EXPECT_STREQ(isrc, "USABC9700001");
    ASSERT_EQ(ZorGetUPCBarcode(handle_, catalog, barcode), 0u);
    EXPECT_STREQ(catalog, "0123456789012");

    ASSERT_TRUE(hblx::ExportBinCue(disc, dir_ / "audio.bin", dir_ / "audio.cue"));
    Output("bchunk -w audio.bin audio.cue out");
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> got = Bytes(dir_ / ("out0" + std::to_string(i + 1) + ".wav"));
        ASSERT_GE(got.size(), 44 + samples[i].size());
        EXPECT_TRUE(std::equal(samples[i].begin(), samples[i].end(), got.begin() + 44)) << "track " << i + 1;
    }
    const std::string info = Output("cd-info --no-device-info --no-cddb --cue-file audio.cue");
    for (const char* line : {"  1: 00:02:00  000000 audio", "  2: 00:06:00  000300 audio", "170: 00:10:22  000622 leadout"})
        EXPECT_NE(info.find(line), std::string::npos) << line << " in\n" << info;
}

// A Mode 1 image at once: every raw sector of the export is a correct
// ECMA-130 sector at its address, the user data are the image's, and
// verify finds the disc equal and one flipped byte.
TEST_P(VendorTaoE2e, DataDiscAtOnceHasCorrectRawSectorsEverywhere) {
    if (!GetParam().atOnce) GTEST_SKIP() << "track at once only";
    StartModel();
    const std::string iso = dir_.Iso("dao.iso", "VENDORDAO");
    RecordRequest r = FileRequest(iso, kSectorMode1Data);
    r.discAtOnce = 1;
    ASSERT_EQ(ZorRecordDisc(handle_, &r, 1, nullptr), 0u);
    DiscInfo info{};
    ASSERT_EQ(ZorDiscInfo(handle_, &info), 0u);
    EXPECT_EQ(+info.discType, kDiscCdDaOrRom);
    EXPECT_EQ(+info.tracks, 1);
    EXPECT_EQ(+info.recordable, 0);

    ASSERT_TRUE(hblx::ExportBinCue(Disc(), dir_ / "dao.bin", dir_ / "dao.cue"));
    const std::vector<uint8_t> bin = Bytes(dir_ / "dao.bin");
    ASSERT_EQ(bin.size() % 2352, 0u);
    const std::vector<uint8_t> want = Bytes(iso);
    ASSERT_GE(bin.size() / 2352, want.size() / 2048);
    for (size_t s = 0; s < bin.size() / 2352; ++s) {
        const uint8_t* raw = bin.data() + s * 2352;
        ASSERT_EQ(rawcheck::Check(raw, int32_t(s)), "") << "sector " << s;
        if (s < want.size() / 2048) ASSERT_TRUE(std::equal(raw + 16, raw + 16 + 2048, want.begin() + long(s) * 2048)) << s;
    }
    EXPECT_NE(Output("cd-info --no-device-info --no-cddb --cue-file dao.cue").find("VENDORDAO"), std::string::npos);
    RecordRequest check = FileRequest(iso, kSectorMode1Data);
    check.trackNumber = 1;
    EXPECT_EQ(ZorVerify(handle_, &check, nullptr), 0u);
    std::vector<uint8_t> bytes = want;
    bytes[30 * 2048 + 100] ^= 0x40;
    fixture::WriteAll(dir_ / "flipped.iso", bytes);
    RecordRequest flipped = FileRequest(dir_ / "flipped.iso", kSectorMode1Data);
    flipped.trackNumber = 1;
    EXPECT_EQ(EngineCode(ZorVerify(handle_, &flipped, nullptr)), kErrVerifySector);
}

// Faults on the bus: an under-run reports its sector, unit attentions
// after a reset are repeated by the exports.
TEST_P(VendorTaoE2e, InjectedFaultsEndAsTheDriveSays) {
    StartModel();
    fixture::WriteFile(dir_ / "bigtree/data.bin", 1200000, 77);
    dir_.Run("genisoimage -quiet -V BIG -o big.iso bigtree");
    hblx::control::AddFault(
        hblx::FaultRule::Check(GetParam().underrun).On(kRecorderAddress).Opcode(GetParam().writeOpcode).Nth(5));
    ErrParamsClear();
    RecordRequest r = FileRequest(dir_ / "big.iso", kSectorMode1Data);
    const EngineError e = ZorRecord(handle_, &r, nullptr);
    EXPECT_EQ(EngineCode(e), kErrUnderrun);
    EXPECT_EQ(EngineAsc(e), GetParam().underrunAsc);
    std::vector<hblx::LogEntry> writes = Sent(GetParam().writeOpcode);
    ASSERT_EQ(writes.size(), 5u);
    uint32_t handed = 0;
    for (const hblx::LogEntry& w : writes) handed += w.dataLength / 2048;
    EXPECT_EQ(+r.sectorsWritten, int32_t(handed));
    EXPECT_EQ(ErrParamSector(), handed);
    hblx::control::ClearFaults();

    hblx::control::AddFault(hblx::FaultRule::Check({0x06, 0x29, 0x00}).On(kRecorderAddress).Next(2));
    DiscInfo info{};
    EXPECT_EQ(ZorDiscInfo(handle_, &info), 0u);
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

// Recording through the engine's exports onto the emulated recorders of the
// vendor families (Ricoh model 81, Mitsumi and Yamaha model 70, track at
// once only; Ricoh model 82, JVC model 35, the Sony models, Matsushita and
// Yamaha models 71 and 72, also disc at once), on the real interface
// library. What the recorder saved is exported and read by independent
// tools; raw sectors written at once go through an ECMA-130 check written
// in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/device/scsi_transport.h"
#include "engine/device/sector_format.h"
#include "engine/device/writer_ring.h"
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
    bool atOnce;
    bool writesSubcode;  // ISRC and catalog number at once
    bool readsSubcode;   // and reads them back
    uint8_t writeOpcode; // the command that carries a track's data
    bool addressed;      // it is WRITE(10) with the sector, gaps written the same way
    // Its sense map gives a medium change as "unit not ready" (146), which
    // the exports do not repeat, and its disc queries wait for a busy unit.
    bool changeIsNotReady = false;
};

// A rule for the family's writes of track data (not its gap sectors).
hblx::FaultRule OnDataWrites(hblx::FaultRule rule, const Model& m) {
    rule.On(kRecorderAddress).Opcode(m.writeOpcode);
    if (m.addressed) rule.Lba(0, 400000);
    return rule;
}
constexpr Model kModels[] = {
    {"ricoh", "rs1060c", 81, false, false, false, 0xE6, false},
    {"ricoh", "cr1420c", 82, true, true, true, 0xE6, false},
    {"jvc", "xrw1001", 30, false, false, false, 0x2A, true},
    {"jvc", "xrw2010", 35, true, true, false, 0x2A, true},
    {"sony", "cdu920s", 60, true, false, false, 0xE1, false},
    {"sony", "cdu924s", 64, true, false, false, 0xE1, false},
    {"mitsumi", "cr2200", 90, false, false, false, 0xE1, false, true},
    {"matsushita", "cw7501", 100, true, true, true, 0x2A, false, true},
    {"yamaha", "cdr100", 70, false, false, false, 0x2A, false},
    {"yamaha", "cdr100v106", 71, true, true, true, 0x2A, false},
    {"yamaha", "cdr102", 72, true, true, true, 0x2A, false},
};

class FamilyE2e : public RecorderBusTest, public ::testing::WithParamInterface<Model> {
protected:
    void SetUp() override {
        RecorderBusTest::SetUp();
        family_ = GetParam().family;
    }
    void StartModel(const std::string& more = "") { Start("model = " + std::string(GetParam().name) + "\n" + more); }
    std::vector<uint8_t> Bytes(const std::string& path) const { return fixture::ReadAll(path); }
    // The flat export holds the ISO's bytes from `sector` on.
    void ExpectIsoAt(const std::string& flat, const std::string& iso, uint32_t sector) {
        const std::vector<uint8_t> disc = Bytes(flat), want = Bytes(iso);
        ASSERT_GE(disc.size(), size_t(sector) * 2048 + want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), disc.begin() + long(sector) * 2048));
    }
};

TEST_P(FamilyE2e, DataTrackAtOnceThenClosedReadsBackAsItsImage) {
    StartModel();
    DriveCaps caps{};
    ASSERT_EQ(ZorGetDrvCapabilities(handle_, &caps), 0u);
    EXPECT_EQ(+caps.identity.modelCode, GetParam().code);
    const std::string iso = dir_.Iso("one.iso", "FAMILYONE");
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

    const std::string flat = ExportFlat("one-flat.iso");
    EXPECT_NE(Output("isoinfo -d -i " + flat).find("Volume id: FAMILYONE"), std::string::npos);
    ExpectIsoAt(flat, iso, 0);
    const std::string out = dir_ / "x";
    Output("osirrox -indev " + flat + " -extract / " + out);
    Output("cmp " + out + "/DOCS/BIG.BIN isotree/DOCS/BIG.BIN");

    // Verify: equal, then one flipped byte at its sector.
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

TEST_P(FamilyE2e, SecondSessionIsFoundAtItsStartWithBothSessionsFiles) {
    StartModel();
    const std::string iso = dir_.Iso("first.iso", "FIRST");
    RecordRequest first = FileRequest(iso, kSectorMode1Data);
    ASSERT_EQ(ZorRecord(handle_, &first, nullptr), 0u);
    ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 0, nullptr), 0u);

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

    const std::string flat = ExportFlat("two.iso");
    std::string listing = Output("xorriso -indev " + flat + " -load sbsector " + std::to_string(second.startSector) +
                                 " -find / -type f");
    for (char& c : listing) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* name : {"/readme.txt", "/docs/big.bin", "/second.txt"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << " in\n" << listing;
}

// Two Wave tracks at once on model 82: bchunk gives back the samples and
// cd-info reads the cue of the export.
TEST_P(FamilyE2e, AudioDiscAtOnceExtractsAsItsSamples) {
    if (!GetParam().atOnce) GTEST_SKIP() << "this model writes track at once only";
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
    if (GetParam().writesSubcode) {
        EXPECT_EQ(disc.tracks[1].isrc, "USABC9700001");
        EXPECT_EQ(disc.catalog, "0123456789012");
    }
    if (GetParam().readsSubcode) {
        char isrc[20] = {}, catalog[20] = {}, barcode[20] = {};
        ASSERT_EQ(ZorGetISRC(handle_, 2, isrc), 0u);
        EXPECT_STREQ(isrc, "USABC9700001");
        ASSERT_EQ(ZorGetUPCBarcode(handle_, catalog, barcode), 0u);
        EXPECT_STREQ(catalog, "0123456789012");
    }

    ExportBinCue("audio");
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

// A Mode 1 image at once on model 82: every raw sector of the export is a
// correct ECMA-130 sector at its address, and the user data are the image.
TEST_P(FamilyE2e, DataDiscAtOnceHasCorrectRawSectorsEverywhere) {
    if (!GetParam().atOnce) GTEST_SKIP() << "this model writes track at once only";
    StartModel();
    const std::string iso = dir_.Iso("dao.iso", "FAMILYDAO");
    RecordRequest r = FileRequest(iso, kSectorMode1Data);
    r.discAtOnce = 1;
    ASSERT_EQ(ZorRecordDisc(handle_, &r, 1, nullptr), 0u);
    DiscInfo info{};
    ASSERT_EQ(ZorDiscInfo(handle_, &info), 0u);
    EXPECT_EQ(+info.discType, kDiscCdDaOrRom);
    EXPECT_EQ(+info.tracks, 1);

    ExportBinCue("dao");
    const std::vector<uint8_t> bin = Bytes(dir_ / "dao.bin");
    ASSERT_EQ(bin.size() % 2352, 0u);
    const std::vector<uint8_t> want = Bytes(iso);
    ASSERT_GE(bin.size() / 2352, want.size() / 2048);
    for (size_t s = 0; s < bin.size() / 2352; ++s) {
        const uint8_t* raw = bin.data() + s * 2352;
        const std::string bad = rawcheck::Check(raw, int32_t(s));
        ASSERT_EQ(bad, "") << "sector " << s;
        if (s < want.size() / 2048) {
            ASSERT_TRUE(std::equal(raw + 16, raw + 16 + 2048, want.begin() + long(s) * 2048)) << s;
        }
    }
    RecordRequest check = FileRequest(iso, kSectorMode1Data);
    check.trackNumber = 1;
    EXPECT_EQ(ZorVerify(handle_, &check, nullptr), 0u);
    EXPECT_NE(Output("cd-info --no-device-info --no-cddb --cue-file dao.cue").find("FAMILYDAO"), std::string::npos);
    std::vector<uint8_t> bytes = want;
    bytes[30 * 2048 + 100] ^= 0x40;
    fixture::WriteAll(dir_ / "flipped.iso", bytes);
    RecordRequest flipped = FileRequest(dir_ / "flipped.iso", kSectorMode1Data);
    flipped.trackNumber = 1;
    EXPECT_EQ(EngineCode(ZorVerify(handle_, &flipped, nullptr)), kErrVerifySector);
}

// Faults on the bus: an under-run reports its sector, unit attentions are
// repeated by the exports, a drive busy after a fixation is waited for.
TEST_P(FamilyE2e, InjectedFaultsEndAsTheDriveSays) {
    StartModel();
    fixture::WriteFile(dir_ / "bigtree/data.bin", 1200000, 77);
    dir_.Run("genisoimage -quiet -V BIG -o big.iso bigtree");
    // The family's own under-run sense on the fifth write of the track's data.
    const std::string family = GetParam().family;
    const bool c5 = family == "sony" || family == "mitsumi" || family == "matsushita";
    const hblx::SenseCode underrun = c5                ? hblx::SenseCode{0x03, 0xC5, 0x00}
                                     : family == "jvc" ? hblx::SenseCode{0x03, 0xBA, 0x00}
                                                       : hblx::SenseCode{0x03, 0xAD, 0x00};
    hblx::control::AddFault(OnDataWrites(hblx::FaultRule::Check(underrun), GetParam()).Nth(5));
    ErrParamsClear();
    RecordRequest r = FileRequest(dir_ / "big.iso", kSectorMode1Data);
    const EngineError e = ZorRecord(handle_, &r, nullptr);
    EXPECT_EQ(EngineCode(e), kErrUnderrun);
    EXPECT_EQ(EngineAsc(e), underrun.asc);
    std::vector<hblx::LogEntry> writes;
    for (hblx::LogEntry& w : Sent(GetParam().writeOpcode))
        if (!GetParam().addressed || (w.cdb[2] & 0x80) == 0) writes.push_back(std::move(w));
    // After the failure nothing more goes out, but that JVC's end of a
    // stopped write puts one sector at the address reached.
    ASSERT_EQ(writes.size(), GetParam().addressed ? 6u : 5u);
    uint32_t handed = 0;
    for (size_t i = 0; i < 5; ++i) handed += writes[i].dataLength / 2048;
    if (GetParam().addressed) {
        const std::vector<uint8_t>& c = writes[5].cdb;
        EXPECT_EQ(uint32_t(c[2]) << 24 | uint32_t(c[3]) << 16 | uint32_t(c[4]) << 8 | c[5], handed);
    }
    EXPECT_EQ(+r.sectorsWritten, int32_t(handed));
    EXPECT_EQ(ErrParamSector(), handed);
    hblx::control::ClearFaults();

    for (const hblx::SenseCode& sense : {hblx::SenseCode{0x06, 0x29, 0x00}, hblx::SenseCode{0x06, 0x28, 0x00}}) {
        if (sense.asc == 0x28 && GetParam().changeIsNotReady) continue;
        hblx::control::AddFault(hblx::FaultRule::Check(sense).On(kRecorderAddress).Next(2));
        DiscInfo info{};
        EXPECT_EQ(ZorDiscInfo(handle_, &info), 0u);
        hblx::control::ClearFaults();
    }

    Start("model = " + std::string(GetParam().name) + "\nfixation_busy = 4\n");
    RecordRequest small = FileRequest(dir_.Iso("busy.iso", "BUSY"), kSectorMode1Data);
    ASSERT_EQ(ZorRecord(handle_, &small, nullptr), 0u);
    ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 0, nullptr), 0u);
    int busy = 0;
    DiscInfo info{};
    EngineError again;
    while (EngineCode(again = ZorDiscInfo(handle_, &info)) == kErrUnitNotReady && busy < 10) ++busy;
    ASSERT_EQ(again, 0u);
    if (GetParam().family != std::string("matsushita")) EXPECT_GE(busy, 1);  // it waits for the unit itself
    EXPECT_TRUE(Disc().sessions.at(0).closed);
}

// A data write the drive never ends: the recording answers the time-out
// within its bound, told on a clock a thousand times faster than real, and
// the drive is usable afterwards.
TEST_P(FamilyE2e, HeldWriteEndsTheRecordingWithinItsBound) {
    EventClock fast{1, 1};
    SetClock(&fast);
    StartModel();
    hblx::control::AddFault(OnDataWrites(hblx::FaultRule::Hold(), GetParam()).Nth(1));
    RecordRequest r = FileRequest(dir_.Iso("held.iso", "HELD"), kSectorMode1Data);
    const uint64_t before = fast.ElapsedMs();
    const EngineError e = ZorRecord(handle_, &r, nullptr);
    EXPECT_EQ(EngineTransportStatus(e), kTsTimeout) << e;
    EXPECT_GE(fast.ElapsedMs() - before, kWrWriteLimitMs);
    EXPECT_LT(fast.ElapsedMs() - before, 2u * kWrWriteLimitMs + 300000u);
    hblx::control::ClearFaults();
    EXPECT_EQ(ZorTestUnitReady(handle_), 0u);
    ZorDeselectDrv(handle_);
    ZorDeleteInstance(handle_);
    handle_ = 0;
    SetClock(&clock_);
}

INSTANTIATE_TEST_SUITE_P(Models, FamilyE2e, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.family) + "_" + info.param.name; });

}  // namespace
}  // namespace record_e2e

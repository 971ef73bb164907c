// What the Yamaha recorders do of their own, through the engine's exports
// on the real interface library: a disc at once of audio and data, whose
// change of kind takes a post-gap and a pre-gap of gap sectors, written by
// a CDR102 asked for quadruple speed while its buffer is busy at first. The
// export is read by independent tools and its raw sectors by an ECMA-130
// check written in the test. What every vendor family does is in
// recorder_families_e2e_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/core/engine_error.h"
#include "engine/device/sector_format.h"
#include "platform/hblx/emu/recorder_core.h"
#include "tests/engine/device/raw_sector_check.h"
#include "tests/engine/device/record_e2e_support.h"
#include "tests/engine/image/fixture_tree.h"

namespace record_e2e {
namespace {

class YamahaE2e : public RecorderBusTest {
protected:
    void SetUp() override {
        RecorderBusTest::SetUp();
        family_ = "yamaha";
    }
};

TEST_F(YamahaE2e, AudioThenDataAtOnceHasItsGapsAndReadsBackAsItsSources) {
    Start("model = cdr102\n");
    const std::string tone = dir_.Tone("t.raw", 440, 300);
    const std::string iso = dir_.Iso("d.iso", "YAMAHADAO");
    RecordRequest requests[2] = {FileRequest(tone, kSectorAudio), FileRequest(iso, kSectorMode1Data)};
    requests[0].discAtOnce = 1;
    requests[0].speed = kSpeed4x;  // a CDR102 writes at double speed at most
    // The drive's buffer is full for the first three writes: the first gap
    // piece goes out again until it is taken.
    hblx::control::AddFault(hblx::FaultRule::Check({0x02, 0xB8, 0x00}).On(kRecorderAddress).Opcode(0x2A).Next(3));
    ASSERT_EQ(ZorRecordDisc(handle_, requests, 2, nullptr), 0u);
    hblx::control::ClearFaults();
    // After audio, data takes 225 sectors: a 75-sector post-gap in the
    // audio form and a 150-sector pre-gap.
    EXPECT_EQ(+requests[1].startSector, 525);
    std::vector<hblx::LogEntry> writes = Sent(0x2A);
    ASSERT_GE(writes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(writes[i].cdb, writes[0].cdb) << "write " << i;
        EXPECT_EQ(writes[i].faulted, i < 3) << "write " << i;
    }

    const hblx::Medium disc = Disc();
    ASSERT_EQ(disc.tracks.size(), 2u);
    EXPECT_TRUE(disc.sessions.at(0).closed);
    EXPECT_EQ(disc.tracks[1].start, 525);
    DiscInfo info{};
    ASSERT_EQ(ZorDiscInfo(handle_, &info), 0u);
    EXPECT_EQ(+info.tracks, 2);
    EXPECT_EQ(+info.recordable, 0);

    ExportBinCue("dao");
    const std::vector<uint8_t> bin = fixture::ReadAll(dir_ / "dao.bin");
    const std::vector<uint8_t> samples = fixture::ReadAll(tone), data = fixture::ReadAll(iso);
    ASSERT_GE(bin.size() / 2352, 525 + data.size() / 2048);
    ASSERT_TRUE(std::equal(samples.begin(), samples.end(), bin.begin()));
    for (size_t s = 300; s < bin.size() / 2352; ++s) {
        const uint8_t* raw = bin.data() + s * 2352;
        if (s < 375) {
            ASSERT_TRUE(std::all_of(raw, raw + 2352, [](uint8_t b) { return b == 0; })) << "post-gap sector " << s;
            continue;
        }
        ASSERT_EQ(rawcheck::Check(raw, int32_t(s)), "") << "sector " << s;
        if (s < 525) {
            // The gap pattern: 'T' 'D' 'I' 1 'P' 1, the track in BCD three times.
            const uint8_t pattern[] = {'T', 'D', 'I', 1, 'P', 1, 2, 2, 2, 0x80, 0xFF, 0xFF, 0xFF};
            ASSERT_TRUE(std::equal(pattern, pattern + sizeof pattern, raw + 16)) << "pre-gap sector " << s;
        } else if (s - 525 < data.size() / 2048) {
            ASSERT_TRUE(std::equal(raw + 16, raw + 16 + 2048, data.begin() + long(s - 525) * 2048)) << s;
        }
    }

    Output("bchunk -w dao.bin dao.cue out");
    const std::vector<uint8_t> wav = fixture::ReadAll(dir_ / "out01.wav"), split = fixture::ReadAll(dir_ / "out02.iso");
    ASSERT_GE(wav.size(), 44 + samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), wav.begin() + 44));
    ASSERT_GE(split.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), split.begin()));
    const std::string listing = Output("cd-info --no-device-info --no-cddb --cue-file dao.cue");
    for (const char* line : {"  1: 00:02:00  000000 audio", "  2: 00:09:00  000525 data", "YAMAHADAO"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << " in\n" << listing;

    RecordRequest check = FileRequest(iso, kSectorMode1Data);
    check.trackNumber = 2;
    EXPECT_EQ(ZorVerify(handle_, &check, nullptr), 0u);
    std::vector<uint8_t> flipped = data;
    flipped[25 * 2048 + 7] ^= 0x01;
    fixture::WriteAll(dir_ / "flipped.iso", flipped);
    RecordRequest changed = FileRequest(dir_ / "flipped.iso", kSectorMode1Data);
    changed.trackNumber = 2;
    EXPECT_EQ(EngineCode(ZorVerify(handle_, &changed, nullptr)), kErrVerifySector);
}

// A test write, track at once and at once, burns nothing: the disc kept
// is blank after it and a real write that follows starts at its beginning.
TEST_F(YamahaE2e, TestWritesLeaveTheDiscBlank) {
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "at once" : "track at once");
        Start("model = cdr100v106\n");
        const std::string iso = dir_.Iso("t.iso", "TRIAL");
        RecordRequest trial = FileRequest(iso, kSectorMode1Data);
        trial.testWrite = 1;
        trial.discAtOnce = atOnce ? 1 : 0;
        ASSERT_EQ(ZorRecord(handle_, &trial, nullptr), 0u);
        EXPECT_GT(Sent(0x2A).size(), 0u);
        // Nothing changed on the disc, so nothing was saved of it.
        if (std::filesystem::exists(savePath_)) EXPECT_TRUE(Disc().tracks.empty());
        RecordRequest real = FileRequest(iso, kSectorMode1Data);
        real.discAtOnce = atOnce ? 1 : 0;
        ASSERT_EQ(ZorRecord(handle_, &real, nullptr), 0u);
        EXPECT_EQ(+real.startSector, 0);
        if (!atOnce) ASSERT_EQ(ZorCloseSession(handle_, kCloseAudioOrCdRom, 1, nullptr), 0u);
        const hblx::Medium disc = Disc();
        ASSERT_EQ(disc.tracks.size(), 1u);
        EXPECT_EQ(disc.tracks[0].start, 0);
        EXPECT_TRUE(disc.sessions.at(0).closed);
    }
}

}  // namespace
}  // namespace record_e2e

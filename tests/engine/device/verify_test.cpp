// ZorVerify of file sources against a scripted disc: a match, a mismatch
// answered with a new read or not, a track that cannot be read to its end,
// a Wave file whose samples do not start at byte 44, and a null block.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/error_params.h"
#include "engine/device/record_session.h"
#include "engine/device/sector_format.h"
#include "tests/engine/device/record_test_driver.h"

namespace {

class VerifyTest : public RecordTest {
protected:
    // A Mode 1 track 1 of 300 sectors holding the bytes of File(..., bytes).
    RecordRequest Mode1Track(size_t bytes) {
        RecordRequest r = Request(File("d.bin", bytes), kSectorMode1Data);
        r.trackNumber = 1;
        g_rec.discBlock = 2048;
        g_rec.disc.assign(300 * 2048, 0);
        for (size_t i = 0; i < bytes; ++i) g_rec.disc[i] = uint8_t((i * 7 + 1) & 0xFF);
        TrackEntry t{};
        t.trackNumber = 1;
        t.mode = kTrackMode1;
        t.session = 1;
        t.startSector = 0;
        t.lengthSectors = 300;
        g_rec.sessionTracks = {t};
        return r;
    }
};

TEST_F(VerifyTest, AMatchingTrackVerifies) {
    RecordRequest r = Mode1Track(100 * 2048 + 7);
    EXPECT_EQ(ZorVerify(handle_, &r, &block_), 0u);
    EXPECT_EQ(block_.done, 300u);
    EXPECT_EQ(ZorVerify(handle_, &r, nullptr), 0u);
}

TEST_F(VerifyTest, RefusesTracksItCannotVerify) {
    RecordRequest r = Mode1Track(2048);
    r.trackNumber = 2;
    EXPECT_EQ(ZorVerify(handle_, &r, nullptr), kErrNoVerifyTrack);
    r.trackNumber = 1;
    r.sectorType = kSectorAudio;  // an audio source cannot be read from a Mode 1 track
    EXPECT_EQ(ZorVerify(handle_, &r, nullptr), kErrNoVerifyTrack);
    r.sectorType = kSectorMixed;
    EXPECT_EQ(ZorVerify(handle_, &r, nullptr), kErrInvalidParameter);
}

TEST_F(VerifyTest, AMismatchEndsWith133UnlessReadAgain) {
    RecordRequest r = Mode1Track(100 * 2048);
    g_rec.disc[40 * 2048 + 3] ^= 0xFF;
    ErrParamsClear();
    EXPECT_EQ(ZorVerify(handle_, &r, &block_), kErrVerifySector);
    EXPECT_EQ(ErrParamSector(), 48u);  // the end of the 16-sector piece that differs
    EXPECT_EQ(g_progress.mismatches, 1);

    // Answered with -1, the same sectors are read again; this time they match.
    g_progress = ProgressScript{};
    block_.callback = [](ProgressBlock* block) -> int32_t {
        if (block->stage != kStageVerifyMismatch) return 0;
        EXPECT_EQ(block->error, kErrVerifySector);
        g_rec.disc[40 * 2048 + 3] ^= 0xFF;
        return -1;
    };
    EXPECT_EQ(ZorVerify(handle_, &r, &block_), 0u);
}

TEST_F(VerifyTest, AnUnreadableEndShortensTheTrack) {
    RecordRequest r = Mode1Track(100 * 2048);
    g_rec.unreadableFrom = 298;  // the probe of the last two sectors fails
    EXPECT_EQ(ZorVerify(handle_, &r, nullptr), kErrTrackShorter);
}

TEST_F(VerifyTest, ASourceShorterThanTheTrackIs135) {
    RecordRequest r = Mode1Track(100 * 2048);
    g_rec.sessionTracks[0].lengthSectors = 400;
    g_rec.disc.resize(400 * 2048);
    EXPECT_EQ(ZorVerify(handle_, &r, nullptr), kErrSourceShorter);
}

// A 100-sector file is 300 sectors with the pad a recording here adds; a
// track made elsewhere may hold the 100 alone.
TEST_F(VerifyTest, ThePadIsComparedAsFarAsTheTrackGoes) {
    const struct {
        int32_t trackLength;
        EngineError expected;
    } cases[] = {
        {300, kErrOk}, {100, kErrOk}, {200, kErrOk},
        {99, kErrTrackShorter},  // a data sector missing
        {301, kErrSourceShorter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trackLength);
        RecordRequest r = Mode1Track(100 * 2048);
        g_rec.sessionTracks[0].lengthSectors = c.trackLength;
        g_rec.disc.resize(size_t(c.trackLength) * 2048);
        EXPECT_EQ(ZorVerify(handle_, &r, &block_), c.expected);
        if (c.expected == kErrOk) EXPECT_EQ(+block_.done, std::min(c.trackLength, 300));
    }
}

TEST_F(VerifyTest, AWaveSourceIsComparedFromItsDataOffset) {
    std::vector<uint8_t> wave;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wave.push_back(uint8_t(v >> 8 * i)); };
    auto put16 = [&](uint16_t v) { wave.push_back(uint8_t(v)); wave.push_back(uint8_t(v >> 8)); };
    const uint32_t samples = 2352 * 20;
    wave.insert(wave.end(), {'R', 'I', 'F', 'F'}); put32(52 + samples);
    wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}); put32(16);
    put16(1); put16(2); put32(44100); put32(176400); put16(4); put16(16);
    wave.insert(wave.end(), {'j', 'u', 'n', 'k'}); put32(8); put32(0xEEEEEEEE); put32(0xEEEEEEEE);
    wave.insert(wave.end(), {'d', 'a', 't', 'a'}); put32(samples);
    for (uint32_t i = 0; i < samples; ++i) wave.push_back(uint8_t(i % 253));
    std::string path = dir_ + "/t.wav";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wave.data()), wave.size());

    RecordRequest r = Request(path, kSectorWave);
    r.trackNumber = 1;
    g_rec.discBlock = 2352;
    g_rec.disc.assign(300 * 2352, 0);
    for (uint32_t i = 0; i < samples; ++i) g_rec.disc[i] = uint8_t(i % 253);
    TrackEntry t{};
    t.trackNumber = 1;
    t.mode = kTrackAudio;
    t.lengthSectors = 300;
    g_rec.sessionTracks = {t};
    EXPECT_EQ(ZorVerify(handle_, &r, &block_), 0u);
}

}  // namespace

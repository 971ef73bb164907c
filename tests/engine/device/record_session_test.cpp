// ZorRecordDisc with file tracks through the writer ring to a scripted
// driver: geometry and padding, the count checks, write-back, write
// failures with their sector, cancels, and a null progress block.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/error_params.h"
#include "engine/device/record_session.h"
#include "engine/device/sector_format.h"
#include "tests/engine/device/record_test_driver.h"

namespace {

using RecordSessionTest = RecordTest;

// What file i of a run must have put on the disc: its bytes, then zeros.
void ExpectTrack(const std::vector<uint8_t>& written, size_t fileBytes, size_t sectors,
                 size_t sectorSize, uint8_t seed = 1) {
    // A fatal check inside a helper ends the helper alone, so the calling test goes on; the length
    // has to match before any byte is compared.
    ASSERT_EQ(written.size(), sectors * sectorSize);
    for (size_t i = 0; i < written.size(); ++i) {
        // File bytes follow i * 7 + seed, cut to eight bits; from fileBytes on, zero is wanted.
        // With seed 1, byte 0 is 1, byte 1 is 8 and byte 37 wraps to 4.
        const uint8_t want = i < fileBytes ? uint8_t((i * 7 + seed) & 0xFF) : 0;
        if (written[i] != want) {
            ADD_FAILURE() << "byte " << i << " is " << int(written[i]) << ", not " << int(want);
            // Stop at the first difference, or a shifted track would report hundreds of thousands
            // of failures.
            return;
        }
    }
}

TEST_F(RecordSessionTest, FileTracksArePaddedToTheirMinimum) {
    struct Case {
        size_t bytes;
        // Counts sectors added after the file, not a total length: 100 file sectors with 500 here
        // give 600, while 0 leaves the 300-sector track minimum to decide.
        int32_t minPad;
        size_t sectors;
    } cases[] = {
        {100 * 2048, 0, 300},        // 200 pad sectors of zeros
        {100 * 2048, 500, 600},      // the request's minimum wins
        {100 * 2048 + 5, 0, 300},    // a short last sector is zero-filled
        {400 * 2048, 0, 400},        // long enough: no pad
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A fresh script for each case, so that written holds this case's track alone and index 0
        // is the right one.
        g_rec = RecordScript{};
        RecordRequest r = Request(File("data.bin", c.bytes), kSectorMode1Data);
        r.minPadSectors = c.minPad;
        ASSERT_EQ(ZorRecord(handle_, &r, &block_), 0u);
        ASSERT_EQ(g_rec.written.size(), 1u);
        ExpectTrack(g_rec.written[0], c.bytes, c.sectors, 2048);
        EXPECT_EQ(int32_t{r.trackNumber}, 1);
        // The count written back includes the padding, so a 100-sector file reports 300.
        EXPECT_EQ(int32_t{r.sectorsWritten}, int32_t(c.sectors));
        EXPECT_EQ(int32_t{r.sessionFormat}, kSessionCdRom);
    }
}

TEST_F(RecordSessionTest, SeveralTracksFollowEachOtherAndAreWrittenBack) {
    g_rec.discTracks = 2;
    g_rec.nextWritable = 5000;
    // Different seeds let the byte check tell the two files apart if their data were swapped.
    std::vector<RecordRequest> r = {Request(File("a.raw", 350 * 2352, 3), kSectorAudio),
                                    Request(File("b.raw", 10 * 2352, 4), kSectorAudio)};
    ASSERT_EQ(ZorRecordDisc(handle_, r.data(), 2, &block_), 0u);
    ExpectTrack(g_rec.written[0], 350 * 2352, 350, 2352, 3);
    ExpectTrack(g_rec.written[1], 10 * 2352, 300, 2352, 4);
    // Numbering goes on from the two tracks already on the disc.
    EXPECT_EQ(int32_t{r[0].trackNumber}, 3);
    EXPECT_EQ(int32_t{r[1].trackNumber}, 4);
    EXPECT_EQ(int32_t{r[0].startSector}, 5000);
    // The second track starts where the first ends, 5000 + 350, with no gap; its own padding from
    // 10 to 300 sectors comes after its data and does not move its start.
    EXPECT_EQ(int32_t{r[1].startSector}, 5350);
    EXPECT_EQ(int32_t{r[0].volume}, 100);  // 0 is taken as 100 and written back
    EXPECT_EQ(int32_t{r[0].sessionFormat}, kSessionAudio);
    EXPECT_EQ(block_.stage, kStageWrite);
}

TEST_F(RecordSessionTest, SessionFormatIsDerivedFromTheFirstDataTrack) {
    std::vector<RecordRequest> r;
    // Three audio tracks come first, so the format can't be taken from the first request alone;
    // the search has to reach the fourth, and the result is still written back into the first.
    for (int i = 0; i < 3; ++i) r.push_back(Request(File("a" + std::to_string(i), 2352), kSectorAudio));
    r.push_back(Request(File("d", 2048), kSectorMode1Data));
    ASSERT_EQ(ZorRecordDisc(handle_, r.data(), 4, nullptr), 0u);
    EXPECT_EQ(int32_t{r[0].sessionFormat}, kSessionCdRom);
}

TEST_F(RecordSessionTest, TrackCountsAreCheckedBeforeTheTableIsFilled) {
    std::vector<RecordRequest> many(100, Request(File("x", 2048), kSectorMode1Data));
    EXPECT_EQ(ZorRecordDisc(handle_, many.data(), 0, nullptr), kErrInvalidParameter);
    EXPECT_EQ(ZorRecordDisc(handle_, many.data(), 100, nullptr), kErrTooManyTracks);
    EXPECT_EQ(g_rec.writeCalls, 0);

    // The limit of 99 covers the whole disc, not one call: 98 + 2 is refused although two requests
    // alone would be fine, and 98 + 1 just fits.
    g_rec.discTracks = 98;  // one more fits, two do not
    EXPECT_EQ(ZorRecordDisc(handle_, many.data(), 2, nullptr), kErrTooManyTracks);
    EXPECT_EQ(ZorRecordDisc(handle_, many.data(), 1, nullptr), 0u);
}

TEST_F(RecordSessionTest, EarlyRefusals) {
    RecordRequest r = Request(File("x", 2048), kSectorMode1Data);
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; they reach the
        // script through the global g_rec.
        void (*arrange)(RecordRequest&);
        EngineError expected;
    } cases[] = {
        {"test value 2", [](RecordRequest& q) { q.testWrite = 2; }, kErrFunctionNotAvailable},
        {"not recordable", [](RecordRequest&) { g_rec.recordable = 0; }, kErrNotRecordable},
        {"disc at once on a used disc",
         [](RecordRequest& q) { q.discAtOnce = 1; g_rec.discTracks = 1; }, kErrDiscNotBlank},
        {"no room", [](RecordRequest&) { g_rec.freeSectors = 299; }, kErrNoSpace},
        {"type 14", [](RecordRequest& q) { q.sectorType = kSectorMixed; }, kErrInvalidParameter},
        {"missing file", [](RecordRequest& q) { std::strcpy(q.path, "/nonexistent/x"); }, kErrOpenFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset has to come before arrange, which may change g_rec itself; the other way round
        // it would wipe out the case's setup.
        g_rec = RecordScript{};
        RecordRequest q = r;
        c.arrange(q);
        EXPECT_EQ(ZorRecord(handle_, &q, &block_), c.expected);
        EXPECT_EQ(g_rec.writeCalls, 0);
        // A refused request comes back without a track number.
        EXPECT_EQ(int32_t{q.trackNumber}, 0);
    }
    // Done after the loop, since the cases above need a driver. It is still null for the bad
    // handle below, which shows that the handle is checked before the driver.
    g_currentDriver = nullptr;
    EXPECT_EQ(ZorRecord(handle_, &r, nullptr), kErrNoDriver);
    EXPECT_EQ(ZorRecord(handle_ + 1, &r, nullptr), kErrBadHandle);
}

TEST_F(RecordSessionTest, AWriteFailureReachesTheCallerWithItsSector) {
    // The first write, an early one and a later one. The file's 600 sectors make 38 buffers of up
    // to 16, so write 20 still falls inside its data, at sector 320.
    for (int failAt : {0, 3, 20}) {
        SCOPED_TRACE(failAt);
        g_rec = RecordScript{};
        g_rec.failAtWrite = failAt;
        g_rec.failCode = MakeEngineError(175);
        // Clears what an earlier round left, so the sector checked below comes from this failure.
        ErrParamsClear();
        RecordRequest r = Request(File("d", 600 * 2048), kSectorMode1Data);
        EXPECT_EQ(ZorRecord(handle_, &r, &block_), MakeEngineError(175));
        // 16 sectors a buffer reached the drive before the failing one.
        EXPECT_EQ(int32_t{r.sectorsWritten}, failAt * 16);
        EXPECT_EQ(ErrParamSector(), uint32_t(failAt * 16));
        // A track that has received data is finished even after the failure; when the very first
        // write fails there is nothing to finish.
        EXPECT_EQ(g_rec.finishCalls, failAt > 0 ? 1 : 0);
    }
}

TEST_F(RecordSessionTest, ACancelFinishesTheTrackToItsMinimumAndAnswers107) {
    g_progress.cancelAtCall = 2;  // the first report while writing
    g_progress.cancelStage = kStageWrite;
    RecordRequest r = Request(File("d", 2000 * 2048), kSectorMode1Data);
    EXPECT_EQ(ZorRecord(handle_, &r, &block_), kErrCancelled);
    const size_t sectors = g_rec.written[0].size() / 2048;
    // Only bounds are checked: at least the track minimum, and fewer than the file's 2,000
    // sectors, which proves that the cancel cut the data short.
    EXPECT_GE(sectors, 300u);
    EXPECT_LT(sectors, 2000u);
    EXPECT_EQ(int32_t{r.sectorsWritten}, int32_t(sectors));

    // A cancel at the progress reset stops before the driver is asked.
    g_rec = RecordScript{};
    // Also drops the stage set above, which would otherwise still tie the cancel to writing.
    g_progress = ProgressScript{};
    g_progress.cancelAtCall = 1;
    EXPECT_EQ(ZorRecord(handle_, &r, &block_), kErrCancelled);
    EXPECT_TRUE(g_rec.written.empty());
}

TEST_F(RecordSessionTest, ANullProgressBlockIsAccepted) {
    RecordRequest r = Request(File("d", 50 * 2048), kSectorMode1Data);
    ASSERT_EQ(ZorRecord(handle_, &r, nullptr), 0u);
    // 50 sectors from the file and 250 of padding.
    EXPECT_EQ(int32_t{r.sectorsWritten}, 300);
}

TEST_F(RecordSessionTest, WaveTracksStartAtTheDetectedDataOffset) {
    // A Wave header with an extra chunk: the samples start at byte 60.
    std::vector<uint8_t> wave;
    // Wave fields are little-endian, so the low byte goes first.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wave.push_back(uint8_t(v >> 8 * i)); };
    auto put16 = [&](uint16_t v) { wave.push_back(uint8_t(v)); wave.push_back(uint8_t(v >> 8)); };
    // A byte count, three audio sectors, despite the name.
    const uint32_t samples = 2352 * 3;
    // The RIFF size leaves out its own first 8 bytes: 60 header bytes less 8 is 52.
    wave.insert(wave.end(), {'R', 'I', 'F', 'F'}); put32(52 + samples);
    wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}); put32(16);
    put16(1); put16(2); put32(44100); put32(176400); put16(4); put16(16);
    // This chunk's payload fills bytes 44 to 51. A reader that assumed the common 44-byte header
    // would put 0xEE first on the disc, where the samples begin with 0.
    wave.insert(wave.end(), {'j', 'u', 'n', 'k'}); put32(8); put32(0xEEEEEEEE); put32(0xEEEEEEEE);
    wave.insert(wave.end(), {'d', 'a', 't', 'a'}); put32(samples);
    ASSERT_EQ(wave.size(), 60u);
    for (uint32_t i = 0; i < samples; ++i) wave.push_back(uint8_t(i % 251));
    std::string path = dir_ + "/t.wav";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the recording opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wave.data()), wave.size());

    RecordRequest r = Request(path, kSectorWave);
    ASSERT_EQ(ZorRecord(handle_, &r, nullptr), 0u);
    const auto& out = g_rec.written[0];
    ASSERT_EQ(out.size(), 300u * 2352);
    for (uint32_t i = 0; i < samples; ++i) ASSERT_EQ(out[i], uint8_t(i % 251)) << i;
    // The first byte after the samples is already padding.
    EXPECT_EQ(out[samples], 0);
}

TEST_F(RecordSessionTest, SubcodePositionsMustStartAtZeroAndRise) {
    RecordRequest r = Request(File("a", 400 * 2352), kSectorAudio);
    r.discAtOnce = 1;
    r.itemsMarker = '$';
    // The low bits hold the position, here 10 where the first item needs 0. The file and item
    // reported with the error count from 1.
    r.items[0] = ZOR_SUBCODE_TRACK | ZOR_SUBCODE_INDEX | 10;
    EXPECT_EQ(ZorRecord(handle_, &r, nullptr), kErrSubcodeValue);
    EXPECT_EQ(ErrParamFileIndex(), 1u);
    EXPECT_EQ(ErrParamItemIndex(), 1u);

    // Now the first item is valid and the second rises to 350; the third falls back to 340, so it
    // is the one reported.
    r.items[0] = ZOR_SUBCODE_TRACK | ZOR_SUBCODE_INDEX;
    r.items[1] = ZOR_SUBCODE_INDEX | 350;
    r.items[2] = ZOR_SUBCODE_INDEX | 340;
    EXPECT_EQ(ZorRecord(handle_, &r, nullptr), kErrSubcodeValue);
    EXPECT_EQ(ErrParamItemIndex(), 3u);
}

// Silence inserted in a track moves the tracks after it: the space needed
// is up to the last track's end and counts each silence once.
TEST_F(RecordSessionTest, SpaceCheckCountsInsertedSilenceOnce) {
    // ZorDiscInfo keeps 225 sectors of a recordable disc back.
    for (const int32_t free : {1050, 1049}) {
        SCOPED_TRACE(free);
        // With 1,050 left the run just fits. Counting a silence twice would refuse it, and leaving
        // the silences out would need only 900 and let 1,049 pass.
        g_rec.freeSectors = free + 225;
        std::vector<RecordRequest> r = {Request(File("a", 450 * 2352), kSectorAudio),
                                        Request(File("b", 450 * 2352), kSectorAudio)};
        for (RecordRequest& q : r) {
            q.itemsMarker = '$';
            q.items[0] = ZOR_SUBCODE_TRACK | ZOR_SUBCODE_PAUSE;
            q.items[1] = ZOR_SUBCODE_SILENCE | 75;
            q.items[2] = ZOR_SUBCODE_INDEX | 75;
        }
        // Set on the first request alone, though the run has two tracks.
        r[0].discAtOnce = 1;
        // Each track 450 sectors and 75 of silence: 1,050 in all.
        EXPECT_EQ(ZorRecordDisc(handle_, r.data(), 2, nullptr), free >= 1050 ? 0u : kErrNoSpace);
    }
}

TEST_F(RecordSessionTest, InsertedSilenceIsWrittenInsideAPause) {
    // Index 0 for 150 sectors with 75 of them inserted silence, then the track.
    RecordRequest r = Request(File("a", 450 * 2352), kSectorAudio);
    r.discAtOnce = 1;
    r.itemsMarker = '$';
    r.items[0] = ZOR_SUBCODE_TRACK | ZOR_SUBCODE_PAUSE;
    r.items[1] = ZOR_SUBCODE_SILENCE | 75;
    // This position counts sectors of the file: 75 of them plus the 75 of silence put the index at
    // sector 150 of the written track.
    r.items[2] = ZOR_SUBCODE_INDEX | 75;
    ASSERT_EQ(ZorRecord(handle_, &r, nullptr), 0u);
    const auto& out = g_rec.written[0];
    ASSERT_EQ(out.size(), (450u + 75) * 2352);
    // The file's first 75 sectors come before the silence, unchanged.
    ExpectTrack(std::vector<uint8_t>(out.begin(), out.begin() + 75 * 2352), 75 * 2352, 75, 2352);
    for (size_t i = 75 * 2352; i < 150 * 2352; ++i) ASSERT_EQ(out[i], 0) << i;
    // After the silence the file goes on where it stopped: written sector 150 holds file sector
    // 75, so the pattern is computed from an offset 75 sectors back.
    for (size_t i = 150 * 2352; i < out.size(); ++i)
        ASSERT_EQ(out[i], uint8_t(((i - 75 * 2352) * 7 + 1) & 0xFF)) << i;
}

}  // namespace

// The stream exports against the scripted driver: padding of a track ended
// early, writing past a track's length, the count checks, cancels, and the
// idle and active answers.
#include <gtest/gtest.h>

#include <vector>

#include "engine/device/record_session.h"
#include "engine/device/sector_format.h"
#include "engine/include/zor_copy.h"
#include "engine/include/zor_source.h"
#include "tests/engine/device/record_test_driver.h"

namespace {

// Drives the stream exports from start through buffer-by-buffer writes to stop, then compares what
// the scripted driver recorded in g_rec with what was sent. Each write may replace the caller's
// buffer pointer, so a test carries the same pointer from call to call. A write of zero sectors
// ends the current track, and the stream ends by a stop, by filling its last track, or by an
// error. After that, further writes and stops answer kErrStreamNotActive.
class StreamTracksTest : public RecordTest {
protected:
    // A failed ASSERT leaves a test with its stream still running, so the stop comes before the
    // base teardown. With no stream active it only returns an error, which is ignored here.
    void TearDown() override {
        ZorStreamStop(handle_, nullptr);
        RecordTest::TearDown();
    }
    static StreamTrack Track(int32_t type, int32_t length) {
        StreamTrack t;
        std::memset(&t, 0, sizeof t);
        t.sectorType = type;
        t.lengthSectors = length;
        t.speed = 2;
        return t;
    }
    // Fills `sectors` sectors of `buffer` with `value` and writes them.
    EngineError Put(uint8_t*& buffer, uint32_t sectors, uint8_t value, uint32_t size = 2048) {
        // The buffer must be non-null here. It becomes null once the last track is full, so
        // callers stop calling Put when the stream has ended.
        std::memset(buffer, value, size_t(sectors) * size);
        return ZorStreamWrite(handle_, sectors, &buffer);
    }
};

// Counts over the half-open byte range from `from` up to but not including `to`. `to` must not
// exceed the vector's size, which is why the callers assert the size first.
size_t CountValue(const std::vector<uint8_t>& v, size_t from, size_t to, uint8_t value) {
    size_t n = 0;
    for (size_t i = from; i < to; ++i) n += v[i] == value;
    return n;
}

TEST_F(StreamTracksTest, ATrackEndedEarlyIsPaddedAndTheNextOneFollows) {
    std::vector<StreamTrack> tracks = {Track(kSectorMode1Data, 100), Track(kSectorMode1Data, 50)};
    uint8_t* buffer = nullptr;
    ASSERT_EQ(ZorStreamStart(handle_, tracks.data(), 2, &buffer, &block_), 0u);
    EXPECT_EQ(int32_t{tracks[0].bufferCount}, 32);
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Put(buffer, 10, 0x11), 0u);  // 60 of 100
    ASSERT_EQ(ZorStreamWrite(handle_, 0, &buffer), 0u);                 // ends track 1
    // Three writes of 16 make 48 sectors, so the next write of 4 reaches 52 and crosses the
    // declared 50.
    ASSERT_EQ(Put(buffer, 16, 0x22), 0u);
    ASSERT_EQ(Put(buffer, 16, 0x22), 0u);
    ASSERT_EQ(Put(buffer, 16, 0x22), 0u);
    // 2 more than the declared 50: the track ends and, the last one, the stream stops.
    EXPECT_EQ(Put(buffer, 4, 0x22), 0u);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(ZorStreamWrite(handle_, 1, &buffer), kErrStreamNotActive);

    ASSERT_EQ(g_rec.written.size(), 2u);
    const auto& one = g_rec.written[0];
    // A track is padded to at least 300 sectors even when it declares fewer: 60 written plus 240
    // of zeros.
    ASSERT_EQ(one.size(), 300u * 2048);
    EXPECT_EQ(CountValue(one, 0, 60 * 2048, 0x11), 60u * 2048);
    EXPECT_EQ(CountValue(one, 60 * 2048, one.size(), 0), 240u * 2048);
    const auto& two = g_rec.written[1];
    ASSERT_EQ(two.size(), 300u * 2048);
    // Exactly 50 sectors carry the value, so the 2 surplus sectors were dropped and not recorded
    // ahead of the padding.
    EXPECT_EQ(CountValue(two, 0, 50 * 2048, 0x22), 50u * 2048);
    EXPECT_EQ(CountValue(two, 50 * 2048, two.size(), 0), 250u * 2048);
    EXPECT_EQ(g_rec.finishCalls, 1);
}

TEST_F(StreamTracksTest, ALongTrackEndedEarlyKeepsItsDeclaredLength) {
    // The driver placed later tracks behind 1,000 sectors, so the first
    // track is padded to them, not only to 300.
    std::vector<StreamTrack> tracks = {Track(kSectorMode1Data, 1000), Track(kSectorMode1Data, 10)};
    uint8_t* buffer = nullptr;
    ASSERT_EQ(ZorStreamStart(handle_, tracks.data(), 2, &buffer, nullptr), 0u);
    ASSERT_EQ(Put(buffer, 16, 0x33), 0u);
    ASSERT_EQ(ZorStreamWrite(handle_, 0, &buffer), 0u);
    ASSERT_EQ(ZorStreamStop(handle_, nullptr), 0u);
    // 16 sectors were written, so 984 of the 1,000 are padding.
    EXPECT_EQ(g_rec.written[0].size(), 1000u * 2048);
    EXPECT_EQ(g_rec.written[1].size(), 300u * 2048);  // the stop pads the current track
}

TEST_F(StreamTracksTest, StartRefusalsAndTheActiveAnswer) {
    std::vector<StreamTrack> many(100, Track(kSectorMode1Data, 10));
    uint8_t* buffer = nullptr;
    EXPECT_EQ(ZorStreamStart(handle_, many.data(), 0, &buffer, nullptr), kErrInvalidParameter);
    EXPECT_EQ(ZorStreamStart(handle_, many.data(), 100, &buffer, nullptr), kErrTooManyTracks);
    // Tracks already on the disc count towards the limit of 99: 98 + 2 is refused here, while the
    // single-track start further down makes 99 and is accepted.
    g_rec.discTracks = 98;
    EXPECT_EQ(ZorStreamStart(handle_, many.data(), 2, &buffer, nullptr), kErrTooManyTracks);
    StreamTrack bad = Track(kSectorMixed, 10);
    EXPECT_EQ(ZorStreamStart(handle_, &bad, 1, &buffer, nullptr), kErrInvalidParameter);
    // A refused start leaves no stream behind.
    EXPECT_EQ(ZorStreamStop(handle_, nullptr), kErrStreamNotActive);

    ASSERT_EQ(ZorStreamStart(handle_, many.data(), 1, &buffer, nullptr), 0u);
    uint8_t* again = nullptr;
    // Starting again while active succeeds and hands back the current buffer, so the first stream
    // goes on undisturbed.
    EXPECT_EQ(ZorStreamStart(handle_, many.data(), 1, &again, nullptr), 0u);
    EXPECT_EQ(again, buffer);
    RecordRequest r;
    std::memset(&r, 0, sizeof r);
    EXPECT_EQ(ZorRecord(handle_, &r, nullptr), kErrInUse);
    // A copy must not take the ring the application still fills.
    SourceDevice source;
    std::memset(&source, 0, sizeof source);
    CopyRequest copy;
    std::memset(&copy, 0, sizeof copy);
    EXPECT_EQ(ZorCopy(handle_, &source, &copy, nullptr), kErrInUse);
    EXPECT_EQ(Put(buffer, 1, 0x66), 0u);
    ProgressBlock status;
    EXPECT_EQ(ZorStreamStatus(handle_, &status), 0u);
    // The status block is optional; with null the return value alone tells whether a stream is
    // active.
    EXPECT_EQ(ZorStreamStatus(handle_, nullptr), 0u);
    EXPECT_EQ(ZorStreamStop(handle_, nullptr), 0u);
    EXPECT_EQ(ZorStreamStatus(handle_, &status), kErrStreamNotActive);
}

TEST_F(StreamTracksTest, ACancelStopsTheStreamWith107) {
    g_progress.cancelAtCall = 2;
    std::vector<StreamTrack> tracks = {Track(kSectorMode1Data, 1000)};
    uint8_t* buffer = nullptr;
    ASSERT_EQ(ZorStreamStart(handle_, tracks.data(), 1, &buffer, &block_), 0u);
    EngineError e = 0;
    // At most 50 × 16 = 800 of the 1,000 sectors are sent, so the loop cannot end the stream by
    // filling the track.
    for (int i = 0; i < 50 && e == 0; ++i) e = Put(buffer, 16, 0x44);
    EXPECT_EQ(e, kErrCancelled);
    EXPECT_EQ(ZorStreamWrite(handle_, 1, &buffer), kErrStreamNotActive);
    // A cancelled track is not padded to its declared length, unlike one ended by a zero-sector
    // write.
    EXPECT_LT(g_rec.written[0].size(), 1000u * 2048);
}

TEST_F(StreamTracksTest, AWriteFailureEndsTheStreamWithItsCode) {
    g_rec.failAtWrite = 2;
    g_rec.failCode = MakeEngineError(175);
    std::vector<StreamTrack> tracks = {Track(kSectorMode1Data, 2000)};
    uint8_t* buffer = nullptr;
    ASSERT_EQ(ZorStreamStart(handle_, tracks.data(), 1, &buffer, nullptr), 0u);
    EngineError e = 0;
    for (int i = 0; i < 120 && e == 0; ++i) e = Put(buffer, 16, 0x55);
    // The failure may surface in a later write or only at the stop, so either may deliver it. The
    // loop sends at most 1,920 of 2,000 sectors and never completes the track itself.
    if (e == 0) e = ZorStreamStop(handle_, nullptr);
    EXPECT_EQ(e, MakeEngineError(175));
    EXPECT_EQ(g_rec.finishCalls, 1);
    // The driver's finish step still runs once after a failure and receives the same code as the
    // caller.
    EXPECT_EQ(g_rec.finishedWith, MakeEngineError(175));
    EXPECT_EQ(ZorStreamStop(handle_, nullptr), kErrStreamNotActive);
}

}  // namespace

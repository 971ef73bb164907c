// The emulated Sony recorders as drives: the cue sheets they refuse, the
// open-track number and block length they check, and the gaps they make
// themselves in a disc-at-once run.
#include <gtest/gtest.h>

#include <array>

#include "platform/hblx/emu/recorder_sony.h"
#include "tests/platform/hblx/emu/recorder_test_util.h"

namespace hblx {
namespace {

using namespace hblx::testing;

class Sony {
public:
    explicit Sony(Keys keys = {}) : dev_(MakeRecorderFromKeys(std::move(keys), "sony")) {}
    EmuDevice& dev() { return *dev_; }
    const Medium& disc() { return *static_cast<SonyRecorder&>(*dev_).core().disc(); }
    Answer Cue(const std::vector<uint8_t>& sheet) {
        const size_t n = sheet.size();
        return Send(*dev_, {0xE0, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0, 0, 0, 0, 0, 0}, 0, sheet);
    }
    Answer Write(const std::vector<uint8_t>& data) {
        const size_t n = data.size();
        return Send(*dev_, {0xE1, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0, 0, 0, 0, 0, 0}, 0, data);
    }
    // The write parameters: a block length, pages 0x08, 0x20, 0x31.
    Answer Params(uint32_t block) {
        std::vector<uint8_t> p(36, 0);
        p[3] = 8;
        p[8] = uint8_t(block >> 24), p[9] = uint8_t(block >> 16), p[10] = uint8_t(block >> 8), p[11] = uint8_t(block);
        p[12] = 0x08, p[13] = 10, p[14] = 4;
        p[24] = 0x20, p[25] = 6;
        p[32] = 0x31, p[33] = 2;
        return Send(*dev_, {0x15, 0x10, 0, 0, 36, 0}, 0, p);
    }

private:
    std::unique_ptr<EmuDevice> dev_;
};

// An item: control/ADR, track, index, form, 0, BCD M:S:F of `frames`.
void Item(std::vector<uint8_t>& s, uint8_t ctl, uint8_t track, uint8_t index, uint8_t form, int frames) {
    auto bcd = [](int v) { return uint8_t((v / 10) << 4 | v % 10); };
    s.insert(s.end(), {ctl, track, index, form, 0, bcd(frames / 4500), bcd(frames / 75 % 60), bcd(frames % 75)});
}

std::vector<uint8_t> TwoAudio(int second = 450, uint8_t secondTrack = 0x02) {
    std::vector<uint8_t> s(8, 0);
    s[0] = 0x21;
    Item(s, 0x21, 0x01, 0x00, 0x00, 0);
    Item(s, 0x21, 0x01, 0x01, 0x01, 150);
    Item(s, 0x21, secondTrack, 0x01, 0x01, second);
    Item(s, 0x01, 0xAA, 0x01, 0x00, 780);
    return s;
}

TEST(SonyRecorder, CueSheetsThatDescribeNoDiscAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> sheet;
        bool good;
    } cases[] = {
        {"two audio tracks", TwoAudio(), true},
        {"addresses going back", TwoAudio(100), false},
        {"a track number skipped", TwoAudio(450, 0x03), false},
        {"past the lead-out", TwoAudio(800), false},
        {"no lead-out", [] { auto s = TwoAudio(); s.resize(s.size() - 8); return s; }(), false},
        {"not whole items", [] { auto s = TwoAudio(); s.push_back(0); return s; }(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sony drive;
        EXPECT_EQ(drive.Cue(c.sheet).good(), c.good);
    }
}

// At once the host sends the bodies only: the pre-gap of track 1 is the
// drive's, and the run closes when the last body is in.
TEST(SonyRecorder, RunTakesBodiesAndMakesTheGaps) {
    Sony drive;
    ASSERT_TRUE(drive.Cue(TwoAudio()).good());
    std::vector<uint8_t> body(300 * kRawSector, 0x11);
    ASSERT_TRUE(drive.Write(std::vector<uint8_t>(body.begin(), body.begin() + 13 * kRawSector)).good());
    ASSERT_TRUE(drive.Write(std::vector<uint8_t>(body.begin(), body.begin() + (300 - 13) * kRawSector)).good());
    ASSERT_TRUE(drive.Write(std::vector<uint8_t>(330 * kRawSector, 0x22)).good());
    const Medium& m = drive.disc();
    ASSERT_EQ(m.tracks.size(), 2u);
    EXPECT_TRUE(m.sessions.at(0).closed);
    EXPECT_EQ(m.tracks[1].start, 300);
    std::array<uint8_t, kRawSector> raw;
    ASSERT_TRUE(m.ReadRaw(299, raw));
    EXPECT_EQ(raw[0], 0x11);
    ASSERT_TRUE(m.ReadRaw(300, raw));
    EXPECT_EQ(raw[0], 0x22);
    // Nothing more fits the run.
    EXPECT_FALSE(drive.Write(std::vector<uint8_t>(kRawSector, 0)).good());
}

TEST(SonyRecorder, OpenTrackChecksNumberAndBlockLength) {
    Sony drive;
    ASSERT_TRUE(drive.Params(2352).good());  // the next track's form is Mode 1
    EXPECT_EQ(Send(drive.dev(), {0xF5, 0, 0, 0, 0, 1, 0, 0, 0, 0}).sense(), (SenseCode{0x05, 0xC9, 0x00}));
    ASSERT_TRUE(drive.Params(2048).good());
    EXPECT_EQ(Send(drive.dev(), {0xF5, 0, 0, 0, 0, 2, 0, 0, 0, 0}).sense(), (SenseCode{0x05, 0x21, 0x00}));
    EXPECT_TRUE(Send(drive.dev(), {0xF5, 0, 0, 0, 0, 1, 0, 0, 0, 0}).good());
    // A byte count that is no whole number of blocks.
    EXPECT_FALSE(drive.Write(std::vector<uint8_t>(3000, 0)).good());
    EXPECT_TRUE(drive.Write(std::vector<uint8_t>(2 * 2048, 0)).good());
}

}  // namespace
}  // namespace hblx

// The Microsoft ADPCM codec: which formats it takes, the target format, and
// known answers of the block decoder, including corrupt blocks.
#include "app/workflow/adpcm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/workflow/wave_test_util.h"

namespace {

using namespace orv;
using wavetest::AdpcmFmt;
using wavetest::Bytes;

// Format and data blocks are built byte by byte and passed to the codec, and the answers are
// compared with values worked out by hand. The decoding tests share one path: Block lays out an
// encoded block and Decode parses the format, asks for the target format, decodes and checks that
// nothing lands beyond the given capacity. Output is 16-bit stereo at 44,100 Hz, so a mono source
// sample fills both channels, and a lower source rate repeats it over several frames.
struct FormatCase {
    const char* name;
    Bytes block;
    bool valid;
};

// Takes the block by value, so one good format can be spoiled in many ways without changing it.
// The value goes in low byte first, and at + 1 must lie inside the block.
Bytes With16(Bytes b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
    return b;
}

TEST(AdpcmFormat, WhichFormatsAreTaken) {
    // The arguments are channels, rate, block size and samples per block. A full mono block holds
    // (512 - 7) * 2 + 2 = 1012 samples, a full stereo one (1024 - 14) + 2 = 1012 per channel, so
    // 1013 is the first count that cannot fit.
    const Bytes mono = AdpcmFmt(1, 22050, 512, 1012);
    const Bytes stereo = AdpcmFmt(2, 44100, 1024, 1012);
    // The offsets spoil one field each: 0 the tag, 2 the channels, 14 the bits, 20 the coefficient
    // count. The coefficient pairs start at 22 with four bytes each, so 22 + 4 * 5 is the first
    // value of pair 5.
    const FormatCase cases[] = {
        {"mono 22,050", mono, true},
        {"stereo 44,100", stereo, true},
        {"mono 11,025 small block", AdpcmFmt(1, 11025, 256, 500), true},
        {"fewer samples than the block holds", AdpcmFmt(1, 22050, 512, 600), true},
        {"changed coefficient", With16(mono, 22 + 4 * 5, 461), false},
        {"six coefficients", With16(mono, 20, 6), false},
        {"PCM tag", With16(mono, 0, 1), false},
        {"3 bits", With16(mono, 14, 3), false},
        {"0 channels", With16(mono, 2, 0), false},
        {"3 channels", With16(mono, 2, 3), false},
        {"shorter than 50 bytes", Bytes(mono.begin(), mono.end() - 1), false},
        {"18-byte block", Bytes(mono.begin(), mono.begin() + 18), false},
        {"8,000 Hz", AdpcmFmt(1, 8000, 256, 500), false},
        {"48,000 Hz", AdpcmFmt(2, 48000, 1024, 1012), false},
        {"block below 7 bytes mono", AdpcmFmt(1, 22050, 6, 2), false},
        {"block below 14 bytes stereo", AdpcmFmt(2, 22050, 13, 2), false},
        {"samples per block past the block", AdpcmFmt(1, 22050, 512, 1013), false},
        {"stereo samples per block past the block", AdpcmFmt(2, 44100, 1024, 1013), false},
        {"one sample per block", AdpcmFmt(1, 22050, 512, 1), false},
        {"no samples per block", AdpcmFmt(1, 22050, 512, 0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidAdpcmFormat(c.block), c.valid) << c.name;
        PcmFormat target;
        EXPECT_EQ(MakeConversionFormat(c.block, target), c.valid ? 1 : 0) << c.name;
    }
}

// The source is mono at 11,025 Hz, so a target that copied the source's channels or rate would
// fail here.
TEST(AdpcmFormat, TargetIsCdAudio) {
    PcmFormat t;
    ASSERT_EQ(MakeConversionFormat(AdpcmFmt(1, 11025, 256, 500), t), 1);
    uint8_t out[kPcmFormatBytes];
    PutPcmFormat(t, out);
    // Fields are low byte first: 44 ac is 44,100, and 10 b1 02 00 is 176,400 bytes a second, which
    // is 44,100 frames of 4 bytes.
    const uint8_t expected[kPcmFormatBytes] = {1, 0, 2, 0, 0x44, 0xac, 0, 0,
                                               0x10, 0xb1, 2, 0, 4, 0, 16, 0};
    EXPECT_EQ(0, std::memcmp(out, expected, sizeof out));
}

// One block: predictor indexes, deltas, sample 1, sample 2 per channel, codes.
Bytes Block(const std::vector<uint8_t>& pred, const std::vector<int16_t>& delta,
            const std::vector<int16_t>& s1, const std::vector<int16_t>& s2, const Bytes& codes) {
    Bytes b(pred.begin(), pred.end());
    // Each field is written for all channels before the next field starts, which gives a header of
    // 7 bytes for mono and 14 for stereo.
    for (auto* v : {&delta, &s1, &s2})
        for (int16_t x : *v) wavetest::Le16(b, uint16_t(x));
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

struct Decoded {
    uint32_t bytes;
    std::vector<int16_t> samples;  // left, right, left, right, ...
};

// Eight guard bytes follow the capacity, which also keeps the buffer non-empty when the capacity
// is 0. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
Decoded Decode(const Bytes& fmt, const Bytes& src, size_t capacity = 1 << 16) {
    AdpcmFormat f;
    EXPECT_TRUE(ParseAdpcmFormat(fmt, f));
    PcmFormat t;
    EXPECT_EQ(MakeConversionFormat(fmt, t), 1);
    std::vector<uint8_t> dst(capacity + 8, 0xAB);
    Decoded d;
    d.bytes = AdpcmDecodeBlock(f, src.data(), t, dst.data(), capacity, uint32_t(src.size()));
    for (size_t i = capacity; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xAB) << "written past the end";
    // Joins low and high byte; the cast to 16 bits brings back the sign.
    for (uint32_t i = 0; i + 1 < d.bytes; i += 2) d.samples.push_back(int16_t(dst[i] | dst[i + 1] << 8));
    return d;
}

TEST(AdpcmDecode, KnownAnswersMono) {
    // Predictor 0 (256, 0): prediction = sample 1. Delta 16.
    // 0x1F: code 1 -> 100 + 16 = 116; code -1 -> 116 - 16 = 100.
    // 0x80: code -8 with delta 16 -> 100 - 128 = -28, delta 16*768/256 = 48;
    //       code 0 -> -28, delta 48*230/256 = 43.
    const Bytes fmt = AdpcmFmt(1, 44100, 7 + 2, 6);
    // The high half of each byte is decoded first. Codes 1 and -1 scale the delta to 16*230/256 =
    // 14, which is raised to the floor of 16, so the third code still works with 16.
    const Decoded d = Decode(fmt, Block({0}, {16}, {100}, {50}, {0x1F, 0x80}));
    // Sample 2 is the older one and comes out before sample 1, hence 50 before 100. Six samples of
    // one 4-byte frame each make the 24 bytes.
    const std::vector<int16_t> expected = {50, 50, 100, 100, 116, 116, 100, 100, -28, -28, -28, -28};
    EXPECT_EQ(d.samples, expected);
    EXPECT_EQ(d.bytes, 24u);
}

TEST(AdpcmDecode, CodeEightAdaptsDeltaByThree) {
    // Delta 100, code -8: -800 from the prediction, delta becomes 300; then
    // code 1: +300.
    const Bytes fmt = AdpcmFmt(1, 44100, 8, 4);
    const Decoded d = Decode(fmt, Block({0}, {100}, {1000}, {0}, {0x81}));
    ASSERT_EQ(d.samples.size(), 8u);
    // Index 4 is the left value of the third frame, the first after the two header samples: 1000 -
    // 800 = 200, then 200 + 300 = 500 at index 6.
    EXPECT_EQ(d.samples[4], 200);
    EXPECT_EQ(d.samples[6], 500);
}

TEST(AdpcmDecode, StereoKeepsLeftAndRight) {
    // Left predictor 1 (512, -256): 2*s1 - s2; right predictor 2 (0, 0).
    // Byte 0x21: left code 2 -> 2*20 - 10 + 2*16 = 62; right code 1 -> 0 + 32.
    const Bytes fmt = AdpcmFmt(2, 44100, 15, 3);
    // Every pair is left, then right. The differing right samples -5 and 7 must not affect its
    // third value, as both coefficients of predictor 2 are 0.
    const Decoded d = Decode(fmt, Block({1, 2}, {16, 32}, {20, -5}, {10, 7}, {0x21}));
    const std::vector<int16_t> expected = {10, 7, 20, -5, 62, 32};
    EXPECT_EQ(d.samples, expected);
}

TEST(AdpcmDecode, MonoAt22050GivesEachSampleTwiceInBothChannels) {
    const Bytes fmt = AdpcmFmt(1, 22050, 7 + 127, 256);
    Bytes codes(127, 0x12);
    const Decoded d = Decode(fmt, Block({0}, {16}, {0}, {0}, codes));
    // 127 code bytes give 254 samples, plus 2 from the header: 256 samples, two frames each, 4
    // bytes a frame.
    EXPECT_EQ(d.bytes, 2048u);
    ASSERT_EQ(d.samples.size(), 1024u);
    for (size_t f = 0; f < 512; f += 2) {
        EXPECT_EQ(d.samples[2 * f], d.samples[2 * f + 1]);      // left == right
        EXPECT_EQ(d.samples[2 * f], d.samples[2 * f + 2]);      // frame repeated
    }
}

TEST(AdpcmDecode, ElevenKHzRepeatsFourTimes) {
    const Bytes fmt = AdpcmFmt(1, 11025, 8, 4);
    // Code 1 gives 3 + 16 = 19 and code 0 keeps 19. Each of the four samples fills four frames, so
    // eight values.
    const Decoded d = Decode(fmt, Block({0}, {16}, {3}, {2}, {0x10}));
    const std::vector<int16_t> expected = {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
                                           19, 19, 19, 19, 19, 19, 19, 19,
                                           19, 19, 19, 19, 19, 19, 19, 19};
    EXPECT_EQ(d.samples, expected);
}

TEST(AdpcmDecode, BadPredictorGivesNothing) {
    const Bytes fmt = AdpcmFmt(2, 44100, 15, 3);
    // Indexes 0 to 6 exist, so 7 is the first bad one. Each is tried in either channel, since one
    // good channel must not let the block through.
    for (uint8_t pred : {7, 8, 255}) {
        EXPECT_EQ(Decode(fmt, Block({0, pred}, {16, 16}, {0, 0}, {0, 0}, {0x11})).bytes, 0u);
        EXPECT_EQ(Decode(fmt, Block({pred, 0}, {16, 16}, {0, 0}, {0, 0}, {0x11})).bytes, 0u);
    }
}

TEST(AdpcmDecode, CutShortBlockGivesTheFramesPresent) {
    const Bytes fmt = AdpcmFmt(1, 44100, 7 + 10, 22);
    // The format promises 17 bytes but 9 arrive: two header samples and four codes, at 4 bytes a
    // frame.
    EXPECT_EQ(Decode(fmt, Block({0}, {16}, {0}, {0}, {0x11, 0x11})).bytes, (2u + 4u) * 4u);
    // Not even a whole header: nothing.
    EXPECT_EQ(Decode(fmt, Bytes{0, 16, 0, 0, 0, 0}).bytes, 0u);
}

TEST(AdpcmDecode, TwoBlocksInOneCall) {
    const Bytes fmt = AdpcmFmt(1, 44100, 8, 4);
    Bytes two = Block({0}, {16}, {1}, {2}, {0x00});
    const Bytes second = Block({0}, {16}, {5}, {6}, {0x00});
    two.insert(two.end(), second.begin(), second.end());
    const Decoded d = Decode(fmt, two);
    // The second block starts again from its own header; code 0 repeats the prediction, so nothing
    // of the first block's 1 may show after the 6.
    const std::vector<int16_t> left = {2, 1, 1, 1, 6, 5, 5, 5};
    ASSERT_EQ(d.samples.size(), 16u);
    for (size_t i = 0; i < left.size(); ++i) EXPECT_EQ(d.samples[2 * i], left[i]) << i;
}

TEST(AdpcmDecode, NeverWritesPastTheDestination) {
    const Bytes fmt = AdpcmFmt(1, 11025, 7 + 100, 202);
    const Bytes src = Block({0}, {16}, {0}, {0}, Bytes(100, 0x77));
    for (size_t capacity : {0u, 15u, 16u, 33u, 100u}) {
        const Decoded d = Decode(fmt, src, capacity);
        // One source sample at 11,025 Hz takes four frames, 16 bytes, and is written whole or not
        // at all: 15 gives 0 and 33 gives 32.
        EXPECT_EQ(d.bytes, capacity / 16 * 16) << capacity;
    }
}

TEST(AdpcmDecode, CorruptDeltasClampInsteadOfOverflowing) {
    // The largest delta with code -8 again and again (x3 each time), with the
    // predictor whose products are largest.
    const Bytes fmt = AdpcmFmt(1, 44100, 7 + 200, 402);
    // 0x77 is code 7 twice, so this run pushes upwards; 0x88 below is code -8 and pushes
    // downwards.
    const Decoded up = Decode(fmt, Block({5}, {32767}, {32767}, {-32768}, Bytes(200, 0x77)));
    ASSERT_EQ(up.samples.size(), 804u);
    for (size_t i = 4; i < up.samples.size(); i += 2) EXPECT_EQ(up.samples[i], 32767) << i;
    // A negative delta is used once (-8 x -32768 from -32768 clamps high),
    // then floors at 16 and grows x3 per code: the samples fall and stay at
    // the bottom instead of wrapping round once the delta is huge.
    const Decoded down = Decode(fmt, Block({0}, {-32768}, {-32768}, {0}, Bytes(200, 0x88)));
    EXPECT_EQ(down.samples[4], 32767);
    // From 32767 with delta 16 the steps are 128, 384, 1152 and so on, which pass the full range
    // at the seventh code. Starting at frame 40 leaves room to spare.
    for (size_t i = 2 * 40; i < down.samples.size(); i += 2) EXPECT_EQ(down.samples[i], -32768) << i;
}

}  // namespace

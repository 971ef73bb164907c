// Volume and fades of audio sectors, and the small rules of a recording
// run: sector sizes, pacing, format derivation, the absorption rule.
#include <gtest/gtest.h>

#include <vector>

#include "engine/device/record_session.h"
#include "engine/device/sector_format.h"

namespace {

int16_t SampleAt(const std::vector<uint8_t>& b, size_t index) {
    // The index counts 16-bit samples, left and right apart, so a 2352-byte sector holds 1176 of
    // them. Bytes are low first: D0 8A makes 0x8AD0, which the cast to int16_t turns into -30000.
    return int16_t(uint16_t(b[2 * index] | b[2 * index + 1] << 8));
}

std::vector<uint8_t> Constant(int32_t sectors, int16_t value) {
    std::vector<uint8_t> b(size_t(sectors) * 2352);
    for (size_t i = 0; i < b.size(); i += 2) {
        // Going through uint16_t keeps the bit pattern of a negative value, and the low byte goes
        // first to match SampleAt.
        b[i] = uint8_t(uint16_t(value) & 0xFF);
        b[i + 1] = uint8_t(uint16_t(value) >> 8);
    }
    return b;
}

TEST(ApplyVolumeFade, KnownAnswers) {
    struct Case {
        const char* what;
        int32_t volume, data, first, sectors, fadeIn, fadeOut;
        int16_t in;
        size_t sample;  // sample index in the buffer
        int16_t out;
    } cases[] = {
        {"volume 100 without fades is untouched", 100, 400, 0, 10, 0, 0, 1000, 5, 1000},
        {"half volume, no fade lengths", 50, 400, 0, 10, 0, 0, 1000, 0, 500},
        {"first sample of a fade-in is silent", 100, 400, 0, 1, 75, 0, 30000, 0, 0},
        {"fade-in ramps within a sector", 100, 400, 0, 1, 1, 0, 10000, 1175, 9900},
        {"past the fade-in at full volume", 100, 400, 80, 1, 75, 0, 1234, 0, 1234},
        {"loud samples are clamped", 200, 400, 0, 1, 0, 0, 30000, 0, 32767},
        {"negative samples are clamped", 200, 400, 0, 1, 0, 0, -30000, 0, -32768},
        {"fade-out ends near silence", 100, 400, 399, 1, 0, 75, 10000, 1175, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = Constant(c.sectors, c.in);
        ApplyVolumeFade(b.data(), c.volume, c.data, c.first, c.sectors, c.fadeIn, c.fadeOut);
        // The tolerance of 1 allows for rounding but still pins the ramp to whole percents: sample
        // 1175 of a 1176-sample fade-in is at 99.9 percent, yet 9900 is expected from 10000, not
        // 9991.
        EXPECT_NEAR(SampleAt(b, c.sample), c.out, 1);
    }
}

TEST(ApplyVolumeFade, PaddingAfterTheDataIsLeftAlone) {
    // Sectors 8 and 9 of a 10-sector piece lie past 8 data sectors.
    auto b = Constant(10, 1000);
    // The volume is halved as well as faded, so a padding sector that was processed at all would
    // differ from 1000. Sample 0 lies before the four-sector fade-out and shows the volume alone.
    ApplyVolumeFade(b.data(), 50, 8, 0, 10, 0, 4);
    EXPECT_EQ(SampleAt(b, 0), 500);
    EXPECT_EQ(SampleAt(b, 8 * 1176), 1000);
    EXPECT_EQ(SampleAt(b, 9 * 1176 + 3), 1000);
}

TEST(RecordRules, SectorSizesAndPacing) {
    // Types 14, 17 and -1 expect 0, the answer for a type with no sector size.
    const std::pair<int32_t, int32_t> sizes[] = {
        {0, 2352}, {1, 2352}, {2, 2048}, {3, 2336}, {4, 2352}, {5, 2336}, {6, 2352}, {7, 2048},
        {8, 2056}, {9, 2352}, {10, 2324}, {11, 2332}, {12, 2336}, {13, 2352}, {14, 0}, {15, 2336},
        {16, 2352}, {17, 0}, {-1, 0}};
    for (auto [type, size] : sizes) EXPECT_EQ(RecordSectorSize(type), size) << type;
    // Pacing does not grow in step with speed: 2 and 4 share one value, as do 16 and 32.
    const std::pair<int32_t, int32_t> pacing[] = {{1, 1}, {2, 4}, {4, 4}, {8, 10}, {16, 15}, {32, 15}};
    for (auto [speed, calls] : pacing) EXPECT_EQ(RecordPacing(speed), calls) << speed;
}

TEST(RecordRules, SessionFormatDerivation) {
    const FormatSource audio{false, 0, kSectorAudio}, mode1{false, 0, kSectorMode1Data},
        xa{false, 0, kSectorForm1Data}, image2{true, 2, 0}, other{false, 0, 40};
    const FormatSource allAudio[] = {audio, audio};
    const FormatSource mixed[] = {audio, audio, audio, mode1};
    const FormatSource imageFirst[] = {image2, mode1};
    const FormatSource skipped[] = {other, xa};
    EXPECT_EQ(DeriveSessionFormat(allAudio, 2), kSessionAudio);
    // One data track after three audio tracks is enough to make the session a data one.
    EXPECT_EQ(DeriveSessionFormat(mixed, 4), kSessionCdRom);
    // The first data source decides, so the Mode 1 track behind the image changes nothing.
    EXPECT_EQ(DeriveSessionFormat(imageFirst, 2), kSessionCdRomXa);
    // Sector type 40 settles no format, and the search goes on to the next source.
    EXPECT_EQ(DeriveSessionFormat(skipped, 2), kSessionCdRomXa);
}

TEST(RecordRules, AbsorptionErrorsCountAsSuccess) {
    EXPECT_EQ(IgnoreAbsorptionError(176), 0u);
    // Bits above the error code do not stop 176 from being recognised.
    EXPECT_EQ(IgnoreAbsorptionError(176 | 0x120000), 0u);
    EXPECT_EQ(IgnoreAbsorptionError(175), 175u);
}

}  // namespace

// Waveform audio on SDL's disk driver: what the device played, with the
// silence it plays while paused or after the end taken out, equals the
// file's samples as sox decodes them, from the start or from a seek.
#include "platform/win/mci_wave.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win/mci.h"
#include "tests/platform/hblx/emu/medium_test_media.h"

namespace orv::platform {
namespace {

struct Format {
    const char* name;
    const char* soxFormat;  // what sox writes
    int rate;
    int frameBytes;
    std::uint8_t silence;
};

const Format kFormats[] = {
    {"stereo16", "-r 44100 -c 2 -b 16 -e signed-integer", 44100, 4, 0x00},
    {"mono8", "-r 22050 -c 1 -b 8 -e unsigned-integer", 22050, 1, 0x80},
};

class WaveTest : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        const Format& f = GetParam();
        // A tone that never reaches the silence value, so that silence
        // and samples cannot be confused.
        dir.Run(std::string("sox -D -n ") + f.soxFormat + " tone.wav synth 0.6 sine 440 vol 0.3 dcshift 0.5");
        dir.Run("sox tone.wav -t raw tone.raw");
        reference = hblx::testing::MediaDir::Bytes(dir / "tone.raw");
        ASSERT_FALSE(reference.empty());
    }

    // The played bytes without the frames of silence.
    std::vector<std::uint8_t> Played() const {
        const auto bytes = hblx::testing::MediaDir::Bytes(played);
        const int n = GetParam().frameBytes;
        std::vector<std::uint8_t> out;
        for (std::size_t at = 0; at + std::size_t(n) <= bytes.size(); at += std::size_t(n)) {
            bool silent = true;
            for (int i = 0; i < n; ++i) silent = silent && bytes[at + std::size_t(i)] == GetParam().silence;
            if (!silent) out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at) + n);
        }
        return out;
    }

    hblx::testing::MediaDir dir;
    std::string played = (dir / "played.raw");
    std::vector<std::uint8_t> reference;
};

TEST_P(WaveTest, PlaysTheFileWithPauseAndResume) {
    auto wave = MciWaveAudio::Open((dir / "tone.wav"));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(MciWaveAudio::DriverName(), "disk");
    EXPECT_EQ(wave->LengthMs(), 600u);
    EXPECT_EQ(wave->Mode(), kMciModeStop);
    ASSERT_TRUE(wave->Play());
    ASSERT_TRUE(wave->Pause());
    EXPECT_EQ(wave->Mode(), wave->PositionMs() > 0 ? kMciModePause : kMciModeStop);
    const std::uint32_t at = wave->PositionMs();
    EXPECT_EQ(wave->PositionMs(), at);  // a paused device stands still
    ASSERT_TRUE(wave->Play());
    EXPECT_EQ(wave->Mode(), kMciModePlay);
    ASSERT_TRUE(wave->WaitEnded(10000));
    EXPECT_EQ(wave->Mode(), kMciModeStop);
    EXPECT_EQ(wave->PositionMs(), 600u);
    wave.reset();  // the driver's file is complete once the device is closed
    EXPECT_EQ(Played(), reference);
}

TEST_P(WaveTest, PlaysFromWhereItWasSought) {
    auto wave = MciWaveAudio::Open((dir / "tone.wav"));
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(wave->SeekMs(250));
    EXPECT_EQ(wave->PositionMs(), 250u);
    ASSERT_TRUE(wave->Play());
    ASSERT_TRUE(wave->WaitEnded(10000));
    wave.reset();
    const std::size_t from = std::size_t(GetParam().rate) / 4 * std::size_t(GetParam().frameBytes);
    EXPECT_EQ(Played(), std::vector<std::uint8_t>(reference.begin() + long(from), reference.end()));
}

TEST_P(WaveTest, StopGoesBackToTheStartAndAnEndedPlayStartsAgain) {
    auto wave = MciWaveAudio::Open((dir / "tone.wav"));
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(wave->SeekMs(400));
    ASSERT_TRUE(wave->Stop());
    EXPECT_EQ(wave->PositionMs(), 0u);
    EXPECT_TRUE(wave->SeekMs(90000));  // beyond the end: the end
    EXPECT_EQ(wave->PositionMs(), 600u);
    ASSERT_TRUE(wave->Play());  // from the end: from the start
    ASSERT_TRUE(wave->WaitEnded(10000));
    ASSERT_TRUE(wave->Play());  // from the start again
    ASSERT_TRUE(wave->WaitEnded(10000));
    wave.reset();
    std::vector<std::uint8_t> twice = reference;
    twice.insert(twice.end(), reference.begin(), reference.end());
    EXPECT_EQ(Played(), twice);
}

INSTANTIATE_TEST_SUITE_P(Formats, WaveTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaveOpenTest, RefusesWhatIsNoWaveFile) {
    hblx::testing::MediaDir dir;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir / "played.raw").c_str(), 1);
    dir.Write("not.wav", "RIFF\x10\0\0\0WAVEfmt junk that is not a format");
    EXPECT_EQ(MciWaveAudio::Open((dir / "not.wav")), nullptr);
    EXPECT_EQ(MciWaveAudio::Open((dir / "missing.wav")), nullptr);
}

}  // namespace
}  // namespace orv::platform

// Without a sound system SDL can open, waveform audio plays on SDL's dummy
// driver: silently, at the same pace, so that positions still move.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win/mci.h"
#include "platform/win/mci_wave.h"
#include "tests/platform/hblx/emu/medium_test_media.h"

namespace orv::platform {
namespace {

TEST(WaveFallbackTest, PlaysOnTheDummyDriverWhenNoSoundSystemOpens) {
    hblx::testing::MediaDir dir;
    setenv("SDL_AUDIODRIVER", "no-such-sound-system", 1);
    dir.Run("sox -D -n -r 8000 -c 1 -b 16 -e signed-integer short.wav synth 0.2 sine 300");
    auto wave = MciWaveAudio::Open(dir / "short.wav");
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(MciWaveAudio::DriverName(), "dummy");
    EXPECT_EQ(wave->LengthMs(), 200u);
    ASSERT_TRUE(wave->Play());
    ASSERT_TRUE(wave->WaitEnded(20000));
    EXPECT_EQ(wave->Mode(), kMciModeStop);
    EXPECT_EQ(wave->PositionMs(), 200u);
}

}  // namespace
}  // namespace orv::platform

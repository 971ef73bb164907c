// CD audio on an emulated reader of the bus through the engine: the track
// list from its table of contents, play, pause, resume and stop as the
// drive receives them, the position from its sub-channel, the end of a
// play, and the tray.
#include <gtest/gtest.h>

#include "platform/win/mci.h"
#include "platform/win/system_services.h"
#include "tests/engine/device/reader_e2e_support.h"

namespace orv::platform {
namespace {

using reader_e2e::Media;

class BusCdAudioTest : public reader_e2e::ReaderBusTest {
protected:
    void SetUp() override {
        ReaderBusTest::SetUp();
        Start("generic", Media::Get().audioCue);
        device = OpenBusCdAudio(handle_, Scan());
        hblx::control::ClearCommandLog();
    }
    std::unique_ptr<MciCdAudio> device;
};

TEST_F(BusCdAudioTest, ListsTheTracksOfTheDisc) {
    // Tracks start at 0, 375 and 600; the lead-out is at 750.
    EXPECT_EQ(device->MediaPresent(), true);
    EXPECT_EQ(device->TrackCount(), 3);
    struct Case {
        int track;
        std::uint32_t msf;
    } cases[] = {{1, Msf(0, 5, 0)}, {2, Msf(0, 3, 0)}, {3, Msf(0, 2, 0)}, {-1, Msf(0, 10, 0)}};
    for (const Case& c : cases) EXPECT_EQ(device->Length(c.track), c.msf) << c.track;
    EXPECT_EQ(device->Length(4), std::nullopt);
    EXPECT_EQ(device->IsAudioTrack(2), true);
    EXPECT_EQ(device->MediaIdentity(), std::to_string(CdIdentityFromToc({150, 525, 750}, 900)));
    EXPECT_EQ(device->Mode(), kMciModeStop);
    EXPECT_EQ(device->Position(), Tmsf(1, 0, 0, 0));
}

TEST_F(BusCdAudioTest, PlaysPausesResumesAndStops) {
    ASSERT_TRUE(device->Play(Tmsf(1, 0, 1, 0), std::nullopt));
    auto plays = Sent(0xA5);  // PLAY AUDIO(12)
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].cdb[4] << 8 | plays[0].cdb[5], 75);   // the start
    EXPECT_EQ(plays[0].cdb[8] << 8 | plays[0].cdb[9], 675);  // to the lead-out
    // The reader moves a second on at each position it reports.
    EXPECT_EQ(device->Position(), Tmsf(1, 0, 1, 0));
    EXPECT_EQ(device->Mode(), kMciModePlay);
    EXPECT_EQ(device->Position(), Tmsf(1, 0, 3, 0));
    ASSERT_TRUE(device->Pause());
    EXPECT_EQ(device->Mode(), kMciModePause);
    const auto paused = Sent(0x4B);
    ASSERT_EQ(paused.size(), 1u);
    EXPECT_EQ(paused[0].cdb[8] & 1, 0);  // pause, not resume
    const auto at = device->Position();
    EXPECT_EQ(device->Position(), at);
    hblx::control::ClearCommandLog();
    ASSERT_TRUE(device->Play(std::nullopt, std::nullopt));  // on from where it was
    plays = Sent(0xA5);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].cdb[4] << 8 | plays[0].cdb[5], 4 * 75);
    ASSERT_TRUE(device->Stop());
    EXPECT_EQ(Sent(0x1B).size(), 1u);
    EXPECT_EQ(device->Mode(), kMciModeStop);
}

TEST_F(BusCdAudioTest, APlayToTheEndOfATrackStops) {
    ASSERT_TRUE(device->Play(Tmsf(3, 0, 0, 0), Tmsf(3, 0, 2, 0)));
    int polls = 0;
    while (device->Mode() == kMciModePlay && polls < 20) ++polls;
    EXPECT_EQ(device->Mode(), kMciModeStop);
    EXPECT_LE(polls, 3);
    EXPECT_EQ(TmsfTrack(*device->Position()), 3);
}

TEST_F(BusCdAudioTest, RefusesPlaysTheDiscCannotGive) {
    EXPECT_FALSE(device->Play(Tmsf(5, 0, 0, 0), std::nullopt));  // no track 5
    EXPECT_FALSE(device->Play(Tmsf(2, 0, 0, 0), Tmsf(1, 0, 0, 0)));
    EXPECT_TRUE(Sent(0xA5).empty());
}

TEST_F(BusCdAudioTest, OpensAndClosesTheTray) {
    ASSERT_TRUE(device->SetDoor(true));
    EXPECT_EQ(device->Mode(), kMciModeOpen);
    EXPECT_EQ(device->MediaPresent(), false);
    ASSERT_TRUE(device->SetDoor(false));
    EXPECT_EQ(device->MediaPresent(), true);
    EXPECT_EQ(device->Mode(), kMciModeStop);
    const auto trays = Sent(0x1B);
    ASSERT_EQ(trays.size(), 2u);
    EXPECT_EQ(trays[0].cdb[4], 0x02);  // eject
    EXPECT_EQ(trays[1].cdb[4], 0x03);  // load
}

TEST_F(BusCdAudioTest, NoDiscGivesNoAnswers) {
    Start("generic", "");
    device = OpenBusCdAudio(handle_, Scan());
    EXPECT_EQ(device->MediaPresent(), false);
    EXPECT_EQ(device->TrackCount(), std::nullopt);
    EXPECT_EQ(device->Mode(), kMciModeNotReady);
    EXPECT_FALSE(device->Play(std::nullopt, std::nullopt));
    EXPECT_EQ(device->MediaIdentity(), std::nullopt);
}

}  // namespace
}  // namespace orv::platform

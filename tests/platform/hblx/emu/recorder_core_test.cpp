// The recorder core on its own: the PMA and the TOC of tracks written track
// at once, sessions left open and the disc closed, the order a write must
// keep, and discs leaving the drive as files.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/hblx/emu/medium_io.h"
#include "platform/hblx/emu/recorder_core.h"
#include "tests/platform/hblx/hblx_test_util.h"

namespace hblx {
namespace {

std::vector<uint8_t> Sectors(uint32_t n) { return std::vector<uint8_t>(size_t(n) * kRawSector, 0x5A); }

// One Mode 1 track of n sectors at the next writable address.
void WriteTrack(RecorderCore& core, uint32_t n, int32_t link = 152) {
    ASSERT_EQ(core.OpenTrack(TrackMode::Mode1, kControlData, "", core.NextTrackStart(link), false), RecStatus::Ok);
    ASSERT_EQ(core.Write(Sectors(n)), RecStatus::Ok);
    ASSERT_EQ(core.CloseTrack(), RecStatus::Ok);
}

TEST(RecorderCore, ThePmaHoldsTracksUntilTheSessionIsFixed) {
    RecorderCore core(RecorderCore::Blank(Medium::kDefaultCapacity), {});
    WriteTrack(core, 30);
    WriteTrack(core, 20);
    const Medium& m = *core.disc();
    ASSERT_EQ(m.pma.size(), 2u);
    EXPECT_EQ(m.pma[1].start, 30 + 152);
    EXPECT_EQ(m.pma[1].end, 30 + 152 + 20);
    EXPECT_EQ(m.tracks[1].pregapStart, 30 + 2);  // the pregap reaches back to the run-out
    EXPECT_FALSE(m.sessions.back().closed);

    ASSERT_EQ(core.Fixate(0x20, false, false), RecStatus::Ok);
    EXPECT_TRUE(m.pma.empty());
    EXPECT_TRUE(m.sessions.back().closed);
    EXPECT_EQ(m.sessions.back().discType, 0x20);
    EXPECT_EQ(m.sessions.back().leadOut, 30 + 152 + 20);
    EXPECT_TRUE(m.Validate());
    EXPECT_FALSE(core.recordable());
    EXPECT_EQ(core.OpenTrack(TrackMode::Mode1, kControlData, "", 400, false), RecStatus::NotRecordable);
    EXPECT_EQ(core.Fixate(0x00, false, false), RecStatus::NothingToFixate);
}

TEST(RecorderCore, AWriteKeepsItsOrder) {
    RecorderCore core(RecorderCore::Blank(1000), {});
    EXPECT_EQ(core.Write(Sectors(1)), RecStatus::NoOpenTrack);
    EXPECT_EQ(core.Fixate(0x00, false, false), RecStatus::NothingToFixate);
    ASSERT_EQ(core.OpenTrack(TrackMode::Mode1, kControlData, "", 0, false), RecStatus::Ok);
    EXPECT_EQ(core.OpenTrack(TrackMode::Mode1, kControlData, "", 0, false), RecStatus::TrackOpen);
    EXPECT_EQ(core.Write(Sectors(1001)), RecStatus::EndOfMedium);
    ASSERT_EQ(core.Write(Sectors(10)), RecStatus::Ok);
    ASSERT_EQ(core.Flush(), RecStatus::Ok);
    // A track that got no data leaves nothing behind.
    ASSERT_EQ(core.OpenTrack(TrackMode::Audio, 0, "", core.NextTrackStart(152), false), RecStatus::Ok);
    ASSERT_EQ(core.CloseTrack(), RecStatus::Ok);
    EXPECT_EQ(core.disc()->tracks.size(), 1u);
    // An at-once run needs a session without tracks.
    RunLayout layout;
    layout.tracks.push_back({0, "", 200, 350, 400});
    layout.leadOut = 400;
    EXPECT_EQ(core.BeginRun(layout, false), RecStatus::NotBlank);
}

TEST(RecorderCore, ASessionLeftOpenTakesAnotherAndSurvivesItsFile) {
    hblx::testing::TempDir dir;
    const std::string save = (dir.path() / "disc.orvmedium").string();
    RecorderCore core(RecorderCore::Blank(Medium::kDefaultCapacity), {save});
    WriteTrack(core, 40);
    ASSERT_EQ(core.Fixate(0x00, true, false), RecStatus::Ok);
    EXPECT_TRUE(core.recordable());
    EXPECT_EQ(core.NextTrackStart(152), 40 + RecorderCore::kSessionGap);
    auto saved = LoadMediumFile(save);
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved.value().sessions.size(), 1u);
    EXPECT_TRUE(saved.value().sessions[0].appendable);

    // The second session, at once this time, closes the disc.
    RecorderCore again(std::move(saved.value()), {save});
    const int32_t start = again.NextTrackStart(0);
    RunLayout layout;
    layout.tracks.push_back({kControlData, "", start - 150, start, start + 25});
    layout.leadOut = start + 25;
    layout.leadingFill = 3;
    ASSERT_EQ(again.BeginRun(layout, false), RecStatus::Ok);
    ASSERT_EQ(again.Write(Sectors(3 + 150 + 25)), RecStatus::Ok);
    ASSERT_EQ(again.Flush(), RecStatus::Ok);
    const Medium& m = *again.disc();
    ASSERT_EQ(m.sessions.size(), 2u);
    EXPECT_EQ(m.tracks[1].session, 2);
    EXPECT_TRUE(m.Recorded(start - 150));
    EXPECT_FALSE(m.Recorded(start - 151));  // the fill goes to no sector
    EXPECT_FALSE(again.recordable());
    auto closed = LoadMediumFile(save);
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_FALSE(closed.value().sessions.back().appendable);
    EXPECT_EQ(closed.value().tracks.size(), 2u);
}

// A track closed but not yet fixated is on the disc: the file keeps it, in
// the PMA, for the next program to fixate; a test write's never is.
TEST(RecorderCore, AClosedTrackSurvivesInTheFileBeforeFixation) {
    hblx::testing::TempDir dir;
    const std::string save = (dir.path() / "disc.orvmedium").string();
    RecorderCore core(RecorderCore::Blank(Medium::kDefaultCapacity), {save});
    ASSERT_EQ(core.OpenTrack(TrackMode::Mode1, kControlData, "", 0, true), RecStatus::Ok);
    ASSERT_EQ(core.Write(Sectors(12)), RecStatus::Ok);
    ASSERT_EQ(core.CloseTrack(), RecStatus::Ok);
    EXPECT_FALSE(std::filesystem::exists(save));
    core.EndTestView();

    WriteTrack(core, 25);
    auto saved = LoadMediumFile(save);
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved.value().tracks.size(), 1u);
    EXPECT_EQ(saved.value().tracks[0].length(), 25);
    EXPECT_EQ(saved.value().pma.size(), 1u);
    EXPECT_FALSE(saved.value().sessions.back().closed);

    RecorderCore again(std::move(saved.value()), {save});
    ASSERT_EQ(again.Fixate(0x00, false, false), RecStatus::Ok);
    EXPECT_TRUE(again.disc()->sessions.back().closed);
}

TEST(RecorderCore, EveryEjectedDiscGetsAFileOfItsOwn) {
    hblx::testing::TempDir dir;
    const std::string save = (dir.path() / "disc.orvmedium").string();
    RecorderCore core(RecorderCore::Blank(Medium::kDefaultCapacity), {save});
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        WriteTrack(core, uint32_t(10 * n));
        ASSERT_EQ(core.Fixate(0x00, false, false), RecStatus::Ok);
        ASSERT_EQ(core.Eject(), RecStatus::Ok);
        EXPECT_EQ(core.disc(), nullptr);
        ASSERT_EQ(core.Load(), RecStatus::Ok);
        EXPECT_TRUE(core.disc()->tracks.empty());
        auto kept = LoadMediumFile((dir.path() / ("disc-" + std::to_string(n) + ".orvmedium")).string());
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_EQ(kept.value().tracks.at(0).length(), 10 * n);
    }
    // A blank disc leaves no file behind.
    ASSERT_EQ(core.Eject(), RecStatus::Ok);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "disc-3.orvmedium"));
}

}  // namespace
}  // namespace hblx

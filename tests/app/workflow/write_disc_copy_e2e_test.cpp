// A CD copy project: the Disc Copy page lists the emulated reader (or a
// second emulated recorder), reads its disc's table of contents with
// probing reads, and the copy run puts every track onto the blank disc in
// the emulated recorder, compared sector by sector with the source's files.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/pages/disc_copy_page.h"
#include "app/workflow/write_countdown.h"
#include "app/workflow/write_strings.h"
#include "tests/app/workflow/write_test_support.h"
#include "tests/engine/device/reader_e2e_support.h"

namespace orv::test {
namespace {

class DiscCopyE2e : public WriteTest {
protected:
    void BeginWithReader(const std::string& medium) {
        Begin("model = cdd2000\n", "[device]\nadapter = 0\ntarget = " + std::to_string(record_e2e::kReaderTarget) +
                                        "\ntype = reader\nmodel = plextor\nmedium = " + medium + "\n");
        NewProject(kCdTypeCopy);
    }
};

TEST_F(DiscCopyE2e, MixedDiscIsCopiedTrackForTrack) {
    const reader_e2e::Media& media = reader_e2e::Media::Get();
    BeginWithReader(media.mixedCue);
    CDiscCopyPage page(app);
    page.OnInitDialog();
    ASSERT_EQ(page.m_sourceLines.size(), 1u);
    EXPECT_NE(page.m_sourceLines[0].text.find("(0,3,0)"), std::string::npos) << page.m_sourceLines[0].text;
    page.OnSelectSource(0);
    EXPECT_EQ(app.m_bCopySourceSet, 1);
    EXPECT_EQ(page.m_strMedia, "Data disc with 01 data track(s) and 02 audio track(s)");
    ASSERT_EQ(page.m_contentLines.size(), 3u);
    EXPECT_EQ(page.m_contentLines[0].text.rfind("Data01.1 1 000000 ", 0), 0u) << page.m_contentLines[0].text;
    EXPECT_EQ(page.m_contentLines[1].text.rfind("Audio02   1 ", 0), 0u) << page.m_contentLines[1].text;

    Doc().m_bTestBeforeWrite = 1;
    dialogs.answers[kIddWriteCountdown] = {kCountdownYes};
    EXPECT_EQ(page.RunCopy(), 0u);
    EXPECT_EQ(Shown().back(), kTextWriteCompleted);

    const hblx::Medium disc = Disc();
    ASSERT_EQ(disc.tracks.size(), 3u);
    // Each track starts with the source's bytes.
    std::array<uint8_t, hblx::kRawSector> raw;
    const uint32_t blocks = media.isoBlocks();
    for (uint32_t s = 0; s < blocks; ++s) {
        ASSERT_TRUE(disc.ReadRaw(disc.tracks[0].start + int32_t(s), raw));
        ASSERT_TRUE(std::equal(raw.begin() + 16, raw.begin() + 16 + 2048, media.isoBytes.begin() + long(s) * 2048))
            << "data sector " << s;
    }
    const uint8_t* audio = media.mixedAudioBytes.data();
    for (int t = 1; t <= 2; ++t) {
        const uint32_t sectors = t == 1 ? 225 : 150;
        // The last track's final two sectors count as its run-out gap, as
        // a track-at-once recording leaves them.
        const uint32_t copied = t == 2 ? sectors - 2 : sectors;
        for (uint32_t s = 0; s < copied; ++s) {
            ASSERT_TRUE(disc.ReadRaw(disc.tracks[size_t(t)].start + int32_t(s), raw));
            ASSERT_TRUE(std::equal(raw.begin(), raw.end(), audio + size_t(s) * 2352)) << "track " << t + 1 << " sector " << s;
        }
        audio += size_t(sectors) * 2352;
    }
    EXPECT_TRUE(disc.sessions.back().closed);
}

// Two recorders on the bus: the other one is offered as the source, read
// while it stands in as the engine's recorder, and the user's recorder is
// the selected one again after the reading and after the copy.
TEST_F(DiscCopyE2e, AnotherRecorderIsACopySource) {
    const reader_e2e::Media& media = reader_e2e::Media::Get();
    Begin("model = cdd2000\n", "[device]\nadapter = 0\ntarget = 5\ntype = recorder\nfamily = philips\n"
                               "model = cdd2000\nmedium = " + media.iso + "\n");
    NewProject(kCdTypeCopy);
    auto selectedTarget = [&] {
        RecorderEntry e{};
        EXPECT_EQ(ZorGetSelectedDrv(app.m_hEngine, &e), 0u);
        return e.target;
    };
    CDiscCopyPage page(app);
    page.OnInitDialog();
    ASSERT_EQ(page.m_sourceLines.size(), 1u);
    EXPECT_NE(page.m_sourceLines[0].text.find("(0,5,0)"), std::string::npos) << page.m_sourceLines[0].text;
    page.OnSelectSource(0);
    EXPECT_EQ(app.m_bCopySourceSet, 1);
    EXPECT_EQ(page.m_strType, "CD-Writer");
    EXPECT_EQ(page.m_strMedia, "Data disc with 01 track(s)");
    ASSERT_EQ(page.m_contentLines.size(), 1u);
    EXPECT_EQ(page.m_contentLines[0].text.rfind("Data01.1 1 000000 ", 0), 0u) << page.m_contentLines[0].text;
    EXPECT_EQ(selectedTarget(), record_e2e::kRecorderTarget);

    Doc().m_bTestBeforeWrite = 1;
    dialogs.answers[kIddWriteCountdown] = {kCountdownYes};
    EXPECT_EQ(page.RunCopy(), 0u);
    EXPECT_EQ(Shown().back(), kTextWriteCompleted);
    EXPECT_EQ(selectedTarget(), record_e2e::kRecorderTarget);

    // The copy's data track, read by isoinfo from the export, holds the
    // source image's file system; byte for byte, every sector of it.
    const std::string flat = ExportFlat("copy.iso");
    const std::vector<uint8_t> copy = FileBytes(flat);
    ASSERT_GE(copy.size(), media.isoBytes.size());
    EXPECT_TRUE(std::equal(media.isoBytes.begin(), media.isoBytes.end(), copy.begin()));
    EXPECT_NE(Output("isoinfo -d -i " + flat).find("Volume id: E2EDATA"), std::string::npos);
}

TEST_F(DiscCopyE2e, ADiscThatIsNotBlankIsRefused) {
    const reader_e2e::Media& media = reader_e2e::Media::Get();
    BeginWithReader(media.mixedCue);
    // A disc with a track on it first.
    NewProject(kCdTypeCdRom);
    AddData(Tree("first", 1), "\\F");
    ASSERT_EQ(Write(), 0u);
    ui.shown.clear();
    NewProject(kCdTypeCopy);
    CDiscCopyPage page(app);
    page.OnInitDialog();
    page.OnSelectSource(0);
    EXPECT_NE(page.RunCopy(), 0u);
    EXPECT_EQ(Shown(), std::vector<std::string>{kTextInsertBlank});
}

}  // namespace
}  // namespace orv::test

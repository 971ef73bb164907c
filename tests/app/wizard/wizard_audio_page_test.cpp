// The wizard's audio page: tracks from Wave files, CD track files and the
// CD deck, numbered in the order of the sheet's list, the 99-track limit,
// removal, and the totals with their 152-sector gaps.
#include <gtest/gtest.h>

#include "tests/app/wizard/wizard_test_support.h"

namespace orv::test {
namespace {

// Runs the wizard up to its audio page and adds, removes and drops tracks there, checking the
// sheet's item list, the rows shown and the totals. The sheet's list ends in a marker entry, so it
// holds one item more than there are tracks, and expected counts include it. The tests share the
// fixture's one-minute Wave file, while messages to the user are collected in ui.
class WizardAudioPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        run.Start();
        run.pages.flow.Next();  // Audio CD is preselected
        ASSERT_EQ(run.Page(), kIddWizPage5);
        minute = CdWaveFile(dir, "minute.wav", 60);
    }
    COrvWizPage5& Page() { return run.pages.page5; }
    // Clears the old states first so that just this row is selected. The focused row matters to
    // AddFile, which inserts in front of it, and the selection to OnRemove.
    void Focus(int row) {
        Page().m_list.m_rows.ClearStates();
        Page().m_list.m_rows.SelectAndFocus(row);
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (const auto& i : run.sheet.m_audioItems) out.push_back(i->m_strPath);
        return out;
    }
    // Fills the list up to `tracks` with copies of one item.
    void FillTo(std::size_t tracks) {
        // One deck track is added again and again, which reaches a high count without writing
        // files. The loop subtracts 1 from the item count for the end marker.
        CAudioItem deck;
        deck.m_strPath = "/cd/Track01.cda";
        deck.m_nSectors = 75;
        while (run.sheet.GetAudioItemCount() - 1 < tracks) Page().AddCdTrack(deck);
    }

    ConfigHome config;  // no CD titles file
    TempDir dir;
    RecordingUi ui;
    // Must come before run, which is built with a reference to it.
    COrvProApp app;
    WizardRun run{app};
    std::string minute;
};

TEST_F(WizardAudioPageTest, TracksAreNumberedInTheOrderOfTheSheetsList) {
    const std::string second = CdWaveFile(dir, "second.wav", 60);
    // At 75 sectors a second, 4500 sectors are one minute, so this track shows as 3:00 further
    // down. The disc id and track number are read back from the item after adding.
    const std::string cda = CdaFile(dir, "Track02.cda", 0x1234ABCD, 4500 * 3);
    Page().AddFile(minute);
    Page().AddFile(cda);
    Focus(0);
    Page().AddFile(second);
    EXPECT_EQ(run.TrackRows(), (std::vector<std::string>{
                                   "01 - " + second, "02 - " + minute,
                                   "03 - \"Track 02\" from \"Unspecified Artist\" - \"Unspecified Title\"",
                                   "(End of List)"}));
    EXPECT_EQ(Paths(), (std::vector<std::string>{second, minute, cda, kEmptyList}));
    const CAudioItem& track = *run.sheet.m_audioItems[2];
    EXPECT_EQ(track.m_nKind, CAudioItem::kCdTrack);
    EXPECT_EQ(track.m_dwDiscId, 0x1234ABCDu);
    EXPECT_EQ(track.m_nTrack, 2);
    EXPECT_EQ(Page().m_list.m_rows.rows[0].text[WizAudioView::kType], "Wave Sound (PCM, 44100Hz, 16Bit, Stereo)");
    EXPECT_EQ(Page().m_list.m_rows.rows[2].text[WizAudioView::kLength], "3:00");
    EXPECT_EQ(run.audioWindow.deckTracks, 4u);

    // Removing the middle track renumbers the one after it.
    Focus(1);
    Page().OnRemove();
    // Searching backwards from position 0 can match only at the start, which makes this a test of
    // the row's prefix.
    EXPECT_EQ(run.TrackRows()[1].rfind("02 - \"Track 02\"", 0), 0u);
    EXPECT_EQ(Paths(), (std::vector<std::string>{second, cda, kEmptyList}));
}

TEST_F(WizardAudioPageTest, TotalsCountTheGapBetweenTracks) {
    Page().AddFile(minute);
    Page().AddFile(CdWaveFile(dir, "two.wav", 60));
    EXPECT_EQ(run.c[4].GetText(IDC_WIZ_TOTAL_TIME), "2:00");
    // Each track adds a gap of 152 sectors: 2 * 4500 + 2 * 152 = 9304 sectors, which at 75 a
    // second is a little over 124 seconds, or 2:04. The total time above leaves the gaps out.
    EXPECT_EQ(run.c[4].GetText(IDC_WIZ_PLAYING_TIME), "2:04");
    EXPECT_EQ(run.c[4].GetText(IDC_WIZ_TOTAL_TRACKS), "2");
    EXPECT_EQ(app.m_nAudioSectors, 2 * 4500 + 2 * 152);

    // A file that is no Wave file comes in with length 0; an unreadable
    // track file not at all.
    const std::string junk = dir.Write("junk.wav", "not a wave").string();
    Page().AddFile(junk);
    Page().AddFile((dir / "gone.cda").string());
    // Two good tracks, the junk file and the end marker make four; the missing track file added
    // nothing.
    EXPECT_EQ(Paths().size(), 4u);
    EXPECT_EQ(run.sheet.m_audioItems[2]->m_nSectors, 0u);

    // The marker row is selected too, yet it must survive the removal. With no tracks left the
    // totals become empty texts instead of zeros.
    for (ListRow& r : Page().m_list.m_rows.rows) r.selected = true;
    Page().OnRemove();
    EXPECT_EQ(run.TrackRows(), std::vector<std::string>{kEmptyList});
    for (int id : {IDC_WIZ_TOTAL_TIME, IDC_WIZ_PLAYING_TIME, IDC_WIZ_TOTAL_TRACKS})
        EXPECT_EQ(run.c[4].GetText(id), "");
    EXPECT_EQ(run.Buttons(), "B");
    EXPECT_FALSE(run.c[4].IsEnabled(IDC_WIZ_AUDIO_REMOVE));
}

TEST_F(WizardAudioPageTest, NinetyNineTracksAtMost) {
    FillTo(98);
    const std::string other = CdWaveFile(dir, "other.wav", 1);
    struct Case {
        std::vector<std::string> chosen;
        std::size_t tracksAfter;
        bool refused;
    } cases[] = {
        {{minute, other}, 98, true},
        {{minute}, 99, false},
        {{other}, 99, true},
    };
    for (const Case& c : cases) {
        ui.shown.clear();
        run.audioWindow.chosen = c.chosen;
        Page().OnAddWave();
        EXPECT_EQ(run.sheet.GetAudioItemCount() - 1, c.tracksAfter);
        EXPECT_EQ(!ui.shown.empty() && ui.shown[0].text == "The current project already contains the maximum number of tracks!",
                  c.refused);
    }
    // The deck's track and a drop are refused the same way.
    ui.shown.clear();
    CAudioItem deck;
    deck.m_strPath = "/cd/Track05.cda";
    // The call returns 1 even though the track is refused; a null item gives 0, as another test
    // checks.
    EXPECT_EQ(run.sheet.OnAddCdTrack(&deck), 1);
    Page().OnDropFiles({minute});
    // 99 tracks and the end marker. The two refused attempts each showed one message.
    EXPECT_EQ(run.sheet.GetAudioItemCount(), 100u);
    EXPECT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(run.TrackRows()[98].rfind("99 - ", 0), 0u);
}

TEST_F(WizardAudioPageTest, DropsAndTheDialogTakeOnlyAudioFilesThatExist) {
    const std::string text = dir.Write("notes.txt", "x").string();
    // Only the last of the three passes: the first has the wrong extension and the second does not
    // exist. The bad ones are skipped without stopping the rest of the drop.
    Page().OnDropFiles({text, (dir / "gone.wav").string(), minute});
    EXPECT_EQ(Paths(), (std::vector<std::string>{minute, kEmptyList}));
    run.audioWindow.chosen = std::nullopt;  // cancelled
    Page().OnAddWave();
    EXPECT_EQ(Paths().size(), 2u);
    EXPECT_EQ(run.sheet.OnAddCdTrack(nullptr), 0);

    // The extension is compared without regard to case and only in the last part of the path, so a
    // dot in a folder name does not make a file audio.
    struct Case {
        const char* path;
        bool audio;
    } cases[] = {{"a.wav", true}, {"A.WAVE", true}, {"t.CDA", true}, {"x.mp3", false}, {"noext", false},
                 {"dir.wav/file", false}};
    for (const Case& c : cases) EXPECT_EQ(IsAudioFileName(c.path), c.audio) << c.path;
}

}  // namespace
}  // namespace orv::test

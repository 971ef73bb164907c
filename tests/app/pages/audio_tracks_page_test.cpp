/*
 * Drives the audio track page without a window and compares row texts, totals and the global
 * sector count. AddWave puts each track into the document and into the list, which must keep the
 * same order. A refresh then computes the totals, passes the texts to the fake host and stores the
 * sector count in theApp. That global is not reset between tests, so it is read only after a
 * refresh. OnCreate has to come before any track is added.
 */
#include "app/pages/audio_tracks_page.h"

#include <gtest/gtest.h>

#include "app/pages/cd_titles.h"
#include "app/pages/data_track_page.h"
#include "app/shell/app.h"
#include "app/shell/project_test_host.h"
#include "app/shell/test_support.h"
#include "platform/win/profile.h"

#include <fstream>

namespace orv {
namespace {

class FakeAudioHost : public AudioListHost {
public:
    // Starting from "unset" shows that ShowTotals was really called, since an empty project
    // reports three empty texts.
    std::array<std::string, 3> totals{"unset", "unset", "unset"};
    bool PageHasWindow() override { return true; }
    bool PageVisible() override { return true; }
    void ShowTotals(const std::string& t, const std::string& p, const std::string& c) override { totals = {t, p, c}; }
    void RowsChanged() override {}
};

class AudioTracksPageTest : public ::testing::Test {
protected:
    void SetUp() override { doc.m_cdType = kCdTypeAudio; }
    void AddWave(const std::string& path, std::uint32_t sectors) {
        // The position is worked out from the focused row and the item count before either side
        // grows. Adding the row first could move the focus and put the two sides out of step.
        CAudioItem* item = doc.AddAudioItem(RowForNewItem(page.m_list.GetFocusedRow(), doc.m_audioItems.size()));
        *item = {CAudioItem::kWave, path, -1, sectors, 0};
        page.m_list.AddWaveItem(path, sectors);
    }
    // Reads the first column of every row, the end row included.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (const ListRow& r : page.m_list.m_rows.rows) out.push_back(r.text[0]);
        return out;
    }

    test::ConfigHome config;  // CDPLAYER.INI lives in the settings folder
    // Declaration order matters: doc is built on docHost, and page on doc and host, so each must
    // exist before the one that uses it.
    test::FakeHost docHost;
    COrvProDoc doc{docHost};
    FakeAudioHost host;
    CAudioTracksPage page{doc, host};
};

TEST_F(AudioTracksPageTest, EmptyProject) {
    page.OnCreate();
    page.OnSetActive();
    EXPECT_EQ(Names(), (std::vector<std::string>{kDropAudioHere}));
    EXPECT_EQ(host.totals, (std::array<std::string, 3>{"", "", ""}));
    EXPECT_EQ(theApp.m_nAudioSectors, 0);
}

TEST_F(AudioTracksPageTest, TotalsWithAndWithoutDiscAtOnce) {
    page.OnCreate();
    // At 75 sectors a second, 4500 sectors are one minute.
    for (const char* p : {"/a.wav", "/b.wav", "/c.wav"}) AddWave(p, 4500);
    page.OnSetActive();
    EXPECT_EQ(host.totals, (std::array<std::string, 3>{"3:00", "3:06", "3"}));
    // Each track counts 152 sectors more than its sound: 3 * 4652 = 13956 sectors, or about 186
    // seconds, hence the 3:06 above.
    EXPECT_EQ(theApp.m_nAudioSectors, 3 * (4500 + 152));
    // Disc at once drops the extra sectors from the second total, so both times read 3:00.
    doc.m_bDiscAtOnce = 1;
    page.m_list.RefreshTotals();
    EXPECT_EQ(host.totals, (std::array<std::string, 3>{"3:00", "3:00", "3"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"01 - /a.wav", "02 - /b.wav", "03 - /c.wav", kEndOfList}));
}

TEST_F(AudioTracksPageTest, DeleteRenumbersAndDeleteAllRefreshesAfterTheItemsGo) {
    page.OnCreate();
    for (const char* p : {"/a.wav", "/b.wav", "/c.wav"}) AddWave(p, 750);
    // Clears what adding the rows may have left selected, so that only row 1 is deleted.
    page.m_list.m_rows.ClearStates();
    page.m_list.m_rows.rows[1].selected = true;
    page.m_list.DeleteSelected();
    EXPECT_EQ(Names(), (std::vector<std::string>{"01 - /a.wav", "02 - /c.wav", kEndOfList}));
    page.m_list.DeleteAll();
    EXPECT_EQ(Names(), (std::vector<std::string>{kDropAudioHere}));
    EXPECT_EQ(theApp.m_nAudioSectors, 0);  // not the two deleted tracks
    // The document keeps one trailing entry as the partner of the drop row, so an empty project
    // counts one item, not zero.
    EXPECT_EQ(doc.GetAudioItemCount(), 1u);
}

// Numbers are written by value: the 100th row reads "100 - ...", and the
// rows below it are not corrupted.
TEST_F(AudioTracksPageTest, LongListsNumberByValue) {
    page.OnCreate();
    for (int i = 0; i < 101; ++i) AddWave("/t" + std::to_string(i) + ".wav", 75);
    page.m_list.RefreshTotals();
    EXPECT_EQ(page.m_list.m_rows.rows[8].text[0], "09 - /t8.wav");
    EXPECT_EQ(page.m_list.m_rows.rows[99].text[0], "100 - /t99.wav");
    EXPECT_EQ(page.m_list.m_rows.rows[100].text[0], "101 - /t100.wav");
    // The number belongs to the position, not the track: /t99.wav moves up to index 98 and is now
    // numbered 99.
    page.m_list.SwapRows(99, 98);
    EXPECT_EQ(page.m_list.m_rows.rows[98].text[0], "99 - /t99.wav");
}

TEST_F(AudioTracksPageTest, CdTrackTitlesFromTheCdPlayerFile) {
    const auto ini = ResolveProfilePath(kCdPlayerIni);
    // The settings folder may not exist yet, and the stream below would not create it.
    std::filesystem::create_directories(ini.parent_path());
    // The section name is the disc id in hexadecimal and track keys count from 0, so key 1 is
    // track 2. The temporary stream closes at the end of the statement, so the file is complete
    // before the lookup.
    std::ofstream(ini) << "[1A2B]\nartist=Band\ntitle=Album\n1=Second Song\n";

    const CdTrackTitles known = LookupCdTitles(0x1A2B, 2, "02");
    EXPECT_EQ(FormatCdTrackTitle(known), "\"Second Song\" from \"Band\" - \"Album\"");
    // No section matches 0x77, so each part falls back to its default, and the track name is made
    // from the "02" passed in.
    const CdTrackTitles unknown = LookupCdTitles(0x77, 2, "02");
    EXPECT_EQ(unknown.track, "Track 02");
    EXPECT_EQ(unknown.artist, "Unspecified Artist");
    EXPECT_EQ(unknown.disc, "Unspecified Title");

    // A track from the deck and the same track dropped as its file agree.
    page.OnCreate();
    // The track number is taken from the file name here, while the deck item below carries it as a
    // field and has no path.
    page.m_list.AddCdTrackItem("/cd/Track02.cda", 0x1A2B, 750);
    CAudioItem deck{CAudioItem::kCdTrack, "", 2, 750, 0x1A2B};
    page.m_list.AddDeckTrackItem(deck);
    EXPECT_EQ(page.m_list.m_rows.rows[0].title, page.m_list.m_rows.rows[1].title);
    EXPECT_EQ(page.m_list.m_rows.rows[0].text[CListAudio::kType], "CD Audio Track");
}

}  // namespace
}  // namespace orv

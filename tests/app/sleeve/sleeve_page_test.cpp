/*
 * Drives the jewel case page without a window: a test changes a fake control, calls the page's
 * handler as the dialog would, then compares the document, the controls and the preview text.
 * Dialog answers come from FakeSleeveHost and drive answers from NoDisc, so neither a user nor a
 * drive is needed. Open must follow any document setup that the page is to show at start. Several
 * tests also check which edits mark the project as modified and which do not.
 */
#include "app/sleeve/sleeve_page.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/pages/cd_titles.h"
#include "app/pages/fake_page_controls.h"
#include "app/shell/project_document.h"
#include "app/shell/project_test_host.h"
#include "app/shell/test_support.h"
#include "platform/win/profile.h"

namespace orv {
namespace {

using P = CJewelPage;

// Disc reads and detection return 112 and fill in nothing, while the capability query and medium
// moves return 0.
class NoDisc : public PageEngine {
public:
    EngineError GetDrvCapabilities(DriveCaps&) override { return 0; }
    EngineError ReadDiscInfo(DiscInfo&) override { return 112; }
    EngineError ReadSessionInfo(SessionInfo&) override { return 112; }
    EngineError DetectTrack(DetectInfo&) override { return 112; }
    EngineError DetectFile(DetectInfo&) override { return 112; }
    EngineError MoveMedium(int) override { return 0; }
    void ReportError(EngineError) override {}
};

// Stands in for the page's dialogs with fixed answers, written through the reference parameters,
// and keeps the last preview number for tests to read.
class FakeSleeveHost : public SleevePageHost {
public:
    unsigned preview = 0;
    // Stays empty, meaning no file was picked, until a test sets a path.
    std::optional<std::string> bitmap;
    bool ChooseFont(LogFont& f, COLORREF& c, int& size) override {
        f.lfFaceName = "Liberation Serif";
        c = 0xFF;
        size = 240;
        return true;
    }
    std::optional<std::string> PromptBitmap(const std::string&) override { return bitmap; }
    // The path parameter is left alone, since a plain colour needs no picture.
    bool RunBackgroundDialog(int& kind, std::string&, COLORREF& colour) override {
        kind = 1;
        colour = 0x00FF00;
        return true;
    }
    void ShowPreview(unsigned b) override { preview = b; }
};

class SleevePageTest : public ::testing::Test {
protected:
    // The type is set first because the page picks its list source from it on opening. It may be
    // called again on the same page, as the cases by CD type do.
    void Open(int cdType) {
        doc.m_cdType = cdType;
        page.OnInitDialog();
        page.OnSetActive();
    }
    // Members are built in this order and destroyed in reverse, so the temporary config folder is
    // in place before the document and page exist and outlives them. The page comes last because
    // it is built from the four objects before it.
    test::ConfigHome config;
    test::FakeHost docHost;
    COrvProDoc doc{docHost};
    test::FakePageControls controls;
    NoDisc engine;
    FakeSleeveHost host;
    CJewelPage page{controls, doc, engine, host};
};

TEST_F(SleevePageTest, ListSourcesByCdType) {
    struct Case {
        int cdType;
        bool audio, data;
        // Expected radio index within the source group: 0 audio, 1 data, 2 custom list, and -1 for
        // none chosen. Type 4 allows both audio and data and starts on audio.
        int source;
    } cases[] = {{2, true, false, 0}, {3, false, false, -1}, {1, false, true, 1}, {4, true, true, 0}, {6, false, false, -1}};
    // One page serves all cases, so each Open must also undo the previous state: type 3 after type
    // 2 has to disable audio and clear the choice.
    for (const Case& c : cases) {
        Open(c.cdType);
        EXPECT_EQ(controls.IsEnabled(P::kFirstSource), c.audio) << c.cdType;
        EXPECT_EQ(controls.IsEnabled(P::kDataSource), c.data) << c.cdType;
        EXPECT_EQ(controls.GetRadio(P::kFirstSource), c.source) << c.cdType;
        EXPECT_EQ(controls.c[P::kAudioText].shown, c.source == 0);
        EXPECT_EQ(controls.c[P::kDataText].shown, c.source == 1);
        EXPECT_FALSE(controls.c[P::kCustom].shown);
    }
}

// A project saved with its custom list keeps it when the page is shown.
TEST_F(SleevePageTest, StoredCustomListStaysChosen) {
    // Set before Open, because the point is that opening the page neither resets the flag nor
    // marks the project.
    doc.m_bCustomList = 1;
    Open(kCdTypeAudio);
    EXPECT_EQ(doc.m_bCustomList, 1);
    EXPECT_EQ(controls.GetRadio(P::kFirstSource), 2);
    EXPECT_TRUE(controls.c[P::kCustom].shown);
    EXPECT_FALSE(doc.IsModified());
    controls.SetRadio(P::kFirstSource, 0);
    page.OnListSource();
    EXPECT_EQ(doc.m_bCustomList, 0);
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(SleevePageTest, StylesAndTheirBitmapControls) {
    Open(kCdTypeCdRom);
    EXPECT_EQ(controls.Entries(P::kStyle),
              (std::vector<std::string>{"Simple List", "Front Bitmap", "Centered Bitmap", "Two Side Bitmap"}));
    EXPECT_FALSE(controls.IsEnabled(P::kBitmap));
    EXPECT_EQ(host.preview, 177u);
    // Style 0 has no picture and was checked above. The list index is also the index into
    // kSleeveStyles, and the chosen layout is stored in the document along with the number.
    for (int style = 1; style < 4; ++style) {
        controls.SetCurSel(P::kStyle, style);
        page.OnStyleSelected();
        EXPECT_TRUE(controls.IsEnabled(P::kBitmap)) << style;
        EXPECT_TRUE(controls.IsEnabled(P::kBrowse)) << style;
        EXPECT_EQ(doc.m_nSleeveStyle, style);
        EXPECT_EQ(doc.m_sleeveLayout, kSleeveStyles[static_cast<std::size_t>(style)]);
    }
    EXPECT_FALSE(doc.IsModified());  // a style alone does not mark the project
}

// A typed picture path is the project's picture: stored and so printed.
TEST_F(SleevePageTest, TypedBitmapPathIsStored) {
    Open(kCdTypeCdRom);
    controls.SetText(P::kBitmap, "/pictures/cover.bmp");
    page.OnBitmapChanged();
    EXPECT_EQ(doc.m_strSleeveBitmap, "/pictures/cover.bmp");
    EXPECT_TRUE(doc.IsModified());
    // A browsed path must replace the typed one in both the document and the edit field, or the
    // two would disagree.
    host.bitmap = "/pictures/other.bmp";
    page.OnBrowse();
    EXPECT_EQ(doc.m_strSleeveBitmap, "/pictures/other.bmp");
    EXPECT_EQ(controls.GetText(P::kBitmap), "/pictures/other.bmp");
}

// The titles come from the INI section named after the disc id in hex, BEEF. Its keys count from
// 0, so track 2 finds its title under key 1. Lengths are in CD frames, 75 a second: 4575 / 75 = 61
// seconds, shown as 1:01, and 150 gives 0:02.
TEST_F(SleevePageTest, AudioPreview) {
    const auto ini = ResolveProfilePath(kCdPlayerIni);
    std::filesystem::create_directories(ini.parent_path());
    std::ofstream(ini) << "[BEEF]\nartist=Band\ntitle=Album\n1=Song\n";
    *doc.AddAudioItem() = {CAudioItem::kWave, "/music/intro.wav", -1, 4575, 0};
    *doc.AddAudioItem() = {CAudioItem::kCdTrack, "/cd/Track02.cda", 2, 150, 0xBEEF};
    // A closing item follows the real ones in the list; the expected preview has no line for it.
    doc.AddAudioItem()->m_strPath = "end";
    struct Case {
        int artist, cdTitle;
        const char* second;
    } cases[] = {{0, 0, "Song"}, {1, 0, "\"Song\" - \"Band\""}, {0, 1, "\"Song\" - \"Album\""},
                 {1, 1, "\"Song\" from \"Band\" - \"Album\""}};
    Open(kCdTypeAudio);
    // The text is compared only after both handlers have run. The wave line stays the same
    // throughout, as the two options affect only the CD track.
    for (const Case& c : cases) {
        controls.SetCheck(P::kArtist, c.artist);
        page.OnArtist();
        controls.SetCheck(P::kCdTitle, c.cdTitle);
        page.OnCdTitle();
        EXPECT_EQ(controls.GetText(P::kAudioText),
                  std::string("01 - intro.wav\t1:01\r\n02 - ") + c.second + "\t0:02\r\n");
    }
}

// Sizes of 1024 bytes and more are shown in KB: 2500 / 1024 is 2.44, printed as 2.4KB, while 12
// stays in bytes. The folder's path gains a trailing slash.
TEST_F(SleevePageTest, DataPreview) {
    *doc.AddDataItem() = {"/data/photos", "\\photos", CListItem::kFolder, "", 2500, 0};
    *doc.AddDataItem() = {"/data/a.txt", "\\a.txt", CListItem::kFile, "", 12, 0};
    doc.AddDataItem()->m_strSource = "end";
    doc.m_strVolumeId = "MYDISC";
    doc.m_tCreation = 842018700;  // 1996/09/06
    Open(kCdTypeCdRom);
    EXPECT_EQ(controls.GetText(P::kDataText),
              "MYDISC\t09/06/1996  \r\n/data/photos/\t2.4KB\r\n/data/a.txt\t12 bytes\r\n");
    // Clearing this option drops the item lines but keeps the volume line with its date.
    controls.SetCheck(P::kCurrent, 0);
    page.OnCurrent();
    EXPECT_EQ(controls.GetText(P::kDataText), "MYDISC\t09/06/1996  \r\n");
}

TEST_F(SleevePageTest, FontsAndBackground) {
    Open(kCdTypeCdRom);
    // The expected font, size and colour are the ones FakeSleeveHost::ChooseFont hands back.
    page.OnTitleFont();
    EXPECT_EQ(doc.m_lfTitle.lfFaceName, "Liberation Serif");
    EXPECT_EQ(doc.m_nTitleSize, 240);
    EXPECT_EQ(doc.m_clrTitle, 0xFFu);
    EXPECT_FALSE(doc.IsModified());  // fonts alone do not mark the project
    // Has to come after the unmodified check above, since choosing a background does mark the
    // project.
    page.OnBackground();
    EXPECT_EQ(doc.m_nBackgroundKind, kBackgroundColour);
    EXPECT_EQ(doc.m_clrBackground, 0x00FF00u);
    EXPECT_TRUE(doc.IsModified());
}

}  // namespace
}  // namespace orv

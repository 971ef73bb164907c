// Disc Info and Tools, Track Information and Track Compare against the
// emulated recorder holding a disc made by outside tools.
#include <cstring>

#include "app/tools/disc_info.h"
#include "app/tools/track_info.h"
#include "app/tools/track_reader.h"
#include "tests/app/tools/tool_test_support.h"

namespace orv::test {
namespace {

// Drives the disc information page and its track and session dialogs without a window, by calling
// their handlers and reading the fields, row texts and enable flags they leave behind. Begin or
// BeginMixed must load the emulated recorder first; Open then builds the page over the shared
// sheet and fills its rows. Select sets the row flags and lets the page work out its buttons
// again, so the handlers that follow act on that selection. The closing test needs no recorder and
// feeds hand-made sheet and disc values to the session closing rules.
class DiscInfoE2e : public ToolTest {
public:
    void Open() {
        page = std::make_unique<CDiscInfoPage>(app, sheet);
        page->OnInitDialog();
        page->OnRefresh();
    }
    // Call after Open, with each row below lines.size(), because the flags are indexed unchecked.
    // The flags are written directly, so OnSelChange has to follow or the buttons still reflect
    // the earlier selection.
    void Select(std::initializer_list<size_t> rows) {
        page->selected.assign(page->lines.size(), false);
        for (size_t r : rows) page->selected[r] = true;
        page->OnSelChange();
    }
    // Declared before page so that it is destroyed after the page built on it.
    CDiscInfoSheet sheet;
    std::unique_ptr<CDiscInfoPage> page;
};

TEST_F(DiscInfoE2e, TheMixedDiscIsListedTrackByTrack) {
    BeginMixed();
    Open();
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(page->labelsEnabled);
    EXPECT_EQ(page->fields[CDiscInfoPage::kSessions], "1");
    EXPECT_EQ(page->fields[CDiscInfoPage::kTracks], "3");
    EXPECT_EQ(page->fields[CDiscInfoPage::kWritability], "Non-recordable");
    ASSERT_EQ(page->lines.size(), 3u);
    // rfind with position 0 is a prefix test, leaving the rest of the row free. Only the first row
    // of the session carries its number; the two audio rows begin with an empty session column.
    EXPECT_EQ(page->lines[0].text.rfind("\t01\t01\tCD-ROM (Mode1)\t000000\t", 0), 0u) << page->lines[0].text;
    EXPECT_EQ(page->lines[1].text.rfind("\t\t02\tAudio\t", 0), 0u) << page->lines[1].text;
    EXPECT_EQ(page->lines[2].text.rfind("\t\t03\tAudio\t", 0), 0u) << page->lines[2].text;
    // Audio lengths in minutes and seconds: track 3 is 150 sectors.
    EXPECT_NE(page->lines[2].text.find("000150   00:02"), std::string::npos) << page->lines[2].text;
    // Stops the test here on a null track, since the next line dereferences it.
    ASSERT_NE(page->lines[2].track, nullptr);
    EXPECT_EQ(int32_t{page->lines[2].track->trackNumber}, 3);
    // The last line made is the one selected; a pressed disc closes nothing.
    EXPECT_TRUE(page->selected[2]);
    EXPECT_TRUE(page->infoEnabled);
    EXPECT_FALSE(page->compareEnabled);
    EXPECT_FALSE(page->closeEnabled);
}

TEST_F(DiscInfoE2e, ABlankDiscListsNothing) {
    Begin();
    Open();
    EXPECT_EQ(page->fields[CDiscInfoPage::kDiscType], "Blank");
    EXPECT_EQ(page->fields[CDiscInfoPage::kSessions], "0");
    EXPECT_EQ(page->fields[CDiscInfoPage::kWritability], "Gold recordable");
    EXPECT_TRUE(page->lines.empty());
    EXPECT_FALSE(page->closeEnabled);
    EXPECT_FALSE(page->readEnabled);
}

struct SelectionCase {
    const char* name;
    std::vector<size_t> rows;
    // False clears the recorder's digital audio reading bit for this case.
    bool digitalAudio;
    bool read, info, compare;
};

TEST_F(DiscInfoE2e, TheToolsFollowTheSelection) {
    BeginMixed();
    Open();
    // Reading needs at least one selected track that can be read, so rows 0 and 1 still allow it
    // without digital audio, while rows 1 and 2 do not. Information needs exactly one row, and
    // compare needs that row to be a data track.
    const SelectionCase cases[] = {
        {"data track", {0}, true, true, true, true},
        {"audio track", {1}, true, true, true, false},
        {"two tracks", {0, 2}, true, true, false, false},
        {"audio without digital audio reading", {1, 2}, false, false, false, false},
        {"data and audio without digital audio reading", {0, 1}, false, true, false, false},
        {"nothing", {}, true, false, false, false},
    };
    const DriveCaps caps = sheet.caps;
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the full capabilities first, or the bit cleared for one case would carry over
        // into the "nothing" case.
        sheet.caps = caps;
        if (!c.digitalAudio) sheet.caps.identity.audioCaps &= ~kAudioReadsDigital;
        page->selected.assign(page->lines.size(), false);
        for (size_t r : c.rows) page->selected[r] = true;
        page->OnSelChange();
        EXPECT_EQ(page->readEnabled, c.read);
        EXPECT_EQ(page->infoEnabled, c.info);
        EXPECT_EQ(page->compareEnabled, c.compare);
    }
}

// Track Info shows the one track selected, whichever line has the focus.
TEST_F(DiscInfoE2e, TrackInformationShowsTheSelectedTrack) {
    BeginMixed();
    Open();
    std::vector<CTrackInfoDlg> shown;
    // The runner stands in for the modal dialog and keeps a copy of it, so its contents can be
    // checked after OnTrackInfo returns.
    InstallTrackInfoRunners([&](CTrackInfoDlg& d) { shown.push_back(d); return kIdOk; }, {});
    Select({0});
    page->OnTrackInfo();
    Select({2});
    page->OnTrackInfo();
    // With two rows selected no dialog may open, which is why only two copies are expected below.
    Select({0, 1});
    page->OnTrackInfo();
    // The runner refers to the local vector, so it must be removed before that vector goes out of
    // scope.
    InstallTrackInfoRunners({}, {});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(int32_t{shown[0].track.trackNumber}, 1);
    EXPECT_EQ(shown[0].detected.content, "ISO 9660");
    EXPECT_TRUE(shown[0].detected.named);
    EXPECT_EQ(shown[0].detected.volume.rfind("E2EDATA", 0), 0u);
    EXPECT_FALSE(shown[0].audioLabels);
    EXPECT_EQ(shown[0].status, "Complete");
    EXPECT_EQ(int32_t{shown[1].track.trackNumber}, 3);
    EXPECT_EQ(shown[1].detected.content, "Red Book Audio");
    EXPECT_FALSE(shown[1].detected.named);
}

// A Wave file's size in sectors is its samples rounded up, whatever the
// remainder.
TEST_F(DiscInfoE2e, TheCompareFileSizeCountsEveryStartedSector) {
    Begin();
    CTrackCompareDlg dlg;
    // With 1 extra byte the data is 7057 bytes and starts a fourth sector; with 2351 it is 9407,
    // one short of four full sectors, and still counts 4. The values 44 and 45 lie at and just
    // past the header's length.
    for (uint32_t extra : {0u, 1u, 44u, 45u, 2351u}) {
        SCOPED_TRACE(extra);
        const uint32_t data = 3 * 2352 + extra;
        const std::string path = Dir() / "size.wav";
        std::vector<uint8_t> file = CdWaveHeader(data);
        file.resize(44 + data, 0);
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before the dialog opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));
        dlg.OnFileChosen(app, path);
        EXPECT_EQ(dlg.fileSide.content, "Wave audio file");
        EXPECT_EQ(dlg.fileSize, extra ? "4" : "3");
    }
}

TEST_F(DiscInfoE2e, TheWriterPageDescribesTheRecorder) {
    Begin();
    const std::array<std::string, 15> f = WriterInfoFields(app, sheet);
    EXPECT_FALSE(f[0].empty());
    EXPECT_EQ(f[3], "0, 1, 0");
    EXPECT_EQ(f[12], "Supported");
    for (size_t i : {4u, 8u}) EXPECT_TRUE(f[i] == "Data only" || f[i] == "Data and Digital Audio") << i;
}

TEST(CloseSession, DefaultEntryAndLowSpace) {
    // For disc type 3 the entry follows the mode of the first track; type 1 gives entry 1 even for
    // the mixed mode that selects 2 on type 3.
    struct Case {
        int discType, firstMode, entry;
    } cases[] = {
        {3, ::kTrackAudio, 0}, {3, ::kTrackMode1, 1}, {3, kTrackMode2, 1},  {3, ::kTrackMode2Mixed, 2},
        {3, ::kTrackForm2, 2}, {1, ::kTrackMode2Mixed, 1}, {3, 9, 1},
    };
    for (const Case& c : cases) {
        CDiscInfoSheet s;
        s.disc.discType = c.discType;
        s.sessions[0].tracks = 1;
        s.sessions[0].track[0].mode = c.firstMode;
        EXPECT_EQ(CloseSessionDefaultEntry(s), c.entry) << c.discType << " " << c.firstMode;
    }
    // The limit depends on the session count and is itself enough: 11775 free sectors suffice with
    // one session and 7275 with two, one less is low.
    struct Space {
        int sessions, free;
        bool low;
    } spaces[] = {{1, 11774, true}, {1, 11775, false}, {2, 7274, true}, {2, 7275, false}, {0, 0, true}};
    for (const Space& c : spaces) {
        DiscInfo d{};
        d.sessions = c.sessions;
        d.freeSectors = c.free;
        EXPECT_EQ(CloseSessionLowSpace(d), c.low) << c.sessions << " " << c.free;
        CCloseSessionDlg dlg;
        // Set before Init, which derives both flags from it: low space ticks closing the disc and
        // locks that choice.
        dlg.lowSpace = c.low;
        dlg.Init();
        EXPECT_EQ(dlg.closeDisc, c.low);
        EXPECT_EQ(dlg.closeDiscEnabled, !c.low);
    }
}

}  // namespace
}  // namespace orv::test

// The project document: new, open and save, its item lists and dropped
// files, driven through a recording stand-in for the rest of the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/shell/project_document.h"
#include "project_test_host.h"

namespace orv {
namespace {

using test::FakeHost;

// These tests put a document into a known state, make one or a few calls on it, and then check
// both the document and what the recording host noted. Settings and item lists are read straight
// from the document, while messages, deck updates, control rows and errors are read from the host.
// Real files are used only for project files and .cda files, in a scratch folder that lives for
// one test; other dropped paths exist only in the host's tables. Where a list control takes part,
// its rows must match the document's items one for one, including the trailing "(End of List)"
// entry.
class ProjectDocumentTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(dir); }
    // Runs even when an ASSERT ends the test early, so files from a failed test do not reach the
    // next one.
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string PathOf(const std::string& name) { return (dir / name).string(); }
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the caller opens the path. The parent folder must already exist, because ofstream
    // creates files but not folders.
    void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A CD-ROM project with two data items, the trailing entry and a track.
    void MakeProject(COrvProDoc& d) {
        d.m_cdType = kCdTypeMixedMode;
        d.m_strVolumeId = "THE PROJECT";
        d.AddDataItem()->m_strSource = "/a";
        d.AddDataItem()->m_strSource = "/b";
        d.AddDataItem()->m_strSource = "(End of List)";
        d.AddAudioItem()->m_strPath = "/song.wav";
        d.AddAudioItem()->m_strPath = "(End of List)";
    }
    // Reads the fixture's own document in list order, so one comparison covers the content, the
    // order and the trailing entry.
    std::vector<std::string> Sources() {
        std::vector<std::string> out;
        for (const auto& item : doc.m_dataItems) out.push_back(item->m_strSource);
        return out;
    }
    std::vector<std::string> Paths() {
        std::vector<std::string> out;
        for (const auto& item : doc.m_audioItems) out.push_back(item->m_strPath);
        return out;
    }

    // The folder name is the same for each test, so tests sharing a working directory have to run
    // one after another.
    std::filesystem::path dir = std::filesystem::current_path() / "project_docs";
    // Must stay declared above doc: members are built in this order and destroyed in reverse, so
    // the host outlives the document that was given it.
    FakeHost host;
    COrvProDoc doc{host};
};

TEST_F(ProjectDocumentTest, NewProjectDefaults) {
    // Filled and marked modified first, so that the empty lists and the clear flag below prove a
    // reset and not just a freshly built object.
    MakeProject(doc);
    doc.SetModifiedFlag();
    ASSERT_TRUE(doc.OnNewDocument());

    EXPECT_TRUE(doc.m_dataItems.empty());
    EXPECT_TRUE(doc.m_audioItems.empty());
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(host.currentDoc, &doc);
    EXPECT_EQ(doc.m_cdType, kCdTypeNone);  // no question asked
    EXPECT_EQ(doc.m_strTempDirSetting, "(Default system temp dir.)");
    EXPECT_EQ(doc.m_strTempDir, "/tmp/");
    EXPECT_EQ(doc.m_strVolumeId, "960906_1405");
    // 842018700 is 6 September 1996, 14:05:00 UTC, which is where the volume identifier
    // 960906_1405 comes from.
    EXPECT_EQ(doc.m_tCreation, 842018700u);
    EXPECT_EQ(doc.m_tModification, 842018700u);
    EXPECT_EQ(doc.m_tEffective, 842018700u);
    // 315360000 seconds are 3650 days, ten years of 365 days with leap days not counted.
    EXPECT_EQ(doc.m_tExpiration, 842018700u + 315360000u);
    EXPECT_EQ(doc.m_strSystemId, "SYS");
    EXPECT_EQ(doc.m_strApplicationId, "APPL");
    EXPECT_EQ(doc.m_nSpeedCode, 2);
    EXPECT_EQ(doc.m_nFileNameMode, kFileNamesJoliet);
    EXPECT_EQ(doc.m_nOverwriteMode, kOverwriteNewer);
    EXPECT_EQ(doc.m_nCountdown, -1);
    EXPECT_EQ(doc.m_strSleeveTitle, "CD-ROM");
    EXPECT_EQ(doc.m_lfTitle, LogFont{});
    EXPECT_EQ(doc.m_lfTitle.lfFaceName, "Arial");
    EXPECT_EQ(doc.m_sleeveLayout, kSleeveStyles[0]);
}

TEST_F(ProjectDocumentTest, VolumeIdentifierAndFallbackTime) {
    EXPECT_EQ(MakeVolumeId(842018700), "960906_1405");
    // 2 January 2003, 03:04 UTC: each part is padded to two digits, and the year keeps only its
    // last two.
    EXPECT_EQ(MakeVolumeId(1041476640), "030102_0304");  // 2003: "03"
    host.now.reset();  // the system time cannot be read
    doc.OnNewDocument();
    // The fallback is 1 January 1980, 08:00:52 UTC. The identifier stops at the minutes, so the 52
    // seconds do not show in 800101_0800.
    EXPECT_EQ(doc.m_tCreation, 315561652u);
    EXPECT_EQ(doc.m_strVolumeId, "800101_0800");
}

TEST_F(ProjectDocumentTest, CdTypeAnswerSetsTheProject) {
    struct Case {
        std::optional<int> answer;
        int cdType, trackFormat, loadLast;
        std::string name;
    };
    const Case cases[] = {
        {0, 0, kTrackMode1, 1, "string 343"},
        {2, 2, kTrackAudio, 0, "string 336"},
        {7, 7, kTrackXaMode2, 0, "string 341"},
        {std::nullopt, -1, kTrackMode1, 0, "CD-ROM"},  // Cancel: no project
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cdType);
        // A new host for each case keeps the update count at exactly one and stops an earlier
        // answer from carrying over.
        FakeHost h;
        h.noCdTypePrompt = false;
        h.cdTypeAnswer = c.answer;
        // A value the call must overwrite, so the -1 expected below cannot be a leftover.
        h.startAction = 3;
        COrvProDoc d(h);
        d.OnNewDocument();
        EXPECT_EQ(d.m_cdType, c.cdType);
        EXPECT_EQ(d.m_nTrackFormat, c.trackFormat);
        EXPECT_EQ(d.m_bLoadLastTrack, c.loadLast);
        EXPECT_EQ(h.cdTypeName, c.name);
        EXPECT_EQ(d.m_strSleeveTitle, c.name);
        EXPECT_EQ(h.startAction, -1);
        EXPECT_EQ(h.deckUpdates, 1);
    }
}

TEST_F(ProjectDocumentTest, NewProjectRemovesTheSheet) {
    host.hasSheet = true;
    // Set to a live list so that the null below shows the deck was made to let go of the tracks.
    host.deckTracks = &doc.m_audioItems;
    doc.OnNewDocument();
    EXPECT_FALSE(host.hasSheet);
    EXPECT_EQ(host.startAction, -2);
    EXPECT_EQ(host.deckTracks, nullptr);
}

TEST_F(ProjectDocumentTest, SaveAndOpen) {
    MakeProject(doc);
    doc.SetModifiedFlag();
    const std::string path = PathOf("p.orv");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_FALSE(doc.IsModified());

    // The second document gets its own host, so what is recorded there comes from the open and not
    // from the save.
    FakeHost h;
    h.hasSheet = true;
    COrvProDoc other(h);
    ASSERT_TRUE(other.OnOpenDocument(path));
    // Comparing the stored bytes covers the saved settings and both item lists at once, without
    // naming each field.
    EXPECT_EQ(other.Store(), doc.Store());
    EXPECT_EQ(h.cdTypeName, "string 338");
    EXPECT_FALSE(h.hasSheet);
    EXPECT_EQ(h.deckTracks, &other.m_audioItems);
    EXPECT_EQ(h.deckUpdates, 1);
    // Checks order as well as presence: this has to be the last call the host records during an
    // open.
    EXPECT_EQ(h.calls.back(), "SetDataCountsUnknown");
    EXPECT_FALSE(std::filesystem::exists(path + ".~tmp"));
}

TEST_F(ProjectDocumentTest, OpenRefusesAFileThatIsNotAProject) {
    MakeProject(doc);
    const std::string path = PathOf("text.orv");
    // Eight bytes are just enough for the magic and version words. The header can be read in full
    // and is then rejected as not a project; a shorter file would count as damaged instead.
    WriteFile(path, {'h', 'e', 'l', 'l', 'o', '!', '!', '!'});
    EXPECT_FALSE(doc.OnOpenDocument(path));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], std::make_pair(unsigned{kStrNotAProject}, path));
    // A new, empty project replaces the old one.
    EXPECT_EQ(doc.m_cdType, kCdTypeNone);
    EXPECT_TRUE(doc.m_dataItems.empty());
    EXPECT_EQ(doc.m_strVolumeId, "960906_1405");
}

TEST_F(ProjectDocumentTest, OpenOfADamagedFileKeepsTheOpenProject) {
    MakeProject(doc);
    doc.SetModifiedFlag();
    const std::vector<std::uint8_t> before = doc.Store();
    std::vector<std::uint8_t> damaged = before;
    // The file ends with the 32-bit disc identity of the last audio item, so cutting three bytes
    // leaves one byte of it. Loading fails only at the very last field, which shows that nothing
    // read up to then may reach the open project.
    damaged.resize(damaged.size() - 3);
    const std::string path = PathOf("cut.orv");
    WriteFile(path, damaged);

    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_EQ(host.archiveErrors, std::vector<ArchiveError>{ArchiveError::EndOfFile});
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(doc.Store(), before);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(host.deckTracks, nullptr);  // nothing was handed on
}

TEST_F(ProjectDocumentTest, FileErrors) {
    MakeProject(doc);
    doc.SetModifiedFlag();
    const std::vector<std::uint8_t> before = doc.Store();
    EXPECT_FALSE(doc.OnOpenDocument(PathOf("missing.orv")));
    EXPECT_FALSE(doc.OnSaveDocument(PathOf("no/such/folder.orv")));
    // The whole call list is compared, so a failed open or save must record nothing beyond its
    // error report. The modified flag stays set too, since the changes are still not on disk.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"ReportFileError read", "ReportFileError write"}));
    EXPECT_EQ(doc.Store(), before);
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(ProjectDocumentTest, SwapAndRemoveGuardTheirIndexes) {
    MakeProject(doc);
    // Move Up and Move Down with no focused row pass the row count (3).
    EXPECT_FALSE(doc.SwapDataItems(3, 2));
    EXPECT_FALSE(doc.SwapDataItems(3, 4));
    EXPECT_FALSE(doc.RemoveDataItem(3));
    EXPECT_FALSE(doc.SwapAudioItems(2, 1));
    EXPECT_FALSE(doc.RemoveAudioItem(7));
    // Also shows that AddDataItem and AddAudioItem, used by MakeProject, leave the flag alone;
    // only the successful swap below sets it.
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/a", "/b", "(End of List)"}));

    EXPECT_TRUE(doc.SwapDataItems(0, 1));
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/b", "/a", "(End of List)"}));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.RemoveDataItem(0));
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/a", "(End of List)"}));
    doc.RemoveAllDataItems();
    EXPECT_EQ(Sources(), (std::vector<std::string>{"(End of List)"}));

    // Cleared so that the check below proves RemoveAllAudioItems hands the list to the deck again.
    host.deckTracks = nullptr;
    doc.RemoveAllAudioItems();
    EXPECT_EQ(Paths(), (std::vector<std::string>{"(End of List)"}));
    EXPECT_EQ(host.deckTracks, &doc.m_audioItems);
}

TEST_F(ProjectDocumentTest, AddItemsBeforeAPosition) {
    doc.AddDataItem()->m_strSource = "end";
    // Position 0 gives first, end; position 1 then gives first, second, end. Position 99 is past
    // the end and appends, as does a call without a position.
    doc.AddDataItem(0)->m_strSource = "first";
    doc.AddDataItem(1)->m_strSource = "second";
    doc.AddDataItem(99)->m_strSource = "tail";
    EXPECT_EQ(Sources(), (std::vector<std::string>{"first", "second", "end", "tail"}));
}

TEST_F(ProjectDocumentTest, ListControlsByCdType) {
    struct Case {
        int cdType;
        bool data, audio;
    };
    const Case cases[] = {{-1, false, false}, {0, true, false}, {1, true, false}, {2, false, true},
                          {3, false, false},  {4, true, true},  {5, false, true}, {6, true, true},
                          {7, true, true}};
    for (const Case& c : cases) {
        // Setting the member is enough, because the control is chosen from the current type at
        // each call. Types -1 and 3 have neither list, so callers must be ready for null from
        // both.
        doc.m_cdType = c.cdType;
        EXPECT_EQ(doc.GetDataListCtrl() != nullptr, c.data) << c.cdType;
        EXPECT_EQ(doc.GetAudioListCtrl() != nullptr, c.audio) << c.cdType;
    }
}

TEST_F(ProjectDocumentTest, DroppedDataFiles) {
    doc.m_cdType = kCdTypeCdRom;
    doc.AddDataItem()->m_strSource = "/listed";
    doc.AddDataItem()->m_strSource = "(End of List)";
    host.dataList.rows = {"/listed", "(End of List)"};
    host.dataList.focused = 1;  // the end row
    // The host answers whether a path exists, so these names need no files on disk.
    host.existing = {"/listed", "/x", "/y"};

    doc.AddDroppedDataFiles({"/missing"});
    EXPECT_FALSE(doc.IsModified());  // a path that does not exist is skipped silently
    doc.AddDroppedDataFiles({"/listed"});
    EXPECT_TRUE(doc.IsModified());  // already listed: nothing added, but modified
    EXPECT_EQ(doc.GetDataItemCount(), 2u);

    doc.AddDroppedDataFiles({"/x", "/missing", "/y"});
    // The end row was focused at row 1: /x takes row 1, /y row 2, and the end row moves to 3. The
    // missing path between them leaves no gap.
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/listed", "/x", "/y", "(End of List)"}));
    EXPECT_EQ(host.dataList.rows, Sources());
    EXPECT_EQ(doc.m_dataItems[1]->m_strDest, "\\/x");  // filled by the list
    EXPECT_EQ(host.dataList.refreshed.back(), false);
    // Redrawing must be on again when the drop is finished, or the control would stop repainting.
    EXPECT_EQ(host.dataList.redraw.back(), true);
}

TEST_F(ProjectDocumentTest, DroppedDataFilesWithoutAFocusedRowStayInStep) {
    doc.m_cdType = kCdTypeCdRom;
    doc.AddDataItem()->m_strSource = "/a";
    doc.AddDataItem()->m_strSource = "(End of List)";
    host.dataList.rows = {"/a", "(End of List)"};
    // The control has two rows, 0 and 1, so an index equal to the row count means that no row has
    // the focus.
    host.dataList.focused = 2;  // none
    host.existing = {"/x", "/y"};
    doc.AddDroppedDataFiles({"/x", "/y"});
    EXPECT_EQ(host.dataList.rows, Sources());
    // Before the end row, in the order dropped.
    EXPECT_EQ(Sources(), (std::vector<std::string>{"/a", "/x", "/y", "(End of List)"}));
}

// A focus within the rows is used as it is; otherwise the result is the last row, as with focus 3
// or -1 of 3 rows, which both give 2. With no rows the result must be 0, because rows - 1 on an
// unsigned count would wrap to a huge index.
TEST(RowForNewItemTest, BeforeTheFocusElseBeforeTheEndRow) {
    struct Case {
        int focused;
        std::size_t rows, expected;
    } cases[] = {
        {0, 3, 0}, {2, 3, 2},  // the focused row, the end row included
        {3, 3, 2},             // none focused: before the end row, not at row 0 or after it
        {-1, 3, 2}, {0, 0, 0}, {5, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowForNewItem(c.focused, c.rows), c.expected) << c.focused << " of " << c.rows;
}

TEST_F(ProjectDocumentTest, DroppedWaveFilesStopAtTheTrackLimit) {
    doc.m_cdType = kCdTypeAudio;
    for (int i = 0; i < 97; ++i) {
        doc.AddAudioItem()->m_strPath = "/t" + std::to_string(i) + ".wav";
        host.audioList.rows.push_back(doc.m_audioItems.back()->m_strPath);
    }
    doc.AddAudioItem()->m_strPath = "(End of List)";
    host.audioList.rows.push_back("(End of List)");
    // Row 97 is the end row, after tracks 0 to 96.
    host.audioList.focused = 97;
    std::vector<std::string> drop;
    for (int i = 0; i < 5; ++i) {
        drop.push_back("/new" + std::to_string(i) + ".wav");
        // An entry here makes the host accept the path as a Wave file of 750 sectors.
        host.waveSectors[drop.back()] = 750;
    }
    doc.AddDroppedAudioFiles(drop);
    // 97 tracks leave room for two of the five files. The other three are dropped with a single
    // message, not one each.
    EXPECT_EQ(doc.GetAudioItemCount(), 100u);  // 99 tracks and the trailing entry
    EXPECT_EQ(doc.m_audioItems[97]->m_strPath, "/new0.wav");
    EXPECT_EQ(doc.m_audioItems[98]->m_strPath, "/new1.wav");
    EXPECT_EQ(doc.m_audioItems[98]->m_nTrack, -1);
    EXPECT_EQ(doc.m_audioItems[98]->m_nSectors, 750u);
    EXPECT_EQ(doc.m_audioItems.back()->m_strPath, "(End of List)");
    EXPECT_EQ(host.messages, (std::vector<std::pair<unsigned, std::string>>{{kStrTooManyTracks, ""}}));

    // Other CD types begin with a data track: 98 at most.
    doc.m_cdType = kCdTypeMixedMode;
    host.messages.clear();
    doc.RemoveAudioItem(0);
    // The row is taken out by hand to keep the control in step with the items. That leaves 98
    // tracks and the trailing entry, already the limit for this type, so the next drop adds
    // nothing and reports it.
    host.audioList.rows.erase(host.audioList.rows.begin());
    doc.AddDroppedAudioFiles({"/new4.wav"});
    EXPECT_EQ(doc.GetAudioItemCount(), 99u);
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(ProjectDocumentTest, DroppedAudioFilesOfEachKind) {
    doc.m_cdType = kCdTypeAudio;
    doc.AddAudioItem()->m_strPath = "(End of List)";
    host.audioList.rows = {"(End of List)"};
    host.audioList.focused = 0;
    host.waveSectors["/good.wav"] = 300;
    const std::string cda = PathOf("Track03.cda");
    // All zero except the low bytes of two little-endian fields, so the track number 3 expected
    // below can only come from the file name Track03.cda.
    std::vector<std::uint8_t> header(44, 0);
    header[24] = 0x44;  // disc identity
    header[32] = 150;   // sectors
    WriteFile(cda, header);
    const std::string shortCda = PathOf("Track04.cda");
    WriteFile(shortCda, {1, 2, 3});

    // One path for each outcome: a good Wave file, one the host cannot read as Wave, a full .cda
    // file, one too short for its header, and one that is not on disk. Only the first and third
    // are added, and the whole drop gives one message.
    doc.AddDroppedAudioFiles({"/good.wav", "/bad.wav", cda, shortCda, PathOf("Track05.CDA")});
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/good.wav", cda, "(End of List)"}));
    EXPECT_EQ(host.audioList.rows, Paths());
    const CAudioItem& track = *doc.m_audioItems[1];
    EXPECT_EQ(track.m_nKind, CAudioItem::kCdTrack);
    EXPECT_EQ(track.m_nTrack, 3);
    EXPECT_EQ(track.m_dwDiscId, 0x44u);
    EXPECT_EQ(track.m_nSectors, 150u);
    EXPECT_EQ(host.deckTracks, &doc.m_audioItems);
    EXPECT_EQ(host.messages, (std::vector<std::pair<unsigned, std::string>>{{kStrBadWaveFormat, ""}}));
}

TEST_F(ProjectDocumentTest, ResetSleeve) {
    doc.m_strSleeveTitle = "old";
    doc.m_nBackgroundKind = kBackgroundBitmap;
    doc.m_bListCurrent = 0;
    // Styles run from 0 to 3. An index outside that range is refused before anything changes, so
    // the old title is still there.
    EXPECT_FALSE(doc.ResetSleeve(4));
    EXPECT_EQ(doc.m_strSleeveTitle, "old");
    ASSERT_TRUE(doc.ResetSleeve(3));
    EXPECT_EQ(doc.m_nSleeveStyle, 3);
    EXPECT_EQ(doc.m_sleeveLayout, kSleeveStyles[3]);
    EXPECT_EQ(doc.m_strSleeveTitle, "CD-ROM");
    EXPECT_EQ(doc.m_nBackgroundKind, kBackgroundNone);
    EXPECT_EQ(doc.m_clrBackground, 0xFFFFFFu);
    EXPECT_EQ(doc.m_bListCurrent, 1);
    EXPECT_EQ(doc.m_clrTitle, 9u);
}

}  // namespace
}  // namespace orv

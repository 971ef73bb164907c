// The wizard sheet: the answers handed to the project, the speed it picks
// from the source speed test and the recorder's speeds, and the display
// names of files and paths.
#include <gtest/gtest.h>

#include "tests/app/wizard/wizard_test_support.h"

namespace orv::test {
namespace {

class WizardSheetTest : public ::testing::Test {
protected:
    void SetUp() override { SetClock(&clock); }
    void TearDown() override { SetClock(nullptr); }
    // The project that ApplyToProject fills, reached through the app's document.
    COrvProDoc& Doc() { return app.Document()->Project(); }

    FakeClock clock;
    TempDir dir;
    RecordingUi ui;
    COrvProApp app;
};

TEST_F(WizardSheetTest, DataAnswersReplaceTheProjectsItemsWithCopies) {
    Doc().AddDataItem()->m_strSource = "/old/item";
    Doc().AddDataItem();
    COrvWiz sheet(app);
    // Without this the recorder could not test, and the project would drop the sheet's request for
    // a test.
    app.m_driveCaps.identity.testWrite = 1;
    CListItem* item = sheet.AddDataItem();
    *item = CListItem{"/src/file", "\\src\\file", CListItem::kFile, "r", 1234, 7};
    // The list closes with an end item, which is copied to the project like the others; hence two
    // items below, not one.
    sheet.AddDataItem()->m_strSource = kEmptyList;
    sheet.m_bAudioPath = 0;
    sheet.m_nSpeedCode = 8;
    sheet.m_bTestFirst = 1;
    sheet.ApplyToProject();

    const COrvProDoc& d = Doc();
    EXPECT_EQ(d.m_cdType, kCdTypeMultisession);
    EXPECT_EQ(d.m_bTestBeforeWrite, 1);
    EXPECT_EQ(d.m_nSpeedCode, 8);
    // No answer in the sheet sets these three; they come with the data path.
    EXPECT_EQ(d.m_bWriteOnTheFly, 1);
    EXPECT_EQ(d.m_bLoadLastTrack, 1);
    EXPECT_EQ(d.m_bLoadSelectedTrack, 0);
    EXPECT_EQ(d.m_strSleeveTitle, "Multisession CD-ROM");
    EXPECT_EQ(app.m_strCdTypeName, "Multisession CD-ROM");
    ASSERT_EQ(d.m_dataItems.size(), 2u);
    EXPECT_EQ(*d.m_dataItems[0], *item);
    EXPECT_EQ(*d.m_dataItems[1], (CListItem{kEmptyList}));
    // Copies: the wizard's list may go without touching the project.
    EXPECT_NE(d.m_dataItems[0].get(), item);
    // `item` points into the sheet's list, so it must not be used after this call.
    sheet.FreeLists();
    EXPECT_EQ(d.m_dataItems[0]->m_strSource, "/src/file");
}

TEST_F(WizardSheetTest, AudioAnswersGiveAnAudioCdAtTheSlowestSpeed) {
    struct Case {
        int speeds, code;
    } cases[] = {{1 | 2 | 8, 1}, {2 | 8 | 32, 2}, {8 | 32, 8}, {32, 32}, {0, 32}, {4 | 16, 32}};
    // The lowest of the bits 1, 2, 8 and 32 wins: 2 | 8 | 32 gives 2. Other bits are ignored, so 4
    // | 16 counts as no speed at all and gives 32, just as 0 does.
    for (const Case& c : cases) {
        app.m_driveCaps.identity.writeSpeeds = c.speeds;
        COrvWiz sheet(app);
        EXPECT_EQ(sheet.GetSlowestSpeedCode(), c.code) << c.speeds;
    }
    // This sheet still sees the speeds of the last case above, 4 | 16, which is why the project's
    // speed code is expected to be 32.
    COrvWiz sheet(app);
    app.m_driveCaps.identity.testWrite = 1;
    CAudioItem* track = sheet.AddAudioItem();
    track->m_nKind = CAudioItem::kCdTrack;
    track->m_strPath = "/cd/Track03.cda";
    track->m_nTrack = 3;
    track->m_nSectors = 999;
    track->m_dwDiscId = 0xABCD;
    sheet.AddAudioItem()->m_strPath = kEmptyList;
    sheet.m_bAudioPath = 1;
    sheet.m_bTestFirst = 1;
    // Applying the same sheet twice must replace the project's items, not add to them: the count
    // stays at 2. The session flag is turned round on the way, and the test request is dropped for
    // audio even though the recorder could test.
    for (const int leaveOpen : {0, 1}) {
        sheet.m_bLeaveSessionOpen = leaveOpen;
        sheet.ApplyToProject();
        const COrvProDoc& d = Doc();
        EXPECT_EQ(d.m_cdType, kCdTypeAudio);
        EXPECT_EQ(d.m_bCloseSession, leaveOpen ? 0 : 1);
        EXPECT_EQ(d.m_bTestBeforeWrite, 0);
        EXPECT_EQ(d.m_nSpeedCode, 32);
        EXPECT_EQ(d.m_strSleeveTitle, "Audio CD");
        ASSERT_EQ(d.m_audioItems.size(), 2u);
        EXPECT_EQ(*d.m_audioItems[0], *track);
        // The end item the project gets is a CD track with a blank path and track number 0.
        const CAudioItem& end = *d.m_audioItems[1];
        EXPECT_EQ(end.m_nKind, CAudioItem::kCdTrack);
        EXPECT_EQ(end.m_strPath, "");
        EXPECT_EQ(end.m_nTrack, 0);
    }
}

TEST_F(WizardSheetTest, SpeedCodeFromTheTestAndTheRecordersSpeeds) {
    // One 2 MB file, read in 69 pieces with a pump each: the milliseconds
    // per pump set the speed class.
    const std::string big = dir.Write("big.bin", std::string(2 * 1048576, 'z')).string();
    // The speed class is used only if the recorder has its bit; otherwise the result falls to 1,
    // not to the next lower speed. At 1 ms the class is 32, but a recorder with 1 | 2 | 8 gets 1.
    // At 20 ms the 69 pumps take 1380 ms, class 8, which that recorder has. Code 0 means too slow
    // for any speed.
    struct Case {
        std::uint32_t ms;
        int speeds;
        int code;
    } cases[] = {
        {1, 1 | 2 | 8 | 32, 32}, {1, 1 | 2 | 8, 1},  // 6x
        {20, 1 | 2 | 8, 8},      {20, 1 | 2, 1},     // 4x
        {35, 1 | 2, 2},          {35, 1, 1},         // 2x
        {80, 1 | 2 | 8, 1},                          // 1x
        {200, 1 | 2 | 8, 0},                         // too slow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        // The recording UI outlives the case, and the count of messages below is for this case
        // alone.
        ui.shown.clear();
        app.m_driveCaps.identity.writeSpeeds = c.speeds;
        COrvWiz sheet(app);
        sheet.AddDataItem()->m_strSource = big;
        sheet.AddDataItem()->m_strSource = kEmptyList;
        TimedPump pump(clock, c.ms);
        CProgressDlg* dialog = sheet.ShowProgress();
        EXPECT_EQ(sheet.ChooseSpeedByTest(*dialog), c.code);
        // The caption is read while the dialog is still up, before HideProgress.
        EXPECT_EQ(dialog->Caption(), "Orvale Wizard");
        sheet.HideProgress();
        // Only a system that is too slow brings up a message; falling back to a lower speed is
        // silent.
        EXPECT_EQ(ui.shown.size(), c.code == 0 ? 1u : 0u);
    }
}

TEST_F(WizardSheetTest, DisplayNamesAreTheFilesOwnNames) {
    // The extension comes back in capitals with its dot, while the names keep their case. Doubled
    // slashes are folded into one, a relative path stays relative, and the root is its own name
    // with no extension.
    struct Case {
        const char* path;
        bool folder;
        const char* ext;
        const char* keepExt;
        const char* longPath;
    } cases[] = {
        {"/data/readme.txt", false, ".TXT", "readme.txt", "/data/readme.txt"},
        // The extension belongs to the file's own name, not to a folder.
        {"/data/MY.DIR/README", false, "", "README", "/data/MY.DIR/README"},
        {"/data/MY.DIR", true, ".DIR", "MY.DIR", "/data/MY.DIR"},
        {"//data//x.wav", false, ".WAV", "x.wav", "/data/x.wav"},
        {"/", true, "", "/", "/"},
        {"relative/x.txt", false, ".TXT", "x.txt", "relative/x.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathExtension(c.path), c.ext);
        EXPECT_EQ(GetDisplayNameKeepExt(c.path, c.folder), c.keepExt);
        EXPECT_EQ(MakeLongDisplayPath(c.path, c.folder), c.longPath);
    }
}

TEST_F(WizardSheetTest, FindDataItemMatchesTheWholeTextWithItsCase) {
    COrvWiz sheet(app);
    sheet.AddDataItem()->m_strSource = "/a/File";
    sheet.AddDataItem()->m_strSource = "/a/file";
    EXPECT_EQ(sheet.FindDataItem("/a/file"), 1);
    EXPECT_EQ(sheet.FindDataItem("/a/FILE"), -1);
    EXPECT_EQ(sheet.FindDataItem("/a/fil"), -1);
    // Removing the first item moves the second down, so "/a/file" is found at 0 afterwards. An
    // index past the end is refused and changes nothing.
    EXPECT_TRUE(sheet.RemoveDataItem(0));
    EXPECT_FALSE(sheet.RemoveDataItem(5));
    EXPECT_EQ(sheet.FindDataItem("/a/file"), 0);
}

}  // namespace
}  // namespace orv::test

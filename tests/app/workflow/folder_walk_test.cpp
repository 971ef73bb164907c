// The folder walk that counts and reads the project's data items, and the
// estimate of the image's working files it feeds.
#include "app/workflow/folder_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/write_checks.h"
#include "app/workflow/progress_dialogs.h"
#include "engine/core/clock.h"
#include "tests/app/shell/test_support.h"

namespace orv {
namespace {

// A small real folder tree is built for each test, and the walk's counts, bytes and result codes
// are checked against it. The later tests go up a level, to the image estimate, the recount of
// project items and the speed test, which rest on the same walk. For the speed test the derived
// fixture adds a project item, a recorder for messages and a fake clock that moves only when a
// window factory pumps messages. The clock and the factory are installed through free functions,
// so whoever installs one must put null back before it is destroyed.
class FolderWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.Path().string() + "/data";
        // The sizes differ, so a wrong byte total tells which file was missed or wrongly counted;
        // the two files of 999 bytes must stay out of it.
        dir.Write("data/a.txt", std::string(1000, 'a'));
        dir.Write("data/.dotfile", std::string(10, 'd'));
        dir.Write("data/sub/b.bin", std::string(50000, 'b'));
        dir.Write("data/sub/deeper/c.bin", std::string(7, 'c'));
        dir.Write("data/~ORV~PRO.ISO", std::string(999, 'x'));
        dir.Write("data/PAGEFILE.SYS", std::string(999, 'x'));
        // A link back up would loop; a link to a file is that file.
        std::filesystem::create_directory_symlink(root, root + "/sub/up");
        // Counted as a file of its own, so the 1000 bytes of a.txt enter the total twice.
        std::filesystem::create_symlink(root + "/a.txt", root + "/alias.txt");
    }
    test::TempDir dir;
    std::string root;
    COrvProApp app;
};

TEST_F(FolderWalkTest, CountsDotfilesAndFileLinksButNotFolderLinksOrItsOwnFiles) {
    WalkTotals t;
    EXPECT_EQ(WalkFolder(app, root, kWalkCountOnly, t), 0);
    EXPECT_EQ(t.files, 5u);  // a.txt, .dotfile, alias.txt, b.bin, c.bin
    // Only sub and deeper count: neither the root itself nor the link back up is a folder here.
    EXPECT_EQ(t.folders, 2u);
    EXPECT_EQ(t.bytes, 1000u + 10 + 1000 + 50000 + 7);
    // Counting takes sizes without opening anything, so the read total stays 0.
    EXPECT_EQ(t.bytesRead, 0u);
}

TEST_F(FolderWalkTest, ReadingWalksReadEveryByteAndReportFailures) {
    WalkTotals t;
    std::vector<std::string> seen;
    // The walk calls this for each file it takes, and goes on only while it returns true.
    t.onFile = [&](const std::string& p) {
        seen.push_back(p);
        return true;
    };
    EXPECT_EQ(WalkFolder(app, root, kWalkTimedRead, t), 0);
    EXPECT_EQ(t.bytesRead, t.bytes);
    EXPECT_EQ(seen.size(), 5u);

    // Stop from the dialog ends the walk at the next file.
    WalkTotals stopped;
    stopped.onFile = [](const std::string&) { return false; };
    EXPECT_EQ(WalkFolder(app, root, kWalkTimedRead, stopped), kWalkStopped);

    // A file that cannot be opened: the walk says so, with its path.
    const std::string locked = dir.Write("data/locked.bin", "x").string();
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // Removing the permissions does not stop a superuser from opening the file, so the failure is
    // checked only where access is really denied.
    if (access(locked.c_str(), R_OK) != 0) {
        WalkTotals failed;
        EXPECT_EQ(WalkFolder(app, root, kWalkTimedRead, failed), kWalkOpenFailed);
        EXPECT_EQ(failed.lastPath, locked);
    }
}

TEST_F(FolderWalkTest, ExcludedFilesAndFoldersAreLeftOut) {
    // The pattern matches b.bin in spite of its case. The folder line is what takes deeper out of
    // the folder count, since *.BIN alone would already drop c.bin.
    ASSERT_EQ(ParseExcludeList("*.BIN\n" + root + "/sub/deeper", app.m_excludeList), 0);
    WalkTotals t;
    WalkFolder(app, root, kWalkCountOnly, t);
    EXPECT_EQ(t.files, 3u);
    // The folder sub is still counted although no file in it is left.
    EXPECT_EQ(t.folders, 1u);
}

TEST_F(FolderWalkTest, UnknownCountsAreRecountedBeforeTheImageIsEstimated) {
    COrvProDoc& doc = app.Document()->Project();
    CListItem* item = doc.AddDataItem();
    item->m_strSource = root;
    item->m_nKind = CListItem::kFolder;
    doc.AddDataItem();  // the trailing entry
    // -1 marks a count as unknown and makes the estimate walk the items first.
    app.m_nDataFiles = -1;
    app.m_nDataDirs = -1;
    // The 2047 rounds up to whole sectors: (6348 + 10240 + 2047) / 2048 = 9.
    EXPECT_EQ(EstimateImageSectors(app), (2u * 3174 + 5u * 2048 + 2047) / 2048);
    EXPECT_EQ(app.m_nDataFiles, 5);
    EXPECT_EQ(app.m_nDataDirs, 2);
    EXPECT_EQ(item->m_nSize, 1000u + 10 + 1000 + 50000 + 7);
    // 100 folders and 1,000 files.
    app.m_nDataDirs = 100;
    app.m_nDataFiles = 1000;
    // Counts that are known are used as they stand, without a walk: 317,400 + 2,048,000 bytes
    // round up to 1155 sectors.
    EXPECT_EQ(EstimateImageSectors(app), 1155u);
}

// A sparse file of 5 GiB: the item's size is not held at 32 bits.
TEST_F(FolderWalkTest, RecountedItemSizesPassFourGiB) {
    const std::string big = dir.Write("data/sub/big.bin", "").string();
    std::filesystem::resize_file(big, 5ull << 30);
    COrvProDoc& doc = app.Document()->Project();
    CListItem* item = doc.AddDataItem();
    item->m_strSource = root;
    doc.AddDataItem();
    RecountDataItems(app);
    // Cut to 32 bits, the 5 GiB would come out as 1 GiB.
    EXPECT_EQ(item->m_nSize, (5ull << 30) + 1000 + 10 + 1000 + 50000 + 7);
    EXPECT_EQ(app.m_nDataFiles, 6);
    EXPECT_EQ(app.m_nDataDirs, 2);
}

// Each message pump of the Speed Test dialog lets `msPerFile` pass.
class TimedPump : public ProgressWindowFactory {
public:
    // Installs itself for its lifetime. Only one factory may live at a time, because the
    // destructor installs null whichever one is current.
    TimedPump(FakeClock& clock, uint32_t msPerFile) : clock_(clock), ms_(msPerFile) {
        InstallProgressWindowFactory(this);
    }
    ~TimedPump() override { InstallProgressWindowFactory(nullptr); }
    std::unique_ptr<ProgressWindow> Create(unsigned, ProgressModel&) override { return nullptr; }
    void PumpMessages() override { clock_.Advance(ms_); }
    void EnableMainWindow(bool) override {}

private:
    FakeClock& clock_;
    uint32_t ms_;
};

// Gives the project one folder item whose size and counts are deliberately wrong, so any write to
// them by the speed test shows.
class SpeedTestTest : public FolderWalkTest {
protected:
    void SetUp() override {
        // Must come first: it sets root, which the item below takes as its source.
        FolderWalkTest::SetUp();
        SetClock(&clock);
        COrvProDoc& doc = app.Document()->Project();
        item = doc.AddDataItem();
        item->m_strSource = root;
        item->m_nKind = CListItem::kFolder;
        item->m_nSize = 12345;
        doc.AddDataItem();
        app.m_nDataFiles = 77;
        app.m_nDataDirs = 7;
    }
    // The clock is a member of the fixture, so it has to be taken out before the fixture goes.
    void TearDown() override { SetClock(nullptr); }
    FakeClock clock;
    test::RecordingUi ui;
    CListItem* item = nullptr;
};

TEST_F(SpeedTestTest, VerdictFollowsTheSpeedAndTheRecordersSpeedsAndLeavesTheProjectAlone) {
    // The fixture's tree is only some 52 KB, less than the 1 MB the speed test asks for. This file
    // lifts it over and is the sixth file in the report.
    dir.Write("data/big.bin", std::string(2 * 1048576, 'z'));
    struct Case {
        uint32_t msPerFile;
        int speeds;
        int verdict;
        const char* text;
    } cases[] = {
        {20, 1 | 2 | 8 | 32, 6, "System performance should be OK to write at 6x on the fly."},
        {20, 1 | 2 | 8, 4, "System performance should be OK to write at 4x on the fly."},
        {20, 1, 1, "System performance should be OK to write at 1x on the fly."},
        {1000, 1 | 2, 1, "System performance should be OK to write at 1x on the fly."},  // ~340 KB/s
        {3000, 1 | 2, 0, "System performance is not adequate to write on the fly, even at 1x speed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msPerFile);
        ui.shown.clear();
        // Made inside the loop, so that each case's factory is removed before the next is
        // installed.
        TimedPump pump(clock, c.msPerFile);
        app.m_driveCaps.identity.writeSpeeds = c.speeds;
        EXPECT_EQ(RunSpeedTest(app, false), c.verdict);
        ASSERT_EQ(ui.shown.size(), 1u);
        // rfind from position 0 compares only the start of the text, as the rest varies with the
        // measured speed.
        EXPECT_EQ(ui.shown[0].text.rfind("Speed Test Result\n\nTotal scanned files: 6\n", 0), 0u) << ui.shown[0].text;
        EXPECT_NE(ui.shown[0].text.find(c.text), std::string::npos) << ui.shown[0].text;
    }
    // The test read on a scratch walk: counts and sizes are the project's.
    EXPECT_EQ(app.m_nDataFiles, 77);
    EXPECT_EQ(app.m_nDataDirs, 7);
    EXPECT_EQ(item->m_nSize, 12345u);
    // Counting only recounts them.
    EXPECT_EQ(RunSpeedTest(app, true), 0);
    EXPECT_EQ(app.m_nDataFiles, 6);
}

// The Speed Test dialog's window, which counts the messages shown before it goes.
class CountingWindows : public ProgressWindowFactory {
public:
    explicit CountingWindows(test::RecordingUi& ui) : ui_(ui) { InstallProgressWindowFactory(this); }
    ~CountingWindows() override { InstallProgressWindowFactory(nullptr); }
    struct Window : ProgressWindow {
        Window(CountingWindows& f) : f(f) {}
        // Notes how many messages had been shown when the window went; 0 means it closed before
        // the verdict appeared.
        ~Window() override { f.messagesWhenGone = int(f.ui_.shown.size()); }
        void Show(const ProgressModel& m) override { f.caption = m.caption; }
        CountingWindows& f;
    };
    std::unique_ptr<ProgressWindow> Create(unsigned id, ProgressModel&) override {
        ids.push_back(id);
        return std::make_unique<Window>(*this);
    }
    void PumpMessages() override {}
    void EnableMainWindow(bool) override {}
    std::vector<unsigned> ids;
    std::string caption;
    // Stays -1 if no window was ever destroyed, which the test can tell apart from 0.
    int messagesWhenGone = -1;

private:
    test::RecordingUi& ui_;
};

TEST_F(SpeedTestTest, TheDialogGoesBeforeTheVerdict) {
    dir.Write("data/big.bin", std::string(2 * 1048576, 'z'));
    CountingWindows windows(ui);
    RunSpeedTest(app, false);
    EXPECT_EQ(windows.ids, std::vector<unsigned>{kIddSpeedTest});
    EXPECT_EQ(windows.caption, "Speed Test");
    EXPECT_EQ(windows.messagesWhenGone, 0);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text.rfind("Speed Test Result", 0), 0u);
}

TEST_F(SpeedTestTest, BadExcludeLineTooLittleDataAndAReadErrorAreSaidAsSuch) {
    app.Document()->Project().m_strExcludeList = "*.TMP\nA:B";
    EXPECT_EQ(RunSpeedTest(app, false), -1);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "Error at line 2 in the exclude file list.");

    // Without this the bad line would end the next run too, before the amount of data is looked
    // at.
    app.Document()->Project().m_strExcludeList.clear();
    ui.shown.clear();
    EXPECT_EQ(RunSpeedTest(app, false), -1);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text.rfind("For the Speed Test to have any real significance, at least 1 MB", 0), 0u);

    // A file that opens but cannot be read.
    const std::string bad = root + "/zz-unreadable";
    // On Linux this opens, but reading from its start fails because address 0 is not mapped. The
    // data is still under 1 MB, so the test also shows that a read error is reported ahead of too
    // little data.
    std::filesystem::create_symlink("/proc/self/mem", bad);
    ui.shown.clear();
    EXPECT_EQ(RunSpeedTest(app, false), -1);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "Error reading  " + bad + "  Speed Test aborted.");
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Stop);
}

TEST(SpeedClassTest, EdgesOfEachClass) {
    // Pairs sit on both sides of each limit: 250, 451, 851 and 1351 are the first speeds of
    // classes 1, 2, 4 and 6.
    const std::pair<int, int> cases[] = {{0, 0},   {249, 0}, {250, 1}, {450, 1},  {451, 2},
                                         {850, 2}, {851, 4}, {1350, 4}, {1351, 6}, {1400, 6}};
    for (auto [speed, cls] : cases) EXPECT_EQ(SpeedClassOf(speed), cls) << speed;
    // (KB + 1) / whole seconds of (ms + 1,000).
    EXPECT_EQ(SpeedTestKbPerSecond(0, 0), 1);
    // 1,999 ms count as one whole second, so (249 + 1) / 1 = 250. The added second also keeps the
    // divisor from being 0.
    EXPECT_EQ(SpeedTestKbPerSecond(249 * 1024, 999), 250);
    // (2800 + 1) / 2 = 1400, with the fraction dropped.
    EXPECT_EQ(SpeedTestKbPerSecond(2800 * 1024, 1000), 1400);
    // The quotient is far beyond an int and is held at the largest one instead of wrapping.
    EXPECT_EQ(SpeedTestKbPerSecond(~0ull, 0), INT32_MAX);
}

}  // namespace
}  // namespace orv

// The folder walk that counts and reads the project's data items, and the
// estimate of the image's working files it feeds.
#include "app/workflow/folder_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/write_checks.h"
#include "tests/app/shell/test_support.h"

namespace orv {
namespace {

class FolderWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.Path().string() + "/data";
        dir.Write("data/a.txt", std::string(1000, 'a'));
        dir.Write("data/.dotfile", std::string(10, 'd'));
        dir.Write("data/sub/b.bin", std::string(50000, 'b'));
        dir.Write("data/sub/deeper/c.bin", std::string(7, 'c'));
        dir.Write("data/~ORV~PRO.ISO", std::string(999, 'x'));
        dir.Write("data/PAGEFILE.SYS", std::string(999, 'x'));
        // A link back up would loop; a link to a file is that file.
        std::filesystem::create_directory_symlink(root, root + "/sub/up");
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
    EXPECT_EQ(t.folders, 2u);
    EXPECT_EQ(t.bytes, 1000u + 10 + 1000 + 50000 + 7);
    EXPECT_EQ(t.bytesRead, 0u);
}

TEST_F(FolderWalkTest, ReadingWalksReadEveryByteAndReportFailures) {
    WalkTotals t;
    std::vector<std::string> seen;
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
    if (access(locked.c_str(), R_OK) != 0) {
        WalkTotals failed;
        EXPECT_EQ(WalkFolder(app, root, kWalkTimedRead, failed), kWalkOpenFailed);
        EXPECT_EQ(failed.lastPath, locked);
    }
}

TEST_F(FolderWalkTest, ExcludedFilesAndFoldersAreLeftOut) {
    ASSERT_EQ(ParseExcludeList("*.BIN\n" + root + "/sub/deeper", app.m_excludeList), 0);
    WalkTotals t;
    WalkFolder(app, root, kWalkCountOnly, t);
    EXPECT_EQ(t.files, 3u);
    EXPECT_EQ(t.folders, 1u);
}

TEST_F(FolderWalkTest, UnknownCountsAreRecountedBeforeTheImageIsEstimated) {
    COrvProDoc& doc = app.Document()->Project();
    CListItem* item = doc.AddDataItem();
    item->m_strSource = root;
    item->m_nKind = CListItem::kFolder;
    doc.AddDataItem();  // the trailing entry
    app.m_nDataFiles = -1;
    app.m_nDataDirs = -1;
    EXPECT_EQ(EstimateImageSectors(app), (2u * 3174 + 5u * 2048 + 2047) / 2048);
    EXPECT_EQ(app.m_nDataFiles, 5);
    EXPECT_EQ(app.m_nDataDirs, 2);
    EXPECT_EQ(item->m_nSize, 1000u + 10 + 1000 + 50000 + 7);
    // 100 folders and 1,000 files.
    app.m_nDataDirs = 100;
    app.m_nDataFiles = 1000;
    EXPECT_EQ(EstimateImageSectors(app), 1155u);
}

}  // namespace
}  // namespace orv

// The file list's fill on its worker thread: a folder of 10,000 files is
// listed whole, a change of folder stops the running fill without waiting
// for it, and no row of a stopped fill is ever taken. Runs under
// ThreadSanitizer and AddressSanitizer as well; it waits on the fill's
// wake, never on a clock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/test_support.h"
#include "app/wizard/browser/file_fill.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Counts the wakes the worker sends, as the window's event queue would.
class Waker {
public:
    void Wake() {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_wakes;
        m_cv.notify_all();
    }
    // Waits for a wake after the last one seen.
    void WaitNext() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_cv.wait(hold, [this] { return m_wakes > m_seen; });
        m_seen = m_wakes;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    int m_wakes = 0;
    int m_seen = 0;
};

void MakeFiles(const fs::path& dir, int count, const std::string& stem) {
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) std::ofstream(dir / (stem + std::to_string(i) + ".dat")) << i;
}

// Takes the fill's rows until it is finished.
std::vector<FileRow> TakeAll(FileFill& fill, Waker& waker) {
    std::vector<FileRow> rows;
    for (;;) {
        waker.WaitNext();
        FileFill::Delivery d = fill.Take();
        for (FileRow& r : d.rows) rows.push_back(std::move(r));
        if (d.finished) return rows;
    }
}

class FillFixture : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFiles(dir / "big", 10000, "file");
        MakeFiles(dir / "other", 3000, "o");
        MakeFiles(dir / "small", 3, "s");
        fs::create_directories(dir / "small/sub");
    }
    std::string Folder(const char* name) const { return (dir / name).string(); }
    TempDir dir;
    Waker waker;
};

TEST_F(FillFixture, ListsEveryFileOfABigFolderOnce) {
    FileFill fill([this] { waker.Wake(); });
    fill.Start(Folder("big"), 4);
    EXPECT_TRUE(fill.Running());
    const std::vector<FileRow> rows = TakeAll(fill, waker);
    EXPECT_FALSE(fill.Running());
    std::set<std::string> paths;
    for (const FileRow& r : rows) {
        paths.insert(r.fullPath);
        EXPECT_EQ(r.treeItem, 4);
    }
    EXPECT_EQ(rows.size(), 10000u);
    EXPECT_EQ(paths.size(), 10000u);
    EXPECT_TRUE(paths.count(Folder("big") + "/file9999.dat"));
}

TEST_F(FillFixture, RapidFolderChangesShowOnlyTheLastFolder) {
    FileFill fill([this] { waker.Wake(); });
    // Each change stops the running fill and starts the next at once, as a
    // user holding the arrow key in the tree does; whatever is taken in
    // between belongs to the fill started last.
    const char* folders[] = {"big", "other"};
    for (int change = 0; change < 60; ++change) {
        const std::string folder = Folder(folders[change % 2]);
        const std::uint64_t generation = fill.Start(folder, change);
        for (int takes = 0; takes < change % 3; ++takes) {
            const FileFill::Delivery d = fill.Take();
            EXPECT_EQ(d.generation, generation);
            for (const FileRow& r : d.rows) {
                ASSERT_EQ(r.fullPath.compare(0, folder.size() + 1, folder + "/"), 0) << "a row of an older fill";
                ASSERT_EQ(r.treeItem, change);
            }
        }
    }
    fill.Start(Folder("small"), 99);
    const std::vector<FileRow> rows = TakeAll(fill, waker);
    std::set<std::string> names;
    for (const FileRow& r : rows) {
        EXPECT_EQ(r.treeItem, 99);
        names.insert(r.name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"s0.dat", "s1.dat", "s2.dat", "sub"}));
    EXPECT_EQ(rows.size(), 4u);
}

TEST_F(FillFixture, AStoppedFillBuildsNoFurtherRowAndIsNotWaitedFor) {
    std::mutex lock;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread::id first;
    std::vector<std::size_t> firstIndexes;
    const std::size_t holdAt = 300;  // past the first batch
    FileFill fill(
        [this] { waker.Wake(); },
        [&](std::size_t index) {
            std::unique_lock<std::mutex> hold(lock);
            if (first == std::thread::id()) first = std::this_thread::get_id();
            if (std::this_thread::get_id() != first || index == FileFill::kWorkerEnd) return;
            firstIndexes.push_back(index);
            if (index == holdAt) {
                held = true;
                cv.notify_all();
                cv.wait(hold, [&] { return release; });
            }
        });
    const std::uint64_t old = fill.Start(Folder("big"), 1);
    waker.WaitNext();
    const FileFill::Delivery firstBatch = fill.Take();
    EXPECT_EQ(firstBatch.generation, old);
    EXPECT_FALSE(firstBatch.rows.empty());
    {
        std::unique_lock<std::mutex> hold(lock);
        cv.wait(hold, [&] { return held; });
    }
    // The worker is held inside its loop; stopping and starting anew must
    // not wait for it, or this test would never get past here.
    fill.Stop();
    EXPECT_FALSE(fill.Running());
    EXPECT_TRUE(fill.Take().rows.empty());
    const std::uint64_t next = fill.Start(Folder("small"), 2);
    EXPECT_GT(next, old);
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
        cv.notify_all();
    }
    const std::vector<FileRow> rows = TakeAll(fill, waker);
    for (const FileRow& r : rows) EXPECT_EQ(r.treeItem, 2) << r.fullPath;
    EXPECT_EQ(rows.size(), 4u);
    {
        std::lock_guard<std::mutex> hold(lock);
        ASSERT_FALSE(firstIndexes.empty());
        EXPECT_EQ(firstIndexes.back(), holdAt);  // the stop was seen before the next row
    }
    EXPECT_TRUE(fill.Take().rows.empty());
}

TEST_F(FillFixture, RowsBuiltBeforeAStopAreRefusedWhenTheyArriveAfterIt) {
    // The worker is held on the last row of its first batch, past its stop
    // check: it goes on to deliver that batch after the stop, which the
    // channel must refuse.
    std::mutex lock;
    std::condition_variable cv;
    bool held = false, release = false, ended = false;
    std::thread::id first;
    FileFill fill(
        [this] { waker.Wake(); },
        [&](std::size_t index) {
            std::unique_lock<std::mutex> hold(lock);
            if (first == std::thread::id()) first = std::this_thread::get_id();
            if (std::this_thread::get_id() != first) return;
            if (index == FileFill::kWorkerEnd) {
                ended = true;
                cv.notify_all();
            } else if (index == FileFill::kBatchRows - 1) {
                held = true;
                cv.notify_all();
                cv.wait(hold, [&] { return release; });
            }
        });
    fill.Start(Folder("big"), 1);
    {
        std::unique_lock<std::mutex> hold(lock);
        cv.wait(hold, [&] { return held; });
    }
    fill.Stop();
    fill.Start(Folder("small"), 2);
    const std::vector<FileRow> rows = TakeAll(fill, waker);
    EXPECT_EQ(rows.size(), 4u);
    {
        std::unique_lock<std::mutex> hold(lock);
        release = true;
        cv.notify_all();
        cv.wait(hold, [&] { return ended; });
    }
    const FileFill::Delivery late = fill.Take();
    EXPECT_TRUE(late.rows.empty()) << late.rows.size() << " rows of the stopped fill";
    EXPECT_FALSE(late.finished);
}

TEST_F(FillFixture, DestroyingTheFillStopsAndJoinsItsWorkers) {
    // Many fills left running when the list goes: nothing may outlive it
    // (ASan and TSan see to what would).
    for (int i = 0; i < 20; ++i) {
        FileFill fill([this] { waker.Wake(); });
        fill.Start(Folder("big"), i);
        fill.Start(Folder("other"), i);
    }
    SUCCEED();
}

TEST_F(FillFixture, TheDrivesFillLeavesOutTheRecorder) {
    const std::string home = Folder("small");
    const fs::path table = dir.Write("mounts", "/dev/sr0 " + Folder("media") + "/cd iso9660 ro 0 0\n");
    fs::create_directories(dir / "media/cd");
    FileFill fill([this] { waker.Wake(); });
    fill.Start({}, 0, true, {}, DriveSources{table.string(), home, {Folder("media") + "/"}});
    std::vector<std::string> roots;
    for (const FileRow& r : TakeAll(fill, waker)) roots.push_back(r.fullPath);
    EXPECT_EQ(roots, (std::vector<std::string>{"/", home, Folder("media") + "/cd"}));
    fill.Start({}, 0, true, Folder("media") + "/cd", DriveSources{table.string(), home, {Folder("media") + "/"}});
    roots.clear();
    for (const FileRow& r : TakeAll(fill, waker)) roots.push_back(r.fullPath);
    EXPECT_EQ(roots, (std::vector<std::string>{"/", home}));
}

}  // namespace
}  // namespace orv

// Source files read ahead on helper threads: each comes back whole and in
// the order it was queued, a file that cannot be read comes back as such
// for the caller to read itself, and no more is held than the budget.
#include "engine/image/read_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/image/fixture_tree.h"

namespace {

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = fixture::PatternByte(i, seed);
    return v;
}

TEST(SourceReadAhead, HandsBackEveryFileInTheOrderQueued) {
    fixture::TempDir dir("orvahead");
    struct Item {
        std::string path;
        uint32_t size;  // asked for
        bool ok;
        std::vector<uint8_t> bytes;
    };
    std::vector<Item> items;
    for (uint32_t i = 0; i < 400; ++i) {
        std::string path = dir.File("d" + std::to_string(i % 5) + "/f" + std::to_string(i));
        uint32_t size = 1 + (i * 977) % 6000;
        fixture::WriteFile(path, size, i);
        items.push_back({path, size, true, Pattern(size, i)});
    }
    // A file that shrank after its size was taken, one that is gone, and a
    // folder in a file's place.
    truncate(items[17].path.c_str(), 100);
    items[17].bytes.resize(100);
    unlink(items[200].path.c_str());
    items[200] = {items[200].path, items[200].size, false, {}};
    mkdir(dir.File("folder").c_str(), 0755);
    items.insert(items.begin() + 300, Item{dir.File("folder"), 10, false, {}});

    SourceReadAhead ahead(3);
    for (const Item& it : items) ASSERT_TRUE(ahead.Queue(it.path, it.size));
    for (size_t i = 0; i < items.size(); ++i) {
        SourceReadAhead::Data d = ahead.Front();
        ASSERT_EQ(d.ok, items[i].ok) << items[i].path;
        if (d.ok) {
            ASSERT_EQ(std::vector<uint8_t>(d.bytes, d.bytes + d.size), items[i].bytes) << items[i].path;
        }
        ahead.PopFront();
    }
}

TEST(SourceReadAhead, TakesNoFileItCannotHold) {
    fixture::TempDir dir("orvahead");
    std::string big = dir.File("big");
    fixture::WriteFile(big, SourceReadAhead::kLargestFile, 1);

    EXPECT_FALSE(SourceReadAhead(0).Queue(big, 10)) << "no threads";
    SourceReadAhead ahead(2);
    EXPECT_FALSE(ahead.Queue(big, SourceReadAhead::kLargestFile + 1)) << "too large";
    size_t held = 0;
    while (ahead.Queue(big, SourceReadAhead::kLargestFile)) held += SourceReadAhead::kLargestFile;
    EXPECT_EQ(held, SourceReadAhead::kBudget / SourceReadAhead::kLargestFile * SourceReadAhead::kLargestFile);
    // Handing one back makes room for one more.
    SourceReadAhead::Data d = ahead.Front();
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(std::vector<uint8_t>(d.bytes, d.bytes + d.size), Pattern(SourceReadAhead::kLargestFile, 1));
    ahead.PopFront();
    EXPECT_TRUE(ahead.Queue(big, SourceReadAhead::kLargestFile));
    EXPECT_FALSE(ahead.Queue(big, 1));
}

// Every answer is the one stat gives for that path, whichever thread took
// it: helpers racing the caller, the caller alone, and a list too short
// for helpers.
TEST(SourceStatAhead, AnswersAsStatDoesForEveryPathInTheList) {
    fixture::TempDir dir("orvstat");
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < 3000; ++i) {
        std::string path = dir.File("d" + std::to_string(i / 40) + "/f" + std::to_string(i));
        if (i % 97 == 5) {
            paths.push_back(path + ".gone");
        } else {
            fixture::WriteFile(path, 1 + i % 700, i);
            paths.push_back(path);
        }
    }
    mkdir(dir.File("folder").c_str(), 0755);
    paths.insert(paths.begin() + 1000, dir.File("folder"));
    paths.insert(paths.begin() + 1500, dir.File("d0/f1/below"));  // a file in a file's place: ENOTDIR
    paths.push_back("relative-name-that-is-not-there");

    for (auto [threads, count] : {std::pair{3u, paths.size()}, {0u, paths.size()}, {3u, size_t(300)}}) {
        SourceStatAhead ahead;
        for (size_t n = 0; n < count; ++n) ahead.Add(paths[n].c_str());
        ahead.Start(threads);
        ASSERT_EQ(ahead.Size(), count);
        for (size_t n = 0; n < count; ++n) {
            struct stat st {};
            int error = stat(paths[n].c_str(), &st) == 0 ? 0 : errno;
            const SourceStatAhead::Answer& a = ahead.Get(n);
            ASSERT_STREQ(ahead.Path(n), paths[n].c_str());
            ASSERT_EQ(a.error, error) << paths[n] << " with " << threads << " threads";
            if (!error) {
                ASSERT_EQ(a.mode, st.st_mode) << paths[n];
                ASSERT_EQ(a.uid, st.st_uid) << paths[n];
                ASSERT_EQ(a.size, int64_t(st.st_size)) << paths[n];
            }
        }
    }
}

// Gone before its answers were asked for: the helpers stop and nothing waits.
TEST(SourceStatAhead, LeftPartWayEndsItsHelpers) {
    fixture::TempDir dir("orvstat");
    std::string path = dir.File("one");
    fixture::WriteFile(path, 10, 1);
    SourceStatAhead ahead;
    for (int n = 0; n < 100000; ++n) ahead.Add(path.c_str());
    ahead.Start(3);
    EXPECT_EQ(ahead.Get(50000).size, 10);
}

}  // namespace

// Source files read ahead on helper threads: each comes back whole and in
// the order it was queued, a file that cannot be read comes back as such
// for the caller to read itself, and no more is held than the budget.
#include "engine/image/read_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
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

}  // namespace

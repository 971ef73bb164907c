// The write-back caches of the database files and the accelerator map: what
// reaches the file at a flush, what comes back after an eviction.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <vector>

#include "engine/image/btree_internal.h"
#include "engine/image/page_cache.h"
#include "tests/engine/image/db_test_util.h"

using namespace vcddb;

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::vector<uint8_t> out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    uint8_t buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    close(fd);
    return out;
}

// A record file's length is its end: a block written back whole would grow
// the file with zeros and move the next record.
TEST(BlockCache, FlushWritesNoBytePastTheLastOneWritten) {
    TempDir dir;
    int fd = open(dir.File("r").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    BlockCache cache(2);
    cache.Attach(fd);
    std::vector<uint8_t> head(100, 0xAB), tail(10, 0xCD);
    ASSERT_TRUE(cache.Write(0, head.size(), head.data()));
    ASSERT_TRUE(cache.Write(70000, tail.size(), tail.data()));
    ASSERT_TRUE(cache.Flush());
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 70010);
    std::vector<uint8_t> bytes = FileBytes(dir.File("r"));
    ASSERT_EQ(bytes.size(), 70010u);
    EXPECT_EQ(bytes[99], 0xAB);
    EXPECT_EQ(bytes[100], 0);
    EXPECT_EQ(bytes[69999], 0);
    EXPECT_EQ(bytes[70009], 0xCD);
    close(fd);
}

// With room for two blocks, a third one evicts the oldest; a write that
// straddles two blocks comes back whole once both were evicted.
TEST(BlockCache, EvictedBlocksComeBackFromTheFile) {
    TempDir dir;
    int fd = open(dir.File("r").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    BlockCache cache(2);
    cache.Attach(fd);
    std::vector<uint8_t> rec(634);
    for (size_t i = 0; i < rec.size(); ++i) rec[i] = uint8_t(i * 7 + 1);
    const uint64_t straddle = BlockCache::kBlockSize - 300;
    ASSERT_TRUE(cache.Write(straddle, rec.size(), rec.data()));
    uint8_t other[16] = {9};
    ASSERT_TRUE(cache.Write(3 * BlockCache::kBlockSize, sizeof other, other));
    ASSERT_TRUE(cache.Write(5 * BlockCache::kBlockSize, sizeof other, other));
    std::vector<uint8_t> back(rec.size());
    ASSERT_TRUE(cache.Read(straddle, back.size(), back.data()));
    EXPECT_EQ(back, rec);
    close(fd);
}

// Evicting pages writes the dirty ones near the tail in runs; every page
// must read back as last written, evicted or not.
TEST(PageCache, PagesWrittenBackOnEvictionReadBack) {
    TempDir dir;
    int fd = open(dir.File("i").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    PageCache cache(4);
    cache.Attach(fd);
    std::vector<uint8_t> page(kPageSize);
    for (uint32_t n = 1; n <= 12; ++n) {
        memset(page.data(), int(n), kPageSize);
        ASSERT_TRUE(cache.Write(n * kPageSize, page.data()));
    }
    for (uint32_t n : {3u, 12u, 1u, 7u}) {  // some evicted, some cached
        memset(page.data(), int(100 + n), kPageSize);
        ASSERT_TRUE(cache.Write(n * kPageSize, page.data()));
    }
    ASSERT_TRUE(cache.Flush());
    std::vector<uint8_t> bytes = FileBytes(dir.File("i"));
    ASSERT_EQ(bytes.size(), 13u * kPageSize);
    for (uint32_t n = 1; n <= 12; ++n) {
        uint8_t want = uint8_t(n == 3 || n == 12 || n == 1 || n == 7 ? 100 + n : n);
        const uint8_t* got = cache.Get(n * kPageSize);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got[0], want) << n;
        EXPECT_EQ(bytes[size_t(n) * kPageSize + kPageSize - 1], want) << n;
    }
    close(fd);
}

// Evicted pages go to the file on the cache's own thread. Pages asked for
// again soon after their eviction, some of them rewritten meanwhile, must
// come back as last written, and the file must hold the last copy of each.
TEST(PageCache, PagesOnTheirWayToTheFileComeBackAsLastWritten) {
    TempDir dir;
    int fd = open(dir.File("i").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    PageCache cache(8);
    cache.Attach(fd);
    constexpr uint32_t kPages = 64;
    std::vector<uint32_t> version(kPages + 1, 0);
    std::vector<uint8_t> page(kPageSize);
    auto fill = [&](uint32_t n, uint32_t v) {
        for (uint32_t i = 0; i < kPageSize; i += 4) memcpy(page.data() + i, &v, 4);
        page[0] = uint8_t(n);
    };
    uint32_t x = 7;
    for (uint32_t step = 1; step <= 5000; ++step) {
        x = x * 1103515245u + 12345u;
        uint32_t n = 1 + (x >> 8) % kPages;
        if (x & 0x100000) {
            fill(n, step);
            ASSERT_TRUE(cache.Write(n * kPageSize, page.data()));
            version[n] = step;
        } else if (version[n]) {
            const uint8_t* got = cache.Get(n * kPageSize);
            ASSERT_NE(got, nullptr) << step;
            uint32_t v;
            memcpy(&v, got + kPageSize - 4, 4);
            ASSERT_EQ(v, version[n]) << "page " << n << " at step " << step;
        }
    }
    ASSERT_TRUE(cache.Flush());
    std::vector<uint8_t> bytes = FileBytes(dir.File("i"));
    for (uint32_t n = 1; n <= kPages; ++n) {
        if (!version[n]) continue;
        ASSERT_GE(bytes.size(), size_t(n + 1) * kPageSize);
        uint32_t v;
        memcpy(&v, bytes.data() + size_t(n) * kPageSize + kPageSize - 4, 4);
        EXPECT_EQ(v, version[n]) << n;
    }
    close(fd);
}

// A page that did not reach the file must not be read back from it: once a
// write fails, the cache fails every call that could, and the flush says so.
TEST(PageCache, AFailedWriteFailsTheFlushAndEveryLaterRead) {
    TempDir dir;
    int make = open(dir.File("i").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(make, 0);
    std::vector<uint8_t> zeros(16 * kPageSize, 0);
    ASSERT_EQ(write(make, zeros.data(), zeros.size()), ssize_t(zeros.size()));
    close(make);
    int fd = open(dir.File("i").c_str(), O_RDONLY);  // every write fails
    ASSERT_GE(fd, 0);
    PageCache cache(4);
    cache.Attach(fd);
    std::vector<uint8_t> page(kPageSize, 0x5A);
    for (uint32_t n = 1; n <= 12; ++n) cache.Write(n * kPageSize, page.data());
    EXPECT_FALSE(cache.Flush());
    EXPECT_EQ(cache.Get(1 * kPageSize), nullptr);  // evicted, never written
    uint8_t out[kPageSize];
    EXPECT_FALSE(cache.Read(2 * kPageSize, out));
    EXPECT_FALSE(cache.Write(13 * kPageSize, page.data()) && cache.Flush());
    close(fd);
}

// Removing a key shifts back the keys probed past it: every key left must
// still be found, and no removed key may come back.
TEST(FlatMap32, RemovalsKeepEveryOtherKeyFound) {
    FlatMap32 map;
    std::map<uint32_t, uint32_t> ref;
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245u + 12345u;
        uint32_t key = (x >> 8) % 5000 * 1024, value = x | 1;
        if (x & 0x10000) {
            map.Erase(key);
            ref.erase(key);
        } else {
            map.Set(key, value);
            ref[key] = value;
        }
    }
    for (uint32_t k = 0; k < 5000; ++k) {
        auto it = ref.find(k * 1024);
        EXPECT_EQ(map.Get(k * 1024), it == ref.end() ? 0u : it->second) << k;
    }
}

}  // namespace

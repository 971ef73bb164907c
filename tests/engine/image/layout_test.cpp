// Fix-up and mount: the smallest image, the layout file, the child table,
// directory sectors, sizes settled from the disk, and the start sector.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "engine/core/error_params.h"
#include "engine/image/db_bytes.h"
#include "engine/image/iso_build.h"
#include "engine/image/layout.h"
#include "engine/image/vcd_context.h"
#include "tests/engine/image/fixture_tree.h"

namespace {

using vcddb::GetLE32;

class Layout : public ::testing::Test {
protected:
    void SetUp() override { h_ = fixture::Engine(); }
    void TearDown() override { ZorCloseVcd(h_); }
    void Create(uint32_t flags = ZOR_VCD_MODE1) {
        ASSERT_EQ(ZorCreateVcd(h_, 333000, flags, 0, tmp_.File("l.vcd").c_str(), nullptr), 0u);
    }
    VcdContext* Ctx() { return static_cast<VcdContext*>(ZorReturnCdGroup()); }
    std::string Disk(const std::string& name, uint64_t size) {
        std::string p = tmp_.File(name);
        fixture::WriteFile(p, size, 3);
        return p;
    }
    std::vector<uint8_t> Write(const std::string& name) {
        std::string out = tmp_.File(name);
        EXPECT_EQ(ZorWriteVcd(h_, out.c_str(), nullptr), 0u);
        return fixture::ReadAll(out);
    }

    EngineHandle h_ = 0;
    fixture::TempDir tmp_;
};

TEST_F(Layout, RootOnlyImageAndItsLayoutFile) {
    Create();
    ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
    ASSERT_EQ(ZorMount(h_, 0, nullptr), 0u);
    // 20 sectors of system area and descriptors, the M and L tables, the root.
    EXPECT_EQ(VcdGetSizeSectors(Ctx(), 0), 23);
    EXPECT_EQ(VcdGetSizeSectors(Ctx(), 2), 300);

    std::vector<uint8_t> m = fixture::ReadAll(Ctx()->temp.path[kTempLayoutM]);
    ASSERT_GE(m.size(), 20u);
    const uint32_t extents = 4, slots = 2 * extents + 300;
    EXPECT_EQ(GetLE32(m.data()), 1u);                           // Mode 1
    EXPECT_EQ(GetLE32(m.data() + 4), extents + 152);
    EXPECT_EQ(GetLE32(m.data() + 8), 4 * slots);                // descriptions
    EXPECT_EQ(GetLE32(m.data() + 12), LayoutHeadSize(extents)); // stored sectors behind
    EXPECT_EQ(LayoutHeadSize(extents) % 2048, 0u);
    EXPECT_GE(LayoutHeadSize(extents), 266 * slots);
    EXPECT_EQ(GetLE32(m.data() + 16), 0u);                      // start offset
    // Piece positions: system area, descriptors, M table, L table, root.
    const uint32_t positions[] = {0, 16 * 2048, 20 * 2048, 21 * 2048, 22 * 2048};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(GetLE32(m.data() + 20 + 4 * i), positions[i]) << i;
    EXPECT_EQ(GetLE32(m.data() + 40), 0xFFFFFFFFu);
    // Every piece is stored: kind 2 with its sectors behind the head area.
    uint32_t stored = LayoutHeadSize(extents);
    const uint32_t bytes[] = {16 * 2048, 4 * 2048, 2048, 2048, 2048};
    for (size_t i = 0; i < 5; ++i) {
        const uint8_t* d = m.data() + 4 * slots + i * 262;
        EXPECT_EQ(d[0], 2) << i;
        EXPECT_EQ(GetLE32(d + 3), bytes[i]) << i;
        EXPECT_EQ(GetLE32(d + 7), stored) << i;
        stored += bytes[i];
    }
    EXPECT_EQ(m.size(), stored);
}

// Descriptions are written to the head in batches: an image of many files
// describes every one of them in the slot its index names, with its size and
// source, and the description area ends where the head says.
TEST_F(Layout, EveryFileOfAManyFileImageIsDescribedInItsSlot) {
    Create();
    const int files = 700;
    std::map<std::string, uint32_t> sizeOf;
    for (int i = 0; i < files; ++i) {
        char name[32];
        snprintf(name, sizeof name, "F%04d.BIN", i);
        std::string p = Disk(name, uint64_t(i % 97) * 31);
        sizeOf[p] = uint32_t(i % 97) * 31;
        ASSERT_EQ(ZorAddFileToVcd(h_, 0, name, nullptr, p.c_str(), 0, 0, 0), 0u);
    }
    ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
    ASSERT_EQ(ZorMount(h_, 0, nullptr), 0u);
    std::vector<uint8_t> m = fixture::ReadAll(Ctx()->temp.path[kTempLayoutM]);
    const uint32_t slots = GetLE32(m.data() + 8) / 4, head = GetLE32(m.data() + 12);
    ASSERT_GE(head, slots * 266u);
    ASSERT_GE(m.size(), head);
    std::map<std::string, uint32_t> described;
    uint32_t pieces = 0;
    while (GetLE32(m.data() + 20 + 4 * pieces) != 0xFFFFFFFFu) {
        const uint8_t* d = m.data() + 4 * slots + size_t(pieces) * 262;
        if (d[0] == kPieceFile) {
            std::string path(reinterpret_cast<const char*>(d + 7));
            EXPECT_TRUE(described.emplace(path, GetLE32(d + 3)).second) << path;
        }
        ASSERT_LT(++pieces, slots);
    }
    EXPECT_EQ(described, sizeOf);
    // Behind the last description the head is empty.
    for (size_t at = 4 * slots + size_t(pieces) * 262; at < head; ++at) ASSERT_EQ(m[at], 0) << at;
}

TEST_F(Layout, ChildTableListsEachDirectorysChildrenByName) {
    Create();
    int32_t b = 0, a = 0, x = 0;
    ASSERT_EQ(ZorAddDirToVcd(h_, 0, "B", nullptr, 0, &b), 0u);
    ASSERT_EQ(ZorAddDirToVcd(h_, b, "B1", nullptr, 0, &x), 0u);
    ASSERT_EQ(ZorAddDirToVcd(h_, 0, "A", nullptr, 0, &a), 0u);
    ASSERT_EQ(ZorAddDirToVcd(h_, a, "A2", nullptr, 0, &x), 0u);
    ASSERT_EQ(ZorAddDirToVcd(h_, a, "A1", nullptr, 0, &x), 0u);
    std::vector<VcdChildRecord> t = VcdChildTable(Ctx());
    std::vector<std::string> names;
    std::vector<int32_t> parents;
    for (const VcdChildRecord& c : t) {
        names.push_back(VcdDirRecordDecode(VcdTableItem(Ctx()->dirs.table, c.directory)).isoName);
        parents.push_back(c.parentIndex);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"", "A", "B", "A1", "A2", "B1"}));
    EXPECT_EQ(parents, (std::vector<int32_t>{0, 0, 0, 1, 1, 2}));
}

// 45 records of 44 bytes and the two of 34 fill exactly 2,048 bytes: the
// last record starts the next sector.
TEST_F(Layout, RecordThatWouldFillTheSectorGoesToTheNext) {
    Create();
    std::string src = Disk("a.bin", 1);
    for (int i = 0; i < 45; ++i) {
        char name[16];
        snprintf(name, sizeof name, "NAME%04d", i);  // 8 characters, ";1": a 10-byte name and a pad byte
        ASSERT_EQ(ZorAddFileToVcd(h_, 0, name, nullptr, src.c_str(), 0, 0, 0), 0u);
    }
    ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
    ASSERT_EQ(ZorMount(h_, 0, nullptr), 0u);
    std::vector<uint8_t> img = Write("o.iso");
    const uint8_t* pvd = img.data() + 16 * 2048;
    uint32_t root = GetLE32(pvd + 156 + 2);
    EXPECT_EQ(GetLE32(pvd + 156 + 10), 4096u);  // two sectors
    const uint8_t* dir = img.data() + size_t(root) * 2048;
    size_t at = 0, records = 0;
    while (at < 2048 && dir[at]) at += dir[at], ++records;
    EXPECT_EQ(records, 46u);  // ".", "..", 44 files
    EXPECT_EQ(at, 2048u - 44);
    EXPECT_EQ(dir[2048], 44);  // the 45th file
    EXPECT_EQ(memcmp(dir + 2048 + 33, "NAME0044;1", 10), 0);
}

TEST_F(Layout, FixUpTakesTheLengthFromTheDiskAndNamesAMissingSource) {
    Create();
    std::string grows = Disk("grows.bin", 100);
    std::string goes = Disk("goes.bin", 100);
    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "GROWS.BIN", nullptr, grows.c_str(), 0, 0, 0), 0u);
    fixture::WriteFile(grows, 5000, 1);
    ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
    uint32_t size = 0;
    ASSERT_EQ(ZorGetFileInfo(h_, 0, "GROWS.BIN", nullptr, &size, nullptr), 0u);
    EXPECT_EQ(size, 5000u);

    ASSERT_EQ(ZorAddFileToVcd(h_, 0, "GOES.BIN", nullptr, goes.c_str(), 0, 0, 0), 0u);
    unlink(goes.c_str());
    EXPECT_EQ(ZorFixUp(h_, nullptr), 28u);
    EXPECT_EQ(ErrParamDiskPath(), goes);
    EXPECT_EQ(ErrParamImageName(), "GOES.BIN");
}

// Enough files that their stats are taken ahead on helper threads, over
// more than one stretch of the table: each length still comes from its own
// file, and the first missing one in the walk is the one named.
TEST_F(Layout, FixUpTakesEveryLengthFromItsOwnFileAmongMany) {
    Create();
    const int folders = 17, perFolder = 1000;
    std::vector<std::string> paths;
    std::vector<int32_t> dirIds;
    auto name = [](size_t n) {
        char out[16];
        snprintf(out, sizeof out, "F%04zu.BIN", n % perFolder);
        return std::string(out);
    };
    for (int d = 0; d < folders; ++d) {
        std::string dir = "D" + std::to_string(10 + d);
        int32_t id = 0;
        ASSERT_EQ(ZorAddDirToVcd(h_, 0, dir.c_str(), nullptr, 0, &id), 0u);
        dirIds.push_back(id);
        for (int f = 0; f < perFolder; ++f) {
            std::string p = Disk(dir + "/" + name(size_t(f)), 10);
            ASSERT_EQ(ZorAddFileToVcd(h_, id, name(size_t(f)).c_str(), nullptr, p.c_str(), 0, 0, 0), 0u);
            paths.push_back(p);
        }
    }
    auto sizeOf = [&](size_t n) {
        uint32_t size = 0;
        EXPECT_EQ(ZorGetFileInfo(h_, dirIds[n / perFolder], name(n).c_str(), nullptr, &size, nullptr), 0u);
        return size;
    };
    std::map<size_t, uint32_t> grown = {{0, 1}, {300, 2048}, {9001, 777}, {16500, 5}, {16999, 40000}};
    for (auto [n, size] : grown) fixture::WriteFile(paths[n], size, 2);
    ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
    for (size_t n = 0; n < paths.size(); n += 37) EXPECT_EQ(sizeOf(n), grown.count(n) ? grown[n] : 10u) << paths[n];
    for (auto [n, size] : grown) EXPECT_EQ(sizeOf(n), size) << paths[n];

    unlink(paths[16900].c_str());
    unlink(paths[16800].c_str());
    EXPECT_EQ(ZorFixUp(h_, nullptr), 28u);
    EXPECT_EQ(ErrParamDiskPath(), paths[16800]);
}

// The same image mounted at sector 0 and at sector 11,400 differs only in
// the sector numbers of its descriptors, path tables and directories.
TEST_F(Layout, StartSectorMovesOnlyTheSectorNumbers) {
    Create(ZOR_VCD_MODE1 | ZOR_VCD_JOLIET);
    std::string src = Disk("a.bin", 5000);
    int32_t d = 0;
    ASSERT_EQ(ZorAddDirToVcd(h_, 0, "DIR", "dir", 0, &d), 0u);
    ASSERT_EQ(ZorAddFileToVcd(h_, d, "A.BIN", "a.bin", src.c_str(), 0, 0, 0), 0u);
    ASSERT_EQ(ZorFixUp(h_, nullptr), 0u);
    ASSERT_EQ(ZorMount(h_, 0, nullptr), 0u);
    std::vector<uint8_t> at0 = Write("at0.iso");
    ASSERT_EQ(ZorMount(h_, 11400, nullptr), 0u);
    std::vector<uint8_t> moved = Write("moved.iso");
    ASSERT_EQ(at0.size(), moved.size());
    uint32_t used = uint32_t(VcdGetSizeSectors(Ctx(), 0));
    // Structures: descriptors 16-19, then the tables and directories up to
    // the file's data.
    uint32_t sector = 0;
    ASSERT_EQ(ZorGetFileInfo(h_, d, "a.bin", &sector, nullptr, nullptr), 0u);
    uint32_t fileStart = sector - 11400;
    std::set<uint32_t> differing;
    for (size_t i = 0; i < at0.size(); ++i)
        if (at0[i] != moved[i]) differing.insert(uint32_t(i / 2048));
    for (uint32_t s : differing) {
        EXPECT_TRUE(s >= 16 && s < fileStart) << "sector " << s;
    }
    EXPECT_TRUE(differing.count(16));
    // The root record of the primary descriptor names the moved sector.
    EXPECT_EQ(GetLE32(moved.data() + 16 * 2048 + 158), GetLE32(at0.data() + 16 * 2048 + 158) + 11400);
    EXPECT_EQ(GetLE32(moved.data() + 16 * 2048 + 80), used + 11400);
    EXPECT_EQ(GetLE32(at0.data() + 16 * 2048 + 80), used);
}

}  // namespace

// The Apple partition source against an emulated SCSI disk that holds a
// small Apple partition map: which entries are kept, how they are
// renumbered and copied into the image, how partition data is read, and
// how a disk that is no Apple disk, or cannot be read, is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/image/apple_partition.h"
#include "engine/image/db_bytes.h"
#include "engine/image/vcd_context.h"
#include "platform/hblx/emu_control.h"
#include "tests/engine/image/db_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kTarget = 3;
constexpr uint32_t kDiskBlocks = 160;

struct MapEntry {
    const char* type;
    uint32_t start;
    uint32_t dataCount;
    const char* signature = "PM";
};

uint8_t DataByte(uint32_t block, uint32_t offset) { return uint8_t(block * 29 + offset * 7 + 1); }

// Block 0 is a driver descriptor map ("ER"); blocks 1.. the given map
// entries, each claiming `mapCount` entries; every other block holds bytes
// that name their block.
Bytes MakeDisk(const std::vector<MapEntry>& map, uint32_t mapCount) {
    Bytes disk(kDiskBlocks * kHfsBlockSize);
    for (uint32_t b = 0; b < kDiskBlocks; ++b)
        for (uint32_t i = 0; i < kHfsBlockSize; ++i) disk[b * kHfsBlockSize + i] = DataByte(b, i);
    uint8_t* ddm = disk.data();
    ddm[0] = 'E';
    ddm[1] = 'R';
    vcddb::PutBE16(ddm + 2, 512);
    vcddb::PutBE32(ddm + 4, kDiskBlocks);
    vcddb::PutBE16(ddm + 16, 1);  // one driver
    for (size_t n = 0; n < map.size(); ++n) {
        uint8_t* e = disk.data() + (n + 1) * kHfsBlockSize;
        memset(e, 0, kHfsBlockSize);
        memcpy(e, map[n].signature, 2);
        vcddb::PutBE32(e + hfsmap::kMapCount, mapCount);
        vcddb::PutBE32(e + hfsmap::kStart, map[n].start);
        vcddb::PutBE32(e + hfsmap::kBlockCount, map[n].dataCount);
        snprintf(reinterpret_cast<char*>(e + hfsmap::kName), 32, "part%zu", n);
        strncpy(reinterpret_cast<char*>(e + hfsmap::kType), map[n].type, 32);
        vcddb::PutBE32(e + hfsmap::kDataCount, map[n].dataCount);
    }
    return disk;
}

// The map the tests share: the map's own entry second, a free entry to
// drop, a partition larger than one data command.
const std::vector<MapEntry> kMap = {
    {"Apple_Driver43", 32, 3},
    {"Apple_partition_map", 1, 63},
    {"Apple_Free", 120, 10},
    {"Apple_HFS", 40, 70},
    {"Apple_Driver_ATAPI", 112, 8},
};

std::string TypeOf(const uint8_t* entry) { return std::string(HfsEntryType(entry), strnlen(HfsEntryType(entry), 32)); }

class ApplePartitionTest : public ::testing::Test {
protected:
    void SetUp() override { UseDisk(MakeDisk(kMap, 5)); }
    void TearDown() override {
        VcdAttachHfs(&ctx, 0, 0, 0, -1);
        hblx::control::ClearFaults();
    }
    void UseDisk(const Bytes& bytes) {
        disk = bytes;
        path = dir.File("apple.img");
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(disk.data(), 1, disk.size(), f);
        fclose(f);
        ASSERT_EQ(hblx::control::ResetBus("[device]\nadapter = 0\ntarget = " + std::to_string(kTarget) +
                                          "\ntype = disk\npath = " + path + "\n"),
                  "");
    }
    HfsSource* Attach() {
        EXPECT_EQ(VcdAttachHfs(&ctx, 7, 0, kTarget, 0), 0);
        return VcdHfsSource(&ctx);
    }
    const uint8_t* DiskBlock(uint32_t b) const { return disk.data() + b * kHfsBlockSize; }

    TempDir dir;
    std::string path;
    Bytes disk;
    VcdContext ctx;
};

TEST_F(ApplePartitionTest, KeepsTheMapEntryFirstAndDropsFreeEntries) {
    HfsSource* s = Attach();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->start, 7u);
    ASSERT_EQ(s->count, 4);
    EXPECT_EQ(TypeOf(HfsEntry(s, 0)), "Apple_partition_map");
    EXPECT_EQ(TypeOf(HfsEntry(s, 1)), "Apple_Driver43");
    EXPECT_EQ(TypeOf(HfsEntry(s, 2)), "Apple_HFS");
    EXPECT_EQ(TypeOf(HfsEntry(s, 3)), "Apple_Driver_ATAPI");
    EXPECT_EQ(HfsEntry(s, 4), nullptr);
    EXPECT_EQ(memcmp(s->block0, DiskBlock(0), kHfsBlockSize), 0);
    EXPECT_EQ(HfsEntryStart(HfsEntry(s, 2)), 40u);
    EXPECT_EQ(HfsEntryDataCount(HfsEntry(s, 2)), 70u);
    // The walk visits the partitions, never the map's own entry.
    std::vector<int> walk;
    for (int i = HfsNextPartition(s, 0); i >= 0; i = HfsNextPartition(s, i)) walk.push_back(i);
    EXPECT_EQ(walk, (std::vector<int>{1, 2, 3}));
    // Attaching again replaces the source; a negative LUN only detaches.
    EXPECT_EQ(VcdAttachHfs(&ctx, 8, 0, kTarget, 0), 0);
    EXPECT_EQ(VcdHfsSource(&ctx)->start, 8u);
    EXPECT_EQ(VcdAttachHfs(&ctx, 0, 0, kTarget, -1), 0);
    EXPECT_EQ(VcdHfsSource(&ctx), nullptr);
}

TEST_F(ApplePartitionTest, MapsThatEndEarlyOrClaimTooMuch) {
    struct Case {
        const char* what;
        std::vector<MapEntry> map;
        uint32_t mapCount;
        int kept;
    } cases[] = {
        // The count claims seven, but block 6 is no map entry.
        {"ends at a block without PM", {kMap[1], kMap[3], kMap[0], kMap[4], kMap[2], {"Apple_HFS", 9, 1, "XX"}}, 7, 4},
        {"a count of 1 reads block 1 only", {kMap[1], kMap[3]}, 1, 1},
    };
    for (const Case& c : cases) {
        UseDisk(MakeDisk(c.map, c.mapCount));
        HfsSource* s = Attach();
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(s->count, c.kept) << c.what;
    }
    // A map that claims 200 entries: 50 are read.
    std::vector<MapEntry> many(60, MapEntry{"Apple_HFS", 2, 1});
    many[0] = kMap[1];
    Bytes big = MakeDisk(many, 200);
    UseDisk(big);
    HfsSource* s = Attach();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, kHfsMaxEntries);
}

TEST_F(ApplePartitionTest, DisksThatAreNoSourceAreRefused) {
    struct Case {
        const char* what;
        Bytes disk;
        int expected;
    } cases[] = {
        {"block 1 is not a map entry", MakeDisk({{"Apple_partition_map", 1, 63, "ER"}, kMap[3]}, 2), kHfsNoMap},
        {"no entry of the map itself", MakeDisk({kMap[0], kMap[3]}, 2), kHfsNoMap},
        {"a map of no entries", MakeDisk({kMap[1], kMap[3]}, 0), kHfsNoMap},
        // Fifty entries none of which is the map's own: one more than the
        // slots behind entry 0.
        {"fifty partitions and no map entry", MakeDisk(std::vector<MapEntry>(50, kMap[0]), 50), kHfsNoMap},
    };
    for (const Case& c : cases) {
        UseDisk(c.disk);
        EXPECT_EQ(VcdAttachHfs(&ctx, 0, 0, kTarget, 0), c.expected) << c.what;
        EXPECT_EQ(VcdHfsSource(&ctx), nullptr) << c.what;
    }
    UseDisk(MakeDisk(kMap, 5));
    EXPECT_EQ(VcdAttachHfs(&ctx, 0, 0, kTarget + 1, 0), kHfsDiskFailed);  // no device there
    // A medium error inside the map.
    hblx::control::AddFault(hblx::FaultRule::Check({0x03, 0x11, 0x00}).Opcode(0x28).Lba(3, 3).Always());
    EXPECT_EQ(VcdAttachHfs(&ctx, 0, 0, kTarget, 0), kHfsDiskFailed);
    EXPECT_EQ(VcdHfsSource(&ctx), nullptr);
}

TEST_F(ApplePartitionTest, RenumberedMapAsTheImageHoldsIt) {
    HfsSource* s = Attach();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(HfsRenumber(s, 100), 0);
    // Partitions from block 400 on, each rounded up to whole 2,048-byte sectors.
    EXPECT_EQ(s->newStart[1], 400u);  // 3 blocks take 4
    EXPECT_EQ(s->newStart[2], 404u);  // 70 blocks take 72
    EXPECT_EQ(s->newStart[3], 476u);
    EXPECT_EQ(s->imageEntries, 4);

    Bytes out(32768, 0xEE);
    ASSERT_EQ(HfsCopyMapToImage(s, out.data(), out.size()), 4096u);  // 5 blocks in 2 sectors
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 24), Bytes(24, 0));
    EXPECT_TRUE(std::equal(out.begin() + 24, out.begin() + 512, DiskBlock(0) + 24));
    struct Want {
        const char* type;
        uint32_t start, mapCount, blockCount, dataCount;
    } want[] = {
        {"Apple_partition_map", 1, 4, 4, 4},
        {"Apple_Driver43", 400, 4, 3, 3},
        {"Apple_HFS", 404, 4, 70, 70},
        {"Apple_Driver_ATAPI", 476, 4, 8, 8},
    };
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = out.data() + (i + 1) * 512;
        EXPECT_TRUE(HfsCheckSignature(e)) << i;
        EXPECT_EQ(TypeOf(e), want[i].type);
        EXPECT_EQ(HfsEntryStart(e), want[i].start) << i;
        EXPECT_EQ(vcddb::GetBE16(e + 6), want[i].mapCount) << i;
        EXPECT_EQ(vcddb::GetBE16(e + 14), want[i].blockCount) << i;
        EXPECT_EQ(HfsEntryDataCount(e), want[i].dataCount) << i;
    }
    EXPECT_EQ(Bytes(out.begin() + 2560, out.begin() + 4096), Bytes(1536, 0));
    EXPECT_EQ(out[4096], 0xEE);
    // A destination shorter than the map takes what fits in whole sectors.
    Bytes small(3000, 0xEE);
    EXPECT_EQ(HfsCopyMapToImage(s, small.data(), small.size()), 2048u);
    EXPECT_EQ(small[2048], 0xEE);
    EXPECT_EQ(HfsCopyMapToImage(s, small.data(), 100), 0u);
}

TEST_F(ApplePartitionTest, RenumberingPastTheBlockRangeFails) {
    struct Case {
        const char* what;
        std::vector<MapEntry> map;
        uint32_t firstSector;
        int expected;
    } cases[] = {
        {"the first start is past the range", {kMap[1], {"Apple_HFS", 40, 8}}, 0x40000000, -1},
        {"the second start is past the range",
         {kMap[1], {"Apple_HFS", 40, 0xFFFFFFF0}, {"Apple_HFS", 50, 8}}, 0x3FFFFF00, -1},
        {"the last start is in the last sector",
         {kMap[1], {"Apple_HFS", 40, 0xFFFFFF00}, {"Apple_HFS", 50, 8}}, 0, 0},
    };
    for (const Case& c : cases) {
        UseDisk(MakeDisk(c.map, uint32_t(c.map.size())));
        HfsSource* s = Attach();
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(HfsRenumber(s, c.firstSector), c.expected) << c.what;
    }
}

TEST_F(ApplePartitionTest, PartitionDataIsReadInCommandsOfAtMost32KiB) {
    HfsSource* s = Attach();
    ASSERT_NE(s, nullptr);
    const uint8_t* hfs = HfsEntry(s, 2);
    hblx::control::ClearCommandLog();
    Bytes got(70 * 512);
    ASSERT_TRUE(HfsReadData(s, got.data(), HfsEntryStart(hfs), HfsEntryDataCount(hfs)));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), DiskBlock(40)));
    EXPECT_TRUE(s->data.open);
    std::vector<std::pair<uint32_t, uint32_t>> reads;
    for (const auto& e : hblx::control::CommandLog())
        if (e.opcode == 0x28)
            reads.push_back({uint32_t(e.cdb[2] << 24 | e.cdb[3] << 16 | e.cdb[4] << 8 | e.cdb[5]),
                             uint32_t(e.cdb[7] << 8 | e.cdb[8])});
    EXPECT_EQ(reads, (std::vector<std::pair<uint32_t, uint32_t>>{{40, 64}, {104, 6}}));
    ASSERT_TRUE(HfsReadData(s, nullptr, 0, 0));
    EXPECT_FALSE(s->data.open);

    // A medium error in the partition fails the read.
    hblx::control::AddFault(hblx::FaultRule::Check({0x03, 0x11, 0x00}).Opcode(0x28).Lba(100, 100));
    EXPECT_FALSE(HfsReadData(s, got.data(), 40, 70));
    // Past the end of the disk.
    EXPECT_FALSE(HfsReadData(s, got.data(), kDiskBlocks - 2, 4));
}

// Regression: the context forgot its source instead of freeing it; the
// leak detector of the sanitizer build reports what is not freed here.
TEST_F(ApplePartitionTest, FreeingTheContextFreesItsSource) {
    VcdContext* image = VcdCreateContext(dir.File("image.vcd").c_str(), 1, false);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(VcdAttachHfs(image, 7, 0, kTarget, 0), 0);
    ASSERT_NE(VcdHfsSource(image), nullptr);
    const VcdTempFiles temp = image->temp;
    VcdFreeContext(image);
    VcdRemoveTempFiles(temp);
}

}  // namespace

// The emulated disk on its own: how a bus file's keys make it, and the
// answers that the end-to-end tests of the entry points do not reach.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/hblx/emu/disk.h"

namespace hblx {
namespace {

// Makes disks from key maps shaped like a section of a bus file, and checks either the refusal
// text or the answers to raw SCSI commands. The origin and line set here come back in front of the
// refusals, as "test.conf:4: disk: ". Image files live in a folder that each test creates and
// removes, while a disk given only a block count needs no file from the test.
DeviceSpec Spec(std::map<std::string, std::string> keys) {
    DeviceSpec s;
    s.origin = "test.conf";
    s.line = 4;
    s.type = "disk";
    s.keys = std::move(keys);
    return s;
}

class DiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable string of its
        // own and not the temporary path.
        std::string tmpl = (std::filesystem::temp_directory_path() / "hblx-disk-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Fills the file with 'x', not zeros, and gives the size in bytes so that a test can ask for a
    // partial block.
    std::string File(const std::string& name, size_t bytes) {
        auto p = dir_ / name;
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
        return p.string();
    }
    std::filesystem::path dir_;
};

TEST_F(DiskTest, BadKeysAreRefusedWithTheirLine) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> keys;
        const char* message;
    };
    // Not empty in fact: 100 bytes, less than one block of 512.
    std::string empty = File("empty.img", 100);
    // The limits are passed by the smallest step where that matters: 9 characters for a vendor of
    // 8, 17 for a product of 16. 4294967297 is 2^32 + 1, which would become 1 if it were cut to 32
    // bits.
    Case cases[] = {
        {"missing image", {{"path", (dir_ / "nope.img").string()}}, "No such file"},
        {"image without a block", {{"path", empty}}, "holds no whole block"},
        {"image that is a folder", {{"path", dir_.string()}}, "not a regular file"},
        {"blocks with path", {{"path", empty}, {"blocks", "5"}}, "keeps its own size"},
        {"no blocks", {{"blocks", "0"}}, "at least 1"},
        {"blocks not a number", {{"blocks", "12k"}}, "not a number"},
        {"blocks too many", {{"blocks", "4294967297"}}, "greater than"},
        {"vendor too long", {{"vendor", "NINECHARS"}}, "vendor is longer than 8"},
        {"product too long", {{"product", "SEVENTEEN CHARSXX"}}, "product is longer than 16"},
        {"revision control character", {{"revision", "1\t0"}}, "printable"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = MakeDisk(Spec(c.keys));
        ASSERT_FALSE(d);
        EXPECT_NE(d.error().find("test.conf:4: disk: "), std::string::npos) << d.error();
        EXPECT_NE(d.error().find(c.message), std::string::npos) << d.error();
    }
}

// Takes the CDB by value so that callers can write it in braces. The size of `in` is the room for
// data, and the cancel signal is never raised.
EmuResult Exec(EmuDevice& d, std::vector<uint8_t> cdb, std::vector<uint8_t>& in) {
    CancelSignal cancel;
    return d.Execute(EmuCommand{cdb, in, {}}, cancel);
}

TEST_F(DiskTest, TemporaryDiskHasItsSizeAndReadsZeros) {
    auto d = MakeDisk(Spec({{"blocks", "300"}}));
    ASSERT_TRUE(d) << d.error();
    std::vector<uint8_t> cap(8);
    // READ CAPACITY(10) gives the last block's address, not the count: 300 blocks give 299 =
    // 0x12B, then the block length 0x200 = 512.
    ASSERT_EQ(Exec(*d.value(), {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, cap).requestStatus, HBLX_COMPLETE);
    EXPECT_EQ(cap, (std::vector<uint8_t>{0, 0, 0x01, 0x2B, 0, 0, 2, 0}));  // last block 299
    // READ(6) with a count of 0 reads 256 blocks.
    std::vector<uint8_t> in(256 * 512, 0xEE);
    auto r = Exec(*d.value(), {0x08, 0, 0, 0, 0, 0}, in);
    EXPECT_EQ(r.requestStatus, HBLX_COMPLETE);
    EXPECT_EQ(r.transferred, 256u * 512);
    // The buffer began as 0xEE, so zeros here were really delivered by the read.
    EXPECT_EQ(in, std::vector<uint8_t>(256 * 512, 0));
}

TEST_F(DiskTest, ImageKeepsItsWholeBlocksAndIdentity) {
    // 1,636 bytes are three whole blocks and 100 bytes over, so the last address is 2.
    auto d = MakeDisk(Spec({{"path", File("disk.img", 512 * 3 + 100)}, {"vendor", "ACME"}, {"product", "DISK"}}));
    ASSERT_TRUE(d) << d.error();
    std::vector<uint8_t> cap(8), inq(36);
    Exec(*d.value(), {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, cap);
    EXPECT_EQ(cap[3], 2) << "a partial last block is not part of the disk";
    Exec(*d.value(), {0x12, 0, 0, 0, 36, 0}, inq);
    EXPECT_EQ(std::string(inq.begin() + 8, inq.begin() + 32), "ACME    DISK            ");
    std::vector<uint8_t> none;
    // Block 3 is the first one past the end. The range error is expected even though the command
    // offers no room for data.
    EXPECT_EQ(Exec(*d.value(), {0x28, 0, 0, 0, 0, 3, 0, 0, 1, 0}, none).senseCode(), sense::kLbaOutOfRange);
    // READ CAPACITY with bits set in bytes 1 and 8 is refused, not answered as if they were clear.
    EXPECT_EQ(Exec(*d.value(), {0x25, 1, 0, 0, 0, 0, 0, 0, 1, 0}, cap).senseCode(), sense::kInvalidFieldInCdb);
}

}  // namespace
}  // namespace hblx

// Which commands a fault rule picks, and when it fires.
#include <gtest/gtest.h>

#include "platform/hblx/emu/fault.h"

namespace hblx {
namespace {

using Cdb = std::vector<uint8_t>;

// Feeds hand-made CDBs to the range decoder and to fault tables, and checks which of them fire.
// Addresses and counts are big-endian in the CDB, as this helper writes them. A table keeps counts
// between calls to Match, so the order of the calls within a test is part of what is tested, and a
// test that needs a clean count starts a new table.
Cdb Read10(uint32_t lba, uint16_t n) {
    return {0x28, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, uint8_t(n >> 8), uint8_t(n), 0};
}

TEST(ReadWriteRange, DecodesEachReadAndWrite) {
    struct Case {
        const char* name;
        Cdb cdb;
        std::optional<BlockRange> range;
    };
    // READ(6) has 21 address bits, so the top three bits of byte 1 are dropped: 0xE0, 0, 1 is
    // block 1. The 12-byte forms carry a 32-bit count in bytes 6 to 9, where 0, 1, 0, 0 is 65536.
    Case cases[] = {
        {"read6", {0x08, 0x1F, 0xFF, 0xFE, 4, 0}, BlockRange{0x1FFFFE, 4}},
        {"read6 zero means 256", {0x08, 0xE0, 0, 1, 0, 0}, BlockRange{1, 256}},  // LUN bits are not LBA
        {"write6", {0x0A, 0, 0, 9, 1, 0}, BlockRange{9, 1}},
        {"read10", Read10(0x12345678, 0x9ABC), BlockRange{0x12345678, 0x9ABC}},
        {"write10", {0x2A, 0, 0, 0, 1, 0, 0, 0, 2, 0}, BlockRange{256, 2}},
        {"read12", {0xA8, 0, 0, 0, 0, 7, 0, 1, 0, 0, 0, 0}, BlockRange{7, 65536}},
        {"write12", {0xAA, 0, 0, 0, 0, 8, 0, 0, 0, 3, 0, 0}, BlockRange{8, 3}},
        {"not a transfer", {0x00, 0, 0, 0, 0, 0}, std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ReadWriteRange(c.cdb);
        // Stops at a mismatch, so c.range can be read below whenever r holds a value.
        ASSERT_EQ(r.has_value(), c.range.has_value());
        if (r) {
            EXPECT_EQ(r->first, c.range->first);
            EXPECT_EQ(r->count, c.range->count);
        }
    }
}

TEST(FaultTable, LbaRangeMatchesTransfersThatMeetIt) {
    struct Case {
        uint32_t lba;
        uint16_t count;
        bool fires;
    };
    // The rule covers blocks 10 to 30, both ends included. A transfer's last block is lba + count
    // - 1, so 0+10 just misses and 0+11 just meets it. A count of 0 in READ(10) moves nothing and
    // is judged by its address alone.
    Case cases[] = {
        {0, 10, false},   // ends at 9
        {0, 11, true},    // its last block is 10
        {20, 5, true},    // inside
        {30, 1, true},    // the last block of the range
        {31, 1, false},
        {15, 0, true},    // no blocks, but addressed inside
        {5, 0, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lba << "+" << c.count);
        FaultTable t;
        t.Add(FaultRule::Check({3, 0x11, 0}).Lba(10, 30).Always());
        EXPECT_EQ(t.Match({}, Read10(c.lba, c.count)).has_value(), c.fires);
    }
    FaultTable t;
    t.Add(FaultRule::Check({3, 0x11, 0}).Lba(0, 100).Always());
    EXPECT_FALSE(t.Match({}, Cdb{0x12, 0, 0, 0, 36, 0})) << "an lba rule ignores commands without blocks";
}

TEST(FaultTable, CountsOnlyMatchingCommands) {
    FaultTable t;
    // Nth(2) means the second READ(10). The two TEST UNIT READY commands between the reads must
    // not move the count, or the rule would fire too early.
    t.Add(FaultRule::Host(0x11).Opcode(0x28).Nth(2));
    Cdb tur{0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(t.Match({}, Read10(0, 1)));
    EXPECT_FALSE(t.Match({}, tur));
    EXPECT_FALSE(t.Match({}, tur));
    EXPECT_TRUE(t.Match({}, Read10(0, 1)));
    EXPECT_FALSE(t.Match({}, Read10(0, 1))) << "fired once, as asked";
}

TEST(FaultTable, FirstRuleAddedWinsButAllCount) {
    FaultTable t;
    t.Add(FaultRule::Host(0x11).Next(1));
    t.Add(FaultRule::Host(0x13).Nth(2));
    Cdb tur{0, 0, 0, 0, 0, 0};
    // Both rules match the first command, but only one result can be returned. The second rule
    // still counts it, which makes the next command its second. By the third command both are used
    // up.
    EXPECT_EQ(t.Match({}, tur)->hostStatus, 0x11);
    EXPECT_EQ(t.Match({}, tur)->hostStatus, 0x13) << "the second rule counted the first command";
    EXPECT_FALSE(t.Match({}, tur));
}

TEST(FaultTable, DeviceAddressNarrowsTheRule) {
    FaultTable t;
    t.Add(FaultRule::Hold().On({1, 3, 0}).Always());
    Cdb tur{0, 0, 0, 0, 0, 0};
    // The first two addresses each differ from the rule in a single part, the first or the last,
    // so a comparison that skipped either would show.
    EXPECT_FALSE(t.Match({0, 3, 0}, tur));
    EXPECT_FALSE(t.Match({1, 3, 1}, tur));
    EXPECT_TRUE(t.Match({1, 3, 0}, tur));
}

}  // namespace
}  // namespace hblx

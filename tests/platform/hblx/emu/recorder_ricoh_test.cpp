// The emulated Ricoh recorders as drives: what each dialect refuses (pages
// it does not keep, a block length its sector form does not take, a track
// number that is not the next, cue sheets that describe no disc, raw
// sectors with a wrong header or check bytes), each with its sense.
#include <gtest/gtest.h>

#include <array>

#include "platform/hblx/emu/recorder_io.h"
#include "platform/hblx/emu/recorder_ricoh.h"
#include "tests/platform/hblx/emu/recorder_test_util.h"

namespace hblx {
namespace {

using namespace hblx::testing;

constexpr SenseCode kInvalidCdb = sense::kInvalidFieldInCdb;
constexpr SenseCode kInvalidOpcode = sense::kInvalidOpcode;
constexpr SenseCode kInvalidParameters{0x05, 0x26, 0x00};
constexpr SenseCode kIllegalTrack{0x05, 0x81, 0x00};
constexpr SenseCode kIllegalSectorSize{0x05, 0xA6, 0x00};

class Ricoh {
public:
    explicit Ricoh(Keys keys) : dev_(MakeRecorderFromKeys(std::move(keys), "ricoh")) {}
    EmuDevice& dev() { return *dev_; }
    const Medium& disc() { return *static_cast<RicohRecorder&>(*dev_).core().disc(); }
    // MODE SELECT(6) of a header, block descriptor and one page.
    Answer Select(uint32_t block, std::vector<uint8_t> page, uint8_t pf = 0x10) {
        std::vector<uint8_t> list(12, 0);
        list[3] = 8;
        list[8] = uint8_t(block >> 24), list[9] = uint8_t(block >> 16), list[10] = uint8_t(block >> 8), list[11] = uint8_t(block);
        list.insert(list.end(), page.begin(), page.end());
        return Send(*dev_, {0x15, pf, 0, 0, uint8_t(list.size()), 0}, 0, list);
    }
    Answer Cue(const std::vector<uint8_t>& sheet, uint8_t type = 0) {
        const uint16_t n = uint16_t(sheet.size());
        return Send(*dev_, {0xED, 0, 0, 0, 0, 0, type, uint8_t(n >> 8), uint8_t(n), 0}, 0, sheet);
    }
    Answer Write10(std::vector<uint8_t> data) {
        const uint16_t n = uint16_t(data.size() / kRawSector);
        return Send(*dev_, {0x2A, 0, 0, 0, 0, 0, 0, uint8_t(n >> 8), uint8_t(n), 0}, 0, std::move(data));
    }

private:
    std::unique_ptr<EmuDevice> dev_;
};

// One 20-byte cue entry.
void Entry(std::vector<uint8_t>& sheet, uint8_t control, int32_t start, int32_t end) {
    sheet.insert(sheet.end(), {0, 0x14, control, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    PutBe32(sheet, uint32_t(start));
    PutBe32(sheet, uint32_t(end));
}

std::vector<uint8_t> WriteParams82(uint8_t speed) { return {0x31, 2, 0, speed}; }

TEST(RicohRecorder, ModeSelectTakesOnlyTheDialectsPages) {
    Ricoh m81(Keys{{"model", "rs1060c"}}), m82(Keys{{"model", "ro1420c"}});
    struct Case {
        const char* what;
        Ricoh* drive;
        uint32_t block;
        std::vector<uint8_t> page;
        uint8_t pf;
        bool good;
        SenseCode sense;
    } cases[] = {
        {"81 write parameters", &m81, 2048, {0x22, 14, 0x10, 0, 0, 0x21, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}, 0x10, true, {}},
        {"81 unknown sector form", &m81, 2048, {0x22, 14, 0x33, 0, 0, 0x21, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}, 0x10, false,
         kInvalidParameters},
        {"81 has no speed page 0x31 of length 2", &m81, 2048, WriteParams82(0x20), 0x10, false, kInvalidParameters},
        {"82 speed page", &m82, 2048, WriteParams82(0x20), 0x10, true, {}},
        {"82 unknown speed", &m82, 2048, WriteParams82(0x30), 0x10, false, kInvalidParameters},
        {"82 without the page format bit", &m82, 2048, WriteParams82(0x20), 0x00, false, kInvalidCdb},
        {"82 odd block length", &m82, 2050, WriteParams82(0x20), 0x10, false, kInvalidParameters},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = c.drive->Select(c.block, c.page, c.pf);
        EXPECT_EQ(a.good(), c.good);
        if (!c.good) {
            EXPECT_EQ(a.sense(), c.sense);
        }
    }
}

TEST(RicohRecorder, VendorWriteChecksTrackNumberAndBlockLength) {
    Ricoh m81(Keys{{"model", "rs1060c"}});
    ASSERT_TRUE(m81.Select(2048, {0x22, 14, 0x10, 0, 0, 0x21, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}).good());
    const std::vector<uint8_t> sector(2048, 0x5A);
    // Track 2 on a blank disc: not the next.
    EXPECT_EQ(Send(m81.dev(), {0xE6, 0, 2, 0, 0, 0, 0, 0, 1, 0}, 0, sector).sense(), kIllegalTrack);
    EXPECT_TRUE(Send(m81.dev(), {0xE6, 0, 1, 0, 0, 0, 0, 0, 1, 0}, 0, sector).good());
    // A count that the data do not carry.
    EXPECT_EQ(Send(m81.dev(), {0xE6, 0, 1, 0, 0, 0, 0, 0, 2, 0}, 0, sector).sense(), kInvalidCdb);
    // Audio form with 2,048-byte blocks.
    Ricoh other(Keys{{"model", "rs1060c"}});
    ASSERT_TRUE(other.Select(2048, {0x22, 14, 0x70, 0, 0, 0x21, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}).good());
    EXPECT_EQ(Send(other.dev(), {0xE6, 0, 1, 0, 0, 0, 0, 0, 1, 0}, 0, sector).sense(), kIllegalSectorSize);
}

TEST(RicohRecorder, CueSheetsThatDescribeNoDiscAreRefused) {
    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    std::vector<uint8_t> s;
    Entry(s, 0, 10, 400);  // the first track must start where the program area does
    bad.push_back({"first start", s});
    s.clear();
    Entry(s, 0, 0, 300);
    Entry(s, 0, 340, 700);  // a gap of 40
    bad.push_back({"gap of 40", s});
    s.clear();
    Entry(s, 0, 0, 300);
    Entry(s, 4, 200, 700);  // starts before the previous ends
    bad.push_back({"overlap", s});
    s.clear();
    Entry(s, 0, 0, 300);
    s.push_back(0);  // not whole entries
    bad.push_back({"length", s});
    for (const auto& [what, sheet] : bad) {
        SCOPED_TRACE(what);
        Ricoh drive(Keys{{"model", "ro1420c"}});
        EXPECT_FALSE(drive.Cue(sheet).good());
    }
    // Firmware 0.8 has no disc at once at all.
    Ricoh old(Keys{{"model", "ro1420c"}, {"revision", "0.8"}});
    s.clear();
    Entry(s, 0, 0, 300);
    EXPECT_EQ(old.Cue(s).sense(), kInvalidOpcode);
}

// At once the drive takes whole sectors with their 16-bit words swapped
// and data scrambled; one wrong byte in a data sector is refused.
TEST(RicohRecorder, RawDataSectorsAreCheckedBeforeTheyAreWritten) {
    Ricoh drive(Keys{{"model", "ro1420c"}});
    std::vector<uint8_t> s;
    Entry(s, 4, 0, 300);
    ASSERT_TRUE(drive.Select(2352, WriteParams82(0x20)).good());
    ASSERT_TRUE(drive.Cue(s, 1).good());
    // The leading fill goes to no sector and is not looked at.
    ASSERT_TRUE(drive.Write10(std::vector<uint8_t>(RicohRecorder::kLeadingFill * kRawSector, 0x77)).good());
    // Pre-gap sector -150 as the drive wants it.
    auto make = [](int32_t address) {
        std::array<uint8_t, kRawSector> raw{};
        std::array<uint8_t, kUserSector> user{};
        user[5] = uint8_t(address);
        BuildMode1Sector(raw, address, user);
        std::vector<uint8_t> v(raw.begin(), raw.end());
        // Scrambling is its own inverse; then the words swapped.
        Descramble(std::span<uint8_t, kRawSector>(v.data(), kRawSector));
        SwapWords(v);
        return v;
    };
    EXPECT_TRUE(drive.Write10(make(-150)).good());
    std::vector<uint8_t> wrongAddress = make(-140);  // the header names another address
    EXPECT_EQ(drive.Write10(wrongAddress).sense(), kInvalidParameters);
    std::vector<uint8_t> flipped = make(-149);
    flipped[1000] ^= 0x01;
    EXPECT_EQ(drive.Write10(flipped).sense(), kInvalidParameters);
    std::vector<uint8_t> unswapped = make(-149);
    SwapWords(unswapped);
    EXPECT_EQ(drive.Write10(unswapped).sense(), kInvalidParameters);
    EXPECT_TRUE(drive.Write10(make(-149)).good());
}

}  // namespace
}  // namespace hblx

// The emulated Matsushita recorder as a drive: what it refuses of pages,
// track openings and cue sheets, each with its sense.
#include <gtest/gtest.h>

#include "platform/hblx/emu/recorder_matsushita.h"
#include "tests/platform/hblx/emu/recorder_test_util.h"

namespace hblx {
namespace {

using namespace hblx::testing;

// The three bytes are sense key, additional code and qualifier. Key 0x05 is an illegal request, so
// the tests tell refusals apart by the additional code: a bad field in the command itself gives
// kInvalidCdb, while a bad byte in the page or cue sheet sent with it gives kInvalidParameters.
constexpr SenseCode kInvalidCdb = sense::kInvalidFieldInCdb;
constexpr SenseCode kInvalidParameters{0x05, 0x26, 0x00};
constexpr SenseCode kSequence{0x05, 0x2C, 0x00};
constexpr SenseCode kModeMismatch{0x05, 0x64, 0x00};

class Matsushita {
public:
    Matsushita() : dev_(MakeRecorderFromKeys({}, "matsushita")) {}
    // The list is a 4-byte header, an 8-byte block descriptor (hence list[3] = 8) and then the
    // page. The block length goes in big-endian, so 2048 puts 0x08 in list[10]. The command
    // carries the list size in one byte, which limits a page to 243 bytes.
    Answer Page(uint32_t block, std::vector<uint8_t> page) {
        std::vector<uint8_t> list(12, 0);
        list[3] = 8;
        list[8] = uint8_t(block >> 24), list[9] = uint8_t(block >> 16), list[10] = uint8_t(block >> 8), list[11] = uint8_t(block);
        list.insert(list.end(), page.begin(), page.end());
        return Send(*dev_, {0x15, 0x10, 0, 0, uint8_t(list.size()), 0}, 0, list);
    }
    Answer Opening(uint32_t block, bool on) { return Page(block, {0x23, 2, 0, uint8_t(on ? 1 : 0)}); }
    Answer Open(uint8_t form, uint8_t flags, uint8_t track) {
        return Send(*dev_, {0xE2, 0, form, flags, track, 1, 0, 0, 0, 0x40});
    }
    // The sheet's size travels big-endian in bytes 7 and 8 of the command; the four items of a
    // good sheet make 32 bytes, sent as 0x00, 0x20.
    Answer Cue(const std::vector<uint8_t>& sheet) {
        const uint16_t n = uint16_t(sheet.size());
        return Send(*dev_, {0xE6, 0, 0, 0, 0, 0, 0, uint8_t(n >> 8), uint8_t(n), 0}, 0, sheet);
    }

private:
    std::unique_ptr<EmuDevice> dev_;
};

TEST(MatsushitaRecorder, PagesAndTrackOpeningsAreCheckedAsTheDriveDoes) {
    Matsushita d;
    EXPECT_EQ(d.Page(2048, {0x24, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), kInvalidParameters)
        << "the drive's own values changed";
    EXPECT_EQ(d.Page(2048, {0x24, 10, 0x30, 0, 0, 0, 0, 0, 0, 0, 0x03, 0}).sense(), kInvalidParameters) << "no such disc type";
    EXPECT_TRUE(d.Page(2048, {0x24, 10, 0x20, 0, 0, 0, 0, 0, 0, 0, 0x03, 0}).good());
    // Five leading bytes and 13 characters make 18; the resize pads to 20, which is the 2-byte
    // page header plus the 18 the page declares. The length is therefore right and the X is what
    // gets refused.
    std::vector<uint8_t> catalog = {0x21, 18, 0x20, 0, 0};
    for (char c : std::string("01234567890X2")) catalog.push_back(uint8_t(c));
    catalog.resize(20, 0);
    EXPECT_EQ(d.Page(2048, catalog).sense(), kInvalidParameters) << "a catalog number with a letter";
    EXPECT_EQ(d.Page(2048, {0x20, 2, 3, 0}).sense(), kInvalidParameters) << "no such speed";

    // The same opening of track 1 is refused here and accepted at the end of the test, with only
    // the opening flag differing. The refusals in between must leave no track open, or that last
    // one would fail.
    ASSERT_TRUE(d.Opening(2048, false).good());
    EXPECT_EQ(d.Open(2, 0x40, 1).sense(), kSequence) << "opened without the opening flag";
    ASSERT_TRUE(d.Opening(2048, true).good());
    EXPECT_EQ(d.Open(0, 0, 1).sense(), kModeMismatch) << "audio in 2,048-byte blocks";
    EXPECT_EQ(d.Open(2, 0x40, 2).sense(), kInvalidCdb) << "not the next track";
    EXPECT_EQ(d.Open(2, 0x00, 1).sense(), kInvalidCdb) << "data without its control";
    EXPECT_EQ(d.Open(5, 0x40, 1).sense(), kInvalidCdb) << "no such data form";
    EXPECT_TRUE(d.Open(2, 0x40, 1).good());
}

// An 8-byte item at a disc time given in frames from 00:00:00.
void Item(std::vector<uint8_t>& sheet, uint8_t controlAdr, uint8_t track, uint8_t index, uint8_t form, int frames) {
    // Times are packed BCD at 75 frames a second and 4,500 a minute: 450 frames become 00:06:00,
    // and a value of 59 would be stored as 0x59.
    auto bcd = [](int v) { return uint8_t(v / 10 * 16 + v % 10); };
    sheet.insert(sheet.end(), {controlAdr, track, index, form, 0, bcd(frames / 4500), bcd(frames / 75 % 60), bcd(frames % 75)});
}

TEST(MatsushitaRecorder, CueSheetsThatDescribeNoDiscAreRefused) {
    auto good = [] {
        std::vector<uint8_t> s;
        Item(s, 0x01, 0, 0, 0, 0);
        Item(s, 0x01, 1, 0, 0, 0);
        Item(s, 0x01, 1, 1, 0, 150);
        Item(s, 0x01, 0xAA, 1, 0, 450);
        return s;
    };
    // Each change breaks one rule of a sheet the drive takes. Offsets are 8 * item + byte, so s[8
    // * 3 + 6] is the seconds of the lead-out, which drops from 00:06:00 to 00:01:00, before index
    // 1 at 00:02:00. Cutting to 24 bytes leaves three items and no lead-out.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    } kBad[] = {
        {"no lead-in first", [](std::vector<uint8_t>& s) { s.erase(s.begin(), s.begin() + 8); }},
        {"times going back", [](std::vector<uint8_t>& s) { s[8 * 3 + 6] = 0x01; }},
        {"no lead-out", [](std::vector<uint8_t>& s) { s.resize(24); }},
        {"a track that is not the next", [](std::vector<uint8_t>& s) { s[8 * 1 + 1] = s[8 * 2 + 1] = 2; }},
        {"a data form the drive has not", [](std::vector<uint8_t>& s) { s[8 * 2 + 3] = 5; }},
        {"audio control with a data form", [](std::vector<uint8_t>& s) { s[8 * 2 + 3] = 2; }},
        {"a first track not at 00:02:00", [](std::vector<uint8_t>& s) { s[8 * 2 + 7] = 0x01; }},
    };
    for (const auto& c : kBad) {
        Matsushita d;
        std::vector<uint8_t> sheet = good();
        c.change(sheet);
        EXPECT_EQ(d.Cue(sheet).sense(), kInvalidParameters) << c.what;
    }
    // The unchanged sheet must pass, or the refusals above would prove nothing about the changes.
    Matsushita d;
    EXPECT_TRUE(d.Cue(good()).good());
}

}  // namespace
}  // namespace hblx

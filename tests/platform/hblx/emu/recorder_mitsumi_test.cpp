// The emulated Mitsumi recorder as a drive: the write parameters it keeps,
// a track opened with its length and kind and ended by the drive after its
// last sector, and what it refuses on the way, each with its sense.
#include <gtest/gtest.h>

#include "platform/hblx/emu/recorder_mitsumi.h"
#include "tests/platform/hblx/emu/recorder_test_util.h"

namespace hblx {
namespace {

using namespace hblx::testing;

// Two of these share additional code 0xC3 and differ only in the qualifier: 0x00 for a write past
// the declared length, 0x01 for an opening that disagrees with the pages. Comparing the whole
// triple keeps them apart.
constexpr SenseCode kInvalidCdb = sense::kInvalidFieldInCdb;
constexpr SenseCode kInvalidParameters{0x05, 0x26, 0x00};
constexpr SenseCode kIllegalBlock{0x05, 0xC9, 0x00};
constexpr SenseCode kTrackLength{0x05, 0xC3, 0x00};
constexpr SenseCode kModeMismatch{0x05, 0xC3, 0x01};
constexpr SenseCode kAppend{0x05, 0xCB, 0x00};

class Mitsumi {
public:
    Mitsumi() : dev_(MakeRecorderFromKeys({}, "mitsumi")) {}
    // The cast is unchecked and relies on the "mitsumi" key yielding a MitsumiRecorder. The
    // reference is usable only while a disc is in the drive.
    const Medium& disc() { return *static_cast<MitsumiRecorder&>(*dev_).core().disc(); }
    Answer Page(uint32_t block, std::vector<uint8_t> page, uint8_t pf = 0x10) {
        std::vector<uint8_t> list(12, 0);
        list[3] = 8;
        list[8] = uint8_t(block >> 24), list[9] = uint8_t(block >> 16), list[10] = uint8_t(block >> 8), list[11] = uint8_t(block);
        list.insert(list.end(), page.begin(), page.end());
        return Send(*dev_, {0x15, pf, 0, 0, uint8_t(list.size()), 0}, 0, list);
    }
    // Pages 0x21 and 0x22 as a track of `kind` (4 audio, 1 Mode 1, 2 Mode 2) wants them.
    void Params(uint32_t block, uint8_t kind, bool xa = false, bool mixed = false) {
        // These assertions return from Params alone, so a refused page marks the test as failed
        // but the caller still runs on. Page 0x21 goes first and carries the XA flag; page 0x22
        // then carries the kind, with 8 added for mixed forms, so mixed Mode 2 is 0x0A.
        ASSERT_TRUE(Page(block, {0x21, 6, 1, 0, 0, uint8_t(xa ? 0x20 : 0), 0, 0}).good());
        std::vector<uint8_t> p22(16, 0);
        p22[0] = 0x22, p22[1] = 14, p22[3] = uint8_t(kind | (mixed ? 8 : 0));
        ASSERT_TRUE(Page(block, p22).good());
    }
    Answer Open(uint8_t code, uint32_t sectors) {
        return Send(*dev_, {0xE0, 0, 0, 0, 0, code, uint8_t(sectors >> 16), uint8_t(sectors >> 8), uint8_t(sectors), 0});
    }
    // The sector count and the data are passed separately so that a test can make them disagree.
    Answer Write(uint32_t sectors, std::vector<uint8_t> data) {
        return Send(*dev_, {0xE1, uint8_t(sectors >> 24), uint8_t(sectors >> 16), uint8_t(sectors >> 8), uint8_t(sectors), 0, 0, 0, 0, 0},
                    0, std::move(data));
    }
    // The reply length of 19 stands twice, in the command and as the size given to Send; change
    // both together.
    Answer TrackInfo(uint8_t track) { return Send(*dev_, {0xE5, 0, 0, 0, 0, track, 0, 0, 19, 0}, 19); }

private:
    std::unique_ptr<EmuDevice> dev_;
};

TEST(MitsumiRecorder, PagesAreCheckedWholeBeforeAnyIsTaken) {
    Mitsumi d;
    // The kind byte of page 0x22 is a set of bits: 0x05 asks for audio (4) and Mode 1 (1)
    // together, and 0x09 is Mode 1 with the mixed bit 8.
    const struct {
        const char* what;
        uint32_t block;
        std::vector<uint8_t> page;
        uint8_t pf;
        SenseCode sense;
    } kRefused[] = {
        {"no page format bit", 2048, {0x23, 6, 0, 0, 0, 0, 0, 0}, 0x00, kInvalidCdb},
        {"a page the drive does not keep", 2048, {0x24, 6, 0, 0, 0, 0, 0, 0}, 0x10, kInvalidParameters},
        {"two kinds at once", 2048, {0x22, 14, 0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x10, kInvalidParameters},
        {"mixed forms on a Mode 1 track", 2048, {0x22, 14, 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x10, kInvalidParameters},
        {"a speed the drive has not", 2048, {0x23, 6, 2, 2, 0, 0, 0, 0}, 0x10, kInvalidParameters},
        {"a block length no sector has", 2000, {0x23, 6, 0, 0, 0, 0, 0, 0}, 0x10, kInvalidParameters},
    };
    for (const auto& c : kRefused) EXPECT_EQ(d.Page(c.block, c.page, c.pf).sense(), c.sense) << c.what;
    // The same page as in the speed row, with 1 and 1 in place of 2 and 2, is taken, even after
    // six refusals on the same drive.
    EXPECT_TRUE(d.Page(2048, {0x23, 6, 1, 1, 0, 0, 0, 0}).good());
}

TEST(MitsumiRecorder, ATrackIsOpenedAsItsParametersSayAndEndsWithItsLastSector) {
    Mitsumi d;
    d.Params(2048, 1);
    EXPECT_EQ(d.Open(4, 10).sense(), kModeMismatch) << "audio opened while the pages name Mode 1";
    EXPECT_EQ(d.Write(1, std::vector<uint8_t>(2048)).sense(), kAppend) << "a write with no open track";
    // The pages accept 2,352-byte blocks with Mode 1; the conflict shows only when the track is
    // opened. The parameters must then be set back to 2,048 for the openings that follow.
    d.Params(2352, 1);
    EXPECT_EQ(d.Open(1, 10).sense(), kIllegalBlock) << "Mode 1 in 2,352-byte blocks";
    d.Params(2048, 1);
    EXPECT_EQ(d.Open(1, 0).sense(), kInvalidCdb) << "a track of no sectors";
    ASSERT_TRUE(d.Open(1, 10).good());
    EXPECT_EQ(d.Open(1, 10).sense(), kAppend) << "a second track while one is open";
    EXPECT_EQ(d.Write(4, std::vector<uint8_t>(3 * 2048)).sense(), kInvalidCdb) << "data shorter than its sectors";
    // Six of the ten declared sectors are now written. Five more would make eleven, so that write
    // is refused whole and counts for nothing: the four sectors sent later still fit exactly.
    ASSERT_TRUE(d.Write(6, std::vector<uint8_t>(6 * 2048, 0x11)).good());
    EXPECT_EQ(d.Write(5, std::vector<uint8_t>(5 * 2048)).sense(), kTrackLength) << "past the declared length";
    const Answer during = d.TrackInfo(1);
    ASSERT_TRUE(during.good());
    EXPECT_EQ(during.data[10] & 0x30, 0x10) << "being written";
    // 6 + 4 reaches the declared ten, and the drive ends the track with no closing command. The
    // status bits in byte 10 go from 0x10 to 0x20, and one more sector finds no open track.
    ASSERT_TRUE(d.Write(4, std::vector<uint8_t>(4 * 2048, 0x22)).good());
    const Answer after = d.TrackInfo(1);
    ASSERT_TRUE(after.good());
    EXPECT_EQ(after.data[1], 0x01);
    EXPECT_EQ(after.data[10] & 0x30, 0x20) << "complete once its tenth sector came";
    EXPECT_EQ(Be32(after.data, 6), 10u);
    EXPECT_EQ(d.Write(1, std::vector<uint8_t>(2048)).sense(), kAppend);
}

// Mixed forms come packed, each sector as long as its sub-header's form:
// the drive builds whole Form 1 and Form 2 sectors of them.
TEST(MitsumiRecorder, MixedFormsArePackedBySubHeader) {
    Mitsumi d;
    d.Params(2336, 2, true, true);
    ASSERT_TRUE(d.Open(2, 2).good());
    // A Form 1 sector comes as an 8-byte sub-header and 2,048 bytes of data, 2,056 in all; a Form
    // 2 sector as 8 + 2,324, or 2,332. The second sub-header therefore starts at offset 2,056, and
    // the block length of 2,336 set by the pages is not the stride.
    std::vector<uint8_t> packed(2056 + 2332, 0x5A);
    // The sub-header is four bytes sent twice. Bit 0x20 of its third byte marks Form 2, and that
    // is what tells the drive how long each sector is.
    const uint8_t form1[] = {0, 0, 0x08, 0, 0, 0, 0x08, 0}, form2[] = {0, 0, 0x20, 0, 0, 0, 0x20, 0};
    std::copy(std::begin(form1), std::end(form1), packed.begin());
    std::copy(std::begin(form2), std::end(form2), packed.begin() + 2056);
    // One byte short of 4,388 the last sector is incomplete, so the write is refused and the full
    // one after it still starts at sector 0.
    EXPECT_EQ(d.Write(2, std::vector<uint8_t>(packed.begin(), packed.end() - 1)).sense(), kInvalidCdb);
    ASSERT_TRUE(d.Write(2, packed).good());
    std::array<uint8_t, kRawSector> raw{};
    ASSERT_TRUE(d.disc().ReadRaw(0, raw));
    // In a raw sector 12 sync bytes and a 4-byte header come first, so byte 15 is the mode, byte
    // 18 the sub-header's form byte and byte 24 the first byte of data.
    EXPECT_EQ(raw[15], 2);
    EXPECT_EQ(raw[18], 0x08);
    ASSERT_TRUE(d.disc().ReadRaw(1, raw));
    EXPECT_EQ(raw[18], 0x20);
    EXPECT_EQ(raw[24], 0x5A);
}

}  // namespace
}  // namespace hblx

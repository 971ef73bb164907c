/*
 * Feeds bitmap files to the decoder and checks for either exact pixels or a refusal. Synthetic
 * files start as a BmpSpec, which Build lays out as bytes; the table test may then cut or
 * overwrite those bytes before DecodeDib sees them, which allows headers that disagree with the
 * file around them. The other test goes through LoadDib with files written by the external convert
 * program, which must be installed. Pixels are expected as RGB from the top row down, without row
 * padding.
 */
#include "app/sleeve/dib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/shell/test_support.h"

namespace orv {
namespace {

// A bitmap file built field by field.
struct BmpSpec {
    std::uint32_t headerSize = 40;
    std::int32_t width = 2, height = 2;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    // Palette entries in use, stored at offset 46; in the bitmap format 0 means the full table for
    // the bit depth.
    std::uint32_t used = 0;
    std::vector<std::uint32_t> masks;  // BITFIELDS
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> bits;
    std::int64_t bitsOffset = -1;  // -1: right after the table
};

// Stores the low 16 bits, least significant byte first, as bitmap files require. The vector is not
// grown, so at + 1 must already be inside it.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = v & 0xFF, b[at + 1] = (v >> 8) & 0xFF;
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// Lays out file header, info header, masks, palette, optional gap and pixels in that order.
// Nothing is validated, so a spec may describe a broken file.
std::vector<std::uint8_t> Build(const BmpSpec& s) {
    // A 12-byte core header gives 14 + 12 = 26 bytes. Other sizes get at least 14 + 40 = 54, so
    // even header size 0 leaves room for the fields written up to offset 49.
    std::vector<std::uint8_t> b(s.headerSize == 12 ? 26 : 14 + std::max<std::uint32_t>(s.headerSize, 40), 0);
    b[0] = 'B', b[1] = 'M';
    Put32(b, 14, s.headerSize);
    if (s.headerSize == 12) {
        Put16(b, 18, static_cast<std::uint32_t>(s.width));
        Put16(b, 20, static_cast<std::uint32_t>(s.height));
        Put16(b, 22, 1);
        Put16(b, 24, s.bitCount);
    } else {
        Put32(b, 18, static_cast<std::uint32_t>(s.width));
        Put32(b, 22, static_cast<std::uint32_t>(s.height));
        Put16(b, 26, 1);
        Put16(b, 28, s.bitCount);
        Put32(b, 30, s.compression);
        Put32(b, 46, s.used);
        // Headers longer than 40 bytes hold the masks inside themselves, from 14 + 40 = 54. Three
        // masks end at 66, which just fits a 52-byte header.
        for (std::size_t i = 0; i < s.masks.size() && s.headerSize > 40; ++i) Put32(b, 54 + 4 * i, s.masks[i]);
    }
    // With a 40-byte header the masks follow it as extra bytes, low byte first, and move the
    // pixels from offset 54 to 66.
    if (s.headerSize == 40)
        for (std::uint32_t m : s.masks) b.insert(b.end(), {std::uint8_t(m), std::uint8_t(m >> 8), std::uint8_t(m >> 16), std::uint8_t(m >> 24)});
    b.insert(b.end(), s.table.begin(), s.table.end());
    // Must be taken before the pixels are appended, while the size of b is still the position
    // where they will start.
    const std::uint32_t offset = s.bitsOffset < 0 ? static_cast<std::uint32_t>(b.size()) : static_cast<std::uint32_t>(s.bitsOffset);
    Put32(b, 10, offset);
    // A later offset leaves a gap of zeros. An earlier one changes only the header field; the
    // pixels still go at the end.
    if (offset > b.size()) b.resize(offset);
    b.insert(b.end(), s.bits.begin(), s.bits.end());
    // The total size is known only now that the pixels are in.
    Put32(b, 2, static_cast<std::uint32_t>(b.size()));
    return b;
}

// 2 x 2 of 24 bits: rows of 6 bytes padded to 8, bottom row first.
const std::vector<std::uint8_t> k24 = {0, 0, 255, 0, 255, 0, 0, 0,     // bottom: red, green
                                       255, 0, 0, 255, 255, 255, 0, 0};  // top: blue, white
// k24 with its rows swapped, each BGR triple reversed and the two padding bytes of each row
// dropped: blue, white, red, green.
const std::vector<std::uint8_t> kTopDownRgb = {0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0};

// Every header size the loader takes gives the same picture; every broken
// or hostile file gives none, and nothing reads outside the file (the
// sanitizer build runs this table too).
TEST(DibTest, HostileTable) {
    // The last three fields are applied after Build, and 0 leaves the file as built.
    struct Case {
        const char* name;
        BmpSpec spec;
        bool loads;
        std::size_t truncate = 0;  // bytes cut off the end
        std::uint32_t bitsOffset = 0;  // written over the file header's
        std::uint32_t headerSize = 0;  // written over the header's own
    };
    std::vector<Case> cases;
    for (std::uint32_t h : {40u, 52u, 56u, 108u, 124u}) cases.push_back({"header", {h, 2, 2, 24, 0, 0, {}, {}, k24}, true});
    cases.push_back({"core header", {12, 2, 2, 24, 0, 0, {}, {}, k24}, true});
    cases.push_back({"header 64", {64, 2, 2, 24, 0, 0, {}, {}, k24}, false});
    cases.push_back({"header 0", {0, 2, 2, 24, 0, 0, {}, {}, k24}, false});
    // The size is patched in afterwards because Build would otherwise allocate a header that
    // large.
    cases.push_back({"header past the file", {40, 2, 2, 24, 0, 0, {}, {}, k24}, false, 0, 0, 0x7FFFFFF0});
    cases.push_back({"width 0", {40, 0, 2, 24, 0, 0, {}, {}, k24}, false});
    cases.push_back({"height 0", {40, 2, 0, 24, 0, 0, {}, {}, k24}, false});
    cases.push_back({"negative width", {40, -2, 2, 24, 0, 0, {}, {}, k24}, false});
    cases.push_back({"negative height", {40, 2, -2, 24, 0, 0, {}, {}, k24}, false});
    // The pixels would take 2^20 * 2^20 * 3 bytes, which wraps to 0 in 32 bits, so a size check in
    // 32-bit arithmetic would wrongly pass.
    cases.push_back({"huge", {40, 1 << 20, 1 << 20, 24, 0, 0, {}, {}, k24}, false});
    // Cutting 3 bytes removes the two padding bytes of the last row and one byte of a pixel.
    cases.push_back({"bits cut short", {40, 2, 2, 24, 0, 0, {}, {}, k24}, false, 3});
    cases.push_back({"bits offset past the end", {40, 2, 2, 24, 0, 0, {}, {}, k24}, false, 0, 1u << 30});
    // The file is 54 + 16 = 70 bytes, so from offset 60 only 10 of the 16 pixel bytes remain.
    cases.push_back({"bits offset into the last row", {40, 2, 2, 24, 0, 0, {}, {}, k24}, false, 0, 60});
    cases.push_back({"compressed", {40, 2, 2, 8, 1, 0, {}, std::vector<std::uint8_t>(1024), std::vector<std::uint8_t>(8)}, false});
    cases.push_back({"bit count 7", {40, 2, 2, 7, 0, 0, {}, {}, k24}, false});
    // The table really holds 300 entries of 4 bytes, so the file is long enough and the count
    // itself is at fault: 8 bits can index only 256.
    cases.push_back({"too many colours", {40, 2, 2, 8, 0, 300, {}, std::vector<std::uint8_t>(1200), std::vector<std::uint8_t>(8)}, false});
    // A used count of 0 calls for 256 entries, or 1024 bytes, and only 100 are there.
    cases.push_back({"table cut short", {40, 2, 2, 8, 0, 0, {}, std::vector<std::uint8_t>(100), {}}, false});
    cases.push_back({"bitfields, masks after the header",
                     {40, 2, 2, 32, 3, 0, {0xFF0000, 0xFF00, 0xFF}, {}, std::vector<std::uint8_t>(16, 0x80)}, true});
    cases.push_back({"bitfields in a v4 header",
                     {108, 2, 2, 16, 3, 0, {0xF800, 0x07E0, 0x001F}, {}, std::vector<std::uint8_t>(8, 0xFF)}, true});
    // The set bits of 0xF0F0 form two separate runs and overlap both other masks.
    cases.push_back({"bitfields, broken mask", {40, 2, 2, 32, 3, 0, {0xF0F0, 0xFF00, 0xFF}, {}, std::vector<std::uint8_t>(16)}, false});
    // The file ends right after the header, at 54 bytes, where the masks should begin.
    cases.push_back({"bitfields, masks cut off", {40, 2, 2, 32, 3, 0, {}, {}, {}}, false});

    for (const Case& c : cases) {
        std::vector<std::uint8_t> file = Build(c.spec);
        // The min keeps the unsigned subtraction from wrapping if a case cuts more than the file
        // holds.
        file.resize(file.size() - std::min(file.size(), c.truncate));
        if (c.bitsOffset) Put32(file, 10, c.bitsOffset);
        if (c.headerSize) Put32(file, 14, c.headerSize);
        const std::optional<Dib> dib = DecodeDib(file);
        EXPECT_EQ(dib.has_value(), c.loads) << c.name << " " << c.spec.headerSize;
        // Only the 24-bit cases share the k24 picture; for other depths just the load result is
        // checked.
        if (dib && c.spec.bitCount == 24) EXPECT_EQ(dib->rgb, kTopDownRgb) << c.name << " " << c.spec.headerSize;
    }
    // Every cut of a good file is refused or decodes without reading past it.
    const std::vector<std::uint8_t> good = Build({40, 2, 2, 24, 0, 0, {}, {}, k24});
    // Lengths 0 to 69 of a 70-byte file. Even losing only the final padding, at 68 and 69, must be
    // refused.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(DecodeDib(std::span(good).first(n)).has_value()) << n;
    EXPECT_FALSE(DecodeDib({}).has_value());
}

// Bitmaps made by an outside encoder decode to the pixels it was given.
TEST(DibTest, ImagesMadeByImageMagick) {
    test::TempDir dir;
    // 3 x 2: red, green, blue over white, black, grey (PPM holds them plainly).
    const std::string ppm = (dir / "in.ppm").string();
    // The explicit length 9 keeps the zero bytes, which would otherwise end the string. The
    // temporary stream closes at the end of the statement, so the data is on disk before convert
    // runs.
    std::ofstream(ppm, std::ios::binary) << "P6 3 2 255\n"
                                         << std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 9)
                                         << std::string("\xFF\xFF\xFF\x00\x00\x00\x80\x80\x80", 9);
    const std::vector<std::uint8_t> want = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
    // The prefix selects the bitmap variant to write. At width 3 a row of 9 bytes is padded to 12,
    // so padding is exercised too.
    for (const char* format : {"bmp2", "bmp3", "bmp"}) {
        const std::string out = (dir / (std::string(format) + ".bmp")).string();
        const std::string cmd = "convert " + ppm + " -type TrueColor " + format + ":" + out;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const std::optional<Dib> dib = LoadDib(out);
        ASSERT_TRUE(dib) << format;
        EXPECT_EQ(dib->width, 3);
        EXPECT_EQ(dib->height, 2);
        EXPECT_EQ(dib->rgb, want) << format;
    }
    // A palette image.
    const std::string pal = (dir / "pal.bmp").string();
    // Here pixels are colour table indexes, yet the decoded RGB must match the true-colour result.
    ASSERT_EQ(std::system(("convert " + ppm + " -type Palette bmp3:" + pal).c_str()), 0);
    const std::optional<Dib> dib = LoadDib(pal);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->rgb, want);
    EXPECT_FALSE(LoadDib((dir / "missing.bmp").string()));
}

}  // namespace
}  // namespace orv

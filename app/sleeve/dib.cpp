/*
 * Turns the bytes of a bitmap file into tightly packed RGB rows, or returns nothing when a check
 * fails. LoadDib bounds the file size and reads the whole file; DecodeDib then goes through the
 * headers, the masks or palette, and the pixels. Reader's getters do no checking, so each block is
 * tested with Has before it is read. Once the whole pixel area has passed, the pixel loops read
 * without further tests.
 */
#include "app/sleeve/dib.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace orv {

namespace {

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> b) : m_b(b) {}
    // Comparing n with what is left after `at` avoids the sum at + n, which could wrap for large
    // values taken from the file.
    bool Has(std::size_t at, std::size_t n) const { return at <= m_b.size() && n <= m_b.size() - at; }
    std::uint32_t U32(std::size_t at) const {
        // The top byte is widened first, because shifting it by 24 as an int could reach the sign
        // bit.
        return m_b[at] | m_b[at + 1] << 8 | m_b[at + 2] << 16 | std::uint32_t(m_b[at + 3]) << 24;
    }
    std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(m_b[at] | m_b[at + 1] << 8); }
    std::uint8_t U8(std::size_t at) const { return m_b[at]; }

private:
    std::span<const std::uint8_t> m_b;
};

// A BITFIELDS mask as shift and width.
struct Mask {
    std::uint32_t mask = 0;
    int shift = 0, bits = 0;
    explicit Mask(std::uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!(m & 1)) m >>= 1, ++shift;
        while (m & 1) m >>= 1, ++bits;
    }
    std::uint8_t Get(std::uint32_t v) const {
        if (!bits) return 0;
        const std::uint32_t x = (v & mask) >> shift;
        const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        // Wide channels keep their top 8 bits; narrow ones are stretched to the full range. With 5
        // bits, 31 becomes 255 and 16 becomes 16 * 255 / 31 = 131.
        return static_cast<std::uint8_t>(bits >= 8 ? x >> (bits - 8) : x * 255 / max);
    }
};

bool Contiguous(std::uint32_t m) {
    if (!m) return true;
    while (!(m & 1)) m >>= 1;
    // With the low zeros gone, a single run of ones shares no bit with its successor: 0111 & 1000
    // is 0, but 1011 & 1100 is not.
    return (m & (m + 1)) == 0;
}

}  // namespace

std::optional<Dib> DecodeDib(std::span<const std::uint8_t> file) {
    const Reader r(file);
    // 18 bytes cover the 14-byte file header and the size field that opens the next header.
    if (!r.Has(0, 18) || file[0] != 'B' || file[1] != 'M') return std::nullopt;
    const std::uint32_t bitsOffset = r.U32(10);
    const std::uint32_t headerSize = r.U32(14);
    const bool core = headerSize == 12;
    if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return std::nullopt;
    if (!r.Has(14, headerSize)) return std::nullopt;

    std::int64_t width, height;
    unsigned bitCount, compression = 0;
    std::uint32_t used = 0;
    if (core) {
        width = r.U16(18);
        height = r.U16(20);
        bitCount = r.U16(24);
    } else {
        width = static_cast<std::int32_t>(r.U32(18));
        height = static_cast<std::int32_t>(r.U32(22));
        bitCount = r.U16(28);
        compression = r.U32(30);
        used = r.U32(46);
    }
    // Both factors fit in 32 bits, so the 64-bit product cannot overflow. Negative heights, which
    // mark top-down bitmaps, are refused here.
    if (width <= 0 || height <= 0 || width * height > kMaxDibPixels) return std::nullopt;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return std::nullopt;
    const bool bitfields = compression == 3;
    if (compression != 0 && !(bitfields && (bitCount == 16 || bitCount == 32))) return std::nullopt;

    // The masks follow a 40-byte header, or are part of a longer one.
    Mask red, green, blue;
    std::size_t tableAt = 14 + headerSize;
    if (bitfields) {
        const std::size_t at = 14 + 40;
        if (!r.Has(at, 12)) return std::nullopt;
        const std::uint32_t m[3] = {r.U32(at), r.U32(at + 4), r.U32(at + 8)};
        for (std::uint32_t x : m)
            if (!Contiguous(x)) return std::nullopt;
        red = Mask(m[0]);
        green = Mask(m[1]);
        blue = Mask(m[2]);
        if (headerSize == 40) tableAt += 12;
    } else if (bitCount == 16) {
        red = Mask(0x7C00);
        green = Mask(0x03E0);
        blue = Mask(0x001F);
    } else if (bitCount == 32) {
        red = Mask(0xFF0000);
        green = Mask(0x00FF00);
        blue = Mask(0x0000FF);
    }

    std::vector<std::uint8_t> palette;  // RGB triples
    if (bitCount <= 8) {
        const std::uint32_t most = 1u << bitCount;
        // A count of 0 means a full table, such as 16 entries for 4-bit pixels.
        const std::uint32_t colours = used ? used : most;
        if (colours > most) return std::nullopt;
        const std::size_t entry = core ? 3 : 4;
        if (!r.Has(tableAt, colours * entry)) return std::nullopt;
        for (std::uint32_t i = 0; i < colours; ++i) {
            const std::size_t at = tableAt + i * entry;
            // Entries are stored blue, green, red; the fourth byte of the longer form is ignored.
            palette.insert(palette.end(), {r.U8(at + 2), r.U8(at + 1), r.U8(at)});
        }
    }

    // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits need 30 bytes and take 32.
    const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bitCount + 31) / 32) * 4;
    if (!r.Has(bitsOffset, stride * static_cast<std::uint64_t>(height))) return std::nullopt;

    Dib dib;
    dib.width = static_cast<int>(width);
    dib.height = static_cast<int>(height);
    dib.rgb.resize(static_cast<std::size_t>(width * height * 3));
    for (std::int64_t y = 0; y < height; ++y) {
        // Rows are stored bottom row first.
        const std::size_t row = bitsOffset + static_cast<std::size_t>((height - 1 - y) * static_cast<std::int64_t>(stride));
        std::uint8_t* out = &dib.rgb[static_cast<std::size_t>(y * width * 3)];
        for (std::int64_t x = 0; x < width; ++x, out += 3) {
            if (bitCount <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bitCount;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 starts at bit 4,
                // so the shift is 8 - 4 - 4 = 0 and the low half of the byte is taken.
                const unsigned v = (r.U8(row + bit / 8) >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
                if (v * 3 + 2 < palette.size()) std::copy_n(&palette[v * 3], 3, out);
                else out[0] = out[1] = out[2] = 0;  // an index past the table reads as black
            } else if (bitCount == 24) {
                const std::size_t at = row + static_cast<std::size_t>(x) * 3;
                out[0] = r.U8(at + 2), out[1] = r.U8(at + 1), out[2] = r.U8(at);
            } else {
                const std::size_t at = row + static_cast<std::size_t>(x) * (bitCount / 8);
                const std::uint32_t v = bitCount == 16 ? r.U16(at) : r.U32(at);
                out[0] = red.Get(v), out[1] = green.Get(v), out[2] = blue.Get(v);
            }
        }
    }
    return dib;
}

std::optional<Dib> LoadDib(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A failed tellg gives -1 and is refused along with empty files. The upper bound is tested
    // before the buffer is allocated.
    if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxDibFileBytes) return std::nullopt;
    in.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return DecodeDib(bytes);
}

}  // namespace orv

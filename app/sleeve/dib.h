// Device-independent bitmaps (".bmp" files) for the sleeve's picture and
// background, decoded into 8-bit RGB rows, top row first.
//
// Every field of the file is checked against the file itself: header sizes
// of 12 (core), 40, 52, 56, 108 and 124 bytes, uncompressed or BITFIELDS
// pixels of 1, 4, 8, 16, 24 or 32 bits, colour tables of at most 256
// entries, sizes above 0 and within a bound, and every read inside the
// file's length from the bits' offset in the file header. Anything else
// is no picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv {

struct Dib {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3, top row first
};

inline constexpr std::size_t kMaxDibFileBytes = 64u << 20;
inline constexpr std::int64_t kMaxDibPixels = 16 << 20;

std::optional<Dib> DecodeDib(std::span<const std::uint8_t> file);
std::optional<Dib> LoadDib(const std::string& path);

}  // namespace orv

// Little- and big-endian field access for the on-disc records kelpra reads
// and writes. Every access is checked against the buffer it names, so a
// record layout mistake shows up as a failed assertion, not as stray bytes.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelpra {

inline uint16_t GetLE16(std::span<const uint8_t> b, size_t at) {
  assert(at + 2 <= b.size());
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

inline uint32_t GetLE32(std::span<const uint8_t> b, size_t at) {
  assert(at + 4 <= b.size());
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

inline uint32_t GetBE32(std::span<const uint8_t> b, size_t at) {
  assert(at + 4 <= b.size());
  return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
         (static_cast<uint32_t>(b[at + 2]) << 8) | static_cast<uint32_t>(b[at + 3]);
}

inline void PutLE16(std::span<uint8_t> b, size_t at, uint16_t v) {
  assert(at + 2 <= b.size());
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLE32(std::span<uint8_t> b, size_t at, uint32_t v) {
  assert(at + 4 <= b.size());
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Copies at most `width` bytes of `text` and zero-fills the rest of the field.
inline void PutZeroPadded(std::span<uint8_t> b, size_t at, size_t width, std::string_view text) {
  assert(at + width <= b.size());
  for (size_t i = 0; i < width; ++i) b[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
}

// True when one of the bytes is not zero.
inline bool AnyNonZero(std::span<const uint8_t> b) {
  for (uint8_t c : b)
    if (c != 0) return true;
  return false;
}

}  // namespace kelpra

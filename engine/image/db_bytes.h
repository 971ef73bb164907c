// Little- and big-endian field access for the database's files and keys.
// Every record that goes to a file is written and read through these, never
// copied as a host-order struct; keys store numbers most significant byte
// first so that a byte-wise compare is a numeric compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vcddb {

inline uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void PutBE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint16_t GetBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Copies a zero-terminated text into a fixed field of n bytes, cut to n - 1
// and terminated; the rest of the field is zeroed.
inline void PutText(uint8_t* p, size_t n, const char* text) {
    size_t len = strnlen(text, n - 1);
    memcpy(p, text, len);
    memset(p + len, 0, n - len);
}
// Reads a fixed text field into out[n + 1], always terminated.
inline void GetText(const uint8_t* p, size_t n, char* out) {
    memcpy(out, p, n);
    out[n] = 0;
}

}  // namespace vcddb

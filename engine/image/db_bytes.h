// Little- and big-endian field access for the database's files and keys.
// Every record that goes to a file is written and read through these, never
// copied as a host-order struct; keys store numbers most significant byte
// first so that a byte-wise compare is a numeric compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/byte_order.h"

namespace vcddb {

using byteorder::GetBE16;
using byteorder::GetBE32;
using byteorder::GetLE16;
using byteorder::GetLE32;
using byteorder::PutBE16;
using byteorder::PutBE32;
using byteorder::PutLE16;
using byteorder::PutLE32;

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

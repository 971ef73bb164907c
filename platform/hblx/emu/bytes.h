// Big-endian access to command and data bytes. SCSI fields are big-endian
// whatever the host; readers answer 0 past the end so that a short CDB or
// parameter list reads as zeros instead of reading beyond its buffer, and the
// writer drops what does not fit and remembers that it overflowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace hblx {

inline uint8_t GetU8(std::span<const uint8_t> b, size_t off) { return off < b.size() ? b[off] : 0; }
inline uint16_t GetBE16(std::span<const uint8_t> b, size_t off) {
    return uint16_t(GetU8(b, off) << 8 | GetU8(b, off + 1));
}
inline uint32_t GetBE24(std::span<const uint8_t> b, size_t off) {
    return uint32_t(GetU8(b, off)) << 16 | uint32_t(GetBE16(b, off + 1));
}
inline uint32_t GetBE32(std::span<const uint8_t> b, size_t off) {
    return uint32_t(GetBE16(b, off)) << 16 | GetBE16(b, off + 2);
}

// Sequential writer over a fixed buffer.
class ByteWriter {
public:
    explicit ByteWriter(std::span<uint8_t> out) : out_(out) {}

    ByteWriter& PutU8(uint8_t v) {
        if (pos_ < out_.size()) out_[pos_] = v; else overflow_ = true;
        ++pos_;
        return *this;
    }
    ByteWriter& PutBE16(uint16_t v) { return PutU8(uint8_t(v >> 8)).PutU8(uint8_t(v)); }
    ByteWriter& PutBE24(uint32_t v) { return PutU8(uint8_t(v >> 16)).PutBE16(uint16_t(v)); }
    ByteWriter& PutBE32(uint32_t v) { return PutBE16(uint16_t(v >> 16)).PutBE16(uint16_t(v)); }
    // Text cut or padded to exactly n bytes.
    ByteWriter& PutPadded(std::string_view text, size_t n, char fill = ' ') {
        for (size_t i = 0; i < n; ++i) PutU8(uint8_t(i < text.size() ? text[i] : fill));
        return *this;
    }
    ByteWriter& Skip(size_t n) {
        for (size_t i = 0; i < n; ++i) PutU8(0);
        return *this;
    }

    size_t position() const { return pos_; }
    bool overflowed() const { return overflow_; }

private:
    std::span<uint8_t> out_;
    size_t pos_ = 0;
    bool overflow_ = false;
};

}  // namespace hblx

// A bounds-checked cursor over a byte buffer, for the on-disc records of the
// layout (volume descriptors, directory records, path tables, the boot
// catalog). Every field is written with its byte order spelled out; a write
// past the end is dropped and marks the cursor failed, so a record that does
// not fit is caught once, at the end, instead of overrunning its sector.
//
// Both-byte-order fields of ECMA-119 (7.2.3, 7.3.3) are one call (PutBoth16,
// PutBoth32) so that the two halves cannot drift apart; the reader checks
// that they agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/port.h"

// Position and failure of both sides: a step past the end fails for good.
class CursorBounds {
public:
    size_t Pos() const { return pos_; }
    bool Ok() const { return ok_; }

protected:
    explicit CursorBounds(size_t size) : size_(size) {}
    bool Room(size_t n) {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }
    bool SeekTo(size_t offset) {
        if (offset > size_) return ok_ = false;
        pos_ = offset;
        return true;
    }
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

class ByteCursor : public CursorBounds {
public:
    ByteCursor(uint8_t* data, size_t size) : CursorBounds(size), data_(data) {}


    ByteCursor& Seek(size_t offset) {
        SeekTo(offset);
        return *this;
    }
    ByteCursor& Put8(uint8_t v) { return Put(&v, 1); }
    ByteCursor& PutLE16(uint16_t v) {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        return Put(b, 2);
    }
    ByteCursor& PutBE16(uint16_t v) {
        uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
        return Put(b, 2);
    }
    ByteCursor& PutLE32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return Put(b, 4);
    }
    ByteCursor& PutBE32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        return Put(b, 4);
    }
    ByteCursor& PutBoth16(uint16_t v) { return PutLE16(v).PutBE16(v); }
    ByteCursor& PutBoth32(uint32_t v) { return PutLE32(v).PutBE32(v); }
    ByteCursor& PutBytes(const void* p, size_t n) { return Put(static_cast<const uint8_t*>(p), n); }
    ByteCursor& PutFill(uint8_t byte, size_t n) {
        if (!Room(n)) return *this;
        memset(data_ + pos_, byte, n);
        pos_ += n;
        return *this;
    }
    // A text of at most n bytes (up to its zero), padded with `fill`.
    ByteCursor& PutPadded(const char* text, size_t n, uint8_t fill) {
        size_t len = text ? strnlen(text, n) : 0;
        PutBytes(text, len);
        return PutFill(fill, n - len);
    }
    // A text as UCS-2 big-endian (Joliet), at most n bytes, padded with
    // UCS-2 blanks; never a half character.
    ByteCursor& PutUcs2Padded(const char* text, size_t textBytes, size_t n) {
        if (!Room(n)) return *this;
        uint8_t wide[512];
        size_t chars = AnsiToUcs2Be(wide, text, textBytes < 256 ? textBytes : 256);
        size_t bytes = chars * 2 < n ? chars * 2 : n & ~size_t(1);
        PutBytes(wide, bytes);
        for (size_t i = bytes; i + 1 < n; i += 2) PutBE16(0x0020);
        if (n & 1) Put8(0);
        return *this;
    }

private:
    ByteCursor& Put(const uint8_t* p, size_t n) {
        if (!Room(n)) return *this;
        if (n) memcpy(data_ + pos_, p, n);
        pos_ += n;
        return *this;
    }

    uint8_t* data_;
};

// The reading side, for our own checks of what the layout wrote (tests, the
// XA fields of a Mode 2 image). A read past the end yields 0 and fails.
class ByteReader : public CursorBounds {
public:
    ByteReader(const uint8_t* data, size_t size) : CursorBounds(size), data_(data) {}
    ByteReader& Seek(size_t offset) {
        SeekTo(offset);
        return *this;
    }
    uint8_t Get8() { return Room(1) ? data_[pos_++] : 0; }
    uint16_t GetLE16() {
        if (!Room(2)) return 0;
        uint16_t v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    uint16_t GetBE16() {
        if (!Room(2)) return 0;
        uint16_t v = uint16_t(data_[pos_] << 8 | data_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    uint32_t GetLE32() {
        if (!Room(4)) return 0;
        const uint8_t* p = data_ + pos_;
        pos_ += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint32_t GetBE32() {
        if (!Room(4)) return 0;
        const uint8_t* p = data_ + pos_;
        pos_ += 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    // Both-byte-order fields: a disagreement fails the reader.
    uint16_t GetBoth16() {
        uint16_t le = GetLE16(), be = GetBE16();
        if (le != be) ok_ = false;
        return le;
    }
    uint32_t GetBoth32() {
        uint32_t le = GetLE32(), be = GetBE32();
        if (le != be) ok_ = false;
        return le;
    }
    const uint8_t* GetBytes(size_t n) {
        if (!Room(n)) return nullptr;
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }

private:
    const uint8_t* data_;
};

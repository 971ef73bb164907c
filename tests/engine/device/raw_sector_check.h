// An ECMA-130 check of raw CD sectors, written apart from the engine's
// formatter and the emulator's builders: no tables, the CRC bit by bit and
// the Reed-Solomon product code checked through its syndromes, so that a
// sector passes only if its sync, header, EDC and P/Q parity are what the
// standard says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rawcheck {

// EDC: x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, least significant
// bit first, no inversion (ECMA-130 14.3).
inline uint32_t Edc(const uint8_t* data, size_t length) {
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
    }
    return crc;
}

// GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1 (annex A), times alpha.
inline uint8_t TimesAlpha(uint8_t v) { return uint8_t((v << 1) ^ ((v & 0x80) ? 0x1D : 0)); }

// One RSPC code word of `n` symbols: both syndromes (sum, and the sum
// weighted by alpha^(n-1-i)) are zero.
template <class At>
bool CodewordOk(int n, At at) {
    uint8_t s0 = 0, s1 = 0;
    for (int i = 0; i < n; ++i) {
        const uint8_t v = at(i);
        s0 ^= v;
        s1 = uint8_t(TimesAlpha(s1) ^ v);
    }
    return s0 == 0 && s1 == 0;
}

// P (43 columns of 26 words) and Q (26 diagonals of 45 words) over the
// 1,170 words from byte 12, each byte of a word in its own code.
inline bool ParityOk(const uint8_t* raw, bool zeroHeader) {
    uint8_t s[2352];
    for (int i = 0; i < 2352; ++i) s[i] = raw[i];
    if (zeroHeader) s[12] = s[13] = s[14] = s[15] = 0;
    const uint8_t* w = s + 12;
    for (int half = 0; half < 2; ++half) {
        for (int col = 0; col < 43; ++col)
            if (!CodewordOk(26, [&](int r) { return w[2 * (43 * r + col) + half]; })) return false;
        for (int d = 0; d < 26; ++d)
            if (!CodewordOk(45, [&](int i) {
                    const int word = i < 43 ? (44 * i + 43 * d) % 1118 : 1118 + (i - 43) * 26 + d;
                    return w[2 * word + half];
                }))
                return false;
    }
    return true;
}

inline uint8_t Bcd(int v) { return uint8_t((v / 10) << 4 | v % 10); }

// Empty when `raw` is a correct data sector at `address` (disc time
// address + 150), else what is wrong.
inline std::string Check(const uint8_t* raw, int32_t address) {
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    for (int i = 0; i < 12; ++i)
        if (raw[i] != sync[i]) return "sync";
    const int32_t t = address + 150;
    if (raw[12] != Bcd(t / 4500) || raw[13] != Bcd(t / 75 % 60) || raw[14] != Bcd(t % 75)) return "header";
    auto edcAt = [&](size_t at) {
        return uint32_t(raw[at]) | uint32_t(raw[at + 1]) << 8 | uint32_t(raw[at + 2]) << 16 | uint32_t(raw[at + 3]) << 24;
    };
    if (raw[15] == 1) {
        if (Edc(raw, 2064) != edcAt(2064)) return "Mode 1 EDC";
        for (int i = 2068; i < 2076; ++i)
            if (raw[i]) return "Mode 1 zero bytes";
        return ParityOk(raw, false) ? "" : "Mode 1 parity";
    }
    if (raw[15] != 2) return "mode byte";
    for (int i = 0; i < 4; ++i)
        if (raw[16 + i] != raw[20 + i]) return "sub-header copies";
    if (raw[18] & 0x20) {
        const uint32_t stored = edcAt(2348);
        return stored == 0 || stored == Edc(raw + 16, 2332) ? "" : "Form 2 EDC";
    }
    if (Edc(raw + 16, 2056) != edcAt(2072)) return "Form 1 EDC";
    return ParityOk(raw, true) ? "" : "Form 1 parity";
}

}  // namespace rawcheck

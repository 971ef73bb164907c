// CD sector formatter: layout conversion and raw sector encoding (ECMA-130
// sections 14 and 15, Annexes A and B; CD-ROM XA forms 1 and 2).
//
// The tables are built at compile time. The EDC folds 64 bytes a step by
// carry-less multiplication where the processor has it, else runs eight
// bytes a step (slicing-by-8); the parity folds whole rows of 32
// Reed-Solomon codewords a step, multiplying by alpha in GF(2^8) on every
// byte lane of a vector.
#include "engine/device/sector_format.h"

#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Byte positions inside a raw sector.
constexpr size_t kHeaderAt = 12;
constexpr size_t kSubHeaderAt = 16;
constexpr size_t kMode1EdcAt = 2064;
constexpr size_t kMode1ZeroAt = 2068;
constexpr size_t kForm1EdcAt = 2072;
constexpr size_t kForm2EdcAt = 2348;
constexpr size_t kParityPAt = 2076;
constexpr size_t kParityQAt = 2248;

// Sizes of the XA pieces.
constexpr size_t kSubHeaderSize = 8;
constexpr size_t kForm1Packed = 2056;  // sub-header and Form 1 data
constexpr size_t kForm2Packed = 2332;  // sub-header and Form 2 data
constexpr uint8_t kSubModeForm2 = 0x20;

// --- EDC ---------------------------------------------------------------

constexpr uint32_t kEdcPolyReflected = 0xD8018001;  // 0x8001801B, bit-reversed

using EdcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr EdcTables MakeEdcTables() {
    EdcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? kEdcPolyReflected : 0);
        t[0][i] = c;
    }
    for (size_t s = 1; s < 8; ++s)
        for (size_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}
constexpr EdcTables kEdc = MakeEdcTables();

inline uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t EdcBytes(uint32_t crc, const uint8_t* p, size_t n) {
    for (; n >= 8; p += 8, n -= 8) {
        const uint32_t lo = crc ^ GetLE32(p);
        const uint32_t hi = GetLE32(p + 4);
        crc = kEdc[7][lo & 0xFF] ^ kEdc[6][(lo >> 8) & 0xFF] ^ kEdc[5][(lo >> 16) & 0xFF] ^
              kEdc[4][lo >> 24] ^ kEdc[3][hi & 0xFF] ^ kEdc[2][(hi >> 8) & 0xFF] ^
              kEdc[1][(hi >> 16) & 0xFF] ^ kEdc[0][hi >> 24];
    }
    for (; n > 0; ++p, --n) crc = (crc >> 8) ^ kEdc[0][(crc ^ *p) & 0xFF];
    return crc;
}

#if defined(__x86_64__)
// Carry-less folding. With no initial value and no final inversion the EDC
// depends only on the message polynomial modulo the generator, so 16-byte
// blocks are folded into a 128-bit remainder whose own EDC is the answer.
// A block's bit 0 of byte 0 is its highest power (the EDC is reflected).

// x^n mod the generator, in normal bit order.
constexpr uint64_t PowerMod(unsigned n) {
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (1ULL << 32)) r ^= 0x18001801BULL;
    }
    return r;
}

// The fold constant for x^n, reflected into 64 bits. The product of two
// reflected halves reads one power high, so the constant is x^(n-1).
constexpr uint64_t FoldConstant(unsigned n) {
    const uint64_t k = PowerMod(n - 1);
    uint64_t out = 0;
    for (unsigned d = 0; d < 64; ++d)
        if (k >> d & 1) out |= 1ULL << (63 - d);
    return out;
}

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i r, __m128i k, __m128i next) {
    // r = L x^64 + H with L in the low half: r x^n = L x^(n+64) + H x^n.
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(r, k, 0x00), _mm_clmulepi64_si128(r, k, 0x11)), next);
}

__attribute__((target("pclmul,sse2"))) uint32_t EdcFolded(const uint8_t* p, size_t n) {
    const __m128i k512 = _mm_set_epi64x(int64_t(FoldConstant(512)), int64_t(FoldConstant(576)));
    const __m128i k128 = _mm_set_epi64x(int64_t(FoldConstant(128)), int64_t(FoldConstant(192)));
    auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i r0 = load(p), r1 = load(p + 16), r2 = load(p + 32), r3 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        r0 = Fold(r0, k512, load(p));
        r1 = Fold(r1, k512, load(p + 16));
        r2 = Fold(r2, k512, load(p + 32));
        r3 = Fold(r3, k512, load(p + 48));
    }
    __m128i r = Fold(Fold(Fold(r0, k128, r1), k128, r2), k128, r3);
    for (; n >= 16; p += 16, n -= 16) r = Fold(r, k128, load(p));
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), r);
    return EdcBytes(EdcBytes(0, rest, 16), p, n);
}

const bool kHaveClmul = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul");
}();
#endif

uint32_t EdcOf(const uint8_t* p, size_t n) {
#if defined(__x86_64__)
    if (n >= 64 && kHaveClmul) return EdcFolded(p, n);
#endif
    return EdcBytes(0, p, n);
}

// --- Reed-Solomon product code (ECMA-130 Annex A) ----------------------
//
// GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1. Each P and Q
// codeword is folded by Horner's rule into two sums: a = sum of d_i
// alpha^(n-i), b = plain sum; the two check bytes then follow from a and b
// with one division by (alpha + 1).

constexpr std::array<uint8_t, 256> MakeTimesAlpha() {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = uint8_t((i << 1) ^ ((i & 0x80) ? 0x11D : 0));
    return t;
}
constexpr std::array<uint8_t, 256> kTimesAlpha = MakeTimesAlpha();

// kDivAlphaPlus1[x * (alpha + 1)] = x.
constexpr std::array<uint8_t, 256> MakeDivAlphaPlus1() {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i ^ kTimesAlpha[i]] = uint8_t(i);
    return t;
}
constexpr std::array<uint8_t, 256> kDivAlphaPlus1 = MakeDivAlphaPlus1();

// Lanes of 32 bytes; on AVX2 one register each, else two. Every helper that
// takes or returns them is always inlined: a call between a target clone and
// a default-built helper would pass them by two different conventions.
typedef uint64_t Lanes __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Lanes LoadLanes(const uint8_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Multiplies each byte lane by alpha.
[[gnu::always_inline]] inline Lanes TimesAlpha(Lanes x) {
    const Lanes high = x & 0x8080808080808080ULL;
    return ((x & 0x7F7F7F7F7F7F7F7FULL) << 1) ^ ((high >> 7) * 0x1DULL);
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// The parity covers bytes 12-2351 of the sector: 1,032 data words and, for
// Q, the 86 P words, each word as its two bytes (even byte the LSB).
constexpr size_t kPColumns = 86;  // codewords (43 words x 2 bytes)
constexpr size_t kPRows = 24;     // data bytes in each
constexpr size_t kQColumns = 52;  // codewords (26 words x 2 bytes)
constexpr size_t kQRows = 43;
constexpr size_t kQWords = 1118;  // words 0-1117 from byte 12: data, header and P

// Codewords are folded 32 at a time; the counts round up.
constexpr size_t kPVectors = 3;
constexpr size_t kQVectors = 2;

// 1 / (alpha + 1) in the field.
constexpr uint8_t kInvAlphaPlus1 = kDivAlphaPlus1[1];

// Multiplies each byte lane by the constant c.
[[gnu::always_inline]] inline Lanes TimesConstant(Lanes x, uint8_t c) {
    Lanes sum = {};
    for (int bit = 0; bit < 8; ++bit, x = TimesAlpha(x))
        if (c >> bit & 1) sum ^= x;
    return sum;
}

// Turns the folded sums into check bytes, c0 = (alpha a + b) / (alpha + 1)
// and c1 = c0 + b: the codeword ends with them at dest[col] and
// dest[col + columns].
[[gnu::always_inline]] inline void FinishParity(const Lanes* a, const Lanes* b, size_t vectors, size_t columns,
                         uint8_t* dest) {
    Lanes c0[kPVectors], c1[kPVectors];
    for (size_t v = 0; v < vectors; ++v) {
        c0[v] = TimesConstant(TimesAlpha(a[v]) ^ b[v], kInvAlphaPlus1);
        c1[v] = c0[v] ^ b[v];
    }
    std::memcpy(dest, c0, columns);
    std::memcpy(dest + columns, c1, columns);
}

[[gnu::always_inline]] inline void ParityPBody(uint8_t* raw) {
    const uint8_t* area = raw + kHeaderAt;
    Lanes a[kPVectors] = {}, b[kPVectors] = {};
    // Each row is 86 contiguous bytes; the ten extra lanes read into the
    // next row (or, for the last, into P) and are never used.
    for (size_t row = 0; row < kPRows; ++row)
        for (size_t v = 0; v < kPVectors; ++v) {
            const Lanes d = LoadLanes(area + row * kPColumns + 32 * v);
            a[v] = TimesAlpha(a[v] ^ d);
            b[v] ^= d;
        }
    FinishParity(a, b, kPVectors, kPColumns, raw + kParityPAt);
}

typedef uint16_t Words __attribute__((vector_size(32)));

// Sixteen words a stride of 43 apart, built in a register: a row stored
// word by word and loaded whole would stall on the store.
[[gnu::always_inline]] inline Lanes Gather43(const uint16_t* p) {
    const Words w = {p[0],       p[43],      p[43 * 2],  p[43 * 3],  p[43 * 4],  p[43 * 5],
                     p[43 * 6],  p[43 * 7],  p[43 * 8],  p[43 * 9],  p[43 * 10], p[43 * 11],
                     p[43 * 12], p[43 * 13], p[43 * 14], p[43 * 15]};
    return Lanes(w);
}

[[gnu::always_inline]] inline Lanes Gather43Last10(const uint16_t* p) {
    const Words w = {p[0],      p[43],     p[43 * 2], p[43 * 3], p[43 * 4], p[43 * 5],
                     p[43 * 6], p[43 * 7], p[43 * 8], p[43 * 9], 0,         0,
                     0,         0,         0,         0};
    return Lanes(w);
}

[[gnu::always_inline]] inline void ParityQBody(uint8_t* raw) {
    // Row r holds word (44 r + 43 k) mod 1118 of codewords 2k (its low
    // byte) and 2k + 1 (its high byte). The words are laid out twice so
    // that every row is a plain stride of 43 words.
    uint16_t twice[2 * kQWords];
    std::memcpy(twice, raw + kHeaderAt, 2 * kQWords);
    std::memcpy(twice + kQWords, raw + kHeaderAt, 2 * kQWords);
    Lanes a[kQVectors] = {}, b[kQVectors] = {};
    for (size_t r = 0, first = 0; r < kQRows; ++r, first = (first + 44) % kQWords) {
        const uint16_t* from = twice + first;
        const Lanes d0 = Gather43(from), d1 = Gather43Last10(from + 43 * 16);
        a[0] = TimesAlpha(a[0] ^ d0);
        b[0] ^= d0;
        a[1] = TimesAlpha(a[1] ^ d1);
        b[1] ^= d1;
    }
    FinishParity(a, b, kQVectors, kQColumns, raw + kParityQAt);
}

// The parity is built twice, for AVX2 and for the baseline, and picked once
// at start-up. Not by target clones: their ifunc resolvers run before the
// sanitizer runtimes are ready and crash instrumented builds.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void ParityPAvx2(uint8_t* raw) { ParityPBody(raw); }
__attribute__((target("avx2"))) void ParityQAvx2(uint8_t* raw) { ParityQBody(raw); }
void ParityPBase(uint8_t* raw) { ParityPBody(raw); }
void ParityQBase(uint8_t* raw) { ParityQBody(raw); }
const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}();
void ParityP(uint8_t* raw) { kHaveAvx2 ? ParityPAvx2(raw) : ParityPBase(raw); }
void ParityQ(uint8_t* raw) { kHaveAvx2 ? ParityQAvx2(raw) : ParityQBase(raw); }
#else
void ParityP(uint8_t* raw) { ParityPBody(raw); }
void ParityQ(uint8_t* raw) { ParityQBody(raw); }
#endif

// --- Scrambler (ECMA-130 Annex B) --------------------------------------

constexpr std::array<uint8_t, kRawSectorSize> MakeScrambleTable() {
    std::array<uint8_t, kRawSectorSize> t{};
    uint32_t reg = 1;  // x^15 + x + 1, started at 1; the sync is left clear
    for (size_t i = kHeaderAt; i < kRawSectorSize; ++i) {
        uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            byte |= uint8_t((reg & 1) << bit);
            const uint32_t feedback = (reg ^ (reg >> 1)) & 1;
            reg = (reg >> 1) | (feedback << 14);
        }
        t[i] = byte;
    }
    return t;
}
constexpr std::array<uint8_t, kRawSectorSize> kScramble = MakeScrambleTable();

inline uint64_t SwapPairs8(uint64_t x) {
    return ((x & 0x00FF00FF00FF00FFULL) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFULL);
}

// --- Sector pieces -----------------------------------------------------

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

inline uint8_t ToBcd(uint32_t v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }

void PutHeader(uint8_t* raw, uint32_t address, uint8_t mode) {
    raw[kHeaderAt + 0] = ToBcd(address / 4500);
    raw[kHeaderAt + 1] = ToBcd(address % 4500 / 75);
    raw[kHeaderAt + 2] = ToBcd(address % 75);
    raw[kHeaderAt + 3] = mode;
}

// Both copies of the sub-mode byte must say Form 2, or readers take the
// sector for Form 1 and its data for damaged.
void MarkForm2(uint8_t* subHeader) {
    subHeader[2] |= kSubModeForm2;
    subHeader[6] |= kSubModeForm2;
}

inline bool IsForm2(const uint8_t* subHeader) { return (subHeader[2] & kSubModeForm2) != 0; }

enum class Family { None, Mode1, Mode2, Form1, Form2, Mixed };

Family FamilyOf(SectorType type) {
    switch (type) {
    case kSectorMode1Data: case kSectorMode1Cooked: case kSectorMode1Raw: return Family::Mode1;
    case kSectorMode2: case kSectorMode2Raw: return Family::Mode2;
    case kSectorForm1Data: case kSectorForm1SubHeader: case kSectorForm1Raw: return Family::Form1;
    case kSectorForm2Data: case kSectorForm2SubHeader: case kSectorForm2Cooked:
    case kSectorForm2Raw: return Family::Form2;
    case kSectorMixed: case kSectorMixedCooked: case kSectorMixedRaw: return Family::Mixed;
    default: return Family::None;
    }
}

void EncodeMode1(uint8_t* raw, uint32_t address) {
    std::memcpy(raw, kSync, sizeof kSync);
    PutHeader(raw, address, 1);
    SectEdc(raw, kMode1EdcAt);
    std::memset(raw + kMode1ZeroAt, 0, kParityPAt - kMode1ZeroAt);
    ParityP(raw);
    ParityQ(raw);
}

void EncodeForm1(uint8_t* raw, uint32_t address) {
    std::memcpy(raw, kSync, sizeof kSync);
    // The parity of an XA sector is computed as if the header were zero, so
    // that it stays valid when the header is rewritten.
    std::memset(raw + kHeaderAt, 0, 4);
    SectEdc(raw + kSubHeaderAt, kForm1EdcAt - kSubHeaderAt);
    ParityP(raw);
    ParityQ(raw);
    PutHeader(raw, address, 2);
}

void EncodeForm2(uint8_t* raw, uint32_t address) {
    std::memcpy(raw, kSync, sizeof kSync);
    SectEdc(raw + kSubHeaderAt, kForm2EdcAt - kSubHeaderAt);
    PutHeader(raw, address, 2);
}

// --- Conversion --------------------------------------------------------

// Where one input sector's bytes go in its output sector.
struct Run {
    uint16_t from;  // offset in the input sector
    uint16_t len;   // 0: the pair is not supported
    uint16_t at;    // offset in the output sector
};

constexpr uint32_t kOutSizes[6] = {2048, 2056, 2324, 2332, 2336, 2352};
constexpr Run kNone{0, 0, 0};
constexpr Run Copy(uint16_t n) { return Run{0, n, 0}; }

// Rows: input types 2-13; columns: the output sizes above.
constexpr Run kRuns[12][6] = {
    /* 2 */ {Copy(2048), kNone, kNone, kNone, kNone, {0, 2048, 16}},
    /* 3 */ {{0, 2048, 0}, kNone, kNone, kNone, kNone, {0, 2336, 16}},
    /* 4 */ {{16, 2048, 0}, kNone, kNone, kNone, kNone, Copy(2352)},
    /* 5 */ {kNone, kNone, kNone, kNone, Copy(2336), {0, 2336, 16}},
    /* 6 */ {kNone, kNone, kNone, kNone, {16, 2336, 0}, Copy(2352)},
    /* 7 */ {Copy(2048), {0, 2048, 8}, kNone, kNone, {0, 2048, 8}, {0, 2048, 24}},
    /* 8 */ {{8, 2048, 0}, Copy(2056), kNone, kNone, {0, 2056, 0}, {0, 2056, 16}},
    /* 9 */ {{24, 2048, 0}, {16, 2056, 0}, kNone, kNone, {16, 2336, 0}, Copy(2352)},
    /* 10 */ {kNone, kNone, Copy(2324), {0, 2324, 8}, {0, 2324, 8}, {0, 2324, 24}},
    /* 11 */ {kNone, kNone, {8, 2324, 0}, Copy(2332), {0, 2332, 0}, {0, 2332, 16}},
    /* 12 */ {kNone, kNone, {8, 2324, 0}, {0, 2332, 0}, Copy(2336), {0, 2336, 16}},
    /* 13 */ {kNone, kNone, {24, 2324, 0}, {16, 2332, 0}, {16, 2336, 0}, Copy(2352)},
};

constexpr size_t kInSizes[12] = {2048, 2336, 2352, 2336, 2352, 2048,
                                 2056, 2352, 2324, 2332, 2336, 2352};

// Puts len bytes from src at offset at of an output sector of outSize bytes
// and clears the rest. Moving first keeps this right when out is in.
void Place(uint8_t* out, size_t outSize, size_t at, const uint8_t* src, size_t len) {
    std::memmove(out + at, src, len);
    std::memset(out, 0, at);
    std::memset(out + at + len, 0, outSize - at - len);
}

// Runs place(i) over the sectors in an order that is safe when out is in:
// forwards when outputs are no larger than inputs, else backwards.
template <typename F>
void ForEachSector(uint32_t count, bool backwards, F&& place) {
    if (backwards)
        for (uint32_t i = count; i-- > 0;) place(i);
    else
        for (uint32_t i = 0; i < count; ++i) place(i);
}

size_t ConvertFixed(uint8_t* out, const uint8_t* in, SectorType inType, uint32_t outSize,
                    uint32_t count) {
    size_t col = 0;
    while (col < 6 && kOutSizes[col] != outSize) ++col;
    if (col == 6) return 0;
    const Run run = kRuns[inType - kSectorMode1Data][col];
    if (run.len == 0) return 0;
    const size_t inSize = kInSizes[inType - kSectorMode1Data];
    ForEachSector(count, outSize > inSize, [&](uint32_t i) {
        uint8_t* dst = out + size_t(i) * outSize;
        Place(dst, outSize, run.at, in + size_t(i) * inSize + run.from, run.len);
        // Form 2 user data carries no sub-header; the one made here must
        // still say Form 2.
        if (inType == kSectorForm2Data && run.at >= kSubHeaderSize)
            MarkForm2(dst + run.at - kSubHeaderSize);
    });
    return size_t(count) * outSize;
}

size_t ConvertMixed(uint8_t* out, const uint8_t* in, SectorType inType, uint32_t outSize,
                    bool pack, uint32_t count) {
    // Where each input sector's sub-header is; type 14 has no fixed stride.
    const size_t inStride = inType == kSectorMixedRaw ? kRawSectorSize : 2336;
    const size_t subAt = inType == kSectorMixedRaw ? kSubHeaderAt : 0;
    std::vector<size_t> packedAt;
    if (inType == kSectorMixed) {
        packedAt.resize(count);
        size_t pos = 0;
        for (uint32_t i = 0; i < count; ++i) {
            packedAt[i] = pos;
            pos += IsForm2(in + pos) ? kForm2Packed : kForm1Packed;
        }
    }
    auto source = [&](uint32_t i) {
        return inType == kSectorMixed ? in + packedAt[i] : in + size_t(i) * inStride + subAt;
    };
    auto length = [](const uint8_t* sub) { return IsForm2(sub) ? kForm2Packed : kForm1Packed; };

    if (pack) {
        size_t pos = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* sub = source(i);
            const size_t n = length(sub);
            std::memmove(out + pos, sub, n);
            pos += n;
        }
        return pos;
    }

    if (outSize != kForm2Packed && outSize != 2336 && outSize != kRawSectorSize) return 0;
    const size_t at = outSize == kRawSectorSize ? kSubHeaderAt : 0;
    // Into the same layout the whole sector is kept, EDC and parity with it.
    const bool sameLayout = (inType == kSectorMixedCooked && outSize == 2336) ||
                            (inType == kSectorMixedRaw && outSize == kRawSectorSize);
    const bool backwards = inType == kSectorMixed || outSize > inStride;
    ForEachSector(count, backwards, [&](uint32_t i) {
        uint8_t* dst = out + size_t(i) * outSize;
        if (sameLayout)
            std::memmove(dst, in + size_t(i) * inStride, outSize);
        else
            Place(dst, outSize, at, source(i), length(source(i)));
    });
    return size_t(count) * outSize;
}

}  // namespace

uint32_t SectEdc(uint8_t* data, size_t length) {
    const uint32_t edc = EdcOf(data, length);
    PutLE32(data + length, edc);
    return edc;
}

void SectEccP(uint8_t* raw) { ParityP(raw); }

void SectEccQ(uint8_t* raw) { ParityQ(raw); }

void SectScramble(uint8_t* raw) {
    for (size_t i = 0; i < kRawSectorSize; i += 8)
        Store64(raw + i, SwapPairs8(Load64(raw + i) ^ Load64(kScramble.data() + i)));
}

void SectSwapBytes(uint8_t* out, const uint8_t* in, size_t length) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) Store64(out + i, SwapPairs8(Load64(in + i)));
    for (; i + 2 <= length; i += 2) {
        const uint8_t first = in[i];
        out[i] = in[i + 1];
        out[i + 1] = first;
    }
}

void SectEncodeRaw(uint8_t* raw, SectorType type, uint32_t count, uint32_t address, uint8_t flags) {
    const Family family = FamilyOf(type);
    if (family == Family::None) return;
    for (uint32_t i = 0; i < count; ++i, raw += kRawSectorSize, ++address) {
        if (flags & kSectEncode) {
            switch (family) {
            case Family::Mode1: EncodeMode1(raw, address); break;
            case Family::Mode2:
                std::memcpy(raw, kSync, sizeof kSync);
                PutHeader(raw, address, 2);
                break;
            case Family::Form1: EncodeForm1(raw, address); break;
            case Family::Form2:
                if (type == kSectorForm2Data) MarkForm2(raw + kSubHeaderAt);
                EncodeForm2(raw, address);
                break;
            case Family::Mixed:
                if (IsForm2(raw + kSubHeaderAt))
                    EncodeForm2(raw, address);
                else
                    EncodeForm1(raw, address);
                break;
            case Family::None: break;
            }
        }
        if (flags & kSectScramble) SectScramble(raw);
    }
}

bool SectConvertIsCopy(SectorType inType, uint32_t outSize, uint8_t flags) {
    const Family family = FamilyOf(inType);
    if (family == Family::None || family == Family::Mixed) return false;
    if (outSize == kRawSectorSize && flags != 0) return false;
    size_t col = 0;
    while (col < 6 && kOutSizes[col] != outSize) ++col;
    if (col == 6) return false;
    const Run run = kRuns[inType - kSectorMode1Data][col];
    return run.from == 0 && run.at == 0 && run.len == outSize && kInSizes[inType - kSectorMode1Data] == outSize;
}

size_t SectConvert(uint8_t* out, const uint8_t* in, SectorType inType, uint32_t outSize,
                   uint8_t packMixed, uint32_t count, uint32_t firstAddress, uint8_t flags) {
    const Family family = FamilyOf(inType);
    if (family == Family::None) return 0;
    const bool pack = family == Family::Mixed && packMixed != 0;
    const size_t written = family == Family::Mixed
                               ? ConvertMixed(out, in, inType, outSize, pack, count)
                               : ConvertFixed(out, in, inType, outSize, count);
    if (written != 0 && !pack && outSize == kRawSectorSize && flags != 0)
        SectEncodeRaw(out, inType, count, firstAddress, flags);
    return written;
}

// Sector formatter against independent references: a bit-at-a-time CRC for
// the EDC, parity checked by syndromes in the test's own GF(2^8), the
// scrambler against its own shift register, and a Video CD made by
// vcdimager re-encoded sector by sector.
#include "engine/device/sector_format.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kRaw = 2352;

// --- independent references --------------------------------------------

// CRC-32/CD-ROM-EDC one bit at a time, straight from its polynomial.
uint32_t BitwiseEdc(const uint8_t* p, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
    }
    return crc;
}

uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1 by exponent and log tables.
struct Gf {
    uint8_t exp[512];
    int log[256];
    Gf() {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = exp[i + 255] = uint8_t(x);
            log[x] = i;
            x <<= 1;
            if (x & 0x100) x ^= 0x11D;
        }
        exp[510] = exp[0];
        log[0] = -1;
    }
    uint8_t Mul(uint8_t a, uint8_t b) const { return a && b ? exp[log[a] + log[b]] : 0; }
    uint8_t Pow(int n) const { return exp[n % 255]; }
};
const Gf gf;

// Byte `half` (0 or 1) of word n of the parity area, which starts at byte 12.
uint8_t WordByte(const uint8_t* raw, size_t n, int half) { return raw[12 + 2 * n + half]; }

// Both syndromes of codeword v (parity check rows all-ones and alpha^(len-1-i)).
bool SyndromesZero(const std::vector<uint8_t>& v) {
    uint8_t s0 = 0, s1 = 0;
    const int len = int(v.size());
    for (int i = 0; i < len; ++i) {
        s0 ^= v[i];
        s1 ^= gf.Mul(gf.Pow(len - 1 - i), v[i]);
    }
    return s0 == 0 && s1 == 0;
}

// ECMA-130 Annex A: 43 P vectors of 26 words (43 Mp + Np) and 26 Q vectors
// of 45 words ((44 Mq + 43 Nq) mod 1118, then 1118 + Nq and 1144 + Nq), each
// taken once for the low and once for the high byte of its words.
bool PVectorsValid(const uint8_t* raw) {
    for (int half = 0; half < 2; ++half)
        for (size_t np = 0; np < 43; ++np) {
            std::vector<uint8_t> v;
            for (size_t mp = 0; mp < 26; ++mp) v.push_back(WordByte(raw, 43 * mp + np, half));
            if (!SyndromesZero(v)) return false;
        }
    return true;
}

bool QVectorsValid(const uint8_t* raw) {
    for (int half = 0; half < 2; ++half)
        for (size_t nq = 0; nq < 26; ++nq) {
            std::vector<uint8_t> v;
            for (size_t mq = 0; mq < 43; ++mq)
                v.push_back(WordByte(raw, (44 * mq + 43 * nq) % 1118, half));
            v.push_back(WordByte(raw, 1118 + nq, half));
            v.push_back(WordByte(raw, 1144 + nq, half));
            if (!SyndromesZero(v)) return false;
        }
    return true;
}

void ExpectParityValid(const uint8_t* raw) {
    EXPECT_TRUE(PVectorsValid(raw));
    EXPECT_TRUE(QVectorsValid(raw));
}

// ECMA-130 Annex B scrambler: bit i of the sequence, feedback from the two
// lowest stages of a 15-stage register preset to 1.
Bytes ScramblerSequence(size_t n) {
    Bytes out(n);
    std::array<int, 15> stage{};
    stage[0] = 1;
    for (size_t i = 0; i < n * 8; ++i) {
        const int bit = stage[0];
        out[i / 8] |= uint8_t(bit << (i % 8));
        const int feedback = stage[0] ^ stage[1];
        for (int s = 0; s < 14; ++s) stage[s] = stage[s + 1];
        stage[14] = feedback;
    }
    return out;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

const uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

// --- EDC -----------------------------------------------------------------

TEST(SectEdc, CheckValueAppendedLeastSignificantFirst) {
    uint8_t buf[13] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(SectEdc(buf, 9), 0x6EC2EDC4u);
    EXPECT_EQ(buf[9], 0xC4);
    EXPECT_EQ(buf[10], 0xED);
    EXPECT_EQ(buf[11], 0xC2);
    EXPECT_EQ(buf[12], 0x6E);
}

TEST(SectEdc, MatchesBitwiseCrcAtEveryTailLength) {
    const Bytes data = RandomBytes(2400, 7);
    for (size_t n : {0, 1, 5, 7, 8, 9, 15, 16, 17, 2056, 2064, 2332, 2347}) {
        Bytes buf(data.begin(), data.begin() + n);
        buf.resize(n + 4);
        SectEdc(buf.data(), n);
        EXPECT_EQ(LE32(buf.data() + n), BitwiseEdc(data.data(), n)) << n;
    }
}

// --- parity --------------------------------------------------------------

TEST(SectEcc, ParityOfRandomSectorsHasZeroSyndromes) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        Bytes raw = RandomBytes(kRaw, seed);
        SectEccP(raw.data());
        SectEccQ(raw.data());
        ExpectParityValid(raw.data());
        // One flipped data byte must break them.
        raw[100] ^= 1;
        EXPECT_FALSE(PVectorsValid(raw.data()));
        EXPECT_FALSE(QVectorsValid(raw.data()));
    }
}

TEST(SectEncodeRaw, Mode1SectorIsComplete) {
    // Zero user data at address 150: header 00 02 00 01.
    Bytes raw(kRaw, 0);
    SectConvert(raw.data(), Bytes(2048, 0).data(), kSectorMode1Data, 2352, 0, 1, 150, kSectEncode);
    EXPECT_EQ(0, std::memcmp(raw.data(), kSync, 12));
    EXPECT_EQ(Bytes(raw.begin() + 12, raw.begin() + 16), (Bytes{0x00, 0x02, 0x00, 0x01}));
    EXPECT_EQ(LE32(raw.data() + 2064), BitwiseEdc(raw.data(), 2064));
    ExpectParityValid(raw.data());

    Bytes data = RandomBytes(kRaw, 3);
    SectEncodeRaw(data.data(), kSectorMode1Raw, 1, 1234, kSectEncode);
    EXPECT_EQ(LE32(data.data() + 2064), BitwiseEdc(data.data(), 2064));
    EXPECT_EQ(Bytes(data.begin() + 2068, data.begin() + 2076), Bytes(8, 0));
    ExpectParityValid(data.data());
}

TEST(SectEncodeRaw, Form1ParityIgnoresTheHeader) {
    Bytes raw = RandomBytes(kRaw, 4);
    raw[18] = raw[22] = 0x08;  // Form 1 sub-mode
    SectEncodeRaw(raw.data(), kSectorForm1Raw, 1, 300, kSectEncode);
    EXPECT_EQ(raw[15], 2);
    EXPECT_EQ(LE32(raw.data() + 2072), BitwiseEdc(raw.data() + 16, 2056));
    Bytes zeroHeader = raw;
    std::memset(zeroHeader.data() + 12, 0, 4);
    ExpectParityValid(zeroHeader.data());
}

TEST(SectEncodeRaw, HeaderAddressesAreBcdAndConsecutive) {
    Bytes raw(3 * kRaw, 0);
    const uint32_t first = 12 * 4500 + 34 * 75 + 74;
    SectEncodeRaw(raw.data(), kSectorMode2Raw, 3, first, kSectEncode);
    const uint8_t want[3][4] = {{0x12, 0x34, 0x74, 2}, {0x12, 0x35, 0x00, 2}, {0x12, 0x35, 0x01, 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0, std::memcmp(raw.data() + i * kRaw, kSync, 12));
        EXPECT_EQ(0, std::memcmp(raw.data() + i * kRaw + 12, want[i], 4)) << i;
    }
    // Mode 2 has no EDC or parity: the rest stays as given.
    EXPECT_EQ(Bytes(raw.begin() + 16, raw.begin() + kRaw), Bytes(kRaw - 16, 0));
}

TEST(SectEncodeRaw, TypesWithoutSectorsAreLeftAlone) {
    for (SectorType t : {kSectorWave, kSectorAudio, SectorType(17), SectorType(-1)}) {
        const Bytes before = RandomBytes(kRaw, 9);
        Bytes raw = before;
        SectEncodeRaw(raw.data(), t, 1, 150, kSectEncode | kSectScramble);
        EXPECT_EQ(raw, before) << t;
    }
}

TEST(SectEncodeRaw, ScrambleFlagScramblesAfterEncoding) {
    Bytes a = RandomBytes(kRaw, 10), b = a;
    SectEncodeRaw(a.data(), kSectorMode1Raw, 1, 150, kSectEncode | kSectScramble);
    SectEncodeRaw(b.data(), kSectorMode1Raw, 1, 150, kSectEncode);
    SectScramble(b.data());
    EXPECT_EQ(a, b);
}

// --- whole sectors against an encoder without tables ---------------------

// GF(2^8) product by shift and add, no tables.
uint8_t GfMulPlain(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    for (; b; b >>= 1) {
        if (b & 1) p ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
    }
    return p;
}

uint8_t GfPowPlain(int n) {
    uint8_t x = 1;
    while (n-- > 0) x = GfMulPlain(x, 2);
    return x;
}

// The two check bytes that make both syndromes of v (data then two zero
// places) vanish: p0 + p1 = S0 and alpha p0 + p1 = S1.
void SolveCheckBytes(std::vector<uint8_t>& v) {
    const int n = int(v.size());
    uint8_t s0 = 0, s1 = 0;
    for (int i = 0; i < n - 2; ++i) {
        s0 ^= v[i];
        s1 ^= GfMulPlain(GfPowPlain(n - 1 - i), v[i]);
    }
    uint8_t p0 = 0;
    while (GfMulPlain(p0, 3) != uint8_t(s0 ^ s1)) ++p0;
    v[n - 2] = p0;
    v[n - 1] = uint8_t(s0 ^ p0);
}

// P then Q over bytes 12 onward, each codeword gathered and solved.
void PlainParity(uint8_t* raw) {
    for (int half = 0; half < 2; ++half)
        for (size_t np = 0; np < 43; ++np) {
            std::vector<uint8_t> v(26);
            for (size_t mp = 0; mp < 24; ++mp) v[mp] = raw[12 + 2 * (43 * mp + np) + half];
            SolveCheckBytes(v);
            for (size_t mp = 24; mp < 26; ++mp) raw[12 + 2 * (43 * mp + np) + half] = v[mp];
        }
    for (int half = 0; half < 2; ++half)
        for (size_t nq = 0; nq < 26; ++nq) {
            std::vector<uint8_t> v(45);
            for (size_t mq = 0; mq < 43; ++mq) v[mq] = raw[12 + 2 * ((44 * mq + 43 * nq) % 1118) + half];
            SolveCheckBytes(v);
            raw[12 + 2 * (1118 + nq) + half] = v[43];
            raw[12 + 2 * (1144 + nq) + half] = v[44];
        }
}

void PutLE32Plain(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// One raw sector of the mode or form built from its user bytes.
void PlainEncode(uint8_t* raw, int kind, uint32_t address) {
    std::memcpy(raw, kSync, 12);
    const uint8_t header[4] = {uint8_t((address / 4500 / 10) << 4 | address / 4500 % 10),
                               uint8_t((address / 75 % 60 / 10) << 4 | address / 75 % 60 % 10),
                               uint8_t((address % 75 / 10) << 4 | address % 75 % 10),
                               uint8_t(kind == 1 ? 1 : 2)};
    const bool form2 = kind == 2 && (raw[18] & 0x20);
    if (kind == 1) {
        std::memcpy(raw + 12, header, 4);
        PutLE32Plain(raw + 2064, BitwiseEdc(raw, 2064));
        std::memset(raw + 2068, 0, 8);
        PlainParity(raw);
    } else if (form2) {
        PutLE32Plain(raw + 2348, BitwiseEdc(raw + 16, 2332));
        std::memcpy(raw + 12, header, 4);
    } else {
        std::memset(raw + 12, 0, 4);
        PutLE32Plain(raw + 2072, BitwiseEdc(raw + 16, 2056));
        PlainParity(raw);
        std::memcpy(raw + 12, header, 4);
    }
}

// The fast EDC and parity must give the very bytes of the plain encoder:
// random user data, sub-modes of both forms, addresses across the disc.
TEST(SectEncodeRaw, SameBytesAsAnEncoderWithoutTables) {
    struct Case { SectorType type; int kind; };
    const Case cases[] = {{kSectorMode1Raw, 1}, {kSectorForm1Raw, 2}, {kSectorForm2Raw, 2},
                          {kSectorMixedRaw, 2}};
    constexpr uint32_t kCount = 12;
    for (const Case& c : cases) {
        Bytes raw = RandomBytes(kCount * kRaw, 40 + c.type);
        for (uint32_t i = 0; i < kCount; ++i) {
            uint8_t* sub = raw.data() + i * kRaw + 16;
            const bool form2 = c.type == kSectorForm2Raw || (c.type == kSectorMixedRaw && i % 2);
            sub[2] = sub[6] = uint8_t(form2 ? 0x20 : 0x08);
        }
        Bytes want = raw;
        const uint32_t first = 150 + 7919 * uint32_t(c.type);
        for (uint32_t i = 0; i < kCount; ++i) PlainEncode(want.data() + i * kRaw, c.kind, first + i);
        SectEncodeRaw(raw.data(), c.type, kCount, first, kSectEncode);
        for (uint32_t i = 0; i < kCount; ++i)
            EXPECT_EQ(0, std::memcmp(raw.data() + i * kRaw, want.data() + i * kRaw, kRaw))
                << "type " << c.type << " sector " << i;
    }
}

// --- the Form 2 sub-header of data given without one ---------------------

// Form 2 user data has no sub-header; a zero one would mark the sector
// Form 1, and a reader would then check the Form 2 data against Form 1 EDC
// and parity. Every output that carries a sub-header says Form 2.
TEST(SectConvert, Form2UserDataGetsAForm2SubHeader) {
    const Bytes data = RandomBytes(2324, 11);
    struct Case { uint32_t outSize; size_t subAt; uint8_t flags; };
    for (const Case& c : {Case{2332, 0, 0}, Case{2336, 0, 0}, Case{2352, 16, 0},
                          Case{2352, 16, kSectEncode}}) {
        Bytes out(c.outSize, 0xEE);
        ASSERT_EQ(SectConvert(out.data(), data.data(), kSectorForm2Data, c.outSize, 0, 1, 150, c.flags),
                  c.outSize);
        EXPECT_EQ(Bytes(out.begin() + c.subAt, out.begin() + c.subAt + 8),
                  (Bytes{0, 0, 0x20, 0, 0, 0, 0x20, 0}))
            << c.outSize;
        if (c.flags) {
            EXPECT_EQ(LE32(out.data() + 2348), BitwiseEdc(out.data() + 16, 2332));
        }
    }
    Bytes raw(kRaw, 0);
    SectEncodeRaw(raw.data(), kSectorForm2Data, 1, 150, kSectEncode);
    EXPECT_EQ(raw[18], 0x20);
    EXPECT_EQ(raw[22], 0x20);
}

// --- conversion between layouts ------------------------------------------

// Where each layout sits in a raw sector of its mode or form.
struct Layout { SectorType type; uint32_t at; uint32_t size; int family; };
const Layout kLayouts[] = {
    {kSectorMode1Data, 16, 2048, 1},      {kSectorMode1Cooked, 16, 2336, 1},
    {kSectorMode1Raw, 0, 2352, 1},        {kSectorMode2, 16, 2336, 2},
    {kSectorMode2Raw, 0, 2352, 2},        {kSectorForm1Data, 24, 2048, 3},
    {kSectorForm1SubHeader, 16, 2056, 3}, {kSectorForm1Raw, 0, 2352, 3},
    {kSectorForm2Data, 24, 2324, 4},      {kSectorForm2SubHeader, 16, 2332, 4},
    {kSectorForm2Cooked, 16, 2336, 4},    {kSectorForm2Raw, 0, 2352, 4},
};

// The output sizes each family converts to, and where they start in the raw sector.
struct Output { uint32_t size; uint32_t at; };
std::vector<Output> OutputsOf(int family) {
    switch (family) {
    case 1: return {{2048, 16}, {2352, 0}};
    case 2: return {{2336, 16}, {2352, 0}};
    case 3: return {{2048, 24}, {2056, 16}, {2336, 16}, {2352, 0}};
    default: return {{2324, 24}, {2332, 16}, {2336, 16}, {2352, 0}};
    }
}

// Three encoded raw sectors of the family, addresses 150-152.
Bytes ReferenceSectors(int family, uint32_t seed) {
    Bytes raw = RandomBytes(3 * kRaw, seed);
    const SectorType type[] = {kSectorMode1Raw, kSectorMode1Raw, kSectorMode2Raw, kSectorForm1Raw,
                               kSectorForm2Raw};
    // The sub-headers that layouts without one get: zero for Form 1, the
    // Form 2 bit alone for Form 2.
    for (int i = 0; i < 3 && family >= 3; ++i) {
        const uint8_t mode = family == 4 ? 0x20 : 0;
        const uint8_t sub[8] = {0, 0, mode, 0, 0, 0, mode, 0};
        std::memcpy(raw.data() + i * kRaw + 16, sub, 8);
    }
    SectEncodeRaw(raw.data(), type[family], 3, 150, kSectEncode);
    return raw;
}

Bytes Slice(const Bytes& raw, uint32_t at, uint32_t size) {
    Bytes out;
    for (int i = 0; i < 3; ++i)
        out.insert(out.end(), raw.begin() + i * kRaw + at, raw.begin() + i * kRaw + at + size);
    return out;
}

TEST(SectConvert, EveryLayoutPairOfAFamily) {
    for (const Layout& in : kLayouts) {
        const Bytes raw = ReferenceSectors(in.family, 100 + in.type);
        const Bytes input = Slice(raw, in.at, in.size);
        for (const Output& o : OutputsOf(in.family)) {
            // What the output shows of the raw sector: what the input holds,
            // zero where it holds nothing.
            Bytes want(3 * o.size, 0);
            for (int i = 0; i < 3; ++i)
                for (uint32_t k = 0; k < o.size; ++k) {
                    const uint32_t pos = o.at + k;
                    if (pos >= in.at && pos < in.at + in.size)
                        want[i * o.size + k] = raw[i * kRaw + pos];
                }
            if (in.type == kSectorForm2Data && o.at <= 16)
                for (int i = 0; i < 3; ++i) want[i * o.size + 16 - o.at + 2] = want[i * o.size + 16 - o.at + 6] = 0x20;

            SCOPED_TRACE("type " + std::to_string(in.type) + " to " + std::to_string(o.size));
            Bytes out(3 * o.size, 0xEE);
            ASSERT_EQ(SectConvert(out.data(), input.data(), in.type, o.size, 0, 3, 150, 0), 3 * o.size);
            EXPECT_EQ(out, want);

            // The same in one buffer, growing or shrinking.
            Bytes shared(3 * std::max(o.size, in.size), 0xEE);
            std::copy(input.begin(), input.end(), shared.begin());
            SectConvert(shared.data(), shared.data(), in.type, o.size, 0, 3, 150, 0);
            EXPECT_EQ(Bytes(shared.begin(), shared.begin() + 3 * o.size), want);

            if (o.size == kRaw) {
                // Encoding rebuilds the whole reference: headers 150-152,
                // EDC and parity from the data alone.
                ASSERT_EQ(SectConvert(out.data(), input.data(), in.type, o.size, 0, 3, 150, kSectEncode),
                          3 * kRaw);
                EXPECT_EQ(out, raw);
            }
        }
    }
}

// SectConvertIsCopy says so exactly where the conversion gives every byte
// of random input back unchanged, flags or none.
TEST(SectConvert, IsCopyWhereTheOutputIsTheInput) {
    const uint32_t sizes[] = {2048, 2056, 2324, 2332, 2336, 2352};
    int copies = 0;
    for (const Layout& in : kLayouts) {
        const SectorType type = in.type;
        const int t = in.type;
        const Bytes input = RandomBytes(3 * in.size, 40 + t);
        for (const uint32_t size : sizes)
            for (const uint8_t flags : {uint8_t(0), uint8_t(kSectEncode)}) {
                SCOPED_TRACE("type " + std::to_string(t) + " to " + std::to_string(size) + " flags " +
                             std::to_string(flags));
                Bytes out(3 * size, 0xEE);
                const size_t made = SectConvert(out.data(), input.data(), type, size, 0, 3, 150, flags);
                const bool same = made == input.size() && out == input;
                EXPECT_EQ(SectConvertIsCopy(type, size, flags), same);
                copies += same;
            }
    }
    EXPECT_GT(copies, 0);
    for (const SectorType mixed : {kSectorMixed, kSectorMixedCooked, kSectorMixedRaw})
        EXPECT_FALSE(SectConvertIsCopy(mixed, 2352, 0));
}

TEST(SectConvert, PairsAcrossFamiliesAreRefused) {
    struct Case { SectorType type; uint32_t outSize; };
    const Case cases[] = {
        {kSectorMode1Data, 2336}, {kSectorMode1Cooked, 2336}, {kSectorMode1Raw, 2056},
        {kSectorMode2, 2048},     {kSectorMode2Raw, 2324},    {kSectorForm1Data, 2324},
        {kSectorForm1SubHeader, 2332}, {kSectorForm2Data, 2048}, {kSectorForm2Raw, 2056},
        {kSectorForm1Raw, 2340},  {kSectorAudio, 2352},       {kSectorWave, 2352},
        {SectorType(17), 2352},   {kSectorMixed, 2048},       {kSectorMixedRaw, 2056},
    };
    for (const Case& c : cases) {
        Bytes out(kRaw, 0xEE);
        const Bytes in(kRaw, 1);
        EXPECT_EQ(SectConvert(out.data(), in.data(), c.type, c.outSize, 0, 1, 150, kSectEncode), 0u)
            << c.type << " to " << c.outSize;
        EXPECT_EQ(out, Bytes(kRaw, 0xEE));
    }
}

TEST(SectConvert, Form1DataToRawWithoutFlagsLeavesTheHeadZero) {
    const Bytes data = RandomBytes(2048, 12);
    Bytes out(kRaw, 0xEE);
    ASSERT_EQ(SectConvert(out.data(), data.data(), kSectorForm1Data, 2352, 0, 1, 150, 0), kRaw);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 24), Bytes(24, 0));
    EXPECT_EQ(Bytes(out.begin() + 24, out.begin() + 2072), data);
    EXPECT_EQ(Bytes(out.begin() + 2072, out.end()), Bytes(kRaw - 2072, 0));
}

// --- mixed forms ---------------------------------------------------------

struct MixedFixture {
    Bytes raw;     // Form 1, Form 2, Form 1, encoded at 150-152
    Bytes packed;  // sub-header and data of each, back to back
    Bytes cooked;  // bytes 16-2351 of each
    MixedFixture() : raw(RandomBytes(3 * kRaw, 13)) {
        const uint8_t modes[3] = {0x08, 0x20 | 0x40, 0x08};
        for (int i = 0; i < 3; ++i) {
            uint8_t* s = raw.data() + i * kRaw;
            const uint8_t sub[8] = {1, 1, modes[i], 0, 1, 1, modes[i], 0};
            std::memcpy(s + 16, sub, 8);
        }
        SectEncodeRaw(raw.data(), kSectorMixedRaw, 3, 150, kSectEncode);
        for (int i = 0; i < 3; ++i) {
            const auto s = raw.begin() + i * kRaw;
            packed.insert(packed.end(), s + 16, s + 16 + (i == 1 ? 2332 : 2056));
            cooked.insert(cooked.end(), s + 16, s + kRaw);
        }
    }
    const Bytes& Input(SectorType t) const {
        return t == kSectorMixed ? packed : t == kSectorMixedCooked ? cooked : raw;
    }
};

TEST(SectConvert, MixedFormsPackAndUnpack) {
    const MixedFixture m;
    ASSERT_EQ(LE32(m.raw.data() + kRaw + 2348), BitwiseEdc(m.raw.data() + kRaw + 16, 2332));
    for (SectorType t : {kSectorMixed, kSectorMixedCooked, kSectorMixedRaw}) {
        SCOPED_TRACE(t);
        const Bytes& in = m.Input(t);
        Bytes out(3 * kRaw, 0xEE);
        // Packing writes the sub-headers and data back to back.
        ASSERT_EQ(SectConvert(out.data(), in.data(), t, 2352, 1, 3, 150, kSectEncode), m.packed.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + m.packed.size()), m.packed);

        // Unpacked and encoded, each sector is rebuilt by its own form.
        ASSERT_EQ(SectConvert(out.data(), in.data(), t, 2352, 0, 3, 150, kSectEncode), 3 * kRaw);
        EXPECT_EQ(out, m.raw);

        // Unpacked in place, the packed input grows backwards safely.
        Bytes shared(3 * kRaw, 0xEE);
        std::copy(in.begin(), in.end(), shared.begin());
        SectConvert(shared.data(), shared.data(), t, 2352, 0, 3, 150, kSectEncode);
        EXPECT_EQ(shared, m.raw);
    }
}

TEST(SectConvert, MixedFormsIntoSmallerSectors) {
    const MixedFixture m;
    // From the packed or raw forms, each sector's sub-header and data at 0
    // of a 2,336-byte sector, the rest zero.
    Bytes want(3 * 2336, 0);
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t n = i == 1 ? 2332 : 2056;
        std::copy(m.packed.begin() + pos, m.packed.begin() + pos + n, want.begin() + i * 2336);
        pos += n;
    }
    for (SectorType t : {kSectorMixed, kSectorMixedRaw}) {
        Bytes out(3 * 2336, 0xEE);
        ASSERT_EQ(SectConvert(out.data(), m.Input(t).data(), t, 2336, 0, 3, 0, 0), 3 * 2336u);
        EXPECT_EQ(out, want) << t;
    }
    // The same layout is kept whole.
    Bytes out(3 * 2336, 0xEE);
    SectConvert(out.data(), m.cooked.data(), kSectorMixedCooked, 2336, 0, 3, 0, 0);
    EXPECT_EQ(out, m.cooked);
}

// --- scrambler and byte order ----------------------------------------------

TEST(SectScramble, SequenceAndByteSwap) {
    Bytes raw(kRaw, 0);
    SectScramble(raw.data());
    // Zero data shows the sequence, each word's bytes swapped.
    const uint8_t first[4] = {0x01, 0x80, 0x00, 0x60};
    EXPECT_EQ(raw[12], first[1]);
    EXPECT_EQ(raw[13], first[0]);
    EXPECT_EQ(raw[14], first[3]);
    EXPECT_EQ(raw[15], first[2]);
    const Bytes seq = ScramblerSequence(kRaw - 12);
    for (size_t i = 12; i < kRaw; i += 2) {
        ASSERT_EQ(raw[i], seq[i + 1 - 12]) << i;
        ASSERT_EQ(raw[i + 1], seq[i - 12]) << i;
    }
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 12), Bytes(12, 0));

    // Data: the byte at an even position comes from the odd one after it.
    const Bytes data = RandomBytes(kRaw, 14);
    Bytes s = data;
    SectScramble(s.data());
    for (size_t i = 0; i < kRaw; i += 2) {
        const uint8_t k0 = i < 12 ? 0 : seq[i - 12], k1 = i < 12 ? 0 : seq[i + 1 - 12];
        ASSERT_EQ(s[i], data[i + 1] ^ k1) << i;
        ASSERT_EQ(s[i + 1], data[i] ^ k0) << i;
    }
}

TEST(SectSwapBytes, InPlaceAndCopiedOddTailLeftAlone) {
    const Bytes data = RandomBytes(23, 15);
    Bytes out(23, 0xEE);
    SectSwapBytes(out.data(), data.data(), data.size());
    Bytes same = data;
    SectSwapBytes(same.data(), same.data(), same.size());
    for (size_t i = 0; i + 1 < 23; i += 2) {
        EXPECT_EQ(out[i], data[i + 1]);
        EXPECT_EQ(out[i + 1], data[i]);
    }
    EXPECT_EQ(out[22], 0xEE);
    EXPECT_EQ(Bytes(same.begin(), same.begin() + 22), Bytes(out.begin(), out.begin() + 22));
    EXPECT_EQ(same[22], data[22]);
}

// --- a Video CD made by vcdimager ------------------------------------------

class VcdImagerDisc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char dir[] = "sector_format_vcd.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = std::filesystem::absolute(dir).string();
        const std::string cmd =
            "cd '" + dir_ + "' && "
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=1:size=352x288:rate=25 "
            "-f lavfi -i sine=duration=1 -target pal-vcd out.mpg && "
            "vcdimager -t vcd2 -c x.cue -b x.bin out.mpg > vcdimager.log 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << "ffmpeg and vcdimager must be installed";
        std::ifstream f(dir_ + "/x.bin", std::ios::binary);
        bin_.assign(std::istreambuf_iterator<char>(f), {});
        ASSERT_GT(bin_.size(), 0u);
        ASSERT_EQ(bin_.size() % kRaw, 0u);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static std::string dir_;
    static Bytes bin_;
};
std::string VcdImagerDisc::dir_;
Bytes VcdImagerDisc::bin_;

// vcdimager leaves no sector special on this disc: every one is Mode 2 with
// a Form 1 or Form 2 sub-header and a filled EDC, so all are compared.
TEST_F(VcdImagerDisc, EverySectorRebuiltFromItsSubHeaderAndData) {
    ASSERT_FALSE(bin_.empty());
    const size_t count = bin_.size() / kRaw;
    size_t form1 = 0, form2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* disc = bin_.data() + i * kRaw;
        ASSERT_EQ(disc[15], 2) << "sector " << i;
        const bool isForm2 = disc[18] & 0x20;
        (isForm2 ? form2 : form1)++;
        Bytes out(kRaw, 0xEE);
        const SectorType type = isForm2 ? kSectorForm2SubHeader : kSectorForm1SubHeader;
        // The image starts at disc address 00:02:00.
        ASSERT_EQ(SectConvert(out.data(), disc + 16, type, 2352, 0, 1, uint32_t(150 + i), kSectEncode), kRaw);
        ASSERT_EQ(0, std::memcmp(out.data(), disc, kRaw)) << "sector " << i << (isForm2 ? " Form 2" : " Form 1");
    }
    EXPECT_GT(form1, 100u);
    EXPECT_GT(form2, 100u);
}

TEST_F(VcdImagerDisc, WholeDiscThroughThePackedMixedForms) {
    ASSERT_FALSE(bin_.empty());
    const uint32_t count = uint32_t(bin_.size() / kRaw);
    Bytes packed(bin_.size());
    const size_t n = SectConvert(packed.data(), bin_.data(), kSectorMixedRaw, 2352, 1, count, 0, 0);
    ASSERT_GT(n, 0u);
    Bytes rebuilt(bin_.size(), 0xEE);
    ASSERT_EQ(SectConvert(rebuilt.data(), packed.data(), kSectorMixed, 2352, 0, count, 150, kSectEncode),
              bin_.size());
    EXPECT_TRUE(rebuilt == bin_);
}

}  // namespace

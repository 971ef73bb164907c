#include "platform/hblx/emu/medium_sector.h"

#include <array>
#include <cstring>

namespace hblx {
namespace {

constexpr int32_t kFramesPerDiscTime = 100 * 60 * 75;  // disc time wraps at 100 minutes

constexpr std::array<uint32_t, 256> MakeEdcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i;
        for (int b = 0; b < 8; ++b) v = v & 1 ? (v >> 1) ^ 0xD8018001u : v >> 1;  // reflected 0x8001801B
        t[i] = v;
    }
    return t;
}
constexpr auto kEdcTable = MakeEdcTable();

// GF(2^8) of x^8+x^4+x^3+x^2+1 (ECMA-130 annex A): multiplying by alpha and
// the inverse of 1+alpha, which the two check bytes of each codeword need.
struct GfTables {
    std::array<uint8_t, 256> times2{};
    std::array<uint8_t, 256> divide3{};
};
constexpr GfTables MakeGf() {
    GfTables g;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = (i << 1) ^ (i & 0x80 ? 0x11D : 0);
        g.times2[i] = uint8_t(v);
        g.divide3[i ^ uint8_t(v)] = uint8_t(i);
    }
    return g;
}
constexpr auto kGf = MakeGf();

// One parity family over bytes 12-2351 (header on): `majors` codewords of
// `minors` bytes, walked with the strides of ECMA-130 annex A.
void Parity(uint8_t* sector, uint32_t majors, uint32_t minors, uint32_t majorStride, uint32_t minorStride, uint8_t* out) {
    const uint8_t* src = sector + 12;
    const uint32_t size = majors * minors;
    for (uint32_t major = 0; major < majors; ++major) {
        uint32_t index = (major >> 1) * majorStride + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < minors; ++minor) {
            uint8_t v = src[index];
            index += minorStride;
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            a = kGf.times2[a];
        }
        a = kGf.divide3[kGf.times2[a] ^ b];
        out[major] = a;
        out[major + majors] = a ^ b;
    }
}

}  // namespace

Msf AddressToMsf(int32_t address) {
    int32_t t = (address + kMsfOffset) % kFramesPerDiscTime;
    if (t < 0) t += kFramesPerDiscTime;
    return Msf{uint8_t(t / 4500), uint8_t(t / 75 % 60), uint8_t(t % 75)};
}

int32_t MsfToAddress(Msf msf) {
    int32_t t = msf.minute * 4500 + msf.second * 75 + msf.frame;
    // Times past 90 minutes stand for the lead-in before 00:00:00.
    if (msf.minute >= 90) t -= kFramesPerDiscTime;
    return t - kMsfOffset;
}

uint8_t ToBcd(uint8_t v) { return uint8_t((v / 10) << 4 | v % 10); }

uint32_t CdEdc(std::span<const uint8_t> data) {
    uint32_t edc = 0;
    for (uint8_t b : data) edc = (edc >> 8) ^ kEdcTable[(edc ^ b) & 0xFF];
    return edc;
}

void PutSyncAndHeader(std::span<uint8_t, kRawSector> raw, int32_t address, uint8_t mode) {
    raw[0] = 0x00;
    std::memset(&raw[1], 0xFF, 10);
    raw[11] = 0x00;
    Msf m = AddressToMsf(address);
    raw[12] = ToBcd(m.minute);
    raw[13] = ToBcd(m.second);
    raw[14] = ToBcd(m.frame);
    raw[15] = mode;
}

void BuildMode1Sector(std::span<uint8_t, kRawSector> raw, int32_t address, std::span<const uint8_t, kUserSector> user) {
    PutSyncAndHeader(raw, address, 1);
    std::memcpy(&raw[16], user.data(), kUserSector);
    uint32_t edc = CdEdc(raw.first(2064));
    for (int i = 0; i < 4; ++i) raw[2064 + i] = uint8_t(edc >> (8 * i));  // least significant byte first
    std::memset(&raw[2068], 0, 8);
    Parity(raw.data(), 86, 24, 2, 86, &raw[2076]);   // P: 86 columns
    Parity(raw.data(), 52, 43, 86, 88, &raw[2248]);  // Q: 52 diagonals, over P too
}

void BuildForm1Sector(std::span<uint8_t, kRawSector> raw, int32_t address, std::span<const uint8_t, 2056> data) {
    PutSyncAndHeader(raw, address, 2);
    std::memcpy(&raw[16], data.data(), data.size());
    uint32_t edc = CdEdc(raw.subspan(16, 2056));
    for (int i = 0; i < 4; ++i) raw[2072 + i] = uint8_t(edc >> (8 * i));
    // The parity of a Form 1 sector leaves the header out, so that a
    // sector keeps it when copied to another address.
    uint8_t header[4];
    std::memcpy(header, &raw[12], 4);
    std::memset(&raw[12], 0, 4);
    Parity(raw.data(), 86, 24, 2, 86, &raw[2076]);
    Parity(raw.data(), 52, 43, 86, 88, &raw[2248]);
    std::memcpy(&raw[12], header, 4);
}

void BuildForm2Sector(std::span<uint8_t, kRawSector> raw, int32_t address, std::span<const uint8_t, 2332> data) {
    PutSyncAndHeader(raw, address, 2);
    std::memcpy(&raw[16], data.data(), data.size());
    uint32_t edc = CdEdc(raw.subspan(16, 2332));
    for (int i = 0; i < 4; ++i) raw[2348 + i] = uint8_t(edc >> (8 * i));
}

void BuildMode2ZeroSector(std::span<uint8_t, kRawSector> raw, int32_t address) {
    std::memset(raw.data(), 0, kRawSector);
    PutSyncAndHeader(raw, address, 2);
}

}  // namespace hblx

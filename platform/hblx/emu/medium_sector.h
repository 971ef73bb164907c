// Raw CD sectors as ECMA-130 lays them out: the 2,352 bytes of a frame's
// data with sync, header (BCD minutes, seconds, frames and the mode), and for
// Mode 1 the EDC and the P and Q parity of the Reed-Solomon product code.
//
// The medium keeps data tracks loaded from images of user data as those user
// bytes and builds the raw sector only when a reader asks for it; these are
// the functions that build it. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace hblx {

constexpr size_t kRawSector = 2352;
constexpr size_t kUserSector = 2048;
constexpr int32_t kMsfOffset = 150;  // address 0 is disc time 00:02:00

struct Msf {
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t frame = 0;
};
// Disc time of an address (address + 150), binary; negative disc times wrap
// as the lead-in does, from 99:59:74 down.
Msf AddressToMsf(int32_t address);
int32_t MsfToAddress(Msf msf);
uint8_t ToBcd(uint8_t v);

// Sync pattern and header (ECMA-130 14.2, 14.3) with the BCD disc time.
void PutSyncAndHeader(std::span<uint8_t, kRawSector> raw, int32_t address, uint8_t mode);
// A whole Mode 1 sector around 2,048 bytes of user data: sync, header, user
// data, EDC over bytes 0-2063, zeros, P and Q parity.
void BuildMode1Sector(std::span<uint8_t, kRawSector> raw, int32_t address, std::span<const uint8_t, kUserSector> user);
// CD-ROM XA sectors (ECMA-130 14.5 with the XA sub-header): `data` is the
// 8-byte sub-header and the user data, 2,056 bytes for Form 1 (EDC and the
// P and Q parity computed with the header taken as zero) and 2,332 for
// Form 2 (EDC only, after the user data).
void BuildForm1Sector(std::span<uint8_t, kRawSector> raw, int32_t address, std::span<const uint8_t, 2056> data);
void BuildForm2Sector(std::span<uint8_t, kRawSector> raw, int32_t address, std::span<const uint8_t, 2332> data);
// A Mode 2 sector of zeros past its header, as a pregap of a Mode 2 track holds.
void BuildMode2ZeroSector(std::span<uint8_t, kRawSector> raw, int32_t address);

// The CD-ROM EDC (ECMA-130 14.3): CRC-32 of x^32+x^31+x^16+x^15+x^4+x^3+x+1,
// least significant bit first, no inversion.
uint32_t CdEdc(std::span<const uint8_t> data);

}  // namespace hblx

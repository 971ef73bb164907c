// CD sector formatter: converts sectors between the layouts that files,
// drives and comparisons use, and builds complete raw 2,352-byte sectors
// per ECMA-130 (sync, header, EDC, Reed-Solomon product code, scrambler)
// and the CD-ROM XA forms.
//
// Pure functions over caller-owned buffers; no state beyond constant tables,
// so every function may be called from any thread at the same time.
#pragma once

#include <cstddef>
#include <cstdint>

// The layout of a source's sectors, with its natural size.
enum SectorType : int32_t {
    kSectorWave = 0,            // Wave file: audio after its header
    kSectorAudio = 1,           // raw audio, 2,352
    kSectorMode1Data = 2,       // 2,048
    kSectorMode1Cooked = 3,     // Mode 1 after the header, 2,336
    kSectorMode1Raw = 4,        // 2,352
    kSectorMode2 = 5,           // Mode 2 after the header, 2,336
    kSectorMode2Raw = 6,        // 2,352
    kSectorForm1Data = 7,       // 2,048
    kSectorForm1SubHeader = 8,  // sub-header and data, 2,056
    kSectorForm1Raw = 9,        // 2,352
    kSectorForm2Data = 10,      // 2,324
    kSectorForm2SubHeader = 11, // sub-header and data, 2,332
    kSectorForm2Cooked = 12,    // Form 2 after the header, 2,336
    kSectorForm2Raw = 13,       // 2,352
    kSectorMixed = 14,          // packed: 2,056 or 2,332 by each sub-header
    kSectorMixedCooked = 15,    // mixed forms after the header, 2,336
    kSectorMixedRaw = 16,       // 2,352
};

// Flags of SectEncodeRaw and SectConvert.
enum SectFlag : uint8_t {
    kSectEncode = 1,    // sync, header, EDC and parity
    kSectScramble = 2,  // then the scrambler (with its byte swap)
};

inline constexpr size_t kRawSectorSize = 2352;

// Converts count sectors of type inType into sectors of outSize bytes
// (2,048, 2,056, 2,324, 2,332, 2,336 or 2,352), zeroing what the input does
// not cover. Mixed forms (14-16) are written back to back when packMixed is
// set. A 2,352-byte output is completed by SectEncodeRaw when flags are
// given, the first sector carrying header address firstAddress.
// Returns the bytes written, 0 when the pair is not supported. out may be
// in itself; otherwise the two must not overlap.
size_t SectConvert(uint8_t* out, const uint8_t* in, SectorType inType, uint32_t outSize,
                   uint8_t packMixed, uint32_t count, uint32_t firstAddress, uint8_t flags);

// True when SectConvert of inType into outSize-byte sectors with these
// flags gives every input byte back unchanged (mixed forms aside), so that
// the input can stand for the output.
bool SectConvertIsCopy(SectorType inType, uint32_t outSize, uint8_t flags);

// Completes count raw sectors in place: with kSectEncode the sync, header
// (address as BCD minutes, seconds, frames; callers add the 150-sector
// offset), EDC and parity of the type's mode or form; with kSectScramble
// the scrambler afterwards. Types 0, 1 and above 16 are left alone.
void SectEncodeRaw(uint8_t* raw, SectorType type, uint32_t count, uint32_t address, uint8_t flags);

// Writes the CD-ROM EDC of data[0, length) at data[length], least
// significant byte first, and returns it. The EDC is a CRC-32 with the
// polynomial 0x8001801B taken least significant bit first, no inversions.
uint32_t SectEdc(uint8_t* data, size_t length);

// P parity (bytes 2076-2247) and Q parity (bytes 2248-2351) of a raw sector,
// computed over bytes 12 onward. Q covers P, so P comes first.
void SectEccP(uint8_t* raw);
void SectEccQ(uint8_t* raw);

// XORs bytes 12-2351 with the ECMA-130 scrambler sequence and swaps the two
// bytes of every 16-bit word, as the drives that take scrambled data want.
void SectScramble(uint8_t* raw);

// Swaps the bytes of every 16-bit word (disc audio to Wave order and back);
// out may be in. An odd last byte is left alone.
void SectSwapBytes(uint8_t* out, const uint8_t* in, size_t length);

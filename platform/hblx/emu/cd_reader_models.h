// The CD-ROM readers the emulator offers, one per way the engine sets up a
// source drive: each names the INQUIRY strings the engine keys on and the
// vendor parts of its command set (which digital-audio read it answers,
// which vendor mode page it keeps, what its density codes mean).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace hblx {

// Digital-audio reads a reader answers besides READ(10) at 2,352 bytes.
enum AudioRead : uint8_t {
    kAudioReadD8 = 1,     // READ CD-DA (0xD8, 12 bytes)
    kAudioReadD4Ten = 2,  // vendor READ CD-DA (0xD4, 10 bytes)
    kAudioReadD4 = 4,     // vendor READ CD-DA (0xD4, 12 bytes)
    kAudioReadCd = 8,     // READ CD (0xBE)
};

enum class VendorPage : uint8_t {
    None,
    Speed31,     // 0x31: byte 2 a speed index, the default the highest
    Toshiba20,   // 0x20: kept and given back, nothing in it is changeable
    Speed20,     // 0x20: byte 2 the speed, one of the changeable bits 1, 2, 4
};

struct ReaderModel {
    std::string_view name;  // the bus file's model = ...
    std::string_view vendor, product, revision;
    uint8_t audioReads = 0;
    VendorPage page = VendorPage::None;
    uint8_t speed = 0;            // the vendor page's default speed byte
    uint8_t changeableSpeed = 0;  // its changeable mask
    // Density codes in the block descriptor choose what READ(10) returns:
    // 0x82 audio, 0x83 Mode 1, 0x81 other modes. Other readers take 0 only.
    bool densityCodes = false;
    bool blocks2336 = true;  // a block length of 2,336 is accepted
};

std::span<const ReaderModel> ReaderModels();

}  // namespace hblx

// Operation codes of the standard commands the emulated devices answer
// (SCSI-2 and MMC), in one place; vendor opcodes stay with their family.
#pragma once

#include <cstdint>

namespace hblx::op {

enum : uint8_t {
    kTestUnitReady = 0x00,
    kRequestSense = 0x03,
    kRead6 = 0x08,
    kWrite6 = 0x0A,
    kSeek6 = 0x0B,
    kInquiry = 0x12,
    kModeSelect6 = 0x15,
    kModeSense6 = 0x1A,
    kStartStopUnit = 0x1B,
    kPreventAllow = 0x1E,
    kReadCapacity = 0x25,
    kRead10 = 0x28,
    kWrite10 = 0x2A,
    kSeek10 = 0x2B,
    kSynchronizeCache = 0x35,
    kReadSubChannel = 0x42,
    kReadToc = 0x43,
    kPlayAudio10 = 0x45,
    kPlayAudioMsf = 0x47,
    kPauseResume = 0x4B,
    kReadDiscInformation = 0x51,
    kModeSelect10 = 0x55,
    kModeSense10 = 0x5A,
    kPlayAudio12 = 0xA5,
    kReadCd = 0xBE,
    kReadCdDa = 0xD8,
};

}  // namespace hblx::op

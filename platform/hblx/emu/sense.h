// Sense data in the fixed format (SCSI-2 8.2.14): response code 0x70, the
// sense key in byte 2, the additional length in byte 7, ASC in byte 12 and
// ASCQ in byte 13. The codes devices answer most are named here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hblx {

struct SenseCode {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    bool operator==(const SenseCode&) const = default;
};

namespace sense {
constexpr SenseCode kNoSense{0x00, 0x00, 0x00};
constexpr SenseCode kBecomingReady{0x02, 0x04, 0x01};
constexpr SenseCode kMediumNotPresent{0x02, 0x3A, 0x00};
constexpr SenseCode kUnrecoveredReadError{0x03, 0x11, 0x00};
constexpr SenseCode kInvalidOpcode{0x05, 0x20, 0x00};
constexpr SenseCode kLbaOutOfRange{0x05, 0x21, 0x00};
constexpr SenseCode kInvalidFieldInCdb{0x05, 0x24, 0x00};
constexpr SenseCode kPowerOnReset{0x06, 0x29, 0x00};
constexpr SenseCode kWriteError{0x03, 0x0C, 0x00};
constexpr SenseCode kWriteProtected{0x07, 0x27, 0x00};
constexpr SenseCode kMediumChanged{0x06, 0x28, 0x00};
}  // namespace sense

constexpr size_t kFixedSenseLength = 18;

std::array<uint8_t, kFixedSenseLength> BuildSense(SenseCode code);
// Reads the key, ASC and ASCQ back out of fixed-format sense bytes.
SenseCode ParseSense(const uint8_t* bytes, size_t length);

}  // namespace hblx

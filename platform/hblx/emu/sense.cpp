/*
 * Packs key, ASC and ASCQ into zeroed fixed-format bytes and reads them back.
 */
#include "platform/hblx/emu/sense.h"

namespace hblx {

std::array<uint8_t, kFixedSenseLength> BuildSense(SenseCode code) {
    std::array<uint8_t, kFixedSenseLength> s{};
    s[0] = 0x70;  // current error, fixed format
    s[2] = code.key & 0x0F;
    s[7] = kFixedSenseLength - 8;  // additional sense length
    s[12] = code.asc;
    s[13] = code.ascq;
    return s;
}

SenseCode ParseSense(const uint8_t* bytes, size_t length) {
    SenseCode c;
    // Each field has its own length check, so truncated sense leaves missing codes zero.
    if (length > 2) c.key = bytes[2] & 0x0F;
    if (length > 12) c.asc = bytes[12];
    if (length > 13) c.ascq = bytes[13];
    return c;
}

}  // namespace hblx

/*
 * Reads the decimal numbers of the bus file.
 */
#include "platform/hblx/emu/device_entry.h"

namespace hblx {

Result<uint64_t> ParseNumber(std::string_view text, uint64_t max) {
    if (text.empty()) return Fail("a number is missing");
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return Fail("\"" + std::string(text) + "\" is not a number");
        uint64_t digit = uint64_t(c - '0');
        // Tested before multiplying, so v cannot wrap. With max 255, v 25 and digit 6, the limit
        // is 24 and 256 is refused.
        if (digit > max || v > (max - digit) / 10) return Fail(std::string(text) + " is greater than " + std::to_string(max));
        v = v * 10 + digit;
    }
    return v;
}

}  // namespace hblx

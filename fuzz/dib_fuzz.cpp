// Sleeve background bitmaps: the BMP decoder on whatever a user names.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/sleeve/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::DecodeDib(std::span<const std::uint8_t>(data, size));
    return 0;
}

// Volume and fades of an audio track (see record_session.h).
#include <algorithm>
#include <cstdint>

#include "engine/device/record_session.h"

namespace {

// Shapes 16-bit audio in place: ApplyVolumeFade picks the sectors that need work, and GainAt gives
// the gain at both edges of each, between which the samples are interpolated. A gain depends only
// on the data sector's number, so a track can be shaped in pieces of differing size.
constexpr int32_t kSamplesPerSector = 1176;  // 16-bit samples in 2,352 bytes

// The gain in percent at the start of data sector g.
int32_t GainAt(int32_t g, int32_t volume, int32_t dataSectors, int32_t fadeIn, int32_t fadeOut) {
    int32_t gain = fadeIn > 0 && g < fadeIn ? int32_t(int64_t(volume) * g / fadeIn) : volume;
    const int32_t fadeStart = dataSectors - fadeOut;
    // The fade-out scales what the fade-in left, so overlapping fades multiply. With volume 80,
    // 1,000 data sectors and fadeOut 100, sector 950 gets 80 - 50 x 80 / 100 = 40.
    if (fadeOut > 0 && g > fadeStart) gain -= int32_t(int64_t(g - fadeStart) * gain / fadeOut);
    return gain;
}

}  // namespace

void ApplyVolumeFade(uint8_t* samples, int32_t volume, int32_t dataSectors, int32_t first,
                     int32_t sectors, int32_t fadeIn, int32_t fadeOut) {
    if (!samples || sectors <= 0) return;
    fadeIn = std::max(fadeIn, 0);
    fadeOut = std::max(fadeOut, 0);
    // Only the track's data are shaped; what follows them is padding.
    const int32_t last = std::min(first + sectors, dataSectors) - 1;
    if (last < first) return;
    if (volume == 100 && first >= fadeIn && last < dataSectors - fadeOut) return;
    for (int32_t g = first; g <= last; ++g) {
        const int32_t start = GainAt(g, volume, dataSectors, fadeIn, fadeOut);
        const int32_t end = GainAt(g + 1, volume, dataSectors, fadeIn, fadeOut);
        if (start == 100 && end == 100) continue;
        uint8_t* sector = samples + size_t(g - first) * 2352;
        for (int32_t j = 0; j < kSamplesPerSector; ++j) {
            const int32_t k = 2 * j + 1;
            // k / 2352 is the middle of sample j within its sector, which avoids a step at sector
            // edges.
            const int64_t gain = start + int64_t(end - start) * k / 2352;
            uint8_t* p = sector + 2 * j;
            const int16_t sample = int16_t(uint16_t(p[0] | p[1] << 8));
            int64_t value = int64_t(sample) * gain / 100;
            // A volume above 100 can leave the 16-bit range: 20,000 at 200 percent gives 40,000,
            // held at 32,767.
            value = std::clamp<int64_t>(value, -32768, 32767);
            const uint16_t out = uint16_t(int16_t(value));
            p[0] = uint8_t(out & 0xFF);
            p[1] = uint8_t(out >> 8);
        }
    }
}

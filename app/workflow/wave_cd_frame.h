// CD-audio frames as both Wave conversions produce them: 16-bit little-endian
// left and right samples at 44,100 Hz. A source at 11,025 or 22,050 Hz is
// brought up by repeating each frame, which is what the recorder expects of
// this program (no filtering), and a mono sample goes to both channels.
#pragma once

#include <cstdint>
#include <cstring>

namespace orv {

inline constexpr uint32_t kCdSampleRate = 44100;
inline constexpr uint32_t kCdFrameBytes = 4;

// Output frames per source frame; 0 for a rate that cannot be converted.
constexpr int CdFrameRepeat(uint32_t sampleRate) {
    switch (sampleRate) {
    case 11025: return 4;
    case 22050: return 2;
    case 44100: return 1;
    default: return 0;
    }
}

// Writes `repeat` copies of the frame and returns the byte after them.
inline uint8_t* PutCdFrames(uint8_t* out, int16_t left, int16_t right, int repeat) {
    const uint8_t frame[4] = {uint8_t(uint16_t(left)), uint8_t(uint16_t(left) >> 8),
                              uint8_t(uint16_t(right)), uint8_t(uint16_t(right) >> 8)};
    for (int i = 0; i < repeat; ++i) std::memcpy(out + 4 * i, frame, 4);
    return out + 4 * repeat;
}

}  // namespace orv

/*
 * Computes only the rectangles and colours of the bands, leaving the painting to the caller.
 */
#include "app/shell/app_gradient.h"

namespace orv {

std::array<GradientBand, 32> GradientBands(int w, int h) {
    // The added 1 makes 32 steps cover the whole width: for w = 310, sx is 11 and 32 * 11 = 352.
    // Later bands can pass the edge, so band 29 has right = -9.
    const int sx = w / 31 + 1;
    const int sy = h / 31 + 1;
    std::array<GradientBand, 32> bands{};
    for (int i = 0; i < 32; ++i) {
        // Band i's corner: i steps up and left of the bottom-right corner.
        const int right = w - i * sx;
        const int bottom = h - i * sy;
        GradientBand& b = bands[static_cast<std::size_t>(i)];
        b.bottomX = 0;
        b.bottomY = bottom - sy;
        b.bottomW = right;
        b.bottomH = sy;
        b.rightX = right - sx;
        b.rightY = 0;
        b.rightW = sx;
        b.rightH = bottom;
        b.red = b.green = static_cast<unsigned char>(255 - 8 * i);
        b.blue = static_cast<unsigned char>(255 - 4 * i);
    }
    return bands;
}

}  // namespace orv

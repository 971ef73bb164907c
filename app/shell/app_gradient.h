// The view's background while no project is open: 32 L-shaped bands from
// white at the bottom right to deep blue (7, 7, 131) at the top left.
#pragma once

#include <array>

namespace orv {

struct GradientBand {
    int bottomX, bottomY, bottomW, bottomH;  // the strip along the bottom
    int rightX, rightY, rightW, rightH;      // the strip along the right
    unsigned char red, green, blue;
};

std::array<GradientBand, 32> GradientBands(int width, int height);

}  // namespace orv

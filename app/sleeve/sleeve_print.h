// Sleeve printing: page 1 the front booklet (13,710 x 6,795 twips, folded
// at 6,855), page 2 the back inlay (8,504 x 6,680 twips, spines at 340 and
// 8,164), each centred on a landscape page and drawn from the project's
// sleeve settings and style layout.
//
// The spine titles read top to bottom in the right spine and bottom to top
// in the left one, each clipped to its whole spine.
#pragma once

#include <string>

#include "app/sleeve/sleeve_canvas.h"

namespace orv {

class COrvProDoc;

inline constexpr int kBookletWidth = 13710, kBookletHeight = 6795, kBookletFold = 6855;
inline constexpr int kInlayWidth = 8504, kInlayHeight = 6680, kInlayLeftSpine = 340, kInlayRightSpine = 8164;
inline constexpr SleeveRect kSpineRect{40, 300, 8464, 6380};

struct SleeveOrigin {
    int x, y;
};
// Where a part of partWidth x partHeight sits on a page of the given size.
SleeveOrigin PlacePart(int pageWidth, int pageHeight, int partWidth, int partHeight);

// Draws page 1 or 2 on a page of the given size in twips; other pages draw
// nothing.
void PrintSleevePage(const COrvProDoc& doc, int page, int pageWidth, int pageHeight, SleeveCanvas& canvas);

}  // namespace orv

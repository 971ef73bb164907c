// What the sleeve printing draws with: one small interface in twips from
// the page's top-left corner, with a back end per output (the toolkit's
// printer, PDF files on cairo, a recording canvas in tests).
#pragma once

#include <string>

#include "app/shell/project_types.h"

namespace orv {

struct Dib;

class SleeveCanvas {
public:
    virtual ~SleeveCanvas() = default;
    virtual void FillRect(const SleeveRect& r, COLORREF colour) = 0;
    // A pen of width 1, solid or dotted.
    virtual void Line(int x1, int y1, int x2, int y2, bool dotted, COLORREF colour) = 0;
    // heightTwips is the cell height; escapement in tenths of a degree,
    // counter-clockwise.
    virtual void SelectFont(const LogFont& font, int heightTwips, int escapement, COLORREF colour) = 0;
    virtual int TextWidth(const std::string& text) = 0;
    virtual int TextHeight() = 0;
    // The text's cell, top-left corner at (x, y), turned by the escapement.
    virtual void Text(int x, int y, const std::string& text) = 0;
    // Clips nest; every push has its pop.
    virtual void PushClip(const SleeveRect& r) = 0;
    virtual void PopClip() = 0;
    // The top-left srcWidth x srcHeight pixels of the picture into dest.
    virtual void Bitmap(const Dib& dib, int srcWidth, int srcHeight, const SleeveRect& dest) = 0;
};

// The canvas's clip for one drawing, removed when it ends.
class ClipScope {
public:
    ClipScope(SleeveCanvas& c, const SleeveRect& r) : m_c(c) { m_c.PushClip(r); }
    ~ClipScope() { m_c.PopClip(); }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    SleeveCanvas& m_c;
};

}  // namespace orv

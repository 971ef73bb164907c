/*
 * Puts the sleeve on cairo. CairoCanvas turns the drawing calls of SleeveCanvas into cairo calls
 * in twips, with y growing downwards, and PrintSleeveToPdf supplies the scaled context, draws both
 * pages and reports whether the file was written. SelectFont has to come before text is measured
 * or drawn, since its metrics, angle and colour are kept for the calls that follow.
 */
#include "app/sleeve/sleeve_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <vector>

#include "app/sleeve/dib.h"
#include "app/sleeve/sleeve_print.h"

namespace orv {

namespace {

void SetColour(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

class CairoCanvas final : public SleeveCanvas {
public:
    explicit CairoCanvas(cairo_t* cr) : m_cr(cr) {}

    void FillRect(const SleeveRect& r, COLORREF colour) override {
        SetColour(m_cr, colour);
        cairo_rectangle(m_cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_fill(m_cr);
    }
    void Line(int x1, int y1, int x2, int y2, bool dotted, COLORREF colour) override {
        cairo_save(m_cr);
        SetColour(m_cr, colour);
        cairo_set_line_width(m_cr, 10);  // half a point
        if (dotted) {
            const double dash[] = {20, 40};
            cairo_set_dash(m_cr, dash, 2, 0);
        }
        cairo_move_to(m_cr, x1, y1);
        cairo_line_to(m_cr, x2, y2);
        cairo_stroke(m_cr);
        cairo_restore(m_cr);
    }
    void SelectFont(const LogFont& f, int heightTwips, int escapement, COLORREF colour) override {
        cairo_select_font_face(m_cr, f.lfFaceName.empty() ? "Arial" : f.lfFaceName.c_str(),
                               f.lfItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                               f.lfWeight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        // The height is the cell's, ascent and descent together.
        cairo_set_font_size(m_cr, 1000);
        cairo_font_extents_t e;
        cairo_font_extents(m_cr, &e);
        const double cell = e.ascent + e.descent;
        const double size = cell > 0 ? std::abs(heightTwips) * 1000.0 / cell : std::abs(heightTwips);
        cairo_set_font_size(m_cr, size);
        cairo_font_extents(m_cr, &e);
        m_ascent = e.ascent;
        m_height = static_cast<int>(std::lround(e.ascent + e.descent));
        m_escapement = escapement;
        m_colour = colour;
    }
    int TextWidth(const std::string& text) override {
        cairo_text_extents_t e;
        cairo_text_extents(m_cr, text.c_str(), &e);
        return static_cast<int>(std::lround(e.x_advance));
    }
    int TextHeight() override { return m_height; }
    void Text(int x, int y, const std::string& text) override {
        cairo_save(m_cr);
        SetColour(m_cr, m_colour);
        cairo_translate(m_cr, x, y);
        // Escapement counts tenths of a degree anticlockwise, while cairo turns clockwise on a
        // page with y downwards, hence the minus: -900 becomes a quarter turn clockwise. The step
        // down by the ascent is made after the turn, so (x, y) stays the cell's corner and not a
        // point on the baseline.
        cairo_rotate(m_cr, -m_escapement * M_PI / 1800.0);
        cairo_move_to(m_cr, 0, m_ascent);
        cairo_show_text(m_cr, text.c_str());
        cairo_restore(m_cr);
    }
    void PushClip(const SleeveRect& r) override {
        // The saved state includes the font, so one selected after this is undone by PopClip,
        // while m_ascent and m_height keep its values. Choose fonts outside a clip, and pair each
        // push with a pop.
        cairo_save(m_cr);
        cairo_rectangle(m_cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_clip(m_cr);
    }
    void PopClip() override { cairo_restore(m_cr); }
    void Bitmap(const Dib& dib, int srcWidth, int srcHeight, const SleeveRect& dest) override {
        // Clamped so that nothing past the end of a row or below the last row is read; what
        // remains is still stretched over all of dest.
        srcWidth = std::min(srcWidth, dib.width);
        srcHeight = std::min(srcHeight, dib.height);
        if (srcWidth <= 0 || srcHeight <= 0) return;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, srcWidth, srcHeight);
        const int stride = cairo_image_surface_get_stride(s);
        unsigned char* data = cairo_image_surface_get_data(s);
        cairo_surface_flush(s);
        for (int y = 0; y < srcHeight; ++y)
            for (int x = 0; x < srcWidth; ++x) {
                const std::uint8_t* p = &dib.rgb[(static_cast<std::size_t>(y) * dib.width + x) * 3];
                // An RGB24 pixel in cairo is a native 32-bit word with red above green above blue,
                // so it is written as a word, not byte by byte. Rows step by cairo's stride, while
                // the source is packed at three bytes a pixel.
                auto* out = reinterpret_cast<std::uint32_t*>(data + y * stride) + x;
                *out = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            }
        cairo_surface_mark_dirty(s);
        cairo_save(m_cr);
        cairo_translate(m_cr, dest.left, dest.top);
        cairo_scale(m_cr, double(dest.right - dest.left) / srcWidth, double(dest.bottom - dest.top) / srcHeight);
        cairo_set_source_surface(m_cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_NEAREST);
        cairo_rectangle(m_cr, 0, 0, srcWidth, srcHeight);
        cairo_fill(m_cr);
        cairo_restore(m_cr);
        cairo_surface_destroy(s);
    }

private:
    cairo_t* m_cr;
    double m_ascent = 0;
    int m_height = 0;
    int m_escapement = 0;
    COLORREF m_colour = 0;
};

}  // namespace

std::unique_ptr<SleeveCanvas> MakeCairoCanvas(void* cairoContext) {
    return std::make_unique<CairoCanvas>(static_cast<cairo_t*>(cairoContext));
}

bool PrintSleeveToPdf(const COrvProDoc& doc, const std::string& path, PaperSize paper) {
    // Landscape, in points.
    const double w = paper == PaperSize::A4 ? 841.8898 : 792, h = paper == PaperSize::A4 ? 595.2756 : 612;
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    // In twips, Letter comes to 15840 by 12240 and A4, after rounding, to 16838 by 11906.
    const int pageW = static_cast<int>(std::lround(w * 20)), pageH = static_cast<int>(std::lround(h * 20));
    for (int page = 1; page <= 2; ++page) {
        cairo_save(cr);
        cairo_scale(cr, 1 / 20.0, 1 / 20.0);
        CairoCanvas canvas(cr);
        PrintSleevePage(doc, page, pageW, pageH, canvas);
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    // An error sticks to its cairo context, so one check after both pages covers the drawing
    // before it.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Finishing writes out the rest of the file, so a failed write may show only in the status
    // read after this.
    cairo_surface_finish(surface);
    const bool finished = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok && finished;
}

}  // namespace orv

/*
 * Draws the program's pictures at run time from simple shapes, so no image files are loaded here.
 * Each public function passes a drawing lambda to Paint, which prepares the bitmap, runs the
 * lambda at once and makes the background colour transparent. The shapes are opaque and laid over
 * each other, so the order of the calls decides what is visible. The helpers leave their pen and
 * brush set in the device context, and code that draws after them must choose its own.
 */
#include "app/shell/art_wx.h"

#include <wx/dcmemory.h>
#include <wx/wx.h>

#include "app/res/resource.h"

namespace orv {
namespace {

using namespace res;

// A disc: silver face, a rim and the hole.
void DrawDisc(wxDC& dc, int cx, int cy, int r, const wxColour& tint) {
    // Three circles from the outside in, each covering the middle of the one before: r = 15 gives
    // radii 15, 10 and 3. The pen stays the same, so all three get the grey outline. Below r = 4
    // the division yields 0, and the hole is held at 1.
    dc.SetPen(wxPen(wxColour(90, 90, 110)));
    dc.SetBrush(wxBrush(tint));
    dc.DrawCircle(cx, cy, r);
    dc.SetBrush(wxBrush(wxColour(235, 235, 245)));
    dc.DrawCircle(cx, cy, r * 2 / 3);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawCircle(cx, cy, std::max(1, r / 4));
}

// Paints on a transparent-masked bitmap of the given size.
template <typename Draw>
wxBitmap Paint(int size, Draw draw) {
    // At 24 bits there is no alpha channel, so transparency has to come from the mask. Magenta is
    // the key colour: a drawing that used exactly (255, 0, 255) would get holes there.
    wxBitmap bmp(size, size, 24);
    {
        // The inner block ends the life of the memory DC. The bitmap must no longer be selected
        // into it when the mask is made from its pixels.
        wxMemoryDC dc(bmp);
        dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
        dc.Clear();
        draw(dc);
    }
    // The bitmap takes ownership of the mask, so it is not deleted here.
    bmp.SetMask(new wxMask(bmp, wxColour(255, 0, 255)));
    return bmp;
}

void Arrow(wxDC& dc, int x, int y, bool up, const wxColour& c) {
    dc.SetPen(wxPen(c));
    dc.SetBrush(wxBrush(c));
    wxPoint pts[3];
    // In both directions (x, y) is the top left of the same box, 10 across and 6 down. Up at (3,
    // 4) has its base from (3, 10) to (13, 10) and its tip at (8, 4).
    if (up) {
        pts[0] = wxPoint(x, y + 6); pts[1] = wxPoint(x + 10, y + 6); pts[2] = wxPoint(x + 5, y);
    } else {
        pts[0] = wxPoint(x, y); pts[1] = wxPoint(x + 10, y); pts[2] = wxPoint(x + 5, y + 6);
    }
    dc.DrawPolygon(3, pts);
}

void Page(wxDC& dc, int x, int y, int w, int h) {
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(x, y, w, h);
    dc.SetPen(wxPen(wxColour(120, 120, 120)));
    // Lines of text every third pixel, kept clear of the lower edge: y = 1 and h = 14 give lines
    // at 4, 7 and 10.
    for (int ly = y + 3; ly < y + h - 2; ly += 3) dc.DrawLine(x + 2, ly, x + w - 2, ly);
}

void Letter(wxDC& dc, const wxString& text, const wxRect& r, const wxColour& c, int points) {
    dc.SetFont(wxFont(wxFontInfo(points).Bold()));
    dc.SetTextForeground(c);
    // The rectangle is in pixels but the font size in points, so the share of the box a letter
    // fills depends on the display.
    dc.DrawLabel(text, r, wxALIGN_CENTER);
}

}  // namespace

wxBitmap ToolbarImage(unsigned id) {
    // Coordinates in all the cases are fixed for a 16 by 16 image and do not scale.
    return Paint(16, [id](wxDC& dc) {
        const wxColour blue(0, 0, 160), red(200, 0, 0), green(0, 130, 0);
        switch (id) {
        case ID_WIZARD:
            dc.SetPen(wxPen(blue, 2));
            dc.DrawLine(2, 14, 11, 5);
            Letter(dc, "*", wxRect(8, 0, 8, 8), wxColour(220, 160, 0), 9);
            break;
        case ID_FILE_NEW: Page(dc, 3, 1, 10, 14); break;
        case ID_FILE_OPEN:
            dc.SetPen(*wxBLACK_PEN);
            dc.SetBrush(wxBrush(wxColour(230, 200, 80)));
            dc.DrawRectangle(1, 5, 14, 9);
            dc.DrawRectangle(1, 3, 6, 3);
            break;
        case ID_FILE_SAVE:
            dc.SetPen(*wxBLACK_PEN);
            dc.SetBrush(wxBrush(blue));
            dc.DrawRectangle(1, 1, 14, 14);
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.DrawRectangle(4, 1, 8, 5);
            break;
        case ID_FILE_PRINT_DIRECT:
            dc.SetPen(*wxBLACK_PEN);
            dc.SetBrush(wxBrush(wxColour(190, 190, 190)));
            dc.DrawRectangle(1, 7, 14, 6);
            // Drawn after the grey body, so the sheet covers its upper edge and seems to stick out
            // of it.
            Page(dc, 4, 1, 8, 7);
            break;
        case ID_FILE_PRINT_PREVIEW:
            Page(dc, 1, 1, 10, 14);
            dc.SetPen(wxPen(blue, 2));
            // A filled lens would hide the page; the transparent brush lets its lines show
            // through.
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawCircle(10, 9, 3);
            dc.DrawLine(12, 11, 15, 14);
            break;
        case ID_SELECT_CDWRITER:
            dc.SetPen(*wxBLACK_PEN);
            dc.SetBrush(wxBrush(wxColour(200, 200, 200)));
            dc.DrawRectangle(0, 5, 16, 7);
            dc.SetPen(wxPen(green));
            dc.DrawLine(2, 9, 8, 9);
            break;
        case ID_DISC_INFO:
            DrawDisc(dc, 8, 8, 7, wxColour(200, 200, 220));
            Letter(dc, "i", wxRect(0, 0, 16, 16), blue, 8);
            break;
        case ID_EJECT_TRAY:
            Arrow(dc, 3, 2, true, wxColour(40, 40, 40));
            // Arrow has left a pen one pixel wide, so the bar sets a wider one.
            dc.SetPen(wxPen(wxColour(40, 40, 40), 2));
            dc.DrawLine(3, 12, 13, 12);
            break;
        case ID_WRITE:
            DrawDisc(dc, 8, 8, 7, wxColour(230, 190, 60));
            dc.SetPen(wxPen(red, 2));
            dc.DrawLine(1, 15, 6, 10);
            break;
        case ID_DELETE:
        case ID_DELETE_ALL:
            dc.SetPen(wxPen(red, 2));
            dc.DrawLine(3, 3, 12, 12);
            dc.DrawLine(12, 3, 3, 12);
            // Both commands share the cross, and the line beneath it sets Delete All apart.
            if (id == ID_DELETE_ALL) dc.DrawLine(1, 14, 14, 14);
            break;
        case ID_MOVE_UP: Arrow(dc, 3, 4, true, blue); break;
        case ID_MOVE_DOWN: Arrow(dc, 3, 5, false, blue); break;
        case ID_REFRESH_TOTALS:
            // The text is given as UTF-8 bytes and converted explicitly, so it does not depend on
            // the locale's encoding.
            Letter(dc, wxString::FromUTF8("\xCE\xA3"), wxRect(0, 0, 16, 16), green, 10);
            break;
        case ID_CD_DECK:
            dc.SetPen(*wxBLACK_PEN);
            dc.SetBrush(wxBrush(wxColour(60, 60, 60)));
            dc.DrawRectangle(0, 4, 16, 9);
            dc.SetPen(wxPen(green));
            dc.SetBrush(wxBrush(green));
            dc.DrawRectangle(2, 6, 6, 2);
            break;
        case ID_HELP_TOPICS: Letter(dc, "?", wxRect(0, 0, 16, 16), blue, 10); break;
        case ID_CONTEXT_HELP:
            dc.SetPen(*wxBLACK_PEN);
            dc.SetBrush(*wxWHITE_BRUSH);
            {
                const wxPoint pts[] = {{1, 1}, {1, 11}, {4, 8}, {7, 13}, {8, 12}, {6, 7}, {10, 7}};
                // The count must equal the number of points in the array; the polygon closes
                // itself from the last point to the first.
                dc.DrawPolygon(7, pts);
            }
            Letter(dc, "?", wxRect(8, 2, 8, 12), blue, 8);
            break;
        // An id without a picture of its own gets a plain grey disc, so the button is never blank.
        default: DrawDisc(dc, 8, 8, 7, wxColour(200, 200, 200)); break;
        }
    });
}

wxBitmap CdTypeImage(int cdType) {
    // Each type: the disc's tint and a mark of what is on it.
    static const wxColour tints[8] = {{120, 170, 230}, {150, 190, 240}, {230, 190, 60},
                                      {200, 200, 200}, {150, 210, 150}, {170, 220, 170},
                                      {220, 160, 220}, {240, 150, 120}};
    // Indexed by CD type like the tints, so the two tables must keep the same order and length.
    static const char* marks[8] = {"M", "", "\xE2\x99\xAA", "", "+", "+", "", "E"};
    return Paint(32, [cdType](wxDC& dc) {
        // Anything outside 0 to 7, such as the -1 of no type, is drawn as type 1, which keeps both
        // table lookups in range.
        const int t = cdType >= 0 && cdType < 8 ? cdType : 1;
        if (t == 3) {  // a copy: two discs
            DrawDisc(dc, 11, 11, 10, tints[t]);
            // The second disc overlaps the first and hides part of it. This type returns here,
            // before the page and mark steps.
            DrawDisc(dc, 20, 20, 11, tints[t]);
            return;
        }
        DrawDisc(dc, 16, 16, 15, tints[t]);
        if (t == 5 || t == 6) {  // from an image file: a page over the disc
            // The page takes the upper right, x 18 to 30 and y 2 to 18, while the mark's box
            // starts at the left edge from y = 18, so the two do not collide.
            Page(dc, 18, 2, 12, 16);
        }
        if (*marks[t])
            Letter(dc, wxString::FromUTF8(marks[t]), wxRect(0, 18, 14, 14), wxColour(0, 0, 120), 10);
    });
}

wxIcon ProgramIcon() {
    wxIcon icon;
    // The same gold disc and red stroke as the toolbar's Write image, at twice the size. The mask
    // carries over into the icon, which leaves the corners around the disc transparent.
    icon.CopyFromBitmap(Paint(32, [](wxDC& dc) {
        DrawDisc(dc, 16, 16, 15, wxColour(230, 190, 60));
        dc.SetPen(wxPen(wxColour(200, 0, 0), 3));
        dc.DrawLine(3, 29, 12, 20);
    }));
    return icon;
}

// Unlike the toolbar images these scale with size. At 48 the centre is 24: picture 0 has a disc of
// radius 22, and picture 1 a page at (8, 2) of 32 by 44.
wxBitmap WelcomeImage(int which, int size) {
    return Paint(size, [which, size](wxDC& dc) {
        const int c = size / 2;
        switch (which) {
        case 0:
            DrawDisc(dc, c, c, c - 2, wxColour(230, 190, 60));
            dc.SetPen(wxPen(wxColour(0, 0, 160), 3));
            dc.DrawLine(2, size - 2, c, c);
            break;
        case 1:
            Page(dc, size / 6, 2, size * 2 / 3, size - 4);
            break;
        // Any other value of which lands here. The disc is centred on the box's top edge and drawn
        // last, so it covers the middle of that edge: at size 48 the box starts at y = 16 and the
        // disc reaches from 4 to 28.
        default:
            dc.SetPen(*wxBLACK_PEN);
            dc.SetBrush(wxBrush(wxColour(230, 200, 80)));
            dc.DrawRectangle(2, size / 3, size - 4, size / 2);
            DrawDisc(dc, c, size / 3, size / 4, wxColour(150, 190, 240));
            break;
        }
    });
}

}  // namespace orv

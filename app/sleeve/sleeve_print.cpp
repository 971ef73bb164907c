/*
 * Draws the sleeve in twips on any SleeveCanvas: page 1 is the booklet, page 2 the inlay with its
 * two spines. PrintSleevePage centres the part on the paper, shifts the layout's rectangles by
 * that origin and paints background, picture, marks and text in this order, so that later steps
 * lie over earlier ones. The list runs through a ListPrinter, which fills one column after another
 * and tells its caller when to stop. The document is only read.
 */
#include "app/sleeve/sleeve_print.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "app/shell/format_helpers.h"
#include "app/shell/project_document.h"
#include "app/sleeve/dib.h"
#include "app/sleeve/sleeve_page.h"

namespace orv {

namespace {

// There are 1440 twips to an inch, so bitmaps print at 96 pixels an inch: 100 pixels become 1500
// twips.
constexpr int kTwipsPerPixel = 15;
constexpr COLORREF kFoldColour = 9;

// Test for IsNone before the shift: a kNoRect moved by the origin has other coordinates and may no
// longer be recognised.
SleeveRect Offset(const SleeveRect& r, SleeveOrigin o) {
    return {r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
}

// Lines of a text ended by CR LF (a lone LF ends one too).
std::vector<std::string> Lines(const std::string& text) {
    // Empty lines inside the text are kept, but a final line end adds none: "a", CR LF, CR LF,
    // "b", CR LF gives "a", "" and "b". An empty text gives no lines.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

void Background(const COrvProDoc& doc, SleeveCanvas& c, std::span<const SleeveRect> areas) {
    if (doc.m_nBackgroundKind == kBackgroundColour) {
        for (const SleeveRect& a : areas) c.FillRect(a, doc.m_clrBackground);
    } else if (doc.m_nBackgroundKind == kBackgroundBitmap && !doc.m_strBackgroundBitmap.empty()) {
        const std::optional<Dib> dib = LoadDib(doc.m_strBackgroundBitmap);
        if (!dib) return;
        const int tileW = dib->width * kTwipsPerPixel, tileH = dib->height * kTwipsPerPixel;
        for (const SleeveRect& a : areas) {
            ClipScope clip(c, a);
            const int areaW = a.right - a.left, areaH = a.bottom - a.top;
            const int w = std::min(tileW, areaW), h = std::min(tileH, areaH);
            // Besides skipping an empty area this keeps the loops below finite, since they step by
            // w and h.
            if (w <= 0 || h <= 0) continue;
            const int srcW = std::max(1, w / kTwipsPerPixel), srcH = std::max(1, h / kTwipsPerPixel);
            // Tiling starts at the lower left corner of the area, so whole tiles meet the left and
            // bottom edges and the clip cuts those at the right and top. A tile larger than its
            // area is reduced first: 1500 twips in an area of 1000 gives w = 1000 and srcW = 66
            // pixels.
            for (int x = a.left; x < a.right; x += w)
                for (int y = a.bottom; y > a.top; y -= h) c.Bitmap(*dib, srcW, srcH, {x, y - h, x + w, y});
        }
    }
}

void Picture(const std::string& path, const SleeveRect& rect, std::uint8_t placement, SleeveCanvas& c) {
    if (path.empty() || rect.IsNone()) return;
    const std::optional<Dib> dib = LoadDib(path);
    if (!dib) return;
    const int w = dib->width * kTwipsPerPixel, h = dib->height * kTwipsPerPixel;
    int x, y;
    // Centring wins over the right and bottom bits; with no bit set the picture goes to the upper
    // left. A picture too large is not scaled: 4500 twips in a width of 3000 starts 750 left of
    // the rectangle, and the clip takes 750 off each side.
    if (placement & kPlaceCentred) {
        x = rect.left + (rect.right - rect.left - w) / 2;
        y = rect.top + (rect.bottom - rect.top - h) / 2;
    } else {
        x = placement & kPlaceRight ? rect.right - w : rect.left;
        y = placement & kPlaceBottom ? rect.bottom - h : rect.top;
    }
    ClipScope clip(c, rect);
    c.Bitmap(*dib, dib->width, dib->height, {x, y, x + w, y + h});
}

void CropMarks(const COrvProDoc& doc, SleeveCanvas& c, SleeveOrigin o, int w, int h) {
    const COLORREF k = 0;
    const int l = o.x, t = o.y, r = o.x + w, b = o.y + h;
    for (int x : {l, r})
        for (int y : {t, b}) {
            // The signs point away from the part, so the marks run from 200 to 720 twips outside
            // each corner and leave no ink on the part itself. The borders below lie on the cut
            // edge and are optional.
            const int sx = x == l ? -1 : 1, sy = y == t ? -1 : 1;
            c.Line(x + sx * 200, y, x + sx * 720, y, false, k);
            c.Line(x, y + sy * 200, x, y + sy * 720, false, k);
        }
    if (doc.m_bBorders) {
        c.Line(l, t, r, t, false, k);
        c.Line(r, t, r, b, false, k);
        c.Line(r, b, l, b, false, k);
        c.Line(l, b, l, t, false, k);
    }
}

// The position f is measured from the part's left edge. The short marks above and below the part
// are drawn in any case; m_bFoldingLines only adds the line across it.
void FoldMark(const COrvProDoc& doc, SleeveCanvas& c, SleeveOrigin o, int f, int h) {
    const int x = o.x + f, t = o.y, b = o.y + h;
    c.Line(x, t - 720, x, t - 200, true, kFoldColour);
    c.Line(x, b + 200, x, b + 720, true, kFoldColour);
    if (doc.m_bFoldingLines) c.Line(x, t, x, b, true, kFoldColour);
}

void Title(const COrvProDoc& doc, const SleeveRect& rect, SleeveCanvas& c) {
    if (rect.IsNone() || doc.m_strSleeveTitle.empty()) return;
    // The stored size is in tenths of a point and a point is 20 twips, so doubling converts it:
    // 120 becomes 240 twips, or 12 points. The font must be selected before the line height is
    // read.
    c.SelectFont(doc.m_lfTitle, doc.m_nTitleSize * 2, 0, doc.m_clrTitle);
    int y = rect.top;
    const int lineH = c.TextHeight();
    for (const std::string& line : Lines(doc.m_strSleeveTitle)) {
        const int w = c.TextWidth(line);
        c.Text(rect.left + (rect.right - rect.left - w) / 2, y, line);
        y += lineH;
    }
}

void SpineTitles(const COrvProDoc& doc, SleeveOrigin o, SleeveCanvas& c) {
    // The spines take the title as a single line of at most 255 bytes, so a CR and the byte after
    // it become two spaces. Its height is fixed at 280 twips, whatever size the title has.
    std::string text = doc.m_strSleeveTitle.substr(0, 255);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\r') {
            text[i] = ' ';
            if (i + 1 < text.size()) text[++i] = ' ';
        }
    if (text.empty()) return;
    const SleeveRect spine = Offset(kSpineRect, o);
    // Widened by an inch on both sides, the clip cuts a long title at the ends of the spine but
    // does not shave tall letters.
    const SleeveRect clip{spine.left - 1440, spine.top, spine.right + 1440, spine.bottom};
    // Right spine, top to bottom: the text's cell hangs left of its start.
    c.SelectFont(doc.m_lfTitle, 280, -900, doc.m_clrTitle);
    {
        // The block ends this clip before the next font is selected; CairoCanvas would lose a font
        // chosen inside a clip when the clip is popped.
        ClipScope scope(c, clip);
        c.Text(spine.right, spine.top, text);
    }
    // Left spine, bottom to top: the cell lies right of its start.
    c.SelectFont(doc.m_lfTitle, 280, 900, doc.m_clrTitle);
    {
        ClipScope scope(c, clip);
        c.Text(spine.left, spine.bottom, text);
    }
}

// The list in one or more column rectangles.
class ListPrinter {
public:
    ListPrinter(const COrvProDoc& doc, SleeveCanvas& c, std::vector<SleeveRect> columns)
        : m_c(c), m_columns(std::move(columns)) {
        // The widths and the line height below are measured in this font, and Print draws in it
        // without selecting it again, so no other font may be selected while the list is printed.
        c.SelectFont(doc.m_lfList, doc.m_nListSize * 2, 0, doc.m_clrList);
        // Room divides by the line height, so it must not be zero.
        m_lineH = std::max(1, c.TextHeight());
        m_ellipsisW = c.TextWidth("...");
        m_rightW = c.TextWidth(" 999 bytes ");
    }

    // Makes sure there is a free line, opening the next column when the current one is full. The
    // counters start at zero, so the first call opens the first column, and the loop passes over a
    // column too low for one line. A column of 3000 twips with lines of 230 holds 13.
    bool Room() {
        while (m_printed >= m_perColumn) {
            if (m_next >= m_columns.size()) return false;
            m_col = m_columns[m_next++];
            m_perColumn = (m_col.bottom - m_col.top) / m_lineH;
            m_printed = 0;
            m_top = m_col.top;
        }
        return true;
    }

    // False once the list has no more room.
    bool Print(const std::string& text, const std::string* right, bool indent, bool last) {
        if (m_full || !Room()) return !(m_full = true);
        // The very last free line is given to dots unless the text is the final one. With space
        // for 13 lines, a list of 20 shows 12 and "...", while a list of exactly 13 shows them
        // all. After the dots m_full makes further calls return false.
        if (m_printed == m_perColumn - 1 && m_next >= m_columns.size() && !last) {
            m_c.Text(m_col.left, m_top, "...");
            m_full = true;
            return false;
        }
        const SleeveRect box{m_col.left + (indent ? m_ellipsisW : 0), m_top,
                             m_col.right - (right ? m_rightW : 0), m_top + m_lineH};
        DrawFitted(text.substr(0, 506) + " ", box);
        if (right) {
            const std::string r = *right + " ";
            m_c.Text(m_col.right - m_c.TextWidth(r), m_top, r);
        }
        m_top += m_lineH;
        ++m_printed;
        return true;
    }
    bool Full() const { return m_full; }

private:
    void DrawFitted(const std::string& text, const SleeveRect& box) {
        const int boxW = box.right - box.left;
        if (m_c.TextWidth(text) <= boxW) {
            m_c.Text(box.left, box.top, text);
            return;
        }
        // A path too wide keeps its head and its last part.
        std::string trimmed = text;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        // The part to keep starts at the last separator. A folder's path ends in one, so the
        // search then steps back: "/home/a/music/" is cut before "/music/" and not before its
        // final slash.
        std::size_t cut = trimmed.find_last_of("/\\");
        if (cut != std::string::npos && cut + 1 == trimmed.size() && cut > 0)
            cut = trimmed.find_last_of("/\\", cut - 1);
        if (cut != std::string::npos && cut >= 3) {
            const std::string tail = "..." + text.substr(cut);
            // The head gets what the tail leaves: with a box of 4000 and a tail of 900 it is
            // clipped at 3100, where the tail begins. A path with fewer than 3 bytes before the
            // cut takes the plain clip at the end instead.
            const int headW = std::max(0, boxW - m_c.TextWidth(tail));
            {
                ClipScope clip(m_c, {box.left, box.top, box.left + headW, box.bottom});
                m_c.Text(box.left, box.top, text.substr(0, cut));
            }
            m_c.Text(box.left + headW, box.top, tail);
            return;
        }
        ClipScope clip(m_c, box);
        m_c.Text(box.left, box.top, text);
    }

    SleeveCanvas& m_c;
    std::vector<SleeveRect> m_columns;
    std::size_t m_next = 0;
    SleeveRect m_col{};
    int m_perColumn = 0, m_printed = 0, m_top = 0;
    int m_lineH = 1, m_ellipsisW = 0, m_rightW = 0;
    bool m_full = false;
};

std::pair<std::string, std::string> SplitTab(const std::string& line) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return {line, {}};
    return {line.substr(0, tab), line.substr(tab + 1)};
}

void List(const COrvProDoc& doc, SleeveCanvas& c, std::vector<SleeveRect> columns) {
    columns.erase(std::remove_if(columns.begin(), columns.end(), [](const SleeveRect& r) { return r.IsNone(); }),
                  columns.end());
    if (columns.empty()) return;
    ListPrinter p(doc, c, std::move(columns));
    if (doc.m_bCustomList) {
        const std::vector<std::string> lines = Lines(doc.m_strCustomList);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto [text, right] = SplitTab(lines[i].substr(0, 255));
            // SplitTab returns an empty second part both for a line without a tab and for one that
            // ends in a tab. The second search tells them apart, so that only a line with a tab
            // gives up width for the right-hand text.
            if (!p.Print(text, lines[i].substr(0, 255).find('\t') != std::string::npos ? &right : nullptr, false,
                         i + 1 == lines.size()))
                return;
        }
        return;
    }
    // The last entry of the vector is not listed, nor is that of the audio items below. The test
    // for empty comes first because 0 - 1 would wrap to a huge unsigned count.
    const std::size_t dataItems = doc.m_dataItems.empty() ? 0 : doc.m_dataItems.size() - 1;
    const bool dataFollows = SleeveListsData(doc.m_cdType) && dataItems > 0;
    if (SleeveListsAudio(doc.m_cdType)) {
        const std::size_t tracks = doc.m_audioItems.empty() ? 0 : doc.m_audioItems.size() - 1;
        for (std::size_t i = 0; i < tracks; ++i) {
            const CAudioItem& item = *doc.m_audioItems[i];
            char number[16];
            std::snprintf(number, sizeof number, "%02d - ", static_cast<int>(i + 1));
            const std::string title = item.m_nKind == CAudioItem::kWave
                                          ? SleeveWaveName(item.m_strPath)
                                          : SleeveCdTrackTitle(item, doc.m_bListArtist, doc.m_bListCdTitle);
            // A second of CD audio is 75 sectors: 13650 sectors are 182 seconds, printed as
            // "3:02". Left-over sectors are dropped, and minutes run on past 59.
            const unsigned s = item.m_nSectors / 75;
            char length[32];
            std::snprintf(length, sizeof length, "%u:%02u ", s / 60, s % 60);
            const std::string right = length;
            // The final track does not count as the end of the list when data lines follow, so
            // that a full column still ends in dots.
            if (!p.Print(number + title, &right, false, i + 1 == tracks && !dataFollows)) return;
        }
    }
    if (doc.m_bListAllTracks && !doc.m_strPrevSessions.empty()) {
        for (const std::string& line : Lines(doc.m_strPrevSessions)) {
            const std::size_t tab = line.find('\t');
            const std::string right = tab == std::string::npos ? std::string() : line.substr(tab + 1, 31);
            if (!p.Print(line.substr(0, tab), tab == std::string::npos ? nullptr : &right, false, false)) return;
        }
    }
    if (dataFollows) {
        const std::string date = SleeveDate(doc.m_tCreation);
        // The volume line heads the data items and is itself the end of the list when they are not
        // asked for.
        if (!p.Print(doc.m_strVolumeId, &date, false, !doc.m_bListCurrent)) return;
        if (doc.m_bListCurrent)
            for (std::size_t i = 0; i < dataItems; ++i) {
                const CListItem& item = *doc.m_dataItems[i];
                const std::string size = FormatByteSize(static_cast<std::int64_t>(item.m_nSize));
                if (!p.Print(SleeveDataPath(item.m_strSource, item.m_nKind == CListItem::kFolder), &size, true,
                             i + 1 == dataItems))
                    return;
            }
    }
}

}  // namespace

SleeveOrigin PlacePart(int pageWidth, int pageHeight, int partWidth, int partHeight) {
    // A page of 16838 and a part of 14000 give an origin of 1419. A part larger than the page gets
    // a negative origin and overhangs both sides alike.
    return {(pageWidth - partWidth) / 2, (pageHeight - partHeight) / 2};
}

void PrintSleevePage(const COrvProDoc& doc, int page, int pageWidth, int pageHeight, SleeveCanvas& c) {
    const SleeveLayout& l = doc.m_sleeveLayout;
    if (page == 1) {
        const SleeveOrigin o = PlacePart(pageWidth, pageHeight, kBookletWidth, kBookletHeight);
        const SleeveRect cover = Offset({kBookletFold, 0, kBookletWidth, kBookletHeight}, o);
        const SleeveRect inside = Offset({0, 0, kBookletFold, kBookletHeight}, o);
        // Cover and inside are separate areas, so a tiled background starts afresh at the fold
        // instead of running across it.
        const SleeveRect areas[] = {cover, inside};
        Background(doc, c, areas);
        Picture(doc.m_strSleeveBitmap, l.frontBitmap.IsNone() ? kNoRect : Offset(l.frontBitmap, o), l.frontPlacement, c);
        CropMarks(doc, c, o, kBookletWidth, kBookletHeight);
        FoldMark(doc, c, o, kBookletFold, kBookletHeight);
        if (!l.frontTitle.IsNone()) Title(doc, Offset(l.frontTitle, o), c);
        // The order matters: the list fills frontList1 before it goes on in frontList2.
        std::vector<SleeveRect> columns;
        for (const SleeveRect& r : {l.frontList1, l.frontList2})
            if (!r.IsNone()) columns.push_back(Offset(r, o));
        List(doc, c, columns);
    } else if (page == 2) {
        const SleeveOrigin o = PlacePart(pageWidth, pageHeight, kInlayWidth, kInlayHeight);
        const SleeveRect areas[] = {Offset({0, 0, kInlayWidth, kInlayHeight}, o)};
        Background(doc, c, areas);
        Picture(doc.m_strSleeveBitmap, l.backBitmap.IsNone() ? kNoRect : Offset(l.backBitmap, o), l.backPlacement, c);
        CropMarks(doc, c, o, kInlayWidth, kInlayHeight);
        FoldMark(doc, c, o, kInlayLeftSpine, kInlayHeight);
        FoldMark(doc, c, o, kInlayRightSpine, kInlayHeight);
        if (!l.backTitle.IsNone()) Title(doc, Offset(l.backTitle, o), c);
        if (!l.backList.IsNone()) List(doc, c, {Offset(l.backList, o)});
        SpineTitles(doc, o, c);
    }
}

}  // namespace orv

#include "app/sleeve/sleeve_print.h"

#include <gtest/gtest.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/shell/project_document.h"
#include "app/shell/project_test_host.h"
#include "app/shell/test_support.h"
#include "tests/app/workflow/wave_test_util.h"
#include "app/sleeve/sleeve_pdf.h"
#include "app/sleeve/recording_canvas.h"

namespace orv {
namespace {

// Cairo and fontconfig keep their font caches for the life of the process;
// they are let go at the end so that the leak checker sees only ours.
class FontCaches : public ::testing::Environment {
public:
    void TearDown() override {
        cairo_debug_reset_static_data();
        FcFini();
    }
};
[[maybe_unused]] ::testing::Environment* const kFontCaches = ::testing::AddGlobalTestEnvironment(new FontCaches);

using Op = test::RecordingCanvas::Op;

// Landscape Letter in twips.
constexpr int kLetterW = 15840, kLetterH = 12240;

class SleevePrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc.m_cdType = kCdTypeCdRom;
        doc.ResetSleeve(0);
        doc.m_strSleeveTitle = "TITLE";
    }
    test::RecordingCanvas Print(int page, int w = kLetterW, int h = kLetterH) {
        test::RecordingCanvas c;
        PrintSleevePage(doc, page, w, h, c);
        return c;
    }
    void Style(int s) { doc.m_nSleeveStyle = s, doc.m_sleeveLayout = kSleeveStyles[static_cast<std::size_t>(s)]; }
    std::string Bmp(int w, int h) {
        const std::string path = (dir / ("p" + std::to_string(w) + "x" + std::to_string(h) + ".bmp")).string();
        const std::string cmd = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:red bmp3:" + path;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return path;
    }

    test::TempDir dir;
    test::FakeHost host;
    COrvProDoc doc{host};
};

TEST_F(SleevePrintTest, PartsAreCentredOnThePage) {
    struct Case {
        int pageW, pageH, partW, partH, x, y;
    } cases[] = {
        {kLetterW, kLetterH, kBookletWidth, kBookletHeight, 1065, 2722},
        {kLetterW, kLetterH, kInlayWidth, kInlayHeight, 3668, 2780},
        {16838, 11906, kBookletWidth, kBookletHeight, 1564, 2555},  // A4
        {16838, 11906, kInlayWidth, kInlayHeight, 4167, 2613},
    };
    for (const Case& c : cases) {
        const SleeveOrigin o = PlacePart(c.pageW, c.pageH, c.partW, c.partH);
        EXPECT_EQ(o.x, c.x);
        EXPECT_EQ(o.y, c.y);
    }
}

TEST_F(SleevePrintTest, MarksBordersAndFolds) {
    for (int borders : {0, 1})
        for (int folding : {0, 1}) {
            doc.m_bBorders = borders;
            doc.m_bFoldingLines = folding;
            const test::RecordingCanvas c = Print(2);
            int solid = 0, dotted = 0;
            for (const Op* l : c.Of(Op::Line)) (l->dotted ? dotted : solid)++;
            EXPECT_EQ(solid, 8 + 4 * borders);        // two per corner, the outline
            EXPECT_EQ(dotted, 2 * (2 + folding));      // outside the part at each spine, the line itself
            // The top-left corner's marks run from 200 to 720 twips outside it.
            const SleeveRect first = c.Of(Op::Line)[0]->rect;
            EXPECT_EQ(first.left, 3668 - 200);
            EXPECT_EQ(first.right, 3668 - 720);
        }
}

// Spine titles: the first reads top to bottom in the right spine, the
// second bottom to top in the left one; both clipped to the whole spine.
TEST_F(SleevePrintTest, SpineTitles) {
    doc.m_strSleeveTitle = "LINE ONE\r\nLINE TWO";
    const test::RecordingCanvas c = Print(2);
    std::vector<const Op*> spines;
    for (const Op* t : c.Of(Op::Text))
        if (t->escapement != 0) spines.push_back(t);
    ASSERT_EQ(spines.size(), 2u);
    EXPECT_EQ(spines[0]->text, "LINE ONE  LINE TWO");
    EXPECT_EQ(spines[0]->escapement, -900);
    EXPECT_EQ(spines[0]->rect.left, 3668 + 8464);
    EXPECT_EQ(spines[0]->rect.top, 2780 + 300);
    EXPECT_EQ(spines[1]->escapement, 900);
    EXPECT_EQ(spines[1]->rect.left, 3668 + 40);
    EXPECT_EQ(spines[1]->rect.top, 2780 + 6380);
    const SleeveRect clip{3668 + 40 - 1440, 2780 + 300, 3668 + 8464 + 1440, 2780 + 6380};
    for (const Op* s : spines) {
        ASSERT_EQ(s->clipDepth, 1);
        EXPECT_EQ(s->clips[0], clip);  // not shortened at the bottom
    }
}

// Each style's rectangles: the title, the list's columns and the picture.
TEST_F(SleevePrintTest, StyleRectangles) {
    doc.m_strSleeveBitmap = Bmp(100, 50);
    for (int s = 0; s < 4; ++s) {
        Style(s);
        const SleeveLayout& l = kSleeveStyles[static_cast<std::size_t>(s)];
        for (int page : {1, 2}) {
            const SleeveOrigin o = page == 1 ? SleeveOrigin{1065, 2722} : SleeveOrigin{3668, 2780};
            const test::RecordingCanvas c = Print(page);
            const SleeveRect title = page == 1 ? l.frontTitle : l.backTitle;
            const SleeveRect bitmap = page == 1 ? l.frontBitmap : l.backBitmap;
            bool titleSeen = false;
            for (const Op* t : c.Of(Op::Text))
                if (t->text == "TITLE" && t->escapement == 0) {
                    titleSeen = true;
                    EXPECT_EQ(t->rect.top, o.y + title.top) << s;
                    EXPECT_EQ(t->rect.left, o.x + (title.left + title.right - 5 * 100) / 2) << s;
                }
            EXPECT_EQ(titleSeen, !title.IsNone()) << s << "/" << page;
            const auto bitmaps = c.Of(Op::Bitmap);
            ASSERT_EQ(bitmaps.size(), bitmap.IsNone() ? 0u : 1u) << s << "/" << page;
            if (!bitmap.IsNone()) {
                ASSERT_EQ(bitmaps[0]->clipDepth, 1);
                EXPECT_EQ(bitmaps[0]->clips[0], (SleeveRect{o.x + bitmap.left, o.y + bitmap.top, o.x + bitmap.right,
                                                            o.y + bitmap.bottom}));
                EXPECT_EQ(bitmaps[0]->rect.right - bitmaps[0]->rect.left, 1500);  // 15 twips a pixel
                EXPECT_EQ(bitmaps[0]->rect.bottom - bitmaps[0]->rect.top, 750);
            }
        }
    }
    // "Front Bitmap" puts the picture in the bottom-right corner of the cover.
    Style(1);
    const test::RecordingCanvas front = Print(1);
    const auto b = front.Of(Op::Bitmap);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]->rect, (SleeveRect{1065 + 13710 - 1500, 2722 + 6795 - 750, 1065 + 13710, 2722 + 6795}));
}

TEST_F(SleevePrintTest, ListFillsItsColumnsAndEndsWithEllipsis) {
    doc.m_bCustomList = 1;
    doc.m_nListSize = 100;  // 200 twips a line
    std::string custom;
    for (int i = 0; i < 100; ++i) custom += "Line " + std::to_string(i) + "\tR\r\n";
    doc.m_strCustomList = custom;
    Style(0);
    const test::RecordingCanvas c = Print(1);
    std::vector<const Op*> lines;
    for (const Op* t : c.Of(Op::Text))
        if (t->text.rfind("Line ", 0) == 0 || t->text == "...") lines.push_back(t);
    // The cover column first, then the inside one; 27 and 32 lines.
    const int first = (6625 - 1140) / 200, second = (6625 - 170) / 200;
    ASSERT_EQ(static_cast<int>(lines.size()), first + second);
    EXPECT_EQ(lines[0]->rect.left, 1065 + 7025);
    EXPECT_EQ(lines[0]->rect.top, 2722 + 1140);
    EXPECT_EQ(lines[static_cast<std::size_t>(first)]->rect.left, 1065 + 170);
    EXPECT_EQ(lines[static_cast<std::size_t>(first)]->text, "Line " + std::to_string(first) + " ");
    EXPECT_EQ(lines.back()->text, "...");

    // "Front Bitmap" has no first column: the list starts inside.
    Style(1);
    const test::RecordingCanvas f = Print(1);
    for (const Op* t : f.Of(Op::Text))
        if (t->text == "Line 0 ") EXPECT_EQ(t->rect.left, 1065 + 170);
}

TEST_F(SleevePrintTest, LongPathKeepsHeadAndLastPart) {
    std::string deep = "/data";
    for (int i = 0; i < 20; ++i) deep += "/folder" + std::to_string(i);
    *doc.AddDataItem() = {deep, "\\x", CListItem::kFolder, "", 2500, 0};
    doc.AddDataItem()->m_strSource = "end";
    doc.m_strVolumeId = "VOL";
    Style(0);
    const test::RecordingCanvas c = Print(1);
    const Op* tail = nullptr;
    const Op* head = nullptr;
    for (const Op& o : c.ops)
        if (o.kind == Op::Text && o.text.rfind("...", 0) == 0 && o.text.size() > 3) tail = &o;
        else if (o.kind == Op::Text && o.text.rfind("/data/folder0", 0) == 0) head = &o;
    ASSERT_TRUE(tail && head);
    EXPECT_EQ(tail->text, ".../folder19/ ");
    EXPECT_EQ(head->clipDepth, 1);  // the head is cut before the ellipsis
    EXPECT_EQ(tail->clipDepth, 0);
}

// A tiled background is clipped to its area, and the clip goes with it:
// the marks and the title after it are not clipped away.
TEST_F(SleevePrintTest, TiledBackgroundDoesNotClipWhatFollows) {
    doc.m_nBackgroundKind = kBackgroundBitmap;
    doc.m_strBackgroundBitmap = Bmp(200, 100);  // 3,000 x 1,500 twips
    const test::RecordingCanvas c = Print(2);
    const auto tiles = c.Of(Op::Bitmap);
    EXPECT_EQ(tiles.size(), 3u * 5u);  // 8,504 / 3,000 and 6,680 / 1,500, rounded up
    EXPECT_EQ(tiles[0]->rect.bottom, 2780 + 6680);  // each column from the bottom edge up
    for (const Op* l : c.Of(Op::Line)) EXPECT_EQ(l->clipDepth, 0);
    for (const Op* t : c.Of(Op::Text))
        if (t->escapement == 0) EXPECT_EQ(t->clipDepth, 0);

    // A background larger than the inlay is drawn once, cut to it.
    doc.m_strBackgroundBitmap = Bmp(700, 500);
    const test::RecordingCanvas large = Print(2);
    const auto once = large.Of(Op::Bitmap);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0]->rect, (SleeveRect{3668, 2780, 3668 + 8504, 2780 + 6680}));
}

// --- the PDF, read by poppler ---------------------------------------------


struct Word {
    double xMin, yMin, xMax, yMax;
    std::string text;
};

// Words of one page from pdftotext -bbox-layout.
std::vector<Word> Words(const std::string& pdf, int page) {
    const std::string xml = wavetest::Shell("pdftotext -bbox-layout -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                " " + pdf + " -");
    std::vector<Word> words;
    const std::regex re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
    return words;
}

TEST_F(SleevePrintTest, PdfPagesAndPositions) {
    const char* bin = std::getenv("ORV_BIN_DIR");
    const std::string outDir = bin ? std::string(bin) + "/../sleeve-prints" : dir.Path().string();
    std::filesystem::create_directories(outDir);
    doc.m_strSleeveTitle = "ORVTITLE";
    struct Case {
        PaperSize paper;
        const char* name;
        const char* size;
        SleeveOrigin booklet, inlay;
    } cases[] = {{PaperSize::Letter, "letter", "792 x 612 pts", {1065, 2722}, {3668, 2780}},
                 {PaperSize::A4, "a4", "841.89 x 595.276 pts", {1564, 2555}, {4167, 2613}}};
    for (const Case& c : cases) {
        const std::string pdf = outDir + "/sleeve-" + c.name + ".pdf";
        ASSERT_TRUE(PrintSleeveToPdf(doc, pdf, c.paper));
        const std::string info = wavetest::Shell("pdfinfo " + pdf);
        EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+2\\n"))) << info;
        EXPECT_NE(info.find(c.size), std::string::npos) << info;
        wavetest::Shell("pdftoppm -r 40 -png " + pdf + " " + outDir + "/sleeve-" + c.name);

        // The front title, centred in the Simple List title rectangle.
        std::vector<Word> front;
        for (const Word& w : Words(pdf, 1))
            if (w.text == "ORVTITLE") front.push_back(w);
        ASSERT_EQ(front.size(), 1u) << c.name;
        const double centre = (c.booklet.x + (7025 + 13540) / 2.0) / 20;
        EXPECT_NEAR((front[0].xMin + front[0].xMax) / 2, centre, 1.0) << c.name;
        EXPECT_NEAR(front[0].yMin, (c.booklet.y + 170) / 20.0, 2.0) << c.name;
        EXPECT_NEAR(front[0].yMax - front[0].yMin, 200 / 20.0, 1.5) << c.name;  // 10 point cell

        // On the inlay: the back title, the right spine read downward, the left one upward.
        std::vector<Word> spines;
        for (const Word& w : Words(pdf, 2))
            if (w.text == "ORVTITLE" && w.yMax - w.yMin > w.xMax - w.xMin) spines.push_back(w);
        ASSERT_EQ(spines.size(), 2u) << c.name;
        std::sort(spines.begin(), spines.end(), [](const Word& a, const Word& b) { return a.xMin > b.xMin; });
        const Word& right = spines[0];
        const Word& left = spines[1];
        EXPECT_NEAR(right.xMax, (c.inlay.x + 8464) / 20.0, 1.5) << c.name;
        EXPECT_GE(right.xMin, (c.inlay.x + 8164) / 20.0 - 0.5) << c.name;  // inside the right spine
        EXPECT_NEAR(right.yMin, (c.inlay.y + 300) / 20.0, 1.5) << c.name;
        EXPECT_NEAR(left.xMin, (c.inlay.x + 40) / 20.0, 1.5) << c.name;
        EXPECT_LE(left.xMax, (c.inlay.x + 340) / 20.0 + 0.5) << c.name;  // inside the left spine
        EXPECT_NEAR(left.yMax, (c.inlay.y + 6380) / 20.0, 1.5) << c.name;
    }
}

}  // namespace
}  // namespace orv

/*
 * Checks how detecting an image file fills the page's content, volume and date texts and sets the
 * project's track format. One table test covers the mapping from sector type to text and format.
 * The fixture tests run a page on fake controls against the real engine, whose handle sits in the
 * global `theApp`, so it is created before each test and deleted after it.
 */
#include "app/pages/image_file_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/pages/fake_page_controls.h"
#include "app/shell/app.h"
#include "app/shell/project_document.h"
#include "app/shell/project_test_host.h"
#include "app/shell/test_support.h"
#include "engine/include/zor32.h"

namespace orv {
namespace {

using P = CImageFilePage;

TEST(ImageContentTest, BySectorType) {
    struct Case {
        int sectorType;
        const char* text;
        int trackFormat;
    } cases[] = {{0, "Raw data (Undetectable)", 3}, {1, "Raw data (Undetectable)", 3}, {2, "CD-ROM (Mode1)", 1},
                 {3, "CD-ROM (Mode1)", 1},          {4, "CD-ROM (Mode1)", 1},          {5, "Raw data (Undetectable)", 3},
                 {6, "Raw data (Undetectable)", 3}, {7, "CD-ROM XA (Mode2)", 2},       {9, "CD-ROM XA (Mode2)", 2}};
    for (const Case& c : cases) {
        EXPECT_STREQ(ImageContentFor(c.sectorType).text, c.text) << c.sectorType;
        EXPECT_EQ(ImageContentFor(c.sectorType).trackFormat, c.trackFormat) << c.sectorType;
    }
}

// Images made by genisoimage, detected by the engine, against the
// descriptor's own bytes.
class ImageFilePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZorNewInstance(&theApp.m_hEngine), 0u);
        doc.m_cdType = kCdTypeFromImage;
    }
    void TearDown() override {
        ZorDeleteInstance(theApp.m_hEngine);
        // The handle is global, so clearing it keeps the next test from seeing a deleted instance.
        theApp.m_hEngine = 0;
    }
    // Creation date of the primary volume descriptor (ECMA-119 8.4.26.1).
    static std::string DescriptorDate(const std::string& iso) {
        std::ifstream in(iso, std::ios::binary);
        // The descriptor is in sector 16 and the date 813 bytes into it, at byte 33581. Its digits
        // run year first, so "19960906140530" is returned as "09/06/1996 14:05:30", the form the
        // page shows.
        in.seekg(16 * 2048 + 813);
        std::string d(14, '\0');
        in.read(d.data(), 14);
        return d.substr(4, 2) + "/" + d.substr(6, 2) + "/" + d.substr(0, 4) + " " + d.substr(8, 2) + ":" +
               d.substr(10, 2) + ":" + d.substr(12, 2);
    }

    test::TempDir dir;
    test::FakeHost docHost;
    COrvProDoc doc{docHost};
    test::FakePageControls controls;
    test::RecordingUi ui;
    CImageFilePage page{controls, doc, EnginePages()};
};

TEST_F(ImageFilePageTest, Mode1ImageAndRawFile) {
    dir.Write("tree/a.txt", "data");
    const std::string iso = (dir / "disc.iso").string();
    ASSERT_EQ(std::system(("genisoimage -quiet -V MYVOLUME -o " + iso + " " + (dir / "tree").string()).c_str()), 0);
    doc.m_strImageFile = iso;
    page.OnSetActive();
    EXPECT_EQ(controls.GetText(P::kContent), "CD-ROM (Mode1)");
    EXPECT_EQ(controls.GetText(P::kVolume), "MYVOLUME");
    EXPECT_EQ(controls.GetText(P::kDate), DescriptorDate(iso));
    EXPECT_EQ(doc.m_nTrackFormat, kTrackMode1);
    EXPECT_TRUE(controls.IsEnabled(P::kRefresh));
    EXPECT_FALSE(doc.IsModified());  // detection alone does not mark the project

    // At 64 sectors the file is long enough to have a sector 16, but that sector holds no
    // descriptor. It is therefore judged by content and not by being too short.
    const std::string raw = dir.Write("noise.bin", std::string(64 * 2048, '\x5A')).string();
    controls.SetText(P::kPath, raw);
    page.OnPathEdited();
    EXPECT_TRUE(page.Detect());
    EXPECT_EQ(controls.GetText(P::kContent), "Raw data (Undetectable)");
    // The first image left "MYVOLUME" and a date on the page, so these checks prove that a raw
    // result clears them.
    EXPECT_EQ(controls.GetText(P::kVolume), "");
    EXPECT_EQ(controls.GetText(P::kDate), "");
    EXPECT_EQ(doc.m_nTrackFormat, kTrackAudio);
    // An undetectable file is a normal result, not an error, so no message appears.
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(ImageFilePageTest, EmptyMissingAndOverlongPaths) {
    // With no image path set, the page must not try a detection, which would end in a message.
    page.OnSetActive();
    EXPECT_FALSE(controls.IsEnabled(P::kRefresh));
    EXPECT_TRUE(ui.shown.empty());

    // Planted so that a failed detection can be seen to leave the old text alone.
    page.m_strContent = "kept";  // what an earlier detection showed
    doc.m_strImageFile = (dir / "missing.iso").string();
    page.OnSetActive();
    ASSERT_EQ(ui.shown.size(), 1u);  // the engine's error
    EXPECT_EQ(controls.GetText(P::kContent), "kept");

    // A path the detection record cannot hold is refused before the engine.
    ui.shown.clear();
    // The path has 1 + 300 + 4 = 305 characters.
    doc.m_strImageFile = "/" + std::string(300, 'x') + ".iso";
    page.OnSetActive();
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "The image file name is too long.");
    EXPECT_EQ(controls.GetText(P::kContent), "kept");
}

}  // namespace
}  // namespace orv

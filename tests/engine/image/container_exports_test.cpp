// ZorSaveVcd and ZorOpenVcd through the exports: an image saved, closed and
// opened again lays out to the same track; every failure leaves either the
// image open and whole or no image and no temporary files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "engine/core/error_params.h"
#include "tests/engine/image/fixture_tree.h"

namespace {

using fixture::Engine;

std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

ElToritoParams SampleElTorito() {
    ElToritoParams p;
    memset(&p, 0, sizeof p);
    p.platformId = 0;
    strcpy(p.identifier, "ORV TEST");
    p.defaultEntry.bootIndicator = 0x88;
    p.defaultEntry.mediaType = 2;
    p.defaultEntry.sectorCount = 4;
    strcpy(p.defaultEntry.imagePath, "\\BOOT\\DISK.IMG");
    p.sectionCount = 1;
    p.sections[0].platformId = 0xEF;
    strcpy(p.sections[0].identifier, "EFI");
    p.entryCount = 1;
    p.entries[0].bootIndicator = 0x88;
    strcpy(p.entries[0].selCriteria, "criteria");
    strcpy(p.entries[0].imagePath, "\\BOOT\\EFI.IMG");
    return p;
}

class ContainerExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Engine(), 0);
        ZorCloseVcd(Engine());
        src = dir.File("src");
        fixture::WriteFile(src + "/BOOT/DISK.IMG", 4 * 512, 1);
        fixture::WriteFile(src + "/BOOT/EFI.IMG", 2048, 2);
        fixture::WriteFile(src + "/readme.txt", 5000, 3);
        fixture::WriteFile(src + "/data/table.bin", 70000, 4);
        image = dir.File("image.vcd");
    }
    void TearDown() override { ZorCloseVcd(Engine()); }

    void BuildImage(const std::string& path) {
        ASSERT_EQ(ZorCreateVcd(Engine(), 0, ZOR_VCD_MODE1 | ZOR_VCD_JOLIET, 0, path.c_str(), nullptr), 0u);
        ASSERT_EQ(fixture::detail::AddFolder(Engine(), src, 0, fixture::BuildOptions{}), 0u);
    }
    std::string WriteIso(const std::string& name) {
        std::string iso = dir.File(name);
        EXPECT_EQ(ZorFixUp(Engine(), nullptr), 0u);
        EXPECT_EQ(ZorMount(Engine(), 0, nullptr), 0u);
        EXPECT_EQ(ZorWriteVcd(Engine(), iso.c_str(), nullptr), 0u);
        return iso;
    }
    size_t TempFileCount() {
        size_t n = 0;
        for (const std::string& name : Listing(dir.path())) n += name.rfind("~ORV~", 0) == 0;
        return n;
    }

    fixture::TempDir dir{"orvcont"};
    std::string src, image;
};

TEST_F(ContainerExportsTest, SavedImageReopensToTheSameTrackAndElTorito) {
    BuildImage(image);
    ElToritoParams params = SampleElTorito();
    ASSERT_EQ(ZorSetElTorito(Engine(), &params), 0u);
    std::string before = WriteIso("before.iso");
    ASSERT_EQ(ZorSaveVcd(Engine()), 0u);
    // Still open after the save, and still laid out.
    EXPECT_EQ(ZorWriteVcd(Engine(), dir.File("after-save.iso").c_str(), nullptr), 0u);
    EXPECT_EQ(fixture::ReadAll(dir.File("after-save.iso")), fixture::ReadAll(before));
    ASSERT_EQ(ZorCloseVcd(Engine()), 0u);
    EXPECT_EQ(TempFileCount(), 0u);

    ASSERT_EQ(ZorOpenVcd(Engine(), image.c_str()), 0u);
    EXPECT_EQ(ZorOpenVcd(Engine(), image.c_str()), 104u);
    ElToritoParams back;
    ASSERT_EQ(ZorGetElTorito(Engine(), &back), 0u);
    EXPECT_EQ(memcmp(&back, &params, sizeof back), 0);
    // An opened image has no layout yet.
    EXPECT_EQ(ZorWriteVcd(Engine(), dir.File("unmounted.iso").c_str(), nullptr), 136u);
    std::string after = WriteIso("after.iso");
    EXPECT_EQ(fixture::ReadAll(after), fixture::ReadAll(before));
    uint32_t files = 0, dirs = 0;
    ASSERT_EQ(ZorInfoVcd(Engine(), nullptr, nullptr, nullptr, nullptr, &files, nullptr, &dirs), 0u);
    EXPECT_EQ(files, 4u);
    EXPECT_EQ(dirs, 3u);  // the root, BOOT, DATA
}

TEST_F(ContainerExportsTest, ImageWithoutElToritoSavesFourSections) {
    BuildImage(image);
    ASSERT_EQ(ZorSaveVcd(Engine()), 0u);
    std::vector<uint8_t> c = fixture::ReadAll(image);
    ASSERT_GE(c.size(), 20u);
    EXPECT_EQ(c[16], 4);
    ASSERT_EQ(ZorCloseVcd(Engine()), 0u);
    ASSERT_EQ(ZorOpenVcd(Engine(), image.c_str()), 0u);
    ElToritoParams back;
    EXPECT_EQ(ZorGetElTorito(Engine(), &back), 127u);
}

TEST_F(ContainerExportsTest, RefusedOpensLeaveNoImageAndNoFiles) {
    EXPECT_EQ(ZorSaveVcd(Engine()), 100u);
    EXPECT_EQ(ZorOpenVcd(0x7FFFFFF0, image.c_str()), 119u);
    EXPECT_EQ(ZorSaveVcd(0x7FFFFFF0), 119u);

    BuildImage(image);
    ASSERT_EQ(ZorSaveVcd(Engine()), 0u);
    ASSERT_EQ(ZorCloseVcd(Engine()), 0u);
    std::vector<uint8_t> good = fixture::ReadAll(image);

    // A container whose sections are sound as a container, but whose table
    // file is not one: the database refuses it.
    std::vector<uint8_t> badTable = good;
    uint32_t tPos = uint32_t(badTable[20 + 3 * 16 + 8]) | uint32_t(badTable[20 + 3 * 16 + 9]) << 8 |
                    uint32_t(badTable[20 + 3 * 16 + 10]) << 16 | uint32_t(badTable[20 + 3 * 16 + 11]) << 24;
    badTable[tPos] = 0;  // its first marker
    std::vector<uint8_t> badCount = good;
    badCount[16] = 9;
    struct Case {
        const char* what;
        std::string path;
        std::vector<uint8_t> bytes;
        bool write;
        EngineError expected;
    } cases[] = {
        {"missing", dir.File("none.vcd"), {}, false, 110},
        {"not a container", dir.File("text.vcd"), std::vector<uint8_t>(100, 'x'), true, 110},
        {"bad section count", dir.File("count.vcd"), badCount, true, 110},
        {"truncated", dir.File("cut.vcd"), std::vector<uint8_t>(good.begin(), good.end() - 1), true, 110},
        {"damaged table", dir.File("table.vcd"), badTable, true, 25},
    };
    for (const Case& c : cases) {
        if (c.write) fixture::WriteAll(c.path, c.bytes);
        ErrParamsClear();
        EXPECT_EQ(ZorOpenVcd(Engine(), c.path.c_str()), c.expected) << c.what;
        if (c.expected == 110) {
            EXPECT_EQ(ErrParamFilePath(), c.path) << c.what;
        }
        EXPECT_EQ(ZorCloseVcd(Engine()), 100u) << c.what;
        EXPECT_EQ(TempFileCount(), 0u) << c.what;
    }
    // The good one still opens.
    EXPECT_EQ(ZorOpenVcd(Engine(), image.c_str()), 0u);
}

TEST_F(ContainerExportsTest, FailedContainerWriteKeepsTheImageOpen) {
    // The image path is a folder: the container cannot take its place.
    std::string folder = dir.File("taken");
    std::filesystem::create_directory(folder);
    BuildImage(folder);
    EXPECT_EQ(ZorSaveVcd(Engine()), 105u);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    for (const std::string& name : Listing(dir.path())) EXPECT_EQ(name.find(".~"), std::string::npos) << name;
    // The image is whole: it is written as before.
    std::string iso = WriteIso("still.iso");
    EXPECT_GT(std::filesystem::file_size(iso), 0u);
}

TEST_F(ContainerExportsTest, ReopenFailureClosesTheImage) {
    // An image named like its own table file: the container replaces the
    // table, so the image cannot be opened again from its files.
    std::string clash = dir.File("~ORV~T00.TMP");
    BuildImage(clash);
    EngineError r = ZorSaveVcd(Engine());
    EXPECT_NE(r, 0u);
    EXPECT_NE(r, 105u);
    EXPECT_EQ(ZorCloseVcd(Engine()), 100u);
    EXPECT_EQ(ZorSaveVcd(Engine()), 100u);
    EXPECT_EQ(ZorReturnCdGroup(), nullptr);
    EXPECT_EQ(TempFileCount(), 0u);
    // The engine is usable again.
    BuildImage(image);
    EXPECT_EQ(ZorSaveVcd(Engine()), 0u);
}

}  // namespace

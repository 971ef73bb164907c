// ZorSaveVcd and ZorOpenVcd through the exports: an image saved, closed and
// opened again lays out to the same track; every failure leaves either the
// image open and whole or no image and no temporary files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "engine/core/error_params.h"
#include "tests/engine/image/fixture_tree.h"

namespace {

using fixture::Engine;

// Gives bare names without the folder, and does not go into subfolders.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

// The whole struct is cleared first because the test compares it with memcmp, unused entries
// included. The two image paths name files that SetUp writes, and the 4 sectors match the 4 * 512
// bytes of DISK.IMG.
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
        // The engine is shared by the tests, so an image left open by an earlier one is closed
        // first. The result is ignored because having none open is the usual case.
        ZorCloseVcd(Engine());
        src = dir.File("src");
        fixture::WriteFile(src + "/BOOT/DISK.IMG", 4 * 512, 1);
        fixture::WriteFile(src + "/BOOT/EFI.IMG", 2048, 2);
        fixture::WriteFile(src + "/readme.txt", 5000, 3);
        fixture::WriteFile(src + "/data/table.bin", 70000, 4);
        image = dir.File("image.vcd");
    }
    void TearDown() override { ZorCloseVcd(Engine()); }

    // Leaves the new image open in the engine, and the calls that follow act on it. A failure here
    // returns only from this function.
    void BuildImage(const std::string& path) {
        ASSERT_EQ(ZorCreateVcd(Engine(), 333000, ZOR_VCD_MODE1 | ZOR_VCD_JOLIET, 0, path.c_str(), nullptr), 0u);
        ASSERT_EQ(fixture::detail::AddFolder(Engine(), src, 0, fixture::BuildOptions{}), 0u);
    }
    // The three calls have to come in this order: the write needs the layout that the first two
    // make, and an image just opened answers 136 without it.
    std::string WriteIso(const std::string& name) {
        std::string iso = dir.File(name);
        EXPECT_EQ(ZorFixUp(Engine(), nullptr), 0u);
        EXPECT_EQ(ZorMount(Engine(), 0, nullptr), 0u);
        EXPECT_EQ(ZorWriteVcd(Engine(), iso.c_str(), nullptr), 0u);
        return iso;
    }
    size_t TempFileCount() {
        size_t n = 0;
        // A search that may only match at position 0 is a test for the prefix; its result counts
        // as 0 or 1.
        for (const std::string& name : Listing(dir.path())) n += name.rfind("~ORV~", 0) == 0;
        return n;
    }

    fixture::TempDir dir{"orvcont"};
    std::string src, image;
};

TEST_F(ContainerExportsTest, SavedImageReopensToTheSameTrackAndElTorito) {
    BuildImage(image);
    ElToritoParams params = SampleElTorito();
    // Set before the first track is written, so that the boot data is part of the bytes compared
    // later.
    ASSERT_EQ(ZorSetElTorito(Engine(), &params), 0u);
    std::string before = WriteIso("before.iso");
    ASSERT_EQ(ZorSaveVcd(Engine()), 0u);
    // Still open after the save, and still laid out.
    EXPECT_EQ(ZorWriteVcd(Engine(), dir.File("after-save.iso").c_str(), nullptr), 0u);
    // Saving must not disturb the layout: the track is written here without laying the image out
    // again.
    EXPECT_EQ(fixture::ReadAll(dir.File("after-save.iso")), fixture::ReadAll(before));
    ASSERT_EQ(ZorCloseVcd(Engine()), 0u);
    EXPECT_EQ(TempFileCount(), 0u);

    ASSERT_EQ(ZorOpenVcd(Engine(), image.c_str()), 0u);
    // A second open while an image is open is refused, and the calls below show that the first
    // image is still there.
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
    // The two boot images, readme.txt and table.bin.
    EXPECT_EQ(files, 4u);
    EXPECT_EQ(dirs, 3u);  // the root, BOOT, DATA
}

TEST_F(ContainerExportsTest, ImageWithoutElToritoSavesFourSections) {
    BuildImage(image);
    ASSERT_EQ(ZorSaveVcd(Engine()), 0u);
    std::vector<uint8_t> c = fixture::ReadAll(image);
    // The section table starts at byte 20, after a head that has the section count at 16.
    ASSERT_GE(c.size(), 20u);
    EXPECT_EQ(c[16], 4);
    ASSERT_EQ(ZorCloseVcd(Engine()), 0u);
    ASSERT_EQ(ZorOpenVcd(Engine(), image.c_str()), 0u);
    ElToritoParams back;
    EXPECT_EQ(ZorGetElTorito(Engine(), &back), 127u);
}

TEST_F(ContainerExportsTest, RefusedOpensLeaveNoImageAndNoFiles) {
    EXPECT_EQ(ZorSaveVcd(Engine()), 100u);
    // The handle is judged before the path: image does not exist yet either, and the answer is
    // 119, not 110.
    EXPECT_EQ(ZorOpenVcd(0x7FFFFFF0, image.c_str()), 119u);
    EXPECT_EQ(ZorSaveVcd(0x7FFFFFF0), 119u);

    BuildImage(image);
    ASSERT_EQ(ZorSaveVcd(Engine()), 0u);
    ASSERT_EQ(ZorCloseVcd(Engine()), 0u);
    std::vector<uint8_t> good = fixture::ReadAll(image);

    // A container whose sections are sound as a container, but whose table
    // file is not one: the database refuses it.
    std::vector<uint8_t> badTable = good;
    // Table entries are 16 bytes long and start at 20, so the fourth one, the table file, is at 68
    // and its position at 76, lowest byte first.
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
        {"damaged table", dir.File("table.vcd"), badTable, true, 110},
    };
    for (const Case& c : cases) {
        if (c.write) fixture::WriteAll(c.path, c.bytes);
        // Cleared before each open so that the path checked below can only come from this one.
        ErrParamsClear();
        EXPECT_EQ(ZorOpenVcd(Engine(), c.path.c_str()), c.expected) << c.what;
        if (c.expected == 110) {
            EXPECT_EQ(ErrParamFilePath(), c.path) << c.what;
        }
        // Answer 100 means that no image is open, so the refused open left nothing for the engine
        // to close.
        EXPECT_EQ(ZorCloseVcd(Engine()), 100u) << c.what;
        EXPECT_EQ(TempFileCount(), 0u) << c.what;
    }
    // The good one still opens.
    EXPECT_EQ(ZorOpenVcd(Engine(), image.c_str()), 0u);
}

// The sections of a container by tag order C, I, S, T, and back.
struct Unpacked {
    // The tag is the index, so a section is found by its number wherever it stands in the
    // container.
    std::vector<uint8_t> section[4];
};
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before its shift; a byte of 0x80 or more moved up by 24 would not fit
    // in an int. Bytes 34 12 00 00 give 0x1234.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Works on a container with exactly four sections tagged 0 to 3, which is what an image without El
// Torito data saves. An entry has the tag at 0, the position at 8 and the size at 12.
Unpacked Unpack(const std::vector<uint8_t>& c) {
    Unpacked u;
    for (int i = 0; i < 4; ++i) {
        size_t e = 20 + size_t(i) * 16;
        uint32_t tag = Le32(c, e), at = Le32(c, e + 8), size = Le32(c, e + 12);
        u.section[tag].assign(c.begin() + at, c.begin() + at + size);
    }
    return u;
}
// Positions and sizes are worked out anew from the sections given, so an edit that changes a
// section's length still yields a sound container. A refusal then has to come from the checks on
// the database files.
std::vector<uint8_t> Pack(const Unpacked& u) {
    std::vector<uint8_t> c = {'I', 'I', 'I', 'I', 'I', 'I', 'I', 'I', 'i', 'i', 'i', 'i', 0, 0, 0, 0, 4, 0, 0, 0};
    // Room for the table is made first, so the first section starts at 20 + 64 = 84. A first
    // section of 1000 bytes puts the second at 1084.
    c.resize(20 + 4 * 16);
    for (uint32_t i = 0; i < 4; ++i) {
        Put32(c, 20 + i * 16, i);
        Put32(c, 20 + i * 16 + 8, uint32_t(c.size()));
        Put32(c, 20 + i * 16 + 12, uint32_t(u.section[i].size()));
        c.insert(c.end(), u.section[i].begin(), u.section[i].end());
    }
    return c;
}

TEST_F(ContainerExportsTest, DamagedDatabaseFilesAreRefusedAndLeaveNothingBehind) {
    BuildImage(image);
    // A freed record and a freed directory slot, so that both free lists
    // have a link to damage.
    ASSERT_EQ(ZorDelFileFromVcd(Engine(), 0, "readme.txt"), 0u);
    int32_t dataId = 0;
    ASSERT_EQ(ZorGetDirID(Engine(), "DATA", &dataId), 0u);
    // With readme.txt and the DATA folder gone, the two boot images and the folders root and BOOT
    // remain, which are the counts expected at the end.
    ASSERT_EQ(ZorDelDirFromVcd(Engine(), dataId), 0u);
    ASSERT_EQ(ZorSaveVcd(Engine()), 0u);
    ASSERT_EQ(ZorCloseVcd(Engine()), 0u);
    const Unpacked good = Unpack(fixture::ReadAll(image));
    // In the order of the tags, so these names index the sections directly.
    enum { C, I, S, T };

    // Where things are in the index file: the NUM__KEY descriptor and root.
    const std::vector<uint8_t>& ix = good.section[I];
    // The descriptor's position is read from byte 108 of the index file, and the root page's
    // position from 16 bytes into the descriptor.
    uint32_t desc = Le32(ix, 100 + 8), root = Le32(ix, desc + 16);
    // The record file's free head, and the directory table's.
    uint32_t freeRecord = Le32(good.section[C], 24);
    // Some edits below write at this position; with 0 they would damage the file's head and test
    // something else.
    ASSERT_NE(freeRecord, 0u);
    const std::vector<uint8_t>& tt = good.section[T];
    uint32_t dirSlot = Le16(tt, 2), dirFree = Le32(tt, 16);
    // The header comes after the directory slots, which start at 36: the slot size times the
    // number of slots in the table gives its distance.
    size_t header = 36 + size_t(dirSlot) * Le32(tt, 12);
    ASSERT_LT(int32_t(dirFree), 1024);

    using Edit = std::function<void(Unpacked&)>;
    // An edit changes one unpacked copy in place, and the name tells which case failed.
    struct Case {
        const char* what;
        Edit edit;
    };
    std::vector<Case> cases = {
        {"record size 4", [](Unpacked& u) { Put16(u.section[C], 30, 4); }},
        {"record size 120", [](Unpacked& u) { Put16(u.section[C], 30, 120); }},
        {"record type name", [](Unpacked& u) { memcpy(&u.section[C][12], "FILEINFX", 8); }},
        {"live count above the records", [](Unpacked& u) { Put32(u.section[C], 20, 0x7FFFFFFF); }},
        {"record free list on a live record", [](Unpacked& u) { Put32(u.section[C], 24, 1026); }},
        {"record free list off the grid", [=](Unpacked& u) { Put32(u.section[C], 24, freeRecord + 1); }},
        {"record free list loops", [=](Unpacked& u) { Put32(u.section[C], freeRecord, freeRecord); }},
        {"page count 0xFFFF", [=](Unpacked& u) { Put16(u.section[I], root + 2, 0xFFFF); }},
        {"key length of another key", [=](Unpacked& u) { Put16(u.section[I], desc + 6, 8); }},
        {"unique flag lost", [=](Unpacked& u) { Put32(u.section[I], desc + 32, 0); }},
        {"leaf room above the page", [=](Unpacked& u) { Put16(u.section[I], desc + 4, 200); }},
        {"minimum fill 0", [=](Unpacked& u) { Put16(u.section[I], desc + 12, 0); }},
        {"root outside the file", [=](Unpacked& u) { Put32(u.section[I], desc + 16, 0x7FFFFC00); }},
        {"descriptor off a page", [](Unpacked& u) { Put32(u.section[I], 100 + 8, Le32(u.section[I], 108) + 4); }},
        {"free page list on a tree page", [=](Unpacked& u) { Put32(u.section[I], 4, root); }},
        {"free page list loops",
         [](Unpacked& u) {
             // One free page more, pointing at itself.
             uint32_t at = uint32_t(u.section[I].size());
             // The page is added at the end, so the tree's own pages stay as they were and the
             // ring in the free list is the only damage. The page links to itself at 4, and the
             // file's free head, also at 4, is then pointed at it.
             u.section[I].resize(at + 1024, 0);
             Put16(u.section[I], at, 0xFFFF);
             Put32(u.section[I], at + 4, at);
             Put32(u.section[I], 4, at);
         }},
        {"extent slot size 4", [](Unpacked& u) { Put16(u.section[S], 2, 4); }},
        {"extent copy size 4", [](Unpacked& u) { Put16(u.section[S], 26, 4); }},
        {"extent capacity differs", [](Unpacked& u) { Put32(u.section[S], 4, Le32(u.section[S], 4) + 1); }},
        {"directory slot size 100", [](Unpacked& u) { Put16(u.section[T], 2, 100); }},
        {"directory copy size 4", [](Unpacked& u) { Put16(u.section[T], 26, 4); }},
        {"directory free list on the root", [](Unpacked& u) { Put32(u.section[T], 16, 0); }},
        {"directory free list loops",
         [=](Unpacked& u) { Put32(u.section[T], 36 + size_t(dirFree) * dirSlot + 4, dirFree); }},
        {"directory under a free slot", [=](Unpacked& u) { Put16(u.section[T], 36 + size_t(1) * dirSlot, 1000); }},
        {"no sessions", [=](Unpacked& u) { Put16(u.section[T], header + 770, 0); }},
        {"user area above 512", [=](Unpacked& u) { Put32(u.section[T], header + 816, 9999); }},
        {"growth step 0", [=](Unpacked& u) { Put32(u.section[T], header + 1484, 0); }},
    };
    for (int sec = 0; sec < 4; ++sec) {
        size_t size = good.section[sec].size();
        // Four lengths for each of the four sections give 16 cases: nothing, 36 bytes, half, and
        // one byte short. The lambdas run after these loops have ended, so they hold sec and keep
        // by value.
        for (size_t keep : {size_t(0), size_t(36), size / 2, size - 1})
            cases.push_back({"truncated section", [=](Unpacked& u) { u.section[sec].resize(keep); }});
    }

    std::string path = dir.File("damaged.vcd");
    for (const Case& c : cases) {
        // Starts again from the undamaged sections, so no case carries over the damage of the one
        // before.
        Unpacked u = good;
        c.edit(u);
        fixture::WriteAll(path, Pack(u));
        ErrParamsClear();
        EXPECT_EQ(ZorOpenVcd(Engine(), path.c_str()), 110u) << c.what;
        // The error has to name the container that was opened, not one of the temporary files
        // unpacked from it.
        EXPECT_EQ(ErrParamFilePath(), path) << c.what;
        EXPECT_EQ(ZorCloseVcd(Engine()), 100u) << c.what;
        EXPECT_EQ(TempFileCount(), 0u) << c.what;
    }
    // The undamaged sections, packed the same way, open and count.
    fixture::WriteAll(path, Pack(good));
    ASSERT_EQ(ZorOpenVcd(Engine(), path.c_str()), 0u);
    uint32_t files = 0, dirs = 0;
    ASSERT_EQ(ZorInfoVcd(Engine(), nullptr, nullptr, nullptr, nullptr, &files, nullptr, &dirs), 0u);
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(dirs, 2u);
}

TEST_F(ContainerExportsTest, FailedContainerWriteKeepsTheImageOpen) {
    // The image path is a folder: the container cannot take its place.
    std::string folder = dir.File("taken");
    std::filesystem::create_directory(folder);
    BuildImage(folder);
    // The save fails while putting the container in place, which is 105; the folder that holds the
    // name has to stay a folder.
    EXPECT_EQ(ZorSaveVcd(Engine()), 105u);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // No half-written container may stay behind under a name with this mark in it.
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
    // Not 105, because the container itself was written; the failure comes after that, when the
    // image is opened again.
    EXPECT_NE(r, 105u);
    EXPECT_EQ(ZorCloseVcd(Engine()), 100u);
    EXPECT_EQ(ZorSaveVcd(Engine()), 100u);
    EXPECT_EQ(ZorReturnCdGroup(), nullptr);
    // The image's own name starts with the counted prefix too, so zero means that this file is
    // gone as well.
    EXPECT_EQ(TempFileCount(), 0u);
    // The engine is usable again.
    BuildImage(image);
    EXPECT_EQ(ZorSaveVcd(Engine()), 0u);
}

}  // namespace

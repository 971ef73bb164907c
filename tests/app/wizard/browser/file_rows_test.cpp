// The file list's order and the dropped-files block the browser drags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/wizard/browser/file_rows.h"

namespace orv {
namespace {

// Sets just the name, the folder flag and the size; every other field keeps its FileRow default.
FileRow Row(const char* name, bool folder, std::uint64_t size = 0) {
    FileRow r;
    r.name = name;
    r.isFolder = folder;
    r.size = size;
    return r;
}

TEST(CompareFileEntries, FoldersFirstThenNamesWithoutCaseOrSizes) {
    const FileRow dirB = Row("b", true), dirA = Row("A", true), fileA = Row("a.txt", false, 10),
                  fileB = Row("B.txt", false, 5), big = Row("big", false, 5000000000ull);
    // The wanted value is compared exactly, so CompareFileEntries has to return -1, 0 or 1. A
    // plain difference of sizes, 5 - 10 = -5 for "B.txt" against "a.txt", would fail.
    struct Case {
        const FileRow* a;
        const FileRow* b;
        int column, want;
    } cases[] = {
        {&dirB, &fileA, 0, -1},  // a folder before any file
        {&fileA, &dirB, 0, 1},
        {&dirA, &dirB, 0, -1},   // "A" before "b": case does not count
        {&fileA, &fileB, 0, -1},
        {&fileB, &fileB, 0, 0},
        {&fileB, &fileA, 1, -1},  // by size the smaller first
        {&fileA, &big, 1, -1},    // sizes past 4 GB are not cut
        {&dirA, &fileB, 1, -1},   // folders count as size 0
        {&fileA, &fileA, 1, 0},
        {&fileA, &fileB, 2, 0},   // no third column
        {nullptr, &fileB, 0, 0},
    };
    // Only the first entry of a case may be null: the failure message reads the second one's name
    // without a check.
    for (const Case& c : cases)
        EXPECT_EQ(CompareFileEntries(c.a, c.b, c.column), c.want) << (c.a ? c.a->name : "-") << " / " << c.b->name
                                                                  << " column " << c.column;
}

TEST(SortFileRows, SortsTheWholeList) {
    std::vector<FileRow> rows{Row("zeta.txt", false, 3), Row("Music", true), Row("alpha.txt", false, 9),
                              Row("docs", true)};
    // Column 0 is the name. In plain byte order "Music" would come before "docs", since 'M' is 77
    // and 'd' is 100; without case "docs" leads, and both folders stay ahead of "alpha.txt".
    SortFileRows(rows, 0);
    std::vector<std::string> names;
    for (const FileRow& r : rows) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "Music", "alpha.txt", "zeta.txt"}));
}

TEST(MakeFileRow, TakesTheRealNameAndWholePath) {
    CFolderEntry file;
    file.m_name = "Report.final.ODT";
    file.m_parentPath = "/home/ann/";
    file.m_size = 2048;
    const FileRow r = MakeFileRow(file, 7);
    EXPECT_EQ(r.name, "Report.final.ODT");
    EXPECT_EQ(r.fullPath, "/home/ann/Report.final.ODT");
    EXPECT_EQ(r.treeItem, 7);
    EXPECT_FALSE(r.isFolder);
    EXPECT_FALSE(r.sizeText.empty());

    // A drive has no parent path: its name is already the whole path, and the row shows the
    // display text instead. The 99 set as its size must not reach the row, which has size 0 and no
    // size text.
    CFolderEntry drive;
    drive.m_name = "/media/ann/USB";
    drive.m_displayText = "(/media/ann/USB)";
    drive.m_isDrive = true;
    drive.m_size = 99;
    const FileRow d = MakeFileRow(drive, 0);
    EXPECT_EQ(d.name, "(/media/ann/USB)");
    EXPECT_EQ(d.fullPath, "/media/ann/USB");
    EXPECT_TRUE(d.isFolder && d.isDrive);
    EXPECT_EQ(d.size, 0u);
    EXPECT_TRUE(d.sizeText.empty());
}

// The header as the dropped-files format lays it down, little-endian.
std::vector<std::uint8_t> Header(std::uint32_t x, std::uint32_t y) {
    // The first field is the offset of the path list, equal to the header's length: 4 bytes for
    // itself, 8 for the point and 8 for the two flags make 20.
    std::vector<std::uint8_t> h{20, 0, 0, 0};
    for (std::uint32_t v : {x, y})
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    h.insert(h.end(), 8, 0);  // not in the client area, not wide
    return h;
}

TEST(DropFilesBlock, GoldenBytesOfOnePathAndOfTwo) {
    // The y of 0x0102 has two different bytes, laid down as 02 01 00 00, so a wrong byte order
    // shows.
    std::vector<std::uint8_t> one = Header(3, 0x0102);
    for (char c : std::string("/a")) one.push_back(static_cast<std::uint8_t>(c));
    one.insert(one.end(), {0, 0});  // the path's zero and the list's
    EXPECT_EQ(BuildDropFilesBlock({"/a"}, 3, 0x0102), one);

    // Without a position the point is 0, 0. One zero parts the two paths and a second one in a row
    // ends the list, so the block has 20 + 3 + 5 = 28 bytes.
    std::vector<std::uint8_t> two = Header(0, 0);
    for (char c : std::string("/x")) two.push_back(static_cast<std::uint8_t>(c));
    two.push_back(0);
    for (char c : std::string("/yz")) two.push_back(static_cast<std::uint8_t>(c));
    two.insert(two.end(), {0, 0});
    EXPECT_EQ(BuildDropFilesBlock({"/x", "/yz"}), two);
}

TEST(DropFilesBlock, IsSizedFromItsPaths) {
    // A fixed 280-byte block held a 258-character path at most; the block
    // of a 259-character path needs 281 bytes and longer ones more.
    for (std::size_t length : {1u, 258u, 259u, 260u, 1000u, 4095u}) {
        // The length counts the leading slash, so length 1 is "/" alone.
        const std::string path = "/" + std::string(length - 1, 'p');
        const std::vector<std::uint8_t> block = BuildDropFilesBlock({path});
        // Header, path, the path's zero and the list's zero: 20 + 259 + 2 = 281 for a path of 259
        // characters.
        ASSERT_EQ(block.size(), 20 + length + 2) << length;
        EXPECT_EQ(std::string(block.begin() + 20, block.begin() + 20 + static_cast<std::ptrdiff_t>(length)), path);
        EXPECT_EQ(block[20 + length], 0);
        EXPECT_EQ(block[21 + length], 0);
        EXPECT_EQ(DropFilesPaths(block), std::vector<std::string>{path});
    }
    EXPECT_EQ(BuildDropFilesBlock({std::string(259, 'q')}).size(), 281u);
}

TEST(DropFilesBlock, ReaderRefusesWhatIsNoBlock) {
    std::vector<std::uint8_t> good = BuildDropFilesBlock({"/a", "/b"});
    EXPECT_EQ(DropFilesPaths(good), (std::vector<std::string>{"/a", "/b"}));
    std::vector<std::uint8_t> noEnd = good;
    noEnd.erase(noEnd.end() - 1);  // the list's closing zero
    std::vector<std::uint8_t> wide = good;
    // Byte 16 is the lowest byte of the header's last field, the wide flag, which follows the
    // offset, x, y and the client area flag.
    wide[16] = 1;
    std::vector<std::uint8_t> offsetPast = good;
    // The good block is 27 bytes long, so a list said to start at 200 lies outside it.
    offsetPast[0] = 200;
    const std::vector<std::vector<std::uint8_t>> bad{{}, std::vector<std::uint8_t>(20, 0), noEnd, wide, offsetPast};
    for (const auto& b : bad) EXPECT_TRUE(DropFilesPaths(b).empty()) << b.size();
    // A refused block and a block without paths both give an empty list, so the result alone does
    // not tell them apart.
    EXPECT_TRUE(DropFilesPaths(BuildDropFilesBlock({})).empty());
}

}  // namespace
}  // namespace orv

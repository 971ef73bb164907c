// Data items and audio tracks: track numbers from paths, CD track files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/shell/list_item.h"

namespace orv {
namespace {

// Checks how audio items get their data from CD track files: the track number from the path, the
// file kind from the extension, and disc identity and length from the header. The number is read
// from the two characters before the last dot of the whole path, so "Track07.cda" gives 7 and -1
// means no number. The fixture writes small track files of a chosen size, which lets a test cut
// the header at any byte.
TEST(ListItemTest, TrackNumberFromPath) {
    struct Case {
        const char* path;
        int track;
    };
    const Case cases[] = {
        {"/cd/Track07.cda", 7},
        {"/cd/Track99.CDA", 99},
        {"Track7.cda", -1},       // "k7" is not a number
        {"/music/song.wav", -1},  // "ng"
        {"7.cda", -1},            // only one character in front of the dot
        {"Track07", -1},          // no dot
        {"/a12.b/x", 12},         // the last dot, wherever it is
    };
    for (const Case& c : cases) EXPECT_EQ(TrackNumberFromPath(c.path), c.track) << c.path;
}

TEST(ListItemTest, CdaPathsByTheirExtension) {
    struct Case {
        const char* path;
        bool cda;
    };
    const Case cases[] = {
        {"Track01.cda", true}, {"Track01.CDA", true}, {"x.cdaz", true},  // first four characters
        {"x.cd", false},       {"x.wav", false},      {"noext", false},
    };
    // Case does not matter, and text after the first four characters of the extension is ignored.
    for (const Case& c : cases) EXPECT_EQ(IsCdaPath(c.path), c.cda) << c.path;
}

class CdaFileTest : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::current_path() / "cda_files";
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, std::size_t size) {
        std::vector<std::uint8_t> bytes(size, 0);
        const std::uint8_t id[] = {0x78, 0x56, 0x34, 0x12};      // offset 24: disc identity
        const std::uint8_t length[] = {0x10, 0x27, 0x00, 0x00};  // offset 32: 10,000 sectors
        for (int i = 0; i < 4; ++i) {
            // Bytes beyond the chosen size are dropped, so a small size yields a cut header
            // instead of a write past the buffer.
            if (24 + i < static_cast<int>(size)) bytes[24 + i] = id[i];
            if (32 + i < static_cast<int>(size)) bytes[32 + i] = length[i];
        }
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(size));
        return path;
    }
};

// Both values are little-endian: 10 27 00 00 is 0x2710, or 10000 sectors. The track number comes
// from the file name, not from the contents.
TEST_F(CdaFileTest, ReadsIdentityAndLength) {
    const std::string path = Write("Track05.cda", 44);
    CAudioItem item;
    ASSERT_TRUE(ReadCdaHeader(path, item));
    EXPECT_EQ(item.m_strPath, path);
    EXPECT_EQ(item.m_nTrack, 5);
    EXPECT_EQ(item.m_nKind, CAudioItem::kCdTrack);
    EXPECT_EQ(item.m_dwDiscId, 0x12345678u);
    EXPECT_EQ(item.m_nSectors, 10000u);
}

// The length field ends at byte 36, so a file of 35 bytes must fail even though the lost byte
// would have been 0.
TEST_F(CdaFileTest, ShortOrMissingFilesFail) {
    CAudioItem item;
    EXPECT_FALSE(ReadCdaHeader(Write("Track01.cda", 35), item));  // length cut short
    EXPECT_FALSE(ReadCdaHeader(Write("Track02.cda", 20), item));  // identity missing
    EXPECT_FALSE(ReadCdaHeader((dir / "none.cda").string(), item));
}

}  // namespace
}  // namespace orv

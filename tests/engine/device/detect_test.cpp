// Detection of files and tracks, and the ISRC and catalog number formats.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/device/detect.h"
#include "engine/device/driver_ops.h"
#include "engine/device/sector_format.h"
#include "tests/engine/device/device_test_support.h"

namespace {

// Checks how the engine recognises what a file or recorder track holds, and how it normalises ISRC
// and catalog number text. Image and Wave build small disc images and wave files in memory. The
// file tests write them to disk and run ZorDetectFile on the path, while the track test serves an
// image through a stub driver. Expected results follow from the bytes the builders plant, so a
// changed offset or value there must be matched in the assertions. The stub driver shares g_track
// and g_modes, which must be set before ZorDetectTrack runs.
TEST(FormatCodes, IsrcAndUpc) {
    // Valid short text is upper-cased and filled with zeros to 12 characters, and longer text is
    // cut to 12. Invalid text is cut at the first bad character: "AB-12" leaves "AB", and the X in
    // the last place of "USRC1760783X" leaves 11 characters.
    const struct { const char* in; bool valid; const char* out; } isrc[] = {
        {"", true, ""},
        {"ab123", true, "AB123" "0000000"},
        {"AB-12", false, "AB"},
        {"usrc17607839", true, "USRC17607839"},
        {"USRC1760783X", false, "USRC1760783"},
        {"USRC17607839999", true, "USRC17607839"},
    };
    for (const auto& c : isrc) {
        char text[20] = {};
        std::strcpy(text, c.in);
        EXPECT_EQ(ZorFormatISRC(text), c.valid) << c.in;
        EXPECT_STREQ(text, c.out) << c.in;
    }
    // The same scheme with 13 digits: "12345" gains eight zeros on the right, and "12a45" stops at
    // the letter. Empty text counts as valid and stays empty.
    const struct { const char* in; bool valid; const char* out; } upc[] = {
        {"", true, ""},
        {"12345", true, "1234500000000"},
        {"12a45", false, "12"},
        {"1234567890123", true, "1234567890123"},
    };
    for (const auto& c : upc) {
        char text[20] = {};
        std::strcpy(text, c.in);
        EXPECT_EQ(ZorFormatUPC(text), c.valid) << c.in;
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

// A primary volume descriptor and a terminator in sectors of `size` bytes,
// the descriptor `lead` bytes into each sector, from sector 16 on.
std::vector<uint8_t> Image(size_t size, size_t lead, bool xa, size_t sectors = 20) {
    std::vector<uint8_t> image(size * sectors, 0);
    auto put = [&](size_t sector, uint8_t type) {
        uint8_t* d = image.data() + sector * size + lead;
        d[0] = type;
        std::memcpy(d + 1, "CD001", 5);
        d[6] = 1;
        // The terminator needs only its type, identifier and version; the fields below belong to
        // the primary descriptor.
        if (type != 1) return;
        std::memcpy(d + 8, "LINUX", 5);
        std::memcpy(d + 40, "MY_DISC", 7);
        // 0x2710 is 10,000, stored low byte first.
        d[80] = 0x10; d[81] = 0x27;           // volume space 10,000, little-endian
        d[140] = 19;                          // L path table
        d[148 + 3] = 21;                      // M path table, big-endian
        std::memcpy(d + 813, "19970615123456", 14);
        if (xa) std::memcpy(d + 1024, "CD-XA001", 8);
    };
    put(16, 1);
    put(17, 255);
    return image;
}

class DetectFileTest : public DeviceTest {
protected:
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = ::testing::TempDir() + "/detect_" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        // An empty vector may hand out a null pointer, so the write is skipped; opening with "wb"
        // has already made the zero-length file.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    DetectInfo Detect(const std::string& path, EngineError* result) {
        DetectInfo info{};
        // The zeroed record and the size less one keep the path terminated even when it is cut.
        std::strncpy(info.path, path.c_str(), sizeof info.path - 1);
        *result = ZorDetectFile(handle_, &info);
        return info;
    }
};

// `dataBytes` is what the header claims and `present` is what follows the 44 header bytes, so a
// caller can make a file shorter than its header says.
std::vector<uint8_t> Wave(uint32_t rate, uint32_t dataBytes, uint32_t present) {
    std::vector<uint8_t> w(44 + present, 0);
    auto le32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) w[at + i] = v >> (8 * i); };
    std::memcpy(w.data(), "RIFF", 4);
    le32(4, 36 + dataBytes);
    std::memcpy(w.data() + 8, "WAVEfmt ", 8);
    le32(16, 16);
    w[20] = 1; w[22] = 2;
    le32(24, rate);
    // Two channels of 16 bits make 4 bytes a frame, hence rate x 4 bytes a second; 44,100 gives
    // 176,400.
    le32(28, rate * 4);
    w[32] = 4; w[34] = 16;
    std::memcpy(w.data() + 36, "data", 4);
    le32(40, dataBytes);
    return w;
}

TEST_F(DetectFileTest, FileKinds) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t type;
        uint32_t sectorSize, readMode;
    } cases[] = {
        {"iso", Image(2048, 0, false), kSectorMode1Data, 2048, 1},
        {"raw_mode1", Image(2352, 16, false), kSectorMode1Raw, 2352, 1},
        {"raw_xa", Image(2352, 24, true), kSectorMixedRaw, 2352, 3},
        {"xa_2336", Image(2336, 8, false), kSectorMixedCooked, 2336, 3},
        {"wave_cd", Wave(44100, 8000, 8000), kSectorWave, 2352, 0},
        {"wave_22k", Wave(22050, 8000, 8000), kSectorAudio, 2352, 0},
        {"noise", std::vector<uint8_t>(60000, 'C'), kSectorAudio, 2352, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineError result;
        DetectInfo info = Detect(Write(c.name, c.bytes), &result);
        ASSERT_EQ(result, 0u);
        // The unary plus passes a plain value, so the macro's reference parameters do not bind to
        // the record's own field.
        EXPECT_EQ(+info.sectorType, c.type);
        EXPECT_EQ(+info.sectorSize, c.sectorSize);
        EXPECT_EQ(+info.readMode, c.readMode);
        // Relies on the enum's order: the data types used here must not rank below
        // kSectorMode1Data, or their volume checks would be skipped silently.
        if (c.type >= kSectorMode1Data) {
            EXPECT_EQ(std::string(info.volumeId).substr(0, 7), "MY_DISC");
            EXPECT_STREQ(info.year, "1997");
            EXPECT_STREQ(info.dateTime[0], "06");
            EXPECT_STREQ(info.dateTime[4], "56");
            EXPECT_EQ(+info.volumeSpace, 10000);
            EXPECT_EQ(+info.pathTable, 19 - 16 - 2);  // two descriptors
        }
    }
}

// The header claims 100,000 bytes but only 1,000 follow it, so the reported length must come from
// the file size. A path that does not exist and a file of no bytes give different codes, 110 and
// 111.
TEST_F(DetectFileTest, WaveDataCutToTheFileAndMissingFiles) {
    EngineError result;
    DetectInfo info = Detect(Write("short_wave", Wave(44100, 100000, 1000)), &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(+info.dataOffset, 44);
    EXPECT_EQ(+info.dataBytes, 1000);
    Detect(::testing::TempDir() + "/detect_none", &result);
    EXPECT_EQ(result, 110u);
    Detect(Write("empty", {}), &result);
    EXPECT_EQ(result, 111u);
}

// Regression: the descriptor count ran past the bytes read. A buffer that
// ends with descriptors counts only those inside it.
TEST(DetectDescriptorTest, CountsOnlyInsideTheBytesRead) {
    std::vector<uint8_t> image = Image(2048, 0, false, 40);
    // Sectors 18 to 39 follow the terminator in sector 17 and also carry the identifier, so only
    // the buffer's end can stop the count.
    for (int s = 18; s < 40; ++s) {
        image[s * 2048] = 2;
        std::memcpy(image.data() + s * 2048 + 1, "CD001", 5);
    }
    // 10,243 bytes hold sectors 16 to 20 whole and then just the type byte and "CD" of sector 21.
    // Five descriptors count, so the path table comes out as 19 - 16 - 5 = -2.
    const size_t length = 5 * 2048 + 3;  // the sixth identifier is cut off
    std::vector<uint8_t> read(image.begin() + 16 * 2048, image.begin() + 16 * 2048 + length);
    DetectInfo info{};
    ASSERT_TRUE(DetectDescriptor(read.data(), read.size(), 1, -1, &info));
    EXPECT_EQ(+info.pathTable, 19 - 16 - 5);
}

// A recorder track: the driver's reads come from an image in memory.
std::vector<uint8_t> g_track;
EngineError ReadTrack(uint32_t start, uint32_t count, uint8_t* buffer) {
    const size_t at = static_cast<size_t>(start) * 2352, n = static_cast<size_t>(count) * 2352;
    // A read past the image's end copies nothing and fails with 220 in the low byte, 2 in the next
    // and 0x21 above them.
    if (at + n > g_track.size()) return 0x21 << 16 | 220 | 2 << 8;
    std::memcpy(buffer, g_track.data() + at, n);
    return 0;
}
std::vector<int32_t> g_modes;
EngineError SetMode(int32_t mode, int32_t, DriveCaps*) {
    g_modes.push_back(mode);
    return 0;
}

// Only the two operations the detection needs are filled in; the rest of the table stays null. The
// mode list must be 3, then 1: the requested mode is set for the reads, and the driver is left in
// mode 1.
TEST_F(DetectFileTest, RecorderTrackAsRawXa) {
    DriverOps ops{};
    ops.DrvReadBlocks = ReadTrack;
    ops.DrvSetReadMode = SetMode;
    g_currentDriver = &ops;
    g_track = Image(2352, 24, true, 40);
    g_modes.clear();
    DetectInfo info{};
    info.readMode = 3;
    EXPECT_EQ(ZorDetectTrack(handle_, &info), 0u);
    EXPECT_EQ(+info.sectorType, kSectorMixedRaw);
    EXPECT_EQ(+info.readMode, 3u);
    EXPECT_EQ(g_modes, (std::vector<int32_t>{3, 1}));
    // The table is a local, so the global must not outlive it. The null also sets up the last
    // check, where detection without a driver gives 112.
    g_currentDriver = nullptr;
    EXPECT_EQ(ZorDetectTrack(handle_, &info), 112u);
}

}  // namespace

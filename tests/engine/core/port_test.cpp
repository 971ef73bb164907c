// The portability layer on POSIX: memory, files, paths, Joliet text, byte
// order.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/port.h"

namespace {

// Checks the portability layer's memory, file, path, text, byte order and time calls against exact
// results. The file tests share this fixture, which gives each of them a fresh temporary directory
// and removes it afterwards; the other tests need no set-up. Results are mostly checked through a
// second call, such as a size query after a write, so a failure may lie in either of the two.
class PortFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/port_test_XXXXXX";
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so a test may create files under these four names
        // only; unlink failing on an absent one does no harm.
        for (const char* n : {"a", "b", "c", "d"}) unlink((dir_ + "/" + n).c_str());
        rmdir(dir_.c_str());
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
    // on.
    void Write(const char* name, const std::string& data) {
        int fd = OsOpenFile(Path(name).c_str(), kOsCreateAlways);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(OsWriteFile(fd, data.data(), data.size()), static_cast<int64_t>(data.size()));
        OsCloseFile(fd);
    }
    std::string dir_;
};

TEST(PortMemory, MemSetFillsEveryPieceOfALargeBlock) {
    // The 16 bytes past the filled length keep 0xEE, which shows up a fill that runs too far.
    std::vector<uint8_t> block(201100 + 16, 0xEE);
    OsMemSet(block.data(), 0, 201100);
    for (size_t i = 0; i < 201100; ++i) ASSERT_EQ(block[i], 0) << i;
    for (size_t i = 201100; i < block.size(); ++i) ASSERT_EQ(block[i], 0xEE);
    // Zero and negative lengths must write nothing, so the first byte stays 0.
    OsMemSet(block.data(), 1, 0);
    OsMemSet(block.data(), 1, -5);
    EXPECT_EQ(block[0], 0);
}

TEST(PortMemory, AllocZeroIsCleared) {
    auto* p = static_cast<uint8_t*>(OsAllocZero(37632));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < 37632; ++i) ASSERT_EQ(p[i], 0);
    OsFree(p);
}

TEST(PortMemory, CopyBackwardOpensAGap) {
    uint8_t t[8] = {1, 2, 3, 4, 5, 0, 0, 0};
    // Both pointers name the last byte of their range. Copying runs downwards, t[4] to t[7] first
    // and t[0] to t[3] last; upwards, t[0] would overwrite the 4 in t[3] before it was read.
    PortCopyBackward(&t[7], &t[4], 5);  // shift five records up by three
    const uint8_t want[8] = {1, 2, 3, 1, 2, 3, 4, 5};
    EXPECT_EQ(0, std::memcmp(t, want, 8));
}

TEST_F(PortFiles, ReadOnlyWinsAndCreateWinsOverTruncate) {
    // Truncation alone fails on a missing file, so this open succeeds only if the create flag
    // takes precedence.
    int fd = OsOpenFile(Path("a").c_str(), kOsCreateAlways | kOsTruncate);
    ASSERT_GE(fd, 0);
    OsCloseFile(fd);
    fd = OsOpenFile(Path("a").c_str(), kOsReadOnly | kOsWriteOnly);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(OsWriteFile(fd, "x", 1), -1);
    OsCloseFile(fd);
}

TEST_F(PortFiles, TruncateNeedsAnExistingFile) {
    EXPECT_EQ(OsOpenFile(Path("b").c_str(), kOsTruncate), -1);
    Write("b", "hello");
    int fd = OsOpenFile(Path("b").c_str(), kOsTruncate);
    ASSERT_GE(fd, 0);
    OsCloseFile(fd);
    EXPECT_EQ(OsFileSize(Path("b").c_str(), 0), 0);
}

// A file made anew holds only what is written after: the old bytes go
// whether the file is cut on open or not.
TEST_F(PortFiles, CreateAlwaysEmptiesAFileThatHoldsBytes) {
    Write("c", "hello world");
    Write("c", "hi");
    EXPECT_EQ(OsFileSize(Path("c").c_str(), 0), 2);
    // Even a read-only open empties the file when it is combined with create-always.
    int fd = OsOpenFile(Path("c").c_str(), kOsCreateAlways | kOsReadOnly);
    ASSERT_GE(fd, 0);
    OsCloseFile(fd);
    EXPECT_EQ(OsFileSize(Path("c").c_str(), 0), 0);
    // A device opens for writing as before: it cannot be cut.
    fd = OsOpenFile("/dev/null", kOsCreateAlways | kOsWriteOnly);
    EXPECT_GE(fd, 0);
    if (fd >= 0) OsCloseFile(fd);
}

TEST_F(PortFiles, SeekOriginsAndSizes) {
    Write("c", "0123456789");
    int fd = OsOpenFile(Path("c").c_str(), kOsReadOnly);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(OsSeekFile(fd, 4, 0), 4);
    // Origin 1 counts from the current position, 4 + 2 = 6, and origin 2 from the end, 10 - 1 = 9.
    EXPECT_EQ(OsSeekFile(fd, 2, 1), 6);
    EXPECT_EQ(OsSeekFile(fd, -1, 2), 9);
    EXPECT_EQ(OsSeekFile(fd, 3, 7), 3);  // unknown origin counts as the start
    char c;
    // Reading '3' proves that the file position really moved to 3, not just that the seek returned
    // it.
    EXPECT_EQ(OsReadFile(fd, &c, 1), 1);
    EXPECT_EQ(c, '3');
    EXPECT_EQ(OsSeekFile(fd, -100, 0), -1);
    OsCloseFile(fd);
    EXPECT_EQ(OsFileSize(Path("c").c_str(), 0), 10);
    // An existing file reports 0 for its associated part, while a missing file gives -1.
    EXPECT_EQ(OsFileSize(Path("c").c_str(), kOsAssociatedPart), 0);
    EXPECT_EQ(OsFileSize(Path("d").c_str(), 0), -1);
    EXPECT_EQ(OsFileExists(Path("c").c_str()) & 1, 1);
    EXPECT_EQ(OsFileExists(dir_.c_str()) & 1, 1);
    EXPECT_EQ(OsFileExists(Path("d").c_str()) & 1, 0);
}

TEST_F(PortFiles, SeeksBeyondFourGigabytes) {
    int fd = OsOpenFile(Path("d").c_str(), kOsCreateAlways);
    ASSERT_GE(fd, 0);
    // 5 << 30 is 5368709120, beyond 32 bits, so the shift is done on an int64_t. One byte written
    // at that offset makes the length far + 1.
    const int64_t far = int64_t{5} << 30;
    EXPECT_EQ(OsSeekFile(fd, far, 0), far);
    EXPECT_EQ(OsWriteFile(fd, "z", 1), 1);
    OsCloseFile(fd);
    EXPECT_EQ(OsFileSize(Path("d").c_str(), 0), far + 1);
    EXPECT_EQ(PortFileLength(Path("d").c_str()), far + 1);
}

TEST_F(PortFiles, PortOpenCreatesOnlyWhenAsked) {
    EXPECT_EQ(PortOpenFile(Path("a").c_str(), kPortReadWrite), -1);
    int fd = PortOpenFile(Path("a").c_str(), kPortReadWrite | kPortCreate);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PortWriteFile(fd, "abc", 3), 3);
    PortCloseFile(fd);
    EXPECT_EQ(PortFileLength(Path("a").c_str()), 3);
    fd = PortOpenFile(Path("a").c_str(), kPortReadOnly, 123);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PortWriteFile(fd, "x", 1), -1);
    PortCloseFile(fd);
    EXPECT_EQ(PortFileLength(Path("b").c_str()), -1);
    EXPECT_EQ(OsDeleteFile(Path("a").c_str()), 0);
    EXPECT_EQ(OsDeleteFile(Path("a").c_str()), -1);
}

TEST_F(PortFiles, FileLengthOfAnUnreadableFileIsMinusTwo) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Write("b", "data");
    // TearDown can still delete the file, since unlink depends on the directory's permissions and
    // not on the file's.
    chmod(Path("b").c_str(), 0);
    EXPECT_EQ(PortFileLength(Path("b").c_str()), -2);
}

TEST(PortPaths, FileNameAndExtension) {
    const char* path = "C:\\DIR\\FILE.TXT";
    EXPECT_STREQ(VcdPathFileName(1, path), "FILE.TXT");
    // The result points into the caller's string: "C:\DIR\" takes 7 characters, so the name starts
    // at offset 7.
    EXPECT_EQ(VcdPathFileName(1, path), path + 7);
    const char* bare = "FILE.TXT";
    EXPECT_EQ(VcdPathFileName(1, bare), bare);
    const char* dots = "C:\\DIR\\A.B.C";
    // Selector 0 finds the first dot of the last part, not the last one: offset 8 is ".B.C".
    EXPECT_EQ(VcdPathFileName(0, dots), dots + 8);
    const char* none = "\\DIR.X\\NAME";
    EXPECT_EQ(VcdPathFileName(0, none), none + 11);  // the end: no dot in the last part
}

TEST(PortStrings, CompareAndCharacters) {
    EXPECT_EQ(OsStrICmp("Hello", "hELLO"), 0);
    EXPECT_LT(OsStrICmp("abc", "ABD"), 0);
    EXPECT_GT(OsStrICmp("abcd", "ABC"), 0);
    const char* s = "a\xC3\xA9z";
    // C3 A9 is one character, so stepping back from z at offset 3 lands on offset 1, not in the
    // middle of it. At the start of the string the pointer stays put.
    EXPECT_EQ(PortCharPrev(s, s + 3), s + 1);
    EXPECT_EQ(PortCharPrev(s, s + 1), s);
    EXPECT_EQ(PortCharPrev(s, s), s);
    char buf[] = "a,b,,c";
    std::vector<std::string> parts;
    // The empty field between the two adjacent commas yields no token.
    for (char* t = PortStrTok(buf, ","); t; t = PortStrTok(nullptr, ",")) parts.push_back(t);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(PortJoliet, ToUcs2BigEndian) {
    uint8_t out[16] = {};
    EXPECT_EQ(AnsiToUcs2Be(out, "AB", 2), 2u);
    const uint8_t ab[] = {0, 0x41, 0, 0x42};
    EXPECT_EQ(0, std::memcmp(out, ab, 4));

    // é (2 bytes), € (3 bytes), a character beyond UCS-2 (4 bytes), a stray byte.
    const char* text = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF";
    // The lengths count 16-bit units, not bytes: these 10 bytes of text become 4 units, with one
    // '_' for the whole 4-byte character and one for the stray byte.
    EXPECT_EQ(AnsiUcs2Length(text), 4u);
    EXPECT_EQ(AnsiToUcs2Be(out, text, std::strlen(text)), 4u);
    const uint8_t want[] = {0x00, 0xE9, 0x20, 0xAC, 0x00, '_', 0x00, '_'};
    EXPECT_EQ(0, std::memcmp(out, want, 8));

    // Stops at the length and at a zero byte.
    EXPECT_EQ(AnsiToUcs2Be(out, "ABCD", 3), 3u);
    EXPECT_EQ(AnsiToUcs2Be(out, "AB\0CD", 5), 2u);
}

TEST(PortJoliet, FromUcs2BigEndianIsBounded) {
    // The pair D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8.
    // DC00 has no high half before it and becomes '_'.
    const uint8_t name[] = {0x00, 'N', 0x00, 0xE9, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00, 0xDC, 0x00, 0x00, 'x'};
    char out[32];
    size_t n = Ucs2BeToAnsi(out, sizeof out, name, sizeof name);
    // N, é, €, a surrogate pair, a lone low surrogate; the rest stays intact.
    EXPECT_STREQ(out, "N\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80_x");
    EXPECT_EQ(n, std::strlen(out));

    // N and é take 3 bytes; € would need 3 more and the terminator, 7 in all, so the text ends
    // after é.
    char small[5];
    Ucs2BeToAnsi(small, sizeof small, name, sizeof name);
    EXPECT_STREQ(small, "N\xC3\xA9");  // € does not fit and is not cut

    uint8_t fill[6];
    // The count is in units, so 3 fills all 6 bytes.
    Ucs2BeFill(fill, 0x0020, 3);
    const uint8_t blanks[] = {0, 0x20, 0, 0x20, 0, 0x20};
    EXPECT_EQ(0, std::memcmp(fill, blanks, 6));
}

TEST(PortBytes, ReverseBytes) {
    uint8_t f[4] = {1, 2, 3, 4};
    OsReverseBytes(f, 4);
    EXPECT_EQ(0, std::memcmp(f, "\x04\x03\x02\x01", 4));
    OsReverseBytes(f, 1);
    EXPECT_EQ(f[0], 4);
    // The low byte comes first here; after the call the two bytes must read as 0x1234 in the
    // host's own order, whichever that is.
    uint8_t le[2] = {0x34, 0x12};
    OsFromLittleEndian(le, 2);
    uint16_t v;
    std::memcpy(&v, le, 2);
    EXPECT_EQ(v, 0x1234);
}

TEST(PortTime, GoesThroughTheInstalledClock) {
    FakeClock clock(0, 1000000, 777);
    ScopedClock use(&clock);
    // The fake clock moves by 2500 ms without a real wait: ticks go from 0 to 2500, and the time
    // gains 2 whole seconds.
    OsSleep(2500);
    EXPECT_EQ(OsGetTickCount(), 2500u);
    EXPECT_EQ(OsTime(), 1000002);
    uint32_t high = 9, id = 0;
    OsGetProcessId(&high, &id);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(id, 777u);
}

// Needs the real clock back in place: with the fake one still installed the id would be 777.
TEST(PortTime, RealProcessIdAndModulePath) {
    uint32_t high = 1, id = 0;
    OsGetProcessId(&high, &id);
    EXPECT_EQ(id, static_cast<uint32_t>(getpid()));
    std::string module = OsEngineModulePath();
    EXPECT_EQ(module.front(), '/');
    EXPECT_NE(module.find("port_test"), std::string::npos);
}

TEST(PortText, CopyTextBounds) {
    char out[4];
    // Four bytes hold three characters and the terminator; the return value counts the characters
    // copied, not the source's length.
    EXPECT_EQ(OsCopyText(out, sizeof out, "abcdef"), 3u);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(OsCopyText(out, sizeof out, nullptr), 0u);
    EXPECT_STREQ(out, "");
}

}  // namespace

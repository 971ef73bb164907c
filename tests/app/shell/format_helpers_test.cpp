// Sizes, sector counts, dates (TZ=UTC), paths, Wave formats and the
// temporary-folder probe.
#include "app/shell/format_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "app/shell/test_support.h"

namespace orv {
namespace {

using test::TempDir;

// Checks the text helpers of the shell, chiefly with tables of input and expected output, and then
// the probe that decides whether a temporary folder can be used. The size helper takes its decimal
// separator as an argument or from a setting of the process. The date cases hold only when local
// time is UTC. The probe tests change TMPDIR for the process and put it back afterwards.
TEST(FormatByteSizeTest, Table) {
    struct Case {
        int64_t n;
        char sep;
        const char* expected;
    } cases[] = {
        {0, '.', "0 bytes"},
        {999, '.', "999 bytes"},
        {-5, '.', "-5 bytes"},
        {1000, ',', "0,9KB"},            // 0.976562 cut, not rounded
        {1000, '.', "0.9KB"},
        {1536, '.', "1.5KB"},
        {1023999, '.', "999.9KB"},
        {1024000, '.', "0.9MB"},
        {1048576, '.', "1MB"},           // no point
        {1048575999, '.', "1000MB"},  // "%g" keeps six digits
        {1048576000, '.', "0.9GB"},
        {1073741824, '.', "1GB"},
        {INT32_MAX, '.', "2GB"},
        {3221225472, '.', "3GB"},        // past 2 GiB stays positive
        {5368709120 + 536870912, '.', "5.5GB"},
    };
    // A unit gives way at 1000, not at 1024: 1023999 bytes are 999.999 KB and print as 999.9KB,
    // while one byte more is 0.9765 MB and prints as 0.9MB. The "%g" text is cut after one
    // decimal, but "%g" itself rounds to six digits first, so INT32_MAX, just below 2 GB, comes
    // out as 2GB.
    for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.n, c.sep), c.expected) << c.n;
}

TEST(FormatByteSizeTest, UsesTheProcessSeparator) {
    SetDecimalSeparator(',');
    EXPECT_EQ(FormatByteSize(1536), "1,5KB");
    // The separator outlives the test, so '.' is set last and is what later tests in this process
    // find.
    SetDecimalSeparator('.');
    EXPECT_EQ(FormatByteSize(1536), "1.5KB");
}

TEST(FormatSectorsTest, Table) {
    // A sector counts as 2048 bytes for sizes, 512 to the MB, and as 1/75 second for times. So
    // 4575 sectors are 8.93 MB, printed as 8.9MB, and 61 seconds, printed as 01:01. The style
    // picks which of count, size and time appear and in what order.
    struct Case {
        uint32_t n;
        int style;
        const char* expected;
    } cases[] = {
        {1023, 1, "1.9MB (1023)"},       // tenths capped at 9
        {512, 1, "1.0MB (512)"},
        {4500, 2, "01:00 (4500)"},
        {333000, 2, "74:00 (333000)"},
        {1023, 3, "001023   1.9MB"},
        {4575, 4, "004575   01:01"},
        {4575, 5, "004575   8.9MB   (01:01)"},
        {0, 5, "000000   0.0MB   (00:00)"},
        {4294967295u, 1, "8388607.9MB (4294967295)"},  // no sign trouble
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_TRUE(FormatSectors(c.n, c.style, out));
        EXPECT_EQ(out, c.expected) << c.n << " style " << c.style;
    }
}

TEST(FormatSectorsTest, UnknownStyleLeavesTheTextAlone) {
    std::string out = "kept";
    for (int style : {0, 6, -1}) {
        EXPECT_FALSE(FormatSectors(100, style, out));
        EXPECT_EQ(out, "kept");
    }
}

TEST(DateTimeTest, FormatTable) {
    // Time 0 gives an empty text while 1 gives a full date. Seconds are dropped: INT32_MAX is
    // 3:14:07 and prints as 3:14.
    struct Case {
        int64_t t;
        const char* expected;
    } cases[] = {
        {0, ""},
        {842018700, "1996/09/06 14:05"},
        {1, "1970/01/01 0:00"},          // the hour is not padded
        {INT32_MAX, "2038/01/19 3:14"},
        {4294967295LL, "2106/02/07 6:28"},  // a stored unsigned time as it is
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.t), c.expected) << c.t;
}

TEST(DateTimeTest, TimeWithoutLocalTimeFormatsEmpty) {
    // The year of this time does not fit the int that struct tm has for it, so the conversion
    // fails and the text stays empty.
    EXPECT_EQ(FormatDateTime(INT64_MAX), "");
}

TEST(DateTimeTest, ParseTable) {
    // Each field is checked against its own range, with years from 1970 to 2035 and days up to 31
    // in any month. February 30 therefore passes and becomes March 1 in the leap year 1996. A
    // result of 0 is a valid time, so callers must go by the returned bool.
    struct Case {
        const char* text;
        bool ok;
        int64_t t;
    } cases[] = {
        {"1996/09/06 14:05", true, 842018700},
        {"1996/9/6 14:5", true, 842018700},
        {"  1996/09/06   14:05 trailing", true, 842018700},
        {"1996/02/30 10:00", true, 825674400},  // normalised to March 1
        {"1970/01/01 00:00", true, 0},
        {"2035/12/31 23:59", true, 2082758340},
        {"2036/01/01 00:00", false, 0},          // year
        {"1969/12/31 23:59", false, 0},
        {"1996/13/01 10:00", false, 0},
        {"1996/00/01 10:00", false, 0},
        {"1996/01/32 10:00", false, 0},
        {"1996/01/00 10:00", false, 0},
        {"1996/01/01 24:00", false, 0},
        {"1996/01/01 10:60", false, 0},
        {"1996/01/01 10", false, 0},            // all five fields
        {"1996-01-01 10:00", false, 0},
        {"", false, 0},
        {"19960/01/01 10:00", false, 0},        // the year has four digits at most
    };
    for (const Case& c : cases) {
        // The preset shows that a time of 0 was really written by the parser and not just left in
        // place.
        uint32_t out = 12345;
        EXPECT_EQ(ParseDateTime(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.t) << c.text;
        }
    }
}

TEST(DateTimeTest, RoundTrip) {
    uint32_t t = 0;
    // This works because the time is a whole minute; seconds would be lost in the text.
    ASSERT_TRUE(ParseDateTime(FormatDateTime(842018700), t));
    EXPECT_EQ(t, 842018700u);
}

// A project made after January 2028 once got an expiration date in 1901.
TEST(DateTimeTest, ExpirationDoesNotWrap) {
    // The helper adds 315360000 seconds, which is 3650 days, and holds the sum at INT32_MAX:
    // 1900000000 would give 2215360000, more than a signed 32-bit time can carry.
    struct Case {
        int64_t now;
        uint32_t expected;
    } cases[] = {
        {842018700, 842018700 + 315360000},
        {INT32_MAX - 315360000, INT32_MAX},
        {1832123649, INT32_MAX},      // 2028/01/22: one second past the bound
        {1900000000, INT32_MAX},
        {4000000000LL, INT32_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpirationTimeFrom(c.now), c.expected) << c.now;
    EXPECT_EQ(FormatDateTime(ExpirationTimeFrom(1900000000)), "2038/01/19 3:14");
    // A negative time becomes 0; a plain cast to unsigned would turn it into a date far in the
    // future.
    EXPECT_EQ(ClampTime32(-5), 0u);
}

TEST(PathTest, Roots) {
    EXPECT_EQ(GetPathRoot("/home/u/a.txt"), "/");
    EXPECT_EQ(GetPathRoot("/"), "/");
    EXPECT_EQ(GetPathRoot("relative/a.txt"), "");
    EXPECT_EQ(GetPathRoot(""), "");
}

TEST(PathTest, CdPaths) {
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"/DATA/A.TXT", "\\DATA\\A.TXT"},
        {"/home/u/Doc", "\\home\\u\\Doc"},
        {"/", "\\"},
        {"//srv/x", "\\srv\\x"},
        {"rel/a", "\\rel\\a"},
        {"/DATA/", "\\DATA\\"},
    };
    // A run of leading slashes becomes one backslash, a missing one is added, and a trailing one
    // is kept. The second argument makes no difference for these paths.
    for (const Case& c : cases) {
        EXPECT_EQ(BuildCdPath(c.source), c.expected) << c.source;
        EXPECT_EQ(BuildCdPath(c.source, true), c.expected) << c.source;
    }
}

TEST(TokenTest, SplitsLikeStrtok) {
    // Each call takes its token off the front of rest. Runs of separators count as one, so empty
    // fields are never returned and an empty token means the end.
    std::string_view rest = ",,a,b;;c,";
    EXPECT_EQ(NextToken(rest, ",;"), "a");
    EXPECT_EQ(NextToken(rest, ",;"), "b");
    EXPECT_EQ(NextToken(rest, ",;"), "c");
    EXPECT_EQ(NextToken(rest, ",;"), "");
    EXPECT_EQ(FindChar("a\\b\\c", '\\'), 1u);
    EXPECT_EQ(FindLastChar("a\\b\\c", '\\'), 3u);
    EXPECT_EQ(FindChar("abc", '\\'), std::string_view::npos);
}

TEST(WaveFormatTest, Table) {
    struct Case {
        uint16_t tag, channels, bits;
        uint32_t rate;
        const char* expected;
    } cases[] = {
        {1, 2, 16, 44100, "(PCM, 44100Hz, 16Bit, Stereo)"},
        {2, 1, 4, 8000, "(ADPCM, 08000Hz, 4Bit, Mono)"},
        {1, 1, 8, 11025, "(PCM, 11025Hz, 8Bit, Mono)"},
        {0, 2, 16, 22050, "(ADPCM, 22050Hz, 16Bit, Stereo)"},
    };
    // In this table only tag 1 is named PCM, and the other tags print as ADPCM. The rate is padded
    // to five digits, the bits are not.
    for (const Case& c : cases) {
        WaveFormatInfo info{};
        info.formatTag = c.tag;
        info.channels = c.channels;
        info.bitsPerSample = c.bits;
        info.samplesPerSec = c.rate;
        EXPECT_EQ(FormatWaveFormat(info), c.expected);
    }
}

// Points TMPDIR at a folder of its own, so that the fallback has a known result. Both folders are
// members and thus exist before SetUp changes the variable.
class CheckTempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied at once, because the setenv below may invalidate the pointer from
        // getenv.
        if (const char* old = getenv("TMPDIR")) oldTmp_ = old;
        setenv("TMPDIR", systemTemp.Path().c_str(), 1);
    }
    void TearDown() override {
        // An empty saved text stands for a variable that was not set.
        if (oldTmp_.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", oldTmp_.c_str(), 1);
    }
    std::string SystemTemp() const { return systemTemp.Path().string() + "/"; }

    TempDir systemTemp;
    TempDir work;
    std::string oldTmp_;
};

TEST_F(CheckTempDirTest, UsableFolderKeepsItsNameWithASlash) {
    std::string folder = work.Path().string();
    EXPECT_TRUE(CheckTempDir(folder));
    EXPECT_EQ(folder, work.Path().string() + "/");
    // The probe must leave no file of its own behind.
    EXPECT_FALSE(std::filesystem::exists(work / "~CHKTEMP.TMP"));
    EXPECT_TRUE(CheckTempDir(folder));  // already ends in '/'
    EXPECT_EQ(folder, work.Path().string() + "/");
}

// False does not leave the caller without a folder: the text is replaced by the system's temporary
// folder, ending in a slash. The cases cover an empty text, a placeholder, a missing folder, a
// plain file and a name too long for common file systems.
TEST_F(CheckTempDirTest, UnusableFolderFallsBackToTheSystemTemp) {
    const std::string longName(400, 'x');  // far beyond the old 260-byte buffer
    const std::string cases[] = {
        "",
        "(Default system temp dir.)",
        (work / "missing").string(),
        work.Write("plainfile", "x").string(),
        work.Path().string() + "/" + longName,
    };
    for (const std::string& c : cases) {
        std::string folder = c;
        EXPECT_FALSE(CheckTempDir(folder)) << c;
        EXPECT_EQ(folder, SystemTemp()) << c;
    }
}

TEST_F(CheckTempDirTest, ReadOnlyFolder) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const auto ro = work / "ro";
    std::filesystem::create_directory(ro);
    // Mode 0555 lets the folder be entered and listed but no file be created in it, so a check for
    // existence alone would not be enough.
    chmod(ro.c_str(), 0555);
    std::string folder = ro.string();
    EXPECT_FALSE(CheckTempDir(folder));
    EXPECT_EQ(folder, SystemTemp());
    chmod(ro.c_str(), 0755);
}

}  // namespace
}  // namespace orv

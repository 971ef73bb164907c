// Private-profile rules: names without case, values trimmed and unquoted,
// defaults, buffer limits, and writes that keep the rest of the file.
#include "platform/win/profile.h"

#include <gtest/gtest.h>

#include "app/shell/test_support.h"

namespace orv {
namespace {

using test::TempDir;

// Reads and writes INI text through free functions that take section, key and file on each call,
// so the file on disk is the only state the calls share. The fixture puts this sample into a
// temporary folder for each test; the write tests then read back through the same functions or
// look at the raw text. The last test works without the fixture and checks how a bare file name is
// turned into a path. The sample mixes quoting, blanks, empty values and an oversized number, and
// repeats one key in a second section.
constexpr const char* kSample =
    "; titles\r\n"
    "[7A3F21]\r\n"
    "  EntryType = 1 \r\n"
    "artist=\"  The Quoted  \"\r\n"
    "title='single'\r\n"
    "mixed=\"half'\r\n"
    "lonely=\"\r\n"
    "empty=\r\n"
    "novalue\r\n"
    "numtracks=12 tracks\r\n"
    "neg=-42\r\n"
    "huge=99999999999\r\n"
    "\r\n"
    "[Second]\r\n"
    "artist=other\r\n";

class ProfileTest : public ::testing::Test {
protected:
    TempDir dir;
    // Members are initialized in the order they are declared, so dir has to stay above file.
    std::string file = dir.Write("cdplayer.ini", kSample).string();
};

TEST_F(ProfileTest, ReadsValuesByTheProfileRules) {
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        std::string expected;
    } cases[] = {
        {"7a3f21", "entrytype", "", "1"},          // names without case, value trimmed
        {"7A3F21", "ARTIST", "", "  The Quoted  "},  // quotes off, blanks inside kept
        {"7A3F21", "title", "", "single"},
        {"7A3F21", "mixed", "", "\"half'"},        // unmatched quotes stay
        {"7A3F21", "lonely", "", "\""},            // a lone quote is no pair
        {"7A3F21", "empty", "dflt", ""},           // present but empty: no default
        {"7A3F21", "novalue", "dflt", ""},
        {"7A3F21", "missing", "dflt  ", "dflt"},   // default loses trailing blanks
        {"Nowhere", "artist", "x", "x"},
        {"second", "artist", "", "other"},          // each section its own keys
    };
    // The section and key go into the failure text, since the cases share one assertion.
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, file), c.expected)
            << c.section << "/" << c.key;
}

TEST_F(ProfileTest, BufferSizeCutsTheValue) {
    // The size counts the characters returned, with none set aside for a terminator: two blanks
    // and "The" make 5.
    EXPECT_EQ(GetPrivateProfileString("7A3F21", "artist", "", file, 5), "  The");
    EXPECT_EQ(GetPrivateProfileString("7A3F21", "artist", "", file, 0), "");
    // The limit applies to the default as well, so "default" cut to 3 gives "def".
    EXPECT_EQ(GetPrivateProfileString("7A3F21", "missing", "default", file, 3), "def");
}

TEST_F(ProfileTest, ReadsIntegers) {
    // Reading stops at the first character that is no digit: "12 tracks" gives 12.
    EXPECT_EQ(GetPrivateProfileInt("7A3F21", "numtracks", 5, file), 12);
    EXPECT_EQ(GetPrivateProfileInt("7A3F21", "neg", 5, file), -42);
    // 99999999999 does not fit in 32 bits and is held at the largest value instead of wrapping.
    EXPECT_EQ(GetPrivateProfileInt("7A3F21", "huge", 5, file), INT32_MAX);
    // A value that is present but has no leading number gives 0; the default 5 is for a missing
    // key only.
    EXPECT_EQ(GetPrivateProfileInt("7A3F21", "title", 5, file), 0);
    EXPECT_EQ(GetPrivateProfileInt("7A3F21", "missing", 5, file), 5);
}

TEST_F(ProfileTest, MissingFileGivesDefaults) {
    const std::string none = (dir / "none.ini").string();
    EXPECT_EQ(GetPrivateProfileString("A", "b", "d", none), "d");
    EXPECT_EQ(GetPrivateProfileInt("A", "b", 7, none), 7);
}

TEST_F(ProfileTest, WriteReplacesInPlaceAndKeepsTheRest) {
    // The names differ in case from those in the file, yet the old line has to be replaced: a
    // second artist line would leave two keys of one name.
    ASSERT_TRUE(WritePrivateProfileString("7a3f21", "ARTIST", "New Artist", file));
    ASSERT_TRUE(WritePrivateProfileString("7A3F21", "0", "Track one", file));
    ASSERT_TRUE(WritePrivateProfileString("Third", "k", "v", file));

    EXPECT_EQ(GetPrivateProfileString("7A3F21", "artist", "", file), "New Artist");
    EXPECT_EQ(GetPrivateProfileString("7A3F21", "0", "", file), "Track one");
    EXPECT_EQ(GetPrivateProfileString("third", "K", "", file), "v");
    const std::string text = TempDir::Read(file);
    // Position 0 means that the comment is still the first thing in the file.
    EXPECT_EQ(text.find("; titles"), 0u) << text;
    // The new key follows the section's last key, before the blank line; the
    // file keeps its line ends.
    EXPECT_NE(text.find("huge=99999999999\r\n0=Track one\r\n\r\n[Second]"), std::string::npos)
        << text;
    EXPECT_EQ(GetPrivateProfileString("Second", "artist", "", file), "other");
}

TEST_F(ProfileTest, NullValueRemovesKeyNullKeyRemovesSection) {
    ASSERT_TRUE(WritePrivateProfileString("7A3F21", "title", nullptr, file));
    EXPECT_EQ(GetPrivateProfileString("7A3F21", "title", "gone", file), "gone");
    // With a null key the value is not used, and the whole section goes. The removal has to end at
    // the next header, which the read from "Second" checks.
    ASSERT_TRUE(WritePrivateProfileString("7A3F21", nullptr, nullptr, file));
    EXPECT_EQ(GetPrivateProfileString("7A3F21", "artist", "gone", file), "gone");
    EXPECT_EQ(GetPrivateProfileString("Second", "artist", "", file), "other");
}

TEST_F(ProfileTest, LineBreakInValueCannotAddKeys) {
    // The value is cut at the line break. Written whole, its second part would be read back as a
    // key of its own.
    ASSERT_TRUE(WritePrivateProfileString("S", "title", "first\nevil=1", file));
    EXPECT_EQ(GetPrivateProfileString("S", "title", "", file), "first");
    EXPECT_EQ(GetPrivateProfileString("S", "evil", "none", file), "none");
}

TEST_F(ProfileTest, WriteCreatesFileAndFolder) {
    // The folder "sub" does not exist yet. A new file gets plain line feeds, while the sample
    // above keeps its CR LF pairs.
    const std::string fresh = (dir / "sub/new.ini").string();
    ASSERT_TRUE(WritePrivateProfileString("Sec", "key", "value", fresh));
    EXPECT_EQ(TempDir::Read(fresh), "[Sec]\nkey=value\n");
}

TEST(ProfilePathTest, BareNameLivesInTheSettingsFolderInAnyCase) {
    test::ConfigHome home;
    // The stored name mixes cases, so a lookup by "cdplayer.ini" has to return the spelling on
    // disk, which a case-sensitive file system needs to open it.
    const auto stored = home.Dir().Write("orvpro/CDPlayer.INI", "[1]\nartist=a\n");
    EXPECT_EQ(ResolveProfilePath("cdplayer.ini"), stored);
    EXPECT_EQ(GetPrivateProfileString("1", "artist", "", "CDPLAYER.INI"), "a");
    EXPECT_EQ(ResolveProfilePath("other.ini"), home.Dir().Path() / "orvpro" / "other.ini");
    EXPECT_EQ(ResolveProfilePath("/abs/x.ini"), std::filesystem::path("/abs/x.ini"));
}

}  // namespace
}  // namespace orv

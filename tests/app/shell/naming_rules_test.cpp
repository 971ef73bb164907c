// Naming rules of the image: compliant names per mode, the exclude list,
// wildcards, ISO character sets, folder paths and the dialogs' checks.
#include "app/shell/naming_rules.h"

#include <gtest/gtest.h>

#include "app/shell/test_support.h"

namespace orv {
namespace {

// Checks the naming rules of the image and the dialogs built on them. A mode number picks the
// rule: 0 for ISO Level 1, 1 for DOS names without limits, 2 for Joliet and 3 for names of up to
// 128 bytes. MakeCompliantName returns a verdict with substitutes, the prompt shows the last
// component of the substitute, and the edited text is put back behind its folder. The exclude list
// is parsed first and then matched against paths. Folder paths are normalised and given short
// names without looking at the disk.
struct NameCase {
    const char* path;
    bool conforms;
    std::string substitute;
};

TEST(MakeCompliantNameTest, IsoLevel1) {
    const NameCase cases[] = {
        {"README.TXT", true, "README.TXT"},
        {"readme.txt", true, "readme.txt"},  // upper-cased later, when added
        {"AB.CDEFGHIJ", true, "AB.CDEFGHIJ"},
        {"ABCDEFGH.TXT", true, "ABCDEFGH.TXT"},
        {"ABCDEFGH", true, "ABCDEFGH"},
        {"", true, ""},
        {"LONGFILENAME", false, "LONGFILE.AME"},   // 9th character becomes '.'
        {"LONGFILENAMES", false, "LONGFILE.AME"},  // and cut after 12
        {"A.B.C", false, "A.B_C"},
        {"MY FILE.TXT", false, "MY_FILE.TXT"},
        {"ABCDEFGHI.TX", false, "ABCDEFGH._TX"},
        {"ABCDEFGH IJ", false, "ABCDEFGH.IJ"},
        {"A-B", false, "A_B"},
        {"CAF\xC3\xA9.TXT", false, "CAF__.TXT"},   // each byte of a non-ASCII letter
        {"\\MY DIR\\SUB\\MY FILE.TXT", false, "\\MY DIR\\SUB\\MY_FILE.TXT"},
        {"\\MY DIR\\README.TXT", true, "\\MY DIR\\README.TXT"},  // folder part not examined
    };
    for (const NameCase& c : cases) {
        const CompliantNames r = MakeCompliantName(c.path, "\\LONG NAME IGNORED", 0);
        EXPECT_EQ(r.conforms, c.conforms) << c.path;
        EXPECT_EQ(r.shortSubstitute, c.substitute) << c.path;
        // Mode 0 looks at the image path only and hands the long path back unchanged, however long
        // it is.
        EXPECT_EQ(r.longSubstitute, "\\LONG NAME IGNORED");
    }
}

// Mode 2 allows 64 UCS-2 units in the last component, whatever the number of bytes. The four-byte
// character takes two units, so after 63 letters it would end at 65 and is dropped whole, which
// leaves 63. The folder part is neither counted nor changed.
TEST(MakeCompliantNameTest, JolietCountsUcs2Characters) {
    const std::string a63(63, 'a');
    struct Case {
        std::string path;
        bool conforms;
        std::string substitute;
    } table[] = {
        {"", true, ""},
        {"\\D\\name", true, "\\D\\name"},
        {std::string(64, 'n'), true, std::string(64, 'n')},
        {std::string(70, 'n'), false, std::string(64, 'n')},  // a 70-character name
        {"\\DIR\\" + std::string(70, 'n'), false, "\\DIR\\" + std::string(64, 'n')},
        {a63 + "\xC3\xA9", true, a63 + "\xC3\xA9"},                 // 64 characters, 65 bytes
        {a63 + "\xF0\x9F\x98\x80", false, a63},                     // a pair of UCS-2 units
        {std::string(64, 'n') + "\xC3\xA9", false, std::string(64, 'n')},
    };
    for (const Case& c : table) {
        const CompliantNames r = MakeCompliantName("MY FILE.TXT", c.path, 2);
        EXPECT_EQ(r.conforms, c.conforms) << c.path;
        EXPECT_EQ(r.longSubstitute, c.substitute) << c.path;
        EXPECT_EQ(r.shortSubstitute, "MY FILE.TXT");  // not examined in this mode
    }
}

// Mode 3 counts bytes, not characters, and works on the image path. After 127 letters a two-byte
// letter ends at 129, so the cut falls back to 127 and does not split it.
TEST(MakeCompliantNameTest, LongNamesOf128) {
    struct Case {
        std::string path;
        bool conforms;
        std::string substitute;
    } table[] = {
        {std::string(128, 'x'), true, std::string(128, 'x')},
        {std::string(129, 'x'), false, std::string(128, 'x')},
        {"\\D\\" + std::string(130, 'x'), false, "\\D\\" + std::string(128, 'x')},
        {std::string(127, 'x') + "\xC3\xA9", false, std::string(127, 'x')},  // no half letter
    };
    for (const Case& c : table) {
        const CompliantNames r = MakeCompliantName(c.path, "", 3);
        EXPECT_EQ(r.conforms, c.conforms);
        EXPECT_EQ(r.shortSubstitute, c.substitute);
    }
}

// Mode 1 has no limit on length or characters, so both names come back as given.
TEST(MakeCompliantNameTest, DosNamesAlwaysConform) {
    for (const std::string& name : {std::string("MY FILE.TXT"), std::string(300, 'x'),
                                    std::string("A.B.C")}) {
        const CompliantNames r = MakeCompliantName(name, name, 1);
        EXPECT_TRUE(r.conforms);
        EXPECT_EQ(r.shortSubstitute, name);
        EXPECT_EQ(r.longSubstitute, name);
    }
}

// The result is 0 for a good list, or else the number of the first bad entry, counted from 1
// without blank lines: "*.a", two empty lines and "x?y" give 2. Parsing stops there and keeps the
// entries before it. Good entries are trimmed, upper-cased and lose a trailing slash.
TEST(ExcludeListTest, ParseTable) {
    struct Case {
        std::string text;
        int result;
        ExcludeList entries;
    } cases[] = {
        {"*.tmp\r\n\r\n  /tmp/  \r\n", 0, {"*.TMP", "/TMP"}},
        {"*.tmp\n\n  /tmp/  \n", 0, {"*.TMP", "/TMP"}},  // the toolkit's line ends
        {"", 0, {}},
        {" \r\n \n\t", 0, {}},
        {"/DIR/*.TMP", 0, {"/DIR/*.TMP"}},
        {"DIR/*.TMP", 1, {}},  // a folder part needs the root
        {"*.A\n/DIR/*.TMP\nDIR/*.TMP", 3, {"*.A", "/DIR/*.TMP"}},
        {"*.a\n\n\nx?y", 2, {"*.A"}},  // empty lines are not counted
        {"c:\\temp", 1, {}},
        {"x|y", 1, {}},
        {"<a>", 1, {}},
        {"a\\b", 1, {}},
        {"*.a\n/\n*.b", 2, {"*.A"}},  // a lone root would have hidden *.b
        {"core  \t\r\n", 0, {"CORE"}},
    };
    for (const Case& c : cases) {
        // The old entry must be gone in each case, also when parsing finds nothing or fails.
        ExcludeList list = {"stale"};
        EXPECT_EQ(ParseExcludeList(c.text, list), c.result) << c.text;
        EXPECT_EQ(list, c.entries) << c.text;
    }
}

TEST(ExcludeListTest, TakesAtMost199Entries) {
    std::string text;
    for (int i = 0; i < 199; ++i) text += "*.X" + std::to_string(i) + "\n";
    // The bad line is number 200. The result is still 0 because parsing ends once 199 entries are
    // taken and never reaches it.
    text += "bad?\n*.LAST\n";
    ExcludeList list;
    EXPECT_EQ(ParseExcludeList(text, list), 0);
    ASSERT_EQ(list.size(), 199u);
    EXPECT_EQ(list.back(), "*.X198");
}

TEST(ExcludeListTest, IsExcludedPathTable) {
    ExcludeList list;
    ASSERT_EQ(ParseExcludeList("*.tmp\n/tmp/\n/data/*.bak\ncore\n", list), 0);
    struct Case {
        const char* path;
        bool foldersOnly;
        bool excluded;
    } cases[] = {
        {"/home/u/x.tmp", false, true},
        {"/home/u/X.TMP", false, true},
        {"/home/u/x.tmp", true, false},  // folders meet only absolute entries
        {"/home/u/x.tmp.txt", false, false},
        {"/tmp", true, true},
        {"/TMP", false, true},
        {"/tmp/a.txt", false, false},
        {"/data/old.bak", true, true},
        {"/data/old.bak", false, true},
        {"/data/sub/old.bak", false, false},
        {"/home/core", false, true},
        {"/home/core.txt", false, false},
        {"relative/x.tmp", false, true},  // matched as a whole
        {"/", false, false},
        {"", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsExcludedPath(list, c.path, c.foldersOnly), c.excluded)
            << c.path << (c.foldersOnly ? " (folder)" : "");
}

TEST(ExcludeListTest, AnEmptyEntryEndsTheList) {
    // The parser drops blank lines, so a list with an empty entry has to be built by hand.
    const ExcludeList list = {"*.A", "", "*.B"};
    EXPECT_TRUE(IsExcludedPath(list, "/x.a", false));
    EXPECT_FALSE(IsExcludedPath(list, "/x.b", false));
}

// A star runs to the first place where the next pattern character occurs and is not tried again.
// In "A.B.TXT" the star of "*.TXT" stops at the first dot, T then meets B, and the match fails.
// For the same reason "A*C" stops at the first C of "ABCC" and leaves one over.
TEST(MatchWildcardTest, Table) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.TMP", "X.TMP", true},
        {"ABC", "AB", false},
        {"A*", "A", true},
        {"*", "", false},      // an empty name matches nothing
        {"", "", false},
        {"", "X", false},
        {"*", "X", true},
        {"*.TXT", "A.B.TXT", false},  // no backtracking
        {"A*C", "ABC", true},
        {"A*C", "ABCC", false},
        {"A**C", "ABBC", true},
        {"AB", "ABC", false},
        {"*A", "BA", true},
        {"ABC", "ABC", true},
        {"A*B*", "AXBY", true},
        {"A*B", "A", false},
        {"A***", "A", true},
        {"abc", "ABC", false},  // callers upper-case both
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

// The sets grow from capitals, digits and '_' to file identifiers, which add '.' and ';', and to
// the A set, which adds the blank and the listed punctuation. Lower case is refused in the sets it
// is tried on, so callers have to upper-case first.
TEST(IsoCharsTest, Sets) {
    EXPECT_TRUE(IsIsoDChars(""));
    EXPECT_TRUE(IsIsoDChars("ABC_019"));
    EXPECT_FALSE(IsIsoDChars("abc"));
    EXPECT_FALSE(IsIsoDChars("A B"));
    EXPECT_TRUE(IsIsoAChars("A !\"%&'()*+,-./:;<=>?_9"));
    EXPECT_FALSE(IsIsoAChars("a"));
    EXPECT_FALSE(IsIsoAChars("#"));
    EXPECT_FALSE(IsIsoAChars("@"));
    EXPECT_TRUE(IsIsoFileIdChars("README.TXT;1"));
    EXPECT_FALSE(IsIsoFileIdChars("READ ME"));
    EXPECT_FALSE(IsIsoFileIdChars("A-B"));
}

TEST(IsoCharsTest, CheckVolumeDescriptorChars) {
    test::RecordingUi ui;
    // The texts differ on purpose: "SYSTEM (X)" and "PUB, INC." need the wider A set, while
    // "BIB.TXT;1" needs the dot and semicolon of a file identifier.
    VolumeDescriptorTexts good{"VOL_1", "SET", "SYSTEM (X)", "PUB, INC.", "PREP", "APP 1.0",
                               "COPY.TXT", "ABST.TXT", "BIB.TXT;1"};
    EXPECT_TRUE(CheckVolumeDescriptorChars(good, 0));
    EXPECT_TRUE(ui.shown.empty());

    VolumeDescriptorTexts bad = good;
    bad.volumeId = "vol 1";
    EXPECT_FALSE(CheckVolumeDescriptorChars(bad, 0));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text,
              "One or more of the fields in the Volume Info tab contains characters that are "
              "incompatible with the current File Names setting.");
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Information);

    bad = good;
    bad.biblioFile = "BIB-1";
    EXPECT_FALSE(CheckVolumeDescriptorChars(bad, 0));
    // Only mode 0 restricts these texts. The count of 2 below shows that the other modes accept
    // the same bad text without a message.
    for (int mode : {1, 2, 3}) EXPECT_TRUE(CheckVolumeDescriptorChars(bad, mode));
    EXPECT_EQ(ui.shown.size(), 2u);
}

// The path is normalised in place before it is judged: a leading backslash is added, a trailing
// one removed and the case kept, so a refused path comes back changed too. An empty path is valid
// and stays empty. Device names are refused in either case and with an extension, as "lpt1.txt"
// shows. The last entry holds a real tab character, which is refused as a control character.
TEST(ShortDirPathTest, Table) {
    struct Case {
        const char* path;
        bool ok;
        const char* normalised;
        const char* shortPath;
    } cases[] = {
        {"", true, "", ""},
        {"\\", true, "\\", "\\"},
        {"NEW\\SUB", true, "\\NEW\\SUB", "\\NEW\\SUB"},
        {"\\NEW\\SUB\\", true, "\\NEW\\SUB", "\\NEW\\SUB"},
        {"\\new\\Sub", true, "\\new\\Sub", "\\NEW\\SUB"},
        {"\\Program Files\\data", true, "\\Program Files\\data", "\\PROGRA~1\\DATA"},
        {"A:B", false, "\\A:B", nullptr},
        {"\\A\\\\B", false, "\\A\\\\B", nullptr},
        {"\\a\\b*c", false, "\\a\\b*c", nullptr},
        {"\\CON", false, "\\CON", nullptr},
        {"\\x\\lpt1.txt", false, "\\x\\lpt1.txt", nullptr},
        {"\\..", false, "\\..", nullptr},
        {"\\a\"b", false, "\\a\"b", nullptr},
        {"\\tab\there", false, "\\tab\there", nullptr},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        std::string shortPath = "untouched";
        EXPECT_EQ(GetShortDirPath(path, &shortPath), c.ok) << c.path;
        EXPECT_EQ(path, c.normalised) << c.path;
        // Refused cases have a null pointer as their expected short path, so it must not be
        // compared for them.
        if (c.ok) {
            EXPECT_EQ(shortPath, c.shortPath) << c.path;
        }
    }
}

// The check once created each component as a folder in the temporary folder,
// so a name already present there, or a missing temporary folder, refused a
// valid path. It is a pure check now: nothing on disk is looked at.
TEST(ShortDirPathTest, DoesNotDependOnTheTemporaryFolder) {
    test::TempDir tmp;
    std::filesystem::create_directory(tmp / "NEW");
    const char* old = getenv("TMPDIR");
    // The value is copied because the setenv calls in the loop may invalidate the pointer from
    // getenv.
    const std::string saved = old ? old : "";
    for (const std::string& t : {tmp.Path().string(), (tmp / "missing").string()}) {
        setenv("TMPDIR", t.c_str(), 1);
        std::string path = "NEW";
        EXPECT_TRUE(GetShortDirPath(path));
        EXPECT_EQ(path, "\\NEW");
    }
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}

TEST(ShortDirPathTest, LongComponentsGoThroughTheMapper) {
    std::vector<std::pair<std::string, std::string>> calls;
    // The mapper is asked only for components that do not fit 8.3 as they stand. It gets the long
    // path up to that component and a proposed short name, and its answer replaces the proposal.
    // DATA fits, so it causes no call.
    const ShortNameMapper mapper = [&](const std::string& longPath, const std::string& cand) {
        calls.emplace_back(longPath, cand);
        return std::string("\\PROGRA~2");
    };
    std::string path = "\\Program Files\\DATA\\Long Folder.text";
    std::string shortPath;
    ASSERT_TRUE(GetShortDirPath(path, &shortPath, mapper));
    EXPECT_EQ(shortPath, "\\PROGRA~2\\DATA\\PROGRA~2");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"\\Program Files", "\\PROGRA~1"},
        {"\\Program Files\\DATA\\Long Folder.text", "\\LONGFO~1.TEX"},
    };
    EXPECT_EQ(calls, expected);
}

// A name that fits 8.3 is just upper-cased. Any other keeps up to six characters, gets "~1" and up
// to three characters of extension. Only the last dot separates the extension, so "A.B.C" becomes
// AB~1.C, and a leading dot is dropped. A replaced character is enough to need the tail: "a+b"
// becomes A_B~1.
TEST(ShortDirPathTest, SystemShortNames) {
    struct Case {
        const char* name;
        const char* shortName;
    } cases[] = {
        {"data", "DATA"},
        {"ABCDEFGH", "ABCDEFGH"},
        {"ABC.DEF", "ABC.DEF"},
        {"Program Files", "PROGRA~1"},
        {"LongFolderName.text", "LONGFO~1.TEX"},
        {"ABC.DEFG", "ABC~1.DEF"},
        {"A.B.C", "AB~1.C"},
        {".profile", "PROFIL~1"},
        {"a+b", "A_B~1"},
        {"ABC.", "ABC~1"},
    };
    for (const Case& c : cases) EXPECT_EQ(SystemShortName(c.name), c.shortName) << c.name;
}

TEST(ReparentingTest, AcceptsAndNormalisesOrRefuses) {
    std::string text = "NEW\\SUB";
    EXPECT_TRUE(CheckReparentText(text));
    EXPECT_EQ(text, "\\NEW\\SUB");

    text = "A:B";
    EXPECT_FALSE(CheckReparentText(text));
    EXPECT_EQ(text, "A:B");  // the edit keeps what was typed

    std::string longest;
    // 149 pairs and a last letter make 2 * 149 + 1 = 299 characters. The components stay one or
    // two letters long, so only the total length can be the reason for refusing the longer text.
    for (int i = 0; i < 149; ++i) longest += "A\\";
    longest += "A";  // 299 characters
    text = longest;
    EXPECT_TRUE(CheckReparentText(text));
    text = longest + "B";
    EXPECT_FALSE(CheckReparentText(text));
}

// The edit limit and the check work together. "LONGFILENAME" has the 12 characters that mode 0
// lets the user type, but fails for want of a dot. In mode 3 the check accepts 200 characters, so
// there the limit of 128 on the edit field is what bounds the length. An empty text passes in mode
// 0.
TEST(CompliantNamingDialogTest, EditLimitsAndChecks) {
    EXPECT_EQ(CompliantNamingEditLimit(0), 12u);
    EXPECT_EQ(CompliantNamingEditLimit(2), 64u);
    EXPECT_EQ(CompliantNamingEditLimit(3), 128u);

    struct Case {
        int mode;
        std::string text;
        bool accepted;
    } cases[] = {
        {0, "README.TXT", true},
        {0, "MY FILE", false},
        {0, "LONGFILENAME", false},
        {0, "", true},
        {2, std::string(64, 'a'), true},
        {2, std::string(65, 'a'), false},
        {2, "MY FILE ; OK", true},
        {3, std::string(200, 'a'), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompliantNamingAcceptsEdit(c.mode, c.text), c.accepted) << c.mode << c.text;
}

TEST(CompliantNamingDialogTest, PromptPerMode) {
    struct Case {
        int mode;
        const char* imageName;
        const char* longName;
        const char* message;
        const char* given;
        const char* substitute;
    } cases[] = {
        {0, "\\DIR\\MY FILE.TXT", "\\DIR\\my file.txt",
         "The filename is not ISO 9660 Level 1 compliant.\nPlease confirm or edit the suggested "
         "substitute name.",
         "\\DIR\\MY FILE.TXT", "MY_FILE.TXT"},
        {2, "\\DIR\\X", "\\DIR\\0123456789012345678901234567890123456789012345678901234567890123456789",
         "The filename length is not Joliet compliant.\nThe maximum allowed is 64 "
         "characters.\nPlease confirm or edit the suggested substitute name.",
         "\\DIR\\0123456789012345678901234567890123456789012345678901234567890123456789",
         "0123456789012345678901234567890123456789012345678901234567890123"},
    };
    for (const Case& c : cases) {
        // The substitute depends on the mode: mode 0 works from the image name, mode 2 from the
        // long name, whose 70 digits are cut to 64.
        CompliantNames names = MakeCompliantName(c.imageName, c.longName, c.mode);
        ASSERT_FALSE(names.conforms);
        const CompliantNamingPrompt p = MakeCompliantNamingPrompt(c.mode, c.imageName, c.longName, names);
        EXPECT_EQ(p.message, c.message);
        EXPECT_EQ(p.givenName, c.given);
        EXPECT_EQ(p.substitute, c.substitute);
        // The dialog edits only the last component, so this step must put the folder back in
        // front. It changes the long name in mode 2 and the short one otherwise.
        ApplyEditedSubstitute(c.mode, "EDITED.TXT", names);
        EXPECT_EQ(c.mode == 2 ? names.longSubstitute : names.shortSubstitute, "\\DIR\\EDITED.TXT");
    }
    CompliantNames names = MakeCompliantName("\\D\\" + std::string(130, 'x'), "", 3);
    // The name given here differs from the one the substitutes were made from, which shows that
    // the prompt takes its suggestion from names and does not work it out again.
    const CompliantNamingPrompt p = MakeCompliantNamingPrompt(3, "\\D\\N", "", names);
    EXPECT_EQ(p.message,
              "The filename length is not Ostrel compliant.\nThe maximum allowed is 128 "
              "characters.\nPlease confirm or edit the suggested substitute name.");
    EXPECT_EQ(p.substitute, std::string(128, 'x'));
}

}  // namespace
}  // namespace orv

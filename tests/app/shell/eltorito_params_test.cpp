// The El Torito parameter file: hex values, counts, per-key fills of the
// record, and the one message for every failure.
#include "app/shell/eltorito_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "app/shell/test_support.h"

namespace orv {
namespace {

// Checks the hex reader and the parser of El Torito parameter files. The fixture holds a valid
// file as a map of sections, each a map of keys. A test changes single entries, then Read writes
// the map into a temporary folder and parses it into a record, and ReadFails adds a check of the
// messages shown. The failures share one text, so a test learns that reading failed, but not why.
constexpr const char* kFailureText =
    "El Torito (Bootable CD) parameters file is not found or contains invalid entries.";

// An 'x' or 'X' after the first character marks a prefix, and the digits are read from behind it,
// so "h7c0x7C0" gives 0x7C0. Without one, reading skips blanks and ends at the first character
// that is no hex digit: "12g4" gives 0x12. A text without digits gives 0 and no error.
TEST(ParseHexValueTest, Table) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"7C0", 0x7C0},
        {"0x7C0", 0x7C0},
        {"h7c0x7C0", 0x7C0},
        {"10", 0x10},
        {"0X1f", 0x1F},
        {"x7C0", 0},        // the first character is not looked at for 'x'
        {"", 0},
        {"zz", 0},
        {"0x", 0},
        {" 88", 0x88},
        {"12g4", 0x12},
        {"FFFFFFFF", 0xFFFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseHexValue(c.text), c.value) << c.text;
}

// A file built from sections of key=value lines; tests change single keys.
class ElToritoFileTest : public ::testing::Test {
protected:
    using Section = std::map<std::string, std::string>;

    // These values are valid only together: SectionCount 1, for example, would leave Entry2 naming
    // a section past the last one.
    ElToritoFileTest() {
        sections["ElTorito"] = {{"Platform", "0"},
                                {"ValidationString", "ORVALE BOOT"},
                                {"SectionCount", "2"},
                                {"EntryCount", "2"}};
        sections["DefEntry"] = {{"BootIndicator", "88"}, {"BootMediaType", "2"},
                                {"LoadSegment", "0x7C0"}, {"SystemType", "0"},
                                {"SectorCount", "1"},     {"ImageFileName", "\\boot\\disk.img"}};
        sections["Section1"] = {{"Platform", "0"}, {"IDString", "FIRST"}};
        sections["Section2"] = {{"Platform", "0xEF"}, {"IDString", "SECOND"}};
        sections["Entry1"] = {{"SectionNumber", "1"},       {"BootIndicator", "88"},
                              {"BootMediaType", "4"},       {"LoadSegment", "h7c0x7C0"},
                              {"SystemType", "6"},          {"SectorCount", "10"},
                              {"SelCriteriaType", "0"},     {"SelCriteriaString", "any"},
                              {"ImageFileName", "\\boot\\hd.img"}};
        // A std::map keeps its nodes in place on insertion, so the reference to Entry1 stays good
        // while Entry2 is created.
        sections["Entry2"] = sections["Entry1"];
        sections["Entry2"]["SectionNumber"] = "2";
        sections["Entry2"]["ImageFileName"] = "\\efi\\boot.img";
    }

    // The map yields its names sorted, so [DefEntry] is written ahead of [ElTorito] and the parser
    // cannot count on meeting the counts first.
    bool Read(ElToritoParams& p) {
        std::string text;
        for (const auto& [name, keys] : sections) {
            text += "[" + name + "]\r\n";
            for (const auto& [k, v] : keys) text += k + "=" + v + "\r\n";
        }
        return ReadElToritoParamFile(dir.Write("boot.elt", text).string(), p);
    }
    bool ReadFails() {
        ElToritoParams p;
        const size_t before = ui.shown.size();
        const bool ok = Read(p);
        // Exactly one message for a failure and none for a success. Comparing with the earlier
        // count lets a test call this repeatedly.
        EXPECT_EQ(ui.shown.size(), before + (ok ? 0 : 1));
        if (!ok) {
            EXPECT_EQ(ui.shown.back().text, kFailureText);
        }
        return !ok;
    }

    test::TempDir dir;
    test::RecordingUi ui;
    std::map<std::string, Section> sections;
};

TEST_F(ElToritoFileTest, FillsTheRecord) {
    ElToritoParams p;
    std::memset(&p, 0xAB, sizeof p);  // everything not read must come out zero
    ASSERT_TRUE(Read(p));
    EXPECT_TRUE(ui.shown.empty());

    // The unary plus makes a promoted copy of the field, so a byte-wide one is printed as a number
    // and not as a character when a check fails.
    EXPECT_EQ(+p.platformId, 0);
    EXPECT_STREQ(p.identifier, "ORVALE BOOT");
    EXPECT_EQ(+p.sectionCount, 2);
    EXPECT_EQ(+p.entryCount, 2);
    EXPECT_EQ(+p.defaultEntry.bootIndicator, 0x88);
    EXPECT_EQ(+p.defaultEntry.mediaType, 2);
    EXPECT_EQ(+p.defaultEntry.loadSegment, 0x7C0);
    EXPECT_EQ(+p.defaultEntry.sectorCount, 1);
    EXPECT_STREQ(p.defaultEntry.imagePath, "\\BOOT\\DISK.IMG");
    EXPECT_EQ(+p.defaultEntry.sectionIndex, 0);
    EXPECT_STREQ(p.defaultEntry.selCriteria, "");
    EXPECT_EQ(+p.sections[1].platformId, 0xEF);
    EXPECT_STREQ(p.sections[1].identifier, "SECOND");
    // SectionNumber counts from 1 in the file, sectionIndex from 0 in the record.
    EXPECT_EQ(+p.entries[0].sectionIndex, 0);
    EXPECT_EQ(+p.entries[1].sectionIndex, 1);  // SectionNumber 2 of 2
    EXPECT_EQ(+p.entries[0].mediaType, 4);
    EXPECT_EQ(+p.entries[0].loadSegment, 0x7C0);
    EXPECT_EQ(+p.entries[0].systemType, 6);
    EXPECT_EQ(+p.entries[0].sectorCount, 16);  // "10" is hexadecimal
    EXPECT_STREQ(p.entries[0].selCriteria, "any");
    EXPECT_STREQ(p.entries[1].imagePath, "\\EFI\\BOOT.IMG");
    const ElToritoEntry zero{};
    // EntryCount is 2, so slot 2 is unused and must have lost the 0xAB fill.
    EXPECT_EQ(std::memcmp(&p.entries[2], &zero, sizeof zero), 0);
    EXPECT_EQ(+p.sections[2].platformId, 0);
}

TEST_F(ElToritoFileTest, TextsAreCutToTheirFields) {
    sections["ElTorito"]["ValidationString"] = std::string(20, 'V');
    sections["Section1"]["IDString"] = std::string(30, 'I');
    sections["Entry1"]["SelCriteriaString"] = std::string(200, 'S');
    // One backslash and 400 letters are cut to 255 characters, so 254 letters remain, upper-cased,
    // and byte 255 holds the terminator.
    sections["Entry1"]["ImageFileName"] = "\\" + std::string(400, 'p');
    ElToritoParams p;
    ASSERT_TRUE(Read(p));
    EXPECT_EQ(std::string(p.identifier), std::string(16, 'V'));
    EXPECT_EQ(std::string(p.sections[0].identifier), std::string(11, 'I'));
    EXPECT_EQ(std::string(p.entries[0].selCriteria), std::string(79, 'S'));
    EXPECT_EQ(std::string(p.entries[0].imagePath), "\\" + std::string(254, 'P'));
    // Each field still ends inside itself.
    EXPECT_EQ(+p.entries[0].selCriteria[79], 0);
    EXPECT_EQ(+p.entries[0].imagePath[255], 0);
}

// The range is checked on the full number: 65537 has the low 16 bits 1, so a check after narrowing
// would let it pass. EntryCount 1 is accepted although [Entry2] is still in the file, as a section
// beyond the count is no error.
TEST_F(ElToritoFileTest, CountsMustLieInOneToEight) {
    struct Case {
        const char* key;
        const char* value;
        bool fails;
    } cases[] = {
        {"SectionCount", "0", true},
        {"SectionCount", "9", true},
        {"SectionCount", "65536", true},
        {"SectionCount", "65538", true},  // its low 16 bits, 2, once passed
        {"SectionCount", "-1", true},
        {"SectionCount", "x", true},
        {"EntryCount", "65537", true},
        {"EntryCount", "1", false},
        {"SectionCount", "2", false},
    };
    for (const Case& c : cases) {
        const std::string saved = sections["ElTorito"][c.key];
        sections["ElTorito"][c.key] = c.value;
        EXPECT_EQ(ReadFails(), c.fails) << c.key << "=" << c.value;
        // The cases share one fixture, so the good value goes back before the next case.
        sections["ElTorito"][c.key] = saved;
    }
}

TEST_F(ElToritoFileTest, EightOfEachFit) {
    sections["ElTorito"]["SectionCount"] = "8";
    sections["ElTorito"]["EntryCount"] = "8";
    for (int i = 1; i <= 8; ++i) {
        sections["Section" + std::to_string(i)] = sections["Section1"];
        sections["Entry" + std::to_string(i)] = sections["Entry1"];
        sections["Entry" + std::to_string(i)]["SectionNumber"] = std::to_string(i);
    }
    ElToritoParams p;
    ASSERT_TRUE(Read(p));
    EXPECT_EQ(+p.entries[7].sectionIndex, 7);
}

TEST_F(ElToritoFileTest, SectionNumberRange) {
    struct Case {
        const char* value;
        bool fails;
    } cases[] = {{"0", true}, {"3", true}, {"2", false}, {"1", false}, {"10001", true}};
    // SectionCount is 2 here, so only 1 and 2 name a section.
    for (const Case& c : cases) {
        sections["Entry1"]["SectionNumber"] = c.value;
        EXPECT_EQ(ReadFails(), c.fails) << c.value;
    }
}

TEST_F(ElToritoFileTest, EveryKeyIsRequiredAndMustNotBeEmpty) {
    // The loops walk a copy, because erasing a key from the map being walked would invalidate the
    // iterator.
    const auto copy = sections;
    for (const auto& [section, keys] : copy) {
        for (const auto& [key, value] : keys) {
            sections[section].erase(key);
            EXPECT_TRUE(ReadFails()) << section << "/" << key << " missing";
            sections[section][key] = "";
            EXPECT_TRUE(ReadFails()) << section << "/" << key << " empty";
            sections[section][key] = "  \"\"  ";  // blanks and quotes around nothing
            EXPECT_TRUE(ReadFails()) << section << "/" << key << " quoted empty";
            sections[section][key] = value;
        }
    }
    // Succeeds only if each key was put back, which also ties the failures above to the one key
    // changed.
    EXPECT_FALSE(ReadFails());
}

TEST_F(ElToritoFileTest, MissingSectionOrFileFails) {
    sections.erase("Section2");  // SectionCount 2 with only [Section1]
    EXPECT_TRUE(ReadFails());

    ElToritoParams p;
    EXPECT_FALSE(ReadElToritoParamFile((dir / "none.elt").string(), p));
    EXPECT_EQ(ui.shown.back().text, kFailureText);
    EXPECT_EQ(ui.shown.back().icon, MsgIcon::Information);
}

TEST_F(ElToritoFileTest, NamesWithoutCase) {
    auto def = sections["DefEntry"];
    sections.erase("DefEntry");
    // Only the upper-cased section is left, with one key in lower case, so the value arrives only
    // if both names are matched without case.
    for (auto& [k, v] : def) sections["DEFENTRY"][k == "LoadSegment" ? "loadsegment" : k] = v;
    ElToritoParams p;
    ASSERT_TRUE(Read(p));
    EXPECT_EQ(+p.defaultEntry.loadSegment, 0x7C0);
}

}  // namespace
}  // namespace orv

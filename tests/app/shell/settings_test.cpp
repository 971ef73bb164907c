// The program's registry settings: what LoadSettings reads into the
// application's members and what SaveSettings writes back.
#include "app/shell/settings.h"

#include <gtest/gtest.h>

#include "app/shell/format_helpers.h"
#include "app/shell/test_support.h"

namespace orv {
namespace {

// Checks how settings travel between the store's text values and the members of AppSettings, and
// when a stored window rectangle may be used again. Each fixture test has its own config home,
// writes raw text or calls SaveSettings, then loads and compares. The main window's position is
// stored as left, right, top, bottom, while Rect runs left, top, right, bottom, so the numbers
// change places both ways. The window placement test needs no store and works on lists of display
// rectangles.
class SettingsTest : public ::testing::Test {
protected:
    test::ConfigHome home;
    // Must stay below home: members are built in order of declaration, and the default file is
    // looked up when the store is built.
    SettingsStore store;  // the default file, under the test's config home
};

TEST_F(SettingsTest, LoadsThePositionInItsOrder) {
    ASSERT_TRUE(store.WriteString(kSettingsKey, "Position", "10,700,20,500"));
    AppSettings s;
    EXPECT_TRUE(LoadSettings(s, store));
    EXPECT_EQ(s.m_rcMainWnd, (Rect{.left = 10, .top = 20, .right = 700, .bottom = 500}));
}

// Numbers are taken one by one, and those not reached keep their old value: "10,700" sets left and
// right only. Text after the fourth number is ignored.
TEST_F(SettingsTest, PositionScanStopsAtTheFirstMissingNumber) {
    struct Case {
        const char* text;
        Rect expected;  // from a start of 1,2,3,4 (left, top, right, bottom)
    } cases[] = {
        {"10,700", {10, 2, 700, 4}},
        {"", {1, 2, 3, 4}},
        {"x,1,2,3", {1, 2, 3, 4}},
        {" -5 , 6,7,8", {-5, 2, 3, 4}},  // a blank before ',' ends the scan
        {"-5,6,7,8 junk", {-5, 7, 6, 8}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(store.WriteString(kSettingsKey, "Position", c.text));
        AppSettings s;
        s.m_rcMainWnd = {1, 2, 3, 4};
        // True even for text without a single number: the result does not tell whether the
        // position could be read.
        EXPECT_TRUE(LoadSettings(s, store)) << c.text;
        EXPECT_EQ(s.m_rcMainWnd, c.expected) << c.text;
    }
}

// Without stored values the rectangles and the deck selection keep what they had, but a text
// member is emptied. A caller must therefore set number defaults before loading, and text defaults
// afterwards.
TEST_F(SettingsTest, MissingValuesKeepOrEmptyTheMembers) {
    AppSettings s;
    s.m_rcMainWnd = {1, 2, 3, 4};
    s.m_rcDeck = {5, 6, 7, 8};
    s.m_nDeckSel = 3;
    s.m_strDefPubName = "old";
    EXPECT_FALSE(LoadSettings(s, store));
    EXPECT_EQ(s.m_rcMainWnd, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(s.m_rcDeck, (Rect{5, 6, 7, 8}));
    EXPECT_EQ(s.m_nDeckSel, 3);
    EXPECT_EQ(s.m_strDefPubName, "");
    EXPECT_TRUE(store.KeyExists(kSettingsKey));  // the key is created
}

TEST_F(SettingsTest, DeckPositionClearsRightAndBottom) {
    ASSERT_TRUE(store.WriteString(kSettingsKey, "CDDeckPosition", "30,40"));
    ASSERT_TRUE(store.WriteString(kSettingsKey, "CDDeckSel", "2"));
    AppSettings s;
    s.m_rcDeck = {1, 2, 3, 4};
    LoadSettings(s, store);
    // Only left and top are stored for the deck, so the old 3 and 4 must not survive as its right
    // and bottom.
    EXPECT_EQ(s.m_rcDeck, (Rect{30, 40, 0, 0}));
    EXPECT_EQ(s.m_nDeckSel, 2);
}

TEST_F(SettingsTest, SaveThenLoadRoundTrips) {
    AppSettings out;
    out.m_rcMainWnd = {10, 20, 700, 500};
    // The two 99s are not written and come back as 0. The negative left has to survive.
    out.m_rcDeck = {-30, 40, 99, 99};
    out.m_nDeckSel = -1;
    out.m_strDefSysName = "SYS";
    out.m_strDefSetName = "SET";
    out.m_strDefCopyName = "COPY.TXT";
    out.m_strDefAbstName = "ABST.TXT";
    out.m_strDefBiblioName = "BIB.TXT";
    // Blanks at both ends, a comma and quotes: characters that a plain text file could easily lose
    // or misread.
    out.m_strDefPubName = "  Publisher, \"Inc\"  ";
    out.m_strDefPrepName = "PREP";
    out.m_strDefApplName = "APPL";
    SaveSettings(out, store);

    EXPECT_EQ(store.ReadString(kSettingsKey, "Position"), "10,700,20,500");
    EXPECT_EQ(store.ReadString(kSettingsKey, "CDDeckPosition"), "-30,40");
    EXPECT_EQ(store.ReadString(kSettingsKey, "CDDeckSel"), "-1");
    EXPECT_EQ(store.ReadString(kSettingsKey, "BiblioName"), "BIB.TXT");

    // A second store makes the values come from the file, not from anything the first one still
    // holds; the check below makes sure both use the same file.
    SettingsStore again;  // as the next run of the program opens it
    ASSERT_EQ(again.File(), store.File());
    AppSettings in;
    EXPECT_TRUE(LoadSettings(in, again));
    EXPECT_EQ(in.m_rcMainWnd, out.m_rcMainWnd);
    EXPECT_EQ(in.m_rcDeck, (Rect{-30, 40, 0, 0}));
    EXPECT_EQ(in.m_nDeckSel, -1);
    EXPECT_EQ(in.m_strDefSysName, "SYS");
    EXPECT_EQ(in.m_strDefSetName, "SET");
    EXPECT_EQ(in.m_strDefCopyName, "COPY.TXT");
    EXPECT_EQ(in.m_strDefAbstName, "ABST.TXT");
    EXPECT_EQ(in.m_strDefPubName, out.m_strDefPubName);
    EXPECT_EQ(in.m_strDefPrepName, "PREP");
    EXPECT_EQ(in.m_strDefApplName, "APPL");
}

// A text of 300 characters is cut to its first 255 and not rejected.
TEST_F(SettingsTest, LongTextsAreCutTo255) {
    ASSERT_TRUE(store.WriteString(kSettingsKey, "SysName", std::string(300, 'S')));
    AppSettings s;
    LoadSettings(s, store);
    EXPECT_EQ(s.m_strDefSysName, std::string(255, 'S'));
}

TEST_F(SettingsTest, UnopenableKeyReadsAndWritesNothing) {
    // The parent of this path is a regular file, so settings.ini cannot be created under it.
    SettingsStore blocked(home.Dir().Write("file", "x") / "settings.ini");
    AppSettings s;
    s.m_strDefSysName = "kept";
    EXPECT_FALSE(LoadSettings(s, blocked));
    // Unlike a missing value, a key that cannot be opened leaves the texts alone too.
    EXPECT_EQ(s.m_strDefSysName, "kept");
    SaveSettings(s, blocked);  // no crash, nothing written
    EXPECT_FALSE(std::filesystem::exists(blocked.File()));
}

TEST_F(SettingsTest, DecimalSeparatorFromTheLocale) {
    const char* lcAll = getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = lcAll ? lcAll : "";
    setenv("LC_ALL", "C", 1);
    AppSettings s;
    s.m_szDecimal = "?";
    LoadSettings(s, store);
    EXPECT_EQ(s.m_szDecimal, ".");
    EXPECT_EQ(DecimalSeparator(), '.');
    // A variable that was unset is removed again, not left empty, so later tests see the
    // environment as it was.
    if (lcAll) setenv("LC_ALL", saved.c_str(), 1);
    else unsetenv("LC_ALL");
}

TEST(WindowPlacement, UsesAStoredRectangleOnlyWhenItCanBeSeen) {
    const std::vector<Rect> one = {{0, 0, 1280, 1024}};
    const std::vector<Rect> two = {{0, 0, 1280, 1024}, {1280, 0, 3200, 1080}};
    struct Case {
        Rect window;
        const std::vector<Rect>* displays;
        bool usable;
    } cases[] = {
        {{100, 50, 900, 650}, &one, true},
        {{2000, 100, 2800, 700}, &two, true},     // on the second display
        {{2000, 100, 2800, 700}, &one, false},    // that display is gone
        {{-30000, -31073, -29200, -30473}, &one, false},  // the damaged value of a lost window
        {{100, 100, 100, 600}, &one, false},      // empty
        {{900, 650, 100, 50}, &one, false},       // right before left
        {{0, 0, 0, 0}, &one, false},
        {{1260, 1000, 2060, 1600}, &one, false},  // a corner too small to grab
        {{1240, 990, 2040, 1590}, &one, true},    // 40 x 34 pixels still on screen
        {{INT32_MAX - 10, 0, INT32_MIN, 100}, &one, false},
    };
    // The size of the visible part decides. On the 1280 x 1024 display a window at 1260,1000 shows
    // only 20 x 24 pixels and is refused, while one at 1240,990 shows 40 x 34 and is accepted. In
    // the last case right minus left does not fit in 32 bits, and the answer must still be false.
    for (const Case& c : cases)
        EXPECT_EQ(WindowRectOnDisplays(c.window, *c.displays), c.usable)
            << c.window.left << "," << c.window.top << "," << c.window.right << "," << c.window.bottom;
    EXPECT_FALSE(WindowRectOnDisplays({100, 50, 900, 650}, {})) << "no display";
}

}  // namespace
}  // namespace orv

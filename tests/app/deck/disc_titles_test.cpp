// Disc titles in "CDPLAYER.INI": written in upper-case sections and found
// again by the lower-case reads, defaults for a disc never titled, track n
// under the key n-1; and the Disc Titles dialog's Set Name and OK.
#include "app/deck/disc_titles.h"

#include <gtest/gtest.h>

#include "app/shell/test_support.h"
#include "platform/win/mci.h"
#include "platform/win/profile.h"

namespace orv {
namespace {

using platform::Tmsf;

TEST(DiscTitlesTest, WrittenTitlesReadBackWhateverTheCaseOfTheSection) {
    test::ConfigHome home;
    const std::uint32_t id = 0x7A3F21;  // hexadecimal with letters
    ASSERT_TRUE(PutCdPlayerEntry(id, "entrytype", "1"));
    ASSERT_TRUE(PutCdPlayerEntry(id, "artist", "The Band"));
    ASSERT_TRUE(PutCdPlayerEntry(id, "title", "First Light"));
    ASSERT_TRUE(PutCdPlayerEntry(id, "0", "Opening"));
    const std::string file = test::TempDir::Read(ResolveProfilePath("CDPLAYER.INI"));
    EXPECT_NE(file.find("[7A3F21]"), std::string::npos) << file;
    EXPECT_EQ(file.find("[7a3f21]"), std::string::npos);
    std::string artist, title, track;
    EXPECT_EQ(ReadCdPlayerTitles(id, artist, title), 1);
    EXPECT_EQ(artist, "The Band");
    EXPECT_EQ(title, "First Light");
    EXPECT_EQ(ReadCdPlayerTrackTitle(id, 1, track), 1);  // track 1 is key "0"
    EXPECT_EQ(track, "Opening");
    EXPECT_EQ(ReadCdPlayerTrackTitle(id, 2, track), 0);
    EXPECT_EQ(track, "");
    // A section another program wrote in lower case is the same section.
    ASSERT_TRUE(WritePrivateProfileString("abc123", "artist", "Lower", "cdplayer.ini"));
    EXPECT_EQ(ReadCdPlayerTitles(0xABC123, artist, title), 1);
    EXPECT_EQ(artist, "Lower");
    ASSERT_TRUE(PutCdPlayerEntry(0xABC123, "title", "Upper"));
    EXPECT_EQ(GetPrivateProfileString("ABC123", "title", "", "CDPLAYER.INI"), "Upper");
    EXPECT_EQ(ProfileDocument::Load(ResolveProfilePath("CDPLAYER.INI")).SectionNames().size(), 2u);
}

TEST(DiscTitlesTest, ADiscNeverTitledHasTheDefaults) {
    test::ConfigHome home;
    std::string artist, title;
    EXPECT_EQ(ReadCdPlayerTitles(0x1234, artist, title), 1);
    EXPECT_EQ(artist, "Unspecified Artist");
    EXPECT_EQ(title, "Unspecified Title");
}

TEST(DiscTitlesTest, TheDialogSetsNamesAndEnablesOkOnAChange) {
    CDiscTitlesDlg dlg;
    dlg.SetData("A", "T", {Tmsf(0, 3, 5, 0), Tmsf(0, 0, 42, 0)}, {"Track 01", "Track 02"});
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.lines, (std::vector<std::string>{"01 <03:05> - Track 01", "02 <00:42> - Track 02"}));
    EXPECT_EQ(dlg.selected, 0);
    EXPECT_EQ(dlg.nameEdit, "Track 01");
    EXPECT_FALSE(dlg.okEnabled);
    EXPECT_EQ(dlg.DefaultButton(), CDiscTitlesDlg::kIdCancel);
    dlg.OnNameFocus(true);
    EXPECT_EQ(dlg.DefaultButton(), CDiscTitlesDlg::kIdSetName);

    dlg.OnSelChange(1);
    dlg.nameEdit = "Closing";
    dlg.OnSetName();  // the last track: the first is next
    EXPECT_EQ(dlg.lines[1], "02 <00:42> - Closing");
    EXPECT_EQ(dlg.selected, 0);
    EXPECT_EQ(dlg.nameEdit, "Track 01");
    EXPECT_TRUE(dlg.nameSelectedAll);
    EXPECT_TRUE(dlg.okEnabled);
    dlg.nameEdit = "typed, never set";
    EXPECT_EQ(dlg.names(), (std::vector<std::string>{"Track 01", "Closing"}));

    CDiscTitlesDlg other;
    other.SetData("A", "T", {}, {});
    other.OnInitDialog();
    EXPECT_EQ(other.selected, -1);
    other.OnSetName();  // nothing selected: nothing set
    EXPECT_FALSE(other.okEnabled);
    other.OnArtistChange("B");
    EXPECT_TRUE(other.okEnabled);
    EXPECT_EQ(other.artist(), "B");
}

}  // namespace
}  // namespace orv

// The registry layer: string and 32-bit values round trip through the
// settings file, names compare without case, writes are atomic.
#include "platform/win/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/shell/test_support.h"

namespace orv {
namespace {

using test::TempDir;

// Writes values and keys through a SettingsStore, reads them back from the same store or from a
// second one on the same file, and checks the file's text and mode. A whole key path such as this
// one becomes a single section header, and the backslashes in it decide what counts as a subkey.
// Each test starts in a new temporary folder with no settings file, so the first write has to
// create it.
constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Velnor\\Orvale Pro 95";

class SettingsStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    // The path comes from dir, which therefore has to be declared first. No test makes the orvpro
    // folder; that is left to the store.
    SettingsStore store{dir / "orvpro/settings.ini"};
};

TEST_F(SettingsStoreTest, StringsRoundTripExactly) {
    // Several of these would break a line-based file if written raw: quotes, a backslash, line
    // breaks, control bytes, outer blanks and the characters of the file's own syntax.
    const std::string values[] = {
        "10,700,20,500", "", "  blanks around  ", "quote \" and back\\slash",
        "line\nbreak\r\ttab", std::string("ctl\x01\x7f", 5), "caf\xc3\xa9 [x]=y; z",
    };
    for (const std::string& v : values) {
        ASSERT_TRUE(store.WriteString(kKey, "Value", v));
        EXPECT_EQ(store.ReadString(kKey, "Value"), v);
        // A second store on the same file sees the same value.
        EXPECT_EQ(SettingsStore(store.File()).ReadString(kKey, "value"), v);
    }
}

TEST_F(SettingsStoreTest, DwordsAndTypes) {
    // The top bit is set, so a signed reading would come back negative.
    ASSERT_TRUE(store.WriteDword(kKey, "Count", 0xDEADBEEF));
    EXPECT_EQ(store.ReadDword(kKey, "COUNT"), 0xDEADBEEFu);
    // Reads do not convert between types: a number is no string here, and the text "5" below is no
    // number.
    EXPECT_EQ(store.ReadString(kKey, "Count"), std::nullopt);
    ASSERT_TRUE(store.WriteString(kKey, "Text", "5"));
    EXPECT_EQ(store.ReadDword(kKey, "Text"), std::nullopt);
    EXPECT_EQ(store.ReadString(kKey, "Missing"), std::nullopt);
    EXPECT_EQ(store.ReadString("HKEY_CURRENT_USER\\Nowhere", "Text"), std::nullopt);
}

TEST_F(SettingsStoreTest, FileFormat) {
    ASSERT_TRUE(store.WriteString(kKey, "Position", "10,700,20,500"));
    ASSERT_TRUE(store.WriteDword(kKey, "Sel", 42));
    // Quotes mark a string and the dword prefix a number, here 42 as eight hex digits, so the type
    // can be told from the file alone.
    EXPECT_EQ(TempDir::Read(store.File()),
              std::string("[") + kKey + "]\nPosition=\"10,700,20,500\"\nSel=dword:0000002a\n");
    // No temporary file is left beside it.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(store.File().parent_path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(SettingsStoreTest, KeysCreateDeleteAndList) {
    EXPECT_FALSE(store.KeyExists(kKey));
    // A key without values has to be kept too.
    ASSERT_TRUE(store.CreateKey(kKey));
    EXPECT_TRUE(store.KeyExists("hkey_current_user\\software\\velnor\\orvale pro 95"));
    ASSERT_TRUE(store.WriteString("HKEY_CURRENT_USER\\Software\\Velnor\\Other", "a", "1"));
    ASSERT_TRUE(store.WriteString("HKEY_CURRENT_USER\\Software\\Velnor\\Other\\Deep", "b", "2"));
    // Only direct children are listed, so "Other\Deep" does not appear, and the names keep the
    // case they were written in.
    EXPECT_EQ(store.SubKeys("HKEY_CURRENT_USER\\Software\\Velnor"),
              (std::vector<std::string>{"Orvale Pro 95", "Other"}));

    // Deleting a key takes its subkeys along but leaves its sibling. A second delete finds nothing
    // and returns false.
    ASSERT_TRUE(store.DeleteKey("HKEY_CURRENT_USER\\Software\\Velnor\\Other"));
    EXPECT_FALSE(store.KeyExists("HKEY_CURRENT_USER\\Software\\Velnor\\Other\\Deep"));
    EXPECT_TRUE(store.KeyExists(kKey));
    EXPECT_FALSE(store.DeleteKey("HKEY_CURRENT_USER\\Software\\Velnor\\Other"));
}

TEST_F(SettingsStoreTest, DeleteValue) {
    ASSERT_TRUE(store.WriteString(kKey, "A", "1"));
    ASSERT_TRUE(store.WriteString(kKey, "B", "2"));
    EXPECT_TRUE(store.DeleteValue(kKey, "a"));
    EXPECT_FALSE(store.DeleteValue(kKey, "a"));
    EXPECT_EQ(store.ReadString(kKey, "A"), std::nullopt);
    EXPECT_EQ(store.ReadString(kKey, "B"), "2");
}

TEST_F(SettingsStoreTest, NamesTheFileCannotHoldAreRefused) {
    // Written as they are, these names would be read back as something else: a shorter name, a
    // section header, a comment or a name without its blank.
    for (const char* name : {"a=b", "line\nbreak", "[x", ";x", " padded"})
        EXPECT_FALSE(store.WriteString(kKey, name, "v")) << name;
    EXPECT_FALSE(store.WriteString("bad]key", "v", "v"));
    EXPECT_FALSE(store.CreateKey(""));
}

TEST_F(SettingsStoreTest, UnwritableFolderFailsAndKeepsNothing) {
    // A regular file in the folder's place makes the write fail even for root, whom permission
    // bits would not stop.
    SettingsStore blocked(dir.Write("file", "x") / "settings.ini");  // a file as folder
    EXPECT_FALSE(blocked.WriteString(kKey, "A", "1"));
    EXPECT_FALSE(blocked.CreateKey(kKey));
    // The failed write must not stay behind in memory either.
    EXPECT_EQ(blocked.ReadString(kKey, "A"), std::nullopt);
}

TEST_F(SettingsStoreTest, KeepsTheFileMode) {
    ASSERT_TRUE(store.WriteString(kKey, "A", "1"));
    // An atomic write puts a new file in place of the old one, so the mode has to be carried over
    // or 0640 would be lost.
    ASSERT_EQ(chmod(store.File().c_str(), 0640), 0);
    ASSERT_TRUE(store.WriteString(kKey, "A", "2"));
    struct stat st {};
    ASSERT_EQ(stat(store.File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(SettingsStoreLocationTest, DefaultFileFollowsXdgConfigHome) {
    test::ConfigHome home;
    EXPECT_EQ(SettingsStore::DefaultFile(), home.Dir().Path() / "orvpro" / "settings.ini");
    // This has to come after home is set up. Without the variable the path falls back to .config
    // under HOME.
    unsetenv("XDG_CONFIG_HOME");
    const char* h = getenv("HOME");
    EXPECT_EQ(SettingsStore::DefaultFile(),
              std::filesystem::path(h ? h : "/") / ".config/orvpro/settings.ini");
}

}  // namespace
}  // namespace orv

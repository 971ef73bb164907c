// Lookup of files by backslash path, the listing line, and the detection
// of a later session's start.
#include "kelpra_test_support.h"

namespace kelpra::test {
namespace {

class IsoLookupTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    tree_ = dir_ / "tree";
    WriteBytes(tree_ / "BOOT/FLOPPY.IMG", std::vector<uint8_t>(1474560, 0xF6));
    WriteBytes(tree_ / "DATA/SUB/FILE.TXT", {'f', 'i', 'l', 'e', '\n'});
    WriteBytes(tree_ / "README", {'r', 'e', 'a', 'd'});
    ASSERT_EQ(Shell("touch -d '2001-02-03 04:05:06' " + Quote(tree_ / "BOOT/FLOPPY.IMG")).code, 0);
    iso_ = MakeIso(tree_, "lookup.iso");
  }

  // A tool that has opened the image and read its root, as the program does.
  struct OpenTool {
    std::istringstream in;
    std::ostringstream out;
    BootTool tool;
    OpenTool(const fs::path& iso, std::vector<std::string> args = {})
        : tool([&] {
            args.insert(args.begin(), "kelpra");
            return args;
          }(), in, out) {
      tool.OpenImage(iso.string(), false);
      tool.ReadRootDirectory();
    }
  };

  fs::path tree_, iso_;
};

TEST_F(IsoLookupTest, FindsFilesWhateverTheBackslashesAndCase) {
  OpenTool t(iso_);
  struct Case {
    std::string path;
    fs::path source;  // empty: must not be found
  };
  const std::vector<Case> cases = {
      {"DATA\\SUB\\FILE.TXT", tree_ / "DATA/SUB/FILE.TXT"},
      {"\\DATA\\SUB\\FILE.TXT", tree_ / "DATA/SUB/FILE.TXT"},
      {"\\\\DATA\\\\SUB\\FILE.TXT", tree_ / "DATA/SUB/FILE.TXT"},
      {"data\\Sub\\file.txt", tree_ / "DATA/SUB/FILE.TXT"},
      {"README", tree_ / "README"},  // recorded as "README.;1"
      {"\\BOOT\\FLOPPY.IMG", tree_ / "BOOT/FLOPPY.IMG"},
      {"DATA\\SUB", {}},  // a directory is never a file
      {"DATA", {}},
      {"DATA\\NOPE.TXT", {}},
      {"NOPE\\FILE.TXT", {}},
      {"DATA/SUB/FILE.TXT", {}},  // only the backslash separates
      {"FILE.TXT", {}},
  };
  for (const Case& c : cases) {
    auto found = t.tool.FindIsoFile(c.path);
    if (c.source.empty()) {
      EXPECT_FALSE(found) << c.path;
      continue;
    }
    ASSERT_TRUE(found) << c.path;
    EXPECT_FALSE(found->IsDirectory());
    const std::vector<uint8_t> expected = ReadBytes(c.source);
    EXPECT_EQ(found->dataLength, expected.size()) << c.path;
    EXPECT_EQ(ReadBlock(iso_, int64_t{found->extent} * 2048, expected.size()), expected) << c.path;
  }
}

TEST_F(IsoLookupTest, ListingLineShowsDateSizeAndPathAsTyped) {
  OpenTool t(iso_);
  auto found = t.tool.FindIsoFile("boot\\floppy.img");
  ASSERT_TRUE(found);
  t.tool.PrintFileLine("boot\\floppy.img", *found);
  EXPECT_EQ(t.out.str(), "01/02/03  04:05    1474560          boot\\floppy.img \n");
  // No line for a path that starts with a blank or a control character.
  t.out.str("");
  t.tool.PrintFileLine(" boot\\floppy.img", *found);
  EXPECT_EQ(t.out.str(), "");
}

TEST_F(IsoLookupTest, DetectsStartZeroOfASingleSession) {
  OpenTool t(iso_, {"-M"});
  t.tool.DetectSessionStart();
  EXPECT_EQ(t.tool.Settings().sessionStart, 0u);
  EXPECT_FALSE(t.tool.Settings().detectRequest);
}

TEST_F(IsoLookupTest, DetectsTheStartOfASecondSession) {
  const uint64_t next = fs::file_size(iso_) / 2048 + 100;
  WriteBytes(dir_ / "tree2/NEW/FLOPPY.IMG", std::vector<uint8_t>(1474560, 0x11));
  const ToolResult made = Shell("genisoimage -quiet -C 0," + std::to_string(next) + " -M " + Quote(iso_) + " -o " +
                                Quote(dir_ / "s2.iso") + " -b NEW/FLOPPY.IMG -c NEW/BOOT2.CAT " + Quote(dir_ / "tree2"));
  ASSERT_EQ(made.code, 0) << made.out;
  OpenTool t(dir_ / "s2.iso");
  t.tool.DetectSessionStart();
  EXPECT_EQ(t.tool.Settings().sessionStart, next);
  EXPECT_EQ(t.tool.Settings().sessionOffset, static_cast<int64_t>(next * 2048));
  // Files of both sessions are found with the start in force.
  auto old = t.tool.FindIsoFile("DATA\\SUB\\FILE.TXT");
  ASSERT_TRUE(old);
  EXPECT_LT(old->extent, next);
  auto fresh = t.tool.FindIsoFile("NEW\\FLOPPY.IMG");
  ASSERT_TRUE(fresh);
  EXPECT_GT(fresh->extent, next);
}

// Path tables below sector 20 once made the first guess wrap around to a
// huge start; the guess now stops at 0.
TEST_F(IsoLookupTest, PathTablesBelowSector20StartTheSearchAtZero) {
  PatchBytes(iso_, 16 * 2048 + 140, {5, 0, 0, 0});   // type L path table
  PatchBytes(iso_, 16 * 2048 + 148, {0, 0, 0, 7});   // type M path table
  OpenTool t(iso_, {"-M"});
  t.tool.DetectSessionStart();
  EXPECT_EQ(t.tool.Settings().sessionStart, 0u);
}

// With no guess matching, the start once stayed at the last guess and the
// writes that followed landed at shifted places. Now the run stops there.
TEST_F(IsoLookupTest, NoMatchRestoresTheStartAndFails) {
  const std::vector<uint8_t> pvd = ReadBlock(iso_, 16 * 2048, 2048);
  const uint32_t root = LE32(pvd, 158);
  PatchBytes(iso_, int64_t{root} * 2048 + 2, {0xEE, 0xEE, 0, 0});  // the root's self record
  const std::vector<uint8_t> before = ReadBytes(iso_);

  const ToolResult r = RunTool({iso_.string(), "-M", "BOOT\\BOOT.CAT", "BOOT\\FLOPPY.IMG"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("\n*Error - Session start not found. Use -M option with the start sector !\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(ReadBytes(iso_), before);

  OpenTool t(iso_, {"-M7"});
  ASSERT_TRUE(t.tool.NextArgument() == std::nullopt);
  EXPECT_THROW(t.tool.DetectSessionStart(), BootToolExit);
  EXPECT_EQ(t.tool.Settings().sessionStart, 7u);
  EXPECT_EQ(t.tool.Settings().sessionOffset, 7 * 2048);
}

TEST_F(IsoLookupTest, PositionBeforeTheSessionGivesTheMultisessionHint) {
  const ToolResult r = RunTool({iso_.string(), "-M100"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("\n*Error - Seek out of range(Validation Entry) !\n         If Multi sessioned, use -M option.\n"),
            std::string::npos) << r.out;
}

TEST_F(IsoLookupTest, RootDirectoryWhoseByteOrdersDisagree) {
  PatchBytes(iso_, 16 * 2048 + 156 + 6, {0, 0, 0, 0x99});
  const ToolResult r = RunTool({iso_.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("*Error - root directory not found !?\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kelpra::test

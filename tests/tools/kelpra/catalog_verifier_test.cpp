// The verify mode: catalogs made by genisoimage, xorriso and the writer
// pass; broken ones fail with their message and are never written to.
#include <unistd.h>

#include <functional>

#include "kelpra_test_support.h"

namespace kelpra::test {
namespace {

// Runs the tool with an image path but no catalog path, which makes it verify, and checks the exit
// code, the messages and, in several tests, that the image bytes stay the same. SetUp makes one
// image with genisoimage and a copy, ours_, in which the tool writes its own catalog; catalog_ is
// that catalog's byte offset. The tests of damage copy ours_, change bytes counted from catalog_
// or from a fixed sector, and look for the message this must cause. The two strings close a passed
// and a failed run.
const char* const kSuccess = "\n=== Verification Success ===\n";
const char* const kFailed = "\nXXX Verification Failed. XXX\n";

// The size check must come first: the unsigned subtraction would wrap if s were shorter than end.
bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class CatalogVerifierTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    tree_ = dir_ / "tree";
    WriteBootImages(tree_);
    genisoimage_ = MakeIso(tree_, "genisoimage.iso");
    // Our own catalog: default diskette, one section with a hard disk and a
    // no-emulation entry.
    ours_ = dir_ / "ours.iso";
    fs::copy_file(genisoimage_, ours_);
    // The patches below rely on the 32-byte records this makes: validation at 0, default entry at
    // 32, section header at 64, hard disk entry at 96, no-emulation entry at 128 and zeros from
    // 160.
    const ToolResult r = RunTool({ours_.string(), "BOOT\\BOOT.CAT", "BOOT\\FLOPPY.IMG", "-T", "BOOT\\HARDDISK.IMG",
                                  "-t0", "-c4", "BOOT\\NOEMUL.BIN"});
    ASSERT_EQ(r.code, 0) << r.out;
    // Bytes 71 to 74 of sector 17 hold the catalog's sector number. It is widened before the
    // multiplication, since sector 2097152 times 2048 no longer fits in 32 bits.
    catalog_ = int64_t{LE32(ReadBlock(ours_, 17 * 2048, 2048), 71)} * 2048;
  }

  fs::path tree_, genisoimage_, ours_;
  int64_t catalog_ = 0;
};

TEST_F(CatalogVerifierTest, CatalogsOfOtherToolsAndOursPass) {
  const fs::path xorriso = dir_ / "xorriso.iso";
  ASSERT_EQ(Shell("xorriso -as mkisofs -quiet -o " + Quote(xorriso) + " -b BOOT/FLOPPY.IMG -c BOOT/BOOT.CAT " +
                  Quote(tree_)).code, 0);
  for (const fs::path& iso : {genisoimage_, xorriso, ours_}) {
    const std::vector<uint8_t> before = ReadBytes(iso);
    const ToolResult r = RunTool({iso.string()});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(EndsWith(r.out, kSuccess)) << r.out;
    EXPECT_EQ(ReadBytes(iso), before);
  }
  const ToolResult r = RunTool({ours_.string(), "-M"});
  EXPECT_EQ(r.code, 0);
  // The text stops at LoadRBA because the sector number depends on how genisoimage laid out the
  // files.
  const std::string listing =
      "\n == Boot Entry: Section  1 -  1 ==\n BootIndicator:0x88 - Bootable\n MediaType:0x04 - HARD Disk"
      "\n LoadSegment:0x07c0\n SystemType:0x06\n SectorCount:1\n LoadRBA:0x";
  EXPECT_NE(r.out.find(listing), std::string::npos) << r.out;
  // The start fits the sector count before it: head 1, sector 1 of cylinder 0 with 32 sectors per
  // track is sector 32.
  EXPECT_NE(r.out.find("\n HARDDISK.IMG\n\n  == Hard Disk Boot Image ==\n  BootIndicator:0x80\n  SystemIndicator:0x06"
                       "\n  BeginningSector Cyl:000, Hed:01, Sct:01\n  EndingSector    Cyl:063, Hed:63, Sct:32"
                       "\n  SectorsPrecedingPartition:32\n  SectorsInPartition:4064\n  Partition OEM data: 'KELPRAOK'\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  == Floppy Diskette Boot Image ==\n  OEM data: 'KELPRAOK'\n  NumberOfSectors:2880(0x0b40)\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\n  == Direct Mode Boot Image ==\n"), std::string::npos);
}

// The program itself on an image nobody may write: verify reads it, make
// refuses it at the open. Root may write any file, so as root the program
// runs as an unprivileged user.
TEST_F(CatalogVerifierTest, AReadOnlyImageIsVerifiedButNotMadeBootable) {
  const fs::path folder = dir_ / "readonly";
  fs::create_directories(folder);
  const fs::path iso = folder / "ours.iso";
  fs::copy_file(ours_, iso);
  fs::permissions(iso, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The unprivileged user needs search permission on both directories, or the open would fail
  // before the image's own mode matters.
  for (const fs::path& p : {dir_, folder})
    fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  // Supplementary groups are cleared too, so that none left from root can grant access.
  const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const std::string kelpra = Quote(fs::path(orvtest::EnvDir("ORV_BIN_DIR")) / "kelpra");
  const std::vector<uint8_t> before = ReadBytes(iso);

  const ToolResult verify = Shell(as + kelpra + " " + Quote(iso));
  EXPECT_EQ(verify.code, 0) << verify.out;
  EXPECT_TRUE(EndsWith(verify.out, kSuccess)) << verify.out;

  const ToolResult make = Shell(as + kelpra + " " + Quote(iso) + " BOOT\\BOOT.CAT BOOT\\FLOPPY.IMG");
  EXPECT_EQ(make.code, 1) << make.out;
  EXPECT_NE(make.out.find("*Error - can't open ISO image file -- '" + iso.string() + "' !"), std::string::npos)
      << make.out;
  EXPECT_EQ(ReadBytes(iso), before);
}

// One way to damage a copy of ours_. breakIt gets the copy's path and the byte offset of its
// catalog. Where failureLine is false, the test leaves the end of the output unchecked.
struct BrokenCase {
  std::string name;
  std::function<void(const fs::path& iso, int64_t catalog)> breakIt;
  std::string message;
  bool failureLine;  // ends with the failure line (not a read error)
};

TEST_F(CatalogVerifierTest, BrokenImagesFailWithTheirMessage) {
  const std::vector<uint8_t> cat = ReadBlock(ours_, catalog_, 64);
  const uint16_t checksum = static_cast<uint16_t>(cat[28] | (cat[29] << 8));
  const int64_t floppy = int64_t{LE32(cat, 32 + 8)} * 2048;
  char expected[64];
  // The case stores the right checksum plus one, so the tool must print that value and then the
  // right one. The mask wraps 0xFFFF plus one to 0, as the two stored bytes do.
  std::snprintf(expected, sizeof expected, "\nCheckSum:0x%04x *Error - expected 0x%04x !", (checksum + 1) & 0xFFFF,
                checksum);
  // Both helpers return a lambda that captures by value, because it runs from the table after the
  // helper's parameters are gone.
  auto patch = [](int64_t at, std::vector<uint8_t> bytes) {
    return [=](const fs::path& iso, int64_t base) { PatchBytes(iso, base < 0 ? at : base + at, bytes); };
  };
  auto absolute = [](int64_t at, std::vector<uint8_t> bytes) {
    return [=](const fs::path& iso, int64_t) { PatchBytes(iso, at, bytes); };
  };
  // Each message belongs to the field that was patched, even where the patch also upsets the
  // checksum, as with the key bytes and the header id. Cutting the file to 8 sectors leaves no
  // sector 17 to read. With an entry count of 3 instead of 2, the zero record at 160 is read as an
  // entry, hence its sector count of 0. The image address bytes 0, 0, 0xFF, 0 mean sector
  // 0x00FF0000, about 34 GB into the file.
  const std::vector<BrokenCase> cases = {
      {"truncated", [](const fs::path& iso, int64_t) { fs::resize_file(iso, 8 * 2048); },
       "\n*Error - Seek out of range(Volume Descriptor) !\n         If Multi sessioned, use -M option.\n", false},
      {"no boot record", absolute(17 * 2048, {0xFF}), "\nIndicator:255 *Error - must be zero !", true},
      {"catalog past the end", absolute(17 * 2048 + 71, {0, 0xFF, 0xFF, 0x0F}),
       "\n*Error - Seek out of range(Validation Entry) !\n         If Multi sessioned, use -M option.\n", false},
      {"bad checksum", patch(28, {static_cast<uint8_t>(checksum + 1), static_cast<uint8_t>((checksum + 1) >> 8)}),
       expected, true},
      {"key byte 1", patch(30, {0x54}), "\n*Error - KeyByte1 must be 0x55 !", true},
      {"key byte 2", patch(31, {0xAB}), "\n*Error - KeyByte2 must be 0xaa !", true},
      {"header id", patch(0, {2}), "\nHeaderID:2 *Error - HeaderID must be 1 !", true},
      {"entry count too high", patch(64 + 2, {3}), "\n SectorCount:0 *Error - must be greater than zero !", true},
      // With more headers announced, the entry left over is read as one.
      {"entry count too low", patch(64, {0x90, 0, 1}), "\nHeaderIndicator:0x88 *Error - must be 0x90 or 0x91 !", true},
      {"sector count 0", patch(32 + 6, {0, 0}), "\n SectorCount:0 *Error - must be greater than zero !", true},
      {"boot image past the end", patch(32 + 8, {0, 0, 0xFF, 0}),
       "\n*Error - Seek out of range(BootMedia Image) !\n         If Multi sessioned, use -M option.\n", false},
      {"floppy without 55AA", absolute(floppy + 510, {0, 0}),
       "\n  == Floppy Diskette Boot Image == *Error - Valid boot sector mark 55AA not found !", true},
      {"partition type differs", patch(96 + 4, {0x0C}),
       "\n  SystemIndicator:0x06 *Error - Boot entry SytemType Not same(0x0c) !", true},
  };
  for (const BrokenCase& c : cases) {
    const fs::path iso = dir_ / "broken.iso";
    // copy_file throws if the target exists, so the previous case's copy must go first.
    fs::remove(iso);
    fs::copy_file(ours_, iso);
    c.breakIt(iso, catalog_);
    const std::vector<uint8_t> before = ReadBytes(iso);
    const ToolResult r = RunTool({iso.string()});
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << "\n" << r.out;
    if (c.failureLine) {
      EXPECT_TRUE(EndsWith(r.out, kFailed)) << c.name << "\n" << r.out;
    }
    EXPECT_EQ(ReadBytes(iso), before) << c.name;
  }
}

TEST_F(CatalogVerifierTest, WarningsAreCountedButDoNotFail) {
  // A 1.44 MB diskette whose boot sector claims 2400 sectors.
  const fs::path iso = dir_ / "warn.iso";
  fs::copy_file(ours_, iso);
  const int64_t floppy = int64_t{LE32(ReadBlock(iso, catalog_ + 32, 32), 8)} * 2048;
  // Byte 19 of the boot sector starts its 16-bit sector count, low byte first: 0x60, 0x09 is
  // 0x0960, or 2400. Below, 0x40, 0x0B puts back 2880.
  PatchBytes(iso, floppy + 19, {0x60, 0x09});
  ToolResult r = RunTool({iso.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\n  NumberOfSectors:2400(0x0960) *Warning - 2880 expected."), std::string::npos) << r.out;
  EXPECT_TRUE(EndsWith(r.out, std::string("\n   1 Warning(s)") + kSuccess)) << r.out;

  // Garbage after the default entry's fields is listed but not counted.
  PatchBytes(iso, floppy + 19, {0x40, 0x0B});
  PatchBytes(iso, catalog_ + 32 + 20, {'x'});
  r = RunTool({iso.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\n *Warning - Some Garbage in stab2.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Warning(s)"), std::string::npos) << r.out;
}

// Fixed-size text fields without a terminating zero were printed until some
// later zero byte; they are printed with their field width now.
TEST_F(CatalogVerifierTest, TextFieldsArePrintedWithinTheirWidth) {
  const fs::path iso = dir_ / "wide.iso";
  fs::copy_file(ours_, iso);
  std::vector<uint8_t> brvd = ReadBlock(iso, 17 * 2048, 2048);
  // Both 32-byte fields are filled to the end, so the A's run straight into the B's and only the
  // field width can stop the output. The catalog address at byte 71 stays as it was.
  std::fill(brvd.begin() + 7, brvd.begin() + 39, 'A');
  std::fill(brvd.begin() + 39, brvd.begin() + 71, 'B');
  {
    // Opening with both in and out keeps the old contents; out alone would empty the file. The
    // block closes the stream before the tool reads the image.
    std::fstream f(iso, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(17 * 2048);
    f.write(reinterpret_cast<const char*>(brvd.data()), 2048);
  }
  ToolResult r = RunTool({iso.string()});
  EXPECT_NE(r.out.find("\nBSIdentifier:'" + std::string(32, 'A') + "' *Error - must be 'EL TORITO SPECIFICATION' !"),
            std::string::npos) << r.out;

  fs::remove(iso);
  fs::copy_file(ours_, iso);
  // The section entry's selection criteria filled to the record's end.
  std::vector<uint8_t> name(19, 'N');
  // The name starts at byte 13 of the no-emulation entry, and 13 + 19 = 32 takes it to the last
  // byte of the record.
  for (size_t i = 0; i < name.size(); ++i) PatchBytes(iso, catalog_ + 128 + 13 + static_cast<int64_t>(i), {name[i]});
  PatchBytes(iso, catalog_ + 160, {'Z'});  // no zero right after the record either
  r = RunTool({iso.string()});
  EXPECT_NE(r.out.find("\n " + std::string(19, 'N') + "\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kelpra::test

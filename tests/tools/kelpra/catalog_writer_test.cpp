// The make mode: the boot record and catalog bytes, read back by dumpet,
// xorriso, isoinfo and geteltorito, and the runs that must leave the image
// as it was.
#include "kelpra_test_support.h"

namespace kelpra::test {
namespace {

// Runs the tool in make mode on fresh images and checks what it wrote, both byte by byte and
// through other programs that read boot catalogs. SetUp makes a tree of boot images and an image
// of it. A test runs the tool, learns the catalog's sector from xorriso's report or from sector
// 17, loads it with Catalog, cuts out single records with Record and compares them with what Entry
// builds. Runs that must be refused are compared with a copy of the bytes taken before.
// MultisessionTest adds a second session on top of this setup.
class CatalogWriterTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    tree_ = dir_ / "tree";
    WriteBootImages(tree_);
    iso_ = MakeIso(tree_, "boot.iso");
  }

  // lba counts from the start of the file, so for a later session the caller must first subtract
  // the session's start.
  std::vector<uint8_t> Catalog(const fs::path& iso, uint32_t lba) { return ReadBlock(iso, int64_t{lba} * 2048, 2048); }
  // The index must be below 64, since 2048 / 32 records fill the catalog; the iterators are not
  // checked.
  std::vector<uint8_t> Record(const std::vector<uint8_t>& catalog, size_t index) {
    return {catalog.begin() + static_cast<int64_t>(index * 32), catalog.begin() + static_cast<int64_t>(index * 32 + 32)};
  }
  // head must have 8 bytes, so that the address lands at byte 8: 8 + 4 + 1 + 19 = 32. The address
  // goes in low byte first, 0x1234 as 34 12 00 00, and the name is cut or padded with zeros to 19
  // bytes.
  static std::vector<uint8_t> Entry(std::initializer_list<uint8_t> head, uint32_t rba, const std::string& name) {
    std::vector<uint8_t> e(head);
    for (int i = 0; i < 4; ++i) e.push_back(static_cast<uint8_t>(rba >> (8 * i)));
    e.push_back(0);
    for (size_t i = 0; i < 19; ++i) e.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    return e;
  }

  fs::path tree_, iso_;
};

// The usage example's shape: a default entry, then one section with an
// entry that does not boot and one that does.
TEST_F(CatalogWriterTest, UsageExampleWritesEveryRecordAndOutsideToolsReadIt) {
  // Options act on the images named after them, so -i88, -T and -c1 undo for the hard disk what
  // -i00, -t0 and -c4 set for NOEMUL.BIN. The leading backslash and the lower-case path must still
  // find their files.
  const ToolResult r = RunTool({iso_.string(), "\\BOOT\\BOOT.CAT", "BOOT\\FLOPPY.IMG", "-i00", "-t0", "-c4",
                                "BOOT\\NOEMUL.BIN", "-i88", "-T", "-c1", "boot\\harddisk.img"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\nAdd BootEntry for Boot Media image File.\n"), std::string::npos);

  const XorrisoReport rep = ReportElTorito(iso_);
  ASSERT_EQ(rep.code, 0);
  // The loop below indexes the report by position, so a wrong count has to stop the test here.
  ASSERT_EQ(rep.images.size(), 3u);
  // The second string joins the bootable flag, emulation, load segment, system type and sector
  // count in the order the loop puts them together.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/BOOT/FLOPPY.IMG", "y fd1.4 0x07c0 0x00 1"},
      {"/BOOT/NOEMUL.BIN", "n none 0x07c0 0x00 4"},
      {"/BOOT/HARDDISK.IMG", "y hd 0x07c0 0x06 1"},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    const XorrisoBootImage& img = rep.images[i];
    EXPECT_EQ(img.path, expected[i].first);
    EXPECT_EQ(img.bootable + " " + img.emulation + " " + img.loadSegment + " " + img.systemType + " " +
                  std::to_string(img.loadSize),
              expected[i].second) << img.path;
    // The leading slash is removed because joining an absolute path to tree_ would drop tree_
    // altogether.
    EXPECT_EQ(ReadBlock(iso_, int64_t{img.lba} * 2048, 512), ReadBlock(tree_ / img.path.substr(1), 0, 512));
  }

  // Sector 17: the boot record pointing at the catalog.
  const std::vector<uint8_t> brvd = ReadBlock(iso_, 17 * 2048, 2048);
  const std::string sysId = "EL TORITO SPECIFICATION";
  EXPECT_EQ(std::vector<uint8_t>(brvd.begin(), brvd.begin() + 7), (std::vector<uint8_t>{0, 'C', 'D', '0', '0', '1', 1}));
  EXPECT_EQ(std::string(brvd.begin() + 7, brvd.begin() + 7 + 23), sysId);
  EXPECT_EQ(LE32(brvd, 71), rep.catalogLba);
  // Apart from the catalog address, everything after the identifier must be zero. The range has
  // 2018 bytes, 2014 without the address, and zeros inside the address are added back: for sector
  // 0x0123 there are two, so 2016 are expected.
  EXPECT_EQ(std::count(brvd.begin() + 30, brvd.end(), 0), 2048 - 30 - 4 + std::count(brvd.begin() + 71, brvd.begin() + 75, 0));

  const std::vector<uint8_t> cat = Catalog(iso_, rep.catalogLba);
  const std::vector<uint8_t> ve = Record(cat, 0);
  // 4 bytes of head, 23 of text and one zero make the 28 bytes that come before the checksum.
  std::vector<uint8_t> veHead = {1, 0, 0, 0};
  const std::string id = "Vesk's Bootable CD TEST";
  veHead.insert(veHead.end(), id.begin(), id.end());
  veHead.push_back(0);
  EXPECT_EQ(std::vector<uint8_t>(ve.begin(), ve.begin() + 28), veHead);
  EXPECT_EQ(ve[30], 0x55);
  EXPECT_EQ(ve[31], 0xAA);
  // The checksum at bytes 28 and 29 is chosen so that the sixteen little-endian words add up to 0
  // modulo 65536.
  uint32_t sum = 0;
  for (size_t i = 0; i < 32; i += 2) sum += ve[i] | (ve[i + 1] << 8);
  EXPECT_EQ(sum % 65536, 0u);

  // The default entry has no name, while section entries carry the file name as it was typed, so
  // record 4 says harddisk.img in lower case. 0xC0, 0x07 is the load segment 0x07C0, low byte
  // first.
  EXPECT_EQ(Record(cat, 1), Entry({0x88, 2, 0xC0, 0x07, 0, 0, 1, 0}, rep.images[0].lba, ""));
  // 0x91 marks the last header, and the 2 counts the entries that follow it. The section number is
  // padded to two places, which gives two spaces before the 1.
  std::vector<uint8_t> header = {0x91, 0, 2, 0, 'S', 'e', 'c', 't', 'i', 'o', 'n', ' ', ' ', '1'};
  header.resize(32, 0);
  EXPECT_EQ(Record(cat, 2), header);
  EXPECT_EQ(Record(cat, 3), Entry({0x00, 0, 0xC0, 0x07, 0, 0, 4, 0}, rep.images[1].lba, "NOEMUL.BIN"));
  EXPECT_EQ(Record(cat, 4), Entry({0x88, 4, 0xC0, 0x07, 6, 0, 1, 0}, rep.images[2].lba, "harddisk.img"));
  // A zero record has to follow the last entry to end the catalog.
  EXPECT_EQ(Record(cat, 5), std::vector<uint8_t>(32, 0));

  const ToolResult dumpet = Shell("dumpet -i " + Quote(iso_));
  EXPECT_EQ(dumpet.code, 0) << dumpet.out;
  for (const char* line : {"ID: \"Vesk's Bootable CD TEST\"", "Key bytes: 0x55aa",
                           "Boot Media emulation type: 1.44MB floppy diskette emulation",
                           "Header Indicator: 0x91 (Final Section Header Entry)", "Section Entries: 2",
                           "ID: \"Section  1\"", "Entry is not bootable", "Boot Media emulation type: no emulation",
                           "Boot Media emulation type: hard disk emulation", "System type: 6 (0x06)"})
    EXPECT_NE(dumpet.out.find(line), std::string::npos) << line << "\n" << dumpet.out;

  const ToolResult isoinfo = Shell("isoinfo -d -i " + Quote(iso_));
  EXPECT_NE(isoinfo.out.find("El Torito VD version 1 found, boot catalog is in sector " +
                             std::to_string(rep.catalogLba)), std::string::npos) << isoinfo.out;
  EXPECT_NE(isoinfo.out.find("Bootid 88 (bootable)"), std::string::npos) << isoinfo.out;
  EXPECT_NE(isoinfo.out.find("Boot media 2 (1.44MB Floppy)"), std::string::npos) << isoinfo.out;

  // The entry loads just one sector, yet the whole diskette must come out, so the emulation type
  // has to give its true size.
  const fs::path extracted = dir_ / "default.img";
  ASSERT_EQ(Shell("geteltorito -o " + Quote(extracted) + " " + Quote(iso_)).code, 0);
  EXPECT_EQ(ReadBytes(extracted), ReadBytes(tree_ / "BOOT/FLOPPY.IMG"));

  const ToolResult verify = RunTool({iso_.string()});
  EXPECT_EQ(verify.code, 0) << verify.out;
  EXPECT_EQ(verify.out.find("Warning"), std::string::npos) << verify.out;
}

// A -S after the last boot image once left every header at 0x90, which the
// tool's own verifier and any BIOS read as "more headers follow".
TEST_F(CatalogWriterTest, SectionsFromStandardInputEndWithAFinalHeader) {
  // The lone - makes the tool take further arguments from standard input, one per line, with text
  // after a semicolon ignored. The empty line ends the list: BOOT\NOT.READ would fail the run if
  // it were looked up.
  const ToolResult r = RunTool({iso_.string(), "BOOT\\BOOT.CAT", "-"},
                               "BOOT\\FLOPPY.IMG ;default\n-t0;no emulation\n-c4\nBOOT\\NOEMUL.BIN\n"
                               "-P1\n-SPower images\n-T\nBOOT\\HARDDISK.IMG\n-S\n\nBOOT\\NOT.READ\n");
  ASSERT_EQ(r.code, 0) << r.out;
  const XorrisoReport rep = ReportElTorito(iso_);
  const std::vector<uint8_t> cat = Catalog(iso_, rep.catalogLba);
  // The first section was not given a title, so it gets the numbered one, and 0x90 says that
  // another header follows.
  std::vector<uint8_t> first = {0x90, 0, 1, 0, 'S', 'e', 'c', 't', 'i', 'o', 'n', ' ', ' ', '1'};
  first.resize(32, 0);
  EXPECT_EQ(Record(cat, 2), first);
  // The 1 after 0x91 is the platform set by -P1, and the next 1 is the entry count.
  std::vector<uint8_t> second = {0x91, 1, 1, 0, 'P', 'o', 'w', 'e', 'r', ' ', 'i', 'm', 'a', 'g', 'e', 's'};
  second.resize(32, 0);
  EXPECT_EQ(Record(cat, 4), second);
  // Records 0 to 5 are validation, default, header, entry, header, entry. The last -S has no image
  // after it and must not leave a header here.
  EXPECT_EQ(Record(cat, 6), std::vector<uint8_t>(32, 0));

  const ToolResult dumpet = Shell("dumpet -i " + Quote(iso_));
  EXPECT_EQ(dumpet.code, 0) << dumpet.out;
  EXPECT_NE(dumpet.out.find("ID: \"Power images\""), std::string::npos) << dumpet.out;
  const ToolResult verify = RunTool({iso_.string()});
  EXPECT_EQ(verify.code, 0) << verify.out;
  EXPECT_NE(verify.out.find("\n== Section Entry  2 ==\nHeaderIndicator:0x91\nPlatformID:1 - Power PC"),
            std::string::npos) << verify.out;
}

TEST_F(CatalogWriterTest, MediaTypeFollowsTheImageSize) {
  struct Case {
    size_t size;
    uint8_t mediaType;
    uint8_t systemType;
  };
  // Only the three exact diskette sizes give types 1 to 3. One byte more than 1474560, or a small
  // file of 2048 bytes, counts as a hard disk, and its system type is then taken from the
  // partition table.
  const std::vector<Case> cases = {
      {1228800, 1, 0}, {1474560, 2, 0}, {2949120, 3, 0}, {1474561, 4, 0x0B}, {2048, 4, 0x0B}};
  const std::vector<uint8_t> boot = HelloBootSector(dir_);
  for (const Case& c : cases) {
    const fs::path tree = dir_ / ("t" + std::to_string(c.size));
    WriteBytes(tree / "BOOT/FLOPPY.IMG", Padded(boot, 1474560));
    std::vector<uint8_t> image = HardDiskImage(boot, 0x0B);
    // The partition type survives the cut even at 2048 bytes. It is therefore there in the
    // diskette cases too, where the entry must still show 0.
    image.resize(c.size);
    WriteBytes(tree / "BOOT/SIZED.IMG", image);
    const fs::path iso = MakeIso(tree, "sized.iso");
    const ToolResult r = RunTool({iso.string(), "BOOT\\BOOT.CAT", "BOOT\\SIZED.IMG"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<uint8_t> cat = Catalog(iso, ReportElTorito(iso).catalogLba);
    EXPECT_EQ(cat[32 + 1], c.mediaType) << c.size;
    EXPECT_EQ(cat[32 + 4], c.systemType) << c.size;
  }
}

// A 2048-byte catalog holds the validation entry, the default entry and 61
// more records with room for the end record.
TEST_F(CatalogWriterTest, FullCatalogAndTheEntryThatDoesNotFit) {
  std::vector<std::string> args = {iso_.string(), "BOOT\\BOOT.CAT", "BOOT\\FLOPPY.IMG", "-t0"};
  // Validation, default entry, section header and 60 images make 63 records, and the end record
  // makes 64, or 2048 bytes. The 61st image added below would take the end record's place.
  for (int i = 0; i < 60; ++i) args.push_back("BOOT\\NOEMUL.BIN");
  const std::vector<uint8_t> pristine = ReadBytes(iso_);
  args.push_back("BOOT\\NOEMUL.BIN");
  const ToolResult over = RunTool(args);
  EXPECT_EQ(over.code, 1);
  EXPECT_NE(over.out.find("\n*Error - Boot catalog overflow. Too many entrys !\n"), std::string::npos);
  // The refused run must not have written anything, as the next run uses the same image with one
  // argument fewer.
  EXPECT_EQ(ReadBytes(iso_), pristine);

  args.pop_back();
  const ToolResult full = RunTool(args);
  ASSERT_EQ(full.code, 0) << full.out;
  const std::vector<uint8_t> cat = Catalog(iso_, ReportElTorito(iso_).catalogLba);
  EXPECT_EQ(cat[2 * 32 + 2], 60);
  EXPECT_EQ(Record(cat, 63), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(RunTool({iso_.string()}).code, 0);
  EXPECT_EQ(Shell("dumpet -i " + Quote(iso_)).code, 0);
}

// Sector 17 may hold an older boot record, zeros or a copy of the primary
// descriptor; a terminator or a Joliet descriptor there must stay.
TEST_F(CatalogWriterTest, SectorSeventeenIsTakenOnlyWhenFree) {
  struct Case {
    std::string name;
    std::string genisoimage;  // options; empty: patch the default image
    std::vector<uint8_t> sector17;
    std::string refusal;  // empty: accepted
  };
  // The images made without boot options have no catalog file from genisoimage, so the tree brings
  // one that all four cases can name.
  WriteBytes(tree_ / "BOOT/CAT.BIN", std::vector<uint8_t>(2048, 0));
  const fs::path withCatalog = MakeIso(tree_, "with-cat.iso");
  const std::vector<uint8_t> pvd = ReadBlock(withCatalog, 16 * 2048, 2048);
  // Without boot options genisoimage puts the terminator, type 255, in sector 17, and with -J the
  // Joliet descriptor, type 2. The first two cases overwrite the sector themselves.
  const std::vector<Case> cases = {
      {"zeros", "", std::vector<uint8_t>(2048, 0), ""},
      {"primary_copy", "", pvd, ""},
      {"terminator", "-quiet -o", {}, "\n*Error - Sector 17 is in use(type 255), no room for the Boot Record Volume Descriptor !\n"},
      {"joliet", "-quiet -J -o", {}, "\n*Error - Sector 17 is in use(type 2), no room for the Boot Record Volume Descriptor !\n"},
  };
  for (const Case& c : cases) {
    fs::path iso = dir_ / (c.name + ".iso");
    if (c.genisoimage.empty()) {
      fs::copy_file(withCatalog, iso);
      // The stream closes at the end of this branch, so the bytes are in the file before it is
      // read back and handed to the tool.
      std::fstream f(iso, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(17 * 2048);
      f.write(reinterpret_cast<const char*>(c.sector17.data()), 2048);
    } else {
      ASSERT_EQ(Shell("genisoimage " + c.genisoimage + " " + Quote(iso) + " " + Quote(tree_)).code, 0);
    }
    const std::vector<uint8_t> before = ReadBytes(iso);
    const ToolResult r = RunTool({iso.string(), "BOOT\\CAT.BIN", "BOOT\\FLOPPY.IMG"});
    if (c.refusal.empty()) {
      EXPECT_EQ(r.code, 0) << c.name << r.out;
      EXPECT_EQ(RunTool({iso.string()}).code, 0) << c.name;
    } else {
      EXPECT_EQ(r.code, 1) << c.name;
      EXPECT_NE(r.out.find(c.refusal), std::string::npos) << c.name << r.out;
      EXPECT_EQ(ReadBytes(iso), before) << c.name;
    }
  }
}

// Every argument and boot image is checked before the first write, so a
// failed run leaves the image exactly as it was.
TEST_F(CatalogWriterTest, FailedRunsLeaveTheImageUnchanged) {
  WriteBytes(tree_ / "BOOT/SMALL.CAT", std::vector<uint8_t>(100, 0));
  // The refusal prints the catalog's directory line, so the file needs a fixed time for the text
  // to match.
  ASSERT_EQ(Shell("touch -d '1999-12-31 23:58:00' " + Quote(tree_ / "BOOT/SMALL.CAT")).code, 0);
  const fs::path iso = MakeIso(tree_, "fail.iso");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The image path is left out here and put in front by the loop. In several cases the bad
  // argument follows a valid diskette, so a tool that wrote while reading its arguments would be
  // caught.
  const std::vector<Case> cases = {
      {{"BOOT\\BOOT.CAT"}, "*Error - BootMediaImage for Initial/Default Entry Not specified !\n"},
      {{"BOOT\\BOOT.CAT", "BOOT\\FLOPPY.IMG", "BOOT\\NONE.IMG"},
       "\n*Error - BootMediaImage File 'BOOT\\NONE.IMG' not found in ISO Image !\n"},
      {{"BOOT\\NONE.CAT", "BOOT\\FLOPPY.IMG"}, "\n*Error - Boot catalog File 'BOOT\\NONE.CAT' not found in ISO Image !\n"},
      {{"BOOT\\SMALL.CAT", "BOOT\\FLOPPY.IMG"},
       "\n*Error - Boot catalog File Size must be greater than 2048 !\n99/12/31  23:58        100          BOOT\\SMALL.CAT \n"},
      {{"BOOT\\BOOT.CAT", "BOOT\\FLOPPY.IMG", "-M0", "BOOT\\NOEMUL.BIN"},
       "\n*Error - Offset option '-M0' must come before the boot catalog file !\n"},
      {{"BOOT\\BOOT.CAT", "BOOT\\FLOPPY.IMG", "-F2", "BOOT\\NOEMUL.BIN"},
       "\n*Error - bootMediaTypeFlags 0x20 needs an extension entry, not supported !\n"},
      {{"BOOT\\BOOT.CAT", "BOOT\\FLOPPY.IMG", "-X", "BOOT\\NOEMUL.BIN"}, "\n* Error - illegal option '-X'\n\nUsage:\n"},
      {{"BOOT\\BOOT.CAT", "-M3", "BOOT\\FLOPPY.IMG"}, "\n*Error - Offset option '-M3' must come before the boot catalog file !\n"},
  };
  // One copy of the bytes serves every case, because none of them may change the image.
  const std::vector<uint8_t> before = ReadBytes(iso);
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), iso.string());
    const ToolResult r = RunTool(args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(iso), before) << c.message;
  }
}

TEST_F(CatalogWriterTest, ImagesMadeByXorrisoTakeANewCatalog) {
  const fs::path iso = dir_ / "xorriso.iso";
  ASSERT_EQ(Shell("xorriso -as mkisofs -quiet -o " + Quote(iso) + " -b BOOT/FLOPPY.IMG -c BOOT/BOOT.CAT " +
                  Quote(tree_)).code, 0);
  // The order is reversed from the one xorriso wrote, so the old default entry must be replaced
  // and not kept. The -t without a number goes back to choosing the type by size, which makes the
  // diskette fd1.4 again after -t0.
  const ToolResult r = RunTool({iso.string(), "BOOT\\BOOT.CAT", "-t0", "-c4", "-i00", "BOOT\\NOEMUL.BIN", "-i88", "-t",
                                "BOOT\\FLOPPY.IMG"});
  ASSERT_EQ(r.code, 0) << r.out;
  const XorrisoReport rep = ReportElTorito(iso);
  ASSERT_EQ(rep.images.size(), 2u);
  EXPECT_EQ(rep.images[0].path, "/BOOT/NOEMUL.BIN");
  EXPECT_EQ(rep.images[0].bootable + rep.images[0].emulation, "nnone");
  EXPECT_EQ(rep.images[1].path, "/BOOT/FLOPPY.IMG");
  EXPECT_EQ(rep.images[1].emulation, "fd1.4");
  EXPECT_EQ(Shell("dumpet -i " + Quote(iso)).code, 0);
  EXPECT_EQ(RunTool({iso.string()}).code, 0);
}

class MultisessionTest : public CatalogWriterTest {
 protected:
  // Builds a second session that continues the first image. The base SetUp has to run first, since
  // iso_ supplies both the start sector and the files to merge.
  void SetUp() override {
    CatalogWriterTest::SetUp();
    // The session starts 64 sectors past the end of the first image: 5000 sectors would give 5064.
    // Sector n of session2_ is then sector start_ + n of the disc, and the addresses inside it
    // count from the start of the disc.
    start_ = fs::file_size(iso_) / 2048 + 64;
    const std::vector<uint8_t> boot = HelloBootSector(dir_);
    WriteBytes(dir_ / "tree2/NEW/FLOPPY2.IMG", Padded(boot, 1474560));
    WriteBytes(dir_ / "tree2/NEW/NOEMUL2.BIN", Padded(boot, 2048));
    session2_ = dir_ / "s2.iso";
    const ToolResult made = Shell("genisoimage -quiet -C 0," + std::to_string(start_) + " -M " + Quote(iso_) + " -o " +
                                  Quote(session2_) + " -b NEW/FLOPPY2.IMG -c NEW/BOOT2.CAT " + Quote(dir_ / "tree2"));
    ASSERT_EQ(made.code, 0) << made.out;
  }
  uint64_t start_ = 0;
  fs::path session2_;
};

// The hard disk image of the first session is read from the drive given by
// -D, here the first session's image standing in for the disc.
TEST_F(MultisessionTest, CatalogInTheNewSessionWithDetectedOrGivenStart) {
  // The second pass works on the image the first one wrote, so a given start must also accept a
  // boot record and catalog that are already there.
  for (const std::string& offset : {std::string("-M"), "-M" + std::to_string(start_)}) {
    const ToolResult r = RunTool({session2_.string(), offset, "-D" + iso_.string(), "NEW\\BOOT2.CAT",
                                  "NEW\\FLOPPY2.IMG", "-t0", "-c4", "NEW\\NOEMUL2.BIN", "-t", "BOOT\\HARDDISK.IMG"});
    ASSERT_EQ(r.code, 0) << r.out;
    // Sector 17 of the session, and the catalog where the new session keeps it.
    const std::vector<uint8_t> brvd = ReadBlock(session2_, 17 * 2048, 2048);
    const uint32_t catLbn = LE32(brvd, 71);
    // A smaller value would wrap in the subtraction below. With a start of 5064, a catalog at 5100
    // is sector 36 of the file.
    ASSERT_GT(catLbn, start_);
    const std::vector<uint8_t> cat = Catalog(session2_, static_cast<uint32_t>(catLbn - start_));
    EXPECT_EQ(cat[30], 0x55);
    EXPECT_GT(LE32(cat, 32 + 8), start_);           // the default image is new
    EXPECT_EQ(cat[4 * 32 + 1], 4);                  // hard disk
    EXPECT_EQ(cat[4 * 32 + 4], 0x06);               // its partition type, read from the drive
    EXPECT_LT(LE32(cat, 4 * 32 + 8), start_);       // in the first session

    // No drive is given here, so the hard disk image of the first session can't be read. That must
    // end in an information line and not in a failure.
    const ToolResult verify = RunTool({session2_.string(), offset});
    EXPECT_EQ(verify.code, 0) << verify.out;
    EXPECT_NE(verify.out.find(", RBA in image:"), std::string::npos);
    EXPECT_NE(verify.out.find("\n*Info - Boot image file can't check as not include this session.\n"),
              std::string::npos) << verify.out;
  }
  // The hard disk image lies in the first session, so the tool has to open the drive to read it,
  // and a missing drive must stop the run.
  const ToolResult noDrive = RunTool({session2_.string(), "-M", "-D/nonexistent/drive", "NEW\\BOOT2.CAT",
                                      "NEW\\FLOPPY2.IMG", "BOOT\\HARDDISK.IMG"});
  EXPECT_EQ(noDrive.code, 1);
  EXPECT_NE(noDrive.out.find("\n*Error - can't open image file -- '/nonexistent/drive' !\n"), std::string::npos);
}

TEST_F(MultisessionTest, CatalogOfTheEarlierSessionGetsOnlyTheBootRecord) {
  std::vector<uint8_t> before = ReadBytes(session2_);
  // This catalog lies before the session's start and so outside the file. The run still succeeds,
  // but the diskette named after it is ignored.
  const ToolResult r = RunTool({session2_.string(), "-M", "BOOT\\BOOT.CAT", "NEW\\FLOPPY2.IMG"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\n*Warning - Boot catalog file is already burned.\n           Ignore change/add Boot Media Image.\n"),
            std::string::npos) << r.out;
  std::vector<uint8_t> after = ReadBytes(session2_);
  // The first image starts at sector 0 of the disc, so the catalog address reported for it is
  // valid in the second session without conversion.
  const uint32_t oldCatalog = ReportElTorito(iso_).catalogLba;
  EXPECT_EQ(LE32(after, 17 * 2048 + 71), oldCatalog);
  // Nothing but sector 17 changed.
  std::fill(before.begin() + 17 * 2048, before.begin() + 18 * 2048, 0);
  // Blanking sector 17 on both sides lets one comparison cover the rest of the file, including its
  // length.
  std::fill(after.begin() + 17 * 2048, after.begin() + 18 * 2048, 0);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace kelpra::test

// Images whose catalog the tool wrote boot in a PC emulator: diskette, no
// emulation and hard disk emulation each run the test boot sector, which
// prints its line to the debug console and stops the emulator.
#include "kelpra_test_support.h"

namespace kelpra::test {
namespace {

class BootQemuTest : public TempDirTest {};

TEST_F(BootQemuTest, EveryEmulationBoots) {
  const fs::path tree = dir_ / "tree";
  WriteBootImages(tree);
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::string image;
  };
  const std::vector<Case> cases = {
      {"floppy", {}, "BOOT\\FLOPPY.IMG"},
      {"no-emulation", {"-t0", "-c4"}, "BOOT\\NOEMUL.BIN"},
      {"hard-disk", {}, "BOOT\\HARDDISK.IMG"},
  };
  for (const Case& c : cases) {
    const fs::path iso = MakeIso(tree, c.name + ".iso");
    std::vector<std::string> args = {iso.string(), "BOOT\\BOOT.CAT"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.image);
    const ToolResult made = RunTool(args);
    ASSERT_EQ(made.code, 0) << made.out;

    const fs::path console = dir_ / (c.name + ".out");
    // The timeout only keeps a broken boot from hanging the run.
    const ToolResult run = Shell("timeout 300 qemu-system-i386 -cdrom " + Quote(iso) +
                                 " -boot d -display none -no-reboot -m 32 -debugcon file:" + console.string() +
                                 " -device isa-debug-exit,iobase=0xf4,iosize=0x04");
    EXPECT_EQ(run.code, 1) << c.name << " (isa-debug-exit with 0)\n" << run.out;
    const std::vector<uint8_t> text = ReadBytes(console);
    EXPECT_NE(std::string(text.begin(), text.end()).find("KELPRA BOOT OK\n"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace kelpra::test

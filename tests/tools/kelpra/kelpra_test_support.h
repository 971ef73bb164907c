// Shared pieces of the kelpra tests: a throwaway folder, the tool run in
// process, outside tools run through the shell, and image builders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_env.h"
#include "tools/kelpra/boot_tool.h"

namespace kelpra::test {

namespace fs = std::filesystem;

struct ToolResult {
  int code;
  std::string out;
};

// The tool run in process with the given arguments and standard input.
inline ToolResult RunTool(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), "kelpra");
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out;
  const int code = RunKelpra(static_cast<int>(argv.size()), argv.data(), in, out);
  return {code, out.str()};
}

// A shell command; its standard output and error together.
inline ToolResult Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return {-1, ""};
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

inline std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

inline std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBlock(const fs::path& p, int64_t pos, size_t n) {
  std::vector<uint8_t> all = ReadBytes(p);
  if (pos < 0 || static_cast<size_t>(pos) + n > all.size()) return {};
  return {all.begin() + pos, all.begin() + pos + static_cast<int64_t>(n)};
}

inline void PatchBytes(const fs::path& p, int64_t pos, const std::vector<uint8_t>& bytes) {
  std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(pos);
  for (uint8_t b : bytes) f.put(static_cast<char>(b));
}

inline uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The test boot sector, assembled from boot_hello.asm beside this file.
inline std::vector<uint8_t> HelloBootSector(const fs::path& dir) {
  const fs::path src = fs::path(orvtest::EnvDir("ORV_SOURCE_DIR")) / "tests/tools/kelpra/boot_hello.asm";
  const fs::path bin = dir / "hello.bin";
  const ToolResult r = Shell("nasm -f bin -o " + Quote(bin) + " " + Quote(src));
  EXPECT_EQ(r.code, 0) << r.out;
  return ReadBytes(bin);
}

inline std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// A hard disk image: the boot sector as MBR with one active partition of
// type `systemType` starting at cylinder 0, head 1, sector 1 of a 64-head,
// 32-sector geometry, and a partition boot record there.
inline std::vector<uint8_t> HardDiskImage(const std::vector<uint8_t>& bootSector, uint8_t systemType) {
  std::vector<uint8_t> disk = Padded(bootSector, 2 * 1024 * 1024);
  const uint8_t entry[16] = {0x80, 1, 1, 0, systemType, 63, 32, 63, 32, 0, 0, 0, 0xE0, 0x0F, 0, 0};
  // sectors preceding: 32 (cylinder 0, head 1, sector 1); in the partition: 4064
  std::copy(std::begin(entry), std::end(entry), disk.begin() + 446);
  const size_t pbr = 32 * 512;
  std::copy(bootSector.begin(), bootSector.begin() + 512, disk.begin() + pbr);
  return disk;
}

// A folder that lives for one test.
class TempDirTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelpra-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // genisoimage over `tree` with a floppy default image and a catalog, so
  // that sector 17 already holds a boot record and BOOT/BOOT.CAT exists.
  fs::path MakeIso(const fs::path& tree, const std::string& name, const std::string& extra = "") {
    const fs::path iso = dir_ / name;
    const ToolResult r = Shell("genisoimage -quiet " + extra + " -o " + Quote(iso) +
                               " -b BOOT/FLOPPY.IMG -c BOOT/BOOT.CAT " + Quote(tree));
    EXPECT_EQ(r.code, 0) << r.out;
    return iso;
  }

  // The test boot images: a 1.44 MB diskette, a no-emulation loader and a
  // hard disk of partition type 0x06, all running the test boot sector.
  void WriteBootImages(const fs::path& tree) {
    const std::vector<uint8_t> boot = HelloBootSector(dir_);
    WriteBytes(tree / "BOOT/FLOPPY.IMG", Padded(boot, 1474560));
    WriteBytes(tree / "BOOT/NOEMUL.BIN", Padded(boot, 2048));
    WriteBytes(tree / "BOOT/HARDDISK.IMG", HardDiskImage(boot, 0x06));
  }

  fs::path dir_;
};

// A catalog's entries as `xorriso -report_el_torito plain` lists them.
struct XorrisoBootImage {
  std::string platform, bootable, emulation, loadSegment, systemType;
  int loadSize = 0;
  uint32_t lba = 0;
  std::string path;
};
struct XorrisoReport {
  int code = -1;
  uint32_t catalogLba = 0;
  std::vector<XorrisoBootImage> images;
};

inline XorrisoReport ReportElTorito(const fs::path& iso) {
  const ToolResult r = Shell("xorriso -indev " + Quote(iso) + " -report_el_torito plain");
  XorrisoReport rep;
  rep.code = r.code;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line.substr(line.find(':') + 1));
    if (line.rfind("El Torito catalog  :", 0) == 0) {
      f >> rep.catalogLba;
    } else if (line.rfind("El Torito boot img :", 0) == 0) {
      size_t n;
      XorrisoBootImage img;
      if (f >> n >> img.platform >> img.bootable >> img.emulation >> img.loadSegment >> img.systemType >>
          img.loadSize >> img.lba) {
        rep.images.resize(std::max(rep.images.size(), n));
        img.path = rep.images[n - 1].path;
        rep.images[n - 1] = img;
      }
    } else if (line.rfind("El Torito img path :", 0) == 0) {
      size_t n;
      std::string path;
      f >> n >> path;
      rep.images.resize(std::max(rep.images.size(), n));
      rep.images[n - 1].path = path;
    }
  }
  return rep;
}

}  // namespace kelpra::test

// kelpra: writes or verifies the El Torito boot record and boot catalog of an
// ISO 9660 image file in place. One BootTool is one run of the program; its
// output and standard input are injected so that the tests drive it in
// process. Single-threaded.
//
// A run ends at its first failure, as a console tool does: the message is
// printed where the failure is found and BootToolExit carries the exit code
// up to Run(), the only place that catches it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/kelpra/eltorito_records.h"

namespace kelpra {

struct BootToolExit {
  int code;
};

// Bytes 2..32 of an ISO 9660 directory record.
struct IsoDirEntry {
  uint32_t extent = 0;
  uint32_t extentBigEndian = 0;
  uint32_t dataLength = 0;
  uint8_t recorded[7] = {};  // years since 1900, month, day, hour, minute, second, GMT offset
  uint8_t flags = 0;
  uint8_t nameLength = 0;
  bool IsDirectory() const { return (flags & 0x02) != 0; }
};

// The drive that holds the earlier sessions of the disc, read when a hard
// disk boot image lies in one of them.
constexpr const char* kDefaultDriveFile = "/dev/cdrom";

struct BootToolSettings {
  uint32_t sessionStart = 0;
  int64_t sessionOffset = 0;  // sessionStart * 2048
  bool detectRequest = false;
  std::string driveFile = kDefaultDriveFile;
  uint8_t bootIndicator = kBootable;
  uint8_t mediaType = 15;  // 15: chosen by the boot image's size
  uint8_t mediaTypeFlags = 0;
  uint16_t loadSegment = 0x7C0;
  uint16_t sectorCount = 1;
  uint8_t platformId = 0;
  std::string pendingSectionId;
  size_t argumentIndex = 1;
  int stdinDepth = 0;
  bool argumentsEnded = false;  // an empty line or the end of standard input
  int32_t errorCount = 0;
  int32_t warningCount = 0;
  int sectionCount = 0;
  int entryIndex = 0;
  bool catalogLookedUp = false;  // offsets are fixed from then on
  bool defaultEntryAdded = false;
  uint32_t rootExtent = 0;
  uint32_t rootLength = 0;
};

class BootTool {
 public:
  // args[0] is the program name, as in argv.
  BootTool(std::vector<std::string> args, std::istream& in, std::ostream& out);
  ~BootTool();
  BootTool(const BootTool&) = delete;
  BootTool& operator=(const BootTool&) = delete;

  // The whole program: banner, image, then the make or the verify mode.
  int Run();

  const BootToolSettings& Settings() const { return s_; }
  BootToolSettings& MutableSettings() { return s_; }

  // Command line (arguments.cpp).
  std::optional<std::string> NextArgument();
  [[noreturn]] void ShowUsage();

  // Image access (image_access.cpp). Positions are disc positions.
  void OpenImage(const std::string& path, bool forWriting);
  void ReadAt(int64_t discPos, std::span<uint8_t> buf, const char* label);
  void WriteAt(int64_t discPos, std::span<const uint8_t> buf, const char* label);
  // Reads on from the current file position; false on a short read.
  bool ReadOn(std::span<uint8_t> buf);
  int64_t DiscPosition() const { return filePos_ + s_.sessionOffset; }
  int64_t ImageSize() const { return imageSize_; }
  // The WriteAt range test alone, so a run can refuse before it writes.
  void CheckWriteRange(int64_t discPos, size_t length, const char* label);

  // ISO 9660 lookup (iso_lookup.cpp).
  void ReadRootDirectory();
  std::optional<IsoDirEntry> FindIsoFile(const std::string& path);
  std::optional<IsoDirEntry> ScanDirectory(const std::string& name, int64_t discPos,
                                           uint32_t length, bool wantDirectory);
  void PrintFileLine(const std::string& path, const IsoDirEntry& entry);
  void DetectSessionStart();

  // The two modes (catalog_writer.cpp, catalog_verifier.cpp).
  [[noreturn]] void MakeCatalog(const std::string& catalogPath);
  [[noreturn]] void VerifyCatalog();

  void Print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  [[noreturn]] void Exit(int code) { throw BootToolExit{code}; }

 private:
  void ApplyOption(const std::string& text, bool fromStdin);
  void SetSessionStart(uint32_t start);

  std::vector<std::string> args_;
  std::istream& in_;
  std::ostream& out_;
  BootToolSettings s_;
  int fd_ = -1;
  int64_t filePos_ = 0;
  int64_t imageSize_ = 0;
  // Set while the make mode runs: -S closes its current section.
  class CatalogWriter* writer_ = nullptr;

  friend class CatalogWriter;
};

// main() in a function: the tests call it with their own streams.
int RunKelpra(int argc, const char* const* argv, std::istream& in, std::ostream& out);

}  // namespace kelpra

// The make mode's catalog writer. Every record of a run is built and checked
// first and kept as a pending write; nothing reaches the image until the
// whole catalog is known to be sound, so a failed run leaves the image as it
// was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kelpra/boot_tool.h"

namespace kelpra {

class CatalogWriter {
 public:
  CatalogWriter(BootTool& tool, const IsoDirEntry& catalog);

  void QueueBootRecord();
  void WriteValidationEntry();
  void AddBootEntry(const std::string& path);
  // kHeaderMore ends the current section and opens the next one; kHeaderLast
  // ends the last section and adds the end record.
  void CloseSection(uint8_t indicator);
  // Checks that every pending write lies inside the image, then writes them.
  void Commit();

 private:
  struct PendingWrite {
    int64_t discPos;
    std::vector<uint8_t> bytes;
    const char* label;
  };
  void Queue(int64_t discPos, std::span<const uint8_t> bytes, const char* label);
  uint8_t ReadSystemType(const IsoDirEntry& image);

  BootTool& tool_;
  BootToolSettings& s_;
  IsoDirEntry catalog_;
  int64_t current_ = 0;     // disc position of the next record
  int64_t catalogEnd_ = 0;
  int64_t headerSlot_ = 0;  // where the current section's header goes
  uint8_t headerPlatform_ = 0;
  uint16_t headerCount_ = 0;
  std::string headerId_;
  std::vector<PendingWrite> writes_;
  std::optional<size_t> lastHeader_;  // index in writes_
};

}  // namespace kelpra

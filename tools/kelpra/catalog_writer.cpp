// Make mode: the boot record in sector 17 of the session and the catalog's
// records in the existing boot catalog file, pointing at boot images that
// are existing files of the image.
#include "tools/kelpra/catalog_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tools/kelpra/byte_order.h"

namespace kelpra {
namespace {

std::string NumberedSectionId(int number) {
  char id[24];
  std::snprintf(id, sizeof id, "Section %2d", number);
  return id;
}

// Emulation chosen by the image's size: the three diskette sizes, else a
// hard disk. No emulation is never a guess; it takes -T0.
uint8_t MediaTypeBySize(uint32_t length) {
  switch (length) {
    case 1228800: return 1;
    case 1474560: return 2;
    case 2949120: return 3;
    default: return 4;
  }
}

}  // namespace

CatalogWriter::CatalogWriter(BootTool& tool, const IsoDirEntry& catalog)
    : tool_(tool), s_(tool.s_), catalog_(catalog), headerId_(NumberedSectionId(1)) {
  current_ = BlockPosition(catalog.extent);
  catalogEnd_ = current_ + catalog.dataLength;
}

void CatalogWriter::Queue(int64_t discPos, std::span<const uint8_t> bytes, const char* label) {
  writes_.push_back({discPos, std::vector<uint8_t>(bytes.begin(), bytes.end()), label});
}

void CatalogWriter::QueueBootRecord() {
  const int64_t pos = BlockPosition(uint64_t{s_.sessionStart} + 17);
  // Sector 17 may only be taken over when it holds nothing another
  // descriptor needs: zeros, an older boot record, or a copy of the primary.
  Sector current{}, primary{};
  tool_.ReadAt(pos, current, "BRVD");
  tool_.ReadAt(BlockPosition(uint64_t{s_.sessionStart} + 16), primary, "Volume Descriptor");
  if (AnyNonZero(current) && !IsBootRecord(current) && current != primary) {
    tool_.Print("\n*Error - Sector 17 is in use(type %d), no room for the Boot Record Volume Descriptor !\n",
                current[0]);
    tool_.Exit(1);
  }
  Queue(pos, BuildBootRecord(catalog_.extent), "BRVD");
}

void CatalogWriter::WriteValidationEntry() {
  Queue(current_, BuildValidationEntry(s_.platformId), "VE");
  current_ += kCatalogRecordSize;
}

uint8_t CatalogWriter::ReadSystemType(const IsoDirEntry& image) {
  std::array<uint8_t, 512> mbr{};
  if (image.extent >= s_.sessionStart) {
    tool_.ReadAt(BlockPosition(image.extent), mbr, "Partition table");
  } else {
    // An earlier session is not in the image file: read the boot image's
    // first sector from the drive (or a whole-disc image) by its block.
    const int fd = ::open(s_.driveFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      tool_.Print("\n*Error - can't open image file -- '%s' !\n", s_.driveFile.c_str());
      tool_.Exit(1);
    }
    const ssize_t got = ::pread(fd, mbr.data(), mbr.size(), static_cast<off_t>(BlockPosition(image.extent)));
    ::close(fd);
    if (got != static_cast<ssize_t>(mbr.size())) {
      tool_.Print("\n*Error - Read(%s) !\n", "Partition table");
      tool_.Exit(1);
    }
  }
  return mbr[kPartitionEntry + 4];
}

void CatalogWriter::AddBootEntry(const std::string& path) {
  const bool firstOfSection = s_.defaultEntryAdded && headerCount_ == 0;
  const int64_t needed = static_cast<int64_t>(kCatalogRecordSize) * (firstOfSection ? 3 : 2);
  if (current_ + needed > catalogEnd_ || headerCount_ == UINT16_MAX) {
    tool_.Print("\n*Error - Boot catalog overflow. Too many entrys !\n");
    tool_.Exit(1);
  }
  auto image = tool_.FindIsoFile(path);
  if (!image) {
    tool_.Print("\n*Error - BootMediaImage File '%s' not found in ISO Image !\n", path.c_str());
    tool_.Exit(1);
  }
  tool_.Print("\nAdd BootEntry for Boot Media image File.\n");
  tool_.PrintFileLine(path, *image);

  if (firstOfSection) {
    headerSlot_ = current_;
    current_ += kCatalogRecordSize;
  }
  BootEntryFields f;
  f.bootIndicator = s_.bootIndicator;
  f.loadSegment = s_.loadSegment;
  f.sectorCount = s_.sectorCount;
  f.loadRba = image->extent;
  f.mediaType = s_.mediaType == 15 ? MediaTypeBySize(image->dataLength) : s_.mediaType;
  if ((f.mediaType & 0x0F) == 4) f.systemType = ReadSystemType(*image);

  std::string name;
  if (s_.defaultEntryAdded) {
    ++headerCount_;
    f.mediaType = static_cast<uint8_t>(f.mediaType + s_.mediaTypeFlags);
    const size_t slash = path.rfind('\\');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    f.criteria = name;
  } else {
    s_.defaultEntryAdded = true;
  }
  Queue(current_, BuildBootEntry(f), "Boot Entry");
  current_ += kCatalogRecordSize;
}

void CatalogWriter::CloseSection(uint8_t indicator) {
  if (headerCount_ > 0) {
    lastHeader_ = writes_.size();
    Queue(headerSlot_, BuildSectionHeader(indicator, headerPlatform_, headerCount_, headerId_), "Section Entry");
    ++s_.sectionCount;
  } else if (indicator == kHeaderLast && lastHeader_) {
    // A -S after the last boot image opened a section that stays empty; the
    // header written last is then the last one and must say so.
    writes_[*lastHeader_].bytes[0] = kHeaderLast;
  }
  headerCount_ = 0;
  headerPlatform_ = 0;
  headerId_.clear();
  if (indicator == kHeaderLast) {
    const CatalogRecord end{};
    Queue(current_, end, "End of Entry");
    return;
  }
  headerPlatform_ = s_.platformId;
  if (s_.pendingSectionId.empty()) s_.pendingSectionId = NumberedSectionId(s_.sectionCount + 1);
  headerId_ = s_.pendingSectionId.substr(0, kSectionIdMax);
}

void CatalogWriter::Commit() {
  for (const PendingWrite& w : writes_) tool_.CheckWriteRange(w.discPos, w.bytes.size(), w.label);
  for (const PendingWrite& w : writes_) tool_.WriteAt(w.discPos, w.bytes, w.label);
  writes_.clear();
}

void BootTool::MakeCatalog(const std::string& catalogPath) {
  if (s_.detectRequest) DetectSessionStart();

  auto catalog = FindIsoFile(catalogPath);
  s_.catalogLookedUp = true;
  if (!catalog) {
    Print("\n*Error - Boot catalog File '%s' not found in ISO Image !\n", catalogPath.c_str());
    Exit(1);
  }
  if (catalog->dataLength < kSectorSize) {
    Print("\n*Error - Boot catalog File Size must be greater than 2048 !\n");
    PrintFileLine(catalogPath, *catalog);
    Exit(1);
  }
  CatalogWriter writer(*this, *catalog);
  writer.QueueBootRecord();

  if (catalog->extent < s_.sessionStart) {
    // The catalog was burned with an earlier session; only the boot record
    // of this session can point at it.
    if (NextArgument()) {
      Print("\n*Warning - Boot catalog file is already burned.\n");
      Print("           Ignore change/add Boot Media Image.\n");
    }
    writer.Commit();
    Exit(0);
  }

  writer_ = &writer;
  while (auto path = NextArgument()) {
    if (!s_.defaultEntryAdded) writer.WriteValidationEntry();
    writer.AddBootEntry(*path);
  }
  writer_ = nullptr;
  if (!s_.defaultEntryAdded) {
    Print("*Error - BootMediaImage for Initial/Default Entry Not specified !\n");
    Exit(1);
  }
  writer.CloseSection(kHeaderLast);
  writer.Commit();
  Exit(0);
}

}  // namespace kelpra

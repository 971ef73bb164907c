// Builders for the El Torito records; see eltorito_records.h.
#include "tools/kelpra/eltorito_records.h"

#include <algorithm>

#include "tools/kelpra/byte_order.h"

namespace kelpra {

Sector BuildBootRecord(uint32_t catalogLbn) {
  // Starting from zeros keeps the unused ranges, bytes 39 to 70 and 75 to the end, as verify mode
  // expects them.
  Sector s{};
  s[0] = 0;
  PutZeroPadded(s, 1, 5, kIsoStandardId);
  s[6] = 1;
  PutZeroPadded(s, 7, 32, kElToritoSystemId);
  PutLE32(s, 71, catalogLbn);
  return s;
}

bool HasElToritoSystemId(std::span<const uint8_t> sector) {
  if (sector.size() < 39) return false;
  // Comparing with a freshly built record checks the zero padding too; the catalog block plays no
  // part in bytes 7 to 38.
  const Sector expected = BuildBootRecord(0);
  return std::equal(sector.begin() + 7, sector.begin() + 39, expected.begin() + 7);
}

bool IsBootRecord(std::span<const uint8_t> sector) {
  // The size test comes first because the later ones index the sector directly.
  return sector.size() >= 39 && sector[0] == 0 && sector[6] == 1 &&
         std::string_view(reinterpret_cast<const char*>(sector.data() + 1), 5) == kIsoStandardId &&
         HasElToritoSystemId(sector);
}

uint16_t ValidationWordSum(std::span<const uint8_t> entry) {
  // Wraps at 16 bits, as the checksum rule needs. The entry must hold at least 32 bytes.
  uint16_t sum = 0;
  for (size_t at = 0; at < kCatalogRecordSize; at += 2) sum = static_cast<uint16_t>(sum + GetLE16(entry, at));
  return sum;
}

CatalogRecord BuildValidationEntry(uint8_t platformId) {
  CatalogRecord r{};
  r[0] = 1;
  r[1] = platformId;
  PutZeroPadded(r, 4, 24, kValidationIdString);
  r[30] = 0x55;
  r[31] = 0xAA;
  // Last, over the finished entry with the checksum field still zero.
  PutLE16(r, 28, static_cast<uint16_t>(0x10000 - ValidationWordSum(r)));
  // Words summing to 0x1234 get the checksum 0xEDCC, and ValidationWordSum then yields 0.
  return r;
}

CatalogRecord BuildBootEntry(const BootEntryFields& f) {
  CatalogRecord r{};
  r[0] = f.bootIndicator;
  r[1] = f.mediaType;
  PutLE16(r, 2, f.loadSegment);
  r[4] = f.systemType;
  PutLE16(r, 6, f.sectorCount);
  PutLE32(r, 8, f.loadRba);
  r[12] = 0;
  // Fills bytes 13 to 30, so byte 31 stays zero.
  PutZeroPadded(r, kCriteriaOffset, kCriteriaWritten, f.criteria);
  return r;
}

CatalogRecord BuildSectionHeader(uint8_t indicator, uint8_t platformId, uint16_t entryCount,
                                 std::string_view id) {
  CatalogRecord r{};
  r[0] = indicator;
  r[1] = platformId;
  PutLE16(r, 2, entryCount);
  // Byte 31 stays zero and ends even a 27-character ID, which VerifySectionHeader requires.
  PutZeroPadded(r, kSectionIdOffset, kSectionIdMax, id);
  return r;
}

}  // namespace kelpra

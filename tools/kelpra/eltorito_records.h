// The El Torito records kelpra writes and checks: the Boot Record Volume
// Descriptor and the 32-byte boot catalog entries. The packed structs give
// the byte layout at a glance; the records themselves are always built and
// read through byte_order.h, never by copying a struct.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelpra {

constexpr size_t kSectorSize = 2048;
constexpr size_t kCatalogRecordSize = 32;

using Sector = std::array<uint8_t, kSectorSize>;

// The disc position of a logical block; 64-bit, as every position is.
constexpr int64_t BlockPosition(uint64_t lbn) { return static_cast<int64_t>(lbn * kSectorSize); }

// The first partition entry of a master boot record.
constexpr size_t kPartitionEntry = 446;
using CatalogRecord = std::array<uint8_t, kCatalogRecordSize>;

// El Torito 1.0, boot record volume descriptor.
struct [[gnu::packed]] BootRecordLayout {
  uint8_t indicator;          // 0
  char identifier[5];         // "CD001"
  uint8_t version;            // 1
  char systemId[32];          // "EL TORITO SPECIFICATION", zero-padded
  uint8_t unused0[32];
  uint32_t catalogLbn;        // little-endian
  uint8_t unused1[1973];
};
static_assert(sizeof(BootRecordLayout) == kSectorSize);

// El Torito 1.0, validation entry.
struct [[gnu::packed]] ValidationEntryLayout {
  uint8_t headerId;           // 1
  uint8_t platformId;
  uint16_t reserved;
  char idString[24];
  uint16_t checksum;          // little-endian; the 16 words sum to 0
  uint8_t key55;
  uint8_t keyAA;
};
static_assert(sizeof(ValidationEntryLayout) == kCatalogRecordSize);

// El Torito 1.0, initial/default entry and section entry.
struct [[gnu::packed]] BootEntryLayout {
  uint8_t bootIndicator;      // 0x88 bootable, 0 not bootable
  uint8_t mediaType;          // low nibble emulation, high nibble flags
  uint16_t loadSegment;
  uint8_t systemType;
  uint8_t unused;
  uint16_t sectorCount;
  uint32_t loadRba;
  uint8_t criteriaType;       // 0: none
  char criteria[19];
};
static_assert(sizeof(BootEntryLayout) == kCatalogRecordSize);

// El Torito 1.0, section header entry.
struct [[gnu::packed]] SectionHeaderLayout {
  uint8_t indicator;          // 0x90 more headers follow, 0x91 last
  uint8_t platformId;
  uint16_t entryCount;
  char idString[28];
};
static_assert(sizeof(SectionHeaderLayout) == kCatalogRecordSize);

constexpr std::string_view kIsoStandardId = "CD001";
constexpr std::string_view kElToritoSystemId = "EL TORITO SPECIFICATION";
constexpr std::string_view kValidationIdString = "Vesk's Bootable CD TEST";

constexpr uint8_t kHeaderMore = 0x90;
constexpr uint8_t kHeaderLast = 0x91;
constexpr uint8_t kBootable = 0x88;

// Media type flag bit that announces an extension record after the entry.
constexpr uint8_t kFlagContinuation = 0x20;

// Byte 4 of a section header: the section ID, at most 27 characters.
constexpr size_t kSectionIdOffset = 4;
constexpr size_t kSectionIdMax = 27;
// Bytes 13..30 of a section entry: the boot image's name as selection criteria.
constexpr size_t kCriteriaOffset = 13;
constexpr size_t kCriteriaWritten = 18;

Sector BuildBootRecord(uint32_t catalogLbn);
// True when bytes 7..38 hold "EL TORITO SPECIFICATION" and zeros after it.
bool HasElToritoSystemId(std::span<const uint8_t> sector);
// True when the sector is an El Torito boot record volume descriptor.
bool IsBootRecord(std::span<const uint8_t> sector);

// The sum of the entry's sixteen little-endian words; 0 for a sound entry.
uint16_t ValidationWordSum(std::span<const uint8_t> entry);
CatalogRecord BuildValidationEntry(uint8_t platformId);

struct BootEntryFields {
  uint8_t bootIndicator = kBootable;
  uint8_t mediaType = 0;
  uint16_t loadSegment = 0x7C0;
  uint8_t systemType = 0;
  uint16_t sectorCount = 1;
  uint32_t loadRba = 0;
  std::string_view criteria;  // empty for the default entry
};
CatalogRecord BuildBootEntry(const BootEntryFields& f);

CatalogRecord BuildSectionHeader(uint8_t indicator, uint8_t platformId, uint16_t entryCount,
                                 std::string_view id);

}  // namespace kelpra

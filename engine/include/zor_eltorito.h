// The El Torito parameters the main program hands to the engine
// (ZorSetElTorito) and the engine keeps for the boot catalog it lays out:
// the validation entry's platform and identifier, the default entry, up to
// eight section headers and up to eight section entries.
//
// Byte-packed, little-endian, no pointers: the same 3,240 bytes on both
// sides of the export and in the image's temporary file. Texts are
// zero-terminated within their fields.
#pragma once

#include <cstddef>
#include <cstdint>

#define ZOR_ELTORITO_MAX_SECTIONS 8
#define ZOR_ELTORITO_MAX_ENTRIES 8

#pragma pack(push, 1)
// A boot entry: the default (initial) entry or a section entry.
struct ElToritoEntry {
    uint16_t sectionIndex;      // 0: counting from 0; unused in the default entry
    uint8_t bootIndicator;      // 2: 0x88 bootable, 0 not
    uint8_t mediaType;          // 3
    uint16_t loadSegment;       // 4
    uint8_t systemType;         // 6
    uint16_t sectorCount;       // 7
    uint8_t selCriteriaType;    // 9
    char selCriteria[80];       // 10: at most 79 bytes and a zero
    char imagePath[256];        // 90: the boot image in the image, "\BOOT\DISK.IMG"
};

// A section header: its platform and identifier.
struct ElToritoSection {
    uint8_t platformId;         // 0
    char identifier[12];        // 1: at most 11 bytes and a zero
};

struct ElToritoParams {
    uint8_t platformId;                                  // 0: of the validation entry
    char identifier[17];                                 // 1: at most 16 bytes and a zero
    ElToritoEntry defaultEntry;                          // 18
    uint16_t sectionCount;                               // 364: 1-8
    ElToritoSection sections[ZOR_ELTORITO_MAX_SECTIONS]; // 366
    uint16_t entryCount;                                 // 470: 1-8
    ElToritoEntry entries[ZOR_ELTORITO_MAX_ENTRIES];     // 472
};
#pragma pack(pop)

static_assert(sizeof(ElToritoEntry) == 346);
static_assert(offsetof(ElToritoEntry, bootIndicator) == 2);
static_assert(offsetof(ElToritoEntry, loadSegment) == 4);
static_assert(offsetof(ElToritoEntry, systemType) == 6);
static_assert(offsetof(ElToritoEntry, sectorCount) == 7);
static_assert(offsetof(ElToritoEntry, selCriteriaType) == 9);
static_assert(offsetof(ElToritoEntry, selCriteria) == 10);
static_assert(offsetof(ElToritoEntry, imagePath) == 90);
static_assert(sizeof(ElToritoSection) == 13);
static_assert(sizeof(ElToritoParams) == 3240);
static_assert(offsetof(ElToritoParams, identifier) == 1);
static_assert(offsetof(ElToritoParams, defaultEntry) == 18);
static_assert(offsetof(ElToritoParams, sectionCount) == 364);
static_assert(offsetof(ElToritoParams, sections) == 366);
static_assert(offsetof(ElToritoParams, entryCount) == 470);
static_assert(offsetof(ElToritoParams, entries) == 472);

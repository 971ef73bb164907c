// The on-disc records the layout writes, as packed structs with their sizes
// checked. They are never copied to or from the disc as host-order structs:
// the builders write field by field through ByteCursor. They stand here as
// the map of each record and as test oracles (offsetof), with the
// constants that several builders share.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kIsoSectorSize = 2048;
constexpr uint32_t kMode2SectorSize = 2352;
constexpr uint32_t kMode2DataOffset = 24;     // after 16 bytes of head and the subheader twice
constexpr uint32_t kSystemAreaSectors = 16;   // ECMA-119 6.2.1
constexpr uint32_t kDescriptorSectors = 4;    // sectors 16-19 of the track
constexpr uint32_t kDirDotRecordLength = 34;  // "." and "..": 33 bytes and a one-byte name
constexpr uint32_t kXaFieldLength = 14;
constexpr uint32_t kBootCatalogBytes = 32768; // the catalog fills the system area

// The engine's signature in every primary descriptor.
constexpr uint32_t kSignatureOffset = 1383;
constexpr const char* kEngineSignature = "ZOR32";
constexpr const char* kEngineVersion = "2.0.472";
constexpr uint32_t kXaSignatureOffset = 1024;  // CD-ROM XA: "CD-XA001" in the application use field
constexpr uint32_t kApplicationUseOffset = 883;
constexpr uint32_t kApplicationUseMax = 500;

// Mode 2 (CD-ROM XA) subheader submodes.
constexpr uint8_t kSubmodeData = 0x08;
constexpr uint8_t kSubmodeEndOfRecord = 0x01;
constexpr uint8_t kSubmodeEndOfFile = 0x80;
constexpr uint8_t kSubmodeLast = kSubmodeData | kSubmodeEndOfRecord | kSubmodeEndOfFile;  // 0x89
constexpr uint8_t kSubmodeDescriptor = kSubmodeData | kSubmodeEndOfRecord;               // 9

#pragma pack(push, 1)
// ECMA-119 8.4: primary (and, with the Joliet differences, supplementary)
// volume descriptor.
struct IsoVolumeDescriptor {
    uint8_t type;                  // 0: 1 primary, 2 supplementary
    char standardId[5];            // 1: "CD001"
    uint8_t version;               // 6: 1
    uint8_t unused7;
    char systemId[32];             // 8
    char volumeId[32];             // 40
    uint8_t unused72[8];
    uint8_t volumeSpaceSize[8];    // 80: both-byte-order 32
    uint8_t escapes[32];           // 88: Joliet: 0x25 0x2F 0x40
    uint8_t volumeSetSize[4];      // 120: both-byte-order 16
    uint8_t volumeSequence[4];     // 124
    uint8_t logicalBlockSize[4];   // 128
    uint8_t pathTableSize[8];      // 132
    uint8_t pathTableL[4];         // 140: little-endian
    uint8_t pathTableL2[4];        // 144
    uint8_t pathTableM[4];         // 148: big-endian
    uint8_t pathTableM2[4];        // 152
    uint8_t rootRecord[34];        // 156
    char volumeSetId[128];         // 190
    char publisherId[128];         // 318
    char preparerId[128];          // 446
    char applicationId[128];       // 574
    char copyrightFile[37];        // 702
    char abstractFile[37];         // 739
    char bibliographicFile[37];    // 776
    char dates[4][17];             // 813: creation, modification, expiration, effective
    uint8_t fileStructureVersion;  // 881
    uint8_t unused882;
    uint8_t applicationUse[512];   // 883
    uint8_t reserved[653];         // 1395
};
static_assert(sizeof(IsoVolumeDescriptor) == 2048);
static_assert(offsetof(IsoVolumeDescriptor, volumeSpaceSize) == 80);
static_assert(offsetof(IsoVolumeDescriptor, rootRecord) == 156);
static_assert(offsetof(IsoVolumeDescriptor, dates) == 813);
static_assert(offsetof(IsoVolumeDescriptor, applicationUse) == kApplicationUseOffset);

// El Torito 2.0: the boot record volume descriptor.
struct ElToritoBootRecord {
    uint8_t type;          // 0: 0
    char standardId[5];    // 1: "CD001"
    uint8_t version;       // 6: 1
    char systemId[32];     // 7: "EL TORITO SPECIFICATION", zero-padded
    uint8_t unused[32];    // 39
    uint8_t catalogLba[4]; // 71: little-endian
    uint8_t rest[1973];
};
static_assert(sizeof(ElToritoBootRecord) == 2048);
static_assert(offsetof(ElToritoBootRecord, catalogLba) == 71);

// ECMA-119 9.1: the fixed part of a directory record; the identifier, a pad
// byte to even, the CD-ROM XA field and the system-use bytes follow.
struct IsoDirRecordFixed {
    uint8_t length;            // 0
    uint8_t extAttrLength;     // 1
    uint8_t extent[8];         // 2: both-byte-order 32
    uint8_t dataLength[8];     // 10: both-byte-order 32
    uint8_t date[7];           // 18: ECMA-119 9.1.5
    uint8_t flags;             // 25
    uint8_t fileUnitSize;      // 26
    uint8_t interleaveGap;     // 27
    uint8_t volumeSequence[4]; // 28: both-byte-order 16
    uint8_t nameLength;        // 32
};
static_assert(sizeof(IsoDirRecordFixed) == 33);

// CD-ROM XA system-use field of a directory record (owner, attributes,
// "XA", file number, reserved); numbers big-endian.
struct IsoXaField {
    uint8_t ownerGroup[2];  // 0
    uint8_t ownerUser[2];   // 2
    uint8_t attributes[2];  // 4
    char signature[2];      // 6: "XA"
    uint8_t fileNumber;     // 8
    uint8_t reserved[5];    // 9
};
static_assert(sizeof(IsoXaField) == kXaFieldLength);

// ECMA-119 9.4: the fixed part of a path table record.
struct IsoPathRecordFixed {
    uint8_t nameLength;     // 0
    uint8_t extAttrLength;  // 1
    uint8_t extent[4];      // 2: in the table's byte order
    uint8_t parent[2];      // 6
};
static_assert(sizeof(IsoPathRecordFixed) == 8);

// El Torito 2.0: the 32-byte catalog entries.
struct ElToritoValidationEntry {
    uint8_t headerId;       // 0: 1
    uint8_t platformId;     // 1
    uint8_t reserved[2];    // 2
    char idString[24];      // 4
    uint8_t checksum[2];    // 28: the sixteen 16-bit words sum to 0
    uint8_t key55;          // 30
    uint8_t keyAA;          // 31
};
struct ElToritoBootEntry {  // the default entry and every section entry
    uint8_t bootIndicator;  // 0
    uint8_t mediaType;      // 1
    uint8_t loadSegment[2]; // 2
    uint8_t systemType;     // 4
    uint8_t unused5;
    uint8_t sectorCount[2]; // 6
    uint8_t loadRba[4];     // 8
    uint8_t criteriaType;   // 12 (section entries)
    char criteria[19];      // 13
};
struct ElToritoSectionHeader {
    uint8_t indicator;      // 0: 0x90, 0x91 for the last section
    uint8_t platformId;     // 1
    uint8_t entries[2];     // 2
    char idString[28];      // 4
};
struct ElToritoExtension {
    uint8_t indicator;      // 0: 0x44
    uint8_t flags;          // 1: 0x20 another extension follows
    char criteria[30];      // 2
};
#pragma pack(pop)
static_assert(sizeof(ElToritoValidationEntry) == 32);
static_assert(sizeof(ElToritoBootEntry) == 32);
static_assert(offsetof(ElToritoBootEntry, loadRba) == 8);
static_assert(sizeof(ElToritoSectionHeader) == 32);
static_assert(sizeof(ElToritoExtension) == 32);

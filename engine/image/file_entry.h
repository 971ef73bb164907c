// FileEntry: the 632-byte record of one file or directory of the image
// ("FILEINFO" records of the record file), its seven index keys and the
// lengths of the directory records it makes on the disc.
#pragma once

#include <cstdint>

constexpr uint16_t kFileEntrySize = 632;
constexpr const char* kFileEntryType = "FILEINFO";

// ISO 9660 file flags.
constexpr uint8_t kIsoHidden = 1;
constexpr uint8_t kIsoDirectory = 2;
constexpr uint8_t kIsoAssociated = 4;

// Entry kinds.
constexpr uint16_t kKindPlain = 8;
constexpr uint16_t kKindSectors2336 = 0x100;
constexpr uint16_t kKindSectors2352 = 0x200;
constexpr uint16_t kKindPreviousFile = 0x400;
constexpr uint16_t kKindPreviousDir = 0x800;
constexpr uint32_t kXaDefaultAttributes = 1365;

constexpr int kIsoNameField = 132;
constexpr int kSourcePathField = 269;

struct FileEntry {
    int16_t parent = 0;
    uint16_t reserved2 = 0;
    uint32_t startSector = 0;
    uint32_t size = 0;
    uint32_t jolietSize = 0;
    uint8_t extAttrLength = 0;
    uint8_t isoFlags = 0;
    uint8_t interleaveGap = 0;
    uint8_t fileUnitSize = 0;
    uint16_t sessionSlot = 0;
    uint16_t zero22 = 0;
    char isoName[kIsoNameField] = {};
    char jolietName[kIsoNameField] = {};
    char version[11] = {};
    uint8_t date[7] = {};  // years since 1900, month, day, hour, minute, second, GMT offset
    uint8_t systemUseLength = 0;
    uint8_t systemUse[36] = {};
    char sourcePath[kSourcePathField] = {};
    uint16_t kind = 0;
    uint16_t reserved614 = 0;
    uint32_t fileType = 0;
    uint32_t creator = 0;
    uint32_t xaOwner = 0;
    uint32_t xaAttributes = 0;
};

void FileEntryEncode(const FileEntry& e, uint8_t* out);
void FileEntryDecode(const uint8_t* in, FileEntry& e);

// The seven keys, built from an encoded record.
enum VcdKeyId { kNumKey, kVolKey, kDateKey, kSizeKey, kExtKey, kTypeKey, kCreatKey, kVcdKeyCount };
struct VcdKeyInfo {
    const char* name;
    uint16_t length;
    bool unique;
    bool (*build)(const uint8_t* record, uint8_t* key);
};
const VcdKeyInfo& VcdKey(int id);
// The part of NUM__KEY that names an entry in its directory: directory,
// name and flags (not the version or the session slot).
constexpr int kNumKeyNamePart = 135;
constexpr int kKeyParentPart = 2;

// Length of the entry's directory record: ISO 9660 (33 bytes, the
// identifier with its version suffix, a pad byte to even, the CD-ROM XA
// field in a Mode 2 image, the system-use bytes, a pad to an even length)
// or Joliet (the identifier in UCS-2). The one length the sizes kept
// between passes and the records written both use.
uint32_t VcdRecordLength(const FileEntry& e, bool joliet, bool mode2);

// The open image's database: its context (header, directory and tree
// tables, space table, record file with its seven indexes), the seven
// temporary files beside the image, and the entry operations that every
// image export builds on.
//
// Every operation pushes its entry marker on the error stack and pops it on
// success; a failure leaves its code on top and returns a negative value.
// Not thread-safe: one image is open per process, used from one thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/image/btree.h"
#include "engine/image/file_entry.h"
#include "engine/image/order_tree.h"
#include "engine/image/vcd_space.h"
#include "engine/image/vcd_table.h"

constexpr uint32_t kVcdHeaderSize = 1496;
constexpr int kVcdTempCount = 7;
constexpr int kVcdMaxDirectories = 32767;  // directory numbers are 16-bit and signed

// Byte offsets of the context header fields (little-endian).
namespace vcdhdr {
enum : uint32_t {
    kSystemId = 0, kVolumeId = 34, kVolumeSetId = 68, kPublisherId = 198, kPreparerId = 328,
    kApplicationId = 458, kCopyrightFile = 588, kAbstractFile = 626, kBibliographicFile = 664,
    kDates = 702, kSessions = 770, kSectorSize = 772, kVolumeSpace = 776, kZero780 = 780,
    kPathTableSize = 784, kPathTableL = 788, kPathTableM = 792, kPathTableL2 = 796,
    kPathTableM2 = 800, kJolietPathTableSize = 804, kJolietPathTableL = 808,
    kJolietPathTableM = 812, kUserAreaLength = 816, kUserArea = 820, kBootPath = 1332,
    kBootArg = 1464, kBootFlag = 1468, kFixedDate = 1470, kFixedDateOn = 1480,
    kDirGrowth = 1484, kSpaceGrowth = 1488, kFlags = 1492,
};
}
constexpr uint32_t kHeaderJoliet = 2;
constexpr uint32_t kHeaderElTorito = 1;

struct VcdContextHeader {
    uint8_t raw[kVcdHeaderSize] = {};
    uint16_t Get16(uint32_t off) const;
    uint32_t Get32(uint32_t off) const;
    void Set16(uint32_t off, uint16_t v);
    void Set32(uint32_t off, uint32_t v);
};

// The seven temporary files: index, directory table, space, record file,
// El Torito record, and the two layout files.
enum VcdTempId { kTempIndex, kTempTable, kTempSpace, kTempRecords, kTempElTorito, kTempLayoutM, kTempLayoutN };
struct VcdTempFiles {
    std::string folder;
    int number = -1;
    std::string path[kVcdTempCount];
};

// VcdDirRecord, 268 bytes: parent (0), ISO name (2, 129), extent id (132),
// position mark (136), Joliet name (138, 129).
constexpr uint32_t kVcdDirRecordSize = 268;
struct VcdDirRecord {
    int16_t parent = 0;
    char isoName[129] = {};
    uint32_t extentId = 0;
    uint16_t mark = 1;
    char jolietName[129] = {};
};
void VcdDirRecordEncode(const VcdDirRecord& r, uint8_t* out);
VcdDirRecord VcdDirRecordDecode(const uint8_t* in);

// VcdTreeRecord, 272 bytes (memory only): parent (0), number (2), mark (4),
// depth (6), mask (8), ISO name (12, 130), Joliet name (142, 130).
constexpr uint32_t kVcdTreeRecordSize = 272;
struct VcdTreeRecord {
    int16_t parent = 0;
    int16_t number = 0;
    uint16_t mark = 1;
    uint16_t depth = 0;
    uint32_t mask = 0;
    char isoName[130] = {};
    char jolietName[130] = {};
};
void VcdTreeRecordEncode(const VcdTreeRecord& r, uint8_t* out);
VcdTreeRecord VcdTreeRecordDecode(const uint8_t* in);

// The directory table and, beside it, the children of every directory by
// name (the lookup VcdDirFind and the tree placement use).
struct VcdDirTable {
    VcdTable* table = nullptr;
    std::vector<std::map<std::string, int16_t>> children;  // by directory number
};

// The tree table: directories in tree order. The order is an OrderTree of
// directory numbers, so that a placement in the middle costs O(log n); each
// directory's 272-byte record stays in its own slot, found by its number.
struct VcdTree {
    OrderTree order;
    std::vector<uint8_t> records;  // kVcdTreeRecordSize per directory number
    uint32_t capacity = 0;         // records the table has room for
    uint32_t Used() const { return order.Size(); }
};
void VcdTreeInit(VcdTree& tree, uint32_t capacity);
// The position of a directory number in tree order, -1 when not placed.
int32_t VcdTreePosition(const VcdTree& tree, int32_t number);

struct VcdWalk {
    int order = 0;
    int16_t directory = -1;
    BtreeIndex* index = nullptr;
    std::vector<uint32_t> discOrder;  // disc-order walk: entries of the directory
    size_t next = 0;
};

// The entries of directories in NUM__KEY order as walks found them, kept
// while that index is unchanged: every pass of fix-up and mount lists every
// directory again.
struct VcdListing {
    uint32_t self = 0;  // the directory's own entry, left out
    std::vector<uint32_t> numbers;
    BtreeWalkPlace place;  // where the walk left the index
};
struct VcdListings {
    const BtreeIndex* index = nullptr;
    uint64_t stamp = 0;
    std::unordered_map<int16_t, VcdListing> byDirectory;
};

// The last name an entry lookup did not find, while NUM__KEY is unchanged:
// an add looks its name up before it replaces and again before it inserts.
struct VcdLookupMiss {
    const BtreeIndex* index = nullptr;
    uint64_t stamp = 0;  // 0: nothing kept
    uint8_t key[kBtreeMaxKey] = {};
    BtreeWalkPlace place;  // where the search left the walk
};

struct VcdContext {
    VcdContextHeader header;
    VcdDirTable dirs;
    VcdTree tree;
    VcdSpaceTable* space = nullptr;
    int16_t previousSlot = -1;
    RecFile* records = nullptr;
    BtreeIndex* keys[kVcdKeyCount] = {};
    VcdWalk walk;
    VcdListings listings;
    VcdLookupMiss lookupMiss;
    void* appleSource = nullptr;  // an HfsSource, owned: VcdFreeContext frees it
    char imagePath[260] = {};
    VcdTempFiles temp;
    FileEntry entry;  // the record buffer, decoded: the entry being worked on
};

// Temporary files.
int VcdPickTempNames(VcdTempFiles& temp, const char* imagePath);
void VcdRemoveTempFiles(const VcdTempFiles& temp);

// Context.
VcdContext* VcdCreateContext(const char* imagePath, int16_t sessions, bool joliet);
VcdContext* VcdOpenContext(const char* imagePath, const VcdTempFiles& temp);
int VcdSaveContext(const char* imagePath, VcdContext* ctx);
void VcdFreeContext(VcdContext* ctx);
int VcdSelectSession(VcdContext* ctx, int16_t slot);
int VcdReadHeader(VcdContext* ctx);
int VcdWriteHeader(VcdContext* ctx);
void VcdClearHeader(VcdContextHeader& header);
bool VcdIsJoliet(const VcdContext* ctx);

// The open image, read by the progress hook for the current name.
VcdContext* VcdCurrentImage();
void VcdSetCurrentImage(VcdContext* ctx);

// Entries.
void VcdInitEntry(FileEntry& entry, bool withVersion);
// Fill the text fields of an entry; a text that does not fit its field is
// refused (114 for the source path, 116 for a name), never cut.
int VcdSetEntrySource(FileEntry& entry, const char* path);
int VcdSetEntryNames(FileEntry& entry, const char* isoName, const char* jolietName);
int64_t VcdInsertEntry(const FileEntry& entry, VcdContext* ctx);
const FileEntry* VcdFetchEntry(VcdContext* ctx, uint32_t number);
int VcdUpdateEntry(VcdContext* ctx, uint32_t number);
// The entry of the same name and flags in the same directory, or -1.
int64_t VcdLookupEntry(VcdContext* ctx, const FileEntry& entry);
int VcdCheckRoom(VcdContext* ctx, uint32_t bytes, uint16_t flags);
void VcdSetStartSector(VcdContext* ctx, uint32_t sector);
uint32_t VcdGetStartSector(const VcdContext* ctx);
uint32_t VcdGetCapacity(const VcdContext* ctx);
int VcdGetMode(const VcdContext* ctx);
int64_t VcdGetEntrySector(VcdContext* ctx, uint32_t entry);
int64_t VcdGetSizeSectors(VcdContext* ctx, int mode);

// Directory and tree tables.
int VcdDirFind(const VcdDirTable& dirs, const char* name, int16_t parent);
int VcdDirAdd(VcdDirTable& dirs, int16_t parent, const VcdDirRecord& record);
int VcdDirRemove(VcdDirTable& dirs, int16_t number);
int VcdDirDepth(const VcdDirTable& dirs, int16_t number);
int VcdTreeFind(const VcdTree& tree, int16_t number, int mode);
int VcdTreeInsert(const VcdDirTable& dirs, VcdTree& tree, int16_t number, int mode);
int VcdTreeRebuild(const VcdDirTable& dirs, VcdTree& tree, int mode);
void VcdTreeNumbersBack(VcdContext* ctx);
int VcdTreeReserve(VcdContext* ctx, uint32_t extra);
const uint8_t* VcdTreeRecordAt(const VcdContext* ctx, int32_t position);
int64_t VcdDirExtent(VcdContext* ctx, int32_t position);
int VcdTreeCount(const VcdContext* ctx);
// Builds the children maps from the table (after loading or growing it).
void VcdDirIndex(VcdDirTable& dirs);

// Directories and files.
int VcdAddDirectory(VcdContext* ctx, FileEntry& entry, int32_t parentPosition, bool countInParent);
int64_t VcdAddFile(VcdContext* ctx, FileEntry& entry, int32_t parentPosition, bool countInParent);
int VcdDeleteFile(VcdContext* ctx, uint32_t number);
int VcdDeleteDirectory(VcdContext* ctx, int32_t position);
int VcdDirectorySize(VcdContext* ctx, uint32_t dirEntry, int isoChange, int jolietChange);
// The size of a directory's "." and ".." records in the image's mode.
uint32_t VcdEmptyDirectorySize(const VcdContext* ctx);
int VcdDeleteSubtree(VcdContext* ctx, int32_t position, bool updateExtents);
int VcdReinsertDirectory(VcdContext* ctx, int16_t number, bool updateExtents);
int VcdBuildEntryPath(VcdContext* ctx, const FileEntry& entry, char* out, size_t outSize);
int VcdSelectIndex(VcdContext* ctx, int order, const FileEntry* entry, uint8_t* key);
int64_t VcdNextEntry(VcdContext* ctx, uint8_t* key, int32_t dirPosition, int step);

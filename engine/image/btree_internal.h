// The in-memory form of open record files, index files and indexes, and the
// page-level operations, shared by btree.cpp and recfile.cpp (and by tests
// that check a tree's invariants page by page).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/image/btree.h"
#include "engine/image/page_cache.h"

namespace vcddb {

constexpr uint16_t kRecFileMagic = 0xFBBA;
constexpr uint16_t kIndexFileMagic = 0xFCEB;
constexpr uint16_t kDescMagic = 0xC1F1;
constexpr uint32_t kFirstRecord = 1024;
constexpr uint32_t kRecHeaderBytes = 36;
constexpr uint32_t kIndexHeaderBytes = 16;
constexpr uint32_t kIndexDirOffset = 100;
constexpr uint32_t kIndexDirEntry = 12;
constexpr uint32_t kPageHeader = 16;
constexpr uint32_t kPageRoom = kPageSize - kPageHeader;  // 1,008

constexpr int16_t kPageLeaf = 1;
constexpr int16_t kPageInternal = 0;
constexpr int16_t kPageFree = -1;

// Record status bytes.
constexpr uint8_t kRecLive = 0;
constexpr uint8_t kRecDeleted = 'D';
constexpr uint8_t kRecFree = 'E';

struct BtreeDesc {
    uint16_t maxInternal = 0, maxLeaf = 0, keyLength = 0, leafKeyBytes = 0;
    uint16_t minInternal = 0, minLeaf = 0;
    uint32_t root = 0, firstLeaf = 0, lastLeaf = 0, count = 0, flags = 0;
};

struct IndexFile {
    int fd = -1;
    uint32_t freeHead = 0;
    char identity[8] = {};
    struct DirEntry {
        char name[8];
        uint32_t desc;
    };
    std::array<DirEntry, kBtreeMaxIndexes> dir{};
    uint32_t end = 0;  // file length, including pages still only in the cache
    PageCache cache;
};

}  // namespace vcddb

struct BtreeIndex {
    RecFile* file = nullptr;
    char name[8] = {};
    uint32_t descPos = 0;
    vcddb::BtreeDesc d;
    BtreeKeyBuilder builder = nullptr;
    // Walk position: leaf page, slot counted from 1, record position.
    uint32_t walkPage = 0;
    int walkSlot = 0;
    uint32_t walkRecord = 0;
    uint8_t lastKey[kBtreeMaxKey] = {};
    // Built on the first delete, kept up to date afterwards.
    bool accel = false;
    std::unordered_map<uint32_t, uint32_t> leafOf;    // record position -> leaf
    std::unordered_map<uint32_t, uint32_t> parentOf;  // page -> parent page (0 root)
};

struct RecFile {
    int fd = -1;
    std::string path;
    char date[10] = {};
    char typeName[8] = {};
    uint32_t liveCount = 0;
    uint32_t freeHead = 0;
    uint16_t firstPos = vcddb::kFirstRecord;
    uint16_t recordSize = 0;
    uint64_t end = 0;
    std::vector<uint8_t> readBuf, writeBuf;
    std::vector<uint8_t> staging;  // a record with its prefix, on its way to the file
    RecFileSwapHook hook = nullptr;
    vcddb::IndexFile* ix = nullptr;
    std::vector<BtreeIndex*> indexes;
};

namespace vcddb {

inline uint32_t Round4(uint32_t n) { return (n + 3) & ~3u; }

// Page fields.
int16_t PageKind(const uint8_t* page);
uint16_t PageCount(const uint8_t* page);
uint32_t PagePrev(const uint8_t* page);
uint32_t PageNext(const uint8_t* page);  // next leaf, or an internal page's right child
uint32_t PageOwner(const uint8_t* page);
uint32_t EntrySize(const BtreeIndex* ix, bool leaf);
const uint8_t* EntryAt(const BtreeIndex* ix, const uint8_t* page, int slot);  // slot from 1
uint32_t EntryValue(const BtreeIndex* ix, const uint8_t* page, int slot);

// Page input and output of the current index file.
int BtreeReadPage(uint32_t position);  // into the work page
uint8_t* BtreeWorkPage();
int BtreeReadPageInto(BtreeIndex* ix, uint32_t position, uint8_t* buffer);
int BtreeWritePage(IndexFile* f, uint32_t position, const uint8_t* page);
uint32_t BtreeAllocPage(IndexFile* f);
int BtreeFreePage(IndexFile* f, uint32_t position);
int BtreeNewRoot(BtreeIndex* ix, uint32_t left, const uint8_t* key, uint32_t right);
int BtreeReadIndexDesc(BtreeIndex* ix);
int BtreeWriteIndexDesc(BtreeIndex* ix);
int BtreeReadFileHeader(IndexFile* f);
int BtreeWriteFileHeader(IndexFile* f);
int BtreeWriteAllDescs(RecFile* file);
// Writes back descriptors, the file header and every cached page.
int BtreeFlushFile(RecFile* file);

// Key operations on a given index over its whole key length (the record
// file's own index maintenance); results as BtreeKeyOp.
int IndexSearch(BtreeIndex* ix, const uint8_t* key, int len);
int IndexInsert(BtreeIndex* ix, const uint8_t* key, uint32_t rec, bool unique);
int IndexDelete(BtreeIndex* ix, const uint8_t* key, uint32_t rec);
// A record file being closed stops being current.
void BtreeForget(RecFile* file);

void BtreeSetStatus(int status);
RecFile* BtreeCurrentFile();

}  // namespace vcddb

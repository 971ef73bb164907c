// The in-memory form of open record files, index files and indexes, and the
// page-level operations, shared by btree.cpp and recfile.cpp (and by tests
// that check a tree's invariants page by page).
#pragma once

#include <array>
#include <cstdint>
#include <string>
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

// A map of 32-bit keys to non-zero 32-bit values, open addressing in one
// array: the accelerator maps hold an entry per record or page of an index,
// and node-based maps spent more time and memory on their nodes than on the
// tree. Get answers 0 for a missing key; setting 0 removes the key.
class FlatMap32 {
public:
    uint32_t Get(uint32_t key) const {
        if (used_ == 0) return 0;
        for (size_t i = Home(key);; i = (i + 1) & mask_) {
            if (vals_[i] == 0) return 0;
            if (keys_[i] == key) return vals_[i];
        }
    }
    void Set(uint32_t key, uint32_t value) {
        if (value == 0) return Erase(key);
        if ((used_ + 1) * 2 > keys_.size()) Grow();
        size_t i = Home(key);
        for (; vals_[i] != 0; i = (i + 1) & mask_)
            if (keys_[i] == key) {
                vals_[i] = value;
                return;
            }
        keys_[i] = key;
        vals_[i] = value;
        ++used_;
    }
    void Erase(uint32_t key) {
        if (used_ == 0) return;
        size_t i = Home(key);
        for (; vals_[i] != 0; i = (i + 1) & mask_)
            if (keys_[i] == key) break;
        if (vals_[i] == 0) return;
        // Shift back the entries behind it that would not be found past the hole.
        for (size_t j = (i + 1) & mask_; vals_[j] != 0; j = (j + 1) & mask_) {
            size_t h = Home(keys_[j]);
            if (((j - h) & mask_) >= ((j - i) & mask_)) {
                keys_[i] = keys_[j];
                vals_[i] = vals_[j];
                i = j;
            }
        }
        vals_[i] = 0;
        --used_;
    }
    void Clear() {
        keys_.clear();
        vals_.clear();
        used_ = 0;
        mask_ = 0;
    }

private:
    size_t Home(uint32_t key) const { return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask_; }
    void Grow() {
        std::vector<uint32_t> k = std::move(keys_), v = std::move(vals_);
        size_t n = k.empty() ? 64 : k.size() * 2;
        keys_.assign(n, 0);
        vals_.assign(n, 0);
        mask_ = n - 1;
        used_ = 0;
        for (size_t i = 0; i < k.size(); ++i)
            if (v[i] != 0) Set(k[i], v[i]);
    }
    std::vector<uint32_t> keys_, vals_;
    size_t used_ = 0, mask_ = 0;
};

// A recent descent of an index: its leaf, the path to it, and the keys
// between which (lower bound excluded, upper included) every key leads to
// the same leaf as long as the pages above the leaves do not change. Inserts
// in key order go to the same leaf again and again; an index keeps its last
// few, because adding a file goes back and forth between the file's place
// (looked up over the name part of the key, then over all of it) and its
// folder's own record in the same index.
constexpr int kMaxDepth = 64;
struct DescentPath {
    uint32_t page[kMaxDepth];
    int slot[kMaxDepth];
    int depth = 0;
};
struct DescentHint {
    bool valid = false;
    uint64_t used = 0;  // when it was last used or made
    uint64_t shape = 0;
    uint32_t root = 0;
    int length = 0;
    uint32_t leaf = 0;
    DescentPath path;
    bool hasLow = false, hasHigh = false;
    uint8_t low[kBtreeMaxKey] = {}, high[kBtreeMaxKey] = {};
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
    uint64_t stamp = 0;  // see BtreeChangeStamp
    // Bumped whenever a tree page above the leaves changes (a split, a new
    // root, a page taken out): a kept descent is good while it stays.
    uint64_t shape = 0;
    vcddb::DescentHint hints[4];
    uint64_t hintClock = 0;
    // Built on the first delete, kept up to date afterwards.
    bool accel = false;
    vcddb::FlatMap32 leafOf;    // record position -> leaf
    vcddb::FlatMap32 parentOf;  // page -> parent page (none for the root)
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
    vcddb::BlockCache cache;       // the file's bytes; on disk at every flush point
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

// Record files of fixed-size records and the B-tree indexes over them.
//
// A record file (magic 0xFBBA) holds fixed-size records addressed by their
// file position, with a free list of deleted records. Its index file (magic
// 0xFCEB) holds up to fifty named B-tree indexes of 1,024-byte pages with
// fixed-length keys compared byte by byte. One record file is current at a
// time, and one of its indexes; BtreeKeyOp and BtreeStep work on those.
//
// Beside the file formats the engine keeps, per open index, an in-memory
// map from record position to leaf page and from page to parent page (built
// the first time an entry is deleted), so that deleting one of many equal
// keys goes straight to its leaf, a page cache over the index file and a
// block cache over the record file; both files are complete on disk at every
// flush point (RecFileFlush, closing, selecting another record file).
//
// Process-wide state, not thread-safe: the database runs on one thread.
#pragma once

#include <cstdint>

struct RecFile;
struct BtreeIndex;

// Makes the index's key from a record; false refuses the record (it then
// has no entry in that index).
using BtreeKeyBuilder = bool (*)(const uint8_t* record, uint8_t* key);
// Called before and after each record transfer (byte-order conversion).
using RecFileSwapHook = void (*)(uint8_t* record, int toDisk);

constexpr int kBtreeMaxKey = 296;
constexpr int kBtreeMaxIndexes = 50;
constexpr uint32_t kBtreeUnique = 2;

// BtreeKeyOp operations.
constexpr int kBtreeSearch = 0;
constexpr int kBtreeInsert = 1;
constexpr int kBtreeInsertUnique = 2;
constexpr int kBtreeDelete = 5;

// BtreeStep results.
constexpr int kBtreeStepEnd = 254;
constexpr int kBtreeStepStart = 255;

// The internal status numbers of the last failure.
enum BtreeStatusCode : int {
    kBtOk = 0,
    kBtOpenFailed = 1,
    kBtNoDescPage = 2,
    kBtBadIndexMagic = 3,
    kBtIdentity = 4,
    kBtPageOfOtherIndexInto = 5,
    kBtOutOfMemory = 6,
    kBtIndexUnknown = 7,
    kBtIndexExists = 8,
    kBtNotCurrent = 9,
    kBtShortRead = 10,
    kBtWriteFailed = 11,
    kBtSeekFailed = 12,
    kBtBadMagic = 15,
    kBtPageOfOtherIndex = 16,
    kBtNoRootPage = 17,
    kBtKeyPresent = 18,
};

// Once per process (the engine's one-time setup).
void BtreeInit();
int BtreeStatus();

// Record files.
RecFile* RecFileCreate(const char* path, const char* typeName, uint16_t recordSize);
RecFile* RecFileOpen(const char* path);
int RecFileClose(RecFile* file);
int RecFileRead(RecFile* file, uint32_t position);
// -2 when a unique key is there already, before anything is written;
// `uniqueKnownAbsent` when the caller has just found none of them.
int64_t RecFileInsert(RecFile* file, bool uniqueKnownAbsent = false);
int RecFileWriteAt(RecFile* file, uint32_t position);
int RecFileUpdate(RecFile* file, uint32_t position);
int RecFileDelete(RecFile* file, uint32_t position, bool toFreeList);
int RecFileFlush(RecFile* file);
int RecFileReadHeader(RecFile* file);
int RecFileWriteHeader(RecFile* file);
void RecFileSetSwapHook(RecFile* file, RecFileSwapHook hook);
// The record as last read, and the record being written.
uint8_t* RecFileReadBuffer(RecFile* file);
uint8_t* RecFileWriteBuffer(RecFile* file);
uint16_t RecFileRecordSize(const RecFile* file);
uint32_t RecFileLiveCount(const RecFile* file);
uint32_t RecFileFreeHead(const RecFile* file);

// Index files.
int BtreeCreateFile(const char* path, RecFile* file);
int BtreeOpenFile(const char* path, RecFile* file);
BtreeIndex* BtreeCreateIndex(const char* name, RecFile* file, BtreeKeyBuilder builder,
                             uint16_t keyLength, uint16_t leafKeyLength, uint32_t flags);
BtreeIndex* BtreeOpenIndex(const char* name, RecFile* file, BtreeKeyBuilder builder);
int BtreeCloseIndexes(RecFile* file);
// Reads every page of the record file's index file once: each is free, a
// descriptor of an open index, or a page of one that holds no more entries
// than its kind has room for. 0, or a status.
int BtreeCheckPages(RecFile* file);
int BtreeSelectFile(RecFile* file);
int BtreeSelectIndex(BtreeIndex* index);
BtreeIndex* BtreeCurrentIndex();
// Lowers the compare length for the next key operation only.
void BtreeSetCompareLength(int length);
int BtreeCompareLength();
int BtreeKeyOp(const uint8_t* key, int operation, uint32_t recordPosition);
int BtreeStep(BtreeIndex* index, int count);
int BtreeCheckUnique(RecFile* file, uint32_t position);
int BtreeCompare(const uint8_t* left, const uint8_t* right, int length);

// The walk position of an index: the record position of the current entry
// and the walk's last key.
uint32_t BtreeWalkRecord(const BtreeIndex* index);
const uint8_t* BtreeWalkKey(const BtreeIndex* index);
uint32_t BtreeEntryCount(const BtreeIndex* index);

// Pages kept in memory per open index file (tests use a small cache to
// exercise write-back).
void BtreeSetCacheSize(RecFile* file, uint32_t pages);

// Where a walk of an index stands: a walk that is remembered instead of
// repeated puts it back, so that the index is left as the walk leaves it.
struct BtreeWalkPlace {
    uint32_t page = 0;
    int slot = 0;
    uint32_t record = 0;
    uint8_t key[kBtreeMaxKey] = {};
};
BtreeWalkPlace BtreeGetWalkPlace(const BtreeIndex* index);
void BtreeSetWalkPlace(BtreeIndex* index, const BtreeWalkPlace& place);
// Changes with every insert and delete in the index, and no two indexes
// ever share one: the same stamp means the same keys.
uint64_t BtreeChangeStamp(const BtreeIndex* index);

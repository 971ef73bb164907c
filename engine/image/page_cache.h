// Write-back caches over the database's files: PageCache holds 1,024-byte
// pages of one index file, BlockCache 64 KiB blocks of one record file.
//
// PageCache:
//
// The index file is rewritten a page at a time on every key operation; the
// cache keeps the hot pages (the upper levels of every tree and the leaves a
// directory's entries fall into) in memory and writes dirty pages back when
// they are evicted and at every flush point (RecFileFlush, closing, selecting
// another record file), so that the file on disk is complete whenever anyone
// else may read it. Not thread-safe: the database runs on one thread.
//
// Evicted pages are written by a thread of the cache's own while the
// database goes on: an index of a large image is written out page by page
// many times over, and those writes were a large part of adding a file. A
// read of a page on its way to the file waits for it; a flush waits for all
// of them. A failed write fails every later call, so that no page that did
// not reach the file is read back from it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vcddb {

constexpr uint32_t kPageSize = 1024;
// Where a tree page names the tree it belongs to (4 bytes).
constexpr uint32_t kPageOwnerOffset = 12;

class PageCache {
public:
    explicit PageCache(size_t capacityPages = 8192);
    ~PageCache();
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    void Attach(int fd) {
        Settle();
        fd_ = fd;
    }
    // Waits until every page handed to the writing thread is in the file;
    // false when one could not be written. Before the file is read other
    // than through the cache, and before it is closed.
    bool Settle();
    // Copies the page at `pos` into out; false on a seek or short read.
    bool Read(uint32_t pos, uint8_t* out);
    // The cached page at `pos` (read in when missing), or null on a short
    // read; valid until the next call on the cache.
    const uint8_t* Get(uint32_t pos);
    // Takes a whole page; false when an eviction could not be written.
    bool Write(uint32_t pos, const uint8_t* in);
    // Writes every dirty page in file order; false on a write failure.
    bool Flush();
    // Drops every page (after Flush, when the file is closed).
    void Clear();
    void SetCapacity(size_t pages);
    size_t Capacity() const { return cap_; }

private:
    struct Slot {
        uint32_t pos = 0;
        bool dirty = false;
        int32_t prev = -1, next = -1;
    };
    int32_t Take(uint32_t pos, bool& ok);
    int32_t Lookup(uint32_t pos) const;
    void Unmap(int32_t s);
    void Touch(int32_t s);
    void Unlink(int32_t s);
    void PushFront(int32_t s);
    // Writes the dirty pages among `slots`, neighbours in the file with one
    // call, and marks them clean.
    bool WriteOut(std::vector<int32_t>& slots);
    // pread, after the pages of the range on their way to the file are there.
    bool ReadFile(uint8_t* out, size_t bytes, uint32_t pos, int64_t* got = nullptr);
    void WriteRuns();
    // Before the least recently used page is reused: writes it back together
    // with the dirty pages just above it in the list, so that eviction costs
    // one write per run of neighbouring pages instead of one per page.
    bool CleanTail();
    void Drop(int32_t s);
    void ReadAround(uint32_t pos);
    uint8_t* Data(int32_t s) { return data_.data() + size_t(s) * kPageSize; }

    int fd_ = -1;
    size_t cap_;
    std::vector<Slot> slots_;
    std::vector<uint8_t> data_;
    std::vector<int32_t> free_;
    std::vector<int32_t> slotOf_;  // by page number: its slot, or -1
    int32_t head_ = -1, tail_ = -1;  // most and least recently used
    int64_t lastMissRun_ = -2;
    std::vector<int32_t> batch_;
    std::vector<uint8_t> scratch_, around_;

    // Pages on their way to the file, in runs of neighbours.
    struct Run {
        uint32_t first = 0, pages = 0;
        std::unique_ptr<uint8_t[]> data;  // not cleared first: every byte is copied in
    };
    std::mutex mutex_;
    std::condition_variable queued_, written_;
    std::deque<Run> runs_;              // guarded by mutex_, oldest first
    std::vector<uint16_t> inFlight_;    // guarded by mutex_: runs holding each page
    bool writing_ = false;              // the thread holds a run
    bool failed_ = false;               // guarded by mutex_; sticks
    bool stop_ = false;
    std::thread writer_;
};

// A write-back cache over a file of fixed-size records that straddle pages
// (a record file): whole 64 KiB blocks are read and written, so that adding
// records and reading a directory's entries, which lie side by side, cost
// one system call per block instead of one or two per record. Each block
// writes back no more than the bytes that were read or written in it, so
// that the file on disk keeps its length. Written back when evicted and at
// every flush point (Flush); not thread-safe.
class BlockCache {
public:
    static constexpr uint32_t kBlockSize = 65536;
    explicit BlockCache(size_t capacityBlocks = 64);
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    void Attach(int fd) { fd_ = fd; }
    // Copies n bytes at pos; false on a read failure. Bytes the file does
    // not hold yet read as zeros.
    bool Read(uint64_t pos, size_t n, uint8_t* out);
    // Takes n bytes at pos; false when a block could not be read or written.
    bool Write(uint64_t pos, size_t n, const uint8_t* in);
    // Writes every dirty block in file order; false on a write failure.
    bool Flush();
    // Drops every block (after Flush).
    void Clear();

private:
    struct Block {
        uint64_t index = UINT64_MAX;
        uint32_t valid = 0;  // bytes from the start that the file holds
        bool dirty = false;
        uint64_t used = 0;   // last use, for eviction
        std::vector<uint8_t> data;
    };
    Block* Find(uint64_t index, bool& ok);
    bool WriteBack(Block& b);

    int fd_ = -1;
    size_t cap_;
    std::vector<Block> blocks_;
    uint64_t clock_ = 0;
    Block* last_ = nullptr;    // the block of the last call
    Block* before_ = nullptr;  // the one before it
};

}  // namespace vcddb

// A write-back cache of 1,024-byte pages over one index file.
//
// The index file is rewritten a page at a time on every key operation; the
// cache keeps the hot pages (the upper levels of every tree and the leaves a
// directory's entries fall into) in memory and writes dirty pages back when
// they are evicted and at every flush point (RecFileFlush, closing, selecting
// another record file), so that the file on disk is complete whenever anyone
// else may read it. Not thread-safe: the database runs on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vcddb {

constexpr uint32_t kPageSize = 1024;

class PageCache {
public:
    explicit PageCache(size_t capacityPages = 8192);
    ~PageCache() = default;
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    void Attach(int fd) { fd_ = fd; }
    // Copies the page at `pos` into out; false on a seek or short read.
    bool Read(uint32_t pos, uint8_t* out);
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
    void Unlink(int32_t s);
    void PushFront(int32_t s);
    bool WriteOut(int32_t s);
    uint8_t* Data(int32_t s) { return data_.data() + size_t(s) * kPageSize; }

    int fd_ = -1;
    size_t cap_;
    std::vector<Slot> slots_;
    std::vector<uint8_t> data_;
    std::vector<int32_t> free_;
    std::unordered_map<uint32_t, int32_t> map_;
    int32_t head_ = -1, tail_ = -1;  // most and least recently used
};

}  // namespace vcddb

#include "engine/image/page_cache.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vcddb {

PageCache::PageCache(size_t capacityPages) : cap_(std::max<size_t>(capacityPages, 4)) {}

void PageCache::SetCapacity(size_t pages) {
    Flush();
    Clear();
    cap_ = std::max<size_t>(pages, 4);
}

void PageCache::Unlink(int32_t s) {
    Slot& sl = slots_[s];
    if (sl.prev >= 0) slots_[sl.prev].next = sl.next; else head_ = sl.next;
    if (sl.next >= 0) slots_[sl.next].prev = sl.prev; else tail_ = sl.prev;
    sl.prev = sl.next = -1;
}

void PageCache::PushFront(int32_t s) {
    slots_[s].prev = -1;
    slots_[s].next = head_;
    if (head_ >= 0) slots_[head_].prev = s;
    head_ = s;
    if (tail_ < 0) tail_ = s;
}

bool PageCache::WriteOut(int32_t s) {
    Slot& sl = slots_[s];
    if (!sl.dirty) return true;
    if (pwrite(fd_, Data(s), kPageSize, off_t(sl.pos)) != ssize_t(kPageSize)) return false;
    sl.dirty = false;
    return true;
}

// A slot for a page that is not cached: a free one, a new one, or the least
// recently used one after writing it back.
int32_t PageCache::Take(uint32_t pos, bool& ok) {
    ok = true;
    int32_t s;
    if (!free_.empty()) {
        s = free_.back();
        free_.pop_back();
    } else if (slots_.size() < cap_) {
        s = int32_t(slots_.size());
        slots_.emplace_back();
        data_.resize(slots_.size() * kPageSize);
    } else {
        s = tail_;
        if (!WriteOut(s)) {
            ok = false;
            return -1;
        }
        Unlink(s);
        map_.erase(slots_[s].pos);
    }
    slots_[s].pos = pos;
    slots_[s].dirty = false;
    map_[pos] = s;
    PushFront(s);
    return s;
}

bool PageCache::Read(uint32_t pos, uint8_t* out) {
    auto it = map_.find(pos);
    if (it != map_.end()) {
        int32_t s = it->second;
        if (s != head_) {
            Unlink(s);
            PushFront(s);
        }
        memcpy(out, Data(s), kPageSize);
        return true;
    }
    if (pread(fd_, out, kPageSize, off_t(pos)) != ssize_t(kPageSize)) return false;
    bool ok;
    int32_t s = Take(pos, ok);
    if (s >= 0) memcpy(Data(s), out, kPageSize);
    return true;  // the page was read even when it could not be cached
}

bool PageCache::Write(uint32_t pos, const uint8_t* in) {
    auto it = map_.find(pos);
    int32_t s;
    if (it != map_.end()) {
        s = it->second;
        if (s != head_) {
            Unlink(s);
            PushFront(s);
        }
    } else {
        bool ok;
        s = Take(pos, ok);
        if (s < 0) return false;
    }
    memcpy(Data(s), in, kPageSize);
    slots_[s].dirty = true;
    return true;
}

bool PageCache::Flush() {
    std::vector<int32_t> dirty;
    for (int32_t s = 0; s < int32_t(slots_.size()); ++s)
        if (slots_[s].dirty) dirty.push_back(s);
    std::sort(dirty.begin(), dirty.end(),
              [this](int32_t a, int32_t b) { return slots_[a].pos < slots_[b].pos; });
    bool ok = true;
    for (int32_t s : dirty) ok = WriteOut(s) && ok;
    return ok;
}

void PageCache::Clear() {
    slots_.clear();
    data_.clear();
    data_.shrink_to_fit();
    free_.clear();
    map_.clear();
    head_ = tail_ = -1;
}

}  // namespace vcddb

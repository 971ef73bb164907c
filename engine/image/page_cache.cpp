#include "engine/image/page_cache.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vcddb {

PageCache::PageCache(size_t capacityPages) : cap_(std::max<size_t>(capacityPages, 4)) {}

PageCache::~PageCache() {
    if (!writer_.joinable()) return;
    Settle();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    queued_.notify_one();
    writer_.join();
}

bool PageCache::Settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    written_.wait(lock, [this] { return runs_.empty() && !writing_; });
    return !failed_;
}

// The writing thread: runs in the order they were queued, so that the last
// copy of a page queued twice is the one left in the file.
void PageCache::WriteRuns() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stop_ || !runs_.empty(); });
        if (runs_.empty()) return;
        Run run = std::move(runs_.front());
        runs_.pop_front();
        writing_ = true;
        bool skip = failed_;
        lock.unlock();
        bool ok = skip;
        if (!skip) {
            size_t bytes = size_t(run.pages) * kPageSize, done = 0;
            while (done < bytes) {
                ssize_t n = pwrite(fd_, run.data.get() + done, bytes - done, off_t(run.first + done));
                if (n <= 0) break;
                done += size_t(n);
            }
            ok = done == bytes;
        }
        lock.lock();
        if (!ok) failed_ = true;
        for (uint32_t k = 0; k < run.pages; ++k) --inFlight_[run.first / kPageSize + k];
        writing_ = false;
        written_.notify_all();
    }
}

bool PageCache::ReadFile(uint8_t* out, size_t bytes, uint32_t pos, int64_t* got) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto pending = [&] {
            size_t last = std::min(inFlight_.size(), (size_t(pos) + bytes + kPageSize - 1) / kPageSize);
            for (size_t i = pos / kPageSize; i < last; ++i)
                if (inFlight_[i]) return true;
            return false;
        };
        written_.wait(lock, [&] { return failed_ || !pending(); });
        if (failed_) return false;
    }
    ssize_t n = pread(fd_, out, bytes, off_t(pos));
    if (got) *got = n;
    return n == ssize_t(bytes);
}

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

int32_t PageCache::Lookup(uint32_t pos) const {
    size_t i = pos / kPageSize;
    if (i >= slotOf_.size()) return -1;
    int32_t s = slotOf_[i];
    return s >= 0 && slots_[size_t(s)].pos == pos ? s : -1;
}

void PageCache::Unmap(int32_t s) {
    size_t i = slots_[size_t(s)].pos / kPageSize;
    if (i < slotOf_.size() && slotOf_[i] == s) slotOf_[i] = -1;
}

void PageCache::Touch(int32_t s) {
    if (s != head_) {
        Unlink(s);
        PushFront(s);
    }
}

bool PageCache::WriteOut(std::vector<int32_t>& slots) {
    std::sort(slots.begin(), slots.end(), [this](int32_t a, int32_t b) { return slots_[a].pos < slots_[b].pos; });
    constexpr size_t kMaxQueued = 8;   // runs waiting for the thread, at most
    constexpr size_t kMaxRun = 256;    // pages per run
    std::unique_lock<std::mutex> lock(mutex_);
    if (!writer_.joinable()) writer_ = std::thread([this] { WriteRuns(); });
    for (size_t i = 0; i < slots.size();) {
        size_t n = 0;
        uint32_t first = slots_[slots[i]].pos;
        while (i + n < slots.size() && n < kMaxRun && slots_[slots[i + n]].pos == first + n * kPageSize) ++n;
        written_.wait(lock, [this] { return failed_ || runs_.size() < kMaxQueued; });
        if (failed_) return false;
        Run run;
        run.first = first;
        run.pages = uint32_t(n);
        run.data.reset(new uint8_t[n * kPageSize]);
        size_t top = first / kPageSize + n;
        if (inFlight_.size() < top) inFlight_.resize(std::max(top, inFlight_.size() * 2), 0);
        for (size_t j = 0; j < n; ++j) {
            memcpy(run.data.get() + j * kPageSize, Data(slots[i + j]), kPageSize);
            slots_[slots[i + j]].dirty = false;
            ++inFlight_[first / kPageSize + j];
        }
        runs_.push_back(std::move(run));
        queued_.notify_one();
        i += n;
    }
    return !failed_;
}

bool PageCache::CleanTail() {
    if (!slots_[tail_].dirty) return true;
    constexpr size_t kBatch = 512;
    batch_.clear();
    for (int32_t s = tail_; s >= 0 && batch_.size() < kBatch; s = slots_[s].prev)
        if (slots_[s].dirty) batch_.push_back(s);
    return WriteOut(batch_) && !slots_[tail_].dirty;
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
        if (!CleanTail()) {
            ok = false;
            return -1;
        }
        Unlink(s);
        Unmap(s);
    }
    slots_[s].pos = pos;
    slots_[s].dirty = false;
    size_t i = pos / kPageSize;
    if (i >= slotOf_.size()) slotOf_.resize(std::max(i + 1, slotOf_.size() * 2), -1);
    slotOf_[i] = s;
    PushFront(s);
    return s;
}

// A missing page comes in with the pages around it, in one read: a walk
// along a directory's leaves finds its next leaves among them, since the
// leaves of one directory were split off one after the other. Pages already
// cached keep their contents; the page asked for goes in last, so that it is
// the most recently used.
void PageCache::ReadAround(uint32_t pos) {
    constexpr uint32_t kRunPages = 16;
    if (cap_ < 64 * kRunPages) return;  // a small cache would evict its own run
    // Only when misses come near each other: under random inserts the run
    // would cost a 16-page copy per miss and push out pages still in use.
    int64_t run = pos / (kRunPages * kPageSize);
    bool near = run >= lastMissRun_ - 1 && run <= lastMissRun_ + 1;
    lastMissRun_ = run;
    if (!near) return;
    uint32_t first = pos / (kRunPages * kPageSize) * (kRunPages * kPageSize);
    around_.resize(size_t(kRunPages) * kPageSize);
    int64_t got = 0;
    ReadFile(around_.data(), around_.size(), first, &got);
    if (got <= 0) return;
    uint32_t pages = uint32_t(got) / kPageSize;
    auto take = [&](uint32_t k) {
        uint32_t at = first + k * kPageSize;
        if (Lookup(at) >= 0) return;
        bool ok;
        int32_t s = Take(at, ok);
        if (s >= 0) memcpy(Data(s), around_.data() + size_t(k) * kPageSize, kPageSize);
    };
    uint32_t self = (pos - first) / kPageSize;
    if (self >= pages) return;
    // The trees of one file grow side by side, so a run holds pages of all
    // of them: only the pages of the same tree as the one asked for (the
    // owner in the page header) are likely to be asked for next; the
    // others would cost a copy each and push out pages still in use.
    const uint8_t* runData = around_.data();
    const uint8_t* owner = runData + size_t(self) * kPageSize + kPageOwnerOffset;
    for (uint32_t k = 0; k < pages; ++k)
        if (k != self && memcmp(runData + size_t(k) * kPageSize + kPageOwnerOffset, owner, 4) == 0) take(k);
    take(self);
}

bool PageCache::Read(uint32_t pos, uint8_t* out) {
    if (int32_t s = Lookup(pos); s < 0 && pos % kPageSize == 0) ReadAround(pos);
    if (int32_t s = Lookup(pos); s >= 0) {
        Touch(s);
        memcpy(out, Data(s), kPageSize);
        return true;
    }
    if (!ReadFile(out, kPageSize, pos)) return false;
    bool ok;
    int32_t s = Take(pos, ok);
    if (s >= 0) memcpy(Data(s), out, kPageSize);
    return true;  // the page was read even when it could not be cached
}

const uint8_t* PageCache::Get(uint32_t pos) {
    if (int32_t s = Lookup(pos); s < 0 && pos % kPageSize == 0) ReadAround(pos);
    if (int32_t s = Lookup(pos); s >= 0) {
        Touch(s);
        return Data(s);
    }
    bool ok;
    int32_t s = Take(pos, ok);
    if (s < 0) {
        // No slot could be freed: read into the scratch page instead.
        scratch_.resize(kPageSize);
        if (!ReadFile(scratch_.data(), kPageSize, pos)) return nullptr;
        return scratch_.data();
    }
    if (!ReadFile(Data(s), kPageSize, pos)) {
        Drop(s);
        return nullptr;
    }
    return Data(s);
}

bool PageCache::Write(uint32_t pos, const uint8_t* in) {
    int32_t s = Lookup(pos);
    if (s >= 0) {
        Touch(s);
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
    batch_.clear();
    for (int32_t s = 0; s < int32_t(slots_.size()); ++s)
        if (slots_[s].dirty) batch_.push_back(s);
    bool ok = WriteOut(batch_);
    return Settle() && ok;
}

// Gives back a slot taken for a page that could not be read.
void PageCache::Drop(int32_t s) {
    Unlink(s);
    Unmap(s);
    slots_[s].dirty = false;
    free_.push_back(s);
}

void PageCache::Clear() {
    Settle();
    slots_.clear();
    data_.clear();
    data_.shrink_to_fit();
    free_.clear();
    slotOf_.clear();
    slotOf_.shrink_to_fit();
    head_ = tail_ = -1;
}

BlockCache::BlockCache(size_t capacityBlocks) : cap_(std::max<size_t>(capacityBlocks, 2)) {
    blocks_.reserve(cap_);  // blocks never move: last_ points into them
}

bool BlockCache::WriteBack(Block& b) {
    if (!b.dirty) return true;
    off_t at = off_t(b.index * kBlockSize);
    for (uint32_t done = 0; done < b.valid;) {
        ssize_t n = pwrite(fd_, b.data.data() + done, b.valid - done, at + off_t(done));
        if (n <= 0) return false;
        done += uint32_t(n);
    }
    b.dirty = false;
    return true;
}

// The block `index`, read in when missing; ok false on a failure.
BlockCache::Block* BlockCache::Find(uint64_t index, bool& ok) {
    ok = true;
    if (last_ && last_->index == index) {
        last_->used = ++clock_;
        return last_;
    }
    // An add reads its directory's record and writes the new one at the
    // end, one block and another in turn.
    Block* b = before_ && before_->index == index ? before_ : nullptr;
    for (size_t i = 0; !b && i < blocks_.size(); ++i)
        if (blocks_[i].index == index) b = &blocks_[i];
    if (!b) {
        if (blocks_.size() < cap_) {
            blocks_.emplace_back();
            b = &blocks_.back();
            b->data.resize(kBlockSize);
        } else {
            b = &blocks_[0];
            for (Block& x : blocks_)
                if (x.used < b->used) b = &x;
            if (!WriteBack(*b)) {
                ok = false;
                return nullptr;
            }
        }
        b->index = UINT64_MAX;
        uint32_t got = 0;
        off_t at = off_t(index * kBlockSize);
        while (got < kBlockSize) {
            ssize_t n = pread(fd_, b->data.data() + got, kBlockSize - got, at + off_t(got));
            if (n < 0) {
                ok = false;
                return nullptr;
            }
            if (n == 0) break;
            got += uint32_t(n);
        }
        memset(b->data.data() + got, 0, kBlockSize - got);
        b->index = index;
        b->valid = got;
        b->dirty = false;
    }
    b->used = ++clock_;
    if (b != last_) before_ = last_;
    last_ = b;
    return b;
}

bool BlockCache::Read(uint64_t pos, size_t n, uint8_t* out) {
    while (n) {
        bool ok;
        Block* b = Find(pos / kBlockSize, ok);
        if (!b) return false;
        size_t at = size_t(pos % kBlockSize), k = std::min<size_t>(n, kBlockSize - at);
        memcpy(out, b->data.data() + at, k);
        out += k;
        pos += k;
        n -= k;
    }
    return true;
}

bool BlockCache::Write(uint64_t pos, size_t n, const uint8_t* in) {
    while (n) {
        bool ok;
        Block* b = Find(pos / kBlockSize, ok);
        if (!b) return false;
        size_t at = size_t(pos % kBlockSize), k = std::min<size_t>(n, kBlockSize - at);
        memcpy(b->data.data() + at, in, k);
        b->valid = std::max<uint32_t>(b->valid, uint32_t(at + k));
        b->dirty = true;
        in += k;
        pos += k;
        n -= k;
    }
    return true;
}

bool BlockCache::Flush() {
    std::vector<Block*> dirty;
    for (Block& b : blocks_)
        if (b.dirty) dirty.push_back(&b);
    std::sort(dirty.begin(), dirty.end(), [](const Block* a, const Block* b) { return a->index < b->index; });
    bool ok = true;
    for (Block* b : dirty) ok = WriteBack(*b) && ok;
    return ok;
}

void BlockCache::Clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    blocks_.reserve(cap_);
    last_ = before_ = nullptr;
}

}  // namespace vcddb

/*
 * Keeps records in one byte vector, `slots`, addressed by index times slotSize. In a pool the free
 * slots carry the free list in their own bytes: appending pops firstFree, removal pushes onto it,
 * and lookups test the slot's markers. In an ordered table indexes 0 to used - 1 are live and no
 * markers are used. Saving writes an encoded header and then the whole vector; loading checks the
 * header, and a pool's list, before returning a table. Created and loaded tables belong to the
 * caller, who releases them with VcdTableFree.
 */
#include "engine/image/vcd_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "engine/core/port.h"
#include "engine/image/db_bytes.h"

using namespace vcddb;

namespace {

// A pool record must not hold 0xFFFF at both offset 0 and offset 8, or it counts as free. A record
// of 8 bytes or fewer leaves the second marker standing, so its first 16 bits alone must differ
// from 0xFFFF.
bool SlotFree(const VcdTable* t, uint32_t i) {
    const uint8_t* s = t->slots.data() + size_t(i) * t->slotSize;
    return GetLE16(s) == 0xFFFF && GetLE16(s + 8) == 0xFFFF;
}

// The link at offset 4 is a slot index, with -1 ending the list.
void MarkFree(VcdTable* t, uint32_t i, int32_t next) {
    uint8_t* s = t->slots.data() + size_t(i) * t->slotSize;
    memset(s, 0, t->slotSize);
    PutLE16(s, 0xFFFF);
    PutLE32(s + 4, uint32_t(next));
    PutLE16(s + 8, 0xFFFF);
}

// Chains the slots from `from` to capacity - 1 in order, ending in `tail`.
void ChainFree(VcdTable* t, uint32_t from, int32_t tail) {
    // With capacity 3, from 0 and tail -1 the links become 0 to 1, 1 to 2, 2 to -1.
    for (uint32_t i = from; i < t->capacity; ++i)
        MarkFree(t, i, i + 1 < t->capacity ? int32_t(i + 1) : tail);
}

// A pool gets three spare slots plus one for each full 65,536 bytes of records: 1000 slots of 100
// bytes give 1000 + 1 + 3 = 1004. Spares lie past capacity and stay off the free list.
uint32_t Allocated(uint32_t capacity, uint16_t slotSize, uint16_t kind) {
    if (kind != kVcdTablePool) return capacity;
    return capacity + uint32_t(uint64_t(capacity) * slotSize / 65536) + 3;
}

// The offsets must match those VcdTableLoadAt reads; it also requires both 0xFFFF marks, at 0 and
// 28.
void EncodeHeader(const VcdTable* t, uint8_t* h) {
    memset(h, 0, kVcdTableHeader);
    PutLE16(h, 0xFFFF);
    PutLE16(h + 2, t->slotSize);
    PutLE32(h + 4, t->capacity);
    PutLE32(h + 8, t->used);
    PutLE32(h + 12, t->allocated);
    PutLE32(h + 16, uint32_t(t->firstFree));
    PutLE32(h + 20, t->initialCapacity);
    PutLE16(h + 24, t->kind);
    PutLE16(h + 26, t->copyBytes);
    PutLE16(h + 28, 0xFFFF);
}

// A short write counts as a failure.
int WriteAll(int fd, const void* buf, size_t n, uint64_t at) {
    return pwrite(fd, buf, n, off_t(at)) == ssize_t(n) ? 0 : -1;
}

}  // namespace

VcdTable* VcdTableCreate(uint32_t capacity, uint32_t recordSize, uint16_t kind) {
    // Bit 4 is dropped before the kind is judged, so 5 becomes a pool; whatever is not 1 after
    // that becomes ordered.
    if (kind & 4) kind &= 3;
    if (kind != kVcdTablePool) kind = kVcdTableOrdered;
    uint32_t slot = (recordSize + 1) & ~1u;
    // The free markers and the link reach up to byte 9 of a slot, so smaller pool records get a
    // wider slot.
    if (kind == kVcdTablePool && slot < 12) slot = 12;
    if (slot == 0 || slot > 0xFFFF) return nullptr;
    auto* t = new (std::nothrow) VcdTable;
    if (!t) return nullptr;
    t->slotSize = uint16_t(slot);
    // Record sizes are rounded up to even, so a 5-byte record is copied as 6 bytes; callers must
    // supply and receive that many.
    t->copyBytes = uint16_t((recordSize + 1) & ~1u);
    t->capacity = t->initialCapacity = capacity;
    t->kind = kind;
    t->allocated = Allocated(capacity, t->slotSize, kind);
    try {
        t->slots.assign(size_t(t->allocated) * slot, 0);
    } catch (const std::bad_alloc&) {
        delete t;
        return nullptr;
    }
    if (kind == kVcdTablePool) {
        ChainFree(t, 0, -1);
        t->firstFree = capacity ? 0 : -1;
    }
    return t;
}

// Growing may move the vector, so pointers from VcdTableItem do not survive this call. A failed
// allocation returns -1 with the table unchanged.
int VcdTableExpand(VcdTable* t, uint32_t extra) {
    uint32_t old = t->capacity;
    uint32_t cap = old + extra;
    uint32_t alloc = Allocated(cap, t->slotSize, t->kind);
    try {
        t->slots.resize(size_t(alloc) * t->slotSize, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Must precede ChainFree, which links slots up to t->capacity.
    t->capacity = cap;
    t->allocated = alloc;
    if (t->kind == kVcdTablePool && extra) {
        // The new slots go behind the existing free list.
        ChainFree(t, old, -1);
        if (t->firstFree < 0) {
            t->firstFree = int32_t(old);
        } else {
            // Finds the last free slot and links it to the first new one: if slot 2 is the only
            // free one of 4, adding 2 gives the list 2, 4, 5.
            int32_t i = t->firstFree;
            for (;;) {
                int32_t next = int32_t(GetLE32(t->slots.data() + size_t(i) * t->slotSize + 4));
                if (next < 0) break;
                i = next;
            }
            PutLE32(t->slots.data() + size_t(i) * t->slotSize + 4, old);
        }
    }
    return 0;
}

void VcdTableFree(VcdTable* t) { delete t; }

int32_t VcdTableAppend(VcdTable* t, const void* record) {
    if (t->kind == kVcdTablePool) {
        if (t->firstFree < 0 || uint32_t(t->firstFree) >= t->capacity) return -1;
        int32_t i = t->firstFree;
        uint8_t* s = t->slots.data() + size_t(i) * t->slotSize;
        // The link is read first because the record copied next may overwrite it.
        t->firstFree = int32_t(GetLE32(s + 4));
        memcpy(s, record, t->copyBytes);
        ++t->used;
        return i;
    }
    return VcdTableInsertAt(t, record, t->used);
}

// Accepts index == used, which appends. With 5 records, inserting at 2 moves records 2-4 to 3-5,
// so indexes held for them go stale.
int32_t VcdTableInsertAt(VcdTable* t, const void* record, uint32_t index) {
    if (t->kind != kVcdTableOrdered || t->used >= t->capacity || index > t->used) return -1;
    uint8_t* base = t->slots.data();
    memmove(base + size_t(index + 1) * t->slotSize, base + size_t(index) * t->slotSize,
            size_t(t->used - index) * t->slotSize);
    memcpy(base + size_t(index) * t->slotSize, record, t->copyBytes);
    ++t->used;
    return int32_t(index);
}

int VcdTableRemove(VcdTable* t, uint32_t index) {
    if (t->kind == kVcdTablePool) {
        // Refusing a slot that is already free keeps it from entering the list twice.
        if (index >= t->capacity || SlotFree(t, index)) return -1;
        MarkFree(t, index, t->firstFree);
        t->firstFree = int32_t(index);
        --t->used;
        return 0;
    }
    if (index >= t->used) return -1;
    uint8_t* base = t->slots.data();
    // Closes the gap; the last slot keeps its old bytes, which are still saved with the table.
    memmove(base + size_t(index) * t->slotSize, base + size_t(index + 1) * t->slotSize,
            size_t(t->used - index - 1) * t->slotSize);
    --t->used;
    return 0;
}

const uint8_t* VcdTableItem(const VcdTable* t, int32_t index) {
    if (index < 0) return nullptr;
    if (t->kind == kVcdTablePool) {
        if (uint32_t(index) >= t->capacity || SlotFree(t, uint32_t(index))) return nullptr;
    } else if (uint32_t(index) >= t->used) {
        return nullptr;
    }
    return t->slots.data() + size_t(index) * t->slotSize;
}
uint8_t* VcdTableItem(VcdTable* t, int32_t index) {
    return const_cast<uint8_t*>(VcdTableItem(static_cast<const VcdTable*>(t), index));
}

// Start with -1 and pass back each result until -1 returns. Pools are walked in index order, not
// in free-list order.
int32_t VcdTableNext(const VcdTable* t, int32_t index) {
    uint32_t end = t->kind == kVcdTablePool ? t->capacity : t->used;
    for (uint32_t i = uint32_t(index + 1); i < end; ++i)
        if (t->kind != kVcdTablePool || !SlotFree(t, i)) return int32_t(i);
    return -1;
}

int VcdTableCopyOut(const VcdTable* t, void* out, int32_t index) {
    const uint8_t* s = VcdTableItem(t, index);
    if (!s) return -1;
    memcpy(out, s, t->copyBytes);
    return 0;
}

// Counts spare slots too: a pool of 10 slots of 16 bytes allocates 13, giving 36 + 208 = 244.
uint32_t VcdTableFileSize(const VcdTable* t) {
    return kVcdTableHeader + uint32_t(t->slotSize) * t->allocated;
}

namespace {
// A pool from a file: its free list runs through free slots only, each
// once, and together with the used slots accounts for the whole capacity;
// anything else would hand out a used slot or walk forever.
bool PoolIsSound(const VcdTable* t) {
    if (t->slotSize < 12) return false;
    uint32_t live = 0;
    for (uint32_t i = 0; i < t->capacity; ++i) live += !SlotFree(t, i);
    if (live != t->used) return false;
    uint32_t steps = 0;
    for (int32_t i = t->firstFree; i != -1; ++steps) {
        // The step limit stops a circular list: with capacity 4 and 1 used, a fourth step fails.
        if (i < 0 || uint32_t(i) >= t->capacity || steps >= t->capacity - t->used || !SlotFree(t, uint32_t(i)))
            return false;
        i = int32_t(GetLE32(t->slots.data() + size_t(i) * t->slotSize + 4));
    }
    // A list that ends early has lost free slots and is refused as well.
    return steps == t->capacity - t->used;
}

int WriteTable(const VcdTable* t, int fd, uint64_t at) {
    uint8_t h[kVcdTableHeader];
    EncodeHeader(t, h);
    if (WriteAll(fd, h, sizeof h, at)) return -1;
    return WriteAll(fd, t->slots.data(), t->slots.size(), at + kVcdTableHeader);
}
}  // namespace

int VcdTableSave(const VcdTable* t, const char* path) {
    int fd = PortOpenFile(path, 0x102);
    if (fd < 0) return -1;
    int r = WriteTable(t, fd, 0);
    PortCloseFile(fd);
    return r;
}

int VcdTableSaveSlot(const VcdTable* t, const char* path, int handle, const void* trailer,
                     uint32_t trailerSize, uint32_t slot) {
    int fd = handle >= 0 ? handle : PortOpenFile(path, 0x102);
    if (fd < 0) return -1;
    // The stride comes from this table's own size, so tables sharing a file need equal file and
    // trailer sizes. A 196-byte table with a 20-byte trailer puts slot 3 at 648.
    uint64_t stride = uint64_t(VcdTableFileSize(t)) + trailerSize;
    uint64_t at = stride * slot;
    if (WriteTable(t, fd, at) || (trailerSize && WriteAll(fd, trailer, trailerSize, at + VcdTableFileSize(t)))) {
        // Only a file opened here is closed on failure; a handle passed in stays with the caller.
        if (handle < 0) PortCloseFile(fd);
        return -1;
    }
    return fd;
}

VcdTable* VcdTableLoadAt(int fd, uint64_t at, void* trailer, uint32_t trailerSize) {
    uint8_t h[kVcdTableHeader];
    if (pread(fd, h, sizeof h, off_t(at)) != ssize_t(sizeof h)) return nullptr;
    if (GetLE16(h) != 0xFFFF || GetLE16(h + 28) != 0xFFFF) return nullptr;
    auto* t = new (std::nothrow) VcdTable;
    if (!t) return nullptr;
    t->slotSize = GetLE16(h + 2);
    t->capacity = GetLE32(h + 4);
    t->used = GetLE32(h + 8);
    t->allocated = GetLE32(h + 12);
    t->firstFree = int32_t(GetLE32(h + 16));
    t->initialCapacity = GetLE32(h + 20);
    t->kind = GetLE16(h + 24) == kVcdTablePool ? kVcdTablePool : kVcdTableOrdered;
    t->copyBytes = GetLE16(h + 26);
    size_t bytes = size_t(t->allocated) * t->slotSize;
    // These checks come before the resize and the reads, since the sizes are taken from the file.
    if (t->slotSize == 0 || t->copyBytes > t->slotSize || t->capacity > t->allocated ||
        t->used > t->capacity || bytes > (size_t(1) << 31)) {
        delete t;
        return nullptr;
    }
    t->slots.resize(bytes);
    // The trailer is read before the pool check, so it may be filled even when the result is null.
    if (pread(fd, t->slots.data(), bytes, off_t(at + kVcdTableHeader)) != ssize_t(bytes) ||
        (trailerSize &&
         pread(fd, trailer, trailerSize, off_t(at + kVcdTableHeader + bytes)) != ssize_t(trailerSize)) ||
        (t->kind == kVcdTablePool && !PoolIsSound(t))) {
        delete t;
        return nullptr;
    }
    return t;
}

VcdTable* VcdTableLoad(const char* path) {
    int fd = PortOpenFile(path, 0x10);
    if (fd < 0) return nullptr;
    VcdTable* t = VcdTableLoadAt(fd, 0, nullptr, 0);
    PortCloseFile(fd);
    return t;
}

// slotBytes must equal the stride VcdTableSaveSlot used, trailer included. Unlike saving, a file
// opened here is closed again even on success.
VcdTable* VcdTableLoadSlot(const char* path, int handle, void* trailer, uint32_t trailerSize,
                           uint32_t slot, uint32_t slotBytes) {
    int fd = handle >= 0 ? handle : PortOpenFile(path, 0x10);
    if (fd < 0) return nullptr;
    VcdTable* t = VcdTableLoadAt(fd, uint64_t(slotBytes) * slot, trailer, trailerSize);
    if (handle < 0) PortCloseFile(fd);
    return t;
}

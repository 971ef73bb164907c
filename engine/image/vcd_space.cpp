/*
 * Keeps the ordered list of extents that makes up an image and works out where each one starts. An
 * extent stores no offset: its place is the start sector plus the space of all extents before it,
 * so order in the table is the layout. Edits go through add, update and remove, which either patch
 * the id map and the prefix sums or mark them stale; lookups and offset queries rebuild what is
 * stale first. Assigning copies the offsets into one process-wide cache, which then answers
 * ordinary offset queries until it is freed.
 */
#include "engine/image/vcd_space.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/error_stack.h"
#include "engine/core/port.h"
#include "engine/image/db_bytes.h"

using namespace vcddb;

namespace {

// Each is pushed on entry and popped on success, so a failing call leaves its mark on the error
// stack beneath the error code.
constexpr uint32_t kMarkCreate = 116, kMarkSave = 117, kMarkLoad = 118, kMarkOffset = 119,
                   kMarkOffsetAt = 121;

int Failed(uint32_t code) {
    VcdErrPush(code);
    return -1;
}

VcdExtent At(const VcdSpaceTable* s, uint32_t i) {
    return VcdExtentDecode(VcdTableItem(s->extents, int32_t(i)));
}

// The two sizes are rounded up separately because the second part starts on its own sector: 1 and
// 1 bytes take two sectors, not one.
int64_t SpaceOfExtent(const VcdExtent& e, uint32_t ss) {
    return int64_t(VcdSpaceOf(e.size, e.flags, ss) + VcdSpaceOf(e.secondSize, e.flags, ss));
}

// Extents with a negative directory get an index entry but belong to no directory list.
void Reindex(VcdSpaceTable* s) {
    if (s->indexed) return;
    s->indexOf.clear();
    s->idsOfDir.clear();
    for (uint32_t i = 0; i < s->extents->used; ++i) {
        VcdExtent e = At(s, i);
        s->indexOf[e.id] = i;
        if (e.directory >= 0) s->idsOfDir[e.directory].push_back(e.id);
    }
    s->indexed = true;
}

// k & (~k + 1) is the lowest set bit of k, and adding it leads to the next slot whose sum covers
// this extent. Index 4 in a table of 16 touches slots 5, 6, 8 and 16. The sums must be current, so
// callers check summed first.
void FenAdd(VcdSpaceTable* s, uint32_t i, int64_t delta) {
    for (size_t k = i + 1; k < s->fenwick.size(); k += k & (~k + 1)) s->fenwick[k] += delta;
}
// Removing the lowest set bit each time joins disjoint ranges: a count of 6 adds slot 6 (extents 5
// and 6) and slot 4 (the first four).
int64_t FenPrefix(const VcdSpaceTable* s, uint32_t count) {  // sum of the first count extents
    int64_t sum = 0;
    for (size_t k = count; k > 0; k -= k & (~k + 1)) sum += s->fenwick[k];
    return sum;
}
void Resum(VcdSpaceTable* s) {
    if (s->summed) return;
    // Sized by capacity rather than use, so later appends find their slot already there, holding
    // zero.
    size_t n = s->extents->capacity + 1;
    s->fenwick.assign(n, 0);
    for (uint32_t i = 0; i < s->extents->used; ++i) s->fenwick[i + 1] = SpaceOfExtent(At(s, i), s->sectorSize);
    for (size_t k = 1; k < n; ++k) {  // linear-time build
        // A parent always has a higher number, so each slot is complete by the time it is passed
        // on.
        size_t parent = k + (k & (~k + 1));
        if (parent < n) s->fenwick[parent] += s->fenwick[k];
    }
    s->summed = true;
}

// Gaps between the fields stay zero from the memset. The handle is written too, but loading does
// not read it back.
void EncodeSpaceHeader(const VcdSpaceTable* s, uint8_t* h) {
    memset(h, 0, kVcdSpaceHeader);
    PutLE16(h, s->flags);
    PutLE32(h + 4, s->bytesInUse);
    PutLE32(h + 8, s->capacitySectors);
    PutLE32(h + 12, s->extentCapacity);
    PutLE32(h + 16, s->startSector);
    PutLE16(h + 20, s->sessionSlot);
    PutLE32(h + 24, uint32_t(s->handle));
    // 28: the extent table's address in memory; no meaning on disk.
}

struct OffsetCache {
    bool active = false;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    std::unordered_map<uint32_t, uint32_t> byId;
} g_offsets;

}  // namespace

// The 16-byte record: a directory of -1 is stored as 0xFFFF and comes back as -1 through the
// int16_t cast in the decoder.
void VcdExtentEncode(const VcdExtent& e, uint8_t* p) {
    PutLE32(p, e.id);
    PutLE32(p + 4, e.size);
    PutLE16(p + 8, uint16_t(e.directory));
    PutLE16(p + 10, e.flags);
    PutLE32(p + 12, e.secondSize);
}

VcdExtent VcdExtentDecode(const uint8_t* p) {
    VcdExtent e;
    e.id = GetLE32(p);
    e.size = GetLE32(p + 4);
    e.directory = int16_t(GetLE16(p + 8));
    e.flags = GetLE16(p + 10);
    e.secondSize = GetLE32(p + 12);
    return e;
}

// Flag 0x400 means the data takes no space, and 0x200 wins over 0x100 when both are set. The unit
// sets how many bytes fill one sector, while sectorSize is what that sector costs in the image:
// 5000 bytes at unit 2048 make 3 sectors, so 6144 bytes at 2048 or 7056 at 2352.
uint64_t VcdSpaceOf(uint32_t bytes, uint16_t flags, uint32_t sectorSize) {
    if (flags & 0x400) return 0;
    uint32_t unit = (flags & 0x200) ? 2352 : (flags & 0x100) ? 2336 : 2048;
    return (uint64_t(bytes) + unit - 1) / unit * sectorSize;
}

VcdSpaceTable* VcdSpaceCreate(uint16_t slot) {
    VcdErrPush(kMarkCreate);
    auto* s = new (std::nothrow) VcdSpaceTable;
    if (s) s->extents = VcdTableCreate(kDefaultExtentCapacity, kVcdExtentSize, kVcdTableOrdered);
    if (!s || !s->extents) {
        delete s;
        VcdErrPush(1);
        return nullptr;
    }
    s->sessionSlot = slot;
    // An empty table matches its empty maps, so the first appends can maintain them directly.
    s->indexed = true;
    VcdErrPop();
    return s;
}

void VcdSpaceFree(VcdSpaceTable* s) {
    if (!s) return;
    if (s->handle >= 0) PortCloseFile(s->handle);
    VcdTableFree(s->extents);
    delete s;
}

int VcdSpaceExpand(VcdSpaceTable* s, uint32_t extra) {
    if (VcdTableExpand(s->extents, extra)) return Failed(1);
    s->extentCapacity += extra;
    // The prefix sums are as long as the old capacity, and FenAdd would silently skip extents
    // beyond it. The id map stays valid because no extent moves.
    s->summed = false;
    return 0;
}

// Returns the index of the new extent, or -1 when the table is full. A negative position, or one
// at or past the end, appends.
int VcdSpaceAdd(VcdSpaceTable* s, uint32_t id, uint32_t size, uint32_t secondSize, int16_t directory,
                uint16_t flags, int32_t position) {
    if (s->extents->used >= s->extents->capacity) return Failed(16);
    VcdExtent e{id, size, directory, flags, secondSize};
    uint8_t rec[kVcdExtentSize];
    VcdExtentEncode(e, rec);
    bool append = position < 0 || uint32_t(position) >= s->extents->used;
    int32_t i = append ? VcdTableAppend(s->extents, rec) : VcdTableInsertAt(s->extents, rec, uint32_t(position));
    if (i < 0) return Failed(16);
    s->bytesInUse += size + secondSize;
    if (append) {
        if (s->indexed) {
            s->indexOf[id] = uint32_t(i);
            if (directory >= 0) s->idsOfDir[directory].push_back(id);
        }
        // The slot's own share is still zero here, so the whole space of the extent is the change.
        if (s->summed) FenAdd(s, uint32_t(i), SpaceOfExtent(e, s->sectorSize));
    } else {
        s->indexed = s->summed = false;  // everything behind it moved
    }
    return i;
}

int32_t VcdSpaceFind(VcdSpaceTable* s, uint32_t id) {
    Reindex(s);
    auto it = s->indexOf.find(id);
    return it == s->indexOf.end() ? -1 : int32_t(it->second);
}

int VcdSpaceUpdate(VcdSpaceTable* s, uint32_t id, uint32_t size, uint32_t secondSize, uint16_t flags) {
    int32_t i = VcdSpaceFind(s, id);
    if (i <= 0) return Failed(20);  // missing, or the system area, which never changes
    uint8_t* rec = VcdTableItem(s->extents, i);
    VcdExtent e = VcdExtentDecode(rec);
    // Taken before the sizes and flags change, since the prefix sums need only the difference.
    int64_t before = SpaceOfExtent(e, s->sectorSize);
    s->bytesInUse -= e.size + e.secondSize;
    e.size = size;
    e.secondSize = secondSize;
    // Zero keeps the old flags.
    if (flags) e.flags = flags;
    s->bytesInUse += e.size + e.secondSize;
    VcdExtentEncode(e, rec);
    if (s->summed) FenAdd(s, uint32_t(i), SpaceOfExtent(e, s->sectorSize) - before);
    return 0;
}

// Only removing the last extent keeps the maps and sums; any other removal shifts the indexes
// behind it.
int VcdSpaceRemove(VcdSpaceTable* s, uint32_t index) {
    if (index >= s->extents->used) return Failed(20);
    VcdExtent e = At(s, index);
    s->bytesInUse -= e.size + e.secondSize;
    VcdTableRemove(s->extents, index);
    if (index == s->extents->used) {
        // The last extent: nothing moved.
        if (s->indexed) {
            s->indexOf.erase(e.id);
            auto it = s->idsOfDir.find(e.directory);
            if (it != s->idsOfDir.end()) {
                auto& v = it->second;
                v.erase(std::remove(v.begin(), v.end(), e.id), v.end());
            }
        }
        if (s->summed) FenAdd(s, index, -SpaceOfExtent(e, s->sectorSize));
    } else {
        s->indexed = s->summed = false;
    }
    return 0;
}

int VcdSpaceItem(const VcdSpaceTable* s, int32_t index, VcdExtent* out) {
    if (index < 0 || uint32_t(index) >= s->extents->used) return Failed(20);
    *out = At(s, uint32_t(index));
    return 0;
}

int32_t VcdSpaceNext(const VcdSpaceTable* s, int32_t index) { return VcdTableNext(s->extents, index); }

// Recounts bytesInUse and returns it plus the start offset, using the sizes as they are, not
// rounded to sectors. It also brings sectorSize in line with the mode flag, so a changed flag
// reaches the offset functions only after this call.
int64_t VcdSpaceTotal(VcdSpaceTable* s) {
    uint32_t ss = (s->flags & kSpaceMode2) ? 2352 : 2048;
    if (ss != s->sectorSize) {
        s->sectorSize = ss;
        s->summed = false;
    }
    uint64_t sum = 0;
    for (uint32_t i = 0; i < s->extents->used; ++i) {
        VcdExtent e = At(s, i);
        sum += uint64_t(e.size) + e.secondSize;
    }
    s->bytesInUse = uint32_t(sum);
    return int64_t(s->startSector) * ss + int64_t(sum);
}

uint64_t VcdSpaceUsedSectors(VcdSpaceTable* s) {
    Resum(s);
    // The division is exact, because every extent's space is a whole number of sectors.
    return uint64_t(FenPrefix(s, s->extents->used)) / s->sectorSize;
}

// Returns -1 for an index out of range and 0 for an extent flagged 0x400.
int64_t VcdSpaceOffsetAt(VcdSpaceTable* s, uint32_t index) {
    VcdErrPush(kMarkOffsetAt);
    if (index >= s->extents->used) return Failed(11);
    VcdExtent e = At(s, index);
    VcdErrPop();
    if (e.flags & 0x400) return 0;
    Resum(s);
    return int64_t(s->startSector) * s->sectorSize + FenPrefix(s, index);
}

int64_t VcdSpaceOffset(VcdSpaceTable* s, uint32_t id, uint32_t flags) {
    // The cache holds only first-part offsets, so Joliet queries still go to the table. An id
    // missing from the cache gives 0, whereas one missing from the table gives -1.
    if (g_offsets.active && !(flags & kOffsetJoliet)) return VcdOffsetCacheFind(id);
    VcdErrPush(kMarkOffset);
    int32_t i = VcdSpaceFind(s, id);
    if (i < 0) return Failed(11);
    VcdExtent e = At(s, uint32_t(i));
    VcdErrPop();
    if (e.flags & 0x400) return 0;
    Resum(s);
    int64_t off = int64_t(s->startSector) * s->sectorSize + FenPrefix(s, uint32_t(i));
    // The second part follows the rounded first part: 3000 bytes at offset 40960 put the twin at
    // 45056 with 2048-byte sectors.
    if (flags & kOffsetJoliet) off += int64_t(VcdSpaceOf(e.size, e.flags, s->sectorSize));
    return off;
}

// One running sum replaces a query per extent. The cache is a snapshot and stays active
// afterwards, so later changes to the table do not show in it.
int VcdSpaceAssign(VcdSpaceTable* s) {
    Resum(s);
    if (VcdOffsetCacheCreate(s->extents->used)) return -1;
    int64_t run = int64_t(s->startSector) * s->sectorSize;
    for (uint32_t i = 0; i < s->extents->used; ++i) {
        VcdExtent e = At(s, i);
        VcdOffsetCacheAdd(e.id, (e.flags & 0x400) ? 0 : uint32_t(run));
        run += SpaceOfExtent(e, s->sectorSize);
    }
    return 0;
}

void VcdSpaceSwap(VcdSpaceTable*) {}  // little-endian fields on a little-endian host

int VcdSpaceSave(VcdSpaceTable* s, const char* path) {
    VcdErrPush(kMarkSave);
    VcdSpaceSwap(s);
    uint8_t h[kVcdSpaceHeader];
    EncodeSpaceHeader(s, h);
    int fd = VcdTableSaveSlot(s->extents, path, s->handle, h, sizeof h, s->sessionSlot);
    VcdSpaceSwap(s);
    if (fd < 0) return Failed(4);
    // Kept open, so the next save or load uses the same handle.
    s->handle = fd;
    VcdErrPop();
    return 0;
}

int VcdSpaceLoad(VcdSpaceTable* s, const char* path, uint16_t slot) {
    VcdErrPush(kMarkLoad);
    // An already open handle is used as it is; path is opened here only when there is none.
    if (s->handle < 0) s->handle = PortOpenFile(path, 0x102);
    if (s->handle < 0) return Failed(3);
    // Slot n lies behind n slots of the size of the current table.
    uint32_t stride = VcdTableFileSize(s->extents) + kVcdSpaceHeader;
    uint8_t h[kVcdSpaceHeader];
    VcdTable* t = VcdTableLoadSlot(path, s->handle, h, sizeof h, slot, stride);
    // Extents are read 16 bytes at a time from every slot.
    if (t && (t->kind != kVcdTableOrdered || t->slotSize != kVcdExtentSize || t->copyBytes != kVcdExtentSize ||
              GetLE32(h + 12) != t->capacity)) {
        VcdTableFree(t);
        t = nullptr;
    }
    if (!t) return Failed(3);
    // The old extents are released only once the new table has loaded and passed the checks, so a
    // failed load leaves them in place.
    VcdTableFree(s->extents);
    s->extents = t;
    s->flags = GetLE16(h);
    s->bytesInUse = GetLE32(h + 4);
    s->capacitySectors = GetLE32(h + 8);
    s->extentCapacity = GetLE32(h + 12);
    s->startSector = GetLE32(h + 16);
    s->sessionSlot = slot;
    s->sectorSize = (s->flags & kSpaceMode2) ? 2352 : 2048;
    // The maps and sums still describe the replaced extents.
    s->indexed = s->summed = false;
    VcdSpaceSwap(s);
    VcdErrPop();
    return 0;
}

// Returns a copy, so the caller can change the table while walking it; an unknown directory gives
// an empty list.
std::vector<uint32_t> VcdSpaceDirectoryIds(VcdSpaceTable* s, int16_t directory) {
    Reindex(s);
    auto it = s->idsOfDir.find(directory);
    if (it == s->idsOfDir.end()) return {};
    std::vector<uint32_t> ids = it->second;
    std::sort(ids.begin(), ids.end(),
              [s](uint32_t a, uint32_t b) { return s->indexOf[a] < s->indexOf[b]; });
    return ids;
}

// Drops the previous contents, as there is one cache for the process. The count only reserves
// room.
int VcdOffsetCacheCreate(uint32_t count) {
    g_offsets.pairs.clear();
    g_offsets.byId.clear();
    g_offsets.pairs.reserve(count);
    g_offsets.byId.reserve(count);
    g_offsets.active = true;
    return 0;
}
int VcdOffsetCacheAdd(uint32_t id, uint32_t offset) {
    g_offsets.pairs.emplace_back(id, offset);
    g_offsets.byId.emplace(id, offset);  // the first pair of an id answers, as a scan would
    return 0;
}
// Zero stands both for an unknown id and for an extent that takes no space.
uint32_t VcdOffsetCacheFind(uint32_t id) {
    auto it = g_offsets.byId.find(id);
    return it == g_offsets.byId.end() ? 0 : it->second;
}
bool VcdOffsetCacheActive() { return g_offsets.active; }
void VcdOffsetCacheFree() {
    // A fresh object also clears active, which sends VcdSpaceOffset back to the table.
    g_offsets = OffsetCache{};
}

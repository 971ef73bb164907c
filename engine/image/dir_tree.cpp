// The directory table (a pool indexed by directory number) and the tree
// table (directories in tree order: depth first, siblings by ISO name).
// Beside them: every directory's children by name. Positions in the tree
// come from its order tree, so placing a directory does not renumber the rest.
#include <algorithm>
#include <cstring>

#include "engine/core/error_stack.h"
#include "engine/image/db_bytes.h"
#include "engine/image/vcd_context.h"

using namespace vcddb;

namespace {
// Marks pushed on entry to an operation and popped when it succeeds. After a failure the mark
// stays on the stack below any specific code and tells which operation broke off.
constexpr uint32_t kMarkDirAdd = 162, kMarkTreeInsert = 163, kMarkRebuild = 164, kMarkReserve = 152;

int Failed(uint32_t code) {
    VcdErrPush(code);
    return -1;
}

// An empty slot gives a default record instead of null, so a caller that must tell the two apart
// asks VcdTableItem itself.
VcdDirRecord DirAt(const VcdDirTable& dirs, int16_t n) {
    const uint8_t* r = VcdTableItem(dirs.table, n);
    return r ? VcdDirRecordDecode(r) : VcdDirRecord{};
}

// Slots are indexed by directory number, not by tree position, so an insertion in the middle moves
// no record bytes. There is no bounds test here; PlaceAt makes it before calling.
uint8_t* RecordOf(VcdTree& tree, int16_t n) { return tree.records.data() + size_t(uint16_t(n)) * kVcdTreeRecordSize; }

// Goes from position to number through the order tree, then to the slot. A null result is how the
// walk in VcdTreeFind notices the end of the tree.
const uint8_t* TreeRecordAt(const VcdTree& tree, int32_t position) {
    int32_t n = position < 0 ? -1 : tree.order.At(uint32_t(position));
    return n < 0 ? nullptr : tree.records.data() + size_t(n) * kVcdTreeRecordSize;
}

// The first position behind the subtree of directory n.
int32_t SubtreeEnd(const VcdDirTable& dirs, const VcdTree& tree, int16_t n) {
    // Climbs from n towards the root until some level has a later sibling in the tree; that
    // sibling starts where the subtree stops. With the root, A, A's child X and B at positions 0
    // to 3, X has no later sibling, so the loop moves up to A, finds B and returns 3.
    while (n != 0) {
        VcdDirRecord d = DirAt(dirs, n);
        const auto& sib = dirs.children[size_t(uint16_t(d.parent))];
        for (auto it = sib.upper_bound(d.isoName); it != sib.end(); ++it) {
            // A directory enters its parent's name map before it is placed, so a later sibling may
            // have no position yet and is passed over.
            int32_t p = VcdTreePosition(tree, it->second);
            if (p >= 0) return p;
        }
        n = d.parent;
    }
    return int32_t(tree.Used());
}

// Takes everything from the directory table, so the directory must be recorded there first, with
// the parent chain from which its depth is counted.
int PlaceAt(const VcdDirTable& dirs, VcdTree& tree, int16_t n, int32_t pos) {
    VcdDirRecord d = DirAt(dirs, n);
    VcdTreeRecord t;
    t.parent = d.parent;
    t.number = n;
    t.mark = d.mark;
    t.depth = n == 0 ? 0 : uint16_t(VcdDirDepth(dirs, n));
    memcpy(t.isoName, d.isoName, 129);
    memcpy(t.jolietName, d.jolietName, 129);
    // InsertAt stands last in the condition: both limits are tested before the order tree changes,
    // and the record is written only once the number has its position.
    if (tree.Used() >= tree.capacity || size_t(uint16_t(n)) * kVcdTreeRecordSize >= tree.records.size() ||
        !tree.order.InsertAt(uint16_t(n), uint32_t(pos)))
        return Failed(16);
    VcdTreeRecordEncode(t, RecordOf(tree, n));
    return pos;
}

// Places n and every directory below it, in tree order, from position pos.
int32_t PlaceSubtree(const VcdDirTable& dirs, VcdTree& tree, int16_t n, int32_t pos) {
    if (PlaceAt(dirs, tree, n, pos) < 0) return -1;
    ++pos;
    // The map yields the names in order, and each call returns the first position behind what it
    // placed, which is where the next sibling goes. The root at 0, A at 1, A's child X at 2 and B
    // at 3 leave 4.
    for (const auto& [name, child] : dirs.children[size_t(uint16_t(n))]) {
        pos = PlaceSubtree(dirs, tree, child, pos);
        if (pos < 0) return -1;
    }
    return pos;
}
}  // namespace

// Drops all placements and makes one zeroed slot for each possible number. The allocation can
// throw std::bad_alloc, which VcdTreeRebuild turns into code 1.
void VcdTreeInit(VcdTree& tree, uint32_t capacity) {
    tree.order.Reset(capacity);
    tree.records.assign(size_t(capacity) * kVcdTreeRecordSize, 0);
    tree.capacity = capacity;
}

int32_t VcdTreePosition(const VcdTree& tree, int32_t number) {
    return number < 0 ? -1 : tree.order.PositionOf(uint32_t(number));
}

// Byte 131 belongs to no field and stays zero from the memset. Other functions reach straight for
// the parent at 0, the extent id at 132 and the mark at 136, so those offsets cannot move on their
// own.
void VcdDirRecordEncode(const VcdDirRecord& r, uint8_t* p) {
    memset(p, 0, kVcdDirRecordSize);
    PutLE16(p, uint16_t(r.parent));
    PutText(p + 2, 129, r.isoName);
    PutLE32(p + 132, r.extentId);
    PutLE16(p + 136, r.mark);
    PutText(p + 138, 129, r.jolietName);
}

// Reads 128 bytes of each 129-byte name field because GetText adds the terminator as the 129th.
VcdDirRecord VcdDirRecordDecode(const uint8_t* p) {
    VcdDirRecord r;
    r.parent = int16_t(GetLE16(p));
    GetText(p + 2, 128, r.isoName);
    r.extentId = GetLE32(p + 132);
    r.mark = GetLE16(p + 136);
    GetText(p + 138, 128, r.jolietName);
    return r;
}

// Parent, number, mark and depth are also read raw, at 0, 2, 4 and 6, by functions here and in
// entries.cpp that skip the decoder.
void VcdTreeRecordEncode(const VcdTreeRecord& r, uint8_t* p) {
    memset(p, 0, kVcdTreeRecordSize);
    PutLE16(p, uint16_t(r.parent));
    PutLE16(p + 2, uint16_t(r.number));
    PutLE16(p + 4, r.mark);
    PutLE16(p + 6, r.depth);
    PutLE32(p + 8, r.mask);
    PutText(p + 12, 130, r.isoName);
    PutText(p + 142, 130, r.jolietName);
}

VcdTreeRecord VcdTreeRecordDecode(const uint8_t* p) {
    VcdTreeRecord r;
    r.parent = int16_t(GetLE16(p));
    r.number = int16_t(GetLE16(p + 2));
    r.mark = GetLE16(p + 4);
    r.depth = GetLE16(p + 6);
    r.mask = GetLE32(p + 8);
    GetText(p + 12, 129, r.isoName);
    GetText(p + 142, 129, r.jolietName);
    return r;
}

void VcdDirIndex(VcdDirTable& dirs) {
    // One map per possible number rather than per used one, so that a number below the capacity is
    // a valid index.
    dirs.children.assign(dirs.table->capacity, {});
    for (int32_t i = VcdTableNext(dirs.table, -1); i >= 0; i = VcdTableNext(dirs.table, i)) {
        if (i == 0) continue;  // the root is nobody's child
        VcdDirRecord d = VcdDirRecordDecode(VcdTableItem(dirs.table, i));
        if (size_t(uint16_t(d.parent)) < dirs.children.size())
            dirs.children[size_t(uint16_t(d.parent))].emplace(d.isoName, int16_t(i));
    }
}

int VcdDirFind(const VcdDirTable& dirs, const char* name, int16_t parent) {
    if (parent >= 0 && size_t(parent) < dirs.children.size()) {
        const auto& sib = dirs.children[size_t(parent)];
        auto it = sib.find(name);
        if (it != sib.end()) return it->second;
    }
    VcdErrPush(160);
    VcdErrPush(24);
    return -1;
}

int VcdDirAdd(VcdDirTable& dirs, int16_t parent, const VcdDirRecord& record) {
    VcdErrPush(kMarkDirAdd);
    // The first record added becomes the root: the parent argument is not tested, and parent 0 is
    // stored, which makes the root its own parent.
    bool root = dirs.table->used == 0;
    if (!root) {
        if (parent < 0 || size_t(parent) >= dirs.children.size() || !VcdTableItem(dirs.table, parent))
            return Failed(25);
        if (dirs.children[size_t(parent)].count(record.isoName)) return -1;  // the top reads 162
    }
    // Directory numbers are signed 16-bit: a number above 32,767 would wrap.
    if (dirs.table->firstFree < 0 || dirs.table->firstFree > kVcdMaxDirectories) return Failed(16);
    uint8_t rec[kVcdDirRecordSize];
    VcdDirRecord r = record;
    r.parent = root ? 0 : parent;
    VcdDirRecordEncode(r, rec);
    int32_t n = VcdTableAppend(dirs.table, rec);
    if (n < 0) return Failed(16);
    // The name is registered only when the table has taken the record, so a failed append leaves
    // no name behind.
    if (!root) dirs.children[size_t(parent)].emplace(r.isoName, int16_t(n));
    VcdErrPop();
    return n;
}

// Takes out the name and the record but leaves the tree alone. A placed directory needs
// VcdDeleteSubtree first, as VcdDeleteDirectory does.
int VcdDirRemove(VcdDirTable& dirs, int16_t number) {
    const uint8_t* rec = VcdTableItem(dirs.table, number);
    if (!rec) return Failed(25);
    VcdDirRecord d = VcdDirRecordDecode(rec);
    if (number != 0) {
        auto& sib = dirs.children[size_t(uint16_t(d.parent))];
        auto it = sib.find(d.isoName);
        // The number is compared so that a name held by another directory stays in the map.
        if (it != sib.end() && it->second == number) sib.erase(it);
    }
    return VcdTableRemove(dirs.table, uint32_t(number));
}

int VcdDirDepth(const VcdDirTable& dirs, int16_t number) {
    int depth = 0;
    // The limit on depth ends the walk if parent numbers form a loop. For X inside A below the
    // root it takes two steps and gives 2.
    while (number != 0 && depth <= kVcdMaxDirectories) {
        const uint8_t* r = VcdTableItem(dirs.table, number);
        if (!r) break;
        number = int16_t(GetLE16(r));
        ++depth;
    }
    return depth;
}

int VcdTreeFind(const VcdTree& tree, int16_t number, int mode) {
    int32_t pos = VcdTreePosition(tree, number);
    if (pos < 0) {
        VcdErrPush(161);
        VcdErrPush(24);
        return -1;
    }
    if (mode == 2) return pos;
    if (mode == 3) return pos + 1;
    // Mode 1: the last record of the subtree that follows it.
    uint16_t depth = GetLE16(TreeRecordAt(tree, pos) + 6);
    int32_t last = pos;
    // In depth-first order a subtree is an unbroken run of deeper records. With depths 0, 1, 2, 2,
    // 1 and a start at position 1, the run ends before position 4 and the result is 3.
    while (const uint8_t* next = TreeRecordAt(tree, last + 1)) {
        if (GetLE16(next + 6) <= depth) break;
        ++last;
    }
    return last;
}

int VcdTreeInsert(const VcdDirTable& dirs, VcdTree& tree, int16_t number, int mode) {
    VcdErrPush(kMarkTreeInsert);
    const uint8_t* rec = VcdTableItem(dirs.table, number);
    if (!rec) return Failed(25);
    if (number < 0 || size_t(number) * kVcdTreeRecordSize >= tree.records.size()) return Failed(16);
    if (VcdTreePosition(tree, number) >= 0) return Failed(10);
    if (number == 0) {
        int r = PlaceAt(dirs, tree, 0, 0);
        if (r < 0) return -1;
        VcdErrPop();
        return r;
    }
    VcdDirRecord d = VcdDirRecordDecode(rec);
    // A missing parent is placed first, recursively up to the nearest placed ancestor, because a
    // child's position is derived from its parent's. That position is therefore read only
    // afterwards.
    if (VcdTreePosition(tree, d.parent) < 0 && VcdTreeInsert(dirs, tree, d.parent, 1) < 0) return -1;
    int32_t parentPos = VcdTreePosition(tree, d.parent);
    int32_t pos;
    if (mode == 2) {
        pos = parentPos + 1;
    } else {
        const auto& sib = dirs.children[size_t(uint16_t(d.parent))];
        pos = -1;
        // The next placed sibling by name gives up its position and moves back. With A at 1 and C
        // at 2 below the root, B goes to 2; D finds no later sibling and goes to the end of the
        // parent's subtree, 3.
        for (auto it = sib.upper_bound(d.isoName); it != sib.end() && pos < 0; ++it)
            pos = VcdTreePosition(tree, it->second);
        if (pos < 0) pos = SubtreeEnd(dirs, tree, d.parent);
    }
    if (PlaceAt(dirs, tree, number, pos) < 0) return -1;
    VcdErrPop();
    return pos;
}

int VcdTreeRebuild(const VcdDirTable& dirs, VcdTree& tree, int) {
    VcdErrPush(kMarkRebuild);
    try {
        VcdTreeInit(tree, dirs.table->capacity);
    } catch (const std::bad_alloc&) {
        return Failed(1);
    }
    // Reaches directories through the name maps, so these must be current. Without a directory 0
    // the tree stays empty and the call still succeeds.
    if (VcdTableItem(dirs.table, 0) && PlaceSubtree(dirs, tree, 0, 0) < 0) return -1;
    VcdErrPop();
    return 0;
}

// Copies the mark of each placed directory from its tree record to its directory record;
// directories outside the tree keep theirs.
void VcdTreeNumbersBack(VcdContext* ctx) {
    for (uint32_t i = 0; i < ctx->tree.Used(); ++i) {
        const uint8_t* t = TreeRecordAt(ctx->tree, int32_t(i));
        uint8_t* d = VcdTableItem(ctx->dirs.table, int16_t(GetLE16(t + 2)));
        if (d) PutLE16(d + 136, GetLE16(t + 4));
    }
}

int VcdTreeReserve(VcdContext* ctx, uint32_t extra) {
    VcdErrPush(kMarkReserve);
    uint32_t cap = ctx->dirs.table->capacity;
    uint32_t limit = kVcdMaxDirectories + 1;
    // Must come before the subtraction, which is unsigned and would wrap if cap were above the
    // limit.
    if (cap >= limit) return Failed(16);
    extra = std::min(extra, limit - cap);
    if (VcdTableExpand(ctx->dirs.table, extra)) return Failed(1);
    // The maps have to keep pace with the table, since VcdDirAdd checks a parent number against
    // their count and indexes by it.
    ctx->dirs.children.resize(ctx->dirs.table->capacity);
    // A tree that holds every directory only needs the room; rebuilding it
    // on every growth step would make adding directories quadratic.
    VcdTree& tree = ctx->tree;
    if (tree.Used() == ctx->dirs.table->used) {
        try {
            tree.order.Grow(ctx->dirs.table->capacity);
            tree.records.resize(size_t(ctx->dirs.table->capacity) * kVcdTreeRecordSize, 0);
        } catch (const std::bad_alloc&) {
            return Failed(1);
        }
        // Raised last, so that an allocation failure leaves PlaceAt working to the old limit.
        tree.capacity = ctx->dirs.table->capacity;
    } else if (VcdTreeRebuild(ctx->dirs, tree, 1) < 0) {
        return -1;
    }
    VcdErrPop();
    return 0;
}

const uint8_t* VcdTreeRecordAt(const VcdContext* ctx, int32_t position) {
    return TreeRecordAt(ctx->tree, position);
}

int VcdTreeCount(const VcdContext* ctx) { return int(ctx->tree.Used()); }

// The 64-bit result keeps the whole unsigned 32-bit range of ids apart from -1.
int64_t VcdDirExtent(VcdContext* ctx, int32_t position) {
    const uint8_t* t = VcdTreeRecordAt(ctx, position);
    const uint8_t* d = t ? VcdTableItem(ctx->dirs.table, int16_t(GetLE16(t + 2))) : nullptr;
    if (!d) return Failed(25);
    return GetLE32(d + 132);
}

int VcdDeleteSubtree(VcdContext* ctx, int32_t position, bool) {
    VcdTree& tree = ctx->tree;
    const uint8_t* r = TreeRecordAt(tree, position);
    if (!r) return Failed(26);
    // VcdTreeFind gives the last position of the subtree, while the range ends one behind it: a
    // subtree at 1 to 3 is erased as 1 to 4. Only the order changes; the directory table keeps its
    // records, from which VcdReinsertDirectory can place them again.
    int32_t end = VcdTreeFind(tree, int16_t(GetLE16(r + 2)), 1) + 1;
    tree.order.EraseRange(uint32_t(position), uint32_t(end));
    return 0;
}

int VcdReinsertDirectory(VcdContext* ctx, int16_t number, bool) {
    int32_t pos = VcdTreeInsert(ctx->dirs, ctx->tree, number, 1);
    if (pos < 0) return -1;
    // Its subtree follows it in tree order; the directory itself is placed.
    ++pos;
    for (const auto& [name, child] : ctx->dirs.children[size_t(uint16_t(number))]) {
        pos = PlaceSubtree(ctx->dirs, ctx->tree, child, pos);
        if (pos < 0) return -1;
    }
    return 0;
}

// Adding, deleting and sizing directories and files, entry paths, and the
// walks through a directory's entries in every order.
#include <algorithm>
#include <cstring>

#include "engine/core/error_stack.h"
#include "engine/image/btree_internal.h"
#include "engine/image/db_bytes.h"
#include "engine/image/iso_records.h"
#include "engine/image/layout.h"
#include "engine/image/progress_hooks.h"
#include "engine/image/vcd_context.h"

using namespace vcddb;

namespace {
// Each operation pushes its mark and then notes the stack depth. Success sets the depth to one
// less, which drops the mark together with anything that attempts in between had pushed.
constexpr uint32_t kMarkAddDir = 144, kMarkDelDir = 145, kMarkAddFile = 147, kMarkDelFile = 148,
                   kMarkNext = 149;

int Failed(uint32_t code) {
    VcdErrPush(code);
    return -1;
}

// Text fields must be terminated inside their fields: a name or path that
// filled its field was cut on the way in and would name something else.
int CheckTexts(const FileEntry& e) {
    // Without a terminator strnlen returns the field size, so reaching the limit means the path
    // was cut. The smaller of the two fields decides, because the path has to fit both. The code
    // is returned, not pushed; callers hand it to Failed.
    if (strnlen(e.sourcePath, sizeof e.sourcePath) >= std::min<size_t>(sizeof e.sourcePath, kLayoutPathField))
        return 114;
    if (strnlen(e.isoName, 129) > 128 || strnlen(e.jolietName, 129) > 128) return 116;
    return 0;
}

// Positions shift whenever the tree changes, numbers do not, so callers turn a position into a
// number at once. The result is -1 when there is no record at that position.
int16_t NumberAt(VcdContext* ctx, int32_t position) {
    const uint8_t* t = VcdTreeRecordAt(ctx, position);
    return t ? int16_t(GetLE16(t + 2)) : int16_t(-1);
}

bool SingleSession(const VcdContext* ctx) { return ctx->header.Get16(vcdhdr::kSessions) <= 1; }
}  // namespace

// A new directory holds just its "." and ".." records, and in mode 2 each of them carries the XA
// field as well.
uint32_t VcdEmptyDirectorySize(const VcdContext* ctx) {
    return 2 * (kDirDotRecordLength + (VcdGetMode(ctx) == 2 ? kXaFieldLength : 0));
}

// Changes of -1, 0 and 1 count records as long as the one for the entry now in ctx->entry; other
// values are bytes. With a record of 40 bytes, -1 takes off 40, while 100 adds 100. Callers must
// put the child into ctx->entry before the call.
int VcdDirectorySize(VcdContext* ctx, uint32_t dirEntry, int isoChange, int jolietChange) {
    // Fetching the directory overwrites the record buffer, so the child is kept here and put back
    // after the update.
    FileEntry child = ctx->entry;  // the entry in the record buffer
    auto delta = [&](int change, bool joliet) -> int64_t {
        if (change >= -1 && change <= 1) return int64_t(change) * VcdRecordLength(child, joliet, VcdGetMode(ctx) == 2);
        return change;
    };
    int64_t di = delta(isoChange, false);
    int64_t dj = VcdIsJoliet(ctx) ? delta(jolietChange, true) : 0;
    if (!VcdFetchEntry(ctx, dirEntry)) return -1;
    ctx->entry.size = uint32_t(int64_t(ctx->entry.size) + di);
    ctx->entry.jolietSize = uint32_t(int64_t(ctx->entry.jolietSize) + dj);
    int r = VcdUpdateEntry(ctx, dirEntry);  // also brings the extent's sizes along
    ctx->entry = child;
    (void)SingleSession;
    return r;
}

// Works through the directory table, the tree, the record file and the space table in that order;
// a failure in one of them takes back the steps before it. The result is the tree position, -2
// when the entry is no directory or there is no room for it, and -1 for other failures.
int VcdAddDirectory(VcdContext* ctx, FileEntry& entry, int32_t parentPosition, bool countInParent) {
    VcdErrPush(kMarkAddDir);
    if (!(entry.isoFlags & kIsoDirectory)) {
        VcdErrPush(22);
        return -2;
    }
    if (int c = CheckTexts(entry)) return Failed(uint32_t(c));
    if (VcdCheckRoom(ctx, 2048, kKindPlain)) return -2;
    // An empty tree accepts only the root, which must come with position 0 and an empty ISO name.
    bool rootCase = ctx->tree.Used() == 0;
    int16_t parent = 0;
    if (rootCase) {
        if (parentPosition != 0 || entry.isoName[0]) return Failed(26);
    } else {
        parent = NumberAt(ctx, parentPosition);
        if (parent < 0) return Failed(26);
    }
    VcdDirRecord dr;
    dr.parent = parent;
    memcpy(dr.isoName, entry.isoName, 128);
    if (VcdIsJoliet(ctx)) memcpy(dr.jolietName, entry.jolietName, 128);
    dr.mark = (entry.kind & kKindPreviousDir) ? 0x801 : 1;
    int depth = VcdErrDepth();
    int n = -1;
    // The first failure grows the tables and tries once more, dropping the codes of the failed
    // attempt; a second failure is final.
    for (int attempt = 0; attempt < 2 && n < 0; ++attempt) {
        if (!rootCase) {
            // Looked up again in each attempt, because VcdTreeReserve resizes the vector of maps
            // and a reference from before would dangle. The test also keeps an existing name from
            // being taken for a full table, as VcdDirAdd returns -1 for both.
            auto& sib = ctx->dirs.children[size_t(parent)];
            auto it = sib.find(dr.isoName);
            if (it != sib.end()) {  // already there: its position, nothing added
                VcdErrSetDepth(depth - 1);
                return VcdTreePosition(ctx->tree, it->second);
            }
        }
        n = VcdDirAdd(ctx->dirs, parent, dr);
        if (n < 0) {
            if (attempt == 1 || VcdTreeReserve(ctx, ctx->header.Get32(vcdhdr::kDirGrowth)) < 0) return -1;
            VcdErrSetDepth(depth);
        }
    }
    int32_t pos = VcdTreeInsert(ctx->dirs, ctx->tree, int16_t(n), 1);
    if (pos < 0) {
        // Take the record out, grow and rebuild the tree once, and place
        // it again.
        VcdDirRemove(ctx->dirs, int16_t(n));
        if (VcdTreeReserve(ctx, ctx->header.Get32(vcdhdr::kDirGrowth)) < 0) return Failed(35);
        VcdErrSetDepth(depth);
        n = VcdDirAdd(ctx->dirs, parent, dr);
        pos = n < 0 ? -1 : VcdTreeInsert(ctx->dirs, ctx->tree, int16_t(n), 1);
        if (pos < 0) {
            if (n >= 0) VcdDirRemove(ctx->dirs, int16_t(n));
            return Failed(35);
        }
    }
    // The caller's entry is filled in here: parent, starting sizes, no start sector yet and
    // session slot 0.
    entry.parent = parent;
    entry.size = VcdEmptyDirectorySize(ctx);
    entry.jolietSize = VcdIsJoliet(ctx) ? VcdEmptyDirectorySize(ctx) : 0;
    entry.startSector = 0;
    entry.sessionSlot = 0;
    int64_t num = VcdInsertEntry(entry, ctx);
    if (num < 0) {
        // Undone from the tree first, then from the directory table, since the tree record names a
        // directory that must still exist there.
        VcdDeleteSubtree(ctx, pos, false);
        VcdDirRemove(ctx->dirs, int16_t(n));
        return -1;
    }
    uint8_t* rec = VcdTableItem(ctx->dirs.table, n);
    // Ties the directory to its entry record. Without this number the size of the directory could
    // not be updated when children come or go.
    PutLE32(rec + 132, uint32_t(num));
    int added = VcdSpaceAdd(ctx->space, uint32_t(num), entry.size, entry.jolietSize, parent, kKindPlain, -1);
    // A full space table is grown once and the extent tried again; only after that are the entry,
    // the tree position and the directory taken back.
    if (added < 0 && VcdSpaceExpand(ctx->space, ctx->header.Get32(vcdhdr::kSpaceGrowth)) == 0) {
        VcdErrSetDepth(depth);
        added = VcdSpaceAdd(ctx->space, uint32_t(num), entry.size, entry.jolietSize, parent, kKindPlain, -1);
    }
    if (added < 0) {
        RecFileDelete(ctx->records, uint32_t(num), true);
        VcdDeleteSubtree(ctx, VcdTreePosition(ctx->tree, n), false);
        VcdDirRemove(ctx->dirs, int16_t(n));
        return -1;
    }
    if (countInParent && !rootCase) {
        uint32_t parentEntry = GetLE32(VcdTableItem(ctx->dirs.table, parent) + 132);
        // VcdDirectorySize measures the entry in the buffer, so the new one has to be there before
        // the parent grows by one record.
        ctx->entry = entry;
        if (VcdDirectorySize(ctx, parentEntry, 1, 1) < 0) return -1;
    }
    VcdErrSetDepth(depth - 1);
    return VcdTreePosition(ctx->tree, n);
}

// Returns the record number of the new entry, or -1. The caller's entry receives its parent and
// the current session slot, by which RemoveExtent later finds the right extents.
int64_t VcdAddFile(VcdContext* ctx, FileEntry& entry, int32_t parentPosition, bool countInParent) {
    VcdErrPush(kMarkAddFile);
    int depth = VcdErrDepth();
    if (int c = CheckTexts(entry)) return Failed(uint32_t(c));
    if (VcdCheckRoom(ctx, entry.size, entry.kind)) return -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        VcdSpaceTable* s = ctx->space;
        // Asks for more than two free extents: with a capacity of 10, 7 used passes and 8 does
        // not. Otherwise the table grows and the second attempt tests again, ending in code 46 if
        // that is still too little.
        if (s->extents->used + 2 < s->extents->capacity) {
            int16_t parent = NumberAt(ctx, parentPosition);
            if (parent < 0) return Failed(26);
            const uint8_t* dir = VcdTableItem(ctx->dirs.table, parent);
            if (!dir) return Failed(25);
            entry.parent = parent;
            entry.sessionSlot = s->sessionSlot;
            int64_t num = VcdInsertEntry(entry, ctx);
            if (num < 0) return -1;
            bool previous = entry.kind & kKindPreviousFile;
            // A previous file passes its start sector in place of a size and has no Joliet size.
            // The disc order in NextEntryRaw sorts such extents by this value.
            uint32_t size = previous ? entry.startSector : entry.size;
            uint16_t flags = previous ? uint16_t(entry.kind | kKindPreviousFile) : entry.kind;
            if (VcdSpaceAdd(s, uint32_t(num), size, previous ? 0 : entry.jolietSize, parent, flags, -1) < 0) {
                // The entry must not stay in the record file without an extent.
                RecFileDelete(ctx->records, uint32_t(num), true);
                return -1;
            }
            if (countInParent) {
                ctx->entry = entry;
                if (VcdDirectorySize(ctx, GetLE32(dir + 132), 1, 1) < 0) return -1;
            }
            VcdErrSetDepth(depth - 1);
            return num;
        }
        if (attempt == 0 && VcdSpaceExpand(s, ctx->header.Get32(vcdhdr::kSpaceGrowth)) < 0) break;
    }
    return Failed(46);
}

namespace {
// Removes an entry's extent in its own session slot.
int RemoveExtent(VcdContext* ctx, const FileEntry& e, uint32_t number) {
    // Extents are looked up in the selected session only, so the entry's session is selected for
    // the removal and the former one afterwards, even when the removal failed. An extent that is
    // not found counts as removed.
    int16_t current = int16_t(ctx->space->sessionSlot);
    bool other = e.sessionSlot != uint16_t(current);
    if (other && VcdSelectSession(ctx, int16_t(e.sessionSlot)) < 0) return -1;
    int32_t i = VcdSpaceFind(ctx->space, number);
    int r = i >= 0 ? VcdSpaceRemove(ctx->space, uint32_t(i)) : 0;
    if (other && VcdSelectSession(ctx, current) < 0) return -1;
    return r;
}
}  // namespace

int VcdDeleteFile(VcdContext* ctx, uint32_t number) {
    VcdErrPush(kMarkDelFile);
    int depth = VcdErrDepth();
    if (!VcdFetchEntry(ctx, number)) return -1;
    // Asked before anything is changed, so a cancelled deletion leaves the file whole.
    if (VcdCallProgressHook() == -1) return -1;
    // A copy, because the calls that follow reuse ctx->entry.
    FileEntry e = ctx->entry;
    if (e.isoFlags & kIsoDirectory) {
        // A directory is deleted by tree position, which is found from its name and parent by way
        // of its number.
        int d = VcdDirFind(ctx->dirs, e.isoName, e.parent);
        if (d < 0) return -1;
        if (VcdDeleteDirectory(ctx, VcdTreePosition(ctx->tree, d)) < 0) return -1;
        VcdErrSetDepth(depth - 1);
        return 0;
    }
    if (RemoveExtent(ctx, e, number) < 0) return -1;
    uint32_t parentEntry = GetLE32(VcdTableItem(ctx->dirs.table, e.parent) + 132);
    // Puts the deleted file back into the buffer, since the parent shrinks by the length of the
    // record measured there.
    ctx->entry = e;
    if (VcdDirectorySize(ctx, parentEntry, -1, -1) < 0) return -1;
    if (RecFileDelete(ctx->records, number, true) != 1) return Failed(34);
    VcdErrSetDepth(depth - 1);
    return 0;
}

// Deletes depth first: child directories, then the remaining entries, then the directory's own
// entry, and its tree position and table record last. The root is refused with code 22.
int VcdDeleteDirectory(VcdContext* ctx, int32_t position) {
    VcdErrPush(kMarkDelDir);
    int depth = VcdErrDepth();
    int16_t n = NumberAt(ctx, position);
    if (n < 0) return Failed(26);
    if (n == 0) return Failed(22);
    // Child directories first (they follow it in the tree).
    for (;;) {
        // The position is read again in each round, and the next child moves up to p + 1 once the
        // one before it is erased. A record there whose parent is not n ends the children.
        int32_t p = VcdTreePosition(ctx->tree, n);
        const uint8_t* next = VcdTreeRecordAt(ctx, p + 1);
        if (!next || int16_t(GetLE16(next)) != n) break;
        if (VcdDeleteDirectory(ctx, p + 1) < 0) return -1;
    }
    // Bytes of the directory records deleted below. They are taken off in one go instead of
    // rewriting this directory's entry for every child; child directories have already subtracted
    // their own records through VcdDirectorySize.
    int64_t isoGone = 0, jolietGone = 0;
    uint8_t key[kBtreeMaxKey] = {};
    // Only the parent part of the key is filled in and compared, so the search hits an entry of
    // this directory whatever its session and name.
    PutBE16(key, uint16_t(n));
    BtreeIndex* vol = ctx->keys[kVolKey];
    uint32_t self = GetLE32(VcdTableItem(ctx->dirs.table, n) + 132);
    // Stopped part-way: the entries deleted so far are gone, so the
    // directory keeps the size of the records that are left, on disk.
    auto undo = [&]() {
        if (isoGone || jolietGone) {
            int failedAt = VcdErrDepth();
            if (VcdFetchEntry(ctx, self)) {
                ctx->entry.size = uint32_t(int64_t(ctx->entry.size) - isoGone);
                ctx->entry.jolietSize = uint32_t(int64_t(ctx->entry.jolietSize) - jolietGone);
                VcdUpdateEntry(ctx, self);
            }
            VcdErrSetDepth(failedAt);  // the failure stays the reported one
        }
        return -1;
    };
    for (;;) {
        // Selected anew in each round, so that nothing the calls in the loop do to the current
        // index can mislead the search. As each hit is deleted, repeating the same search works
        // through the directory until it finds nothing.
        BtreeSelectIndex(vol);
        BtreeSetCompareLength(kKeyParentPart);
        if (BtreeKeyOp(key, kBtreeSearch, 0) != 0) break;
        uint32_t child = BtreeWalkRecord(vol);
        if (!VcdFetchEntry(ctx, child)) return undo();
        if (VcdCallProgressHook() == -1) return undo();
        FileEntry e = ctx->entry;
        if (RemoveExtent(ctx, e, child) < 0) return undo();
        isoGone += VcdRecordLength(e, false, VcdGetMode(ctx) == 2);
        if (VcdIsJoliet(ctx)) jolietGone += VcdRecordLength(e, true, VcdGetMode(ctx) == 2);
        if (RecFileDelete(ctx->records, child, true) != 1) {
            VcdErrPush(34);
            return undo();
        }
    }
    // Fetched only now, after the child directories have changed the stored sizes.
    if (!VcdFetchEntry(ctx, self)) return -1;
    FileEntry me = ctx->entry;
    me.size = uint32_t(int64_t(me.size) - isoGone);
    me.jolietSize = uint32_t(int64_t(me.jolietSize) - jolietGone);
    VcdDirRecord dr = VcdDirRecordDecode(VcdTableItem(ctx->dirs.table, n));
    uint32_t parentEntry = GetLE32(VcdTableItem(ctx->dirs.table, dr.parent) + 132);
    ctx->entry = me;
    if (VcdDirectorySize(ctx, parentEntry, -1, -1) < 0) return -1;
    if (SingleSession(ctx)) {
        int32_t i = VcdSpaceFind(ctx->space, self);
        if (i >= 0) VcdSpaceRemove(ctx->space, uint32_t(i));
    }
    if (RecFileDelete(ctx->records, self, true) != 1) return Failed(34);
    // The position is looked up through the directory number, and the record behind that number
    // goes only after the tree has let go of it.
    VcdDeleteSubtree(ctx, VcdTreePosition(ctx->tree, n), false);
    VcdDirRemove(ctx->dirs, n);
    VcdErrSetDepth(depth - 1);
    return 0;
}

// Collects the parents from the entry up to the root and writes them in reverse, by ISO name. A
// file F.TXT in SUB inside DIR gives \DIR\SUB\F.TXT, a directory ends in a backslash, and the root
// is a single one. Returns 0, or 5 with out untouched.
int VcdBuildEntryPath(VcdContext* ctx, const FileEntry& entry, char* out, size_t outSize) {
    std::vector<const char*> parts;
    std::vector<VcdDirRecord> chain;
    int16_t d = entry.parent;
    bool isDir = entry.isoFlags & kIsoDirectory;
    bool isRoot = isDir && entry.isoName[0] == 0 && entry.parent == 0;
    // The bound on the chain stops the climb if parent numbers form a loop.
    while (d != 0 && chain.size() <= size_t(kVcdMaxDirectories)) {
        const uint8_t* r = VcdTableItem(ctx->dirs.table, d);
        if (!r) return 5;
        chain.push_back(VcdDirRecordDecode(r));
        d = chain.back().parent;
    }
    std::string path = "\\";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += std::string(it->isoName) + "\\";
    if (!isRoot) {
        path += entry.isoName;
        if (isDir) path += "\\";
    }
    // Equality with outSize is refused too, because the terminator needs a byte of its own.
    if (path.size() > 260 || path.size() >= outSize) return 5;
    memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

// Sets the order that NextEntryRaw follows, so it has to run before a walk is opened. Order 5
// selects no index, and an unlisted order falls back to the number index without building a key.
int VcdSelectIndex(VcdContext* ctx, int order, const FileEntry* entry, uint8_t* key) {
    ctx->walk.order = order;
    int id;
    switch (order) {
        case 2: id = kNumKey; break;
        case 3: id = kSizeKey; break;
        case 4: id = kDateKey; break;
        case 6: id = kExtKey; break;
        case 7: id = kVolKey; break;
        case 8: id = kTypeKey; break;
        case 9: id = kCreatKey; break;
        case 5: return 0;  // disc order: no index
        default: BtreeSelectIndex(ctx->keys[kNumKey]); return 0;
    }
    BtreeSelectIndex(ctx->keys[id]);
    if (entry && key) {
        uint8_t rec[kFileEntrySize];
        FileEntryEncode(*entry, rec);
        // The key builders leave gaps between their fields, so stale bytes there would make equal
        // entries differ.
        memset(key, 0, kBtreeMaxKey);
        VcdKey(id).build(rec, key);
    }
    return 0;
}

namespace {
int64_t NextEntryRaw(VcdContext* ctx, uint8_t* key, int32_t dirPosition, int step);
}

// The root is its own parent: its entry is never listed among its children.
int64_t VcdNextEntry(VcdContext* ctx, uint8_t* key, int32_t dirPosition, int step) {
    int64_t r = NextEntryRaw(ctx, key, dirPosition, step);
    if (r >= 0 && step != 4 && ctx->walk.directory == 0) {
        const uint8_t* root = VcdTableItem(ctx->dirs.table, 0);
        // One further step is enough, as the root's entry is a single record.
        if (root && GetLE32(root + 132) == uint64_t(r)) r = NextEntryRaw(ctx, key, dirPosition, 3);
    }
    return r;
}

namespace {
// Steps 1 and 2 open a walk through the directory at dirPosition, 3 goes on with it, and 4 looks
// up a given key. The result is a record number, -2 when nothing is found or left, and -1 with the
// error on the stack.
int64_t NextEntryRaw(VcdContext* ctx, uint8_t* key, int32_t dirPosition, int step) {
    VcdErrPush(kMarkNext);
    int depth = VcdErrDepth();
    VcdWalk& w = ctx->walk;
    // Reaching the end with -2 is no error, so it clears the mark just as a found entry does.
    auto done = [&](int64_t v) {
        VcdErrSetDepth(depth - 1);
        return v;
    };
    if (step == 1 || step == 2) {
        int16_t n = NumberAt(ctx, dirPosition);
        if (n < 0) return Failed(26);
        w.directory = n;
        w.order = ctx->walk.order;
        if (w.order == 5) {
            // Entries on previous tracks by start sector, then the others in
            // extent order.
            std::vector<uint32_t> ids = VcdSpaceDirectoryIds(ctx->space, n);
            std::vector<std::pair<uint32_t, uint32_t>> previous;
            std::vector<uint32_t> rest;
            for (uint32_t id : ids) {
                VcdExtent e;
                VcdSpaceItem(ctx->space, VcdSpaceFind(ctx->space, id), &e);
                if (e.flags & 0x400) previous.emplace_back(e.size, id);
                else rest.push_back(id);
            }
            // The sort is stable, so entries with the same start sector keep the order of their
            // extents.
            std::stable_sort(previous.begin(), previous.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // The list is fixed when the walk opens; step 3 only reads on from w.next, so later
            // changes to the extents do not show in it.
            w.discOrder.clear();
            for (auto& p : previous) w.discOrder.push_back(p.second);
            w.discOrder.insert(w.discOrder.end(), rest.begin(), rest.end());
            w.next = 0;
            if (w.next >= w.discOrder.size()) return done(-2);
            return done(w.discOrder[w.next++]);
        }
        w.index = BtreeCurrentIndex();
        if (!w.index) return Failed(22);
        uint8_t probe[kBtreeMaxKey] = {};
        PutBE16(probe, uint16_t(n));
        BtreeSetCompareLength(kKeyParentPart);
        if (BtreeKeyOp(probe, kBtreeSearch, 0) != 0) return done(-2);
        BtreeStep(w.index, 0);  // makes the found entry the walk's position for later steps
        if (key) memcpy(key, BtreeWalkKey(w.index), kBtreeMaxKey);
        return done(BtreeWalkRecord(w.index));
    }
    if (step == 3) {
        if (w.order == 5) {
            if (w.next >= w.discOrder.size()) return done(-2);
            return done(w.discOrder[w.next++]);
        }
        if (!w.index) return Failed(22);
        // Another index may have been selected since the last step, so the walk brings back its
        // own.
        BtreeSelectIndex(w.index);
        int r = BtreeStep(w.index, 1);
        if (r < 0) return Failed(14);
        if (r == kBtreeStepEnd) return done(-2);
        // Every key begins with the directory: a different one ends the walk.
        if (GetBE16(BtreeWalkKey(w.index)) != uint16_t(w.directory)) return done(-2);
        if (key) memcpy(key, BtreeWalkKey(w.index), kBtreeMaxKey);
        return done(BtreeWalkRecord(w.index));
    }
    if (step == 4) {
        BtreeIndex* ix = BtreeCurrentIndex();
        if (!ix || !key) return Failed(22);
        if (BtreeKeyOp(key, kBtreeSearch, 0) != 0) return done(-2);
        w.index = ix;
        return done(BtreeWalkRecord(ix));
    }
    return Failed(22);
}
}  // namespace

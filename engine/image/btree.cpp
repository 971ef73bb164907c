// The B-tree engine: index files, their descriptors and pages, key search,
// insertion with splits at the fixed point, deletion with freed pages, and
// walks along the leaf chain.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/core/port.h"
#include "engine/image/btree_internal.h"
#include "engine/image/db_bytes.h"

namespace vcddb {

namespace {

// Keeps ordered indexes in the fixed-size pages of one index file per RecFile, with the entries in
// chained leaves and separators above them. Searches and inserts go down through Descend, deletes
// through the record map; both change pages in two shared static buffers and write them to the
// file's page cache, and BtreeFlushFile adds the descriptors and the file header. The current
// file, current index, compare length and last status are globals, so an index is selected before
// BtreeKeyOp and operations must not run in parallel. A search leaves a walk position, from which
// BtreeStep moves along the leaves.
int g_status = 0;
RecFile* g_file = nullptr;
BtreeIndex* g_index = nullptr;
// The number of key bytes the next BtreeKeyOp compares; that call puts it back to the full key
// length.
int g_compareLength = 0;
uint64_t g_stamps = 0;  // the last change stamp handed out
// The two page buffers and two entry buffers of the engine. Static storage:
// nothing is allocated per operation.
uint8_t g_pages[2][kPageSize];
uint8_t g_entries[2][300];

// Sets the engine-wide status and returns it, so that a caller can report and leave in one
// statement. A later success does not clear it.
int Fail(int status) {
    g_status = status;
    return status;
}

// Slots count from 1, so slot count + 1 is the place just past the last entry, where an append
// goes. An entry is a 4-byte value followed by its key. Its width depends on the page kind, so the
// page header must be filled in before this is called.
inline uint8_t* Entry(const BtreeIndex* ix, uint8_t* page, int slot) {
    return page + kPageHeader + size_t(slot - 1) * EntrySize(ix, PageKind(page) == kPageLeaf);
}
// Keys compare as unsigned bytes, so a key builder has to store numbers with the high byte first
// if they are to sort by value. A len below the key length compares prefixes.
inline int Cmp(const uint8_t* a, const uint8_t* b, int len) { return memcmp(a, b, size_t(len)); }
inline uint32_t KeyBytes(const BtreeIndex* ix, bool leaf) {
    // Leaf keys may be wider than those of internal pages: a leaf can carry extra bytes behind the
    // compared key, while a separator holds the key length alone, rounded.
    return leaf ? ix->d.leafKeyBytes : Round4(ix->d.keyLength);
}

// The link fields change meaning with the kind: a leaf holds its two neighbours, an internal page
// keeps its right child in next, and a free page keeps the following free page in prev. A link of
// 0 means none, as position 0 is the file header.
void SetPageHeader(uint8_t* page, int16_t kind, uint16_t count, uint32_t prev, uint32_t next,
                   uint32_t owner) {
    PutLE16(page, uint16_t(kind));
    PutLE16(page + 2, count);
    PutLE32(page + 4, prev);
    PutLE32(page + 8, next);
    PutLE32(page + kPageOwnerOffset, owner);
}

// Reads a page of any kind; 12 when the position lies outside the file.
int ReadRaw(IndexFile* f, uint32_t pos, uint8_t* buf) {
    // The sum is taken in 64 bits because a position near the top of the 32-bit range would
    // otherwise wrap and pass.
    if (pos < kPageSize || pos % kPageSize != 0 || uint64_t(pos) + kPageSize > f->end)
        return Fail(kBtSeekFailed);
    if (!f->cache.Read(pos, buf)) return Fail(kBtShortRead);
    int16_t kind = PageKind(buf);
    if (kind != kPageLeaf && kind != kPageInternal && kind != kPageFree) return Fail(kBtShortRead);
    return 0;
}

// Reads a tree page of the index; `foreign` is the status of a page owned
// by another index.
// A page of the index holds no more entries than its kind has room for.
bool CountFits(const BtreeIndex* ix, const uint8_t* page) {
    return PageCount(page) <= (PageKind(page) == kPageLeaf ? ix->d.maxLeaf : ix->d.maxInternal);
}

// Refuses free pages, pages of another index and counts above the page's room. With too high a
// count, Entry and the memmove calls of the callers would run past the buffer.
int Load(BtreeIndex* ix, uint32_t pos, uint8_t* buf, int foreign = kBtPageOfOtherIndex) {
    if (int st = ReadRaw(ix->file->ix, pos, buf)) return st;
    if (PageKind(buf) == kPageFree || PageOwner(buf) != ix->descPos) return Fail(foreign);
    if (!CountFits(ix, buf)) return Fail(kBtShortRead);
    return 0;
}

// Pages one chain walk may visit: every page of the file once.
uint64_t ChainLimit(const BtreeIndex* ix) { return ix->file->ix->end / kPageSize + 1; }

// The cached tree page of the index, without a copy: valid until the next
// page operation. Null with the status set as Load sets it.
const uint8_t* Peek(BtreeIndex* ix, uint32_t pos) {
    IndexFile* f = ix->file->ix;
    if (pos < kPageSize || pos % kPageSize != 0 || uint64_t(pos) + kPageSize > f->end) {
        Fail(kBtSeekFailed);
        return nullptr;
    }
    // The pointer leads into the cache, which saves a copy for the internal pages a descent merely
    // looks at.
    const uint8_t* p = f->cache.Get(pos);
    if (!p) {
        Fail(kBtShortRead);
        return nullptr;
    }
    int16_t kind = PageKind(p);
    if (kind != kPageLeaf && kind != kPageInternal && kind != kPageFree) {
        Fail(kBtShortRead);
        return nullptr;
    }
    if (kind == kPageFree || PageOwner(p) != ix->descPos) {
        Fail(kBtPageOfOtherIndex);
        return nullptr;
    }
    if (!CountFits(ix, p)) {
        Fail(kBtShortRead);
        return nullptr;
    }
    return p;
}

int Store(BtreeIndex* ix, uint32_t pos, const uint8_t* buf) {
    return BtreeWritePage(ix->file->ix, pos, buf);
}

// The first slot (from 1) whose key is not below key; count + 1 when none.
int LowerBound(const BtreeIndex* ix, const uint8_t* page, const uint8_t* key, int len) {
    // hi starts one past the last slot, so an empty page gives 1. With keys 10, 20, 20 and 30, a
    // search for 20 gives slot 2, the first of the equals, and one for 35 gives slot 5.
    int lo = 1, hi = PageCount(page) + 1;
    uint32_t es = EntrySize(ix, PageKind(page) == kPageLeaf);
    const uint8_t* first = page + kPageHeader + 4;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (Cmp(first + size_t(mid - 1) * es, key, len) < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

using Path = DescentPath;

// Steps 1 and 2 of a search: down to the leaf, recording the pages and
// slots passed; the leaf is left in buf.
int Descend(BtreeIndex* ix, const uint8_t* key, int len, Path& path, uint32_t& leaf, uint8_t* buf) {
    DescentHint* oldest = &ix->hints[0];
    for (DescentHint& h : ix->hints) {
        if (h.used < oldest->used) oldest = &h;
        // A kept descent fits when the tree still has the same shape and root, the compare length
        // is the same, and the key lies above the low bound and not above the high one. The leaf
        // itself is read again, so entries added or removed in it since then are seen.
        if (!h.valid || h.shape != ix->shape || h.root != ix->d.root || h.length != len ||
            (h.hasLow && Cmp(h.low, key, len) >= 0) || (h.hasHigh && Cmp(h.high, key, len) < 0))
            continue;
        if (const uint8_t* page = Peek(ix, h.leaf); page && PageKind(page) == kPageLeaf) {
            memcpy(buf, page, kPageSize);
            path.depth = h.path.depth;
            std::copy_n(h.path.page, h.path.depth, path.page);
            std::copy_n(h.path.slot, h.path.depth, path.slot);
            leaf = h.leaf;
            h.used = ++ix->hintClock;
            return 0;
        }
    }
    // A new descent takes the place of the one unused longest.
    DescentHint& h = *oldest;
    h.used = ++ix->hintClock;
    // Stays invalid until the descent is complete, so that an early return on a bad page leaves
    // nothing half-filled for a later key to match.
    h.valid = false;
    h.hasLow = h.hasHigh = false;
    uint32_t sepBytes = KeyBytes(ix, false);
    uint32_t pos = ix->d.root;
    path.depth = 0;
    for (;;) {
        // Internal pages are only looked at; the leaf is copied for the caller.
        const uint8_t* page = Peek(ix, pos);
        if (!page) return g_status;
        if (PageKind(page) == kPageLeaf) {
            memcpy(buf, page, kPageSize);
            break;
        }
        // Keeps the path arrays from overflowing, and also ends a descent through child links that
        // form a loop.
        if (path.depth == kMaxDepth) return Fail(kBtShortRead);
        int n = PageCount(page);
        int i = LowerBound(ix, page, key, len);
        path.page[path.depth] = pos;
        path.slot[path.depth] = i;
        ++path.depth;
        // The separators on both sides of the way taken: the tightest ones
        // bound the keys that take the same way.
        uint32_t es = EntrySize(ix, false);
        const uint8_t* keys = page + kPageHeader + 4;
        // For key 130, a root with separators 100 and 200 gives just these as bounds; a page below
        // with 120 and 150 narrows them to 120 and 150.
        if (i > 1 && (!h.hasLow || Cmp(keys + size_t(i - 2) * es, h.low, len) > 0)) {
            memcpy(h.low, keys + size_t(i - 2) * es, sepBytes);
            h.hasLow = true;
        }
        if (i <= n && (!h.hasHigh || Cmp(keys + size_t(i - 1) * es, h.high, len) < 0)) {
            memcpy(h.high, keys + size_t(i - 1) * es, sepBytes);
            h.hasHigh = true;
        }
        // A key equal to a separator goes to the child stored with it, as a leaf split leaves the
        // separator's key in the lower leaf. With separators 10 and 20, key 10 takes slot 1, key
        // 15 slot 2, and key 25 slot 3, which stands for the right child.
        pos = i <= n ? GetLE32(page + kPageHeader + size_t(i - 1) * EntrySize(ix, false)) : PageNext(page);
    }
    leaf = pos;
    h.valid = true;
    h.shape = ix->shape;
    h.root = ix->d.root;
    h.length = len;
    h.leaf = pos;
    h.path = path;
    return 0;
}

// Remembers the entry as well as its place, so that BtreeStep can tell whether a change has moved
// it. A slot one past the end is kept as it is, but the last entry is the one remembered. On an
// empty leaf the record is 0 and the key zeroed.
void SetWalk(BtreeIndex* ix, uint32_t page, int slot, uint8_t* buf) {
    int n = PageCount(buf);
    ix->walkPage = page;
    ix->walkSlot = slot;
    int at = std::min(slot, n);
    if (at >= 1) {
        const uint8_t* e = Entry(ix, buf, at);
        ix->walkRecord = GetLE32(e);
        memcpy(ix->lastKey, e + 4, ix->d.leafKeyBytes);
    } else {
        ix->walkRecord = 0;
        memset(ix->lastKey, 0, sizeof ix->lastKey);
    }
}

// Search: 0 equal, -1 on the first entry above, 1 past every entry. The
// leaf and slot found are left in the walk position and buf.
int Search(BtreeIndex* ix, const uint8_t* key, int len, uint8_t* buf) {
    Path path;
    uint32_t leaf;
    // Failures answer -3 because -1 already means that the position is on the first entry above
    // the key.
    if (Descend(ix, key, len, path, leaf, buf)) return -3;
    int i = LowerBound(ix, buf, key, len);
    // Separators are not lowered by deletes, so a leaf may end below its
    // separator: go on along the chain.
    for (uint64_t hops = 0; i > PageCount(buf) && PageNext(buf) != 0; ++hops) {
        if (hops == ChainLimit(ix)) return -3;  // a chain that loops
        uint32_t next = PageNext(buf);
        if (Load(ix, next, buf)) return -3;
        leaf = next;
        i = LowerBound(ix, buf, key, len);
    }
    // The slot lies past the count here just when this leaf ends the chain. BtreeStep relies on
    // that when it accepts a position of count + 1.
    SetWalk(ix, leaf, i, buf);
    if (i > PageCount(buf)) return 1;
    return Cmp(Entry(ix, buf, i) + 4, key, len) == 0 ? 0 : -1;
}

// Writes over what the maps held for these children, so calling it for both halves of a split
// corrects the entries that changed pages.
void NoteChildren(BtreeIndex* ix, uint32_t pos, uint8_t* page) {
    if (!ix->accel) return;
    int n = PageCount(page);
    if (PageKind(page) == kPageLeaf) {
        for (int s = 1; s <= n; ++s) ix->leafOf.Set(GetLE32(Entry(ix, page, s)), pos);
    } else {
        for (int s = 1; s <= n; ++s) ix->parentOf.Set(GetLE32(Entry(ix, page, s)), pos);
        ix->parentOf.Set(PageNext(page), pos);
    }
}

// Builds the record-to-leaf and page-to-parent maps from the tree.
int BuildAccel(BtreeIndex* ix) {
    ix->leafOf.Clear();
    ix->parentOf.Clear();
    std::vector<uint32_t> pending{ix->d.root};
    // One buffer is enough, since the children of a page are put on the list before the next page
    // is loaded. The caller must not have a page of its own in g_pages[1].
    uint8_t* buf = g_pages[1];
    size_t limit = ix->file->ix->end / kPageSize + 1;
    // Set before the walk because NoteChildren ignores pages while it is off.
    ix->accel = true;
    while (!pending.empty()) {
        if (limit-- == 0) return Fail(kBtShortRead);  // a cycle: not a tree
        uint32_t pos = pending.back();
        pending.pop_back();
        if (int st = Load(ix, pos, buf)) {
            ix->accel = false;
            return st;
        }
        NoteChildren(ix, pos, buf);
        if (PageKind(buf) == kPageInternal) {
            int n = PageCount(buf);
            for (int s = 1; s <= n; ++s) pending.push_back(GetLE32(Entry(ix, buf, s)));
            pending.push_back(PageNext(buf));
        }
    }
    return 0;
}

void PutEntry(BtreeIndex* ix, uint8_t* dst, bool leaf, uint32_t value, const uint8_t* key) {
    PutLE32(dst, value);
    uint32_t kb = KeyBytes(ix, leaf);
    // The whole stored width is copied, so the caller's buffer must reach that far and the bytes
    // behind the key must be set.
    memcpy(dst + 4, key, kb);
}

// Leaf `leaf` split: its lower part went to a new leaf, and the separator
// `sep` went into its parent `parent` at `slot`, before the entry of the old
// leaf. Kept descents through the parent behind that slot now pass one slot
// further; one that led to the old leaf still does for the keys above the
// separator. Every other page above the leaves is as it was, so descents
// made under the shape before the split hold again once mended.
void KeepDescentsAfterSplit(BtreeIndex* ix, uint64_t shapeBefore, uint32_t parent, int slot, uint32_t leaf,
                            const uint8_t* sep) {
    for (DescentHint& h : ix->hints) {
        if (!h.valid || h.shape != shapeBefore) continue;
        int d = h.path.depth - 1;
        if (d < 0 || h.path.page[d] != parent) {
            h.shape = ix->shape;  // does not pass the parent
            continue;
        }
        if (h.leaf == leaf) {
            // Leaving the old shape number in place is what drops it, as Descend then no longer
            // matches it.
            if (h.length != ix->d.keyLength) continue;  // bounds of a shorter compare: dropped
            memcpy(h.low, sep, KeyBytes(ix, false));
            h.hasLow = true;
        }
        // With the separator put in at slot 2, the old leaf moves from slot 2 to 3. Kept descents
        // at slots 2, 3 and 4 become 3, 4 and 5, and one at slot 1 stays.
        if (h.path.slot[d] >= slot) ++h.path.slot[d];
        h.shape = ix->shape;
    }
}

// Inserts (value, key) at slot of the page at pos (already in page), splitting
// and going up the path as far as needed.
int InsertInto(BtreeIndex* ix, Path& path, uint32_t pos, uint8_t* page, int slot, uint32_t value,
               const uint8_t* keyIn) {
    IndexFile* f = ix->file->ix;
    uint8_t key[kBtreeMaxKey];
    // Copies kBtreeMaxKey bytes whatever the key length, so the caller's buffer must be that long.
    // A copy is needed because the separator takes the key's place when the insertion goes up a
    // level.
    memcpy(key, keyIn, kBtreeMaxKey);
    bool leafLevel = true;
    // Room for a full page and the one entry that no longer fits into it.
    uint8_t joined[kPageSize + 304];
    uint8_t fresh[kPageSize];
    // A split leaf whose parent takes the separator without splitting in
    // turn changes only that parent: the kept descents are then mended
    // instead of dropped (see KeepDescentsAfterSplit).
    uint64_t shapeBefore = 0;
    uint32_t splitLeaf = 0;
    uint8_t splitSep[kBtreeMaxKey];
    for (;;) {
        bool leaf = PageKind(page) == kPageLeaf;
        uint32_t es = EntrySize(ix, leaf);
        int n = PageCount(page);
        int max = leaf ? ix->d.maxLeaf : ix->d.maxInternal;
        if (n < max) {
            uint8_t* at = Entry(ix, page, slot);
            // An entry for slot 3 of a page with 5 entries moves the last 3 up; for slot 6 nothing
            // moves.
            memmove(at + es, at, size_t(n - slot + 1) * es);
            PutEntry(ix, at, leaf, value, key);
            PutLE16(page + 2, uint16_t(n + 1));
            if (int st = Store(ix, pos, page)) return st;
            // In a leaf the value is a record position, above the leaves it is a child page, so
            // the page kind decides which map learns of it.
            if (ix->accel) (leaf ? ix->leafOf : ix->parentOf).Set(value, pos);
            if (leafLevel) SetWalk(ix, pos, slot, page);
            // splitLeaf is 0 after an internal page has split, so in that case the kept descents
            // keep their old shape number and are no longer used.
            if (splitLeaf && ix->shape == shapeBefore + 1) KeepDescentsAfterSplit(ix, shapeBefore, pos, slot, splitLeaf, splitSep);
            return 0;
        }
        // A full page: S1..Sm+1 in key order, the lower part to a new page.
        shapeBefore = ix->shape;
        ++ix->shape;
        // With room for 10 entries and a minimum of 6, the 11 joined entries of a leaf divide into
        // 6 for the new page and 5 for the old one. An internal page gives 5 to the new page,
        // sends the sixth key up and keeps 5.
        int f1 = leaf ? ix->d.minLeaf : ix->d.minInternal;
        uint8_t* base = page + kPageHeader;
        memcpy(joined, base, size_t(slot - 1) * es);
        PutEntry(ix, joined + size_t(slot - 1) * es, leaf, value, key);
        memcpy(joined + size_t(slot) * es, base + size_t(slot - 1) * es, size_t(n - slot + 1) * es);
        // Taking a page from the free list overwrites g_pages[1], so the page being split must not
        // lie in that buffer.
        uint32_t newPos = BtreeAllocPage(f);
        if (newPos == 0) return -1;
        memset(fresh, 0, kPageSize);
        uint8_t sep[kBtreeMaxKey] = {};
        // The leaf may store more key bytes than an internal page has room for, so the separator
        // is cut to the narrower width.
        memcpy(sep, joined + size_t(f1 - 1) * es + 4, std::min(KeyBytes(ix, leaf), KeyBytes(ix, false)));
        if (leaf) {
            // New leaf: S1..Sf (Sf stays as its last entry); old: Sf+1..Sm+1.
            uint32_t prev = PagePrev(page);
            // The new leaf goes in front of the old one, which therefore keeps its position, its
            // right neighbour and the reference in its parent. That is why a split may change
            // firstLeaf but leaves lastLeaf alone.
            SetPageHeader(fresh, kPageLeaf, uint16_t(f1), prev, pos, ix->descPos);
            memcpy(fresh + kPageHeader, joined, size_t(f1) * es);
            int keep = n + 1 - f1;
            memcpy(base, joined + size_t(f1) * es, size_t(keep) * es);
            PutLE16(page + 2, uint16_t(keep));
            PutLE32(page + 4, newPos);
            if (prev != 0) {
                uint8_t* pb = g_pages[1];
                if (int st = Load(ix, prev, pb)) return st;
                PutLE32(pb + 8, newPos);
                if (int st = Store(ix, prev, pb)) return st;
            } else {
                ix->d.firstLeaf = newPos;
            }
            if (leafLevel) {
                // The walk position follows the inserted entry. With 6 entries in the new leaf,
                // slot 4 stays slot 4 there, and slot 8 becomes slot 2 of the old leaf.
                if (slot <= f1) SetWalk(ix, newPos, slot, fresh);
                else SetWalk(ix, pos, slot - f1, page);
            }
        } else {
            // New internal page: S1..Sf-1 and the child of Sf as its right
            // child; Sf goes up; old: Sf+1..Sm+1 with its right child.
            uint32_t childF = GetLE32(joined + size_t(f1 - 1) * es);
            SetPageHeader(fresh, kPageInternal, uint16_t(f1 - 1), 0, childF, ix->descPos);
            memcpy(fresh + kPageHeader, joined, size_t(f1 - 1) * es);
            int keep = n + 1 - f1;
            memcpy(base, joined + size_t(f1) * es, size_t(keep) * es);
            PutLE16(page + 2, uint16_t(keep));
        }
        if (int st = Store(ix, newPos, fresh)) return st;
        if (int st = Store(ix, pos, page)) return st;
        NoteChildren(ix, newPos, fresh);
        NoteChildren(ix, pos, page);
        splitLeaf = leaf ? pos : 0;
        memcpy(splitSep, sep, kBtreeMaxKey);
        leafLevel = false;
        // The root itself has split: there is no page above to take the separator, so the tree
        // grows by a level.
        if (path.depth == 0) {
            if (int st = BtreeNewRoot(ix, newPos, sep, pos)) return st;
            return 0;
        }
        --path.depth;
        pos = path.page[path.depth];
        // This slot led to the old page, or was count + 1 for the right child. The new page goes
        // in at the same slot and pushes the old one a place further, which keeps the separators
        // in key order.
        slot = path.slot[path.depth];
        if (int st = Load(ix, pos, page)) return st;
        value = newPos;
        memcpy(key, sep, kBtreeMaxKey);
        if (ix->accel) ix->parentOf.Set(newPos, pos);
    }
}

int Insert(BtreeIndex* ix, const uint8_t* key, int len, uint32_t rec, bool unique) {
    // Taken before the outcome is known, so a refused or failed insert also counts as a change.
    // The counter serves all indexes, so no two of them are given the same stamp.
    ix->stamp = ++g_stamps;
    Path path;
    uint32_t leaf;
    uint8_t* buf = g_pages[0];
    if (int st = Descend(ix, key, len, path, leaf, buf)) return st;
    // The first slot not below the key puts a duplicate in front of the equal keys of this leaf.
    int i = LowerBound(ix, buf, key, len);
    if (unique && i <= PageCount(buf) && Cmp(Entry(ix, buf, i) + 4, key, len) == 0)
        return Fail(kBtKeyPresent);
    int st = InsertInto(ix, path, leaf, buf, i, rec, key);
    if (st == 0) ++ix->d.count;  // counted once the entry is in place
    return st;
}

int Unlink(BtreeIndex* ix, uint32_t pos, uint8_t* page) {
    uint32_t prev = PagePrev(page), next = PageNext(page);
    uint8_t* nb = g_pages[1];
    // Both neighbours are rewritten, also at the ends of the chain, so that
    // no leaf keeps a link to a freed page.
    if (prev != 0) {
        if (int st = Load(ix, prev, nb)) return st;
        PutLE32(nb + 8, next);
        if (int st = Store(ix, prev, nb)) return st;
    }
    if (next != 0) {
        if (int st = Load(ix, next, nb)) return st;
        PutLE32(nb + 4, prev);
        if (int st = Store(ix, next, nb)) return st;
    }
    if (ix->d.firstLeaf == pos) ix->d.firstLeaf = next;
    if (ix->d.lastLeaf == pos) ix->d.lastLeaf = prev;
    return 0;
}

// The parent of a freed page drops its reference, freeing further pages
// that are left without children.
int DropChild(BtreeIndex* ix, uint32_t child) {
    uint8_t* page = g_pages[0];
    for (;;) {
        // The parent is looked up before the mapping goes. The mapping must go because the freed
        // position can be handed out again for another page.
        uint32_t p = ix->parentOf.Get(child);
        ix->parentOf.Erase(child);
        if (p == 0) return Fail(kBtShortRead);  // the maps disagree with the tree
        if (int st = Load(ix, p, page)) return st;
        int n = PageCount(page);
        uint32_t es = EntrySize(ix, false);
        int j = 0;
        for (int s = 1; s <= n; ++s)
            if (GetLE32(Entry(ix, page, s)) == child) {
                j = s;
                break;
            }
        if (j == 0) {
            if (PageNext(page) != child) return Fail(kBtShortRead);
            if (n == 0) {
                // An internal page that had no entry loses its right child.
                if (int st = BtreeFreePage(ix->file->ix, p)) return st;
                // The freed page is now itself the child to drop, one level further up.
                child = p;
                continue;
            }
            // The right child has gone, so the child of the last entry takes its place and that
            // entry's separator is dropped: entries for A and B with right child C become an entry
            // for A with right child B.
            PutLE32(page + 8, GetLE32(Entry(ix, page, n)));
            j = n;
        }
        uint8_t* at = Entry(ix, page, j);
        memmove(at, at + es, size_t(n - j) * es);
        PutLE16(page + 2, uint16_t(n - 1));
        // A root without separators would have a single child, so that child becomes the root and
        // the tree loses a level. Internal pages below the root may stay with nothing but their
        // right child.
        if (p == ix->d.root && n == 1) {
            uint32_t right = PageNext(page);
            if (int st = BtreeFreePage(ix->file->ix, p)) return st;
            ix->parentOf.Erase(p);
            ix->d.root = right;
            ix->parentOf.Erase(right);  // the new root
            return 0;
        }
        return Store(ix, p, page);
    }
}

int Delete(BtreeIndex* ix, const uint8_t* key, int len, uint32_t rec) {
    ix->stamp = ++g_stamps;
    if (!ix->accel)
        if (int st = BuildAccel(ix)) return st;
    // The map leads straight from the record to its leaf, so a long run of equal keys need not be
    // searched. The key must still match there; if it does not, nothing is deleted and the answer
    // is 0.
    uint32_t leaf = ix->leafOf.Get(rec);
    if (leaf == 0) return 0;  // no entry holds the key for it
    uint8_t* page = g_pages[0];
    if (int st = Load(ix, leaf, page)) return st;
    int n = PageCount(page);
    int j = 0;
    for (int s = 1; s <= n; ++s) {
        const uint8_t* e = Entry(ix, page, s);
        if (GetLE32(e) == rec && Cmp(e + 4, key, len) == 0) {
            j = s;
            break;
        }
    }
    if (j == 0) return 0;
    uint32_t es = EntrySize(ix, true);
    uint8_t* at = Entry(ix, page, j);
    memmove(at, at + es, size_t(n - j) * es);
    PutLE16(page + 2, uint16_t(n - 1));
    --ix->d.count;
    ix->leafOf.Erase(rec);
    // A leaf that loses its last entry is freed, except when it is the sole leaf of the index:
    // that one is stored empty, so the chain keeps at least one page.
    if (n > 1 || (ix->d.firstLeaf == leaf && ix->d.lastLeaf == leaf)) return Store(ix, leaf, page);
    // A page is about to leave the tree, so descents kept under the old shape must not lead to it.
    ++ix->shape;
    if (int st = Unlink(ix, leaf, page)) return st;
    if (int st = BtreeFreePage(ix->file->ix, leaf)) return st;
    return DropChild(ix, leaf);
}

// Compares the record and the whole stored key, because an insert or delete in the leaf can put
// another entry at the same slot.
bool SameEntry(BtreeIndex* ix, uint8_t* page, int slot) {
    if (slot < 1 || slot > PageCount(page)) return false;
    const uint8_t* e = Entry(ix, page, slot);
    return GetLE32(e) == ix->walkRecord && memcmp(e + 4, ix->lastKey, ix->d.leafKeyBytes) == 0;
}

// Finds the walk position again from its last key and record. Returns 1
// when the entry is gone and the position is already on the one after it.
int Refind(BtreeIndex* ix, uint8_t* buf) {
    uint8_t key[kBtreeMaxKey];
    // Copied first because Search sets the remembered key and record anew.
    memcpy(key, ix->lastKey, sizeof key);
    uint32_t rec = ix->walkRecord;
    int r = Search(ix, key, ix->d.keyLength, buf);
    if (r == -3) return -1;
    for (uint64_t hops = 0; r == 0 && ix->walkSlot <= PageCount(buf); ++hops) {
        // A run of equal keys can spread over many leaves. The limit is the number of entries a
        // chain through the whole file could hold, so a chain that loops still ends.
        if (hops > ChainLimit(ix) * ix->d.maxLeaf) return -1;
        const uint8_t* e = Entry(ix, buf, ix->walkSlot);
        if (Cmp(e + 4, key, ix->d.keyLength) != 0) break;
        if (GetLE32(e) == rec) {
            SetWalk(ix, ix->walkPage, ix->walkSlot, buf);
            return 0;
        }
        if (ix->walkSlot < PageCount(buf)) {
            ++ix->walkSlot;
        } else {
            uint32_t next = PageNext(buf);
            if (next == 0 || Load(ix, next, buf)) break;
            ix->walkPage = next;
            ix->walkSlot = 1;
        }
    }
    return 1;
}

}  // namespace

int16_t PageKind(const uint8_t* p) { return int16_t(GetLE16(p)); }
uint16_t PageCount(const uint8_t* p) { return GetLE16(p + 2); }
uint32_t PagePrev(const uint8_t* p) { return GetLE32(p + 4); }
uint32_t PageNext(const uint8_t* p) { return GetLE32(p + 8); }
uint32_t PageOwner(const uint8_t* p) { return GetLE32(p + kPageOwnerOffset); }
uint32_t EntrySize(const BtreeIndex* ix, bool leaf) { return KeyBytes(ix, leaf) + 4; }
const uint8_t* EntryAt(const BtreeIndex* ix, const uint8_t* page, int slot) {
    return Entry(ix, const_cast<uint8_t*>(page), slot);
}
uint32_t EntryValue(const BtreeIndex* ix, const uint8_t* page, int slot) {
    return GetLE32(EntryAt(ix, page, slot));
}

void BtreeSetStatus(int status) { g_status = status; }
RecFile* BtreeCurrentFile() { return g_file; }
uint8_t* BtreeWorkPage() { return g_pages[0]; }

int BtreeReadPage(uint32_t position) {
    if (!g_index) return Fail(kBtNotCurrent);
    // The page lands in the buffer that BtreeWorkPage returns and stays there until another
    // operation uses that buffer.
    return Load(g_index, position, g_pages[0]);
}

int BtreeReadPageInto(BtreeIndex* ix, uint32_t position, uint8_t* buffer) {
    return Load(ix, position, buffer, kBtPageOfOtherIndexInto);
}

int BtreeWritePage(IndexFile* f, uint32_t position, const uint8_t* page) {
    if (!f->cache.Write(position, page)) return Fail(kBtWriteFailed);
    return 0;
}

// The file header is written at the next flush point: every page it
// points to reaches the file through the cache at the same time.
uint32_t BtreeAllocPage(IndexFile* f) {
    uint32_t pos;
    // Freed pages are used before the file grows. Either way the caller has to write the whole
    // page: one from the list still holds its free-page header, and one at the end has not been
    // written yet.
    if (f->freeHead != 0) {
        pos = f->freeHead;
        uint8_t* buf = g_pages[1];
        if (ReadRaw(f, pos, buf) || PageKind(buf) != kPageFree) {
            Fail(kBtShortRead);
            return 0;
        }
        f->freeHead = PagePrev(buf);
    } else {
        // Page positions are 32-bit values, and this limit keeps the end of the file within them.
        if (uint64_t(f->end) + kPageSize > 0xFFFFFC00u) {
            Fail(kBtWriteFailed);
            return 0;
        }
        pos = f->end;
        f->end += kPageSize;
    }
    return pos;
}

int BtreeFreePage(IndexFile* f, uint32_t position) {
    uint8_t page[kPageSize] = {};
    // The page goes on top of the list, so the last one freed is the first one reused. The head
    // moves after the write has succeeded; otherwise it could point to a page that is not marked
    // free.
    SetPageHeader(page, kPageFree, 0, f->freeHead, 0, 0);
    if (int st = BtreeWritePage(f, position, page)) return st;
    f->freeHead = position;
    return 0;
}

int BtreeNewRoot(BtreeIndex* ix, uint32_t left, const uint8_t* key, uint32_t right) {
    uint32_t pos = BtreeAllocPage(ix->file->ix);
    if (pos == 0) return Fail(kBtNoRootPage);
    uint8_t page[kPageSize] = {};
    // Keys up to the one separator go to left, higher ones to right, which sits in the next field.
    SetPageHeader(page, kPageInternal, 1, 0, right, ix->descPos);
    PutEntry(ix, page + kPageHeader, false, left, key);
    if (int st = Store(ix, pos, page)) return st;
    ++ix->shape;
    ix->d.root = pos;
    if (ix->accel) {
        ix->parentOf.Erase(pos);  // the root has no parent
        ix->parentOf.Set(left, pos);
        ix->parentOf.Set(right, pos);
    }
    return 0;
}

int BtreeReadIndexDesc(BtreeIndex* ix) {
    uint8_t* page = g_pages[1];
    IndexFile* f = ix->file->ix;
    if (ix->descPos < kPageSize || ix->descPos % kPageSize != 0 || uint64_t(ix->descPos) + kPageSize > f->end)
        return Fail(kBtSeekFailed);
    if (!f->cache.Read(ix->descPos, page)) return Fail(kBtShortRead);
    if (GetLE16(page) != kDescMagic) return Fail(kBtBadMagic);
    BtreeDesc& d = ix->d;
    d.maxInternal = GetLE16(page + 2);
    d.maxLeaf = GetLE16(page + 4);
    d.keyLength = GetLE16(page + 6);
    d.leafKeyBytes = GetLE16(page + 8);
    d.minInternal = GetLE16(page + 10);
    d.minLeaf = GetLE16(page + 12);
    d.root = GetLE32(page + 16);
    d.firstLeaf = GetLE32(page + 20);
    d.lastLeaf = GetLE32(page + 24);
    d.count = GetLE32(page + 28);
    d.flags = GetLE32(page + 32);
    // Splits move min entries to the new page and keep the rest: both
    // parts must be non-empty and every page must lie inside the file.
    auto isPage = [f](uint32_t p) { return p >= kPageSize && p % kPageSize == 0 && uint64_t(p) + kPageSize <= f->end; };
    // EntrySize works from the widths just stored in ix->d, so the key lengths are tested before
    // it is used. Since a minimum may not exceed its maximum, at least one of the maximum + 1
    // entries stays in the old page. An internal minimum of 2 leaves the new page one entry after
    // the middle key has gone up.
    if (d.keyLength == 0 || d.keyLength > kBtreeMaxKey || d.leafKeyBytes > kBtreeMaxKey ||
        d.leafKeyBytes % 4 != 0 || d.leafKeyBytes < Round4(d.keyLength) || d.maxInternal < 3 || d.maxLeaf < 2 ||
        d.maxInternal * EntrySize(ix, false) > kPageRoom || d.maxLeaf * EntrySize(ix, true) > kPageRoom ||
        d.minLeaf < 1 || d.minLeaf > d.maxLeaf || d.minInternal < 2 || d.minInternal > d.maxInternal ||
        !isPage(d.root) || !isPage(d.firstLeaf) || !isPage(d.lastLeaf))
        return Fail(kBtBadMagic);
    return 0;
}

int BtreeWriteIndexDesc(BtreeIndex* ix) {
    uint8_t page[kPageSize] = {};
    const BtreeDesc& d = ix->d;
    PutLE16(page, kDescMagic);
    PutLE16(page + 2, d.maxInternal);
    PutLE16(page + 4, d.maxLeaf);
    PutLE16(page + 6, d.keyLength);
    PutLE16(page + 8, d.leafKeyBytes);
    PutLE16(page + 10, d.minInternal);
    PutLE16(page + 12, d.minLeaf);
    PutLE32(page + 16, d.root);
    PutLE32(page + 20, d.firstLeaf);
    PutLE32(page + 24, d.lastLeaf);
    PutLE32(page + 28, d.count);
    PutLE32(page + 32, d.flags);
    return BtreeWritePage(ix->file->ix, ix->descPos, page);
}

int BtreeReadFileHeader(IndexFile* f) {
    uint8_t head[kPageSize];
    // The header page is read and written on the file descriptor, not through the cache. Tree
    // pages cannot lie there, as positions below kPageSize are refused.
    if (pread(f->fd, head, kPageSize, 0) != ssize_t(kPageSize)) return Fail(kBtShortRead);
    if (GetLE16(head) != kIndexFileMagic) return Fail(kBtBadIndexMagic);
    f->freeHead = GetLE32(head + 4);
    memcpy(f->identity, head + 8, 8);
    for (int i = 0; i < kBtreeMaxIndexes; ++i) {
        const uint8_t* e = head + kIndexDirOffset + i * kIndexDirEntry;
        memcpy(f->dir[i].name, e, 8);
        f->dir[i].desc = GetLE32(e + 8);
    }
    return 0;
}

int BtreeWriteFileHeader(IndexFile* f) {
    // Carries the free list head and the identity but no directory entries; WriteDirectory writes
    // those when an index is added.
    uint8_t head[kIndexHeaderBytes] = {};
    PutLE16(head, kIndexFileMagic);
    PutLE32(head + 4, f->freeHead);
    memcpy(head + 8, f->identity, 8);
    if (pwrite(f->fd, head, sizeof head, 0) != ssize_t(sizeof head)) return Fail(kBtWriteFailed);
    return 0;
}

namespace {
int WriteDirectory(IndexFile* f) {
    uint8_t dir[kBtreeMaxIndexes * kIndexDirEntry];
    for (int i = 0; i < kBtreeMaxIndexes; ++i) {
        memcpy(dir + i * kIndexDirEntry, f->dir[i].name, 8);
        PutLE32(dir + i * kIndexDirEntry + 8, f->dir[i].desc);
    }
    if (pwrite(f->fd, dir, sizeof dir, kIndexDirOffset) != ssize_t(sizeof dir)) return Fail(kBtWriteFailed);
    return 0;
}

void BlankName(char out[8], const char* name) {
    memset(out, ' ', 8);
    // Names fill 8 bytes and have no terminator: "ab" gets six blanks. Longer names are cut, so
    // two that agree in their first 8 bytes mean the same index.
    memcpy(out, name, strnlen(name, 8));
}

BtreeIndex* NewIndex(RecFile* file, BtreeKeyBuilder builder) {
    auto* ix = new (std::nothrow) BtreeIndex;
    if (!ix) {
        Fail(kBtOutOfMemory);
        return nullptr;
    }
    ix->file = file;
    ix->builder = builder;
    ix->stamp = ++g_stamps;
    return ix;
}

int FindDir(IndexFile* f, const char* name) {
    char n[8];
    BlankName(n, name);
    // The directory fills from the front and entries are not taken out, so the first one without a
    // descriptor ends the search.
    for (int i = 0; i < kBtreeMaxIndexes && f->dir[i].desc != 0; ++i)
        if (memcmp(f->dir[i].name, n, 8) == 0) return i;
    return -1;
}
}  // namespace

int BtreeWriteAllDescs(RecFile* file) {
    if (!file || !file->ix) return 0;
    int result = 0;
    for (BtreeIndex* ix : file->indexes)
        if (int st = BtreeWriteIndexDesc(ix)) result = st;
    return result;
}

int BtreeFlushFile(RecFile* file) {
    if (!file || !file->ix) return 0;
    // The descriptors are written into the cache, so the cache has to be flushed after them. A
    // failed step does not stop the later ones, and the last failure is the one answered.
    int result = BtreeWriteAllDescs(file);
    if (int st = BtreeWriteFileHeader(file->ix)) result = st;
    if (!file->ix->cache.Flush()) result = Fail(kBtWriteFailed);
    return result;
}

int IndexSearch(BtreeIndex* ix, const uint8_t* key, int len) {
    // Works in g_pages[1], so a page that BtreeReadPage put into the work page is still there
    // afterwards.
    return Search(ix, key, len, g_pages[1]);
}
int IndexInsert(BtreeIndex* ix, const uint8_t* key, uint32_t rec, bool unique) {
    // The key buffer must be kBtreeMaxKey bytes long, as InsertInto copies that much. Bytes behind
    // the key length are stored in the leaf as well, up to its key width.
    return Insert(ix, key, ix->d.keyLength, rec, unique);
}
int IndexDelete(BtreeIndex* ix, const uint8_t* key, uint32_t rec) {
    return Delete(ix, key, ix->d.keyLength, rec);
}
void BtreeForget(RecFile* file) {
    // The file is dropped without a flush. If it stayed selected, the next BtreeSelectFile would
    // flush it through a pointer that may no longer be valid.
    if (g_file == file) {
        g_file = nullptr;
        g_index = nullptr;
    }
}

}  // namespace vcddb

using namespace vcddb;

// Clears the buffers and the status; the selected file and index stay as they are.
void BtreeInit() {
    memset(g_pages, 0, sizeof g_pages);
    memset(g_entries, 0, sizeof g_entries);
    g_status = 0;
}

int BtreeStatus() { return g_status; }

namespace {
IndexFile* OpenIndexFile(const char* path, bool create) {
    int fd = create ? OsOpenFile(path, kOsReadWrite | kOsCreateAlways) : open(path, O_RDWR);
    if (fd < 0) {
        Fail(kBtOpenFailed);
        return nullptr;
    }
    auto* f = new (std::nothrow) IndexFile;
    if (!f) {
        close(fd);
        Fail(kBtOutOfMemory);
        return nullptr;
    }
    f->fd = fd;
    f->cache.Attach(fd);
    return f;
}
void CloseIndexFile(IndexFile* f) {
    // The cache works through this file descriptor, so it has to be settled before the descriptor
    // is closed.
    f->cache.Settle();
    close(f->fd);
    delete f;
}
// The free page list of a file from disk runs through free pages only,
// each once.
bool FreePagesAreSound(IndexFile* f) {
    uint8_t page[kPageSize];
    uint64_t steps = 0;
    for (uint32_t pos = f->freeHead; pos != 0; ++steps) {
        // A list that visits a page once cannot take more steps than the file has pages, so going
        // beyond that shows a loop.
        if (steps > f->end / kPageSize || ReadRaw(f, pos, page) || PageKind(page) != kPageFree) return false;
        pos = PagePrev(page);
    }
    return true;
}
}  // namespace

int BtreeCreateFile(const char* path, RecFile* file) {
    IndexFile* f = OpenIndexFile(path, true);
    if (!f) return -1;
    memcpy(f->identity, file->typeName, 8);
    for (auto& e : f->dir) {
        memset(e.name, ' ', 8);
        e.desc = 0;
    }
    uint8_t head[kPageSize] = {};
    PutLE16(head, kIndexFileMagic);
    memcpy(head + 8, f->identity, 8);
    // Names are blank while the descriptor positions stay 0, which is what marks a directory entry
    // as free.
    for (int i = 0; i < kBtreeMaxIndexes; ++i) memset(head + kIndexDirOffset + i * kIndexDirEntry, ' ', 8);
    if (pwrite(f->fd, head, kPageSize, 0) != ssize_t(kPageSize)) {
        CloseIndexFile(f);
        Fail(kBtWriteFailed);
        return -1;
    }
    f->end = kPageSize;
    // The former index file is closed after the new one has been set up, so a failure above leaves
    // the RecFile with the indexes it had.
    if (file->ix) BtreeCloseIndexes(file);
    file->ix = f;
    return 0;
}

int BtreeOpenFile(const char* path, RecFile* file) {
    IndexFile* f = OpenIndexFile(path, false);
    if (!f) return -1;
    struct stat st;
    if (fstat(f->fd, &st) != 0 || BtreeReadFileHeader(f) != 0) {
        if (g_status == 0) Fail(kBtShortRead);
        CloseIndexFile(f);
        return -1;
    }
    if (memcmp(f->identity, file->typeName, 8) != 0) {
        CloseIndexFile(f);
        Fail(kBtIdentity);
        return -1;
    }
    // A partial page at the end is left out, and sizes beyond the 32-bit position range are cut.
    // This must be set before the free list is checked, because ReadRaw compares positions with
    // it.
    f->end = uint32_t(std::min<off_t>(st.st_size, 0xFFFFFC00) / kPageSize * kPageSize);
    if (!FreePagesAreSound(f)) {
        CloseIndexFile(f);
        Fail(kBtBadIndexMagic);
        return -1;
    }
    if (file->ix) BtreeCloseIndexes(file);
    file->ix = f;
    return 0;
}

BtreeIndex* BtreeCreateIndex(const char* name, RecFile* file, BtreeKeyBuilder builder,
                             uint16_t keyLength, uint16_t leafKeyLength, uint32_t flags) {
    // An index can be added to the selected file alone, so BtreeSelectFile has to come first;
    // BtreeOpenIndex has no such condition.
    if (file != g_file || !file->ix) {
        Fail(kBtNotCurrent);
        return nullptr;
    }
    IndexFile* f = file->ix;
    if (keyLength == 0 || keyLength > kBtreeMaxKey || leafKeyLength < keyLength ||
        leafKeyLength > kBtreeMaxKey) {
        Fail(kBtBadMagic);
        return nullptr;
    }
    if (FindDir(f, name) >= 0) {
        Fail(kBtIndexExists);
        return nullptr;
    }
    int slot = 0;
    while (slot < kBtreeMaxIndexes && f->dir[slot].desc != 0) ++slot;
    if (slot == kBtreeMaxIndexes) {
        Fail(kBtIndexUnknown);
        return nullptr;
    }
    BtreeIndex* ix = NewIndex(file, builder);
    if (!ix) return nullptr;
    BlankName(ix->name, name);
    BtreeDesc& d = ix->d;
    d.keyLength = keyLength;
    d.leafKeyBytes = uint16_t(Round4(leafKeyLength));
    d.maxInternal = uint16_t(kPageRoom / (Round4(keyLength) + 4));
    d.maxLeaf = uint16_t(kPageRoom / (d.leafKeyBytes + 4u));
    // One more than half: a maximum of 10 or of 11 gives 6. The minimum is how many entries a
    // split counts off for the new page, not a filling that deletes keep up.
    d.minInternal = uint16_t(d.maxInternal / 2 + 1);
    d.minLeaf = uint16_t(d.maxLeaf / 2 + 1);
    d.flags = flags & kBtreeUnique;
    ix->descPos = BtreeAllocPage(f);
    if (ix->descPos == 0) {
        delete ix;
        Fail(kBtNoDescPage);
        return nullptr;
    }
    uint32_t root = BtreeAllocPage(f);
    if (root == 0) {
        delete ix;
        Fail(kBtNoDescPage);
        return nullptr;
    }
    uint8_t page[kPageSize] = {};
    // A new tree is one empty leaf, which is the root and both ends of the chain; the first insert
    // goes in at slot 1.
    SetPageHeader(page, kPageLeaf, 0, 0, 0, ix->descPos);
    d.root = d.firstLeaf = d.lastLeaf = root;
    // The maps wait for the first delete: most indexes of an image only
    // ever take inserts, and keeping maps for them costs more than the walk
    // that builds them.
    if (Store(ix, root, page) || BtreeWriteIndexDesc(ix)) {
        delete ix;
        return nullptr;
    }
    memcpy(f->dir[slot].name, ix->name, 8);
    f->dir[slot].desc = ix->descPos;
    if (WriteDirectory(f)) {
        delete ix;
        return nullptr;
    }
    // From here on the file owns the index and BtreeCloseIndexes deletes it. It joins the list
    // after the directory is written, so a failed creation leaves no pointer to a deleted index
    // there.
    file->indexes.push_back(ix);
    return ix;
}

BtreeIndex* BtreeOpenIndex(const char* name, RecFile* file, BtreeKeyBuilder builder) {
    if (!file->ix) {
        Fail(kBtNotCurrent);
        return nullptr;
    }
    int slot = FindDir(file->ix, name);
    if (slot < 0) {
        Fail(kBtIndexUnknown);
        return nullptr;
    }
    BtreeIndex* ix = NewIndex(file, builder);
    if (!ix) return nullptr;
    memcpy(ix->name, file->ix->dir[slot].name, 8);
    ix->descPos = file->ix->dir[slot].desc;
    if (BtreeReadIndexDesc(ix)) {
        delete ix;
        return nullptr;
    }
    file->indexes.push_back(ix);
    return ix;
}

int BtreeCloseIndexes(RecFile* file) {
    if (!file->ix) return 0;
    // The flush comes first because the descriptors are written from the index objects deleted
    // below. They are deleted even if it fails, which the answer of -1 then reports, so pointers
    // to them must not be used after this call.
    int result = BtreeFlushFile(file);
    for (BtreeIndex* ix : file->indexes) {
        if (ix == g_index) g_index = nullptr;
        delete ix;
    }
    file->indexes.clear();
    CloseIndexFile(file->ix);
    file->ix = nullptr;
    return result ? -1 : 0;
}

int BtreeSelectFile(RecFile* file) {
    if (file == g_file) return 0;
    // An index belongs to one file, so after a change of file none is selected until
    // BtreeSelectIndex is called.
    g_index = nullptr;
    int result = 0;
    if (g_file) result = RecFileFlush(g_file);
    g_file = file;
    if (file && RecFileFlush(file)) result = -1;
    return result;
}

int BtreeSelectIndex(BtreeIndex* index) {
    if (!index) return -1;
    // Selecting another file clears g_index, so this has to happen before the index is stored.
    if (index->file != g_file) BtreeSelectFile(index->file);
    g_index = index;
    g_compareLength = index->d.keyLength;
    return 0;
}

BtreeIndex* BtreeCurrentIndex() { return g_index; }

int BtreeCheckPages(RecFile* file) {
    IndexFile* f = file ? file->ix : nullptr;
    if (!f) return Fail(kBtNotCurrent);
    // The pages are read below from the file and not from the cache, so what the cache still holds
    // has to be written first.
    if (!f->cache.Settle()) return Fail(kBtWriteFailed);
    constexpr uint32_t kRun = 64;
    std::vector<uint8_t> run(size_t(kRun) * kPageSize);
    for (uint64_t at = kPageSize; at < f->end; at += uint64_t(kRun) * kPageSize) {
        size_t n = size_t(std::min<uint64_t>(f->end - at, uint64_t(kRun) * kPageSize));
        if (pread(f->fd, run.data(), n, off_t(at)) != ssize_t(n)) return Fail(kBtShortRead);
        for (size_t off = 0; off < n; off += kPageSize) {
            const uint8_t* p = run.data() + off;
            uint32_t pos = uint32_t(at + off);
            int16_t kind = PageKind(p);
            if (kind == kPageFree) continue;
            const BtreeIndex* owner = nullptr;
            // Owners are looked for among the open indexes, so the pages of an index that has not
            // been opened count as foreign and fail the check.
            for (const BtreeIndex* ix : file->indexes) {
                if (ix->descPos == pos) owner = ix;  // a descriptor page
                // A descriptor page has no owner field, so it is recognised by its position and
                // the bytes at that offset are not read as an owner.
                if (kind != int16_t(kDescMagic) && PageOwner(p) == ix->descPos) owner = ix;
            }
            bool desc = owner && owner->descPos == pos;
            if (!owner || (!desc && ((kind != kPageLeaf && kind != kPageInternal) || !CountFits(owner, p))))
                return Fail(kBtShortRead);
        }
    }
    return 0;
}

void BtreeSetCompareLength(int length) {
    // Lengths outside 1 to the key length are ignored and the one set before stays.
    if (g_index && length > 0 && length <= g_index->d.keyLength) g_compareLength = length;
}
int BtreeCompareLength() { return g_compareLength; }

int BtreeKeyOp(const uint8_t* key, int operation, uint32_t recordPosition) {
    BtreeIndex* ix = g_index;
    if (!ix) return Fail(kBtNotCurrent);
    int len = g_compareLength > 0 && g_compareLength <= ix->d.keyLength ? g_compareLength : ix->d.keyLength;
    g_compareLength = ix->d.keyLength;  // restored whatever the outcome
    uint8_t* k = g_entries[0];
    // Zeroing gives the bytes behind the key a fixed value. They are stored in the leaf when its
    // keys are wider, and SameEntry compares them too.
    memset(k, 0, sizeof g_entries[0]);
    memcpy(k, key, ix->d.keyLength);
    switch (operation) {
        case kBtreeSearch: {
            int r = Search(ix, k, len, g_pages[0]);
            return r == -3 ? -3 : r;
        }
        case kBtreeInsert: return Insert(ix, k, len, recordPosition, false);
        case kBtreeInsertUnique: return Insert(ix, k, len, recordPosition, true);
        case kBtreeDelete: return Delete(ix, k, len, recordPosition);
        default: return -2;
    }
}

int BtreeStep(BtreeIndex* ix, int count) {
    if (!ix) return -1;
    uint8_t* buf = g_pages[0];
    // The position still holds if the remembered entry is at its slot, or if a search ended past
    // the last entry and that entry is still the last. Anything else is looked up again by key and
    // record.
    bool valid = ix->walkPage != 0 && Load(ix, ix->walkPage, buf) == 0 && PageCount(buf) > 0 &&
                 (SameEntry(ix, buf, ix->walkSlot) ||
                  (ix->walkSlot == PageCount(buf) + 1 && PageNext(buf) == 0 &&
                   SameEntry(ix, buf, PageCount(buf))));
    if (!valid) {
        int r = Refind(ix, buf);
        if (r < 0) return -1;
        // With keys 3, 5 and 8, and 5 deleted while the walk stood on it, the position is now on
        // 8. One step forward is thereby done, while one step back goes on from there to 3.
        if (r == 1 && count > 0 && ix->walkSlot <= PageCount(buf)) {
            --count;  // already on the entry after the one that went away
            SetWalk(ix, ix->walkPage, ix->walkSlot, buf);
        }
    }
    int result = 1;
    while (count > 0) {
        int n = PageCount(buf);
        if (ix->walkSlot < n) {
            ++ix->walkSlot;
        } else if (PageNext(buf) == 0) {
            // At the end the walk stays on the last entry, from which it can step back, and the
            // steps left over are dropped.
            ix->walkSlot = n;
            result = kBtreeStepEnd;
            break;
        } else {
            uint32_t next = PageNext(buf);
            if (Load(ix, next, buf)) return -1;
            ix->walkPage = next;
            ix->walkSlot = 1;
        }
        --count;
    }
    while (count < 0) {
        if (ix->walkSlot > 1) {
            // After a search past the end of a leaf with 5 entries the slot is 6, and one step
            // back gives 5, the last entry.
            ix->walkSlot = std::min<int>(ix->walkSlot - 1, PageCount(buf));
        } else if (PagePrev(buf) == 0) {
            ix->walkSlot = 1;
            result = kBtreeStepStart;
            break;
        } else {
            uint32_t prev = PagePrev(buf);
            if (Load(ix, prev, buf)) return -1;
            ix->walkPage = prev;
            ix->walkSlot = PageCount(buf);
        }
        ++count;
    }
    SetWalk(ix, ix->walkPage, ix->walkSlot, buf);
    return result;
}

int BtreeCheckUnique(RecFile* file, uint32_t position) {
    uint8_t key[kBtreeMaxKey];
    for (BtreeIndex* ix : file->indexes) {
        if (!(ix->d.flags & kBtreeUnique)) continue;
        memset(key, 0, sizeof key);
        if (!ix->builder || !ix->builder(file->writeBuf.data(), key)) continue;
        // Search moves the walk position of the index, so a walk in progress has to be saved with
        // BtreeGetWalkPlace and put back. A match on the record at position is no clash, so a
        // record can be written again with its own key.
        if (Search(ix, key, ix->d.keyLength, g_pages[1]) == 0 && ix->walkRecord != position) return -2;
    }
    return 0;
}

// Bytes count as unsigned, and the answer is the difference at the first place where they differ:
// 0x80 against 0x7F gives 1. A length of 0 compares equal.
int BtreeCompare(const uint8_t* left, const uint8_t* right, int length) {
    for (int i = 0; i < length; ++i)
        if (left[i] != right[i]) return int(left[i]) - int(right[i]);
    return 0;
}

uint32_t BtreeWalkRecord(const BtreeIndex* index) { return index->walkRecord; }
const uint8_t* BtreeWalkKey(const BtreeIndex* index) { return index->lastKey; }
uint32_t BtreeEntryCount(const BtreeIndex* index) { return index->d.count; }

BtreeWalkPlace BtreeGetWalkPlace(const BtreeIndex* index) {
    BtreeWalkPlace p;
    p.page = index->walkPage;
    p.slot = index->walkSlot;
    p.record = index->walkRecord;
    memcpy(p.key, index->lastKey, sizeof p.key);
    return p;
}
// A place may be put back after the index has changed, since BtreeStep checks the remembered entry
// before it moves.
void BtreeSetWalkPlace(BtreeIndex* index, const BtreeWalkPlace& place) {
    index->walkPage = place.page;
    index->walkSlot = place.slot;
    index->walkRecord = place.record;
    memcpy(index->lastKey, place.key, sizeof place.key);
}
// A caller that kept an earlier value sees from a different one that an insert or delete was
// attempted in between.
uint64_t BtreeChangeStamp(const BtreeIndex* index) { return index->stamp; }

void BtreeSetCacheSize(RecFile* file, uint32_t pages) {
    if (file && file->ix) file->ix->cache.SetCapacity(pages);
}

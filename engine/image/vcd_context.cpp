// The context of the open image: temporary files, header, creation,
// opening, saving and freeing, sessions, and the entry record operations.
#include "engine/image/vcd_context.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/error_stack.h"
#include "engine/core/port.h"
#include "engine/image/apple_partition.h"
#include "engine/image/btree_internal.h"
#include "engine/image/db_bytes.h"
#include "engine/image/layout.h"

using namespace vcddb;

namespace {

// Holds one image as in-memory tables backed by a set of temporary files in the image's folder.
// Creating or opening it fills a VcdContext: directory table and header share one file, the space
// table has a slot per session, and entries live in a record file reached through B-tree indexes.
// Entry operations share ctx->entry and the record file's buffers, so a later call can overwrite
// what an earlier one left there. Saving writes the tables back and flushes the records; freeing
// releases memory and leaves the temporary files on disk. The longer operations push a mark on the
// error stack at entry and pop it once they succeed.
constexpr uint32_t kMarkInsert = 130, kMarkCreate = 140, kMarkOpen = 141, kMarkSave = 142,
                   kMarkSession = 143, kMarkUpdate = 150;
// The position in this list is the position in VcdTempFiles::path, so the order must match the
// kTemp constants. The number is printed as two hex digits: number 10 gives "~ORV~I0a.TMP", and
// the highest one tried, 254, gives "fe".
constexpr const char* kTempPatterns[kVcdTempCount] = {
    "~ORV~I%02x.TMP", "~ORV~T%02x.TMP", "~ORV~S%02x.TMP", "~ORV~C%02x.TMP",
    "~ORV~E%02x.TMP", "~ORV~M%02x.TMP", "~ORV~N%02x.TMP",
};

VcdContext* g_image = nullptr;

// Lets a method report and leave in one statement. The mark pushed at its entry is not popped, so
// it stays below the code.
int Failed(uint32_t code) {
    VcdErrPush(code);
    return -1;
}

// An index read from disk is the one the database makes: its key length,
// uniqueness and page fill are those of the key it names.
bool IndexIsOurs(const BtreeIndex* ix, const VcdKeyInfo& info) {
    // The page limits are worked out again from the key length and compared with the stored ones.
    // The minimum is half the maximum in integer division plus one, so a maximum of 21 entries
    // needs a minimum of 11.
    const BtreeDesc& d = ix->d;
    uint16_t es = uint16_t(Round4(info.length) + 4);
    uint16_t max = uint16_t(kPageRoom / es);
    return d.keyLength == info.length && d.leafKeyBytes == Round4(info.length) &&
           bool(d.flags & kBtreeUnique) == info.unique && d.maxInternal == max && d.maxLeaf == max &&
           d.minInternal == max / 2 + 1 && d.minLeaf == max / 2 + 1;
}

// The stored type name is eight bytes padded with spaces and has no terminator, so the expected
// name is padded the same way before all eight bytes are compared.
bool RecordsAreOurs(const RecFile* f) {
    char type[8];
    memset(type, ' ', sizeof type);
    memcpy(type, kFileEntryType, strnlen(kFileEntryType, 8));
    return RecFileRecordSize(f) == kFileEntrySize && memcmp(f->typeName, type, 8) == 0;
}

// The parts of a context read from its files that later steps index or
// size by: the directory table's records, the header's counts and sizes,
// the extent table's records and the tree that reaches every directory.
bool ContextIsSound(const VcdContext* ctx) {
    const VcdTable* dirs = ctx->dirs.table;
    const VcdContextHeader& h = ctx->header;
    const VcdTable* ext = ctx->space->extents;
    // Read as signed, so a stored count of 0x8000 or more turns negative and fails the test for at
    // least one session.
    int16_t sessions = int16_t(h.Get16(vcdhdr::kSessions));
    // The tree was rebuilt from the directory table, so a tree with fewer nodes than the table has
    // records means some directory cannot be reached from the root.
    if (dirs->copyBytes != kVcdDirRecordSize || !VcdTableItem(dirs, 0) || ctx->tree.Used() != dirs->used)
        return false;
    if (sessions < 1 || h.Get16(vcdhdr::kSectorSize) != 2048 || h.Get32(vcdhdr::kUserAreaLength) > 512 ||
        h.Get32(vcdhdr::kDirGrowth) == 0 || h.Get32(vcdhdr::kDirGrowth) > 0xFFFF ||
        h.Get32(vcdhdr::kSpaceGrowth) == 0 || h.Get32(vcdhdr::kSpaceGrowth) > 0x100000 ||
        (h.Get32(vcdhdr::kFlags) & ~(kHeaderJoliet | kHeaderElTorito)) != 0)
        return false;
    // VcdCreateContext puts in three extents, the system area and two path tables, so fewer cannot
    // be a valid table. The flags must equal one mode exactly; both bits together or any extra bit
    // are refused.
    if (ext->used < 3 || (ctx->space->flags != kSpaceMode1 && ctx->space->flags != kSpaceMode2))
        return false;
    VcdExtent first = VcdExtentDecode(VcdTableItem(ext, 0));
    return first.id == kExtentSystemArea;
}

// Opens the record file and its seven indexes, or creates them.
bool AttachDatabase(VcdContext* ctx, bool create) {
    // On false the context may hold an open record file and some of the indexes; the callers then
    // pass it to VcdFreeContext, which closes the record file.
    const std::string& recPath = ctx->temp.path[kTempRecords];
    const std::string& ixPath = ctx->temp.path[kTempIndex];
    ctx->records = create ? RecFileCreate(recPath.c_str(), kFileEntryType, kFileEntrySize)
                          : RecFileOpen(recPath.c_str());
    if (!ctx->records || !RecordsAreOurs(ctx->records)) return false;
    if ((create ? BtreeCreateFile(ixPath.c_str(), ctx->records) : BtreeOpenFile(ixPath.c_str(), ctx->records)) != 0)
        return false;
    BtreeSelectFile(ctx->records);
    for (int k = 0; k < kVcdKeyCount; ++k) {
        const VcdKeyInfo& info = VcdKey(k);
        ctx->keys[k] = create ? BtreeCreateIndex(info.name, ctx->records, info.build, info.length, info.length,
                                                 info.unique ? kBtreeUnique : 0)
                              : BtreeOpenIndex(info.name, ctx->records, info.build);
        if (!ctx->keys[k]) return false;
        if (!create && !IndexIsOurs(ctx->keys[k], info)) return false;
    }
    // Pages are checked only for files read from disk; those just created need no check.
    return create || BtreeCheckPages(ctx->records) == 0;
}

// Copies at most 128 characters and then writes the terminator, so `out` needs room for 129 bytes.
void CopyDirName(char* out, const char* name) {
    size_t n = strnlen(name, 128);
    memcpy(out, name, n);
    out[n] = 0;
}

}  // namespace

// Header fields are kept as little-endian bytes at fixed offsets in `raw`, so the block goes to
// and from the file unchanged, whatever the byte order or alignment rules of the machine.
uint16_t VcdContextHeader::Get16(uint32_t off) const { return GetLE16(raw + off); }
uint32_t VcdContextHeader::Get32(uint32_t off) const { return GetLE32(raw + off); }
void VcdContextHeader::Set16(uint32_t off, uint16_t v) { PutLE16(raw + off, v); }
void VcdContextHeader::Set32(uint32_t off, uint32_t v) { PutLE32(raw + off, v); }

VcdContext* VcdCurrentImage() { return g_image; }
void VcdSetCurrentImage(VcdContext* ctx) { g_image = ctx; }
bool VcdIsJoliet(const VcdContext* ctx) { return ctx->header.Get32(vcdhdr::kFlags) & kHeaderJoliet; }

// Each number's seven files are created exclusively: a number is taken only
// when this process made all seven, so two processes never share one and
// files left behind by a crash only skip their own number.
int VcdPickTempNames(VcdTempFiles& temp, const char* imagePath) {
    const char* slash = strrchr(imagePath, '/');
    // The slash is kept, so "/a/b.img" gives "/a/". A path without a slash gives an empty folder,
    // and the names are then relative to the working folder.
    temp.folder = slash ? std::string(imagePath, size_t(slash - imagePath + 1)) : std::string();
    for (int n = 0; n < 255; ++n) {
        std::string paths[kVcdTempCount];
        int made = 0;
        bool clash = false;
        for (; made < kVcdTempCount; ++made) {
            char name[32];
            snprintf(name, sizeof name, kTempPatterns[made], n);
            paths[made] = temp.folder + name;
            int fd = open(paths[made].c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
            if (fd < 0) {
                // Only an existing file means that the number is taken and the next one is worth
                // trying. Any other error would meet the next number too, so it ends the search.
                clash = errno == EEXIST;
                break;
            }
            close(fd);
        }
        if (made == kVcdTempCount) {
            temp.number = n;
            for (int i = 0; i < kVcdTempCount; ++i) temp.path[i] = paths[i];
            return 1;
        }
        // Removes just the files this attempt made. The one that clashed, at position `made`,
        // belongs to someone else and must stay.
        for (int i = 0; i < made; ++i) unlink(paths[i].c_str());
        if (!clash) return 0;  // the folder cannot take files at all
    }
    return 0;
}

void VcdRemoveTempFiles(const VcdTempFiles& temp) {
    // A negative number means no set of files was taken, so there is nothing here to delete.
    if (temp.number < 0) return;
    for (const std::string& p : temp.path) unlink(p.c_str());
}

void VcdClearHeader(VcdContextHeader& h) {
    // Text fields start out as spaces, so a number field that is not set afterwards does not read
    // as zero: two spaces read through Get16 give 0x2020, or 8224.
    memset(h.raw, ' ', kVcdHeaderSize);
    for (int d = 0; d < 4; ++d) {
        // Each date takes 17 bytes, sixteen '0' digits and a zero byte, which is how ISO 9660
        // writes a date that is not specified.
        memset(h.raw + vcdhdr::kDates + d * 17, '0', 16);
        h.raw[vcdhdr::kDates + d * 17 + 16] = 0;
    }
    memset(h.raw + vcdhdr::kFixedDate, 0, 7);
    h.Set16(vcdhdr::kSessions, 0);
    h.Set32(vcdhdr::kZero780, 0);
    h.Set32(vcdhdr::kFixedDateOn, 0);
}

int VcdReadHeader(VcdContext* ctx) {
    int fd = PortOpenFile(ctx->temp.path[kTempTable].c_str(), 0x10);
    if (fd < 0) return Failed(31);
    // The header lies directly behind the directory table in the same file, so the table must
    // already be loaded for its size to give the offset. A short read counts as a failure.
    off_t at = off_t(VcdTableFileSize(ctx->dirs.table));
    bool ok = pread(fd, ctx->header.raw, kVcdHeaderSize, at) == ssize_t(kVcdHeaderSize);
    PortCloseFile(fd);
    return ok ? 0 : Failed(31);
}

int VcdWriteHeader(VcdContext* ctx) {
    int fd = PortOpenFile(ctx->temp.path[kTempTable].c_str(), 0x102);
    if (fd < 0) return Failed(31);
    // The offset comes from the table in memory, so the table must have been saved in its present
    // size before the header is written.
    off_t at = off_t(VcdTableFileSize(ctx->dirs.table));
    bool ok = pwrite(fd, ctx->header.raw, kVcdHeaderSize, at) == ssize_t(kVcdHeaderSize);
    PortCloseFile(fd);
    return ok ? 0 : Failed(31);
}

VcdContext* VcdCreateContext(const char* imagePath, int16_t sessions, bool joliet) {
    VcdErrPush(kMarkCreate);
    if (strlen(imagePath) >= 260) {
        Failed(5);
        return nullptr;
    }
    auto* ctx = new (std::nothrow) VcdContext;
    if (!ctx) {
        Failed(1);
        return nullptr;
    }
    if (!VcdPickTempNames(ctx->temp, imagePath)) {
        ctx->temp.number = -1;
        // VcdFreeContext calls VcdErrReset, so code 33 is pushed after the free.
        VcdFreeContext(ctx);
        Failed(33);
        return nullptr;
    }
    strcpy(ctx->imagePath, imagePath);
    if (sessions < 1) sessions = 1;
    ctx->dirs.table = VcdTableCreate(1024, kVcdDirRecordSize, kVcdTablePool);
    ctx->space = VcdSpaceCreate(0);
    if (!ctx->dirs.table || !ctx->space) {
        VcdRemoveTempFiles(ctx->temp);
        VcdFreeContext(ctx);
        Failed(1);
        return nullptr;
    }
    VcdDirIndex(ctx->dirs);
    VcdTreeInit(ctx->tree, ctx->dirs.table->capacity);
    // The order matters: ContextIsSound expects the system area as the first extent when the image
    // is opened again. Each path table starts with one 2048-byte sector, and a second one for
    // Joliet if it is wanted.
    VcdSpaceAdd(ctx->space, kExtentSystemArea, 40960, 0, -1, kKindPlain, -1);
    VcdSpaceAdd(ctx->space, kExtentPathTableM, 2048, joliet ? 2048 : 0, -1, kKindPlain, -1);
    VcdSpaceAdd(ctx->space, kExtentPathTableL, 2048, joliet ? 2048 : 0, -1, kKindPlain, -1);
    const char* spacePath = ctx->temp.path[kTempSpace].c_str();
    bool ok = true;
    // Writes the same starting table into every session slot, from the last down to the first.
    // With three sessions the slots are 2, 1, 0, which leaves slot 0 selected in memory.
    for (int16_t s = sessions - 1; s >= 0 && ok; --s) {
        ctx->space->sessionSlot = uint16_t(s);
        ok = VcdSpaceSave(ctx->space, spacePath) == 0;
    }
    ok = ok && AttachDatabase(ctx, true);
    if (!ok) {
        if (VcdErrDepth() > 0 && VcdErrCell(VcdErrDepth() - 1) == kMarkCreate) VcdErrPush(33);
        VcdRemoveTempFiles(ctx->temp);
        VcdFreeContext(ctx);
        return nullptr;
    }
    VcdContextHeader& h = ctx->header;
    // Must come before the fields are set, because it fills the whole header with spaces.
    VcdClearHeader(h);
    h.Set16(vcdhdr::kSessions, uint16_t(sessions));
    h.Set16(vcdhdr::kSectorSize, 2048);
    h.Set32(vcdhdr::kUserAreaLength, 0);
    // Zeros replace the spaces left by the clearing, so the path reads as an empty string.
    memset(h.raw + vcdhdr::kBootPath, 0, 130);
    h.Set32(vcdhdr::kBootArg, 0);
    h.Set32(vcdhdr::kDirGrowth, 1024);
    h.Set32(vcdhdr::kSpaceGrowth, 10240);
    h.Set32(vcdhdr::kFlags, joliet ? kHeaderJoliet : 0);
    FileEntry root;
    VcdInitEntry(root, false);
    root.isoFlags = kIsoDirectory;
    // The root directory is added and everything saved before the context is handed out, so the
    // temporary files already form a set that VcdOpenContext can read.
    if (VcdAddDirectory(ctx, root, 0, false) < 0 || VcdSaveContext(imagePath, ctx) < 0) {
        VcdRemoveTempFiles(ctx->temp);
        VcdFreeContext(ctx);
        return nullptr;
    }
    VcdErrPop();
    return ctx;
}

VcdContext* VcdOpenContext(const char* imagePath, const VcdTempFiles& temp) {
    VcdErrPush(kMarkOpen);
    auto* ctx = new (std::nothrow) VcdContext;
    if (!ctx) {
        Failed(1);
        return nullptr;
    }
    ctx->temp = temp;
    snprintf(ctx->imagePath, sizeof ctx->imagePath, "%s", imagePath);
    ctx->dirs.table = VcdTableLoad(temp.path[kTempTable].c_str());
    // These limits are checked before the header is read or the directories are indexed, since
    // both work from this table. Unlike a failed creation, a failed open leaves the temporary
    // files where they are.
    if (!ctx->dirs.table || ctx->dirs.table->kind != kVcdTablePool ||
        ctx->dirs.table->slotSize < kVcdDirRecordSize ||
        ctx->dirs.table->capacity > uint32_t(kVcdMaxDirectories) + 1) {
        VcdFreeContext(ctx);
        Failed(25);
        return nullptr;
    }
    if (VcdReadHeader(ctx)) {
        VcdFreeContext(ctx);
        return nullptr;
    }
    VcdDirIndex(ctx->dirs);
    ctx->space = VcdSpaceCreate(0);
    // The order is needed: the soundness check compares the rebuilt tree with the directory table
    // and reads the first session's extents, and the database is attached only once that check
    // passes.
    if (!ctx->space || VcdTreeRebuild(ctx->dirs, ctx->tree, 1) < 0 ||
        VcdSpaceLoad(ctx->space, temp.path[kTempSpace].c_str(), 0) < 0 || !ContextIsSound(ctx) ||
        !AttachDatabase(ctx, false)) {
        if (VcdErrDepth() > 0 && VcdErrCell(VcdErrDepth() - 1) == kMarkOpen) VcdErrPush(33);
        VcdFreeContext(ctx);
        return nullptr;
    }
    VcdErrPop();
    return ctx;
}

int VcdSaveContext(const char*, VcdContext* ctx) {
    VcdErrPush(kMarkSave);
    // Runs before the table is written, so that whatever it changes in the directory records
    // reaches the file.
    VcdTreeNumbersBack(ctx);
    if (VcdTableSave(ctx->dirs.table, ctx->temp.path[kTempTable].c_str())) return Failed(25);
    if (VcdWriteHeader(ctx)) return -1;
    if (VcdSpaceSave(ctx->space, ctx->temp.path[kTempSpace].c_str())) return -1;
    // A flush point: the record and index files become complete on disk.
    if (ctx->records && RecFileFlush(ctx->records)) return Failed(33);
    VcdErrPop();
    return 0;
}

void VcdFreeContext(VcdContext* ctx) {
    if (!ctx) return;
    VcdErrReset();
    // The context owns its Apple partition source; a caller that keeps the
    // source across a reopen takes it off first.
    HfsFreeSource(static_cast<HfsSource*>(ctx->appleSource));
    ctx->appleSource = nullptr;
    VcdTableFree(ctx->dirs.table);
    VcdSpaceFree(ctx->space);
    if (ctx->records) RecFileClose(ctx->records);
    // Keeps VcdCurrentImage from answering a context that has been freed.
    if (g_image == ctx) g_image = nullptr;
    delete ctx;
}

// Slot -1 returns to the slot used before. After going from 0 to 2, -1 selects 0 and remembers 2,
// so repeating it switches between the two. Choosing the slot already in use changes nothing, not
// even the remembered one.
int VcdSelectSession(VcdContext* ctx, int16_t slot) {
    VcdErrPush(kMarkSession);
    if (slot == -1) {
        if (ctx->previousSlot < 0) return Failed(27);
        slot = ctx->previousSlot;
    }
    int16_t sessions = int16_t(ctx->header.Get16(vcdhdr::kSessions));
    if (slot < 0 || slot >= sessions) return Failed(22);
    int16_t current = int16_t(ctx->space->sessionSlot);
    if (slot != current) {
        const char* path = ctx->temp.path[kTempSpace].c_str();
        // Both slots pass through the same table in memory, so the current one is saved before the
        // other is loaded over it; otherwise its changes would be lost.
        if (VcdSpaceSave(ctx->space, path) || VcdSpaceLoad(ctx->space, path, uint16_t(slot))) return -1;
        ctx->previousSlot = current;
    }
    VcdErrPop();
    return 0;
}

void VcdInitEntry(FileEntry& e, bool withVersion) {
    // Every field goes back to its default, so callers set their own values after this call, as
    // VcdCreateContext does with the root's flags.
    e = FileEntry{};
    e.kind = kKindPlain;
    e.xaAttributes = kXaDefaultAttributes;
    if (withVersion) strcpy(e.version, ";1");
}

int VcdSetEntrySource(FileEntry& e, const char* path) {
    // A cut path names another file; the layout's description holds less
    // than the record, and a path it cannot hold is refused here, not at
    // the mount.
    if (strlen(path) >= std::min<size_t>(sizeof e.sourcePath, kLayoutPathField)) return 114;
    strcpy(e.sourcePath, path);
    return 0;
}

int VcdSetEntryNames(FileEntry& e, const char* iso, const char* joliet) {
    // Both names are checked before either is copied, so a refusal leaves the entry as it was. A
    // null Joliet name is stored as an empty one.
    if (strlen(iso) > 128 || (joliet && strlen(joliet) > 128)) return 116;
    strcpy(e.isoName, iso);
    strcpy(e.jolietName, joliet ? joliet : "");
    return 0;
}

// Finds an entry by the name part of its key alone and answers its record number, or -1. The last
// miss is remembered, so a caller that looks up a name and then inserts it does not pay for a
// second search.
int64_t VcdLookupEntry(VcdContext* ctx, const FileEntry& entry) {
    uint8_t rec[kFileEntrySize], key[kBtreeMaxKey] = {};
    FileEntryEncode(entry, rec);
    VcdKey(kNumKey).build(rec, key);
    BtreeIndex* index = ctx->keys[kNumKey];
    BtreeSelectIndex(index);
    VcdLookupMiss& miss = ctx->lookupMiss;
    // Every index and every change of one takes a new stamp: the same index
    // with the same stamp holds the same keys.
    uint64_t stamp = index ? BtreeChangeStamp(index) : 0;
    if (stamp != 0 && miss.index == index && miss.stamp == stamp && memcmp(miss.key, key, kNumKeyNamePart) == 0) {
        // Puts the walk back where the remembered search ended, so the index stands as it would
        // after a real search.
        BtreeSetWalkPlace(index, miss.place);
        return -1;
    }
    BtreeSetCompareLength(kNumKeyNamePart);
    if (int r = BtreeKeyOp(key, kBtreeSearch, 0); r != 0) {
        // Only the results -1 and 1 are remembered as a miss; any other nonzero result is searched
        // for again next time.
        if (index && stamp != 0 && (r == -1 || r == 1)) {
            miss.index = index;
            miss.stamp = stamp;
            memcpy(miss.key, key, sizeof miss.key);
            miss.place = BtreeGetWalkPlace(index);
        }
        return -1;
    }
    return BtreeWalkRecord(index);
}

int64_t VcdInsertEntry(const FileEntry& entry, VcdContext* ctx) {
    VcdErrPush(kMarkInsert);
    if (VcdLookupEntry(ctx, entry) >= 0) return Failed(45);
    BtreeSelectFile(ctx->records);
    FileEntryEncode(entry, RecFileWriteBuffer(ctx->records));
    ctx->entry = entry;
    // NUM__KEY is the one unique key, and no entry shares even its name part.
    int64_t pos = RecFileInsert(ctx->records, true);
    if (pos == -2) return Failed(45);
    // A valid record number is positive, so zero is a failure as well; -2, the duplicate key, was
    // given its own code above.
    if (pos <= 0) return Failed(9);
    VcdErrPop();
    return pos;
}

// The answer points to ctx->entry, which the next fetch, insert or update may overwrite. Copy it
// if it has to last longer.
const FileEntry* VcdFetchEntry(VcdContext* ctx, uint32_t number) {
    if (RecFileRead(ctx->records, number) != kRecLive) {
        VcdErrPush(102);
        VcdErrPush(8);
        return nullptr;
    }
    FileEntryDecode(RecFileReadBuffer(ctx->records), ctx->entry);
    return &ctx->entry;
}

// Writes ctx->entry back as entry `number`; the record as read is on disk.
int VcdUpdateEntry(VcdContext* ctx, uint32_t number) {
    VcdErrPush(kMarkUpdate);
    FileEntry updated = ctx->entry;
    if (RecFileRead(ctx->records, number) != kRecLive) return Failed(8);
    FileEntry old;
    FileEntryDecode(RecFileReadBuffer(ctx->records), old);
    // An update cannot move an entry to another directory; a changed parent is refused before
    // anything is written.
    if (old.parent != updated.parent) return Failed(22);
    FileEntryEncode(updated, RecFileWriteBuffer(ctx->records));
    int r = RecFileUpdate(ctx->records, number);
    ctx->entry = updated;
    if (r == -2) return Failed(45);
    if (r != 0) return Failed(9);
    bool renamedDir = (updated.isoFlags & kIsoDirectory) &&
                      (strcmp(old.isoName, updated.isoName) != 0 || strcmp(old.jolietName, updated.jolietName) != 0);
    if (renamedDir) {
        // The directory table still has the old name at this point, so the search must use the old
        // one.
        int d = VcdDirFind(ctx->dirs, old.isoName, old.parent);
        if (d < 0) return Failed(25);
        uint8_t* rec = VcdTableItem(ctx->dirs.table, d);
        VcdDirRecord dr = VcdDirRecordDecode(rec);
        auto& siblings = ctx->dirs.children[size_t(uint16_t(dr.parent))];
        // The siblings are keyed by name, so the old key goes before dr.isoName is overwritten and
        // the new one is added after. Otherwise the old name would still lead to this directory.
        siblings.erase(dr.isoName);
        CopyDirName(dr.isoName, updated.isoName);
        if (VcdIsJoliet(ctx)) CopyDirName(dr.jolietName, updated.jolietName);
        siblings.emplace(dr.isoName, int16_t(d));
        VcdDirRecordEncode(dr, rec);
        int32_t pos = VcdTreePosition(ctx->tree, d);
        // The directory is taken out of the tree and inserted again so that its place follows the
        // new name. If either step fails, the tree is rebuilt from the directory records and 35 is
        // reported.
        if (VcdDeleteSubtree(ctx, pos, false) < 0 || VcdReinsertDirectory(ctx, int16_t(d), false) < 0) {
            VcdTreeRebuild(ctx->dirs, ctx->tree, 1);
            return Failed(35);
        }
    }
    // Sizes are carried into the space table only for an image with a single session, and only
    // when the entry is found there.
    if (ctx->header.Get16(vcdhdr::kSessions) <= 1 && VcdSpaceFind(ctx->space, number) > 0)
        VcdSpaceUpdate(ctx->space, number, updated.size, updated.jolietSize, updated.kind);
    VcdErrPop();
    return 0;
}

int VcdCheckRoom(VcdContext* ctx, uint32_t bytes, uint16_t flags) {
    VcdSpaceTable* s = ctx->space;
    uint32_t ss = (s->flags & kSpaceMode2) ? 2352 : 2048;
    uint64_t need = VcdSpaceOf(bytes, flags, ss) + s->bytesInUse;
    // The sum is 64-bit, so large sizes do not wrap. The comparison is strict: with 1000 sectors
    // of 2048 bytes, a total of 2,048,000 bytes is refused although it would fill the capacity
    // exactly.
    if (need < uint64_t(s->capacitySectors) * ss) return 0;
    VcdErrPush(39);
    return 39;
}

void VcdSetStartSector(VcdContext* ctx, uint32_t sector) { ctx->space->startSector = sector; }
uint32_t VcdGetStartSector(const VcdContext* ctx) { return ctx->space->startSector; }
uint32_t VcdGetCapacity(const VcdContext* ctx) { return ctx->space->capacitySectors; }
int VcdGetMode(const VcdContext* ctx) { return (ctx->space->flags & kSpaceMode1) ? 1 : 2; }

int64_t VcdGetEntrySector(VcdContext* ctx, uint32_t entry) {
    int64_t off = VcdSpaceOffset(ctx->space, entry, 0);
    if (off < 0) return -1;
    // Turns a byte offset into a sector number, so offset 40960 with 2048-byte sectors is sector
    // 20. The start sector is not added here.
    return off / ctx->space->sectorSize;
}

int64_t VcdGetSizeSectors(VcdContext* ctx, int mode) {
    VcdSpaceTotal(ctx->space);
    int64_t used = int64_t(VcdSpaceUsedSectors(ctx->space));
    switch (mode) {
        case 0: return used;
        case 1: return int64_t(ctx->space->startSector) + used;
        // Adds the 152-sector post-gap and applies the 300-sector minimum, the same values as
        // kPostGapSectors and kMinTrackSectors in the streamer. 100 used sectors make 252 and are
        // raised to 300; 200 make 352.
        default: return used + 152 < 300 ? 300 : used + 152;
    }
}

// Fix-up, mount and the layout file (see layout.h).
#include "engine/image/layout.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error_params.h"
#include "engine/core/error_stack.h"
#include "engine/core/port.h"
#include "engine/image/db_bytes.h"
#include "engine/image/iso_build.h"
#include "engine/image/iso_records.h"
#include "engine/image/progress_hooks.h"
#include "engine/image/read_ahead.h"
#include "engine/image/stream.h"
#include "engine/image/vcd_context.h"

namespace {

// These marks go on the error stack when a function starts work and come off only when it
// succeeds, so after a failure they lie under the error code and show which step was running.
constexpr uint32_t kMarkGenerate = 101, kMarkWrite = 103, kMarkOpen = 104, kMarkLayout = 111;
constexpr uint32_t kFirstEntryNumber = 1020;  // below: system extents
// Added to the ISO size of both path table extents in VcdLayout. VcdGenerate later fills the
// enlarged extent with padding, so the two passes must agree on the extent's size.
constexpr uint32_t kPathTableSlack = 200;

// Pushes the code and yields -1, so that a failing branch can report and leave in one return
// statement.
int Failed(uint32_t code) {
    VcdErrPush(code);
    return -1;
}

// The one layout output. Index values are kept in memory and written once,
// at close; descriptions go to their place in the head a batch at a time
// (a whole build's would take 262 bytes per file of memory); stored sectors
// go straight to the file.
struct LayoutOutput {
    // 0 closed, 2 count only, 3 write; LayoutOpen refuses a new phase while this is not 0.
    int phase = 0;
    int fd = -1;
    // The five head values, then one image position per piece, then -1. After the head values,
    // position i belongs to description i, so each piece needs one LayoutWriteInt and one
    // LayoutWriteEntry.
    std::vector<uint32_t> index;
    std::vector<uint8_t> pending;  // descriptions not yet written
    uint32_t described = 0;        // descriptions so far, written or pending
    bool writeFailed = false;
    // Byte offset in the layout file for the next stored sectors. It advances in the counting
    // phase too.
    uint64_t storedPos = 0;
    uint32_t sectorSize = kIsoSectorSize;
    // Set by VcdGenerate before the first value or description. Both areas of the head are placed
    // by it, so it must not change while the output is open.
    uint32_t slots = 0;
} g_out;

// 256 x 262 = 67072 bytes are held at most before they go to the file.
constexpr size_t kDescriptionBatch = 256 * kLayoutDescriptionSize;

// True only with an open file in phase 3; the writers below accept their data in phase 2 but store
// none of it.
bool Writing() { return g_out.phase == 3 && g_out.fd >= 0; }

// Writes the pending descriptions behind the ones before them. Those past
// the head's slots are dropped: the close then fails.
void WritePending() {
    if (g_out.pending.empty()) return;
    // The pending batch is the tail of all descriptions so far: with 300 described and 44 pending,
    // the batch starts at number 256. This holds only if `described` already counts everything in
    // `pending`.
    uint32_t first = g_out.described - uint32_t(g_out.pending.size() / kLayoutDescriptionSize);
    if (first < g_out.slots) {
        // A batch that straddles the limit is cut: with 310 slots and a first number of 256, at
        // most 54 descriptions are written, and the stored sectors behind the head stay untouched.
        size_t n = std::min<size_t>(g_out.pending.size(), size_t(g_out.slots - first) * kLayoutDescriptionSize);
        off_t at = off_t(size_t(g_out.slots) * 4 + size_t(first) * kLayoutDescriptionSize);
        // A short write counts as a failure. It is only remembered here, and CloseOutput reports
        // it.
        if (pwrite(g_out.fd, g_out.pending.data(), n, at) != ssize_t(n)) g_out.writeFailed = true;
    }
    g_out.pending.clear();
}

// Completes the file: the last descriptions, then the index at offset 0. With nothing open it does
// nothing and returns 0.
int CloseOutput() {
    int r = 0;
    if (Writing()) {
        WritePending();
        // Zero-filled to the full slot count, so the unused slots behind the end mark have a
        // defined value.
        std::vector<uint8_t> area(size_t(g_out.slots) * 4, 0);
        // Either count beyond the slots means the head is incomplete, so no index is written and
        // the close fails.
        if (g_out.index.size() > g_out.slots || g_out.described > g_out.slots) {
            r = Failed(22);
        } else {
            for (size_t i = 0; i < g_out.index.size(); ++i) vcddb::PutLE32(area.data() + 4 * i, g_out.index[i]);
            if (g_out.writeFailed || pwrite(g_out.fd, area.data(), area.size(), 0) != ssize_t(area.size()))
                r = Failed(4);
        }
    }
    // Reached on failure as well: the descriptor is released and the state reset, so a later
    // LayoutOpen is not refused because of this one.
    if (g_out.fd >= 0) OsCloseFile(g_out.fd);
    g_out = LayoutOutput{};
    return r;
}

// A piece of generated sectors at byte `position` of the image.
int PlaceStored(uint32_t position, const std::vector<uint8_t>& sectors) {
    // The order matters: the description records the current stored-data position, and LayoutWrite
    // then moves that position past the sectors. Writing the data first would make the description
    // point behind it.
    if (LayoutWriteInt(position) < 0 || LayoutWriteEntry(kPieceStored, kKindPlain, uint32_t(sectors.size()), nullptr) < 0)
        return -1;
    return LayoutWrite(sectors.data(), uint32_t(sectors.size()), 0);
}

// The directory number of a directory entry.
int16_t DirectoryNumber(VcdContext* ctx, const FileEntry& e) {
    // The root is the entry with parent 0 and an empty name. Any other directory is looked up by
    // name among its parent's children.
    if (e.parent == 0 && e.isoName[0] == 0) return 0;
    // The cast turns a negative parent into a large index (-1 becomes 65535), so one comparison
    // guards both ends of the range.
    if (size_t(uint16_t(e.parent)) >= ctx->dirs.children.size()) return -1;
    const auto& sib = ctx->dirs.children[size_t(uint16_t(e.parent))];
    auto it = sib.find(e.isoName);
    return it == sib.end() ? int16_t(-1) : it->second;
}

// The entry of an extent for a pass, after the progress hook; `dir` its
// directory number, or -1 for a file.
int FetchForPass(VcdContext* ctx, uint32_t id, FileEntry* e, int16_t* dir) {
    const FileEntry* fetched = VcdFetchEntry(ctx, id);
    if (!fetched) return -1;
    *e = *fetched;
    // A hook result of -1 stops the pass; no error code is added here.
    if (VcdCallProgressHook() == -1) return -1;
    *dir = -1;
    if (e->isoFlags & kIsoDirectory) {
        *dir = DirectoryNumber(ctx, *e);
        // Callers read a negative number as "file", so a directory that cannot be found has to
        // fail here or it would be handled as file data.
        if (*dir < 0) return Failed(25);
    }
    return 0;
}

// The extent's sizes and the entry's record follow a size that changed.
int StoreSizes(VcdContext* ctx, uint32_t number, FileEntry e, uint32_t size, uint32_t joliet) {
    // Nothing is written for an unchanged entry, so a repeated fix-up leaves its record alone.
    if (e.size == size && e.jolietSize == joliet) return 0;
    e.size = size;
    e.jolietSize = joliet;
    // VcdUpdateEntry is given only the number; the new contents travel through ctx->entry.
    ctx->entry = e;
    if (VcdUpdateEntry(ctx, number) < 0) return -1;
    uint16_t flags = (e.isoFlags & kIsoDirectory) ? kKindPlain : e.kind;
    return VcdSpaceUpdate(ctx->space, number, size, (e.isoFlags & kIsoDirectory) ? joliet : e.jolietSize, flags);
}

// A source file's current length as PortFileLength gives it (-1 missing,
// -2 there but not readable), with one stat for the common case instead of
// an open, a seek and a close: a regular file the mode bits let this user
// read opens as well. Anything else takes the long way.
int64_t SourceLength(const SourceStatAhead::Answer& a, const char* path, uid_t euid) {
    // A path that does not exist is settled at once; other stat errors are left to PortFileLength
    // to classify.
    if (a.error) return a.error == ENOENT || a.error == ENOTDIR ? -1 : PortFileLength(path);
    // Only the owner and "other" bits are consulted. A file with mode 0640 that the user can read
    // through its group therefore goes to PortFileLength instead of being called unreadable.
    bool readable = euid == 0 || (a.uid == euid ? (a.mode & S_IRUSR) : (a.mode & S_IROTH));
    if (S_ISREG(a.mode) && readable) return a.size;
    return PortFileLength(path);
}

// A pass with the offset cache filled from the space table; the cache is
// emptied after it, so that offsets asked for later follow later changes.
int WithOffsets(VcdContext* ctx, const char* path, int phase, int option) {
    // Totals come first, then the addresses, then the pass that asks for them. The cache is freed
    // whatever the pass returns.
    VcdSpaceTotal(ctx->space);
    if (VcdSpaceAssign(ctx->space) < 0) return Failed(1);
    int r = VcdRunPhase(ctx, path, phase, option);
    VcdOffsetCacheFree();
    return r;
}

}  // namespace

// An extent yields at most two pieces, its ISO and its Joliet form. The 300 spare slots hold the
// head values, the system area, the descriptors and the end mark. Ten extents give 320 slots.
uint32_t LayoutSlots(uint32_t extents) { return 2 * extents + 300; }
uint32_t LayoutHeadSize(uint32_t extents) {
    // Four index bytes and one description per slot, rounded up to 2048: 320 slots need 266 x 320
    // = 85120 bytes, which becomes 42 x 2048 = 86016.
    return ((4 + kLayoutDescriptionSize) * LayoutSlots(extents) + kIsoSectorSize - 1) / kIsoSectorSize *
           kIsoSectorSize;
}

int LayoutOpen(int phase, const char* path) {
    VcdErrPush(kMarkOpen);
    if (phase == 0) {
        // If the close fails, the mark stays on the stack above the code that CloseOutput pushed.
        if (CloseOutput() < 0) return -1;
        VcdErrPop();
        return 0;
    }
    if (g_out.phase != 0) return Failed(17);
    // Only phase 3 needs a file. The phase is set after the open succeeds, so a failed open leaves
    // the output closed.
    if (phase == 3) {
        g_out.fd = path ? OsOpenFile(path, kOsReadWrite | kOsCreateAlways | kOsTruncate) : -1;
        if (g_out.fd < 0) {
            if (path) ErrParamSetDiskPath(path);
            return Failed(28);
        }
    }
    g_out.phase = phase;
    VcdErrPop();
    return 0;
}

int LayoutWrite(const void* buffer, uint32_t bytes, uint32_t position) {
    if (g_out.phase == 0) return Failed(17);
    if (!buffer) {
        g_out.storedPos = position;
        return 0;
    }
    // With 2048-byte sectors, 3000 bytes occupy 4096; with 2352-byte sectors they occupy 4704.
    uint64_t rounded = (uint64_t(bytes) + g_out.sectorSize - 1) / g_out.sectorSize * g_out.sectorSize;
    if (Writing()) {
        VcdErrPush(kMarkWrite);
        std::vector<uint8_t> tail;
        const uint8_t* data = static_cast<const uint8_t*>(buffer);
        // The caller's buffer may end at `bytes`, so a partial last sector is written from a
        // zero-padded copy rather than by reading past the buffer.
        if (rounded != bytes) {
            tail.assign(rounded, 0);
            memcpy(tail.data(), buffer, bytes);
            data = tail.data();
        }
        if (pwrite(g_out.fd, data, rounded, off_t(g_out.storedPos)) != ssize_t(rounded)) return Failed(4);
        VcdErrPop();
    }
    g_out.storedPos += rounded;
    return 0;
}

int LayoutWriteInt(uint32_t value) {
    if (g_out.phase == 0) return Failed(17);
    if (Writing()) g_out.index.push_back(value);
    return 0;
}

int LayoutWriteEntry(uint8_t kind, uint16_t flags, uint32_t bytes, const char* path) {
    if (g_out.phase == 0) return Failed(17);
    if (!Writing()) return 0;
    // Zeroed first, so a path ends in a zero and the bytes behind it are defined. Layout: kind at
    // 0, flags at 1, length at 3, path or stored position at 7.
    uint8_t d[kLayoutDescriptionSize] = {};
    d[0] = kind;
    vcddb::PutLE16(d + 1, flags);
    vcddb::PutLE32(d + 3, bytes);
    if (path) {
        // A cut path would name another file: refuse it.
        if (strlen(path) >= kLayoutPathField) {
            ErrParamSetDiskPath(path);
            return Failed(5);
        }
        memcpy(d + 7, path, strlen(path));
    } else if (kind == kPieceStored) {
        // Taken before the sectors are written, so LayoutWrite for this piece must come after this
        // call.
        vcddb::PutLE32(d + 7, uint32_t(g_out.storedPos));
    }
    g_out.pending.insert(g_out.pending.end(), d, d + sizeof d);
    // Counted before the flush, because WritePending works out the batch's first number from this
    // total.
    ++g_out.described;
    if (g_out.pending.size() >= kDescriptionBatch) WritePending();
    return 0;
}

int64_t LayoutReadInt(int handle) {
    uint8_t b[4];
    if (OsReadFile(handle, b, 4) != 4) return -1;
    // The sign extension makes the end mark 0xFFFFFFFF come back as -1, the same result as a short
    // read or the end of the file.
    return int32_t(vcddb::GetLE32(b));
}

void VcdSetFixedDate(VcdContext* ctx, const uint8_t* date, bool on) {
    // A null date keeps the seven bytes already in the header, so the setting can be switched off
    // and on without giving the date again.
    if (date) memcpy(ctx->header.raw + vcdhdr::kFixedDate, date, 7);
    ctx->header.Set32(vcdhdr::kFixedDateOn, on ? 1 : 0);
}

int VcdUpdateDirExtent(VcdContext* ctx, int16_t directory, bool add) {
    std::vector<IsoDirItem> items;
    if (IsoDirItems(ctx, directory, items) < 0) return -1;
    for (const IsoDirItem& it : items) {
        // Looked up afresh for each item, since adding and removing change the table during the
        // loop. Entries already in the wanted state are skipped, so a repeated call is harmless.
        int32_t i = VcdSpaceFind(ctx->space, it.number);
        const FileEntry& e = it.entry;
        if (add && i < 0) {
            // A file from a previous image track keeps its data there: its extent carries 0x400
            // and its start sector in place of a size. Both passes skip extents with that flag.
            bool previous = e.kind & kKindPreviousFile;
            uint16_t flags = (e.isoFlags & kIsoDirectory) ? kKindPlain : uint16_t(e.kind | (previous ? 0x400 : 0));
            if (VcdSpaceAdd(ctx->space, it.number, previous ? e.startSector : e.size, previous ? 0 : e.jolietSize,
                            directory, flags, -1) < 0)
                return -1;
        } else if (!add && i >= 0) {
            if (VcdSpaceRemove(ctx->space, uint32_t(i)) < 0) return -1;
        }
    }
    return 0;
}

// Option 0 makes VcdGenerate hand over to VcdLayout; phase 2 needs no output file.
int VcdFixUpLayout(VcdContext* ctx) { return WithOffsets(ctx, nullptr, 2, 0); }

// A nonzero option selects generation and phase 3 writes it. Run it after fix-up, since it uses
// the stored sizes without checking the source files again.
int VcdMountLayout(VcdContext* ctx, const char* layoutPath) { return WithOffsets(ctx, layoutPath, 3, 2); }

int VcdRunPhase(VcdContext* ctx, const char* layoutPath, int phase, int option) {
    if (LayoutOpen(phase, layoutPath) < 0) return -1;
    int r = VcdGenerate(ctx, 1, 0, option);
    // Closed even if generation failed. In phase 3 the close also writes the index, so the layout
    // file is complete only when this succeeds; an earlier error takes precedence over the close's
    // result.
    int c = LayoutOpen(0, nullptr);
    return r != 0 ? r : c;
}

int VcdLayout(VcdContext* ctx, int sessions, int) {
    VcdErrPush(kMarkLayout);
    ErrParamsClear();
    if (sessions > int16_t(ctx->header.Get16(vcdhdr::kSessions))) return Failed(27);
    IsoGen gen = IsoGenFor(ctx);
    VcdSpaceTable* space = ctx->space;

    std::vector<VcdChildRecord> children = VcdChildTable(ctx);
    uint32_t isoTable = 0, jolietTable = 0;
    for (const VcdChildRecord& c : children) {
        VcdDirRecord d = VcdDirRecordDecode(VcdTableItem(ctx->dirs.table, c.directory));
        bool root = c.ownIndex == 0;
        isoTable += IsoPathRecordSize(d.isoName, root);
        // A directory without a Joliet name is counted with its ISO name.
        if (gen.joliet) jolietTable += IsoPathRecordSizeJoliet(d.jolietName[0] ? d.jolietName : d.isoName, root);
    }
    ctx->header.Set32(vcdhdr::kPathTableSize, isoTable);
    ctx->header.Set32(vcdhdr::kJolietPathTableSize, jolietTable);
    // Both tables get the same sizes, as they differ only in byte order. The slack goes to the ISO
    // part alone.
    if (VcdSpaceUpdate(space, kExtentPathTableM, isoTable + kPathTableSlack, jolietTable, 0) < 0 ||
        VcdSpaceUpdate(space, kExtentPathTableL, isoTable + kPathTableSlack, jolietTable, 0) < 0)
        return -1;
    for (const VcdChildRecord& c : children) {
        VcdDirRecord d = VcdDirRecordDecode(VcdTableItem(ctx->dirs.table, c.directory));
        // Gives an extent to each directory that has none yet. This precedes the walk below, which
        // then replaces the sizes entered here with computed ones.
        if (VcdSpaceFind(space, d.extentId) >= 0) continue;
        const FileEntry* e = VcdFetchEntry(ctx, d.extentId);
        if (!e) return -1;
        // A directory record that leads to an entry without the directory flag is inconsistent,
        // and its size could not be computed as a directory's.
        if (!(e->isoFlags & kIsoDirectory)) return Failed(10);
        if (VcdSpaceAdd(space, d.extentId, e->size, e->jolietSize, d.parent, kKindPlain, -1) < 0) return -1;
        if (VcdCallProgressHook() == -1) return -1;
    }

    uid_t euid = geteuid();
    // The files' stats are taken ahead on helper threads, a stretch of the
    // table at a time, while the walk sizes the directories between them;
    // the walk takes them in the same order.
    constexpr uint32_t kStretch = 4096;  // its records stay in the record cache for the walk
    for (uint32_t from = 0; from < space->extents->used; from += kStretch) {
        SourceStatAhead stats;
        for (uint32_t i = from; i < space->extents->used && i - from < kStretch; ++i) {
            VcdExtent x;
            if (VcdSpaceItem(space, int32_t(i), &x) < 0) break;
            // The walk below applies the same test. Both loops must select the same extents, or
            // the answers taken ahead no longer line up with the files.
            if ((x.flags & 0x400) || x.id < kFirstEntryNumber) continue;
            // Looking ahead must leave no trace on the error stack, so the depth is noted and
            // restored if the fetch fails.
            int depth = VcdErrDepth();
            const FileEntry* e = VcdFetchEntry(ctx, x.id);
            if (!e) {
                VcdErrSetDepth(depth);  // the walk meets it again and says so
                break;
            }
            if (!(e->isoFlags & kIsoDirectory)) stats.Add(e->sourcePath);
        }
        stats.Start();
        size_t file = 0;
        for (uint32_t i = from; i < space->extents->used && i - from < kStretch; ++i) {
            VcdExtent x;
            if (VcdSpaceItem(space, int32_t(i), &x) < 0) return -1;
            if ((x.flags & 0x400) || x.id < kFirstEntryNumber) continue;
            FileEntry e;
            int16_t n = -1;
            if (FetchForPass(ctx, x.id, &e, &n) < 0) return -1;
            if (n >= 0) {
                IsoDirSizes sizes;
                // With null buffers only the sizes are wanted; VcdGenerate makes the same call
                // with buffers to get the bytes.
                if (IsoWriteDirectories(gen, n, nullptr, nullptr, &sizes) < 0) return -1;
                if (StoreSizes(ctx, x.id, e, sizes.iso, gen.joliet ? sizes.joliet : 0) < 0) return -1;
            } else {
                // The path is compared before an answer is used. If the first loop broke off early
                // or the order differs, the file is simply statted here.
                bool ahead = file < stats.Size() && strcmp(stats.Path(file), e.sourcePath) == 0;
                struct stat st;
                int64_t length = SourceLength(
                    ahead ? stats.Get(file) : SourceStatAhead::Of(stat(e.sourcePath, &st), st), e.sourcePath, euid);
                ++file;
                // -1, a missing file, gives code 28; -2, one that cannot be read, gives 48.
                if (length < 0) {
                    ErrParamSetDiskPath(e.sourcePath);
                    ErrParamSetImageName(e.isoName);
                    return Failed(length == -1 ? 28 : 48);
                }
                // Sizes are 32-bit on the disc: a file that grew to 4 GiB or
                // more no longer fits the image.
                if (length > int64_t(UINT32_MAX)) {
                    ErrParamSetDiskPath(e.sourcePath);
                    return Failed(39);
                }
                if (StoreSizes(ctx, x.id, e, uint32_t(length), e.jolietSize) < 0) return -1;
            }
        }
    }
    // The totals are recomputed from the final sizes before the room check, and the table is saved
    // only once everything has passed.
    VcdSpaceTotal(space);
    if (VcdCheckRoom(ctx, 0, kKindPlain)) return -1;
    if (VcdSpaceSave(space, ctx->temp.path[kTempSpace].c_str()) < 0) return -1;
    VcdErrPop();
    return 0;
}

int VcdGenerate(VcdContext* ctx, int sessions, int firstSession, int option) {
    // Option 0 goes to the fix-up pass; everything below is the mount pass.
    if (option == 0) return VcdLayout(ctx, sessions, firstSession);
    VcdErrPush(kMarkGenerate);
    IsoGen gen = IsoGenFor(ctx);
    VcdSpaceTable* space = ctx->space;
    VcdSpaceTotal(space);
    uint32_t ss = gen.sectorSize;
    uint32_t extents = space->extents->used;
    uint64_t startOffset = uint64_t(space->startSector) * ss;
    uint32_t headSize = LayoutHeadSize(extents);
    g_out.sectorSize = ss;
    g_out.slots = LayoutSlots(extents);
    // Puts the first stored sectors right behind the head. The sector size and slot count are set
    // before this because every later write depends on them.
    LayoutWrite(nullptr, 0, headSize);
    gen.numberEmptyFiles = gen.joliet;

    auto sectorOf = [&](uint32_t id, uint32_t flags) -> int64_t {
        int64_t off = VcdSpaceOffset(space, id, flags);
        // The error is tested before dividing: -1 / 2048 is 0 in integer arithmetic and would pass
        // for a valid sector.
        return off < 0 ? -1 : off / ss;
    };
    int64_t m = sectorOf(kExtentPathTableM, 0), l = sectorOf(kExtentPathTableL, 0);
    int64_t mj = sectorOf(kExtentPathTableM, kOffsetJoliet), lj = sectorOf(kExtentPathTableL, kOffsetJoliet);
    if (m < 0 || l < 0 || mj < 0 || lj < 0) return -1;
    // Extent 1 is the type M table, extent 3 the type L table, each with its
    // Joliet twin behind it.
    ctx->header.Set32(vcdhdr::kPathTableM, uint32_t(m));
    ctx->header.Set32(vcdhdr::kPathTableL, uint32_t(l));
    ctx->header.Set32(vcdhdr::kJolietPathTableM, gen.joliet ? uint32_t(mj) : 0);
    ctx->header.Set32(vcdhdr::kJolietPathTableL, gen.joliet ? uint32_t(lj) : 0);
    // The volume covers the disc from sector 0 to the end of this track, so
    // that every extent an image mounted behind earlier tracks names lies in it.
    ctx->header.Set32(vcdhdr::kVolumeSpace, uint32_t(space->startSector + VcdSpaceUsedSectors(space)));

    // The last three values tell where the descriptions start, where the stored sectors start and
    // at which byte the image begins. For ten extents the first two of these are 1280 and 86016.
    for (uint32_t v : {uint32_t(gen.mode2 ? 4 : 1), extents + 152, g_out.slots * 4, headSize, uint32_t(startOffset)})
        LayoutWriteInt(v);

    // System area.
    std::vector<uint8_t> area(kBootCatalogBytes);
    uint32_t bootSectors = 0;
    if (IsoWriteBootArea(gen, area.data(), &bootSectors) < 0) return -1;
    // A boot file's last sector ends its record and file; the rest of the
    // area is plain data.
    std::vector<uint8_t> areaSectors =
        IsoToImageSectors(gen, area.data(), size_t(bootSectors) * kIsoSectorSize, kSubmodeData, kSubmodeLast);
    std::vector<uint8_t> rest = IsoToImageSectors(gen, area.data() + size_t(bootSectors) * kIsoSectorSize,
                                                  area.size() - size_t(bootSectors) * kIsoSectorSize, kSubmodeData,
                                                  kSubmodeData);
    areaSectors.insert(areaSectors.end(), rest.begin(), rest.end());
    if (PlaceStored(uint32_t(startOffset), areaSectors) < 0) return -1;

    // Volume descriptors.
    std::vector<uint8_t> vd(kDescriptorSectors * kIsoSectorSize, 0);
    IsoBuildVolumeDescriptor(gen, 1, vd.data());
    bool elTorito = ctx->header.Get32(vcdhdr::kFlags) & kHeaderElTorito;
    if (elTorito) IsoBuildBootRecord(space->startSector, vd.data() + kIsoSectorSize);
    else memcpy(vd.data() + kIsoSectorSize, vd.data(), kIsoSectorSize);
    if (gen.joliet) IsoBuildVolumeDescriptor(gen, 2, vd.data() + 2 * kIsoSectorSize);
    else memcpy(vd.data() + 2 * kIsoSectorSize, vd.data(), kIsoSectorSize);
    IsoBuildTerminator(vd.data() + 3 * kIsoSectorSize);
    std::vector<uint8_t> vdSectors = IsoToImageSectors(gen, vd.data(), vd.size(), kSubmodeDescriptor, kSubmodeLast);
    // The descriptors follow the 16 system sectors: with 2352-byte sectors and a start of 0 they
    // lie at byte 37632.
    if (PlaceStored(uint32_t(startOffset + kSystemAreaSectors * ss), vdSectors) < 0) return -1;

    std::vector<VcdChildRecord> children = VcdChildTable(ctx);
    std::vector<uint8_t> bytes, joliet;
    for (uint32_t i = 0; i < extents; ++i) {
        VcdExtent x;
        if (VcdSpaceItem(space, int32_t(i), &x) < 0) return -1;
        if (x.flags & 0x400) continue;
        int64_t off = VcdSpaceOffset(space, x.id, 0);
        if (off < 0) return -1;
        if (x.id == kExtentPathTableM || x.id == kExtentPathTableL) {
            // Tables 1 and 3 are the ISO forms; the Joliet form of each has the next number, 2 or
            // 4.
            int id = x.id == kExtentPathTableM ? 1 : 3;
            // Taken from the extent's size, slack included. A 1900-byte table has a 2100-byte
            // extent and is padded to two sectors, so the reserved space is filled.
            size_t isoSectors = (x.size + kIsoSectorSize - 1) / kIsoSectorSize;
            if (IsoWritePathTable(gen, id, false, children, bytes) < 0 ||
                PlaceStored(uint32_t(off), IsoToImageSectors(gen, bytes.data(), bytes.size(), kSubmodeData,
                                                             kSubmodeLast, isoSectors)) < 0)
                return -1;
            if (gen.joliet) {
                int64_t joff = VcdSpaceOffset(space, x.id, kOffsetJoliet);
                if (joff < 0 || IsoWritePathTable(gen, id + 1, true, children, joliet) < 0 ||
                    PlaceStored(uint32_t(joff), IsoToImageSectors(gen, joliet.data(), joliet.size(), kSubmodeData,
                                                                  kSubmodeLast)) < 0)
                    return -1;
            }
            continue;
        }
        // Extent 0 is described by position and length only; no bytes for it enter the layout
        // file.
        if (x.id == 0) {
            if (LayoutWriteInt(uint32_t(off)) < 0 || LayoutWriteEntry(kPieceZero, x.flags, x.size, nullptr) < 0)
                return -1;
            continue;
        }
        // The remaining system extents get no piece of their own in this loop.
        if (x.id < kFirstEntryNumber) continue;
        FileEntry e;
        int16_t n = -1;
        if (FetchForPass(ctx, x.id, &e, &n) < 0) return -1;
        if (n >= 0) {
            if (IsoWriteDirectories(gen, n, &bytes, gen.joliet ? &joliet : nullptr, nullptr) < 0) return -1;
            // Directories are generated data and are stored whole; the Joliet form is a separate
            // piece at its own offset.
            if (PlaceStored(uint32_t(off), IsoToImageSectors(gen, bytes.data(), bytes.size(), kSubmodeData,
                                                             kSubmodeLast)) < 0)
                return -1;
            if (gen.joliet) {
                int64_t joff = VcdSpaceOffset(space, x.id, kOffsetJoliet);
                if (joff < 0 || PlaceStored(uint32_t(joff), IsoToImageSectors(gen, joliet.data(), joliet.size(),
                                                                              kSubmodeData, kSubmodeLast)) < 0)
                    return -1;
            }
            continue;
        }
        // A file's data is not copied here. The piece names the source path and the length found
        // at fix-up, so the file must still be there, with that length, when the layout is used.
        uint8_t kind = (e.isoFlags & kIsoAssociated) ? kPieceAssociated : kPieceFile;
        if (LayoutWriteInt(uint32_t(off)) < 0 || LayoutWriteEntry(kind, x.flags, e.size, e.sourcePath) < 0) return -1;
    }
    // Ends the list of positions, so that a reader stops before the zeroed slots.
    LayoutWriteInt(uint32_t(-1));
    VcdErrPop();
    return 0;
}

// ISO 9660 (ECMA-119), Joliet, CD-ROM XA and El Torito structures of an
// image track, built from the image database (see iso_build.h).
#include "engine/image/iso_build.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/core/error_params.h"
#include "engine/core/error_stack.h"
#include "engine/core/port.h"
#include "engine/image/btree.h"
#include "engine/image/byte_cursor.h"
#include "engine/image/db_bytes.h"
#include "engine/image/iso_records.h"
#include "engine/image/progress_hooks.h"
#include "engine/image/vcd_context.h"

namespace {

// IsoWriteBootArea pushes this on entry and pops it on success, so after a failure it lies beneath
// the specific code and tells which step was running.
constexpr uint32_t kMarkBootArea = 211;

// The push and the -1 come in one expression, so a failing branch cannot return without leaving
// its reason on the error stack.
int Failed(uint32_t code) {
    VcdErrPush(code);
    return -1;
}

// A text field of the context header: up to its first zero, at most n bytes.
std::string_view HeaderText(const VcdContext* ctx, uint32_t offset, size_t n) {
    const char* p = reinterpret_cast<const char*>(ctx->header.raw + offset);
    return std::string_view(p, strnlen(p, n));
}

// Integer division drops the remainder after unit - 1 is added: 2,049 with unit 2,048 gives 4,096
// / 2,048 = 2 units, or 4,096; 0 stays 0.
uint32_t RoundUp(uint32_t v, uint32_t unit) { return (v + unit - 1) / unit * unit; }

// Rounds up to the next sector boundary: offset 32,769 with 2,048-byte sectors is 17. A zero or
// negative offset becomes sector 0, which IsoWritePathTable then recognises as a failed lookup.
uint32_t SectorOf(const IsoGen& gen, int64_t offset) {
    return offset <= 0 ? 0 : uint32_t((uint64_t(offset) + gen.sectorSize - 1) / gen.sectorSize);
}

// The data length a record gives: a directory's sizes rounded up to whole
// sectors; a file's size, or 2,048 bytes per sector of a raw-sector source.
uint32_t RecordDataLength(const FileEntry& e, bool joliet) {
    // IsoWriteDirectories reports the bytes used in the last sector, not whole sectors, so a
    // directory size of 2,148 has to be recorded as 4,096. The two trees have sizes of their own.
    if (e.isoFlags & kIsoDirectory) return RoundUp(joliet ? e.jolietSize : e.size, kIsoSectorSize);
    // Partial source sectors count as whole ones: 4,672 bytes at 2,336 each are two sectors and
    // are recorded as 4,096 bytes.
    if (e.kind & kKindSectors2336) return (e.size + 2335) / 2336 * kIsoSectorSize;
    if (e.kind & kKindSectors2352) return (e.size + 2351) / 2352 * kIsoSectorSize;
    return e.size;
}

// CD-ROM XA attributes: permissions, directory, and the form of the data.
uint16_t XaAttributes(const FileEntry& e) {
    // The mask keeps the low eleven bits of the stored value, so the directory and form bits come
    // from the tests below and never from the entry's own attributes.
    uint16_t a = uint16_t(e.xaAttributes & 0x7FF);
    if (e.isoFlags & kIsoDirectory) a |= 0x8000;
    // A 2,336-byte source can set several form bits at once: kind bits 0x1000 and 0x2000 together
    // give 0x1800. Other sources get exactly one of 0x800 and 0x1000.
    if (e.kind & kKindSectors2336) {
        if (e.kind & 0x1000) a |= 0x800;
        if (e.kind & 0x2000) a |= 0x1000;
        if (e.kind & 0x4000) a |= 0x2000;
    } else {
        a |= (e.kind & 0x20) ? 0x1000 : 0x800;
    }
    return a;
}

// An XA source names its file number by the two characters before the
// first dot of its ISO name ("AVSEQ01.DAT" is 1).
uint8_t XaFileNumber(const FileEntry& e) {
    if (!(e.kind & kKindSectors2336)) return 1;
    const char* dot = strchr(e.isoName, '.');
    size_t stem = dot ? size_t(dot - e.isoName) : strlen(e.isoName);
    // A stem shorter than two characters, or one that does not end in two digits, falls back to
    // file number 1. "MUSIC12.DAT" gives 12, and the largest result, 99, fits the byte.
    if (stem < 2) return 1;
    char a = e.isoName[stem - 2], b = e.isoName[stem - 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return 1;
    return uint8_t((a - '0') * 10 + (b - '0'));
}

// ECMA-119 9.3: file name, then extension, each as if padded with blanks,
// then the version number descending; an associated file first.
int ComparePadded(std::string_view a, std::string_view b) {
    size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The bytes are compared unsigned, so characters above 0x7F sort after ASCII. The shorter
        // text reads as blanks past its end, which makes "AB" and "AB " equal.
        uint8_t ca = i < a.size() ? uint8_t(a[i]) : ' ', cb = i < b.size() ? uint8_t(b[i]) : ' ';
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}
bool IsoOrderLess(const IsoDirItem& x, const IsoDirItem& y) {
    std::string_view a(x.entry.isoName), b(y.entry.isoName);
    bool dirA = x.entry.isoFlags & kIsoDirectory, dirB = y.entry.isoFlags & kIsoDirectory;
    // A directory name has no extension, so a dot in it belongs to the name: directory "A.B"
    // compares as the name "A.B", while a file "A.B" compares as "A" and then "B".
    size_t da = dirA ? a.npos : a.find('.'), db = dirB ? b.npos : b.find('.');
    std::string_view na = a.substr(0, da), nb = b.substr(0, db);
    std::string_view ea = da == a.npos ? std::string_view() : a.substr(da + 1);
    std::string_view eb = db == b.npos ? std::string_view() : b.substr(db + 1);
    if (int c = ComparePadded(na, nb)) return c < 0;
    if (int c = ComparePadded(ea, eb)) return c < 0;
    // The version text counts only when it starts with a semicolon; otherwise the version is 0.
    // Higher versions come first, so ";2" precedes ";1".
    int va = atoi(x.entry.version[0] == ';' ? x.entry.version + 1 : "0");
    int vb = atoi(y.entry.version[0] == ';' ? y.entry.version + 1 : "0");
    if (va != vb) return va > vb;
    bool assocA = x.entry.isoFlags & kIsoAssociated, assocB = y.entry.isoFlags & kIsoAssociated;
    // Two entries with the same flag are less in neither direction, which keeps this a strict
    // ordering as std::stable_sort requires.
    return assocA && !assocB;
}

}  // namespace

// Takes the settings that stay fixed during a pass from the open image. The date bytes are copied
// whether or not the fixed date is on, and IsoBuildDirRecord looks at fixedDate before using them.
// Numbering of empty files stays off until a caller turns it on.
IsoGen IsoGenFor(VcdContext* ctx) {
    IsoGen g;
    g.ctx = ctx;
    g.mode2 = ctx->space->flags == kSpaceMode2;
    g.sectorSize = g.mode2 ? kMode2SectorSize : kIsoSectorSize;
    g.joliet = VcdIsJoliet(ctx);
    g.fixedDate = ctx->header.Get32(vcdhdr::kFixedDateOn) != 0;
    memcpy(g.date, ctx->header.raw + vcdhdr::kFixedDate, 7);
    return g;
}

std::string IsoRecordName(const FileEntry& e, bool joliet) {
    if (!joliet) return std::string(e.isoName) + e.version;
    // An entry without a Joliet name appears in the Joliet tree under its ISO name, so its record
    // never has an empty name for that reason.
    std::string text = std::string(e.jolietName[0] ? e.jolietName : e.isoName) + e.version;
    std::string wide(2 * text.size(), '\0');
    // The buffer allows two bytes for each input byte and is then cut to the characters actually
    // converted, so a conversion that yields fewer characters leaves no zero tail in the name.
    size_t chars = AnsiToUcs2Be(reinterpret_cast<uint8_t*>(wide.data()), text.c_str(), text.size());
    wide.resize(2 * chars);
    return wide;
}

// IsoWriteDirectories packs sectors by this length and IsoBuildDirRecord fills a record up to it.
// Both must use the same result, or the sizes from a sizing pass would not match the sectors
// written later.
uint32_t IsoDirRecordLength(const IsoGen& gen, const FileEntry& e, int kind, bool joliet) {
    if (kind == kIsoRecordEntry) return VcdRecordLength(e, joliet, gen.mode2);
    return kDirDotRecordLength + (gen.mode2 ? kXaFieldLength : 0);
}

// The order of the cases matters: a file from an earlier track keeps its sector even when it is
// empty, then empty files may get a running number, and the rest go through the space table.
uint32_t IsoRecordExtent(IsoGen& gen, const FileEntry& e, uint32_t number, bool joliet) {
    bool dir = e.isoFlags & kIsoDirectory;
    // An imported directory is written again in this image (its records
    // gain the new entries); only files stay where an earlier track has them.
    if (e.kind & kKindPreviousFile) return e.startSector;
    // Each call uses up a number, so with numbering on, asking twice for the same empty file gives
    // two different extents. A sizing pass builds no records and therefore uses none.
    if (!dir && e.size == 0 && gen.numberEmptyFiles) return joliet ? gen.nextEmptyJoliet++ : gen.nextEmptyIso++;
    // Only directories have a separate Joliet location. A file's data lies in the image once, and
    // the records of both trees point to the same sector.
    int64_t off = VcdSpaceOffset(gen.ctx->space, number, (dir && joliet) ? kOffsetJoliet : 0);
    return SectorOf(gen, off);
}

uint32_t IsoBuildDirRecord(IsoGen& gen, const FileEntry& e, uint32_t number, uint8_t* out, size_t room, int kind,
                           bool joliet) {
    uint32_t len = IsoDirRecordLength(gen, e, kind, joliet);
    // The record length is stored in one byte, so a record over 255 bytes cannot be expressed and
    // is refused before anything is written.
    if (len > 255 || len > room) return 0;
    std::string name = kind == kIsoRecordEntry ? IsoRecordName(e, joliet)
                                               : std::string(1, char(kind == kIsoRecordSelf ? 0 : 1));
    ByteCursor c(out, len);
    c.Put8(uint8_t(len)).Put8(kind == kIsoRecordEntry ? e.extAttrLength : 0);
    c.PutBoth32(IsoRecordExtent(gen, e, number, joliet));
    c.PutBoth32(RecordDataLength(e, joliet));
    c.PutBytes(gen.fixedDate ? gen.date : e.date, 7);
    // The "." and ".." records carry the directory flag whatever the entry's own flags say.
    c.Put8(kind == kIsoRecordEntry ? e.isoFlags : uint8_t(e.isoFlags | kIsoDirectory));
    c.Put8(e.fileUnitSize).Put8(e.interleaveGap);
    // The session slot counts from 0, the volume sequence number from 1. The volume descriptor
    // uses the same sum.
    c.PutBoth16(uint16_t(e.sessionSlot + 1));
    c.Put8(uint8_t(name.size())).PutBytes(name.data(), name.size());
    // The fixed part is 33 bytes, so an even name length needs a pad byte to make the record even:
    // "AB.TXT;1" has 8 characters, 33 + 8 + 1 = 42, while the 7 of "A.TXT;1" give 40 without one.
    if (!(name.size() & 1)) c.Put8(0);
    if (gen.mode2) {
        // The XA field is 14 bytes, big-endian: the two halves of the owner, the attributes, "XA",
        // the file number and five zeros.
        c.PutBE16(uint16_t(e.xaOwner >> 16)).PutBE16(uint16_t(e.xaOwner));
        c.PutBE16(XaAttributes(e)).PutBytes("XA", 2).Put8(XaFileNumber(e)).PutFill(0, 5);
    }
    // The entry's own system use bytes follow the XA field, in ISO entry records alone; Joliet,
    // "." and ".." records leave them out.
    if (kind == kIsoRecordEntry && !joliet) c.PutBytes(e.systemUse, e.systemUseLength);
    c.PutFill(0, len - c.Pos());
    return c.Ok() ? len : 0;
}

// Lists a directory by walking the index, or from the listing kept by an earlier walk. Only the
// entry numbers are kept; the entries themselves are fetched on each call, so changes to their
// fields show up. On failure out may be partly filled.
int IsoDirItems(VcdContext* ctx, int16_t dirNumber, std::vector<IsoDirItem>& out) {
    out.clear();
    const uint8_t* dr = VcdTableItem(ctx->dirs.table, dirNumber);
    if (!dr || VcdTreePosition(ctx->tree, dirNumber) < 0) return Failed(25);
    // Offset 132 of a directory record holds the number of the directory's own entry, which is
    // left out of the listing below.
    uint32_t self = vcddb::GetLE32(dr + 132);
    int32_t position = VcdTreePosition(ctx->tree, dirNumber);
    VcdSelectIndex(ctx, 2, nullptr, nullptr);
    BtreeIndex* index = BtreeCurrentIndex();
    VcdListings& kept = ctx->listings;
    // A different index or a new change stamp means the keys may have changed, so all kept
    // listings are dropped, not just this directory's.
    if (!index || kept.index != index || kept.stamp != BtreeChangeStamp(index)) {
        kept.byDirectory.clear();
        kept.index = index;
        kept.stamp = index ? BtreeChangeStamp(index) : 0;
    }
    auto found = kept.byDirectory.find(dirNumber);
    if (index && found != kept.byDirectory.end() && found->second.self == self) {
        // The walk's keys are unchanged: leave the walk as it ended.
        ctx->walk.directory = dirNumber;
        ctx->walk.index = index;
        // Puts the index where the real walk ended, so later code that relies on the walk position
        // sees the same state whether or not the listing was reused.
        BtreeSetWalkPlace(index, found->second.place);
    } else {
        VcdListing listing;
        listing.self = self;
        uint8_t key[kBtreeMaxKey] = {};
        // Mode 1 starts the walk and mode 3 continues it from the key left by the previous step.
        // -2 is the normal end; another negative value aborts without keeping a listing.
        for (int64_t n = VcdNextEntry(ctx, key, position, 1); n != -2; n = VcdNextEntry(ctx, key, position, 3)) {
            if (n < 0) return -1;
            if (uint32_t(n) != self) listing.numbers.push_back(uint32_t(n));  // the root lies in itself
        }
        // Without a current index there is no walk place to store, so the listing cannot be kept
        // and the call fails with 22.
        if (!index) return Failed(22);
        listing.place = BtreeGetWalkPlace(index);
        found = kept.byDirectory.insert_or_assign(dirNumber, std::move(listing)).first;
    }
    const std::vector<uint32_t>& numbers = found->second.numbers;
    out.reserve(numbers.size());
    for (uint32_t n : numbers) {
        const FileEntry* e = VcdFetchEntry(ctx, n);
        if (!e) return -1;
        out.push_back({n, *e});
    }
    return 0;
}

// Entries that compare equal keep their listing order, so repeated passes give the same sequence.
// The pointers refer into the caller's item vector, which must not grow while they are in use.
void IsoSortForIso(std::vector<const IsoDirItem*>& items) {
    // Pointers are sorted, not the entries: they are large and a directory
    // is sorted in every pass.
    std::stable_sort(items.begin(), items.end(),
                     [](const IsoDirItem* x, const IsoDirItem* y) { return IsoOrderLess(*x, *y); });
}

// Packs one directory into sectors, once for Joliet and once for ISO. Sizing and writing run the
// same packing code, so the sizes found while laying out agree with the bytes produced later. Null
// outputs skip the building of records.
int IsoWriteDirectories(IsoGen& gen, int16_t dirNumber, std::vector<uint8_t>* isoOut, std::vector<uint8_t>* jolietOut,
                        IsoDirSizes* sizes) {
    VcdContext* ctx = gen.ctx;
    const uint8_t* dr = VcdTableItem(ctx->dirs.table, dirNumber);
    if (!dr) return Failed(25);
    VcdDirRecord rec = VcdDirRecordDecode(dr);
    // The root is its own parent, so its ".." record describes the root again.
    const uint8_t* pr = VcdTableItem(ctx->dirs.table, dirNumber == 0 ? 0 : rec.parent);
    if (!pr) return Failed(25);
    uint32_t parentNumber = vcddb::GetLE32(pr + 132);
    IsoDirItem self{rec.extentId, {}}, parent{parentNumber, {}};
    const FileEntry* e = VcdFetchEntry(ctx, rec.extentId);
    if (!e) return -1;
    // The entry is copied before the next fetch reuses the pointer; the records need both self and
    // parent.
    self.entry = *e;
    if (!(e = VcdFetchEntry(ctx, parentNumber))) return -1;
    parent.entry = *e;
    std::vector<IsoDirItem> items;
    if (IsoDirItems(ctx, dirNumber, items) < 0) return -1;

    // Records never cross a sector; a sector takes records while its bytes
    // stay below 2,048.
    auto pack = [&](const std::vector<const IsoDirItem*>& list, bool joliet, std::vector<uint8_t>* out) -> int64_t {
        // The write position is sector number full plus used bytes within it.
        uint32_t full = 0, used = 0;
        if (out) out->assign(kIsoSectorSize, 0);
        auto place = [&](const IsoDirItem& item, int kind) -> bool {
            uint32_t len = IsoDirRecordLength(gen, item.entry, kind, joliet);
            // A record that would exactly fill the sector also moves on: with 2,000 bytes used,
            // one of 46 still fits, while one of 48 would reach 2,048 and opens a new sector.
            if (used + len >= kIsoSectorSize) {
                ++full;
                used = 0;
                // The zeros left at the end of the previous sector tell a reader that no further
                // record follows there, as a record length of 0 is not valid.
                if (out) out->resize(size_t(full + 1) * kIsoSectorSize, 0);
            }
            if (out && !IsoBuildDirRecord(gen, item.entry, item.number, out->data() + full * kIsoSectorSize + used,
                                          kIsoSectorSize - used, kind, joliet))
                return false;
            used += len;
            return true;
        };
        if (!place(self, kIsoRecordSelf) || !place(parent, kIsoRecordParent)) return Failed(22);
        for (const IsoDirItem* item : list) {
            // The hook runs for each entry in sizing passes too. Its -1 ends the work without a
            // code being pushed here.
            if (VcdCallProgressHook() == -1) return -1;
            if (!place(*item, kIsoRecordEntry)) return Failed(22);
        }
        if (out) out->resize(size_t(full) * kIsoSectorSize + (used ? kIsoSectorSize : 0));
        // Two full sectors and 300 bytes give 4,396; RecordDataLength later rounds that up to
        // 6,144.
        return int64_t(full) * kIsoSectorSize + used;
    };
    std::vector<const IsoDirItem*> order;
    order.reserve(items.size());
    for (const IsoDirItem& item : items) order.push_back(&item);
    IsoDirSizes s;
    if (gen.joliet) {
        // Joliet has to be packed first, while the list is still in index order, because the sort
        // below rearranges the same list for ISO.
        int64_t j = pack(order, true, jolietOut);
        if (j < 0) return -1;
        s.joliet = uint32_t(j);
    }
    IsoSortForIso(order);
    int64_t i = pack(order, false, isoOut);
    if (i < 0) return -1;
    s.iso = uint32_t(i);
    if (sizes) *sizes = s;
    return 0;
}

// Walks the tree breadth first, with the table serving as its own queue: rows appended in the loop
// are visited later. With A and B in the root and C in A, the rows are root, A, B, C, and C has
// parent index 1. Parents thus precede their children, as a path table requires.
std::vector<VcdChildRecord> VcdChildTable(const VcdContext* ctx) {
    std::vector<VcdChildRecord> table;
    table.push_back({0, 0, 0});
    for (size_t i = 0; i < table.size(); ++i) {
        size_t n = size_t(uint16_t(table[i].directory));
        // A directory number with no list of children keeps its row but adds none.
        if (n >= ctx->dirs.children.size()) continue;
        for (const auto& [name, child] : ctx->dirs.children[n])
            table.push_back({int32_t(i), int32_t(table.size()), child});
    }
    return table;
}

// Eight fixed bytes, the name and a pad byte for an odd length: "ABC" takes 12. The root's name is
// a single zero byte, which makes 10.
uint32_t IsoPathRecordSize(const char* isoName, bool root) {
    uint32_t n = root ? 1 : uint32_t(strlen(isoName));
    return 8 + n + (n & 1);
}
// UCS-2 names have an even byte length and need no padding. The root keeps its one-byte name and
// so its 10 bytes.
uint32_t IsoPathRecordSizeJoliet(const char* jolietName, bool root) {
    return root ? 10 : 8 + 2 * uint32_t(AnsiUcs2Length(jolietName));
}

// Writes one table with a record per row of children. The entry data is cached in gen under the
// address and length of that vector, so the caller must not alter the vector between the tables of
// a pass.
int IsoWritePathTable(IsoGen& gen, int id, bool joliet, const std::vector<VcdChildRecord>& children,
                      std::vector<uint8_t>& out) {
    if (id < 1 || id > 4) return Failed(22);
    bool bigEndian = id <= 2;
    out.clear();
    if (gen.pathChildren != &children || gen.pathEntries.size() != children.size()) {
        // Directories follow the tree, their entries the order they were
        // added in: fetched in that order the record file is read once.
        std::vector<std::pair<uint32_t, size_t>> byEntry;
        byEntry.reserve(children.size());
        for (size_t i = 0; i < children.size(); ++i) {
            const uint8_t* dr = VcdTableItem(gen.ctx->dirs.table, children[i].directory);
            if (!dr) return Failed(25);
            byEntry.emplace_back(VcdDirRecordDecode(dr).extentId, i);
        }
        std::sort(byEntry.begin(), byEntry.end());
        // The cache is marked unset while it is being filled, so a fetch that fails halfway leaves
        // nothing a later call would take as complete.
        gen.pathChildren = nullptr;
        gen.pathEntries.assign(children.size(), {});
        for (const auto& [number, i] : byEntry) {
            const FileEntry* e = VcdFetchEntry(gen.ctx, number);
            if (!e) return -1;
            gen.pathEntries[i] = {e->isoFlags, e->kind, e->startSector, e->size};
        }
        gen.pathChildren = &children;
    }
    FileEntry self;
    for (size_t i = 0; i < children.size(); ++i) {
        const VcdChildRecord& c = children[i];
        const uint8_t* dr = VcdTableItem(gen.ctx->dirs.table, c.directory);
        if (!dr) return Failed(25);
        VcdDirRecord rec = VcdDirRecordDecode(dr);
        bool root = c.ownIndex == 0;
        std::string name;
        if (root) name.assign(1, '\0');
        else if (joliet) {
            // IsoRecordName gives the table the same conversion, and the same fallback to the ISO
            // name, as the directory records get.
            FileEntry e;
            strcpy(e.isoName, rec.isoName);
            strcpy(e.jolietName, rec.jolietName);
            name = IsoRecordName(e, true);
        } else {
            name = rec.isoName;
        }
        // The same sector the directory's own records give it.
        const IsoGen::PathEntry& p = gen.pathEntries[i];
        // These four fields are all that IsoRecordExtent reads, so the rest of self can stay at
        // its defaults.
        self.isoFlags = p.isoFlags;
        self.kind = p.kind;
        self.startSector = p.startSector;
        self.size = p.size;
        uint32_t sector = IsoRecordExtent(gen, self, rec.extentId, joliet);
        // Nothing of the image lies in its first 30,000 bytes: such an
        // offset is a failed lookup.
        if (!(self.kind & kKindPreviousDir) && uint64_t(sector) * gen.sectorSize < 30000) return Failed(11);
        // Path tables number directories from 1: the root names itself as parent 1, and a child of
        // row 1 gets 2.
        uint16_t parent = uint16_t(c.parentIndex + 1);
        size_t at = out.size(), len = 8 + name.size() + (name.size() & 1);
        // The new bytes start as zeros, which supplies the pad byte after a name of odd length.
        out.resize(at + len, 0);
        ByteCursor w(out.data() + at, len);
        w.Put8(uint8_t(name.size())).Put8(0);
        if (bigEndian) w.PutBE32(sector).PutBE16(parent);
        else w.PutLE32(sector).PutLE16(parent);
        w.PutBytes(name.data(), name.size());
    }
    return 0;
}

// Fills one 2,048-byte descriptor from the context header, which must already hold the volume size
// and path table positions. Fields not written stay zero.
void IsoBuildVolumeDescriptor(IsoGen& gen, int type, uint8_t out[2048]) {
    VcdContext* ctx = gen.ctx;
    const VcdContextHeader& h = ctx->header;
    bool svd = type == 2;
    memset(out, 0, kIsoSectorSize);
    ByteCursor c(out, kIsoSectorSize);
    // field limits how many bytes are read from the header, width is the space in the descriptor.
    // The Joliet descriptor stores UCS-2, so the same width holds half as many characters.
    auto text = [&](uint32_t offset, size_t field, size_t width) {
        std::string_view t = HeaderText(ctx, offset, field);
        if (svd) c.PutUcs2Padded(t.data(), t.size(), width);
        else {
            std::string s(t.substr(0, width));
            c.PutPadded(s.c_str(), width, ' ');
        }
    };
    c.Put8(uint8_t(type)).PutBytes("CD001", 5).Put8(1).Put8(0);
    text(vcdhdr::kSystemId, 32, 32);
    text(vcdhdr::kVolumeId, 32, 32);
    c.Seek(80).PutBoth32(h.Get32(vcdhdr::kVolumeSpace));
    // The escape sequence of UCS-2 level 1 marks the Joliet descriptor only:
    // readers take any descriptor that carries it for the Joliet tree.
    if (svd) c.Seek(88).Put8(0x25).Put8(0x2F).Put8(0x40);
    // From here the fields follow without gaps up to offset 156, where the root record begins, so
    // leaving one out would shift all that come after it.
    c.Seek(120).PutBoth16(h.Get16(vcdhdr::kSessions)).PutBoth16(uint16_t(ctx->space->sessionSlot + 1));
    c.PutBoth16(uint16_t(kIsoSectorSize));
    c.PutBoth32(h.Get32(svd ? vcdhdr::kJolietPathTableSize : vcdhdr::kPathTableSize));
    c.PutLE32(h.Get32(svd ? vcdhdr::kJolietPathTableL : vcdhdr::kPathTableL));
    // The second path table copies are recorded for the primary descriptor only; zero means there
    // is none.
    c.PutLE32(svd ? 0 : h.Get32(vcdhdr::kPathTableL2));
    c.PutBE32(h.Get32(svd ? vcdhdr::kJolietPathTableM : vcdhdr::kPathTableM));
    c.PutBE32(svd ? 0 : h.Get32(vcdhdr::kPathTableM2));
    // The root record: the root's "." record, 34 bytes.
    const uint8_t* root = VcdTableItem(ctx->dirs.table, 0);
    uint32_t rootNumber = root ? vcddb::GetLE32(root + 132) : 0;
    const FileEntry* re = root ? VcdFetchEntry(ctx, rootNumber) : nullptr;
    if (re) {
        FileEntry copy = *re;
        // Clearing mode2 on a copy leaves the pass's own state alone. With the XA field the record
        // would exceed its 34 bytes of room and IsoBuildDirRecord would write nothing.
        IsoGen plain = gen;
        plain.mode2 = false;  // the descriptor's root record has no XA field
        IsoBuildDirRecord(plain, copy, rootNumber, out + 156, 34, kIsoRecordSelf, svd);
    }
    // The fields run on from here without further seeks: four of 128 bytes end at 702, three of 37
    // at 813, and the dates at 881. Each must therefore advance by exactly its width.
    c.Seek(190);
    text(vcdhdr::kVolumeSetId, 128, 128);
    text(vcdhdr::kPublisherId, 128, 128);
    text(vcdhdr::kPreparerId, 128, 128);
    text(vcdhdr::kApplicationId, 128, 128);
    if (svd) {
        for (int i = 0; i < 3; ++i) c.PutUcs2Padded("", 0, 37);
    } else {
        text(vcdhdr::kCopyrightFile, 37, 37);
        text(vcdhdr::kAbstractFile, 37, 37);
        text(vcdhdr::kBibliographicFile, 37, 37);
    }
    c.PutBytes(h.raw + vcdhdr::kDates, 4 * 17);
    c.Put8(1);
    // The user area is cut to the application use field, so a larger length in the header cannot
    // run past it.
    uint32_t userLength = std::min<uint32_t>(h.Get32(vcdhdr::kUserAreaLength), kApplicationUseMax);
    c.Seek(kApplicationUseOffset).PutBytes(h.raw + vcdhdr::kUserArea, userLength);
    // The XA signature and the engine's signature go in last, so that a long
    // user area never wipes them.
    if (gen.mode2) c.Seek(kXaSignatureOffset).PutBytes("CD-XA001", 8);
    if (!svd) {
        char sig[32];
        int n = snprintf(sig, sizeof sig, "ZOR32%s", kEngineVersion);
        // The count includes the terminating zero, so the signature ends cleanly even over user
        // area bytes.
        c.Seek(kSignatureOffset).PutBytes(sig, size_t(n) + 1);
    }
}

// The identifier is 23 characters in a 32-byte field whose remainder must be zero; the catalog's
// sector goes at offset 71, little-endian.
void IsoBuildBootRecord(uint32_t catalogSector, uint8_t out[2048]) {
    memset(out, 0, kIsoSectorSize);
    ByteCursor c(out, kIsoSectorSize);
    c.Put8(0).PutBytes("CD001", 5).Put8(1).PutBytes("EL TORITO SPECIFICATION", 23);
    c.Seek(71).PutLE32(catalogSector);
}

void IsoBuildTerminator(uint8_t out[2048]) {
    memset(out, 0, kIsoSectorSize);
    ByteCursor(out, kIsoSectorSize).Put8(255).PutBytes("CD001", 5).Put8(1);
}

bool ElToritoParamsAreSound(const ElToritoParams& p) {
    // The counts are checked before the loop because entryCount bounds its walk over the entries.
    // With no sections, the record passes only if it has no entries either.
    if (p.sectionCount > ZOR_ELTORITO_MAX_SECTIONS || p.entryCount > ZOR_ELTORITO_MAX_ENTRIES) return false;
    // An entry of no section would have no place in the catalog.
    for (int i = 0; i < p.entryCount; ++i)
        if (p.entries[i].sectionIndex >= p.sectionCount) return false;
    return true;
}

// Lays the catalog out in 32-byte records: validation entry, default entry, then each section
// header followed by its entries. Unsound parameters fail with 115 before out is touched.
int IsoBuildBootCatalogFrom(const ElToritoParams& p, const IsoPathResolver& resolve, uint8_t out[32768]) {
    if (!ElToritoParamsAreSound(p)) return Failed(115);
    memset(out, 0, kBootCatalogBytes);
    ByteCursor c(out, kBootCatalogBytes);
    auto rba = [&](const ElToritoEntry& e, uint32_t* sector) {
        // The path may fill its field without a terminating zero, so its length is bounded by the
        // field.
        std::string path(e.imagePath, strnlen(e.imagePath, sizeof e.imagePath));
        int64_t s = resolve(path.c_str());
        if (s < 0) {
            ErrParamSetImageName(path.c_str());
            return false;
        }
        *sector = uint32_t(s);
        return true;
    };
    // Validation entry.
    c.Put8(1).Put8(p.platformId).PutFill(0, 2).PutBytes(p.identifier, strnlen(p.identifier, 17));
    // The key bytes count towards the checksum and must be in place before the sum. The checksum
    // bytes themselves are still zero then.
    c.Seek(30).Put8(0x55).Put8(0xAA);
    uint16_t sum = 0;
    for (int i = 0; i < 32; i += 2) sum = uint16_t(sum + (out[i] | out[i + 1] << 8));
    // Makes the sixteen little-endian words add up to 0 modulo 65,536. With platform 0 and no
    // identifier the sum is 0x0001 + 0xAA55 = 0xAA56, so the checksum is 0x55AA.
    uint16_t check = uint16_t(0x10000 - sum);
    out[28] = uint8_t(check);
    out[29] = uint8_t(check >> 8);
    // Default entry.
    uint32_t sector = 0;
    if (!rba(p.defaultEntry, &sector)) return Failed(49);
    c.Seek(32).Put8(p.defaultEntry.bootIndicator).Put8(p.defaultEntry.mediaType).PutLE16(p.defaultEntry.loadSegment);
    c.Put8(p.defaultEntry.systemType).Put8(0).PutLE16(p.defaultEntry.sectorCount).PutLE32(sector);
    c.Seek(64);
    for (int s = 0; s < p.sectionCount; ++s) {
        uint16_t count = 0;
        // The entries of a section may lie anywhere in the record, so they are counted here and
        // picked out again by section below.
        for (int i = 0; i < p.entryCount; ++i) count = uint16_t(count + (p.entries[i].sectionIndex == s));
        const ElToritoSection& sec = p.sections[s];
        size_t at = c.Pos();
        // 0x91 marks the last section header, 0x90 one that is followed by another.
        c.Put8(s + 1 == p.sectionCount ? 0x91 : 0x90).Put8(sec.platformId).PutLE16(count);
        c.PutBytes(sec.identifier, strnlen(sec.identifier, sizeof sec.identifier)).Seek(at + 32);
        for (int i = 0; i < p.entryCount; ++i) {
            const ElToritoEntry& e = p.entries[i];
            if (e.sectionIndex != s) continue;
            if (!rba(e, &sector)) return Failed(49);
            at = c.Pos();
            c.Put8(e.bootIndicator).Put8(e.mediaType).PutLE16(e.loadSegment).Put8(e.systemType).Put8(0);
            c.PutLE16(e.sectorCount).PutLE32(sector).Put8(e.selCriteriaType);
            size_t len = strnlen(e.selCriteria, sizeof e.selCriteria);
            // The section entry has room for 19 criteria bytes after its 13 fixed ones; the rest
            // goes into extension records.
            size_t first = std::min<size_t>(len, 19);
            c.PutBytes(e.selCriteria, first).Seek(at + 32);
            // Each extension record holds up to 30 bytes, and 0x20 says another follows. Criteria
            // of 60 bytes split into 19, then 30 with the flag set, then 11 with it clear.
            for (size_t done = first; done < len; done += 30) {
                size_t piece = std::min<size_t>(len - done, 30);
                at = c.Pos();
                c.Put8(0x44).Put8(done + piece < len ? 0x20 : 0).PutBytes(e.selCriteria + done, piece).Seek(at + 32);
            }
        }
    }
    return c.Ok() ? 0 : Failed(22);
}

int IsoBuildBootCatalog(IsoGen& gen, uint8_t out[32768]) {
    uint8_t raw[sizeof(ElToritoParams)];
    int fd = OsOpenFile(gen.ctx->temp.path[kTempElTorito].c_str(), kOsReadOnly);
    if (fd < 0) return Failed(1);
    // A short read counts as failure, so a truncated record file is never decoded.
    bool ok = OsReadFile(fd, raw, sizeof raw) == int64_t(sizeof raw);
    OsCloseFile(fd);
    if (!ok) return Failed(1);
    ElToritoParams p;
    ElToritoParamsDecode(raw, p);
    return IsoBuildBootCatalogFrom(p, [&](const char* path) { return VcdResolvePath(gen.ctx, path); }, out);
}

// Fills the system area from the El Torito catalog or from a boot file, or leaves it zero when
// neither is set.
int IsoWriteBootArea(IsoGen& gen, uint8_t out[32768], uint32_t* bootSectors) {
    VcdErrPush(kMarkBootArea);
    const VcdContextHeader& h = gen.ctx->header;
    std::string bootPath(HeaderText(gen.ctx, vcdhdr::kBootPath, 129));
    bool elTorito = h.Get32(vcdhdr::kFlags) & kHeaderElTorito;
    memset(out, 0, kBootCatalogBytes);
    *bootSectors = 0;
    // Both would occupy the same 16 sectors, so an image can have one or the other.
    if (!bootPath.empty() && elTorito) return Failed(211);
    if (elTorito) {
        if (IsoBuildBootCatalog(gen, out) < 0) return -1;
    } else if (!bootPath.empty()) {
        int64_t length = PortFileLength(bootPath.c_str());
        if (length < 0) {
            ErrParamSetDiskPath(bootPath.c_str());
            return Failed(length == -1 ? 28 : 48);
        }
        int fd = OsOpenFile(bootPath.c_str(), kOsReadOnly);
        if (fd < 0) {
            ErrParamSetDiskPath(bootPath.c_str());
            return Failed(48);
        }
        uint16_t flag = h.Get16(vcdhdr::kBootFlag);
        // The flag gives the sector size of the boot file, and skip the bytes before the user data
        // in each sector. 0x200 is tested first and wins when both bits are set.
        uint32_t unit = (flag & 0x200) ? 2352 : (flag & 0x100) ? 2336 : 2048;
        uint32_t skip = (flag & 0x200) ? 24 : (flag & 0x100) ? 8 : 0;
        uint8_t sector[2352];
        for (uint32_t s = 0; s < kSystemAreaSectors; ++s) {
            int64_t got = OsReadFile(fd, sector, unit);
            if (got < 0) {
                OsCloseFile(fd);
                return Failed(3);
            }
            // A read that returns no more than the skipped bytes brings no data: the file has
            // ended, and the sector is not counted.
            if (got <= int64_t(skip)) break;
            // Drops what follows the 2,048 data bytes in a raw sector and also handles a short
            // last one. A plain file of 5,000 bytes is read as 2,048, 2,048 and 904, giving three
            // boot sectors.
            size_t data = std::min<size_t>(size_t(got) - skip, kIsoSectorSize);
            memcpy(out + s * kIsoSectorSize, sector + skip, data);
            *bootSectors = s + 1;
            if (VcdCallProgressHook() == -1) {
                OsCloseFile(fd);
                return -1;
            }
            if (got < int64_t(unit)) break;
        }
        OsCloseFile(fd);
    }
    VcdErrPop();
    return 0;
}

// Null data gives a sector with a subheader and zero contents. The 280 bytes after the data stay
// zero as well.
void IsoWrapMode2(const uint8_t* data, uint8_t submode, uint8_t out[2352]) {
    memset(out, 0, kMode2SectorSize);
    out[18] = out[22] = submode;  // file 0, channel 0, submode, coding 0, twice
    if (data) memcpy(out + kMode2DataOffset, data, kIsoSectorSize);
}

std::vector<uint8_t> IsoToImageSectors(const IsoGen& gen, const uint8_t* data, size_t bytes, uint8_t submode,
                                       uint8_t lastSubmode, size_t minSectors) {
    // 5,000 bytes need three sectors; a larger minSectors adds zero sectors after them. No bytes
    // and no minimum give an empty result.
    size_t sectors = std::max((bytes + kIsoSectorSize - 1) / kIsoSectorSize, minSectors);
    std::vector<uint8_t> out(sectors * gen.sectorSize, 0);
    for (size_t s = 0; s < sectors; ++s) {
        uint8_t block[kIsoSectorSize] = {};
        size_t at = s * kIsoSectorSize;
        if (at < bytes) memcpy(block, data + at, std::min<size_t>(kIsoSectorSize, bytes - at));
        // The last submode goes to the final sector of the result, even if that one is padding
        // beyond the data.
        if (gen.mode2) IsoWrapMode2(block, s + 1 == sectors ? lastSubmode : submode, out.data() + s * gen.sectorSize);
        else memcpy(out.data() + s * kIsoSectorSize, block, kIsoSectorSize);
    }
    return out;
}

// Walks the directory tree for all parts but the last, then looks for a file among that
// directory's entries. The listing moves the context's index walk, so a caller in the middle of a
// walk of its own loses its place.
int64_t VcdResolvePath(VcdContext* ctx, const char* path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = path;; ++p) {
        if (*p == '\\' || *p == 0) {
            // Empty parts are dropped, so leading and doubled backslashes make no difference:
            // "\BOOT\DISK.IMG" becomes "BOOT" and "DISK.IMG". A forward slash is an ordinary
            // character.
            if (!part.empty()) parts.push_back(part);
            part.clear();
            if (!*p) break;
        } else {
            part += *p;
        }
    }
    if (parts.empty()) return -1;
    int16_t dir = 0;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (size_t(dir) >= ctx->dirs.children.size()) return -1;
        int16_t found = -1;
        for (const auto& [name, child] : ctx->dirs.children[size_t(dir)])
            if (OsStrICmp(name.c_str(), parts[i].c_str()) == 0) found = child;
        if (found < 0) return -1;
        dir = found;
    }
    std::vector<IsoDirItem> items;
    int depth = VcdErrDepth();
    if (IsoDirItems(ctx, dir, items) < 0) {
        // Codes pushed by the failed listing are removed again, so the caller sees a plain "not
        // found" and chooses its own code, as the boot catalog does with 49.
        VcdErrSetDepth(depth);
        return -1;
    }
    const std::string& want = parts.back();
    for (const IsoDirItem& it : items) {
        if (it.entry.isoFlags & kIsoDirectory) continue;
        std::string withVersion = std::string(it.entry.isoName) + it.entry.version;
        // The wanted name may be the ISO name with or without its version, or the Joliet name. The
        // first match in listing order wins.
        if (OsStrICmp(it.entry.isoName, want.c_str()) && OsStrICmp(withVersion.c_str(), want.c_str()) &&
            OsStrICmp(it.entry.jolietName, want.c_str()))
            continue;
        // A file of an earlier track has no place in this image's space table; its recorded sector
        // is the answer.
        if (it.entry.kind & kKindPreviousFile) return it.entry.startSector;
        int64_t off = VcdSpaceOffset(ctx->space, it.number, 0);
        if (off < 0) return -1;
        uint32_t ss = ctx->space->flags == kSpaceMode2 ? kMode2SectorSize : kIsoSectorSize;
        return off / ss;
    }
    return -1;
}

// Each section and entry slot is written whatever the counts say, so the record has a fixed size.
// The order of fields must stay the same as in ElToritoParamsDecode.
void ElToritoParamsEncode(const ElToritoParams& p, uint8_t out[3240]) {
    memset(out, 0, sizeof(ElToritoParams));
    ByteCursor c(out, sizeof(ElToritoParams));
    auto entry = [&](const ElToritoEntry& e) {
        c.PutLE16(e.sectionIndex).Put8(e.bootIndicator).Put8(e.mediaType).PutLE16(e.loadSegment);
        c.Put8(e.systemType).PutLE16(e.sectorCount).Put8(e.selCriteriaType);
        // Text fields are copied at full width, including what follows their terminating zero.
        c.PutBytes(e.selCriteria, sizeof e.selCriteria).PutBytes(e.imagePath, sizeof e.imagePath);
    };
    c.Put8(p.platformId).PutBytes(p.identifier, sizeof p.identifier);
    entry(p.defaultEntry);
    c.PutLE16(p.sectionCount);
    for (const ElToritoSection& s : p.sections) c.Put8(s.platformId).PutBytes(s.identifier, sizeof s.identifier);
    c.PutLE16(p.entryCount);
    for (const ElToritoEntry& e : p.entries) entry(e);
}

// Reads the fields in the order ElToritoParamsEncode writes them. The counts are taken as they
// stand; IsoBuildBootCatalogFrom checks them before using them.
void ElToritoParamsDecode(const uint8_t in[3240], ElToritoParams& p) {
    ByteReader r(in, sizeof(ElToritoParams));
    // A text that fills its whole field arrives without a terminating zero, which is why the
    // catalog builder measures these fields with strnlen.
    auto text = [&](char* field, size_t n) { memcpy(field, r.GetBytes(n), n); };
    auto entry = [&](ElToritoEntry& e) {
        e.sectionIndex = r.GetLE16();
        e.bootIndicator = r.Get8();
        e.mediaType = r.Get8();
        e.loadSegment = r.GetLE16();
        e.systemType = r.Get8();
        e.sectorCount = r.GetLE16();
        e.selCriteriaType = r.Get8();
        text(e.selCriteria, sizeof e.selCriteria);
        text(e.imagePath, sizeof e.imagePath);
    };
    p.platformId = r.Get8();
    text(p.identifier, sizeof p.identifier);
    entry(p.defaultEntry);
    p.sectionCount = r.GetLE16();
    for (ElToritoSection& s : p.sections) {
        s.platformId = r.Get8();
        text(s.identifier, sizeof s.identifier);
    }
    p.entryCount = r.GetLE16();
    for (ElToritoEntry& e : p.entries) entry(e);
}

// The virtual image exports (see engine/include/zor_vcd.h): each checks the
// handle and the open image, then works through the image database and
// turns a database failure into its result through the error stack.
#include "engine/include/zor_vcd.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/core/error_stack.h"
#include "engine/core/instance.h"
#include "engine/core/port.h"
#include "engine/image/btree.h"
#include "engine/image/db_bytes.h"
#include "engine/image/import_track.h"
#include "engine/image/iso_build.h"
#include "engine/image/layout.h"
#include "engine/image/progress_hooks.h"
#include "engine/image/stream.h"
#include "engine/image/vcd_context.h"
#include "engine/image/vcd_exports.h"

namespace {

// The limit counts UCS-2 units, so a full name takes 128 bytes on the disc, however many bytes its
// UTF-8 text had.
constexpr uint32_t kJolietNameMax = 64;
constexpr EngineError kErrImageFull = 39;
constexpr EngineError kErrNoElTorito = 127;
constexpr EngineError kErrCapacityInUse = 131;
constexpr EngineError kErrModeOfPreviousTrack = 132;
constexpr uint32_t kWriteBufferSize = 32768;

// The single open image of the process. VcdAdoptImage fills it and ZorCloseVcd puts it back to its
// empty state; a null ctx is what tells Check and ZorCreateVcd that no image is open.
VcdOpenImage g_open;

// The handle, then an open image.
EngineError Check(EngineHandle handle) {
    // A dead handle is reported even when no image is open either. Callers test the result as a
    // truth value, so kErrOk has to stay zero.
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!g_open.ctx) return kErrImageNotOpen;
    return kErrOk;
}

EngineError StackCode() { return VcdErrorCode(); }

// The part of an image path after its last backslash.
const char* NamePart(const char* path) {
    const char* b = strrchr(path, '\\');
    return b ? b + 1 : path;
}

// Turns a directory id as callers hold it, a position in tree order, into the directory number
// stored at byte 2 of the tree record. The number is what entries keep as their parent; a position
// can shift when a directory is placed before it. An id without a record gives -1.
int16_t NumberAt(VcdContext* ctx, int32_t position) {
    const uint8_t* t = VcdTreeRecordAt(ctx, position);
    return t ? int16_t(vcddb::GetLE16(t + 2)) : int16_t(-1);
}

// The space table's mode decides the sector size, so byte offsets into the space have to be
// divided by this value and not by a fixed 2048.
uint32_t SectorSize(const VcdContext* ctx) { return ctx->space->flags == kSpaceMode2 ? 2352 : 2048; }

// Files on a previous track stay where it has them; an imported directory
// is written again in this image, at its place in the layout.
uint32_t EntrySector(VcdContext* ctx, uint32_t number, const FileEntry& e) {
    if (e.kind & kKindPreviousFile) return e.startSector;
    // The space table answers in bytes. In an image of 2048-byte sectors an offset of 40960 gives
    // sector 20; an entry for which the table has no offset is reported as sector 0.
    int64_t off = VcdSpaceOffset(ctx->space, number, 0);
    return off < 0 ? 0 : uint32_t(off / SectorSize(ctx));
}

// The duplicate hook for the length of one export.
struct DuplicateHook {
    // Unlike ProgressScope, this keeps no earlier hook: when the export returns, no duplicate hook
    // is set at all.
    DuplicateHook() { VcdSetDuplicateHook(VcdReplaceOnDuplicate, nullptr); }
    ~DuplicateHook() { VcdSetDuplicateHook(nullptr, nullptr); }
};

// The progress hook for a long export, restored on every way out.
struct ProgressScope {
    VcdProgressHook savedHook = nullptr;
    ProgressBlock* savedBlock = nullptr;
    ProgressScope(ProgressBlock* block, int32_t stage) {
        // The earlier hook and block have to be read before the next line replaces them, because
        // the destructor puts back just what was saved here.
        VcdGetProgressHook(&savedHook, &savedBlock);
        VcdSetProgressHook(block ? VcdProgressForward : nullptr, block);
        VcdSetReplaceFlags(0);
        if (block) {
            block->stage = stage;
            // The callback runs once before any work, so the caller sees the new stage even if the
            // pass then fails at once.
            if (block->callback) block->callback(block);
        }
    }
    ~ProgressScope() { VcdSetProgressHook(savedHook, savedBlock); }
};

// 0xFFFF: the image-track record's code; negative: the error stack's.
EngineError PassResult(int r) {
    // 0xFFFF is positive and would otherwise fall through to the last line and be returned as an
    // error code of its own, so it is tested first. Any other positive value already is an error
    // code, and 0 becomes kErrOk.
    if (r == 0xFFFF) return VcdImageTrackCode();
    if (r < 0) return StackCode();
    return EngineError(r);
}

// The 64 of Joliet count what the disc stores: UCS-2 units.
bool JolietNameTooLong(const char* jolietName) {
    // Only the part after the last backslash is measured, and a null name passes. A name of 40
    // two-byte letters is 80 bytes of UTF-8 but 40 units, so it is accepted.
    return jolietName && AnsiUcs2Length(NamePart(jolietName)) > kJolietNameMax;
}

// A Joliet name as the disc will hold it, back in UTF-8: characters that
// UCS-2 cannot carry are already replaced, so that two names that differ
// only there are one name to the duplicate test.
std::string JolietAsStored(const char* name) {
    size_t length = strlen(name);
    bool ascii = true;
    for (size_t i = 0; i < length && ascii; ++i) ascii = uint8_t(name[i]) < 0x80;
    if (ascii) return std::string(name, length);  // UCS-2 holds every ASCII character as it is
    // Each UTF-8 character takes at least one byte and gives at most two bytes per source byte
    // here, so twice the length is enough. On the way back a unit needs at most three UTF-8 bytes,
    // hence the size of the second buffer, which is then cut to the length really written.
    std::vector<uint8_t> wide(2 * length + 2);
    size_t units = AnsiToUcs2Be(wide.data(), name, length);
    std::string back(3 * units + 1, '\0');
    back.resize(Ucs2BeToAnsi(back.data(), back.size(), wide.data(), 2 * units));
    return back;
}

// A file of a directory by name: its Joliet name, or its ISO name with or
// without the version suffix. -1 when there is none.
int64_t FindFile(VcdContext* ctx, int16_t dir, const char* name) {
    std::vector<IsoDirItem> items;
    // The whole directory is listed and searched in order, and the first match wins.
    // Subdirectories are passed over, so a directory with the wanted name is not returned as a
    // file.
    if (IsoDirItems(ctx, dir, items) < 0) return -1;
    for (const IsoDirItem& it : items) {
        if (it.entry.isoFlags & kIsoDirectory) continue;
        // An entry with the ISO name README.TXT and the version ;1 is found both as README.TXT and
        // as README.TXT;1.
        std::string full = std::string(it.entry.isoName) + it.entry.version;
        if (it.entry.jolietName == JolietAsStored(name) || !strcmp(it.entry.isoName, name) || full == name)
            return it.number;
    }
    return -1;
}

// Looks a file up for the three by-name exports: 138 with the name.
EngineError FindNamed(int32_t dirId, const char* name, uint32_t* number) {
    VcdContext* ctx = g_open.ctx;
    int16_t dir = NumberAt(ctx, dirId);
    // A bad directory id and a null name both end as "not found", without a search.
    int64_t n = (dir >= 0 && name) ? FindFile(ctx, dir, name) : -1;
    // The result is carried by n alone. Codes the search may have left on the stack are dropped,
    // so that a later StackCode does not report them.
    VcdErrReset();
    if (n < 0) {
        ErrParamSetImageName(name ? name : "");
        return kErrFileInImageNotFound;
    }
    *number = uint32_t(n);
    return kErrOk;
}

// Walks of ZorScanVcd.
struct ScanWalk {
    int order = 0;
    int16_t directory = 0;
    BtreeIndex* index = nullptr;
    bool discOrder = false;
    // There is one walk for the whole process. It carries over from one ZorScanVcd call to the
    // next, and starting another walk discards it; `started` stays false until a first call has
    // set the walk up.
    bool started = false;
} g_scan;

// The first entry of `directory` in `index` and the walk's position on it.
int64_t IndexFirst(BtreeIndex* index, int16_t directory) {
    uint8_t probe[kBtreeMaxKey] = {};
    // Keys begin with the parent directory in big-endian order, so that comparing bytes sorts them
    // by number: directory 1 is 00 01 and directory 256 is 01 00.
    vcddb::PutBE16(probe, uint16_t(directory));
    BtreeSelectIndex(index);
    // Only the parent part takes part in the comparison. The zero bytes in the rest of the probe
    // therefore do not matter, and the search can match an entry whatever the remainder of its
    // key.
    BtreeSetCompareLength(kKeyParentPart);
    if (BtreeKeyOp(probe, kBtreeSearch, 0) != 0) return -1;
    BtreeStep(index, 0);
    return BtreeWalkRecord(index);
}

// Visits every entry of the image in NUM__KEY order.
template <typename F>
int ForEachEntry(VcdContext* ctx, F visit) {
    BtreeIndex* ix = ctx->keys[kNumKey];
    // Directory 0 has the lowest parent number, so starting there and stepping forward passes
    // through the directories one after another.
    for (int64_t n = IndexFirst(ix, 0); n >= 0;) {
        const FileEntry* e = VcdFetchEntry(ctx, uint32_t(n));
        if (!e) return -1;
        visit(uint32_t(n), *e);
        // The index is selected again before every step, so the walk does not depend on which
        // index the fetch or the visitor left selected.
        BtreeSelectIndex(ix);
        int r = BtreeStep(ix, 1);
        if (r < 0 || r == kBtreeStepEnd) break;
        n = BtreeWalkRecord(ix);
    }
    VcdErrReset();
    return 0;
}

// Output texts are optional: a null pointer means that the caller does not want this one.
void CopyOut(char* out, size_t size, const char* text) {
    if (out) OsCopyText(out, size, text);
}

}  // namespace

VcdOpenImage& VcdImageState() { return g_open; }
// For changes to the content: sizes and sectors have to be settled again, so ZorWriteVcd refuses
// until both ZorFixUp and ZorMount have run.
void VcdClearMarks() { g_open.fixedUp = g_open.mounted = false; }
// For changes to descriptor data in the header, which leave the fix-up valid: only ZorMount has to
// run again before writing.
void VcdClearMountMark() { g_open.mounted = false; }
// Takes over the context, which stays owned by the global state until ZorCloseVcd frees it. A
// context already held there is not freed here, so the caller has to deal with it first. A
// system-use field waiting for the next file is dropped, as it was meant for the former image.
void VcdAdoptImage(VcdContext* ctx, const std::string& path) {
    g_open.ctx = ctx;
    g_open.path = path;
    g_open.sysUsePending = false;
    VcdClearMarks();
    VcdSetCurrentImage(ctx);
    // A walk in progress stands on the indexes of the context it began in.
    g_scan = ScanWalk{};
}

void VcdMakeLayoutNames(const VcdContext* ctx, std::string* m, std::string* n) {
    if (m) *m = ctx->temp.path[kTempLayoutM];
    if (n) *n = ctx->temp.path[kTempLayoutN];
}
void VcdDeleteLayoutFiles(const VcdContext* ctx) {
    for (int id : {kTempLayoutM, kTempLayoutN}) {
        const std::string& p = ctx->temp.path[id];
        if (!p.empty() && (OsFileExists(p.c_str()) & 1)) OsDeleteFile(p.c_str());
    }
}
// The root directory has a record of its own from the moment of creation, so one live record still
// means an empty image.
bool VcdIsEmpty(const VcdContext* ctx) { return RecFileLiveCount(ctx->records) <= 1; }

void VcdEncodeVolumeDate(int64_t seconds, uint8_t out[17]) {
    time_t t = time_t(seconds);
    struct tm tm {};
    localtime_r(&t, &tm);
    char digits[32];
    // Sixteen digits: year, month, day, hour, minute, second and two zeros for the hundredths. The
    // remainder keeps the year at four digits, and the terminating zero is not copied because byte
    // 16 holds the offset.
    snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d00", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    memcpy(out, digits, 16);
    // The offset counts quarter hours: one hour east is 3600 / 900 = 4, and five hours west is
    // -20, kept as a signed byte.
    out[16] = uint8_t(int8_t(tm.tm_gmtoff / 900));  // the digits are local to this offset, as in the entries
}

int64_t VcdDecodeVolumeDate(const uint8_t in[17]) {
    auto num = [&](int at, int n) {
        int v = 0;
        // A character that is not a digit counts as 0, so a field of blanks gives year 0 and is
        // answered below as time 0.
        for (int i = 0; i < n; ++i) v = v * 10 + (in[at + i] >= '0' && in[at + i] <= '9' ? in[at + i] - '0' : 0);
        return v;
    };
    int year = num(0, 4);
    if (year == 0) return 0;
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = num(4, 2) - 1;
    tm.tm_mday = num(6, 2);
    tm.tm_hour = num(8, 2);
    tm.tm_min = num(10, 2);
    tm.tm_sec = num(12, 2);
    // Digits with an offset are local to it; without one (dates written
    // before offsets were kept) they are this computer's local time.
    if (int8_t offset = int8_t(in[16])) return int64_t(timegm(&tm)) - int64_t(offset) * 900;
    // A negative value lets mktime decide itself whether summer time applied on that date.
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm));
}

void VcdEntryDate(int64_t seconds, uint8_t out[7]) {
    time_t t = time_t(seconds);
    struct tm tm {};
    localtime_r(&t, &tm);
    // The year is stored as years since 1900 in one byte: 2024 is 124, and 255 stands for 2155,
    // the last year that fits.
    out[0] = uint8_t(tm.tm_year);
    out[1] = uint8_t(tm.tm_mon + 1);
    out[2] = uint8_t(tm.tm_mday);
    out[3] = uint8_t(tm.tm_hour);
    out[4] = uint8_t(tm.tm_min);
    // Seconds are rounded down to an even number, so 59 is stored as 58. A time read back through
    // VcdEntrySeconds can be one second earlier than the one put in.
    out[5] = uint8_t(tm.tm_sec & ~1);
    out[6] = uint8_t(int8_t(tm.tm_gmtoff / 900));  // readers take the time as local to this offset
}

int64_t VcdEntrySeconds(const uint8_t d[7]) {
    struct tm tm {};
    tm.tm_year = d[0];
    tm.tm_mon = d[1] - 1;
    tm.tm_mday = d[2];
    tm.tm_hour = d[3];
    tm.tm_min = d[4];
    tm.tm_sec = d[5];
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm));
}

ZOR_API EngineError ZorCreateVcd(EngineHandle handle, uint32_t capacity, uint32_t flags, uint32_t import,
                                 const char* imagePath, ProgressBlock* block) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (g_open.ctx) return kErrImageAlreadyOpen;
    if (!imagePath) return kErrInvalidParameter;
    VcdErrReset();
    VcdContext* ctx = VcdCreateContext(imagePath, 1, flags & ZOR_VCD_JOLIET);
    if (!ctx) return StackCode();
    // Capacity and mode are set before the total is computed and before the image is adopted, so
    // whatever reads the open image afterwards finds both in place.
    ctx->space->capacitySectors = capacity;
    ctx->space->flags = (flags & ZOR_VCD_MODE1) ? kSpaceMode1 : kSpaceMode2;
    VcdSpaceTotal(ctx->space);
    VcdAdoptImage(ctx, imagePath);
    // The root gets the time of creation: an all-zero date (month 0) is no
    // date at all in its "." and ".." records; and the size of those
    // records in the image's mode.
    const uint8_t* root = VcdTableItem(ctx->dirs.table, 0);
    // The directory record keeps the number of the directory's own entry at byte 132. The fetch
    // decodes that entry into ctx->entry; the fields are changed there and VcdUpdateEntry writes
    // the buffer back under the same number.
    if (root && VcdFetchEntry(ctx, vcddb::GetLE32(root + 132))) {
        VcdEntryDate(OsTime(), ctx->entry.date);
        ctx->entry.size = VcdEmptyDirectorySize(ctx);
        if (VcdIsJoliet(ctx)) ctx->entry.jolietSize = VcdEmptyDirectorySize(ctx);
        VcdUpdateEntry(ctx, vcddb::GetLE32(root + 132));
    }
    VcdErrReset();
    if (import & ZOR_VCD_IMPORT_TRACK) {
        EngineError r = VcdImportChooseTrack(handle, flags, import, block);
        if (r != kErrOk) {
            // After a failed import the new image is closed again, temporary files included, so
            // the caller can simply call create once more. With kErrImageAlreadyOpen alone the
            // image is left open.
            if (r != kErrImageAlreadyOpen) ZorCloseVcd(handle);
            return r;
        }
    }
    VcdClearMarks();
    return kErrOk;
}

ZOR_API EngineError ZorChangeVcd(EngineHandle handle, uint32_t capacity, uint32_t modeFlags) {
    if (EngineError e = Check(handle)) return e;
    if (capacity == 0 || !(modeFlags & 3)) return kErrInvalidParameter;
    VcdContext* ctx = g_open.ctx;
    VcdSpaceTable* s = ctx->space;
    // Bit 0 decides when both mode bits are given: modeFlags of 3 selects kSpaceMode1.
    uint16_t mode = (modeFlags & 1) ? kSpaceMode1 : kSpaceMode2;
    // An extent with flag 0x400 blocks a change of mode. A call that keeps the mode and changes
    // only the capacity skips this test.
    if (mode != s->flags) {
        for (uint32_t i = 0; i < s->extents->used; ++i) {
            VcdExtent x;
            if (VcdSpaceItem(s, int32_t(i), &x) == 0 && (x.flags & 0x400)) return kErrModeOfPreviousTrack;
        }
    }
    uint16_t oldMode = s->flags;
    s->flags = mode;
    // The size has to be measured with the new mode already set, since the mode decides how many
    // sectors the content needs. A negative result turns into a huge unsigned number and is
    // refused as well. On refusal the old mode comes back and the total is computed again for it,
    // so the image is as before.
    if (uint64_t(VcdGetSizeSectors(ctx, 0)) > capacity) {
        s->flags = oldMode;
        VcdSpaceTotal(s);
        return kErrCapacityInUse;
    }
    s->capacitySectors = capacity;
    VcdClearMarks();
    return kErrOk;
}

ZOR_API EngineError ZorCloseVcd(EngineHandle handle) {
    if (EngineError e = Check(handle)) return e;
    // The names of the temporary files live in the context, so they are copied before it is freed.
    // The files are removed only after that, when the context no longer uses them.
    VcdTempFiles temp = g_open.ctx->temp;
    VcdFreeContext(g_open.ctx);
    VcdRemoveTempFiles(temp);
    g_open = VcdOpenImage{};
    g_scan = ScanWalk{};
    VcdSetCurrentImage(nullptr);
    return kErrOk;
}

ZOR_API EngineError ZorAddDirToVcd(EngineHandle handle, int32_t parentId, const char* sourcePath,
                                   const char* jolietName, uint32_t flags, int32_t* newId) {
    if (EngineError e = Check(handle)) return e;
    if (!sourcePath) return kErrInvalidParameter;
    VcdContext* ctx = g_open.ctx;
    DuplicateHook hook;
    VcdSetReplaceFlags(0);
    VcdErrReset();
    bool joliet = VcdIsJoliet(ctx);
    if (joliet && JolietNameTooLong(jolietName)) {
        if (newId) *newId = 0;
        return kErrInvalidFileName;
    }
    FileEntry e;
    VcdInitEntry(e, false);
    e.isoFlags = uint8_t(kIsoDirectory | (flags & 1));
    // The name comes after the last separator of either kind: the image
    // name the main program passes, or a folder on disk.
    const char* name = NamePart(sourcePath);
    // "/home/docs/Photos" gives Photos, and "GAMES\SAVE" gives SAVE.
    if (const char* slash = strrchr(name, '/')) name = slash + 1;
    std::string stored = joliet && jolietName ? JolietAsStored(NamePart(jolietName)) : "";
    if (VcdSetEntryNames(e, name, stored.c_str())) return kErrInvalidFileName;
    struct stat st {};
    // Only a text with a slash is looked up on disk. Without this test an image name such as DATA
    // would take the date of a file or folder of that name in the current folder. A directory that
    // is not on disk gets the present time.
    bool onDisk = strchr(sourcePath, '/') && stat(sourcePath, &st) == 0;
    VcdEntryDate(onDisk ? int64_t(st.st_mtime) : OsTime(), e.date);
    int pos = VcdAddDirectory(ctx, e, parentId, true);
    if (pos < 0) return StackCode();
    // The id returned is a position in tree order. Adding or deleting other directories can move
    // it, so a caller should ask ZorGetDirID again after such a change.
    if (newId) *newId = pos;
    VcdClearMarks();
    return kErrOk;
}

ZOR_API EngineError ZorGetDirID(EngineHandle handle, const char* imagePath, int32_t* id) {
    if (EngineError e = Check(handle)) return e;
    VcdContext* ctx = g_open.ctx;
    int16_t dir = 0;
    std::string part;
    // The loop also handles the terminating zero, so the last part is looked up like the others.
    // Empty parts are skipped: "\A\\B\" finds the same directory as "A\B", and a null or empty
    // path gives the root. Names have to match exactly.
    for (const char* p = imagePath ? imagePath : "";; ++p) {
        if (*p == '\\' || *p == 0) {
            if (!part.empty()) {
                const auto& sib = ctx->dirs.children[size_t(dir)];
                auto it = sib.find(part);
                if (it == sib.end()) return kErrDirNotFound;
                dir = it->second;
            }
            part.clear();
            if (!*p) break;
        } else {
            part += *p;
        }
    }
    if (id) *id = VcdTreePosition(ctx->tree, dir);
    return kErrOk;
}

ZOR_API EngineError ZorDelDirFromVcd(EngineHandle handle, int32_t id) {
    if (EngineError e = Check(handle)) return e;
    VcdErrReset();
    if (VcdDeleteDirectory(g_open.ctx, id) < 0) return StackCode();
    VcdClearMarks();
    return kErrOk;
}

ZOR_API EngineError ZorAddFileToVcd(EngineHandle handle, int32_t dirId, const char* imageName, const char* jolietName,
                                    const char* sourcePath, uint32_t kind, uint32_t replace, uint32_t attributes) {
    if (EngineError e = Check(handle)) return e;
    if (!imageName || !sourcePath) return kErrInvalidParameter;
    VcdContext* ctx = g_open.ctx;
    DuplicateHook hook;
    FileEntry e;
    VcdInitEntry(e, !(replace & ZOR_VCD_NO_VERSION));
    VcdErrReset();
    bool joliet = VcdIsJoliet(ctx);
    if (joliet && JolietNameTooLong(jolietName)) return kErrInvalidFileName;
    e.isoFlags = (attributes & 1) ? kIsoHidden : 0;
    // The field set by ZorSetSysUse serves one file. It is used up here even if this call fails
    // further down, so it cannot end up on a later file.
    if (g_open.sysUsePending) {
        g_open.sysUsePending = false;
        memcpy(e.systemUse, g_open.sysUse, g_open.sysUseLength);
        e.systemUseLength = g_open.sysUseLength;
        bool apple = e.systemUseLength >= 3 && e.systemUse[0] == 'A' && e.systemUse[1] == 'A';
        // A pending field that does not start with "AA" marks the file as associated. One that
        // does marks it only when the top bit of byte 2 is set; that bit is a signal to this
        // function and is cleared before the field is stored.
        if (!apple || (e.systemUse[2] & 0x80)) e.isoFlags |= kIsoAssociated;
        if (apple) e.systemUse[2] &= 0x7F;
    }
    if (attributes & 0x8000) {
        // These six bytes take the place of a pending field, and the hook is not asked. Of the
        // high attribute byte only the bits of 0x27 are kept: attributes of 0x8500 put 0x85 & 0x27
        // = 0x05 into byte 4.
        const uint8_t own[6] = {'i', 'i', 6, 0, uint8_t((attributes >> 8) & 0x27), 0};
        memcpy(e.systemUse, own, sizeof own);
        e.systemUseLength = sizeof own;
    } else {
        int32_t len = e.systemUseLength;
        OsAddFileHook(sourcePath, e.systemUse, &len);
        // The length is limited before the cast, because a plain cast would wrap: 300 would become
        // 44.
        e.systemUseLength = uint8_t(len < 0 ? 0 : len > 36 ? 36 : len);
    }
    std::string stored = joliet && jolietName ? JolietAsStored(NamePart(jolietName)) : "";
    if (VcdSetEntryNames(e, NamePart(imageName), stored.c_str())) return kErrInvalidFileName;
    if (VcdSetEntrySource(e, sourcePath)) {
        ErrParamSetDiskPath(sourcePath);
        return kErrAddFile;
    }
    struct stat st {};
    // Folders, devices and other things that are not regular files are reported as not found, just
    // like a missing path.
    if (stat(sourcePath, &st) != 0 || !S_ISREG(st.st_mode)) {
        ErrParamSetDiskPath(sourcePath);
        return kErrFileOnDiskNotFound;
    }
    // The disc stores 32-bit sizes: a file of 4 GiB or more cannot go in.
    if (uint64_t(st.st_size) > UINT32_MAX) {
        ErrParamSetDiskPath(sourcePath);
        return kErrImageFull;
    }
    e.size = uint32_t(st.st_size);
    // A kind of 0x9014 has 4 in its low digit and the 0x8000 bit, so it starts as
    // kKindSectors2336; 0x1000 is carried over, and the 0x10 bit adds kKindPreviousFile below. If
    // the low digit is not 4, the bits 0x1000 to 0x8000 are ignored.
    uint16_t k = kKindPlain;
    if ((kind & 0xF) == 4) {
        if (kind & 0x8000) {
            k = kKindSectors2336;
            if (kind & 0x1000) k |= 0x1000;
            if (kind & 0x2000) k |= 0x2000;
            if (kind & 0x4000) k |= 0x4000;
        } else {
            k = 0x2100;
        }
    }
    if (kind & 0x10) k |= kKindPreviousFile;
    e.kind = k;
    VcdEntryDate(int64_t(st.st_mtime), e.date);

    // A name already there is replaced only when asked, and the old entry
    // comes back when the new one cannot be added.
    int16_t dir = NumberAt(ctx, dirId);
    // With an unknown directory id there is nothing to look up, and the answer is left to
    // VcdAddFile.
    if (dir >= 0) {
        e.parent = dir;
        int64_t existing = VcdLookupEntry(ctx, e);
        if (existing >= 0) {
            if (!(replace & (ZOR_VCD_REPLACE_ALWAYS | ZOR_VCD_REPLACE_NEWER))) return kErrDbRecordExists;
            const FileEntry* found = VcdFetchEntry(ctx, uint32_t(existing));
            if (!found) return kErrAddFile;
            // A copy is needed because the fetched entry lives in the context's single record
            // buffer, which the delete and add below work with. This copy is also what the
            // rollback inserts.
            FileEntry old = *found;
            // The date bytes run from year down to second, so comparing them as bytes puts the
            // later date higher. A file with an equal date is not newer: the old entry stays and
            // the call still succeeds.
            if (!(replace & ZOR_VCD_REPLACE_ALWAYS) && memcmp(e.date, old.date, 7) <= 0) return kErrOk;
            if (VcdDeleteFile(ctx, uint32_t(existing)) < 0) return StackCode();
            // The marks go as soon as the old entry is deleted, since the image has changed even
            // if the add below fails.
            VcdClearMarks();
            if (VcdAddFile(ctx, e, dirId, true) < 0) {
                // The code has to be taken from the stack before the rollback, which resets the
                // stack and may leave codes of its own.
                EngineError code = StackCode();
                VcdErrReset();
                VcdAddFile(ctx, old, dirId, true);
                VcdErrReset();
                return code;
            }
            return kErrOk;
        }
        // A lookup without a match is the normal case here, so anything it left on the stack is
        // dropped before the add reports through the same stack.
        VcdErrReset();
    }
    if (VcdAddFile(ctx, e, dirId, true) < 0) return StackCode();
    VcdClearMarks();
    return kErrOk;
}

ZOR_API EngineError ZorDelFileFromVcd(EngineHandle handle, int32_t dirId, const char* name) {
    if (EngineError e = Check(handle)) return e;
    uint32_t number = 0;
    if (EngineError e = FindNamed(dirId, name, &number)) return e;
    if (!VcdFetchEntry(g_open.ctx, number)) return kErrDeleteFile;
    if (VcdDeleteFile(g_open.ctx, number) < 0) return StackCode();
    VcdClearMarks();
    return kErrOk;
}

ZOR_API EngineError ZorGetFileInfo(EngineHandle handle, int32_t dirId, const char* name, uint32_t* sector,
                                   uint32_t* size, uint32_t* date) {
    if (EngineError e = Check(handle)) return e;
    uint32_t number = 0;
    if (EngineError e = FindNamed(dirId, name, &number)) return e;
    const FileEntry* f = VcdFetchEntry(g_open.ctx, number);
    if (!f) return kErrFileInImageNotFound;
    // The entry is copied out of the shared record buffer before EntrySector goes back to the
    // database.
    FileEntry e = *f;
    if (sector) *sector = EntrySector(g_open.ctx, number, e);
    if (size) *size = e.size;
    if (date) *date = uint32_t(VcdEntrySeconds(e.date));
    return kErrOk;
}

ZOR_API EngineError ZorSetFileInfo(EngineHandle handle, int32_t dirId, const char* name, uint32_t sector,
                                   uint32_t size) {
    if (EngineError e = Check(handle)) return e;
    uint32_t number = 0;
    if (EngineError e = FindNamed(dirId, name, &number)) return e;
    VcdContext* ctx = g_open.ctx;
    // Only files on a previous track can be given a sector and size by hand; the sector of other
    // files comes from the space table. For those the call answers as if the name did not exist.
    if (!VcdFetchEntry(ctx, number) || !(ctx->entry.kind & kKindPreviousFile)) {
        ErrParamSetImageName(name);
        return kErrFileInImageNotFound;
    }
    ctx->entry.startSector = sector;
    ctx->entry.size = size;
    ctx->entry.jolietSize = 0;
    if (VcdUpdateEntry(ctx, number) < 0) return StackCode();
    return kErrOk;
}

ZOR_API EngineError ZorSetSysUse(EngineHandle handle, const uint8_t* bytes, int32_t length) {
    if (EngineError e = Check(handle)) return e;
    if (length > 0 && !bytes) return kErrInvalidParameter;
    // Only what fits the record is kept; a longer field is dropped whole
    // rather than cut.
    g_open.sysUsePending = length >= 0 && length < 20;
    g_open.sysUseLength = g_open.sysUsePending ? uint8_t(length) : 0;
    if (g_open.sysUsePending && length) memcpy(g_open.sysUse, bytes, size_t(length));
    return kErrOk;
}

ZOR_API EngineError ZorScanVcd(EngineHandle handle, int32_t first, int32_t dirId, int32_t order, char* path,
                               char* jolietName, char* sourcePath, uint32_t* kind, int32_t* dirIdOut,
                               uint32_t* sector, uint32_t* size, uint32_t* date, uint8_t* systemUse) {
    if (EngineError e = Check(handle)) return e;
    VcdContext* ctx = g_open.ctx;
    int64_t n = -1;
    if (first) {
        VcdErrReset();
        g_scan = ScanWalk{};
        g_scan.order = order;
        g_scan.started = true;
        int16_t dir = NumberAt(ctx, dirId);
        // The whole-image walk has no directory's end to report.
        if (dir < 0) return order == 0 ? kErrDirNotFound : kErrEndOfImage;
        g_scan.directory = dir;
        int key;
        switch (order) {
            // Orders 0 and 1 use the same index and differ only in where they stop: order 1 ends
            // with its directory, order 0 runs on into the directories that follow.
            case 0: case 1: key = kNumKey; break;
            case 2: key = kExtKey; break;
            case 5: key = kSizeKey; break;
            case 6: key = kDateKey; break;
            default: key = -1; break;
        }
        if (key < 0) {
            g_scan.discOrder = true;
            // Disc order has no index of its own to step through here. VcdNextEntry keeps this
            // walk in the context: step 1 begins it for the directory and step 3 goes on from
            // there.
            VcdSelectIndex(ctx, 5, nullptr, nullptr);
            n = VcdNextEntry(ctx, nullptr, dirId, 1);
        } else {
            g_scan.index = ctx->keys[key];
            n = IndexFirst(g_scan.index, dir);
        }
        if (n < 0) return kErrEndOfImage;
    } else {
        if (!g_scan.started) return kErrEndOfImage;
        if (g_scan.discOrder) {
            // A disc-order walk holds the directory's entries only: its end
            // is the end of the walk.
            n = VcdNextEntry(ctx, nullptr, 0, 3);
            if (n < 0) return kErrEndOfImage;
        } else {
            BtreeSelectIndex(g_scan.index);
            int r = BtreeStep(g_scan.index, 1);
            if (r < 0 || r == kBtreeStepEnd) return kErrEndOfImage;
            // The key just reached starts with its parent directory. Once that differs from the
            // directory the walk began in, the directory is finished, which is reported apart from
            // the end of the image.
            if (g_scan.order != 0 && int16_t(vcddb::GetBE16(BtreeWalkKey(g_scan.index))) != g_scan.directory)
                return kErrEndOfDirectory;
            n = BtreeWalkRecord(g_scan.index);
        }
    }
    const FileEntry* f = VcdFetchEntry(ctx, uint32_t(n));
    if (!f) return StackCode();
    // Building the path and finding the sector both go through the context, so the entry is copied
    // out of its record buffer first.
    FileEntry e = *f;
    char full[ZOR_VCD_PATH_SIZE + 8];
    if (int r = VcdBuildEntryPath(ctx, e, full, sizeof full)) return EngineError(r);
    CopyOut(path, ZOR_VCD_PATH_SIZE, full);
    CopyOut(jolietName, ZOR_VCD_NAME_SIZE, VcdIsJoliet(ctx) ? e.jolietName : "");
    CopyOut(sourcePath, ZOR_VCD_SOURCE_SIZE, e.sourcePath);
    bool isDir = e.isoFlags & kIsoDirectory;
    bool root = isDir && e.parent == 0 && !e.isoName[0];
    // A directory gives 2, an associated file 8 and any other file 4, plus 1 when hidden: a hidden
    // directory is 3 and a hidden plain file 5.
    if (kind) *kind = (isDir ? 2u : (e.isoFlags & kIsoAssociated) ? 8u : 4u) | (e.isoFlags & kIsoHidden ? 1u : 0u);
    if (dirIdOut) {
        if (root) *dirIdOut = 0;
        else if (size_t(uint16_t(e.parent)) < ctx->dirs.children.size()) {
            // The entry's name is looked up among the subdirectories of its parent, which gives a
            // directory its own id. If no subdirectory has that name, the output is left as the
            // caller set it. The unsigned cast in the test above turns a parent of -1 into 65535,
            // beyond any directory number.
            const auto& sib = ctx->dirs.children[size_t(uint16_t(e.parent))];
            auto it = sib.find(e.isoName);
            if (it != sib.end()) {
                int32_t p = VcdTreePosition(ctx->tree, it->second);
                *dirIdOut = p < 0 ? 0 : p;
            }
        }
    }
    if (sector) *sector = EntrySector(ctx, uint32_t(n), e);
    if (size) *size = e.size;
    if (date) *date = root ? 0 : uint32_t(VcdEntrySeconds(e.date));
    // The full fixed size is copied whatever the length of the field, so the caller's buffer must
    // hold ZOR_VCD_SYSTEM_USE_SIZE bytes.
    if (systemUse) memcpy(systemUse, e.systemUse, ZOR_VCD_SYSTEM_USE_SIZE);
    return kErrOk;
}

namespace {
// Identifier fields: header and record share offsets and widths up to 702.
struct IdField {
    // `width` is the whole field as it is copied; `used` is the part filled with blanks when
    // cleared. The bytes between them stay zero, so a 34-byte identifier has 32 blanks and two
    // zeros.
    uint32_t offset, width, used;
};
constexpr IdField kIdFields[] = {
    {0, 34, 32},     {34, 34, 32},    {68, 130, 128},  {198, 130, 128}, {328, 130, 128},
    {458, 130, 128}, {588, 38, 37},   {626, 38, 37},   {664, 38, 37},
};
// The four times of the packed record, read and written by copy.
constexpr size_t kTimesAt = offsetof(VcdVolumeDescriptor, creationTime);
// The times may lie unaligned in the packed record, so they are moved with memcpy and not through
// a uint32_t pointer.
uint32_t GetTime(const VcdVolumeDescriptor* vd, int i) {
    uint32_t t;
    memcpy(&t, reinterpret_cast<const uint8_t*>(vd) + kTimesAt + 4 * i, 4);
    return t;
}
void SetTime(VcdVolumeDescriptor* vd, int i, uint32_t t) {
    memcpy(reinterpret_cast<uint8_t*>(vd) + kTimesAt + 4 * i, &t, 4);
}
}  // namespace

ZOR_API EngineError ZorClearVcdVolumeDescriptor(EngineHandle handle, VcdVolumeDescriptor* vd) {
    if (EngineError e = Check(handle)) return e;
    if (!vd) return kErrInvalidParameter;
    // This prepares the caller's record only; the open image changes when the record is passed to
    // ZorSetVcdVolumeDescriptor.
    memset(vd, 0, sizeof *vd);
    auto* raw = reinterpret_cast<char*>(vd);
    for (const IdField& f : kIdFields) memset(raw + f.offset, ' ', f.used);
    memset(vd->blanks, ' ', 128);
    uint32_t now = uint32_t(OsTime());
    for (int i = 0; i < 4; ++i) SetTime(vd, i, now);
    return kErrOk;
}

ZOR_API EngineError ZorSetVcdVolumeDescriptor(EngineHandle handle, const VcdVolumeDescriptor* vd) {
    if (EngineError e = Check(handle)) return e;
    if (!vd) return kErrInvalidParameter;
    std::string boot(vd->bootPath, strnlen(vd->bootPath, sizeof vd->bootPath));
    // A length equal to the field size means that no terminating zero was found, and such a path
    // is refused. All checks come before the first write, so a refused call leaves the header as
    // it was.
    if (boot.size() >= sizeof vd->bootPath) return kErrInvalidParameter;
    if (!boot.empty() && !(OsFileExists(boot.c_str()) & 1)) return kErrInvalidParameter;
    VcdContextHeader& h = g_open.ctx->header;
    const auto* raw = reinterpret_cast<const uint8_t*>(vd);
    for (const IdField& f : kIdFields) memcpy(h.raw + f.offset, raw + f.offset, f.width);
    memset(h.raw + vcdhdr::kBootPath, 0, 130);
    memcpy(h.raw + vcdhdr::kBootPath, boot.data(), boot.size());
    // Each time becomes 17 bytes. Four of them from offset 702 end at 702 + 68 = 770, exactly
    // where the next header field begins.
    for (int i = 0; i < 4; ++i) VcdEncodeVolumeDate(GetTime(vd, i), h.raw + vcdhdr::kDates + 17 * i);
    VcdClearMountMark();
    return kErrOk;
}

ZOR_API EngineError ZorGetVcdVolumeDescriptor(EngineHandle handle, VcdVolumeDescriptor* vd) {
    if (EngineError e = Check(handle)) return e;
    if (!vd) return kErrInvalidParameter;
    const VcdContextHeader& h = g_open.ctx->header;
    auto* raw = reinterpret_cast<uint8_t*>(vd);
    for (const IdField& f : kIdFields) memcpy(raw + f.offset, h.raw + f.offset, f.width);
    memcpy(vd->bootPath, h.raw + vcdhdr::kBootPath, 130);
    vd->bootPath[129] = 0;
    for (int i = 0; i < 4; ++i) SetTime(vd, i, uint32_t(VcdDecodeVolumeDate(h.raw + vcdhdr::kDates + 17 * i)));
    memset(vd->blanks, ' ', sizeof vd->blanks);
    return kErrOk;
}

ZOR_API EngineError ZorSetPVDUserArea(EngineHandle handle, const uint8_t* bytes) {
    if (EngineError e = Check(handle)) return e;
    if (!bytes) return kErrInvalidParameter;
    VcdContextHeader& h = g_open.ctx->header;
    // Exactly 500 bytes are read, so the caller has to supply that many. They end at 820 + 500 =
    // 1320, before the boot path at 1332.
    memcpy(h.raw + vcdhdr::kUserArea, bytes, 500);
    h.Set32(vcdhdr::kUserAreaLength, 500);
    VcdClearMountMark();
    return kErrOk;
}

ZOR_API EngineError ZorSetVcdBootFile(EngineHandle handle, const char* path, uint32_t kind) {
    if (EngineError e = Check(handle)) return e;
    const char* p = path ? path : "";
    // A cut path would name another file.
    if (strlen(p) > 129) return kErrInvalidParameter;
    VcdContextHeader& h = g_open.ctx->header;
    // The field is cleared first so that a shorter path leaves no tail of the former one. At most
    // 129 characters are copied, which keeps a terminating zero in the 130 bytes. A null or empty
    // path removes the boot file.
    memset(h.raw + vcdhdr::kBootPath, 0, 130);
    memcpy(h.raw + vcdhdr::kBootPath, p, strlen(p));
    h.Set16(vcdhdr::kBootFlag, (kind & 0xF) == 4 ? 0x100 : 0);
    VcdClearMountMark();
    return kErrOk;
}

ZOR_API EngineError ZorSetElTorito(EngineHandle handle, const ElToritoParams* params) {
    if (EngineError e = Check(handle)) return e;
    VcdContext* ctx = g_open.ctx;
    const std::string& path = ctx->temp.path[kTempElTorito];
    uint32_t flags = ctx->header.Get32(vcdhdr::kFlags);
    if (!params) {
        // Null parameters switch the record off: the flag goes and so does its temporary file.
        ctx->header.Set32(vcdhdr::kFlags, flags & ~kHeaderElTorito);
        OsDeleteFile(path.c_str());
        VcdClearMountMark();
        return kErrOk;
    }
    if (!ElToritoParamsAreSound(*params)) return kErrInvalidParameter;
    uint8_t raw[sizeof(ElToritoParams)];
    ElToritoParamsEncode(*params, raw);
    int fd = OsOpenFile(path.c_str(), kOsReadWrite | kOsCreateAlways | kOsTruncate);
    if (fd < 0) return kErrSaveImage;
    bool ok = OsWriteFile(fd, raw, sizeof raw) == int64_t(sizeof raw);
    OsCloseFile(fd);
    if (!ok) return kErrSaveImage;
    // The flag is set last, once the full record has been written, because ZorGetElTorito takes it
    // as the sign that there is a file to read.
    ctx->header.Set32(vcdhdr::kFlags, flags | kHeaderElTorito);
    VcdClearMountMark();
    return kErrOk;
}

ZOR_API EngineError ZorGetElTorito(EngineHandle handle, ElToritoParams* params) {
    if (EngineError e = Check(handle)) return e;
    if (!params) return kErrInvalidParameter;
    VcdContext* ctx = g_open.ctx;
    if (!(ctx->header.Get32(vcdhdr::kFlags) & kHeaderElTorito)) return kErrNoElTorito;
    const std::string& path = ctx->temp.path[kTempElTorito];
    uint8_t raw[sizeof(ElToritoParams)];
    int fd = OsOpenFile(path.c_str(), kOsReadOnly);
    // A file that is too short is treated like a missing one, so a partial record is never
    // decoded.
    if (fd < 0 || OsReadFile(fd, raw, sizeof raw) != int64_t(sizeof raw)) {
        if (fd >= 0) OsCloseFile(fd);
        ErrParamSetDiskPath(path.c_str());
        return kErrFileOnDiskNotFound;
    }
    OsCloseFile(fd);
    ElToritoParamsDecode(raw, *params);
    return kErrOk;
}

ZOR_API EngineError ZorFixUp(EngineHandle handle, ProgressBlock* block) {
    if (EngineError e = Check(handle)) return e;
    // The scope object restores the former progress hook at every return, so it has to stay alive
    // until the pass below is done.
    ProgressScope scope(block, kStageFixUp);
    VcdImageTrackClear();
    VcdErrReset();
    // A fix-up settles sizes and sectors anew: a layout mounted before it
    // no longer matches them, and a failed one leaves them half settled.
    VcdClearMarks();
    EngineError r = PassResult(VcdFixUpLayout(g_open.ctx));
    if (r == kErrOk) g_open.fixedUp = true;
    return r;
}

ZOR_API EngineError ZorMount(EngineHandle handle, uint32_t startSector, ProgressBlock* block) {
    if (EngineError e = Check(handle)) return e;
    VcdContext* ctx = g_open.ctx;
    ProgressScope scope(block, kStageMount);
    VcdImageTrackClear();
    VcdErrReset();
    // The mark and the old layout files go before the new pass starts, so a failed mount cannot
    // leave an earlier layout to be written.
    g_open.mounted = false;
    VcdSetStartSector(ctx, startSector);
    VcdDeleteLayoutFiles(ctx);
    std::string m;
    VcdMakeLayoutNames(ctx, &m, nullptr);
    EngineError r = PassResult(VcdMountLayout(ctx, m.c_str()));
    if (r == kErrOk) g_open.mounted = true;
    return r;
}

ZOR_API EngineError ZorWriteVcd(EngineHandle handle, const char* outputPath, ProgressBlock* block) {
    if (EngineError e = Check(handle)) return e;
    // Fix-up has to come first, then mount. A mount done before the fix-up does not count, because
    // ZorFixUp clears both marks.
    if (!g_open.fixedUp || !g_open.mounted) return kErrNotMounted;
    if (!outputPath) return kErrInvalidParameter;
    VcdContext* ctx = g_open.ctx;
    VcdImageTrackClear();
    auto* buffer = static_cast<uint8_t*>(OsAllocZero(kWriteBufferSize));
    if (!buffer) return kErrOutOfMemory;
    // Frees the buffer on every return from here on, including the one for an empty image.
    struct Free {
        uint8_t* p;
        ~Free() { OsFree(p); }
    } release{buffer};
    if (VcdIsEmpty(ctx)) return kErrEmptyImage;
    VcdImageFileSinkState sink;
    sink.path = outputPath;
    sink.buffer = buffer;
    sink.sectorSize = SectorSize(ctx);
    VcdProgressHook savedHook = nullptr;
    ProgressBlock* savedBlock = nullptr;
    VcdGetProgressHook(&savedHook, &savedBlock);
    VcdSetProgressHook(block ? VcdProgressForward : nullptr, block);
    VcdSetReplaceFlags(0);
    if (block) {
        // The block is filled in completely before the callback is called, so no counts or names
        // of an earlier export show up at the start of this one.
        block->total = uint32_t(VcdGetSizeSectors(ctx, 2));
        block->done = 0;
        block->written = 0;
        block->ringFill = 0;
        OsCopyText(block->path, sizeof block->path, outputPath);
        block->currentName[0] = 0;
        block->stage = kStageGenerateImage;
        if (block->callback) block->callback(block);
    }
    std::string m;
    // The same name that ZorMount gave its layout file, so the stream reads the layout mounted
    // last.
    VcdMakeLayoutNames(ctx, &m, nullptr);
    VcdErrReset();
    int r = VcdStreamImage(ctx, m.c_str(), nullptr, kWriteBufferSize, ImageSink{VcdImageFileSink, &sink, VcdImageFileCopy},
                           VcdImageFileYield, block);
    VcdSetProgressHook(savedHook, savedBlock);
    return PassResult(r);
}

ZOR_API EngineError ZorInfoVcd(EngineHandle handle, char* path, uint32_t* mode, uint32_t* trackLength,
                               uint32_t* capacity, uint32_t* filesOnDisk, uint32_t* filesOnPreviousTracks,
                               uint32_t* directories) {
    if (EngineError e = Check(handle)) return e;
    VcdContext* ctx = g_open.ctx;
    CopyOut(path, ZOR_VCD_PATH_SIZE, g_open.path.c_str());
    // Joliet is reported by adding 4 to the mode: a mode of 1 comes out as 5.
    if (mode) *mode = uint32_t(VcdGetMode(ctx)) + (VcdIsJoliet(ctx) ? 4 : 0);
    if (trackLength) *trackLength = uint32_t(VcdGetSizeSectors(ctx, 2));
    if (capacity) *capacity = VcdGetCapacity(ctx);
    // The counts need a pass over all entries, so it is made only when at least one of them is
    // asked for.
    if (filesOnDisk || filesOnPreviousTracks || directories) {
        uint32_t disk = 0, previous = 0, dirs = 0;
        if (ForEachEntry(ctx, [&](uint32_t, const FileEntry& e) {
                if (e.isoFlags & kIsoDirectory) ++dirs;
                else if (e.kind & kKindPreviousFile) ++previous;
                else ++disk;
            }) < 0)
            return StackCode();
        if (filesOnDisk) *filesOnDisk = disk;
        if (filesOnPreviousTracks) *filesOnPreviousTracks = previous;
        if (directories) *directories = dirs;
    }
    return kErrOk;
}

// The context stays owned by the open image, so the pointer must not be freed and is no longer
// valid after ZorCloseVcd. Without an open image it is null.
ZOR_API void* ZorReturnCdGroup(void) { return g_open.ctx; }

// Reading a recorded ISO 9660 (and Joliet) track back into the image
// database. The disc is hostile input here: every length, extent and name
// is checked before it is used, and a directory is entered at most once, so
// a record that points back up the tree cannot make the walk endless.
#include "engine/image/import_track.h"

#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/error_stack.h"
#include "engine/core/instance.h"
#include "engine/core/port.h"
#include "engine/device/driver_ops.h"
#include "engine/image/byte_cursor.h"
#include "engine/image/db_bytes.h"
#include "engine/image/progress_hooks.h"
#include "engine/image/vcd_context.h"
#include "engine/image/vcd_exports.h"
#include "engine/include/zor_import.h"
#include "engine/include/zor_recorder.h"
#include "engine/include/zor_vcd.h"

namespace {

constexpr uint32_t kMarkImportTrack = 212, kMarkImportDirectory = 213;
constexpr uint32_t kErrNoImage = 17, kErrNoDescriptors = 27;
constexpr uint32_t kSector = 2048;
constexpr uint32_t kDescriptorSectors = 5;
constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kRecordHead = 33;  // ECMA-119 9.1: the fixed part of a directory record
constexpr uint32_t kIsoNameMax = 128;
constexpr uint32_t kVersionMax = 10;  // FileEntry::version holds 10 bytes and the zero
constexpr uint32_t kNonJolietNameMax = 14;
constexpr uint32_t kJolietBufferSize = 300;

int Fail(uint32_t code) {
    VcdErrPush(code);
    return -1;
}

uint32_t SectorsOf(uint32_t bytes) { return uint32_t((uint64_t(bytes) + kSector - 1) / kSector); }

// One directory record as the disc holds it, checked against its sector.
struct DiscRecord {
    uint8_t length = 0;
    uint8_t extAttrLength = 0;
    uint32_t extent = 0;
    uint32_t size = 0;
    uint8_t date[7] = {};
    uint8_t flags = 0;
    uint8_t unitSize = 0;
    uint8_t gap = 0;
    const uint8_t* name = nullptr;
    uint8_t nameLength = 0;
    const uint8_t* systemUse = nullptr;
    uint32_t systemUseLength = 0;
    bool used = false;  // a Joliet record already matched

    bool IsDirectory() const { return flags & kIsoDirectory; }
    bool IsSelfOrParent() const { return nameLength == 1 && name[0] <= 1; }
};

// ECMA-119 9.1. False when the record does not fit the bytes it has.
bool ParseRecord(const uint8_t* p, uint32_t room, DiscRecord* r) {
    if (room < kRecordHead + 1 || p[0] < kRecordHead + 1 || p[0] > room) return false;
    ByteReader in(p, p[0]);
    r->length = in.Get8();
    r->extAttrLength = in.Get8();
    r->extent = in.GetLE32();
    in.GetBE32();
    r->size = in.GetLE32();
    in.GetBE32();
    memcpy(r->date, in.GetBytes(7), 7);
    r->flags = in.Get8();
    r->unitSize = in.Get8();
    r->gap = in.Get8();
    in.GetLE16();
    in.GetBE16();
    r->nameLength = in.Get8();
    if (r->nameLength == 0 || kRecordHead + r->nameLength > r->length) return false;
    r->name = p + kRecordHead;
    uint32_t su = kRecordHead + r->nameLength + ((r->nameLength & 1) ? 0 : 1);
    r->systemUse = p + su;
    r->systemUseLength = su < r->length ? r->length - su : 0;
    return in.Ok();
}

// The user data of a directory's sectors, and its records in order. A zero
// length byte ends the records of a sector.
struct DirectoryData {
    std::vector<uint8_t> bytes;
    std::vector<DiscRecord> records;
    size_t cursor = 0;
};

bool ParseDirectory(DirectoryData& d, uint32_t size) {
    d.records.clear();
    uint32_t sectors = SectorsOf(size);
    for (uint32_t s = 0; s < sectors; ++s) {
        uint32_t end = size - s * kSector < kSector ? size - s * kSector : kSector;
        const uint8_t* sector = d.bytes.data() + size_t(s) * kSector;
        uint32_t pos = 0;
        while (pos < end && sector[pos] != 0) {
            DiscRecord r;
            if (!ParseRecord(sector + pos, end - pos, &r)) return false;
            d.records.push_back(r);
            pos += r.length;
        }
    }
    return true;
}

struct ImportState {
    VcdContext* ctx = nullptr;
    const VcdSectorReader* reader = nullptr;
    uint32_t start = 0;
    uint32_t end = 0;      // the sector after the track
    uint32_t offset = 0;   // where the user data begin in a sector read
    uint32_t spacing = 0;  // bytes of one sector read
    bool joliet = false;   // the track carries Joliet directories
    bool withVersion = true;
    std::vector<uint8_t> buffer;  // one read of up to kImportReadSectors raw sectors
    std::set<uint32_t> entered;   // directories already imported (ISO and Joliet extents)
};

bool InTrack(const ImportState& st, uint32_t extent, uint32_t sectors) {
    return extent >= st.start && uint64_t(extent) + sectors <= st.end;
}

// Reads a directory's user data in pieces, each sector at its spacing.
int ReadDirectory(ImportState& st, uint32_t extent, uint32_t size, DirectoryData& out) {
    uint32_t sectors = SectorsOf(size);
    if (sectors > kImportMaxDirectorySectors || !InTrack(st, extent, sectors)) return Fail(kErrNoDescriptors);
    out.bytes.assign(size_t(sectors) * kSector, 0);
    for (uint32_t done = 0; done < sectors;) {
        uint32_t n = sectors - done < kImportReadSectors ? sectors - done : kImportReadSectors;
        if ((*st.reader)(extent + done, n, st.buffer.data()) != kErrOk) return Fail(kErrDbReadFile);
        for (uint32_t i = 0; i < n; ++i)
            memcpy(out.bytes.data() + size_t(done + i) * kSector, st.buffer.data() + size_t(i) * st.spacing + st.offset,
                   kSector);
        done += n;
    }
    if (!ParseDirectory(out, size)) return Fail(kErrNoDescriptors);
    return 0;
}

// A record's name as text: cut at a zero byte, at most `max` bytes.
std::string NameText(const DiscRecord& r) {
    size_t n = strnlen(reinterpret_cast<const char*>(r.name), r.nameLength);
    return std::string(reinterpret_cast<const char*>(r.name), n);
}

// A Joliet record's name in UTF-8, cut at ';' and to what a name field holds
// (between characters).
std::string JolietText(const DiscRecord& r) {
    char text[kJolietBufferSize];
    Ucs2BeToAnsi(text, sizeof text, r.name, r.nameLength & ~1u);
    if (char* semi = strchr(text, ';')) *semi = 0;
    char cut[kIsoNameMax + 1];
    OsCopyText(cut, sizeof cut, text);
    return cut;
}

// The Joliet twin of an ISO record among the Joliet records (searched from
// the cursor, wrapping once; each matched once). A directory's twin is
// where this engine's layout puts it (after the ISO directory); for other
// layouts the directory of the same name, ignoring case.
DiscRecord* VcdImportFindRecord(DirectoryData* joliet, const DiscRecord& iso, const std::string& isoName) {
    if (!joliet || joliet->records.empty()) return nullptr;
    size_t count = joliet->records.size();
    auto search = [&](auto match) -> DiscRecord* {
        for (size_t k = 0; k < count; ++k) {
            size_t i = (joliet->cursor + k) % count;
            DiscRecord& j = joliet->records[i];
            if (j.used || j.IsSelfOrParent() || j.IsDirectory() != iso.IsDirectory() || !match(j)) continue;
            j.used = true;
            joliet->cursor = i;
            return &j;
        }
        return nullptr;
    };
    if (!iso.IsDirectory()) return search([&](const DiscRecord& j) { return j.extent == iso.extent; });
    uint32_t twin = iso.extent + SectorsOf(iso.size);
    if (DiscRecord* j = search([&](const DiscRecord& j) { return j.extent == twin; })) return j;
    return search([&](const DiscRecord& j) { return OsStrICmp(JolietText(j).c_str(), isoName.c_str()) == 0; });
}

// The entry number of the directory at a tree position.
int64_t DirectoryEntry(VcdContext* ctx, int32_t position) {
    const uint8_t* t = VcdTreeRecordAt(ctx, position);
    if (!t) return -1;
    const uint8_t* d = VcdTableItem(ctx->dirs.table, int16_t(vcddb::GetLE16(t + 2)));
    return d ? int64_t(vcddb::GetLE32(d + 132)) : -1;
}

// Fills the entry from a record: names, suffix, the fields kept as recorded.
int FillEntry(ImportState& st, FileEntry& e, const DiscRecord& r, int32_t parent, const std::string& isoName,
              const DiscRecord* joliet) {
    VcdInitEntry(e, st.withVersion);
    e.parent = int16_t(parent);
    e.startSector = r.extent;
    e.size = r.size;
    e.extAttrLength = r.extAttrLength;
    e.isoFlags = r.flags;
    e.fileUnitSize = r.unitSize;
    e.interleaveGap = r.gap;
    memcpy(e.date, r.date, sizeof e.date);
    std::string name = isoName;
    if (r.IsDirectory()) e.version[0] = 0;  // directory identifiers carry no version
    if (!r.IsDirectory()) {
        size_t semi = name.find(';');
        if (semi != std::string::npos) {
            std::string suffix = name.substr(semi, kVersionMax);
            name.resize(semi);
            if (st.withVersion) OsCopyText(e.version, sizeof e.version, suffix.c_str());
        }
    }
    if (name.empty()) return Fail(kErrNoDescriptors);
    if (name.size() > kIsoNameMax) name.resize(kIsoNameMax);
    std::string jolietName;
    if (joliet) {
        jolietName = JolietText(*joliet);
        e.jolietSize = joliet->size;
    } else if (VcdIsJoliet(st.ctx)) {
        jolietName = name;
        e.jolietSize = r.size;
    }
    if (int c = VcdSetEntryNames(e, name.c_str(), jolietName.c_str())) return Fail(uint32_t(c));
    // The engine's own Apple and extended bytes: file type and creator behind them.
    if (r.systemUseLength >= 2 && ((r.systemUse[0] == 'A' && r.systemUse[1] == 'A') ||
                                   (r.systemUse[0] == 'i' && r.systemUse[1] == 'i'))) {
        e.systemUseLength = uint8_t(r.systemUseLength < sizeof e.systemUse ? r.systemUseLength : sizeof e.systemUse);
        memcpy(e.systemUse, r.systemUse, e.systemUseLength);
        if (e.systemUseLength >= 12) {
            ByteReader su(e.systemUse, e.systemUseLength);
            su.Seek(4);
            e.fileType = su.GetBE32();
            e.creator = su.GetBE32();
        }
    }
    VcdSetImportName(e.isoName);
    return 0;
}

// An entry that met its name: the duplicate hook decides. When the clash
// stands it is the result, also when the hook has reset the stack (whose
// empty top would read as success).
bool DuplicateHandled(int depth) {
    uint32_t clash = VcdErrorCode();
    if (VcdCallDuplicateHook() < 0) {
        int16_t now = VcdErrDepth();
        if (now <= 0 || VcdErrCell(now - 1) == 0) VcdErrPush(clash);
        return false;
    }
    VcdErrSetDepth(depth);
    return true;
}

int VcdImportDirectory(ImportState& st, uint32_t extent, uint32_t isoSize, uint32_t jolietExtent, uint32_t jolietSize,
                    int32_t position, int depth) {
    VcdErrPush(kMarkImportDirectory);
    VcdContext* ctx = st.ctx;
    DirectoryData iso, joliet;
    if (ReadDirectory(st, extent, isoSize, iso) < 0) return -1;
    bool haveJoliet = st.joliet && jolietSize > 0;
    if (haveJoliet && ReadDirectory(st, jolietExtent, jolietSize, joliet) < 0) return -1;

    uint32_t isoSum = 0, jolietSum = 0;
    for (const DiscRecord& r : iso.records) {
        if (r.IsSelfOrParent()) continue;
        std::string isoName = NameText(r);
        if (!st.joliet && VcdIsJoliet(ctx) && isoName.size() > kNonJolietNameMax) return Fail(kErrNoDescriptors);
        DiscRecord* twin = haveJoliet ? VcdImportFindRecord(&joliet, r, isoName) : nullptr;
        FileEntry e;
        if (FillEntry(st, e, r, position, isoName, twin) < 0) return -1;
        int stackDepth = VcdErrDepth();
        if (r.IsDirectory()) {
            uint32_t sectors = SectorsOf(r.size);
            uint32_t jExtent = twin ? twin->extent : 0, jSize = twin ? twin->size : 0;
            // A directory met again (itself, an ancestor, or a second name
            // for one) would be walked without end or without bound.
            if (depth >= kImportMaxDepth || !InTrack(st, r.extent, sectors) || st.entered.count(r.extent) ||
                (jSize && st.entered.count(jExtent)))
                return Fail(kErrNoDescriptors);
            st.entered.insert(r.extent);
            if (jSize) st.entered.insert(jExtent);
            e.kind |= kKindPreviousDir;
            if (VcdCallProgressHook() < 0) return -1;
            int child = VcdAddDirectory(ctx, e, position, true);
            if (child < 0) {
                if (!DuplicateHandled(stackDepth)) return -1;
                continue;
            }
            if (VcdImportDirectory(st, r.extent, r.size, jExtent, jSize, child, depth + 1) < 0) return -1;
        } else {
            // Files may lie on earlier tracks, never after this one.
            if (r.size > 0 && uint64_t(r.extent) + SectorsOf(r.size) > st.end) return Fail(kErrNoDescriptors);
            e.kind |= kKindPreviousFile;
            if (VcdCallProgressHook() < 0) return -1;
            if (VcdAddFile(ctx, e, position, false) < 0) {
                if (!DuplicateHandled(stackDepth)) return -1;
                continue;
            }
            isoSum += VcdRecordLength(e, false, VcdGetMode(ctx) == 2);
            if (VcdIsJoliet(ctx)) jolietSum += VcdRecordLength(e, true, VcdGetMode(ctx) == 2);
        }
    }
    if (isoSum || jolietSum) {
        int64_t dirEntry = DirectoryEntry(ctx, position);
        if (dirEntry < 0) return Fail(25);
        if (VcdDirectorySize(ctx, uint32_t(dirEntry), int(isoSum), int(jolietSum)) < 0) return -1;
    }
    VcdErrPop();
    return 0;
}

// "CD001" at `from` up to `limit` bytes on; the position or -1.
int64_t FindStandardId(const uint8_t* p, size_t size, size_t from, size_t limit) {
    for (size_t i = from; i + 5 <= size && i < from + limit; ++i)
        if (memcmp(p + i, "CD001", 5) == 0) return int64_t(i);
    return -1;
}

bool IsJolietEscape(const uint8_t* d) { return d[88] == 0x25 && d[89] == 0x2F && (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45); }

// Saves the progress hook and installs the forwarder for the block; puts
// the saved one back at the end.
class ImportProgress {
public:
    explicit ImportProgress(ProgressBlock* block) {
        VcdGetProgressHook(&savedHook_, &savedBlock_);
        VcdSetProgressHook(block ? VcdProgressForward : nullptr, block);
    }
    ~ImportProgress() { VcdSetProgressHook(savedHook_, savedBlock_); }
    ImportProgress(const ImportProgress&) = delete;
    ImportProgress& operator=(const ImportProgress&) = delete;

private:
    VcdProgressHook savedHook_ = nullptr;
    ProgressBlock* savedBlock_ = nullptr;
};

}  // namespace

bool VcdImportVolumeInfo(VcdContext* ctx, const uint8_t* pvd, uint32_t* rootExtent, uint32_t* rootSize) {
    VcdContextHeader& h = ctx->header;
    auto text = [&](uint32_t field, uint32_t fieldSize, uint32_t at, uint32_t n, bool cutAtBlank) {
        char value[130] = {};
        memcpy(value, pvd + at, n);
        if (cutAtBlank) {
            if (char* blank = strchr(value, ' ')) *blank = 0;
        }
        vcddb::PutText(h.raw + field, fieldSize, value);
    };
    text(vcdhdr::kSystemId, 34, 8, 32, false);
    text(vcdhdr::kVolumeId, 34, 40, 32, true);
    text(vcdhdr::kVolumeSetId, 130, 190, 128, true);
    text(vcdhdr::kPublisherId, 130, 318, 128, false);
    text(vcdhdr::kPreparerId, 130, 446, 128, false);
    text(vcdhdr::kApplicationId, 130, 574, 128, false);
    text(vcdhdr::kCopyrightFile, 38, 702, 37, false);
    text(vcdhdr::kAbstractFile, 38, 739, 37, false);
    text(vcdhdr::kBibliographicFile, 38, 776, 37, false);
    memcpy(h.raw + vcdhdr::kDates, pvd + 813, 4 * 17);
    h.Set32(vcdhdr::kVolumeSpace, vcddb::GetLE32(pvd + 80));
    uint16_t sessions = vcddb::GetLE16(pvd + 120);
    h.Set16(vcdhdr::kSessions, sessions ? sessions : 1);  // a slot count of 0 selects nothing
    memcpy(h.raw + vcdhdr::kUserArea, pvd + 883, 512);
    h.Set32(vcdhdr::kUserAreaLength, 512);
    DiscRecord root;
    if (!ParseRecord(pvd + 156, 34, &root) || !root.IsDirectory()) return false;
    *rootExtent = root.extent;
    *rootSize = root.size;
    return true;
}

int VcdImportTrack(VcdContext* ctx, uint32_t start, uint32_t length, const VcdSectorReader& reader,
                   bool withVersion) {
    VcdErrPush(kMarkImportTrack);
    if (!ctx) return Fail(kErrNoImage);
    ImportState st;
    st.ctx = ctx;
    st.reader = &reader;
    st.start = start;
    st.end = uint32_t(uint64_t(start) + length > UINT32_MAX ? UINT32_MAX : start + length);
    st.withVersion = withVersion;
    try {
        st.buffer.assign(size_t(kImportReadSectors) * kRawSector, 0);
    } catch (const std::bad_alloc&) {
        return Fail(kErrDbAlloc);
    }
    uint8_t* d = st.buffer.data();
    const size_t read = size_t(kDescriptorSectors) * kRawSector;
    if (reader(start + 16, kDescriptorSectors, d) != kErrOk) return Fail(kErrDbReadFile);

    int64_t first = FindStandardId(d, read, 0, 100);
    if (first < 1) return Fail(kErrNoDescriptors);
    int64_t next = FindStandardId(d, read, size_t(first) + 5, 3000);
    if (next < 0) return Fail(kErrNoDescriptors);
    st.offset = uint32_t(first - 1);
    st.spacing = uint32_t(next - first);
    if ((st.spacing != 2048 && st.spacing != 2336 && st.spacing != 2352) || st.offset + kSector > st.spacing)
        return Fail(kErrNoDescriptors);

    // The primary descriptor, and the Joliet one: marked in the primary (this
    // engine's layout) or standing on its own (other writers).
    const uint8_t* primary = nullptr;
    const uint8_t* supplementary = nullptr;
    for (uint32_t i = 0; i < kDescriptorSectors; ++i) {
        const uint8_t* v = d + size_t(i) * st.spacing + st.offset;
        if (memcmp(v + 1, "CD001", 5) != 0 || v[0] == 255) break;
        if (v[0] == 1 && !primary) primary = v;
        if (v[0] == 2 && !supplementary && IsJolietEscape(v)) supplementary = v;
    }
    if (!primary) return Fail(kErrNoDescriptors);
    bool markedJoliet = IsJolietEscape(d + st.offset);
    if (markedJoliet && !supplementary) return Fail(kErrNoDescriptors);
    st.joliet = supplementary != nullptr;

    uint32_t rootExtent = 0, rootSize = 0;
    if (!VcdImportVolumeInfo(ctx, primary, &rootExtent, &rootSize)) return Fail(kErrNoDescriptors);
    // The volume's size counts from the track's start, or (in a later
    // session of some writers) from the disc's start.
    uint32_t volume = ctx->header.Get32(vcdhdr::kVolumeSpace);
    if (volume > start ? volume > st.end : volume > length) return Fail(kErrNoDescriptors);
    uint32_t jolietExtent = 0, jolietSize = 0;
    if (st.joliet) {
        DiscRecord root;
        if (!ParseRecord(supplementary + 156, 34, &root) || !root.IsDirectory()) return Fail(kErrNoDescriptors);
        jolietExtent = root.extent;
        jolietSize = root.size;
        if (!InTrack(st, jolietExtent, SectorsOf(jolietSize))) return Fail(kErrNoDescriptors);
        st.entered.insert(jolietExtent);
    }
    if (!InTrack(st, rootExtent, SectorsOf(rootSize))) return Fail(kErrNoDescriptors);
    st.entered.insert(rootExtent);
    try {
        if (VcdImportDirectory(st, rootExtent, rootSize, jolietExtent, jolietSize, 0, 0) < 0) return -1;
    } catch (const std::bad_alloc&) {
        return Fail(kErrDbAlloc);
    }
    VcdErrPop();
    return 0;
}

ZOR_API EngineError ZorLoadTrack(EngineHandle handle, uint32_t startSector, uint32_t lengthSectors,
                                 uint32_t nextWritableAddress, uint32_t replace, ProgressBlock* block) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    VcdContext* ctx = VcdImageState().ctx;
    if (!ctx) return kErrImageNotOpen;
    if (!g_currentDriver) return kErrNoDriver;
    VcdSetReplaceFlags(replace);
    EngineError result = kErrOk;
    {
        ImportProgress progress(block);
        if (block) {
            block->stage = kStageLoadTrack;
            if (block->callback) block->callback(block);
        }
        VcdSetDuplicateHook(VcdReplaceOnDuplicate, nullptr);
        VcdSetStartSector(ctx, nextWritableAddress);
        result = ZorSetReadBlocks(handle, VcdGetMode(ctx) == 1 ? kReadMode1 : kReadMode2Mixed, 0);
        if (result == kErrOk) {
            VcdErrReset();
            const DriverOps* driver = g_currentDriver;
            VcdSectorReader reader = [driver](uint32_t start, uint32_t count, uint8_t* buffer) {
                return driver->DrvReadBlocks(start, count, buffer);
            };
            if (VcdImportTrack(ctx, startSector, lengthSectors, reader, !(replace & ZOR_VCD_NO_VERSION)) < 0) {
                result = VcdErrorCode();
                if (result == kErrOk) result = kErrUnexpected;  // a failure is never success
            }
        }
        VcdSetDuplicateHook(nullptr, nullptr);
        VcdSetReplaceFlags(0);
        VcdClearMarks();
        ZorFixUp(handle, block);  // its result is not reported: the entries are in
    }
    return result;
}

EngineError VcdImportChooseTrack(EngineHandle handle, uint32_t flags, uint32_t import, ProgressBlock* block) {
    VcdContext* ctx = VcdImageState().ctx;
    if (!ctx) return kErrImageNotOpen;
    if (block) {
        block->total = block->done = 0;
        block->written = block->ringFill = 0;
        OsCopyText(block->path, sizeof block->path, VcdImageState().path.c_str());
        block->currentName[0] = 0;
        block->stage = kStageStart;
        if (block->callback) block->callback(block);
    }
    DiscInfo disc;
    if (EngineError e = ZorDiscInfo(handle, &disc)) return e;
    if (!disc.recordable) return 203;
    const bool mode1 = VcdGetMode(ctx) == 1;
    int32_t nwa = 0;
    if (EngineError e = ZorNextWritableAddress(handle, mode1 ? kTrackMode1 : kTrackForm1, &nwa)) return e;
    if (disc.freeSectors < 525) return 202;

    const bool exact = (import & 0xFF) != 0;
    int32_t wanted = exact ? int32_t(import & 0xFF) : disc.tracks;
    for (int32_t s = disc.sessions; s >= 1; --s) {
        SessionInfo info;
        memset(&info, 0, sizeof info);
        info.session = s;
        if (EngineError e = ZorSessionInfo(handle, &info)) return e;
        int32_t tracks = info.tracks < 0 ? 0 : info.tracks > kMaxSessionTracks ? kMaxSessionTracks : info.tracks;
        for (int32_t t = tracks - 1; t >= 0; --t) {
            const TrackEntry& track = info.track[t];
            if (exact) {
                if (track.trackNumber > wanted) continue;
                if (track.trackNumber < wanted) return 128;
            } else {
                if (track.trackNumber < wanted) --wanted;
                if (track.trackNumber != wanted) continue;
            }
            const int32_t mode = track.mode;
            bool xa = mode == kTrackMode2Mixed || mode == kTrackForm1 || mode == kTrackForm2;
            if (mode == kTrackAudio || (mode == kTrackMode1 && !mode1) || (xa && !(flags & ZOR_VCD_IMPORT_XA)) ||
                mode < kTrackAudio || mode > kTrackForm2)
                continue;
            if (track.startSector < 0 || track.lengthSectors <= 0) continue;
            if (block) block->track = track.trackNumber;
            EngineError r = ZorLoadTrack(handle, uint32_t(track.startSector), uint32_t(track.lengthSectors),
                                         uint32_t(nwa), import, block);
            if (r == kErrOk) {
                uint32_t free = uint32_t(disc.freeSectors);
                if (uint64_t(ctx->space->capacitySectors) + 225 > free)
                    ctx->space->capacitySectors = free > 225 ? free - 225 : free;
                return kErrOk;
            }
            if (r == kErrNoDescriptors && track.trackNumber != 1) continue;
            return r;
        }
    }
    return 128;
}

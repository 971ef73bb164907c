// Record files: a 1,024-byte header block followed by fixed-size records,
// each preceded by a zero byte and its status byte. A record's position is
// its identity; freed records are chained through their first four bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "engine/core/clock.h"
#include "engine/core/port.h"
#include "engine/image/btree_internal.h"
#include "engine/image/db_bytes.h"

using namespace vcddb;

namespace {

// Sets the shared status and yields -1 in one step for the functions that return an int; those
// that return a pointer or a position call it for the status and then return null or 0.
int Fail(int status) {
    BtreeSetStatus(status);
    return -1;
}

// The sum is taken in 64 bits, because a pos near the 32-bit limit plus recordSize would otherwise
// wrap round and pass. For a position that passes, pos - 2 cannot fall below zero, as the header
// block lies in front of it.
bool InRange(const RecFile* f, uint32_t pos) {
    return pos >= kFirstRecord && uint64_t(pos) + f->recordSize <= f->end;
}

// Gives the record as the file stores it; applying the swap hook is left to the caller. The status
// is set on success only, so callers test the result before they look at it.
int ReadAt(RecFile* f, uint32_t pos, uint8_t* status, uint8_t* rec) {
    if (!InRange(f, pos)) return Fail(kBtSeekFailed);
    uint8_t prefix[2];
    if (!f->cache.Read(pos - 2, 2, prefix) || !f->cache.Read(pos, f->recordSize, rec)) return Fail(kBtShortRead);
    *status = prefix[1];
    return 0;
}

// Writes the two prefix bytes and the record buffer through the swap hook.
int WriteAt(RecFile* f, uint32_t pos, uint8_t status, bool withPrefix) {
    // The hook runs with 1 before the copy and with 0 after it, so staging takes the file's form
    // while writeBuf is back in the caller's form before the write, even when that write fails.
    uint8_t* rec = f->writeBuf.data();
    if (f->hook) f->hook(rec, 1);
    std::vector<uint8_t>& block = f->staging;
    block.resize(2 + size_t(f->recordSize));
    block[0] = 0;
    block[1] = status;
    memcpy(block.data() + 2, rec, f->recordSize);
    if (f->hook) f->hook(rec, 0);
    // With recordSize 100 and pos 1026, a write with prefix puts 102 bytes at 1024. Without it 100
    // bytes go to 1026, and the status byte on disk stays as it was whatever the argument says.
    off_t at = withPrefix ? off_t(pos) - 2 : off_t(pos);
    const uint8_t* from = withPrefix ? block.data() : block.data() + 2;
    size_t n = f->recordSize + (withPrefix ? 2 : 0);
    if (!f->cache.Write(uint64_t(at), n, from)) return Fail(kBtWriteFailed);
    // The end only grows here: rewriting an old slot leaves it alone. The next appended record
    // takes its place from it.
    if (uint64_t(pos) + f->recordSize > f->end) f->end = uint64_t(pos) + f->recordSize;
    return 0;
}

// Takes over the descriptor: it is closed here when memory runs out, and otherwise it is closed
// together with the file object.
RecFile* NewFile(int fd, const char* path) {
    auto* f = new (std::nothrow) RecFile;
    if (!f) {
        close(fd);
        Fail(kBtOutOfMemory);
        return nullptr;
    }
    f->fd = fd;
    f->path = path;
    f->cache.Attach(fd);
    return f;
}

// recordSize must be set before this call. All three buffers come out zeroed, so whatever they
// held is lost.
bool AllocBuffers(RecFile* f) {
    f->readBuf.assign(f->recordSize, 0);
    f->staging.assign(f->recordSize + 2u, 0);
    f->writeBuf.assign(f->recordSize, 0);
    return true;
}

// Removes or adds the record's key in every index whose builder accepts it.
int AddKeys(RecFile* f, const uint8_t* rec, uint32_t pos, size_t upTo) {
    uint8_t key[kBtreeMaxKey];
    for (size_t i = 0; i < upTo; ++i) {
        BtreeIndex* ix = f->indexes[i];
        // Cleared for each index, so that a short key carries no bytes of the key built before it.
        memset(key, 0, sizeof key);
        if (!ix->builder || !ix->builder(rec, key)) continue;
        // The answer is the index's number plus one, since 0 means that all went in. A failure at
        // index 2 gives 3, and the caller then removes the keys of indexes 0 and 1.
        if (IndexInsert(ix, key, pos, ix->d.flags & kBtreeUnique)) return int(i) + 1;
    }
    return 0;
}
void RemoveKeys(RecFile* f, const uint8_t* rec, uint32_t pos, size_t upTo) {
    uint8_t key[kBtreeMaxKey];
    for (size_t i = 0; i < upTo; ++i) {
        BtreeIndex* ix = f->indexes[i];
        memset(key, 0, sizeof key);
        if (!ix->builder || !ix->builder(rec, key)) continue;
        IndexDelete(ix, key, pos);
    }
}

// A record file from disk: records lie on the grid the inserts write, the
// live count fits the file, and the free list runs through freed records
// only, each once, so that no insert overwrites a live record or loops.
bool FreeListIsSound(RecFile* f) {
    // With recordSize 100 the stride is 102, so valid positions are kFirstRecord + 2, + 104, + 206
    // and so on. The slot count is also the most steps the free list can take: a chain that runs
    // in a circle is caught once it reaches that number.
    uint64_t stride = uint64_t(f->recordSize) + 2;
    uint64_t slots = f->end > kFirstRecord ? (f->end - kFirstRecord) / stride : 0;
    if (f->firstPos != kFirstRecord || f->liveCount > slots) {
        Fail(kBtBadMagic);
        return false;
    }
    uint8_t status;
    uint64_t steps = 0;
    for (uint32_t pos = f->freeHead; pos != 0; ++steps) {
        if (steps >= slots || pos < kFirstRecord + 2 || (pos - kFirstRecord - 2) % stride != 0 ||
            ReadAt(f, pos, &status, f->staging.data()) || status != kRecFree) {
            Fail(kBtBadMagic);
            return false;
        }
        pos = GetLE32(f->staging.data());
    }
    return true;
}

}  // namespace

RecFile* RecFileCreate(const char* path, const char* typeName, uint16_t recordSize) {
    // A freed record keeps the position of the next one in its first four bytes, so a shorter
    // record could not be chained.
    if (recordSize < 4) {
        Fail(kBtBadMagic);
        return nullptr;
    }
    int fd = OsOpenFile(path, kOsReadWrite | kOsCreateAlways);
    if (fd < 0) {
        Fail(kBtOpenFailed);
        return nullptr;
    }
    RecFile* f = NewFile(fd, path);
    if (!f) return nullptr;
    time_t now = time_t(GetClock().TimeSeconds());
    struct tm tmv;
    localtime_r(&now, &tmv);
    strftime(f->date, sizeof f->date, "%m/%d/%y", &tmv);
    // The type name is padded with spaces to eight bytes and has no closing zero; a longer name is
    // cut.
    memset(f->typeName, ' ', 8);
    memcpy(f->typeName, typeName, strnlen(typeName, 8));
    f->recordSize = recordSize;
    f->firstPos = kFirstRecord;
    AllocBuffers(f);
    // The whole block is written as zeros first, because the header proper fills only its start
    // and the records must begin at kFirstRecord.
    uint8_t block[kFirstRecord] = {};
    if (!f->cache.Write(0, sizeof block, block)) {
        // The close comes before the status is set, since it writes the header and may set a
        // status of its own.
        RecFileClose(f);
        Fail(kBtOpenFailed);
        return nullptr;
    }
    f->end = kFirstRecord;
    if (RecFileWriteHeader(f) || !f->cache.Flush()) {
        RecFileClose(f);
        Fail(kBtOpenFailed);
        return nullptr;
    }
    return f;
}

RecFile* RecFileOpen(const char* path) {
    int fd = open(path, O_RDWR);
    if (fd < 0) {
        Fail(kBtOpenFailed);
        return nullptr;
    }
    RecFile* f = NewFile(fd, path);
    if (!f) return nullptr;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok) f->end = uint64_t(st.st_size);  // before the header: reads stop at the end
    if (!ok || RecFileReadHeader(f) != 0 || !FreeListIsSound(f)) {
        // Not RecFileClose, which would write a header back into a file that has just been
        // refused.
        BtreeForget(f);
        close(fd);
        delete f;
        return nullptr;
    }
    // The free list check read through staging, so the buffers are cleared once more before use.
    AllocBuffers(f);
    return f;
}

int RecFileReadHeader(RecFile* f) {
    uint8_t h[kRecHeaderBytes];
    if (f->end < sizeof h || !f->cache.Read(0, sizeof h, h)) return Fail(kBtShortRead);
    if (GetLE16(h) != kRecFileMagic) return Fail(kBtBadMagic);
    memcpy(f->date, h + 2, 10);
    // Byte 9 of the date is forced to zero, so a damaged header cannot leave the string without an
    // end.
    f->date[9] = 0;
    memcpy(f->typeName, h + 12, 8);
    f->liveCount = GetLE32(h + 20);
    f->freeHead = GetLE32(h + 24);
    f->firstPos = GetLE16(h + 28);
    f->recordSize = GetLE16(h + 30);
    if (f->recordSize < 4) return Fail(kBtBadMagic);
    // The buffers are needed at once: the free list check that follows on opening reads records
    // into staging.
    AllocBuffers(f);
    return 0;
}

int RecFileWriteHeader(RecFile* f) {
    uint8_t h[kRecHeaderBytes] = {};
    PutLE16(h, kRecFileMagic);
    memcpy(h + 2, f->date, 10);
    h[11] = 0;
    memcpy(h + 12, f->typeName, 8);
    PutLE32(h + 20, f->liveCount);
    PutLE32(h + 24, f->freeHead);
    PutLE16(h + 28, f->firstPos);
    PutLE16(h + 30, f->recordSize);
    if (!f->cache.Write(0, sizeof h, h)) return Fail(kBtWriteFailed);
    return 0;
}

// The header goes into the cache before the flush, so that the live count and free head reach the
// file along with the records. The indexes are flushed even when the record file failed.
int RecFileFlush(RecFile* f) {
    if (!f) return -1;
    int a = RecFileWriteHeader(f);
    if (!f->cache.Flush()) a = Fail(kBtWriteFailed);
    int b = BtreeFlushFile(f);
    return a || b ? -1 : 0;
}

// The file object is gone afterwards whatever the result; -1 only tells that something could not
// be written.
int RecFileClose(RecFile* f) {
    if (!f) return -1;
    int result = RecFileWriteHeader(f);
    if (!f->cache.Flush()) result = Fail(kBtWriteFailed);
    if (f->ix && BtreeCloseIndexes(f)) result = -1;
    BtreeForget(f);
    close(f->fd);
    delete f;
    return result;
}

// Returns the status byte, or -1. The record is copied to writeBuf as well, so a caller can change
// some fields there and call RecFileUpdate, which takes readBuf as the old record.
int RecFileRead(RecFile* f, uint32_t pos) {
    uint8_t status;
    if (ReadAt(f, pos, &status, f->readBuf.data())) return -1;
    if (f->hook) f->hook(f->readBuf.data(), 0);
    f->writeBuf = f->readBuf;
    return status;
}

// Inserts what writeBuf holds. Gives the position, 0 on failure, or -2 when the unique check
// refuses the record before anything is written.
int64_t RecFileInsert(RecFile* f, bool uniqueKnownAbsent) {
    if (!uniqueKnownAbsent && BtreeCheckUnique(f, 0)) return -2;
    uint32_t pos;
    bool reused = false;
    uint32_t nextFree = 0;
    if (f->freeHead != 0) {
        uint8_t status;
        // Read into staging, so that readBuf and writeBuf stay untouched. The link must be taken
        // out now, because WriteAt fills staging anew.
        if (ReadAt(f, f->freeHead, &status, f->staging.data()) || status != kRecFree) return 0;
        pos = f->freeHead;
        nextFree = GetLE32(f->staging.data());
        reused = true;
    } else {
        // Positions are 32-bit, so the file may not grow past what they can name.
        if (f->end + 2 + f->recordSize > 0xFFFFFFFFull) {
            Fail(kBtWriteFailed);
            return 0;
        }
        pos = uint32_t(f->end + 2);
    }
    if (WriteAt(f, pos, kRecLive, true)) return 0;
    // Moved on only after the write succeeded; a failed write leaves the slot at the head of the
    // list.
    if (reused) f->freeHead = nextFree;
    ++f->liveCount;
    size_t failedAt = size_t(AddKeys(f, f->writeBuf.data(), pos, f->indexes.size()));
    if (failedAt) {
        // Take back what went in, so that the indexes name no half-made record.
        RemoveKeys(f, f->writeBuf.data(), pos, failedAt - 1);
        --f->liveCount;
        WriteAt(f, pos, kRecDeleted, true);
        return 0;
    }
    return pos;
}

int RecFileWriteAt(RecFile* f, uint32_t pos) {
    if (pos < kFirstRecord) return Fail(kBtSeekFailed);
    return WriteAt(f, pos, kRecLive, false);
}

namespace {
// An index's keys of a record before and after an update, and whether the
// update changes them.
struct KeyChange {
    uint8_t before[kBtreeMaxKey] = {}, after[kBtreeMaxKey] = {};
    bool hadOld = false, hasNew = false;
    KeyChange(BtreeIndex* ix, const uint8_t* oldRec, const uint8_t* newRec) {
        hadOld = ix->builder && ix->builder(oldRec, before);
        hasNew = ix->builder && ix->builder(newRec, after);
    }
    bool Changed(const BtreeIndex* ix) const {
        return hadOld != hasNew || (hadOld && memcmp(before, after, ix->d.keyLength) != 0);
    }
};
}  // namespace

// readBuf must still hold the record at pos as last read, since the old keys are built from it.
// Indexes are changed first and the record is written last. Gives 0, -1, or -2 for a key that is
// already present.
int RecFileUpdate(RecFile* f, uint32_t pos) {
    if (!InRange(f, pos)) return Fail(kBtSeekFailed);
    const uint8_t* oldRec = f->readBuf.data();
    const uint8_t* newRec = f->writeBuf.data();
    // A unique key the update leaves as it was is this record's own: only
    // a changed one can clash (a folder's size changes with every add in it).
    bool uniqueChanged = false;
    for (BtreeIndex* ix : f->indexes)
        if (!uniqueChanged && (ix->d.flags & kBtreeUnique)) uniqueChanged = KeyChange(ix, oldRec, newRec).Changed(ix);
    if (uniqueChanged && BtreeCheckUnique(f, pos)) return -2;
    size_t done = 0;
    int result = 0;
    for (; done < f->indexes.size(); ++done) {
        BtreeIndex* ix = f->indexes[done];
        KeyChange k(ix, oldRec, newRec);
        if (!k.Changed(ix)) continue;
        if (k.hadOld && IndexDelete(ix, k.before, pos)) {
            result = -1;
            break;
        }
        if (k.hasNew) {
            int st = IndexInsert(ix, k.after, pos, ix->d.flags & kBtreeUnique);
            if (st) {
                // This index has lost its old key but is not covered by the loop below, which
                // stops short of it, so the key is put back here.
                if (k.hadOld) IndexInsert(ix, k.before, pos, false);
                result = st == kBtKeyPresent ? -2 : -1;
                break;
            }
        }
    }
    if (result) {
        // Put back the keys of the indexes already changed.
        for (size_t i = 0; i < done; ++i) {
            BtreeIndex* ix = f->indexes[i];
            KeyChange k(ix, oldRec, newRec);
            if (!k.Changed(ix)) continue;
            if (k.hasNew) IndexDelete(ix, k.after, pos);
            if (k.hadOld) IndexInsert(ix, k.before, pos, false);
        }
        return result;
    }
    if (WriteAt(f, pos, kRecLive, true)) return -1;
    // The written record becomes the old one, so a second update can follow without another read.
    f->readBuf = f->writeBuf;
    return 0;
}

// Gives 1 when the record was marked, -1 on failure, and otherwise the status found, with nothing
// changed.
int RecFileDelete(RecFile* f, uint32_t pos, bool toFreeList) {
    int status = RecFileRead(f, pos);
    if (status < 0) return -1;
    if (status == kRecFree) return status;
    if (status != kRecLive && status != kRecDeleted) return status;
    if (status == kRecLive) {
        RemoveKeys(f, f->readBuf.data(), pos, f->indexes.size());
        // Only a live record is counted; a 'D' record already left the count.
        --f->liveCount;
    }
    uint8_t mark = toFreeList ? kRecFree : kRecDeleted;
    // The old head is linked behind this record, so the slot freed last is the first to be reused.
    // The head itself moves only after the write succeeded.
    if (toFreeList) PutLE32(f->writeBuf.data(), f->freeHead);
    if (WriteAt(f, pos, mark, true)) return -1;
    if (toFreeList) f->freeHead = pos;
    return 1;
}

void RecFileSetSwapHook(RecFile* f, RecFileSwapHook hook) { f->hook = hook; }
uint8_t* RecFileReadBuffer(RecFile* f) { return f->readBuf.data(); }
uint8_t* RecFileWriteBuffer(RecFile* f) { return f->writeBuf.data(); }
uint16_t RecFileRecordSize(const RecFile* f) { return f->recordSize; }
uint32_t RecFileLiveCount(const RecFile* f) { return f->liveCount; }
uint32_t RecFileFreeHead(const RecFile* f) { return f->freeHead; }

// The Apple partition source: the raw disk reads, the map as it is kept and
// renumbered, and the partition data.
#include "engine/image/apple_partition.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/image/db_bytes.h"
#include "engine/image/vcd_context.h"

using namespace vcddb;

namespace {

// Brings the layout of an Apple-partitioned disk into an image. HfsOpenSource reads the map once
// through a short-lived HfsDisk and keeps it in an HfsSource, which VcdAttachHfs hangs on the
// image's context. HfsRenumber then works out the new start blocks and the entry count, and
// HfsCopyEntry and HfsCopyMapToImage write these out, so renumbering has to come first. Partition
// contents take a separate path: HfsReadData opens the source's own disk when needed and leaves it
// open between calls until a count of 0, or HfsFreeSource, closes it.
constexpr int32_t kDiskTimeoutSeconds = 30;
// 2,048 / 512 = 4. HfsRenumber uses it both to turn sectors into blocks and to round partitions
// up.
constexpr uint32_t kBlocksPerSector = 2048 / kHfsBlockSize;
constexpr size_t kBlock0Cleared = 24;  // signature, geometry and the first driver's place

}  // namespace

// The disk is closed first, so opening one that is already open frees its old transport. A
// transfer size below one block is refused because it would give 0 blocks per command, and the
// loop in HfsDiskRead would make no progress.
bool HfsDiskOpen(HfsDisk& disk, uint8_t hostAdapter, uint8_t target, uint8_t lun, uint32_t transferSize) {
    HfsDiskClose(disk);
    if (transferSize < kHfsBlockSize || !ScsiLoadInterface()) return false;
    ScsiTransportRequest* transport = ScsiNewRequest();
    if (!transport) return false;
    disk.request = ScsiRequest{};
    disk.request.transport = transport;
    disk.request.hostAdapter = hostAdapter;
    disk.request.target = target;
    disk.request.lun = lun;
    disk.request.timeoutSeconds = kDiskTimeoutSeconds;
    // Rounds down to whole blocks: 10,000 bytes give 19 blocks and 32,768 give 64. The cap is the
    // largest count that the 16-bit length field of READ(10) can carry.
    disk.blocksPerCommand = std::min<uint32_t>(transferSize / kHfsBlockSize, 0xFFFF);
    disk.open = true;
    return true;
}

// Splits the range into commands of at most blocksPerCommand: 100 blocks at 64 per command go as
// 64 and 36. A count of 0 on an open disk succeeds without a command. When a command fails, the
// blocks of the earlier ones are already in the buffer.
bool HfsDiskRead(HfsDisk& disk, uint32_t startBlock, uint32_t count, uint8_t* buffer) {
    // Counts come from the disk's map: a range past the last block address
    // is refused before anything is read.
    if (!disk.open || uint64_t(startBlock) + count > uint64_t(UINT32_MAX) + 1) return false;
    ScsiRequest& r = disk.request;
    while (count) {
        uint32_t blocks = std::min(count, disk.blocksPerCommand);
        memset(r.cdb, 0, sizeof r.cdb);
        r.cdbLength = 10;
        r.cdb[0] = 0x28;                             // READ(10) (SBC); byte 1 flags 0
        PutBE32(r.cdb + 2, startBlock);              // logical block address
        PutBE16(r.cdb + 7, uint16_t(blocks));        // transfer length in blocks; byte 9 control 0
        r.buffer = buffer;
        r.bufferSize = int32_t(blocks * kHfsBlockSize);
        r.transferLength = blocks * kHfsBlockSize;
        r.direction = kScsiDataIn;
        r.completion = nullptr;
        if (ScsiExecute(&r) != kTsOk) return false;
        startBlock += blocks;
        buffer += blocks * kHfsBlockSize;
        count -= blocks;
    }
    return true;
}

// Can be called repeatedly: the pointer is cleared once the transport is freed, so a second call
// frees nothing.
void HfsDiskClose(HfsDisk& disk) {
    if (disk.open && disk.request.transport) ScsiFreeRequest(disk.request.transport);
    disk.request.transport = nullptr;
    disk.open = false;
}

HfsSource* HfsNewSource() { return new (std::nothrow) HfsSource; }

void HfsFreeSource(HfsSource* source) {
    if (!source) return;
    HfsDiskClose(source->data);
    delete source;
}

bool HfsCheckSignature(const uint8_t* block) { return block[0] == 'P' && block[1] == 'M'; }

uint32_t HfsEntryStart(const uint8_t* entry) { return GetBE32(entry + hfsmap::kStart); }
uint32_t HfsEntryDataCount(const uint8_t* entry) { return GetBE32(entry + hfsmap::kDataCount); }
const char* HfsEntryType(const uint8_t* entry) { return reinterpret_cast<const char*>(entry + hfsmap::kType); }
// Apple disks spell the types in mixed case ("Apple_HFS"); they compare
// without case.
bool HfsEntryTypeIs(const uint8_t* entry, const char* type) {
    // The compare is bounded by the field, which may lack a terminator. A shorter type must end
    // where the given name ends, so "Apple_HFSX" does not match "Apple_HFS".
    return strncasecmp(HfsEntryType(entry), type, hfsmap::kTextSize) == 0;
}

namespace {

// Reads block 0 and the map behind it into `s`: the map's own entry first,
// the free entries dropped, the rest in disk order.
int ReadMap(HfsDisk& disk, HfsSource* s) {
    uint8_t first[kHfsBlockSize];
    if (!HfsDiskRead(disk, 1, 1, first)) return kHfsDiskFailed;
    if (!HfsCheckSignature(first)) return kHfsNoMap;
    // The count in block 1 decides how much is read, cut to 50 so that a wild value cannot size
    // the buffer. A count of 0 reads no entries and ends as kHfsNoMap.
    uint32_t listed = std::min<uint32_t>(GetBE32(first + hfsmap::kMapCount), kHfsMaxEntries);
    std::vector<uint8_t> map(size_t(listed) * kHfsBlockSize);
    if (!HfsDiskRead(disk, 0, 1, s->block0) || !HfsDiskRead(disk, 1, listed, map.data())) return kHfsDiskFailed;
    bool haveMap = false;
    s->count = 1;  // entry 0 waits for the map's own
    for (uint32_t i = 0; i < listed; ++i) {
        const uint8_t* e = map.data() + size_t(i) * kHfsBlockSize;
        // A block without the signature ends the map early, even if the count promised more; the
        // entries kept so far stay.
        if (!HfsCheckSignature(e)) break;
        if (HfsEntryTypeIs(e, "APPLE_FREE")) continue;
        if (HfsEntryTypeIs(e, "APPLE_PARTITION_MAP")) {
            // A second map entry would describe the map twice on the disc.
            if (!haveMap) memcpy(s->entries[0], e, kHfsBlockSize);
            haveMap = true;
            continue;
        }
        if (s->count == kHfsMaxEntries) break;  // slot 0 is the map's: room for 49 others
        memcpy(s->entries[s->count++], e, kHfsBlockSize);
    }
    // Without its own entry the map cannot be renumbered for the disc.
    return haveMap ? 0 : kHfsNoMap;
}

}  // namespace

HfsSource* HfsOpenSource(uint32_t start, uint8_t hostAdapter, uint8_t target, uint8_t lun, int* error) {
    HfsSource* s = HfsNewSource();
    HfsDisk disk;
    bool opened = s && HfsDiskOpen(disk, hostAdapter, target, lun, kHfsMapTransfer);
    // A failed allocation also counts as kHfsDiskFailed. The local disk is closed on both
    // outcomes, and s->data stays closed until HfsReadData needs it.
    int failure = opened ? ReadMap(disk, s) : kHfsDiskFailed;
    HfsDiskClose(disk);
    if (failure) {
        HfsFreeSource(s);
        if (error) *error = failure;
        return nullptr;
    }
    s->hostAdapter = hostAdapter;
    s->target = target;
    s->lun = lun;
    s->start = start;
    s->imageEntries = s->count;
    if (error) *error = 0;
    return s;
}

int VcdAttachHfs(VcdContext* ctx, uint32_t start, uint8_t hostAdapter, uint8_t target, int lun) {
    HfsFreeSource(VcdHfsSource(ctx));
    // Cleared before the return for a negative LUN, so the context does not keep a pointer to the
    // source just freed.
    ctx->appleSource = nullptr;
    if (lun < 0) return 0;
    int error = 0;
    ctx->appleSource = HfsOpenSource(start, hostAdapter, target, uint8_t(lun), &error);
    return error;
}

HfsSource* VcdHfsSource(const VcdContext* ctx) { return static_cast<HfsSource*>(ctx->appleSource); }

const uint8_t* HfsEntry(const HfsSource* s, int index) {
    return index >= 0 && index < s->count ? s->entries[index] : nullptr;
}

int HfsNextPartition(HfsSource* s, int position) {
    // Starting no lower than 1 keeps the map's own entry out even for a negative position.
    for (int i = std::max(position + 1, 1); i < s->count; ++i)
        if (s->selected[i] == 0) return s->current = i;
    s->current = s->count;
    return -1;
}

int HfsRenumber(HfsSource* s, uint32_t firstSector) {
    // Worked in 64 bits so that an overflow shows instead of wrapping. From sector 100 the first
    // partition starts at block 400; with 1,001 data blocks it takes up 1,004, and the next one
    // starts at 1,404.
    uint64_t next = uint64_t(firstSector) * kBlocksPerSector;
    int entries = s->selected[0] == 0 ? 1 : 0;
    for (int i = HfsNextPartition(s, 0); i >= 0; i = HfsNextPartition(s, i)) {
        uint64_t blocks = (uint64_t(HfsEntryDataCount(s->entries[i])) + kBlocksPerSector - 1) / kBlocksPerSector *
                          kBlocksPerSector;
        // Tested before the start is narrowed to 32 bits. On this return entry 0 and imageEntries
        // keep their former values, though some of newStart may already be replaced.
        if (next > UINT32_MAX) return -1;
        s->newStart[i] = uint32_t(next);
        next += blocks;
        ++entries;
    }
    // The map lies at block 1 of the track, in front of the partitions.
    s->newStart[0] = HfsEntryStart(s->entries[0]);
    s->imageEntries = entries;
    // The map takes one block per entry, so its two length fields and the entry count get the same
    // number. Entry 0 is changed in place here, which is why HfsCopyEntry copies it without
    // patching.
    for (uint32_t field : {hfsmap::kMapCount, hfsmap::kBlockCount, hfsmap::kDataCount})
        PutBE32(s->entries[0] + field, uint32_t(entries));
    return 0;
}

bool HfsCopyEntry(const HfsSource* s, int index, uint8_t out[kHfsBlockSize]) {
    const uint8_t* e = HfsEntry(s, index);
    if (!e) return false;
    memcpy(out, e, kHfsBlockSize);
    if (index > 0) {
        PutBE32(out + hfsmap::kStart, s->newStart[index]);
        PutBE32(out + hfsmap::kMapCount, uint32_t(s->imageEntries));
    }
    return true;
}

size_t HfsCopyMapToImage(const HfsSource* s, uint8_t* destination, size_t size) {
    // The size is cut to whole sectors first so that the padding at the end still fits: 5,000
    // bytes become 4,096, and fewer than 2,048 leave no room at all.
    size_t limit = std::min<size_t>(kHfsMapImageLimit, size - size % 2048);
    if (limit < kHfsBlockSize) return 0;
    memcpy(destination, s->block0, kHfsBlockSize);
    memset(destination, 0, kBlock0Cleared);
    size_t bytes = kHfsBlockSize;
    for (int i = 0; i < s->count && bytes + kHfsBlockSize <= limit; ++i) {
        if (s->selected[i] != 0) continue;
        HfsCopyEntry(s, i, destination + bytes);
        bytes += kHfsBlockSize;
    }
    // Block 0 and four entries make 2,560 bytes, padded to 4,096; with three entries the 2,048
    // bytes fill one sector and nothing is added.
    size_t padded = (bytes + 2047) / 2048 * 2048;
    memset(destination + bytes, 0, padded - bytes);
    return padded;
}

bool HfsReadBlocks(HfsSource* s, uint8_t* buffer, uint32_t startBlock, uint32_t count) {
    return HfsDiskRead(s->data, startBlock, count, buffer);
}

// startBlock is the place on the source disk, not the new start that HfsRenumber gives. The disk
// opened here stays open for the calls that follow.
bool HfsReadData(HfsSource* s, uint8_t* buffer, uint32_t startBlock, uint32_t count) {
    if (count == 0) {
        HfsDiskClose(s->data);
        return true;
    }
    if (!s->data.open && !HfsDiskOpen(s->data, s->hostAdapter, s->target, s->lun, kHfsDataTransfer)) return false;
    return HfsReadBlocks(s, buffer, startBlock, count);
}

// The Apple partition source of a hybrid disc: a SCSI hard disk whose
// partition map and partitions are copied into the image track. The source
// reads the disk's map once, keeps the map's own entry first and every
// partition but the free ones, renumbers them for their place on the disc
// and reads partition data on request.
//
// The disk is reached in 512-byte blocks with READ(10) through the engine's
// SCSI transport, at a host adapter, target and LUN of the SCSI interface
// library's bus (a real disk through SG_IO, or an emulated one).
//
// Map entries are big-endian, as on Apple disks. Counts read from the disk
// are outside input: at most 50 entries are kept, and renumbering that
// would leave the 32-bit block range fails.
//
// One source per image, owned by its context; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/device/scsi_transport.h"

struct VcdContext;

constexpr uint32_t kHfsBlockSize = 512;
constexpr int kHfsMaxEntries = 50;
constexpr uint32_t kHfsMapTransfer = 10000;   // bytes per command while reading the map
constexpr uint32_t kHfsDataTransfer = 32768;  // bytes per command while reading partitions
constexpr uint32_t kHfsMapImageLimit = 32256;  // block 0 and the entries stay below this

// Partition map entry (512 bytes, big-endian).
namespace hfsmap {
enum : uint32_t {
    kSignature = 0,   // "PM"
    kMapCount = 4,    // entries in the map
    kStart = 8,       // physical start block
    kBlockCount = 12,
    kName = 16,       // 32 bytes
    kType = 48,       // 32 bytes
    kDataCount = 84,  // data blocks
};
constexpr uint32_t kTextSize = 32;
}  // namespace hfsmap

// The raw-disk operations: open a disk with a transfer size, read blocks,
// close.
struct HfsDisk {
    ScsiRequest request{};
    uint32_t blocksPerCommand = 0;
    bool open = false;
};
bool HfsDiskOpen(HfsDisk& disk, uint8_t hostAdapter, uint8_t target, uint8_t lun, uint32_t transferSize);
// False when any command fails or the disk is not open.
bool HfsDiskRead(HfsDisk& disk, uint32_t startBlock, uint32_t count, uint8_t* buffer);
void HfsDiskClose(HfsDisk& disk);

struct HfsSource {
    uint8_t hostAdapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    uint32_t start = 0;
    int count = 0;    // kept map entries; entry 0 is the map's own
    int current = 0;  // the entry a walk stands at
    uint8_t selected[kHfsMaxEntries] = {};  // 0 = selected (all are)
    uint8_t block0[kHfsBlockSize] = {};
    uint8_t entries[kHfsMaxEntries][kHfsBlockSize] = {};
    int imageEntries = 0;                 // map entries the image's map holds
    uint32_t newStart[kHfsMaxEntries] = {};  // start block of each on the disc
    HfsDisk data;                         // open while partition data is read
};

// HfsOpenSource and VcdAttachHfs results.
constexpr int kHfsDiskFailed = -1;  // the disk cannot be opened or read
constexpr int kHfsNoMap = -2;       // block 1 is not a map entry, or the map has no entry of its own

HfsSource* HfsNewSource();
void HfsFreeSource(HfsSource* source);
// Reads the disk's map; null with *error set on failure.
HfsSource* HfsOpenSource(uint32_t start, uint8_t hostAdapter, uint8_t target, uint8_t lun, int* error);

// Frees the attached source of `ctx`; with a LUN of 0 or more then attaches
// the disk at that address. 0, kHfsDiskFailed or kHfsNoMap (no source then).
int VcdAttachHfs(VcdContext* ctx, uint32_t start, uint8_t hostAdapter, uint8_t target, int lun);
HfsSource* VcdHfsSource(const VcdContext* ctx);

bool HfsCheckSignature(const uint8_t* block);
// Entry `index` as kept (null out of range).
const uint8_t* HfsEntry(const HfsSource* source, int index);
uint32_t HfsEntryStart(const uint8_t* entry);
uint32_t HfsEntryDataCount(const uint8_t* entry);
// The 32-byte type field, not necessarily terminated.
const char* HfsEntryType(const uint8_t* entry);
bool HfsEntryTypeIs(const uint8_t* entry, const char* type);
// The next selected partition after `position` (the map's own entry, 0,
// is never one), or -1 at the end.
int HfsNextPartition(HfsSource* source, int position);

// New start blocks for partitions placed from `firstSector` (2,048-byte
// sectors) on, each advancing by its data blocks rounded up to whole
// sectors; the map's own entry then counts the map's entries. 0, or -1
// when a start block would leave the 32-bit range.
int HfsRenumber(HfsSource* source, uint32_t firstSector);
// Entry `index` as the image's map holds it. False out of range.
bool HfsCopyEntry(const HfsSource* source, int index, uint8_t out[kHfsBlockSize]);
// Block 0 (its first 24 bytes cleared) and the image's map entries, at most
// up to byte 32,256 and within `size`; the tail of the last sector is
// zeroed. Returns the bytes written, whole 2,048-byte sectors.
size_t HfsCopyMapToImage(const HfsSource* source, uint8_t* destination, size_t size);

// Partition data in 512-byte blocks. HfsReadData opens the disk on its
// first call and a count of 0 closes it; HfsReadBlocks reads on the open
// disk. False on a failed read.
bool HfsReadBlocks(HfsSource* source, uint8_t* buffer, uint32_t startBlock, uint32_t count);
bool HfsReadData(HfsSource* source, uint8_t* buffer, uint32_t startBlock, uint32_t count);

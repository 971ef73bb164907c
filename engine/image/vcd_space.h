// The space table of a session: every extent of the image in disc order
// (system area, path tables, then directories and files as they were
// added), with the arithmetic that turns sizes into sector offsets.
//
// Beside the extent table the in-memory table keeps an id-to-index map,
// prefix sums of extent space (a Fenwick tree) and the ids of each
// directory, so that finding, updating and placing an extent costs
// O(log n); they are rebuilt lazily after an extent moves.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/image/vcd_table.h"

constexpr uint32_t kExtentSystemArea = 5;
constexpr uint32_t kExtentPathTableM = 1;
constexpr uint32_t kExtentPathTableL = 3;
constexpr uint32_t kVcdExtentSize = 16;
constexpr uint32_t kVcdSpaceHeader = 32;
constexpr uint32_t kDefaultCapacitySectors = 333000;
constexpr uint32_t kDefaultExtentCapacity = 10240;
constexpr uint16_t kSpaceMode1 = 1;
constexpr uint16_t kSpaceMode2 = 2;
constexpr uint32_t kOffsetJoliet = 2;  // VcdSpaceOffset: the Joliet twin

struct VcdExtent {
    uint32_t id = 0;
    uint32_t size = 0;
    int16_t directory = -1;
    uint16_t flags = 0;
    uint32_t secondSize = 0;
};
void VcdExtentEncode(const VcdExtent& e, uint8_t* out);
VcdExtent VcdExtentDecode(const uint8_t* in);

struct VcdSpaceTable {
    uint16_t flags = kSpaceMode1;
    uint32_t bytesInUse = 0;
    uint32_t capacitySectors = kDefaultCapacitySectors;
    uint32_t extentCapacity = kDefaultExtentCapacity;
    uint32_t startSector = 0;
    uint16_t sessionSlot = 0;
    int handle = -1;
    VcdTable* extents = nullptr;

    // In memory only.
    uint32_t sectorSize = 2048;
    bool indexed = false;
    std::unordered_map<uint32_t, uint32_t> indexOf;
    std::unordered_map<int16_t, std::vector<uint32_t>> idsOfDir;
    bool summed = false;
    std::vector<int64_t> fenwick;  // space of extent i at i + 1
};

// Bytes that data of n bytes takes in the image.
uint64_t VcdSpaceOf(uint32_t bytes, uint16_t flags, uint32_t sectorSize);

VcdSpaceTable* VcdSpaceCreate(uint16_t slot);
void VcdSpaceFree(VcdSpaceTable* space);
int VcdSpaceExpand(VcdSpaceTable* space, uint32_t extra);
int VcdSpaceAdd(VcdSpaceTable* space, uint32_t id, uint32_t size, uint32_t secondSize, int16_t directory,
                uint16_t flags, int32_t position);
int VcdSpaceUpdate(VcdSpaceTable* space, uint32_t id, uint32_t size, uint32_t secondSize, uint16_t flags);
int VcdSpaceRemove(VcdSpaceTable* space, uint32_t index);
int32_t VcdSpaceFind(VcdSpaceTable* space, uint32_t id);
int VcdSpaceItem(const VcdSpaceTable* space, int32_t index, VcdExtent* out);
int32_t VcdSpaceNext(const VcdSpaceTable* space, int32_t index);
int64_t VcdSpaceTotal(VcdSpaceTable* space);
int64_t VcdSpaceOffset(VcdSpaceTable* space, uint32_t id, uint32_t flags);
int64_t VcdSpaceOffsetAt(VcdSpaceTable* space, uint32_t index);
int VcdSpaceAssign(VcdSpaceTable* space);
int VcdSpaceSave(VcdSpaceTable* space, const char* path);
int VcdSpaceLoad(VcdSpaceTable* space, const char* path, uint16_t slot);
void VcdSpaceSwap(VcdSpaceTable* space);
// Sectors of space of every extent (the image after the start sector).
uint64_t VcdSpaceUsedSectors(VcdSpaceTable* space);
// The ids of a directory's extents, in extent order.
std::vector<uint32_t> VcdSpaceDirectoryIds(VcdSpaceTable* space, int16_t directory);

// Offset cache: ids with their offsets while an image is laid out.
int VcdOffsetCacheCreate(uint32_t count);
int VcdOffsetCacheAdd(uint32_t id, uint32_t offset);
uint32_t VcdOffsetCacheFind(uint32_t id);
bool VcdOffsetCacheActive();
void VcdOffsetCacheFree();

// VcdTable: a table of fixed-size records, a 36-byte header followed by the
// record slots, the same in memory and in its file. A pool (kind 1) keeps a
// free list of slots and never moves a record; an ordered table (kind 2) is
// an array whose records shift on insertion and removal.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kVcdTableHeader = 36;
constexpr uint16_t kVcdTablePool = 1;
constexpr uint16_t kVcdTableOrdered = 2;

struct VcdTable {
    uint16_t slotSize = 0;
    uint32_t capacity = 0;
    uint32_t used = 0;
    uint32_t allocated = 0;
    int32_t firstFree = -1;
    uint32_t initialCapacity = 0;
    uint16_t kind = kVcdTableOrdered;
    uint16_t copyBytes = 0;
    std::vector<uint8_t> slots;  // allocated x slotSize
};

VcdTable* VcdTableCreate(uint32_t capacity, uint32_t recordSize, uint16_t kind);
int VcdTableExpand(VcdTable* table, uint32_t extra);
void VcdTableFree(VcdTable* table);
int32_t VcdTableAppend(VcdTable* table, const void* record);
int32_t VcdTableInsertAt(VcdTable* table, const void* record, uint32_t index);
int VcdTableRemove(VcdTable* table, uint32_t index);
uint8_t* VcdTableItem(VcdTable* table, int32_t index);
const uint8_t* VcdTableItem(const VcdTable* table, int32_t index);
int32_t VcdTableNext(const VcdTable* table, int32_t index);
int VcdTableCopyOut(const VcdTable* table, void* out, int32_t index);
uint32_t VcdTableFileSize(const VcdTable* table);

// Files: the header and the slots at a file offset.
int VcdTableSave(const VcdTable* table, const char* path);
// Writes the table, then `trailer`, at offset slot x (file size + trailer
// size) of the open handle (or of path, opened when handle is -1); returns
// the handle, which stays open, or -1.
int VcdTableSaveSlot(const VcdTable* table, const char* path, int handle, const void* trailer,
                     uint32_t trailerSize, uint32_t slot);
VcdTable* VcdTableLoad(const char* path);
// Reads a table at a file offset; the trailer behind it into trailer.
VcdTable* VcdTableLoadAt(int handle, uint64_t offset, void* trailer, uint32_t trailerSize);
VcdTable* VcdTableLoadSlot(const char* path, int handle, void* trailer, uint32_t trailerSize,
                           uint32_t slot, uint32_t slotBytes);

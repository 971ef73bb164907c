// Builders of the on-disc structures of an image track: volume descriptors
// with the engine's signature, directory records (ISO 9660 and Joliet, with
// the CD-ROM XA field in a Mode 2 image), directory sectors, path tables,
// the system area (a boot file or the El Torito boot catalog), and the
// lookup of a file's sector by its path in the image.
//
// They read the open image's database and the offsets the space table gives
// (the offset cache while laying out); they write nothing to files. The
// layout (layout.h) decides where their bytes go. Not thread-safe: one
// image, one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/image/file_entry.h"
#include "engine/include/zor_eltorito.h"

struct VcdContext;

// What every builder of one pass shares.
struct IsoGen {
    VcdContext* ctx = nullptr;
    bool mode2 = false;
    uint32_t sectorSize = 2048;
    bool joliet = false;
    // While mounting a Joliet image every zero-length file gets a number of
    // its own as its extent (separate runs for ISO and Joliet records).
    bool numberEmptyFiles = false;
    uint32_t nextEmptyIso = 0x69696969;
    uint32_t nextEmptyJoliet = 0x69696969;
    bool fixedDate = false;
    uint8_t date[7] = {};
    // What the path tables of a pass need of each directory's own entry,
    // fetched once for the four tables, in the records' order.
    struct PathEntry {
        uint8_t isoFlags = 0;
        uint16_t kind = 0;
        uint32_t startSector = 0, size = 0;
    };
    const void* pathChildren = nullptr;
    std::vector<PathEntry> pathEntries;
};
IsoGen IsoGenFor(VcdContext* ctx);

// One entry of a directory as the records need it.
struct IsoDirItem {
    uint32_t number = 0;  // entry number, the extent id
    FileEntry entry;
};

// Directory record kinds.
constexpr int kIsoRecordEntry = 0;
constexpr int kIsoRecordSelf = 1;
constexpr int kIsoRecordParent = 2;

// The identifier bytes of a record: the ISO name and version suffix, or
// their UCS-2 big-endian form.
std::string IsoRecordName(const FileEntry& e, bool joliet);
uint32_t IsoDirRecordLength(const IsoGen& gen, const FileEntry& e, int kind, bool joliet);
// Writes one record at out (room bytes); returns its length, 0 when it does
// not fit. `number` is the entry number of `e`.
uint32_t IsoBuildDirRecord(IsoGen& gen, const FileEntry& e, uint32_t number, uint8_t* out, size_t room,
                           int kind, bool joliet);
// The extent sector a record gives the entry.
uint32_t IsoRecordExtent(IsoGen& gen, const FileEntry& e, uint32_t number, bool joliet);

// The entries of a directory in NUM__KEY order (-1 on failure).
int IsoDirItems(VcdContext* ctx, int16_t dirNumber, std::vector<IsoDirItem>& out);
// ECMA-119 9.3 order of the ISO records of a directory.
void IsoSortForIso(std::vector<const IsoDirItem*>& items);

// The directory sectors of one directory (ISO, and the Joliet twin in a
// Joliet image). Without outputs only the sizes are computed: 2,048 for
// every full sector plus the bytes of the last.
struct IsoDirSizes {
    uint32_t iso = 0;
    uint32_t joliet = 0;
};
int IsoWriteDirectories(IsoGen& gen, int16_t dirNumber, std::vector<uint8_t>* isoOut,
                        std::vector<uint8_t>* jolietOut, IsoDirSizes* sizes);

// Path-table order: the root first, then the children of each listed
// directory in turn, each group by ISO name.
struct VcdChildRecord {
    int32_t parentIndex = 0;
    int32_t ownIndex = 0;
    int16_t directory = 0;
};
std::vector<VcdChildRecord> VcdChildTable(const VcdContext* ctx);

uint32_t IsoPathRecordSize(const char* isoName, bool root);
uint32_t IsoPathRecordSizeJoliet(const char* jolietName, bool root);
// Ids 1 and 2 type M (big-endian), 3 and 4 type L; the even ids and
// `joliet` give the Joliet table. -1 with 22 for another id.
int IsoWritePathTable(IsoGen& gen, int id, bool joliet, const std::vector<VcdChildRecord>& children,
                      std::vector<uint8_t>& out);

// Sectors 16-19 of the track: type 1 primary, 2 the Joliet supplementary.
void IsoBuildVolumeDescriptor(IsoGen& gen, int type, uint8_t out[2048]);
void IsoBuildBootRecord(uint32_t catalogSector, uint8_t out[2048]);
void IsoBuildTerminator(uint8_t out[2048]);

// The El Torito catalog from a parameter record; `resolve` gives a boot
// image's sector by its path in the image, or -1. 0, or -1 with the code on
// the error stack (115 counts above 8, 49 an image not in the image).
using IsoPathResolver = std::function<int64_t(const char* path)>;
// The counts fit the eight sections and entries, and every entry names a
// section of the record.
bool ElToritoParamsAreSound(const ElToritoParams& params);
int IsoBuildBootCatalogFrom(const ElToritoParams& params, const IsoPathResolver& resolve,
                            uint8_t out[32768]);
// The El Torito record file: the 3,240 bytes of ElToritoParams, field by
// field, little-endian.
void ElToritoParamsEncode(const ElToritoParams& params, uint8_t out[3240]);
void ElToritoParamsDecode(const uint8_t in[3240], ElToritoParams& params);
// The catalog from the image's El Torito record file (1 when it is missing).
int IsoBuildBootCatalog(IsoGen& gen, uint8_t out[32768]);
// The 16 sectors of the system area; `bootSectors` receives how many of
// them hold the boot file's data (0 for a catalog or nothing). 0, 107 (cancelled), or -1 with the code on the stack.
int IsoWriteBootArea(IsoGen& gen, uint8_t out[32768], uint32_t* bootSectors);

// A Mode 2 sector: 16 zero bytes, the subheader twice, 2,048 data bytes.
void IsoWrapMode2(const uint8_t* data, uint8_t submode, uint8_t out[2352]);
// `bytes` of generated data as whole image sectors (wrapped in a Mode 2
// image, the last with `lastSubmode`), at least `minSectors`.
std::vector<uint8_t> IsoToImageSectors(const IsoGen& gen, const uint8_t* data, size_t bytes,
                                       uint8_t submode, uint8_t lastSubmode, size_t minSectors = 0);

// The sector of a file given by its path in the image ("\BOOT\DISK.IMG"),
// directories matched without regard to case; -1 when there is none.
int64_t VcdResolvePath(VcdContext* ctx, const char* path);

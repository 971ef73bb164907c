// The internal track table that the recording, copy and stream sessions
// fill and the current driver completes and updates. It never crosses the
// library boundary, so it keeps natural alignment.
//
// Process-wide; cleared at the start of every recording, copy or stream and
// by recorder selection and deselection. g_writeTrackIndex is set by the
// writer thread's driver and read by the feeders, hence atomic.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int kTrackTableEntries = 100;
constexpr int kTrackSubcodeItems = 400;

struct TrackTableEntry {
    int32_t sectorType;       // SectorType
    int32_t reserved;
    uint8_t testWrite;
    int32_t trackNumber;      // set by DrvPrepareWrite
    int32_t startSector;      // set by DrvPrepareWrite
    uint8_t discAtOnce;
    uint8_t sessionAtOnce;
    uint8_t sessionFlag2;
    int32_t sessionFormat;
    char upc[20];
    int32_t speed;            // SpeedCode
    uint8_t fourChannel;
    uint8_t preEmphasis;
    uint8_t copyPermitted;
    char isrc[20];
    uint8_t driverTrackOpen;  // the driver has set the track up on the drive
    int32_t fileBytes;        // data bytes still to read from the file
    int32_t totalSectors;     // data plus pad sectors, or the image track's length
    int32_t progressSectors;  // totalSectors plus inserted silence
    int32_t dataSectorsFed;
    int32_t sectorsFed;
    int32_t sectorsWritten;   // counted by the driver
    int32_t writeMode;        // the family's DrvWriteMode; 0 is audio in every family
    int32_t sectorSize;       // bytes per source sector
    int32_t driveBlockSize;   // bytes of one sector as sent to the drive
    int32_t driveBlockLength; // block length set on the drive
    int32_t postgapSectors;
    int32_t postgapMode;
    int32_t postgapControl;
    int32_t postgapTrack;
    int32_t pregapSectors;
    int32_t dataOffset;       // where the data begin in the file
    int32_t padSectors;       // still to feed
    int32_t dataSectors;
    char fileName[260];
    uint8_t itemsGiven;
    uint32_t items[kTrackSubcodeItems];  // SubcodeItem, as lengths
};

extern TrackTableEntry g_trackTable[kTrackTableEntries];
extern std::atomic<int32_t> g_writeTrackIndex;

void DrvClearTrackTable();

// The Ricoh recorder family's driver, shared between its two files: the
// driver's state, the two model dialects every step branches on (model 81
// writes track at once only, with a vendor write that carries the track
// number; model 82 also writes disc at once from a cue sheet) and the
// family's commands that both files send.
//
// Not a public interface: the engine reaches the family only through the
// `RicohDriver` table. Process-wide state used by the engine caller's
// thread; during a recording the writer thread runs DrvWriteBuffer on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/device/drv_track_table.h"
#include "engine/device/scsi_transport.h"
#include "engine/include/zor_device_records.h"

constexpr int32_t kRicohModel81 = 81;
constexpr int32_t kRicohModel82 = 82;
constexpr size_t kRicohCueBufferSize = 40800;
constexpr size_t kRicohCueCapacity = 32768;
constexpr size_t kRicohCueEntry = 20;

struct RicohState {
    DriveCaps caps;
    uint8_t* cue = nullptr;     // cue sheets (40,800 bytes, 32,768 used)
    DiscInfo disc{};            // the last disc read
    TrackEntry scratch{};       // RicohSessionScratch
    uint32_t readBlockSize = 2048;
    int32_t readMode = 1;
    int32_t readModel = 0;
    // The run of the last DrvPrepareWrite.
    TrackTableEntry* table = nullptr;
    uint32_t trackCount = 0;
    bool atOnce = false;
    uint16_t trailingFill = 0;
};

extern RicohState g_ricoh;

inline int32_t RicohModel() { return g_ricoh.caps.identity.modelCode; }

EngineError RicohMapStatus(ScsiRequest* request);
// Sends a command built on the command request and maps it.
EngineError RicohExecute();

// Disc status by the vendor mode page (0x24 on model 81, 0x31 on 82):
// fills type, recordable flag and (model 81) sub-type of `out`; `speed`,
// when given, gets the drive's current speed value (model 81: bits 2-3 of
// the medium byte; model 82: a SpeedCode, left alone when unknown).
EngineError RicohDiscStatus(DiscInfo* out, int32_t* speed);
// Vendor 0xE5 of the entry's track (1 without one); the drive's track
// count and the free sectors, and the entry filled with the `modeHint`
// that tells model 82 Mode 2 from mixed forms.
EngineError RicohReadTrackInfo(TrackEntry* entry, int32_t* count, int32_t* freeSectors,
                               int32_t modeHint);
// MODE SELECT of the write parameters.
EngineError RicohSetWriteParams81(uint32_t blockSize, int32_t writeMode, uint8_t preEmphasis,
                                  uint8_t copy, uint8_t test, int32_t speedValue);
EngineError RicohSetWriteParams82(uint32_t blockSize, int32_t writeMode, uint8_t test,
                                  const char* isrc, const char* upc, int32_t speed,
                                  int32_t trackNumber);
// The catalog number as text (20-byte output).
EngineError RicohReadCatalog(char* out);

// The cue sheet of an at-once run: 20 bytes a track from address -150.
// 253 when it would not fit `capacity`.
EngineError RicohBuildCueSheet(uint8_t* out, size_t capacity, const TrackTableEntry* table,
                               uint32_t count, size_t* length);

EngineError RicohPrepareWrite(TrackTableEntry* table, uint32_t count);
EngineError RicohWriteBuffer(uint8_t* buffer, uint32_t sectors, uint8_t retry);
EngineError RicohFinishWrite(EngineError resultSoFar);
EngineError RicohCloseSession(int32_t closeType, uint8_t leaveOpen);
EngineError RicohTestUnitReady();

// Source drives: the internals behind the source-drive and playback
// exports (zor_source.h) that detection and the disc copy also use, and the
// parsers of what the drives answer, kept apart so that hostile answers can
// be tested without a device.
//
// The reading state is engine-wide and used from the engine caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/device/scsi_transport.h"
#include "engine/include/zor_source.h"

// How a drive reads digital audio.
enum SourceAudioMethod : int32_t {
    kAudioByRead10 = 0,  // READ(10) in 2,352-byte blocks
    kAudioD8 = 1,        // READ CD-DA, 12-byte 0xD8
    kAudioD4Short = 2,   // vendor 10-byte 0xD4
    kAudioReadCd = 3,    // READ CD 0xBE
    kAudioD4Long = 4,    // vendor 12-byte 0xD4
};

constexpr EngineError kErrSourceSetup = 137;
constexpr EngineError kErrNoRecorderAtSource = 4828;  // 220 + 18 x 256

struct SourceReadingState {
    SourceDevice device;
    int32_t mode;             // ReadBlockMode
    uint32_t blockSize;       // set on the drive
    uint32_t blockSizeFound;  // found before, restored by the reset
    int32_t audioMethod;      // SourceAudioMethod
    uint8_t densityFound;     // Toshiba: restored by the reset
    uint8_t densityKept;
};
extern SourceReadingState g_sourceReading;

struct SourceSetup {
    int32_t speed = 0;         // SpeedCode, 0 for the default
    int32_t mode = 1;          // ReadBlockMode
    int32_t probeSector = -1;  // -1: none
    uint32_t blockSize = 2048;
    uint8_t setUp = 1;         // 0 restores
    uint8_t seekAtEnd = 0;
    // out
    uint32_t blockSizeSet = 0;
    uint32_t blockSizeFound = 0;
    int32_t audioMethod = kAudioByRead10;
    int32_t readSpeeds = 0;
};
bool SourceDriveSetup(ScsiRequest* request, const SourceDevice& device, SourceSetup& setup);

// Failed attempts, as the disc copy logs them: appended while fewer than
// 256 and when an error differs from the attempt before.
struct SourceReadLog {
    EngineError* entries;
    uint32_t* count;
};
constexpr uint32_t kSourceLogEntries = 256;

// Read count sectors into the request's buffer with 1 + retries attempts,
// stopping early at a time-out. Audio errors carry no ASCQ, data errors do.
EngineError SourceReadAudio(ScsiRequest* request, uint32_t start, uint32_t count, int32_t method,
                            SourceReadLog* log, int16_t retries, int16_t timeoutSeconds);
EngineError SourceReadData(ScsiRequest* request, uint32_t start, uint32_t count,
                           uint32_t blockSize, SourceReadLog* log, int16_t retries,
                           int16_t timeoutSeconds);

// A supported recorder as a source, read through its driver.
EngineError RecorderTocViaDriver(EngineHandle handle, const SourceDevice& device, SourceToc* toc);

// Parsers of `received` bytes of device data (never more than the answer
// says it holds). The full table of contents answers false when it holds
// no track or is not one (no whole descriptors, no lead-out); `lastSector`
// limits the lead-outs when it is not 0.
bool SourceParseFullToc(const uint8_t* data, size_t received, uint32_t lastSector,
                        SourceToc* toc);
void SourceParseBasicToc(const uint8_t* data, size_t received, SourceToc* toc);
// Takes the gap before each following track of the same session off the
// track's length.
void SourceApplyGaps(SourceToc* toc);
// READ SUB-CHANNEL answers.
void SourceParsePosition(const uint8_t* data, size_t received, int16_t* track, int16_t* index,
                         uint8_t absolute[4]);
// Format 2 (13 characters) or 3 (12) at byte 9 when byte 8 has bit 7;
// else an empty text. Writes at most outSize bytes, terminated.
void SourceParseCode(const uint8_t* data, size_t received, size_t characters, char* out,
                     size_t outSize);

// The recording run that ZorRecordDisc, the stream exports and (through
// their shared steps) the verify build on: the engine-wide run state, the
// feeder that queues buffers into the writer ring with its progress
// reports, the sub-code item check, volume and fades of audio, and the
// waits at the end of a run.
//
// Thread-safety: everything here is the producer's (the engine caller's
// thread). The writer thread only runs the driver's DrvWriteBuffer, which
// advances g_writeTrackIndex and each entry's sectorsWritten; the producer
// reads those with LoadSectorsWritten and the atomic index.
#pragma once

#include <cstdint>

#include "engine/device/drv_track_table.h"
#include "engine/image/stream.h"
#include "engine/include/zor_device_records.h"
#include "engine/include/zor_progress.h"
#include "engine/include/zor_record.h"
#include "engine/include/zor_types.h"

constexpr EngineError kErrNoVerifyTrack = 129;
constexpr EngineError kErrDiscNotBlank = 130;
constexpr EngineError kErrTrackShorter = 134;
constexpr EngineError kErrSourceShorter = 135;
constexpr EngineError kErrAbsorption = 176;
constexpr EngineError kErrNoSpace = 202;
constexpr EngineError kErrNotRecordable = 203;
constexpr EngineError kErrTooManyTracks = 212;

constexpr uint16_t kRecordRingBuffers = 32;
constexpr int32_t kMinTrackData = 300;  // a track holds at least this many sectors
constexpr uint32_t kMaxDiscTracks = 99;

// The run state (cleared at every start).
struct RecordRun {
    // The counters the writer thread stores (read with WrLoadCounter).
    uint32_t sectorsHanded = 0;  // sectors handed to the drive
    int32_t filledCount = 0;     // filled ring slots
    EngineError result = 0;      // the run's first failure
    bool cancelRequested = false;
    bool endQueued = false;      // the end mark is in the ring
    uint32_t totalQueued = 0;
    uint32_t count = 0;          // tracks in the table
    int32_t reportedTrack = -1;  // the write index last reported; -1 none yet
    int32_t pacing = 1;          // feeder calls between two reports
    int32_t countdown = 0;
    uint32_t currentTrack = 0;   // the entry being fed
    uint32_t bufferBytes = 0;
    uint16_t ringSize = 0;
    uint8_t* buffer = nullptr;   // the ring buffer being filled
    int32_t runStage = kStageWrite;  // 3, or 4 for a test write
};

extern RecordRun g_recordRun;
extern DriveCaps g_capsCopy;     // the selected recorder's capabilities, per run
extern DiscInfo g_discScratch;   // the disc as the run found it

// Bytes per source sector of a file track; 0 for types without one (14,
// negative and above 16).
int32_t RecordSectorSize(int32_t sectorType);
// Progress reports per feeder call for the run's SpeedCode.
int32_t RecordPacing(int32_t speed);
// The format the tracks give: an image track decides (Mode 1 gives 2,
// Mode 2 gives 4); a file of type 0 or 1 gives 1 and the search goes on;
// 2-6 give 2 and 7-16 give 4. `imageMode` is ZorInfoVcd's mode, or 0 for a
// track that is no image.
struct FormatSource {
    bool image;
    uint32_t imageMode;
    int32_t sectorType;
};
int32_t DeriveSessionFormat(const FormatSource* sources, uint32_t count);

// 0 when the low byte is 176, else the value unchanged.
EngineError IgnoreAbsorptionError(EngineError error);
// Filled slots x 100 / ring size.
int32_t BufferFillPercent();
// True once each time the driver's write index has moved to another track
// of the table.
bool TrackChanged();
// The driver's count of sectors written in entry `index`.
int32_t LoadSectorsWritten(uint32_t index);
// The entry progress is shown for: the one the driver writes.
uint32_t ProgressTrackIndex();

// Sets the recording's progress fields for the track being written and
// calls the callback (no-op for a null block). `trackChange` shows stage 0
// and the track's name for this report. Answers the callback's answer.
int32_t ReportRunProgress(ProgressBlock* block, bool trackChange, uint8_t waiting);
// The progress reset at the start of a run: entry 0's name, counters 0,
// stage 0, then the callback. Answers the callback's answer (0 without one).
int32_t ResetRunProgress(ProgressBlock* block);

// Queues `bytes` of the current ring buffer as whole sectors of the
// current track and answers the next buffer to fill, or null when the run
// must stop (the code is then g_recordRun.result). 0 bytes only answers the
// current buffer.
struct FeedOptions {
    bool silence = false;        // inserted silence: not counted as data
    bool cancelAfter300 = true;  // a cancel waits for 300 data sectors (recording)
    bool doNotWait = false;      // a full ring answers 190 at once (streams)
};
uint8_t* FeedWriter(uint32_t bytes, ProgressBlock* block, FeedOptions options = {});
// FeedWriter as the streamer's image sink; its state is the ProgressBlock.
ImageSinkAnswer FeedWriterSink(void* state, int32_t size, ProgressBlock* block);

// The data part of a track that FeedPieces feeds: the data sectors still to
// come, and a read of the next `sectors` of them into `buffer`.
class PieceData {
public:
    virtual ~PieceData() = default;
    virtual uint32_t Left() const = 0;
    virtual EngineError Read(uint8_t* buffer, uint32_t sectors) = 0;
};
// Feeds `entry` through FeedWriter in ring-buffer pieces until its progress
// sectors are in: inserted silence and data as its sub-code items (from
// items[item] on) divide them, or data and then the pad without items. A
// read failure is the result; the run's own failure is in g_recordRun.
EngineError FeedPieces(TrackTableEntry& entry, uint32_t (&items)[kTrackSubcodeItems], int item,
                       PieceData& data, ProgressBlock* block);

// The end of a run: queues the end mark unless it is queued, waits for the
// writer with reports (the pacing doubled), takes its exit code, sets the
// sector parameter of a failure, then waits for the unit. Answers the run's
// result through IgnoreAbsorptionError.
EngineError FinishRun(EngineHandle handle, ProgressBlock* block);
// TEST UNIT READY while the drive is busy (status 16 or code 190), a
// callback with the waiting byte each second, for at most kUnitReadyLimitMs;
// the last answer.
EngineError WaitForUnit(EngineHandle handle, ProgressBlock* block);
// Twenty minutes: after its last write a drive empties its buffer and, at
// once, writes the lead-out, a few minutes at single speed at the most.
constexpr uint32_t kUnitReadyLimitMs = 1200000;
// Marks the run cancelled and tells the writer (WrCancel).
void RequestCancel();
// Sets the sector parameter of a write failure from the track being written.
void NoteWriteFailureSector();

// Fills entry i's disc-wide fields (request 0 values) and its own audio
// flags and ISRC; checks UPC (188) and ISRC (187) when the recorder reads
// them. Shared by recordings and streams.
struct EntryCommon {
    uint8_t testWrite, discAtOnce, sessionAtOnce, sessionFlag2;
    int32_t sessionFormat;
    const char* upc;  // 20 bytes
    int32_t speed;
};
EngineError FillEntryCommon(TrackTableEntry& entry, const EntryCommon& common, uint32_t index,
                            uint8_t fourChannel, uint8_t preEmphasis, uint8_t copyPermitted,
                            char* isrc);
// The request 0 session format (derived unless 1-4, written back through
// `sessionFormat`, which may be unaligned) and the UPC check (188).
EngineError SettleDiscFields(const FormatSource* sources, uint32_t count, int32_t* sessionFormat,
                             char* upc);
// Checks the request 0 flags against the recorder (250) and the test value
// (249), after reading the capabilities into g_capsCopy.
EngineError CheckRunFlags(EngineHandle handle, uint8_t discAtOnce, uint8_t sessionAtOnce,
                          int32_t testWrite);
// The disc checks of step 6: recordable (203), the last session for
// session at once, a blank disc for disc at once (130), at most 99 tracks
// (212). Fills g_discScratch.
EngineError CheckDisc(EngineHandle handle, uint32_t count, bool sessionAtOnce, bool discAtOnce);
// Clears the run counters and calls DrvPrepareWrite.
EngineError PrepareRun(uint32_t count);
// Starts the writer ring of `buffers` buffers on the current driver; 252
// when none could be made.
EngineError StartRing(uint16_t buffers);

// Sets the items of every entry from the requests and checks them (253
// with the track and item as parameters); gives the silence sectors.
EngineError ValidateSubcodeItems(RecordRequest* requests, uint32_t count, uint32_t* silence,
                                 const DriveCaps& caps);

// Scales the 16-bit stereo samples of `sectors` audio sectors whose first
// is data sector `first` of the track: the volume in percent, a linear
// fade-in over the first `fadeIn` and fade-out over the last `fadeOut` of
// the `dataSectors`. Sectors from `dataSectors` on are padding and are left
// alone; a fade of 0 sectors is none.
void ApplyVolumeFade(uint8_t* samples, int32_t volume, int32_t dataSectors, int32_t first,
                     int32_t sectors, int32_t fadeIn, int32_t fadeOut);

// Copies a text of at most size - 1 bytes, zero-terminated.
void RecordCopyText(char* out, size_t size, const char* text);

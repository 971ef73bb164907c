// Recording exports: record tracks from the open image or from files
// (ZorRecord, ZorRecordDisc), fixate the session (ZorCloseSession), read a
// recorded track back and compare it with its source (ZorVerify), and let
// the application feed tracks itself through the writer ring (the
// ZorStream* exports).
//
// Every export checks the handle first (119), then that a recorder is
// selected (112). One recording, verify, copy or stream runs at a time; all
// of them are called from one thread (the caller's), while the engine's
// writer thread sends the queued buffers to the recorder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/include/zor_export.h"
#include "engine/include/zor_progress.h"
#include "engine/include/zor_types.h"

// One sub-code item: the low 24 bits a sector count, the high byte flags.
// In a request the count of an item without the silence flag is the sector
// position in the track at which the item begins; silence items give their
// length. A 0 item ends the list.
typedef uint32_t SubcodeItem;
#define ZOR_SUBCODE_TRACK 0x01000000u    // a new track begins here
#define ZOR_SUBCODE_PAUSE 0x02000000u    // a pause (index 0) begins here
#define ZOR_SUBCODE_INDEX 0x04000000u    // an index begins here
#define ZOR_SUBCODE_SILENCE 0x08000000u  // that many sectors of silence, inside a pause
#define ZOR_SUBCODE_COUNT_MASK 0x00FFFFFFu
#define ZOR_SUBCODE_ITEMS 400
// RecordRequest::itemsMarker when the request carries its own list.
#define ZOR_SUBCODE_MARKER '$'

// Any other value is derived from the tracks and written back.
enum SessionFormat : int32_t {
    kSessionAudio = 1,  // CD-DA
    kSessionCdRom = 2,
    kSessionCdi = 3,
    kSessionCdRomXa = 4,
};

// The first argument of ZorCloseSession; any other value closes a generic
// data session.
enum CloseSessionType : int32_t {
    kCloseAudioOrCdRom = 1,
    kCloseCdi = 3,
    kCloseCdRomXa = 4,
};

#pragma pack(push, 1)
// One track to record (or, for ZorVerify, the source to compare with).
// Fields marked "request 0" are read from the first request only.
struct RecordRequest {
    uint8_t fromImage;        // 0: 1 the open image, streamed on the fly; 0 the file below
    char path[260];           // 1: source file; for an image track the engine writes the image path
    int32_t sectorType;       // 261: SectorType; for an image 16 asks for the XA form of Mode 2
    int32_t testWrite;        // 265: request 0: 0 record, 1 test only
    int32_t minPadSectors;    // 269: pad sectors at least appended to a file track
    int32_t trackNumber;      // 273: out: track recorded (in for ZorVerify)
    int32_t startSector;      // 277: out
    int32_t sectorsWritten;   // 281: out
    uint8_t discAtOnce;       // 285: request 0
    int32_t sessionFormat;    // 286: request 0: SessionFormat, derived unless 1-4
    int32_t fadeInMs;         // 290: audio
    int32_t fadeOutMs;        // 294: audio
    int32_t volume;           // 298: audio, percent; 0 is taken as 100 and written back
    char upc[20];             // 302: request 0: catalog number, 13 digits
    int32_t speed;            // 322: request 0: SpeedCode
    uint8_t fourChannel;      // 326
    uint8_t preEmphasis;      // 327
    uint8_t copyPermitted;    // 328
    char isrc[20];            // 329: 12 characters
    uint8_t itemsMarker;      // 349: '$' when `items` is the request's own list
    SubcodeItem items[ZOR_SUBCODE_ITEMS];  // 350: ended by a 0 item
    uint8_t sessionAtOnce;    // 1950: request 0: one session onto a disc that may hold sessions
    uint8_t sessionFlag2;     // 1951: request 0: with 1950, the whole disc at once
    uint8_t reserved[106];    // 1952
};

// One application-fed track. Fields marked "record 0" are read from the
// first record only.
struct StreamTrack {
    int32_t sectorType;       // 0: SectorType of the sectors the application delivers
    int32_t lengthSectors;    // 4: data sectors; 0: the disc's free sectors minus 375, written back
    int32_t testWrite;        // 8: record 0
    uint8_t reserved1[8];     // 12
    uint8_t discAtOnce;       // 20: record 0
    uint8_t sessionAtOnce;    // 21: record 0
    uint8_t sessionFlag2;     // 22: record 0
    int32_t sessionFormat;    // 23: record 0: derived unless 1-4, written back
    char upc[20];             // 27: record 0
    int32_t speed;            // 47: record 0: SpeedCode
    uint8_t fourChannel;      // 51
    uint8_t preEmphasis;      // 52
    uint8_t copyPermitted;    // 53
    char isrc[20];            // 54
    uint8_t doNotWait;        // 74: record 0: a full ring makes ZorStreamWrite answer 190
    int32_t bufferCount;      // 75: record 0: in, 0 means 32, at most 500; out, the number made
    uint8_t reserved2[1701];  // 79
};
#pragma pack(pop)

static_assert(sizeof(RecordRequest) == 2058);
static_assert(offsetof(RecordRequest, path) == 1);
static_assert(offsetof(RecordRequest, sectorType) == 261);
static_assert(offsetof(RecordRequest, testWrite) == 265);
static_assert(offsetof(RecordRequest, minPadSectors) == 269);
static_assert(offsetof(RecordRequest, trackNumber) == 273);
static_assert(offsetof(RecordRequest, startSector) == 277);
static_assert(offsetof(RecordRequest, sectorsWritten) == 281);
static_assert(offsetof(RecordRequest, discAtOnce) == 285);
static_assert(offsetof(RecordRequest, sessionFormat) == 286);
static_assert(offsetof(RecordRequest, fadeInMs) == 290);
static_assert(offsetof(RecordRequest, fadeOutMs) == 294);
static_assert(offsetof(RecordRequest, volume) == 298);
static_assert(offsetof(RecordRequest, upc) == 302);
static_assert(offsetof(RecordRequest, speed) == 322);
static_assert(offsetof(RecordRequest, fourChannel) == 326);
static_assert(offsetof(RecordRequest, preEmphasis) == 327);
static_assert(offsetof(RecordRequest, copyPermitted) == 328);
static_assert(offsetof(RecordRequest, isrc) == 329);
static_assert(offsetof(RecordRequest, itemsMarker) == 349);
static_assert(offsetof(RecordRequest, items) == 350);
static_assert(offsetof(RecordRequest, sessionAtOnce) == 1950);
static_assert(offsetof(RecordRequest, sessionFlag2) == 1951);
static_assert(offsetof(RecordRequest, reserved) == 1952);

static_assert(sizeof(StreamTrack) == 1780);
static_assert(offsetof(StreamTrack, lengthSectors) == 4);
static_assert(offsetof(StreamTrack, testWrite) == 8);
static_assert(offsetof(StreamTrack, discAtOnce) == 20);
static_assert(offsetof(StreamTrack, sessionAtOnce) == 21);
static_assert(offsetof(StreamTrack, sessionFlag2) == 22);
static_assert(offsetof(StreamTrack, sessionFormat) == 23);
static_assert(offsetof(StreamTrack, upc) == 27);
static_assert(offsetof(StreamTrack, speed) == 47);
static_assert(offsetof(StreamTrack, fourChannel) == 51);
static_assert(offsetof(StreamTrack, isrc) == 54);
static_assert(offsetof(StreamTrack, doNotWait) == 74);
static_assert(offsetof(StreamTrack, bufferCount) == 75);
static_assert(offsetof(StreamTrack, reserved2) == 79);

// Records `count` tracks (1-99) track at once, disc at once or session at
// once; writes the track numbers, start sectors and sectors written back
// into the requests. `block` may be null. 107 after a cancel; 176 is
// reported as success.
ZOR_API EngineError ZorRecordDisc(EngineHandle handle, RecordRequest* requests, uint32_t count,
                                  ProgressBlock* block);
// ZorRecordDisc of one track.
ZOR_API EngineError ZorRecord(EngineHandle handle, RecordRequest* request, ProgressBlock* block);

// Fixates the session just written; `closeDisc` 1 closes the disc as well.
// Waits, in one-second steps, while the drive is busy fixating.
ZOR_API EngineError ZorCloseSession(EngineHandle handle, int32_t closeType, uint8_t closeDisc,
                                    ProgressBlock* block);

// Compares track `request->trackNumber` of the disc with the source the
// request describes (image flag, path, sector type, minimum pad, speed).
// 129 no such track, 133 a difference (the sector parameter names where),
// 134 the track is shorter, 135 the source is shorter.
ZOR_API EngineError ZorVerify(EngineHandle handle, RecordRequest* request, ProgressBlock* block);

// Starts a stream of `count` tracks (1-99) and hands out the first buffer
// to fill. While a stream is active it answers 0 and the current buffer.
ZOR_API EngineError ZorStreamStart(EngineHandle handle, StreamTrack* tracks, uint32_t count,
                                   uint8_t** firstBuffer, ProgressBlock* block);
// Queues `sectors` sectors of the buffer last handed out and hands out the
// next; 0 ends the current track (it is padded to its length). After the
// last track the stream stops by itself. 190 with the do-not-wait option:
// the ring is full, offer the same buffer again. 139 outside a stream.
ZOR_API EngineError ZorStreamWrite(EngineHandle handle, uint32_t sectors, uint8_t** nextBuffer);
// Drains the ring, waits for the recorder and ends the write. `block` null
// keeps the one in use.
ZOR_API EngineError ZorStreamStop(EngineHandle handle, ProgressBlock* block);
// Copies the stream's progress into `out`.
ZOR_API EngineError ZorStreamStatus(EngineHandle handle, ProgressBlock* out);

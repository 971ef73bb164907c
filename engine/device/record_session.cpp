// ZorRecordDisc and ZorRecord: checks, the track table, the driver's
// preparation, the writer ring, and one feeder per track (the image
// streamer or the file reader), then the end of the run and the write-back
// into the requests.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/engine_error.h"
#include "engine/core/error_params.h"
#include "engine/core/error_stack.h"
#include "engine/core/instance.h"
#include "engine/core/port.h"
#include "engine/device/driver_ops.h"
#include "engine/device/record_session.h"
#include "engine/device/sector_format.h"
#include "engine/device/stream_tracks.h"
#include "engine/device/writer_ring.h"
#include "engine/image/stream.h"
#include "engine/image/vcd_context.h"
#include "engine/image/vcd_exports.h"
#include "engine/include/zor_detect.h"
#include "engine/include/zor_vcd.h"

namespace {

// Records a disc by filling one table entry per request, letting the driver place the tracks, then
// feeding them in order to a writer ring. ZorRecordDisc runs BuildTable, PrepareRun and RunTracks
// in that order, because the image mount and the space check need the start sectors the driver
// assigns. File tracks go through FilePieces and FeedPieces, image tracks through the image
// streamer and its sink. The feeders share g_recordRun, whose result ends the track loop once it
// is not kErrOk. Track numbers and written counts go back into the caller's requests at the end.
struct ImageFacts {
    uint32_t mode = 0;
    uint32_t length = 0;
};

// ZorInfoVcd writes up to ZOR_VCD_PATH_SIZE bytes, one more than the
// request's path field holds.
EngineError ImageInfo(EngineHandle handle, char* path, size_t pathSize, ImageFacts* facts) {
    char full[ZOR_VCD_PATH_SIZE] = {};
    EngineError e = ZorInfoVcd(handle, full, &facts->mode, &facts->length, nullptr, nullptr,
                               nullptr, nullptr);
    if (e == kErrOk && path) RecordCopyText(path, pathSize, full);
    return e;
}

bool IsAudio(int32_t sectorType) { return sectorType == kSectorWave || sectorType == kSectorAudio; }

// A file track's geometry: data sectors rounded up, padded to 300 and to
// the request's minimum.
void SetFileGeometry(TrackTableEntry& entry, int32_t minPad) {
    const int32_t size = entry.sectorSize;
    // The sum is taken in 64 bits so that a file near 2 GB cannot overflow it. With 2352-byte
    // sectors, 5000 bytes give (5000 + 2351) / 2352 = 3 data sectors.
    entry.dataSectors = int32_t((int64_t(entry.fileBytes) + size - 1) / size);
    int32_t pad = entry.dataSectors < kMinTrackData ? kMinTrackData - entry.dataSectors : 0;
    // The larger pad wins; they are not added. 3 data sectors need 297 to reach 300, so a minPad
    // of 150 changes nothing, while 400 gives a total of 403.
    entry.padSectors = std::max(pad, minPad);
    entry.totalSectors = entry.progressSectors = entry.dataSectors + entry.padSectors;
}

EngineError FillFileEntry(EngineHandle handle, RecordRequest& request, TrackTableEntry& entry) {
    entry.sectorType = request.sectorType;
    entry.sectorSize = RecordSectorSize(request.sectorType);
    // SetFileGeometry divides by this size, so a sector type without one is refused before the
    // file is examined.
    if (entry.sectorSize == 0) return kErrInvalidParameter;
    DetectInfo info;
    std::memset(&info, 0, sizeof info);
    RecordCopyText(info.path, sizeof info.path, request.path);
    if (EngineError e = ZorDetectFile(handle, &info)) return e;
    entry.fileBytes = std::max(int32_t{info.dataBytes}, 0);
    entry.dataOffset = request.sectorType == kSectorWave ? info.dataOffset : 0;
    SetFileGeometry(entry, request.minPadSectors);
    return kErrOk;
}

// Bit 0 of the image mode selects 2048-byte Mode 1 sectors. Otherwise the sectors are raw, 2352
// bytes, and the request's type survives only if it is kSectorMixedRaw. The length is provisional:
// MountImageAt reads it again once the start sector is known.
void FillImageEntry(const RecordRequest& request, const ImageFacts& facts, TrackTableEntry& entry) {
    if (facts.mode & 1) {
        entry.sectorType = kSectorMode1Data;
        entry.sectorSize = 2048;
    } else {
        entry.sectorType = request.sectorType == kSectorMixedRaw ? kSectorMixedRaw : kSectorForm1Raw;
        entry.sectorSize = 2352;
    }
    entry.totalSectors = entry.progressSectors = int32_t(facts.length);
}

// Audio volume and fades of one track, in sectors.
struct AudioShape {
    bool apply = false;
    int32_t volume = 100;
    int32_t fadeIn = 0;
    int32_t fadeOut = 0;
};

// A volume of 0 stands for the default and is written back as 100, so the caller's request
// changes. An audio track at volume 100 without fades keeps apply false, and FilePieces::Read then
// leaves its samples as they are.
AudioShape ShapeOf(RecordRequest& request, const TrackTableEntry& entry) {
    AudioShape shape;
    if (!IsAudio(entry.sectorType)) return shape;
    if (request.volume == 0) request.volume = 100;
    shape.volume = request.volume;
    if (shape.volume != 100 || request.fadeInMs > 0 || request.fadeOutMs > 0) {
        shape.apply = true;
        // A second holds 75 sectors, so 2000 ms become 2000 * 75 / 1000 = 150, and a fade under 14
        // ms rounds down to 0. The 64-bit product keeps long fades from overflowing.
        shape.fadeIn = request.fadeInMs > 0 ? int32_t(int64_t(request.fadeInMs) * 75 / 1000) : 0;
        shape.fadeOut = request.fadeOutMs > 0 ? int32_t(int64_t(request.fadeOutMs) * 75 / 1000) : 0;
        shape.fadeOut = std::min(shape.fadeOut, entry.totalSectors);
    }
    return shape;
}

// A file track's data: read from its file, cut where the file ends, with
// volume and fades.
class FilePieces final : public PieceData {
public:
    // Keeps references to the entry and the shape and borrows the descriptor; FeedFileTrack must
    // outlive it with all three and closes the file itself.
    FilePieces(TrackTableEntry& entry, const AudioShape& shape, int fd) : entry_(entry), shape_(shape), fd_(fd) {}
    uint32_t Left() const override {
        return entry_.dataSectorsFed < entry_.dataSectors ? uint32_t(entry_.dataSectors - entry_.dataSectorsFed) : 0;
    }
    EngineError Read(uint8_t* buffer, uint32_t sectors) override {
        const size_t want = size_t(sectors) * uint32_t(entry_.sectorSize);
        const int64_t got = OsReadFile(fd_, buffer, want);
        if (got < 0) {
            ErrParamSetFilePath(entry_.fileName);
            return kErrReadFile;
        }
        // The data end where the file's data end; the rest of the piece is silence.
        size_t counts = std::min<size_t>(size_t(got), size_t(entry_.fileBytes));
        // With 5000 bytes left and a piece of 3 * 2352 = 7056, at most 5000 count. Bytes that
        // follow the data in the file, such as a trailing chunk, are overwritten with zeros below.
        entry_.fileBytes -= int32_t(counts);
        std::memset(buffer + counts, 0, want - counts);
        // dataSectorsFed still names the piece's first sector here, which tells the fades where
        // the piece lies in the track.
        if (shape_.apply)
            ApplyVolumeFade(buffer, shape_.volume, entry_.dataSectors, entry_.dataSectorsFed, int32_t(sectors),
                            shape_.fadeIn, shape_.fadeOut);
        return kErrOk;
    }

private:
    TrackTableEntry& entry_;
    const AudioShape& shape_;
    int fd_;
};

// Feeds one file track through FeedWriter: data, pad and inserted silence.
EngineError FeedFileTrack(TrackTableEntry& entry, const AudioShape& shape, ProgressBlock* block) {
    const int fd = OsOpenFile(entry.fileName, kOsReadOnly);
    if (fd < 0) {
        ErrParamSetFilePath(entry.fileName);
        return kErrOpenFile;
    }
    if (OsSeekFile(fd, entry.dataOffset, 0) != entry.dataOffset) {
        OsCloseFile(fd);
        ErrParamSetFilePath(entry.fileName);
        return kErrReadFile;
    }
    uint32_t items[kTrackSubcodeItems];
    // FeedPieces counts the items down as it feeds, so it gets a copy and the table keeps the
    // original lengths.
    std::memcpy(items, entry.items, sizeof items);
    FilePieces data(entry, shape, fd);
    const EngineError error = FeedPieces(entry, items, 0, data, block);
    OsCloseFile(fd);
    return error;
}

EngineError FeedImageTrack(ProgressBlock* block) {
    VcdContext* ctx = VcdImageState().ctx;
    std::string layout;
    VcdMakeLayoutNames(ctx, &layout, nullptr);
    // Reset so that a negative result below yields this stream's code and not that of an earlier
    // failure.
    VcdErrReset();
    int r = VcdStreamImage(ctx, layout.c_str(), nullptr, g_recordRun.bufferBytes,
                           ImageSink{FeedWriterSink, nullptr}, VcdImageFileYield, block);
    // The run's result outranks the streamer's: a failure noted there is reported first, and the
    // streamer's return counts only when there is none.
    if (g_recordRun.result != kErrOk) return g_recordRun.result;
    if (r < 0) return VcdErrorCode();
    return EngineError(r);
}

// Step 10: the image laid out at the start sector the driver gave its track.
EngineError MountImageAt(EngineHandle handle, TrackTableEntry& entry, uint32_t notedStart,
                         ProgressBlock* block) {
    VcdOpenImage& image = VcdImageState();
    const uint32_t start = uint32_t(entry.startSector);
    VcdSetStartSector(image.ctx, start);
    // The image is laid out again when the driver chose another start than the noted one, say
    // 12000 instead of 0, or when it is not yet mounted or fixed up. A missing fix-up comes before
    // the mount.
    if (start != notedStart || !image.mounted || !image.fixedUp) {
        if (!image.fixedUp) {
            if (EngineError e = ZorFixUp(handle, block)) return e;
        }
        if (EngineError e = ZorMount(handle, start, block)) return e;
    }
    ImageFacts facts;
    if (EngineError e = ImageInfo(handle, nullptr, 0, &facts)) return e;
    entry.totalSectors = entry.progressSectors = int32_t(facts.length);
    return kErrOk;
}

// Steps 1-7: everything before the driver is asked; failures here leave
// the requests untouched.
EngineError BuildTable(EngineHandle handle, RecordRequest* requests, uint32_t count,
                       ProgressBlock* block, uint32_t* silence, int32_t* imageIndex,
                       uint32_t* notedStart) {
    RecordRequest& first = requests[0];
    if (EngineError e = CheckRunFlags(handle, first.discAtOnce, first.sessionAtOnce, first.testWrite))
        return e;
    g_recordRun.pacing = RecordPacing(first.speed);
    g_recordRun.countdown = 0;
    g_recordRun.runStage = first.testWrite ? kStageTestWrite : kStageWrite;

    FormatSource sources[kMaxDiscTracks];
    ImageFacts facts[kMaxDiscTracks];
    // This first pass gathers what the disc format depends on across all tracks; the entries wait
    // for the second pass, after SettleDiscFields.
    for (uint32_t i = 0; i < count; ++i) {
        sources[i] = FormatSource{requests[i].fromImage != 0, 0, requests[i].sectorType};
        if (!requests[i].fromImage) continue;
        // One image is open; a second image track would repeat it at the wrong addresses.
        if (*imageIndex >= 0) return kErrInvalidParameter;
        *imageIndex = int32_t(i);
        if (EngineError e = ImageInfo(handle, requests[i].path, sizeof requests[i].path, &facts[i]))
            return e;
        sources[i].imageMode = facts[i].mode;
        *notedStart = VcdGetStartSector(VcdImageState().ctx);
    }
    if (EngineError e = SettleDiscFields(sources, count, &first.sessionFormat, first.upc)) return e;
    // Built after SettleDiscFields, which receives pointers to the session format and the UPC and
    // may change them. These disc-wide values come from the first request; the later requests' own
    // copies do not enter the table.
    const EntryCommon common{uint8_t(first.testWrite), first.discAtOnce, first.sessionAtOnce,
                             first.sessionFlag2, first.sessionFormat, first.upc, first.speed};
    for (uint32_t i = 0; i < count; ++i) {
        RecordRequest& request = requests[i];
        TrackTableEntry& entry = g_trackTable[i];
        if (EngineError e = FillEntryCommon(entry, common, i, request.fourChannel,
                                            request.preEmphasis, request.copyPermitted, request.isrc))
            return e;
        if (request.fromImage) {
            FillImageEntry(request, facts[i], entry);
        } else if (EngineError e = FillFileEntry(handle, request, entry)) {
            return e;
        }
        RecordCopyText(entry.fileName, sizeof entry.fileName, request.path);
    }

    if (ResetRunProgress(block) == int32_t(kErrCancelled)) return kErrCancelled;
    if (EngineError e = CheckDisc(handle, count, first.sessionAtOnce, first.discAtOnce)) return e;
    return ValidateSubcodeItems(requests, count, silence, g_capsCopy);
}

// Steps 10-12: from the image's mount to the end of the writer.
EngineError RunTracks(EngineHandle handle, RecordRequest* requests, uint32_t count,
                      ProgressBlock* block, int32_t imageIndex, uint32_t notedStart) {
    RecordRun& run = g_recordRun;
    if (imageIndex >= 0) {
        // Needs the start sector the driver put into the table, and comes before StartRing so that
        // a failed mount returns without starting the ring.
        if (EngineError e = MountImageAt(handle, g_trackTable[imageIndex], notedStart, block))
            return e;
    }
    if (EngineError e = StartRing(kRecordRingBuffers)) return e;
    if (block) block->stage = run.runStage;
    for (uint32_t i = 0; i < count && run.result == kErrOk; ++i) {
        RecordRequest& request = requests[i];
        TrackTableEntry& entry = g_trackTable[i];
        const AudioShape shape = ShapeOf(request, entry);
        // Reported as each track is reached, so after a failure the tracks behind it keep the
        // caller's value.
        request.startSector = entry.startSector;
        RecordCopyText(entry.fileName, sizeof entry.fileName, request.path);
        entry.dataSectorsFed = 0;
        entry.sectorsFed = 0;
        run.currentTrack = i;
        EngineError e = request.fromImage ? FeedImageTrack(block) : FeedFileTrack(entry, shape, block);
        // A failure already noted in the run is kept; the feeder's return is used only when there
        // is none.
        if (run.result == kErrOk) run.result = e;
        run.result = IgnoreAbsorptionError(run.result);
        // A cancel asked for in a track that had just its minimum ends at its end.
        if (run.result == kErrOk && run.cancelRequested) run.result = kErrCancelled;
    }
    return FinishRun(handle, block);
}

}  // namespace

// Each pass fills one buffer with one kind of sector: inserted silence, data, or padding once the
// data are spent. The loop moves neither sectorsFed nor dataSectorsFed itself and relies on
// FeedWriter for that. A return of kErrOk does not prove the track complete, since a refusal by
// FeedWriter merely ends the loop; the caller must look at the run's result too.
EngineError FeedPieces(TrackTableEntry& entry, uint32_t (&items)[kTrackSubcodeItems], int item,
                       PieceData& data, ProgressBlock* block) {
    RecordRun& run = g_recordRun;
    const uint32_t size = uint32_t(entry.sectorSize);
    const uint32_t perBuffer = run.bufferBytes / size;
    while (entry.sectorsFed < entry.progressSectors && run.result == kErrOk) {
        uint8_t* buffer = run.buffer;
        uint32_t limit = perBuffer;
        bool silence = false;
        if (entry.itemsGiven) {
            if (item >= kTrackSubcodeItems || items[item] == 0) break;  // the list is spent
            silence = (items[item] & ZOR_SUBCODE_SILENCE) != 0;
            // An item longer than a buffer is spread over several passes: 100 sectors at 27 a
            // buffer go as 27, 27, 27 and 19.
            limit = std::min(limit, items[item] & ZOR_SUBCODE_COUNT_MASK);
        }
        uint32_t sectors = 0;
        if (silence) {
            sectors = limit;
            std::memset(buffer, 0, size_t(sectors) * size);
        } else if (const uint32_t left = data.Left()) {
            // Stops at the end of the data, so data and padding never share a buffer, even when
            // one item spans both.
            sectors = std::min(limit, left);
            if (EngineError e = data.Read(buffer, sectors)) return e;
        } else {
            sectors = std::min(limit, uint32_t(std::max(entry.padSectors, 0)));
            entry.padSectors -= int32_t(sectors);
            std::memset(buffer, 0, size_t(sectors) * size);
        }
        if (sectors == 0) break;  // nothing left to give: the table and the counts disagree
        if (entry.itemsGiven) {
            // At most the item's count is subtracted, which leaves the silence flag alone. A spent
            // silent item therefore is not 0, so the count is tested by itself to move on.
            items[item] -= sectors;
            if ((items[item] & ZOR_SUBCODE_COUNT_MASK) == 0) ++item;
        }
        FeedOptions options;
        options.silence = silence;
        if (!FeedWriter(sectors * size, block, options)) break;
    }
    return kErrOk;
}

ZOR_API EngineError ZorRecordDisc(EngineHandle handle, RecordRequest* requests, uint32_t count,
                                  ProgressBlock* block) {
    if (!EngineHandleIsLive(handle)) return kErrBadHandle;
    if (!g_currentDriver) return kErrNoDriver;
    if (!requests || count == 0) return kErrInvalidParameter;
    // The table holds 99 tracks; check before anything is filled.
    if (count > kMaxDiscTracks) return kErrTooManyTracks;
    // The ring and the track table belong to the stream while one runs.
    if (StreamIsActive()) return kErrInUse;

    uint32_t silence = 0;
    int32_t imageIndex = -1;
    uint32_t notedStart = 0;
    g_recordRun = RecordRun{};
    EngineError result =
        BuildTable(handle, requests, count, block, &silence, &imageIndex, &notedStart);
    // The driver has not yet assigned track numbers or start sectors, so there is nothing to write
    // back.
    if (result != kErrOk) return result;

    result = PrepareRun(count);
    if (result == kErrOk) {
        // The driver starts each track after the silence inserted in the
        // tracks before it: only the last track's own silence is not yet
        // inside its start sector.
        const TrackTableEntry& last = g_trackTable[count - 1];
        const int64_t lastSilence = std::max<int64_t>(int64_t(last.progressSectors) - last.totalSectors, 0);
        // With a first start of 0 and a last track at 20000 holding 1000 sectors plus 150 of
        // silence, 21150 free sectors are needed.
        const int64_t needed = int64_t(last.startSector) + last.totalSectors + lastSilence -
                               g_trackTable[0].startSector;
        if (needed > g_discScratch.freeSectors) return kErrNoSpace;
        result = RunTracks(handle, requests, count, block, imageIndex, notedStart);
    }

    for (uint32_t i = 0; i < count; ++i) {
        requests[i].trackNumber = g_trackTable[i].trackNumber;
        requests[i].sectorsWritten = LoadSectorsWritten(i);
    }
    if (block && block->callback) block->callback(block);
    // Once sectors have been handed on, the driver is given the error to end the write with; a run
    // that failed earlier skips this. The callbacks on either side let the caller see the block
    // before and after that step, and WrStop comes last.
    if (result != kErrOk && WrLoadCounter(&g_recordRun.sectorsHanded) > 0)
        g_currentDriver->DrvFinishWrite(result);
    if (block && block->callback) block->callback(block);
    WrStop();
    return result;
}

ZOR_API EngineError ZorRecord(EngineHandle handle, RecordRequest* request, ProgressBlock* block) {
    return ZorRecordDisc(handle, request, 1, block);
}

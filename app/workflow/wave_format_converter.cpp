/*
 * Decodes an ADPCM Wave file block by block into a new PCM one. ConvertWaveFile reads the source's
 * description with OpenRiffWave, fills a WaveConversion from it and runs CreateRiffWave,
 * ConvertWaveBlocks and CloseRiffWaveOut in that order. CreateRiffWave leaves the source at its
 * samples and the output's data chunk open, which is where ConvertWaveBlocks carries on. Flags in
 * the shared state decide at the end whether the output is deleted and whether a failure is
 * charged to it or to the source.
 */
#include "app/workflow/wave_format_converter.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <unistd.h>

#include "app/workflow/wave_cd_frame.h"

namespace orv {

using win::FourCC;
using win::MakeFourCC;
using win::RiffChunk;
using win::RiffError;
using win::RiffFile;

namespace {

constexpr FourCC kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr FourCC kFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr FourCC kData = MakeFourCC('d', 'a', 't', 'a');
constexpr FourCC kFact = MakeFourCC('f', 'a', 'c', 't');
constexpr FourCC kInfo = MakeFourCC('I', 'N', 'F', 'O');
constexpr FourCC kDisp = MakeFourCC('D', 'I', 'S', 'P');
constexpr FourCC kPlst = MakeFourCC('p', 'l', 's', 't');
// Lets a 16-byte "fmt " chunk be read as one with a zero extension size, and keeps the read of the
// format tag inside the vector even for an empty chunk.
constexpr size_t kMinFormatBlock = 18;

// Opens `path` and descends into its RIFF "WAVE" form.
bool OpenWaveForm(RiffFile& file, const std::string& path, RiffChunk& riff) {
    if (file.Open(path, RiffFile::Mode::Read) != RiffError::None) return false;
    riff = RiffChunk{};
    riff.formType = kWave;
    return file.Descend(riff, nullptr, win::RiffFind::Riff) == RiffError::None;
}

// Calls visit(chunk) for the chunks of the form in file order, the file
// standing at each one's data. A chunk that ends beyond the form (or beyond
// the file, which a truncated form does) fails with 106 -- except "data",
// which is cut to what is there, so that a truncated file or a streaming
// writer's unknown size still converts what it holds.
template <class Visit>
int WalkWaveForm(RiffFile& file, const RiffChunk& riff, Visit&& visit) {
    const uint64_t end = std::min(riff.End(), file.Length());
    RiffChunk form = riff;
    // Narrowed to the real end, so that the search below stops there and not at the size the form
    // claims.
    form.size = uint32_t(end - riff.dataOffset);
    for (;;) {
        RiffChunk chunk;
        const RiffError found = file.Descend(chunk, &form, win::RiffFind::Any);
        if (found == RiffError::ChunkNotFound) return kRiffWaveOk;
        if (found != RiffError::None) return kRiffWaveBadFile;
        if (chunk.End() > end) {
            if (chunk.id != kData) return kRiffWaveBadFile;
            // With a claimed size of 0xFFFFFFFF, samples at byte 44 and the end at 1,044, this
            // leaves 1,000 bytes.
            chunk.size = uint32_t(end - chunk.dataOffset);
        }
        if (const int code = visit(chunk)) return code;
        // Passes over whatever the visitor left unread, so a visitor may ignore a chunk or read
        // just part of it.
        if (file.Ascend(chunk) != RiffError::None) return kRiffWaveBadFile;
    }
}

bool WriteChunk(RiffFile& out, FourCC id, const uint8_t* bytes, uint32_t size) {
    RiffChunk chunk;
    chunk.id = id;
    chunk.size = size;
    return out.CreateChunk(chunk, win::RiffCreate::Chunk) == RiffError::None &&
           out.Write(bytes, size) == int64_t(size) && out.Ascend(chunk) == RiffError::None;
}

}  // namespace

int OpenRiffWave(const std::string& path, RiffWaveSource* record) {
    if (!record) return kRiffWaveNoRecord;
    *record = RiffWaveSource{};
    RiffFile file;
    RiffChunk riff;
    if (!OpenWaveForm(file, path, riff)) return kRiffWaveBadFile;
    if (const int code = InfoListInit(record->info)) return code;

    bool hasFormat = false;
    const int code = WalkWaveForm(file, riff, [&](const RiffChunk& chunk) -> int {
        if (chunk.id == kFmt && !hasFormat) {
            try {
                record->format.assign(std::max<size_t>(chunk.size, kMinFormatBlock), 0);
            } catch (const std::bad_alloc&) {
                return kRiffWaveNoMemory;
            }
            // Reads the chunk's own size, not the enlarged one: after a 16-byte chunk the last 2
            // bytes stay zero.
            if (file.Read(record->format.data(), chunk.size) != int64_t(chunk.size))
                return kRiffWaveBadFile;
            hasFormat = true;
        } else if (chunk.id == win::kFourCCList && chunk.formType == kInfo && !record->info.read) {
            return InfoListRead(file, chunk, record->info);
        } else if (chunk.id == kData && !record->hasData) {
            record->dataOffset = uint32_t(chunk.dataOffset);
            record->dataSize = chunk.size;
            record->hasData = true;
        } else if (chunk.id == kFact && chunk.size >= 4 && record->sampleCount == kNoSampleCount) {
            uint8_t count[4];
            if (file.Read(count, 4) != 4) return kRiffWaveBadFile;
            // 0xFFFFFFFF also stands for "no count yet", so a chunk holding that value is treated
            // as absent.
            record->sampleCount = win::GetLE32(count);
        }
        return kRiffWaveOk;
    });
    int result = code;
    // This test has to come first: without a format the vector is empty and the tag below could
    // not be read. A missing "data" chunk is no error here; CreateRiffWave fails when it looks for
    // one.
    if (result == kRiffWaveOk && !hasFormat) result = kRiffWaveNoFormat;
    if (result == kRiffWaveOk && record->sampleCount == kNoSampleCount &&
        win::GetLE16(record->format.data()) != kWaveTagPcm)
        result = kRiffWaveNoFact;
    if (result != kRiffWaveOk) CloseRiffWave(*record);
    return result;
}

void CloseRiffWave(RiffWaveSource& record) {
    InfoListFree(record.info);
    // Clearing alone would keep the memory. The data offset, data size and sample count stay as
    // they were.
    record.format.clear();
    record.format.shrink_to_fit();
    record.hasData = false;
}

int CopyRiffChunk(RiffFile& source, RiffFile& output, const RiffChunk& chunk) {
    RiffChunk copy;
    copy.id = chunk.id;
    copy.size = chunk.size;
    if (output.CreateChunk(copy, win::RiffCreate::Chunk) != RiffError::None) return 0;
    uint8_t buffer[8192];
    for (uint32_t left = chunk.size; left > 0;) {
        const size_t n = std::min<size_t>(left, sizeof buffer);
        if (source.Read(buffer, n) != int64_t(n) || output.Write(buffer, n) != int64_t(n)) return 0;
        left -= uint32_t(n);
    }
    return output.Ascend(copy) == RiffError::None ? 1 : 0;
}

int CreateRiffWave(WaveConversion& state) {
    // Closes both files on every failure, so that the caller can delete the output. Once set,
    // outputFailed stays set.
    auto fail = [&](bool outputFault) {
        state.outputFailed = state.outputFailed || outputFault;
        CloseRiffWaveOut(state);
        return 0;
    };
    try {
        // Allocated before the output is opened, so that running out of memory creates no file.
        state.sourceBuffer.assign(state.sourceBufferSize, 0);
        state.destBuffer.assign(state.destBufferSize, 0);
    } catch (const std::bad_alloc&) {
        return fail(false);
    }
    if (state.output.Open(state.outputPath, RiffFile::Mode::Create) != RiffError::None)
        return fail(true);
    // From here on a failure has to delete the file; after a failed Open() whatever is at the path
    // is left alone.
    state.outputCreated = true;
    state.outRiff = RiffChunk{};
    state.outRiff.formType = kWave;
    if (state.output.CreateChunk(state.outRiff, win::RiffCreate::Riff) != RiffError::None)
        return fail(true);

    RiffChunk riff;
    if (!OpenWaveForm(state.source, state.sourcePath, riff)) return fail(false);
    bool copyFailed = false;
    const int walked = WalkWaveForm(state.source, riff, [&](const RiffChunk& chunk) -> int {
        if (chunk.id != kDisp && chunk.id != kPlst) return 0;
        // The two conventions are opposite: CopyRiffChunk answers 1 for success, the visitor
        // answers 0 to go on.
        if (CopyRiffChunk(state.source, state.output, chunk)) return 0;
        copyFailed = true;
        return 1;
    });
    // copyFailed separates a failed copy, charged to the output, from a source that the walk found
    // malformed.
    if (walked != 0) return fail(copyFailed);
    if (InfoListWrite(&state.output, &state.sourceWave->info) != kInfoOk) return fail(true);

    RiffChunk data;
    data.id = kData;
    // The walk has moved the source past its chunks. The first chunk follows the 4-byte form type:
    // with RIFF at byte 0 the form's data begins at 8, so this goes back to 12. Nothing may move
    // the source after the Descend(), as ConvertWaveBlocks reads on from there.
    if (state.source.Seek(int64_t(riff.dataOffset + 4), SEEK_SET) < 0 ||
        state.source.Descend(data, &riff, win::RiffFind::Chunk) != RiffError::None)
        return fail(false);

    uint8_t fmt[kPcmFormatBytes];
    PutPcmFormat(state.targetFormat, fmt);
    uint8_t fact[4];
    win::PutLE32(fact, state.sampleCount);
    state.outChunk = RiffChunk{};
    state.outChunk.id = kData;
    // "data" is created last and stays open, so that the decoded blocks land in it.
    if (!WriteChunk(state.output, kFmt, fmt, sizeof fmt) ||
        !WriteChunk(state.output, kFact, fact, sizeof fact) ||
        state.output.CreateChunk(state.outChunk, win::RiffCreate::Chunk) != RiffError::None)
        return fail(true);
    return 1;
}

int ConvertWaveBlocks(WaveConversion& state) {
    uint32_t done = 0;
    while (done < state.bytesToConvert) {
        // One ADPCM block per read, as each block starts with its own decoder state. The last may
        // be short: 2,500 bytes in blocks of 1,024 are read as 1,024, 1,024 and 452.
        const size_t want = std::min<size_t>(state.bytesToConvert - done, state.sourceBufferSize);
        const int64_t got = state.source.Read(state.sourceBuffer.data(), want);
        if (got <= 0) break;
        const uint32_t produced =
            state.codec(state.sourceFormat, state.sourceBuffer.data(), state.targetFormat,
                        state.destBuffer.data(), state.destBuffer.size(), uint32_t(got));
        if (state.output.Write(state.destBuffer.data(), produced) != int64_t(produced)) {
            state.outputFailed = true;
            return 0;
        }
        done += uint32_t(got);
    }
    return 1;
}

bool CloseRiffWaveOut(WaveConversion& state) {
    state.source.Close();
    bool ok = true;
    if (state.output.IsOpen()) {
        // The data chunk is completed before the form, whose size has to cover it.
        if (state.outChunk.created) ok = state.output.Ascend(state.outChunk) == RiffError::None;
        if (state.outRiff.created)
            ok = state.output.Ascend(state.outRiff) == RiffError::None && ok;
        // ok stands last, so that the file is closed even after a failed Ascend().
        ok = state.output.Close() == RiffError::None && ok;
        if (!ok) state.outputFailed = true;
    }
    // After a failed CreateRiffWave this function runs a second time, finds nothing left to
    // complete and returns true; outputFailed still holds the first verdict.
    state.outChunk.created = state.outRiff.created = false;
    state.sourceBuffer.clear();
    state.sourceBuffer.shrink_to_fit();
    state.destBuffer.clear();
    state.destBuffer.shrink_to_fit();
    return ok;
}

int ConvertWaveFile(const std::string& sourcePath, const std::string& outputPath) {
    RiffWaveSource wave;
    if (OpenRiffWave(sourcePath, &wave) != kRiffWaveOk) return kConvertFailed;

    WaveConversion state;
    const std::span<const uint8_t> format(wave.format);
    if (win::GetLE16(wave.format.data()) != kWaveTagAdpcm ||
        !ParseAdpcmFormat(format, state.sourceFormat) ||
        !MakeConversionFormat(format, state.targetFormat))
        return kConvertFailed;

    const AdpcmFormat& f = state.sourceFormat;
    // Nothing above the RIFF limit can be written, nor fit a CD.
    const uint64_t blocks = (uint64_t(wave.dataSize) + f.blockAlign - 1) / f.blockAlign;
    // An upper bound, as a short last block counts as a whole one. For 1,000,000 bytes of 22,050
    // Hz mono in blocks of 512 bytes and 1,012 samples: 1,954 blocks * 1,012 * 2 * 4 = 15,819,584
    // bytes.
    const uint64_t outBytes =
        blocks * f.samplesPerBlock * uint64_t(CdFrameRepeat(f.samplesPerSec)) * kCdFrameBytes;
    // Keeps 65,536 bytes of the 32-bit range for what the output holds besides samples.
    if (outBytes > std::numeric_limits<uint32_t>::max() - 0x10000u) return kConvertFailed;

    state.sampleCount = wave.sampleCount;
    // Borrowed: wave has to keep its INFO items until CreateRiffWave has written them.
    state.sourceWave = &wave;
    state.codec = AdpcmDecodeBlock;
    state.sourcePath = sourcePath;
    state.outputPath = outputPath;
    state.bytesToConvert = wave.dataSize;
    state.sourceBufferSize = f.blockAlign;
    // Sized for the largest repeat, 4, at every rate: 4-byte frames and 1,012 samples a block give
    // 16,192 bytes, of which a 22,050 Hz source needs half.
    state.destBufferSize = size_t(state.targetFormat.blockAlign) * f.samplesPerBlock * 4;

    bool ok = CreateRiffWave(state) && ConvertWaveBlocks(state);
    // The call stands before ok, so that it also runs after a failure; the files have to be closed
    // before the unlink below.
    ok = CloseRiffWaveOut(state) && ok;
    CloseRiffWave(wave);
    if (ok) return kConvertOk;
    // A part-written file is of no use to anyone and would mislead the next run.
    if (state.outputCreated) ::unlink(outputPath.c_str());
    return state.outputFailed ? kConvertWriteFailed : kConvertFailed;
}

}  // namespace orv

/*
 * Rewrites PCM samples as CD audio in one pass over the source. ConvertWaveToCdAudio checks the
 * source, hands ADPCM to ConvertWaveFile and creates the output. ConvertPcm then writes a
 * provisional header, expands each source block straight into the CdAudioWriter's buffer, pads a
 * short track and rewrites the header with the true size. Failures and cancels travel up as result
 * codes, on which ConvertWaveToCdAudio deletes the unfinished output.
 */
#include "app/workflow/wave_cd_audio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

#include "app/workflow/adpcm.h"
#include "app/workflow/wave_cd_frame.h"
#include "app/workflow/wave_format_converter.h"
#include "app/workflow/wave_info.h"
#include "platform/win/riff.h"

namespace orv {

using win::PutLE16;
using win::PutLE32;

namespace {

// Has to be a multiple of 16, the most output bytes one source frame can make (4 repeats of 4
// bytes). Otherwise the buffer could end up with too little room for one frame and ConvertPcm's
// inner loop would stop advancing.
constexpr size_t kBufferBytes = 8192;
constexpr uint32_t kMinTrackSectors = 300;
constexpr uint32_t kSectorBytes = 2352;
constexpr uint64_t kMinTrackBytes = uint64_t(kMinTrackSectors) * kSectorBytes;  // 705,600
constexpr size_t kHeaderBytes = 44;

void PutCdWaveHeader(uint8_t h[kHeaderBytes], uint32_t dataSize) {
    std::memcpy(h + 0, "RIFF", 4);
    // The RIFF size leaves out its own 8 bytes, so the header adds 44 - 8 = 36 to the samples.
    PutLE32(h + 4, dataSize + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLE32(h + 16, 16);
    PutLE16(h + 20, kWaveTagPcm);
    PutLE16(h + 22, 2);
    PutLE32(h + 24, kCdSampleRate);
    PutLE32(h + 28, kCdSampleRate * kCdFrameBytes);
    PutLE16(h + 32, kCdFrameBytes);
    PutLE16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLE32(h + 40, dataSize);
}

// Source frames to CD frames; one instance per sample size, channel count
// and rate so that the inner loop has no decisions in it.
using FrameConverter = uint8_t* (*)(const uint8_t* in, size_t frames, uint8_t* out);

template <int Bytes, int Channels, int Repeat>
uint8_t* ConvertFrames(const uint8_t* in, size_t frames, uint8_t* out) {
    for (size_t i = 0; i < frames; ++i, in += Bytes * Channels) {
        int16_t left, right;
        // 8-bit samples are unsigned around 128, the output is signed: 0 becomes -32768, 128
        // becomes 0 and 255 becomes 32512.
        if constexpr (Bytes == 1) {
            left = int16_t((int(in[0]) - 128) * 256);
            right = Channels == 2 ? int16_t((int(in[1]) - 128) * 256) : left;
        } else {
            left = int16_t(win::GetLE16(in));
            right = Channels == 2 ? int16_t(win::GetLE16(in + 2)) : left;
        }
        out = PutCdFrames(out, left, right, Repeat);
    }
    return out;
}

template <int Bytes, int Channels>
FrameConverter PickByRate(int repeat) {
    switch (repeat) {
    case 4: return ConvertFrames<Bytes, Channels, 4>;
    case 2: return ConvertFrames<Bytes, Channels, 2>;
    default: return ConvertFrames<Bytes, Channels, 1>;
    }
}

FrameConverter PickConverter(int bytes, int channels, int repeat) {
    if (bytes == 1) return channels == 1 ? PickByRate<1, 1>(repeat) : PickByRate<1, 2>(repeat);
    return channels == 1 ? PickByRate<2, 1>(repeat) : PickByRate<2, 2>(repeat);
}

// The output side: an 8,192-byte buffer, written whole, with a progress
// report after every write.
class CdAudioWriter {
public:
    CdAudioWriter(win::RiffFile& file, ProgressBlock* progress, uint32_t trackSectors)
        : file_(file), progress_(progress), trackSectors_(trackSectors) {}

    uint8_t* Tail() { return buf_ + fill_; }
    size_t Room() const { return kBufferBytes - fill_; }
    uint64_t Total() const { return written_ + fill_; }

    // Counts `n` bytes placed at Tail(); writes when the buffer is full.
    int Commit(size_t n) {
        // The count may not exceed Room(): the test below is for equality, so an overshoot would
        // not trigger a write.
        fill_ += n;
        return fill_ == kBufferBytes ? Write() : 0;
    }

    int Write() {
        if (fill_ == 0) return 0;
        if (file_.Write(buf_, fill_) != int64_t(fill_)) return kWaveWriteFailed;
        written_ += fill_;
        fill_ = 0;
        if (progress_) {
            progress_->stage = kStageConvertWave;
            progress_->total = trackSectors_;
            progress_->done = uint32_t(written_ / kSectorBytes);
            // A cancel counts even after the last write; the header is then left unfinished and
            // the caller removes the file.
            if (progress_->callback && progress_->callback(progress_) != 0) return kWaveCancelled;
        }
        return 0;
    }

private:
    win::RiffFile& file_;
    ProgressBlock* progress_;
    uint32_t trackSectors_;
    uint8_t buf_[kBufferBytes];
    size_t fill_ = 0;
    uint64_t written_ = 0;
};

int ConvertPcm(const std::string& sourcePath, const WaveFormatInfo& info, win::RiffFile& out,
               ProgressBlock* progress, uint32_t trackSectors) {
    const int repeat = CdFrameRepeat(info.samplesPerSec);
    const size_t frameBytes = size_t(info.bitsPerSample / 8) * info.channels;
    const size_t outFrame = size_t(repeat) * kCdFrameBytes;
    const FrameConverter convert = PickConverter(info.bitsPerSample / 8, info.channels, repeat);

    uint8_t header[kHeaderBytes];
    // Holds the header's place until the size is known.
    PutCdWaveHeader(header, 0);
    if (out.Write(header, sizeof header) != int64_t(sizeof header)) return kWaveWriteFailed;

    win::RiffFile in;
    if (in.Open(sourcePath, win::RiffFile::Mode::Read, 0) != win::RiffError::None ||
        in.Seek(info.dataOffset, SEEK_SET) < 0)
        return kWaveNotUsable;

    CdAudioWriter writer(out, progress, trackSectors);
    // A trailing part of a frame is not a sample.
    uint64_t left = info.dataSize - info.dataSize % frameBytes;
    uint8_t block[kBufferBytes];
    while (left > 0) {
        const size_t want = size_t(std::min<uint64_t>(left, sizeof block));
        const int64_t got = in.Read(block, want);
        if (got <= 0) break;
        size_t frames = size_t(got) / frameBytes;
        const uint8_t* p = block;
        while (frames > 0) {
            // One source block can fill the buffer many times: 8,192 frames of 8-bit mono at
            // 11,025 Hz make 131,072 bytes, which is 16 buffers of 512 frames. Commit() empties a
            // full buffer, so each pass has room for at least one frame.
            const size_t n = std::min(frames, writer.Room() / outFrame);
            convert(p, n, writer.Tail());
            p += n * frameBytes;
            frames -= n;
            if (const int r = writer.Commit(n * outFrame)) return r;
        }
        // The source shrank while being read: what was there is the track.
        if (size_t(got) < want) break;
        left -= want;
    }
    // Silence up to the shortest track a CD may hold.
    while (writer.Total() < kMinTrackBytes) {
        // One second of source gives 176,400 bytes, so 529,200 zero bytes follow.
        const size_t n = size_t(std::min<uint64_t>(writer.Room(), kMinTrackBytes - writer.Total()));
        std::memset(writer.Tail(), 0, n);
        if (const int r = writer.Commit(n)) return r;
    }
    // Writes the part-filled buffer: the shortest track, 705,600 bytes, ends with 1,088 bytes in
    // it. An empty buffer writes nothing and reports no progress.
    if (const int r = writer.Write()) return r;

    PutCdWaveHeader(header, uint32_t(writer.Total()));
    if (out.Seek(0, SEEK_SET) != 0 || out.Write(header, sizeof header) != int64_t(sizeof header))
        return kWaveWriteFailed;
    return kWaveConverted;
}

}  // namespace

std::string PrepareWaveTempFile(const std::string& tempFolder) {
    std::string path = tempFolder;
    // An empty folder gives the bare name, relative to the current directory; a slash added there
    // would point at the root.
    if (!path.empty() && path.back() != '/') path += '/';
    path += kWaveTempName;
    ::unlink(path.c_str());
    return path;
}

int ConvertWaveToCdAudio(const std::string& sourcePath, const std::string& outputPath,
                         ProgressBlock* progress) {
    const uint32_t trackSectors = std::max(GetWaveSectors(sourcePath), kMinTrackSectors);
    WaveFormatInfo info;
    if (!ReadWaveInfo(sourcePath, info)) return kWaveNotUsable;
    // Has to precede the PCM test, which refuses ADPCM. The results 1, -1 and -69 have the same
    // meaning in both sets, so they pass unchanged; this path reports no progress.
    if (info.formatTag == kWaveTagAdpcm) return ConvertWaveFile(sourcePath, outputPath);
    if (!IsSupportedPcmFormat(info)) return kWaveNotUsable;

    // The header's sizes are 32-bit; a longer track would not fit a CD anyway.
    const uint64_t frames = info.dataSize / (uint64_t(info.bitsPerSample / 8) * info.channels);
    const uint64_t outBytes = frames * uint64_t(CdFrameRepeat(info.samplesPerSec)) * kCdFrameBytes;
    // At 11,025 Hz each byte of 8-bit mono becomes 16, so sources above about 268 million bytes
    // stop here, before a file is created.
    if (outBytes > std::numeric_limits<uint32_t>::max() - 36u) return kWaveNotUsable;

    win::RiffFile out;
    // Returns without the unlink below: a file that was already there is not this call's to
    // delete.
    if (out.Open(outputPath, win::RiffFile::Mode::CreateNew, 0) != win::RiffError::None)
        return kWaveCannotCreate;
    int result = ConvertPcm(sourcePath, info, out, progress, trackSectors);
    // A failed close turns success into a write failure, but an earlier error or cancel keeps its
    // own code.
    if (out.Close() != win::RiffError::None && result == kWaveConverted) result = kWaveWriteFailed;
    if (result != kWaveConverted) ::unlink(outputPath.c_str());
    return result;
}

}  // namespace orv

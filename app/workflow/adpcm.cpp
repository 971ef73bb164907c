/*
 * Checks that a source format block is standard 4-bit ADPCM and decodes its blocks straight into
 * 44,100 Hz 16-bit stereo frames. MakeConversionFormat fills the target only for a source that
 * IsValidAdpcmFormat accepts; AdpcmDecodeBlock then takes the parsed source and that target, and
 * checks again the rate, channel count and block size it divides and steps by. Each block restarts
 * the predictor from its own header, so the state lives on the stack and a run of blocks may be
 * split between calls at any block boundary.
 */
#include "app/workflow/adpcm.h"

#include <algorithm>
#include <limits>

#include "app/workflow/wave_cd_frame.h"
#include "platform/win/riff.h"

namespace orv {

using win::GetLE16;
using win::GetLE32;

namespace {

// Step factors in 1/256 units, indexed by the raw nibble and not by the signed code. Nibbles 0 to
// 3 and 13 to 15 (codes -3 to -1) shrink the step to 230/256; nibble 8 (code -8) triples it with
// 768/256.
constexpr int32_t kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                     768, 614, 512, 409, 307, 230, 230, 230};

// Corrupt data can grow the step by 3x per code; this bound is far above
// anything an encoder produces and keeps every product well inside 64 bits.
constexpr int64_t kMaxDelta = std::numeric_limits<int32_t>::max() / 768;

// Here sample1 is the newer of the last two samples and sample2 the older. The fields are 64-bit
// so that the products in DecodeNibble cannot overflow.
struct ChannelState {
    int64_t coef1;
    int64_t coef2;
    int64_t delta;
    int64_t sample1;
    int64_t sample2;
};

// Nibbles 8 to 15 stand for -8 to -1: for 15, 15 - 16 = -1. The sample is built with the old
// delta, so delta may change only afterwards. Its floor of 16 keeps the step from fading out: 230
// * 16 >> 8 gives 14, which is raised to 16.
inline int16_t DecodeNibble(ChannelState& s, unsigned nibble) {
    const int64_t code = int64_t(nibble) - int64_t((nibble & 8) << 1);
    const int64_t predictor = (s.sample1 * s.coef1 + s.sample2 * s.coef2) >> 8;
    const int64_t sample = std::clamp<int64_t>(predictor + code * s.delta, -32768, 32767);
    s.delta = std::clamp<int64_t>((kAdaptation[nibble] * s.delta) >> 8, 16, kMaxDelta);
    s.sample2 = s.sample1;
    s.sample1 = sample;
    return int16_t(sample);
}

bool IsCdAudioTarget(const PcmFormat& t) {
    return t.formatTag == kWaveTagPcm && t.channels == 2 && t.samplesPerSec == kCdSampleRate &&
           t.bitsPerSample == 16 && t.blockAlign == kCdFrameBytes;
}

}  // namespace

void PutPcmFormat(const PcmFormat& f, uint8_t out[kPcmFormatBytes]) {
    win::PutLE16(out + 0, f.formatTag);
    win::PutLE16(out + 2, f.channels);
    win::PutLE32(out + 4, f.samplesPerSec);
    win::PutLE32(out + 8, f.avgBytesPerSec);
    win::PutLE16(out + 12, f.blockAlign);
    win::PutLE16(out + 14, f.bitsPerSample);
}

void GetWaveFormat(const uint8_t in[kPcmFormatBytes], WaveFormat& f) {
    f.formatTag = GetLE16(in + 0);
    f.channels = GetLE16(in + 2);
    f.samplesPerSec = GetLE32(in + 4);
    f.avgBytesPerSec = GetLE32(in + 8);
    f.blockAlign = GetLE16(in + 12);
    f.bitsPerSample = GetLE16(in + 14);
}

bool ParseAdpcmFormat(std::span<const uint8_t> block, AdpcmFormat& out) {
    if (block.size() < kAdpcmFormatBytes) return false;
    const uint8_t* p = block.data();
    GetWaveFormat(p, out);
    out.extraSize = GetLE16(p + 16);
    out.samplesPerBlock = GetLE16(p + 18);
    out.numCoef = GetLE16(p + 20);
    // With the count fixed at seven pairs, the last read ends at byte 22 + 4 * 7 = 50, inside the
    // size checked above. On false, `out` is already partly filled.
    if (out.numCoef != out.coef.size()) return false;
    for (size_t i = 0; i < out.coef.size(); ++i) {
        out.coef[i].coef1 = int16_t(GetLE16(p + 22 + 4 * i));
        out.coef[i].coef2 = int16_t(GetLE16(p + 24 + 4 * i));
    }
    return true;
}

uint32_t AdpcmMaxSamplesPerBlock(uint16_t blockAlign, uint16_t channels) {
    // Ruling out a block shorter than its header keeps the unsigned subtraction below from
    // wrapping. A stereo block of 1,024 bytes gives 2 + 1,010 * 2 / 2 = 1,012.
    if (channels == 0 || blockAlign < 7u * channels) return 0;
    return 2 + (uint32_t(blockAlign) - 7u * channels) * 2 / channels;
}

bool IsValidAdpcmFormat(std::span<const uint8_t> block) {
    AdpcmFormat f;
    if (!ParseAdpcmFormat(block, f)) return false;
    if (f.formatTag != kWaveTagAdpcm || f.bitsPerSample != 4) return false;
    if (f.channels != 1 && f.channels != 2) return false;
    for (size_t i = 0; i < f.coef.size(); ++i) {
        if (f.coef[i].coef1 != kAdpcmStandardCoefficients[i].coef1 ||
            f.coef[i].coef2 != kAdpcmStandardCoefficients[i].coef2)
            return false;
    }
    // A rate the decoder cannot bring to 44,100 Hz would give an empty track.
    if (CdFrameRepeat(f.samplesPerSec) == 0) return false;
    const uint32_t most = AdpcmMaxSamplesPerBlock(f.blockAlign, f.channels);
    return most >= 2 && f.samplesPerBlock >= 2 && f.samplesPerBlock <= most;
}

int MakeConversionFormat(std::span<const uint8_t> source, PcmFormat& target) {
    if (!IsValidAdpcmFormat(source)) return 0;
    target.formatTag = kWaveTagPcm;
    target.channels = 2;
    target.samplesPerSec = kCdSampleRate;
    target.avgBytesPerSec = kCdSampleRate * kCdFrameBytes;
    target.blockAlign = kCdFrameBytes;
    target.bitsPerSample = 16;
    return 1;
}

uint32_t AdpcmDecodeBlock(const AdpcmFormat& source, const uint8_t* src, const PcmFormat& target,
                          uint8_t* dst, size_t dstCapacity, uint32_t srcBytes) {
    const int repeat = CdFrameRepeat(source.samplesPerSec);
    const unsigned channels = source.channels;
    const size_t header = 7u * channels;
    if (repeat == 0 || (channels != 1 && channels != 2) || !IsCdAudioTarget(target) ||
        source.blockAlign < header)
        return 0;
    const size_t frameOut = size_t(repeat) * kCdFrameBytes;
    // Capacity is counted in whole decoded frames, each written `repeat` times, so a repeated
    // frame is never cut at the end of `dst`.
    const size_t maxFrames = dstCapacity / frameOut;
    size_t frames = 0;
    uint8_t* out = dst;

    for (size_t pos = 0; pos < srcBytes && frames < maxFrames; pos += source.blockAlign) {
        const uint8_t* b = src + pos;
        const size_t avail = std::min<size_t>(srcBytes - pos, source.blockAlign);
        // A cut-off last block without a complete header yields nothing; what was decoded before
        // it still counts.
        if (avail < header) break;

        ChannelState st[2];
        for (unsigned c = 0; c < channels; ++c) {
            const unsigned index = b[c];
            // Frames of earlier blocks may already be in `dst`, but the result of 0 disowns them.
            if (index >= source.numCoef || index >= source.coef.size()) return 0;
            st[c].coef1 = source.coef[index].coef1;
            st[c].coef2 = source.coef[index].coef2;
            // The header stores its fields grouped by channel. In stereo the predictor indexes are
            // bytes 0-1, the deltas 2-5, the newer samples 6-9 and the older ones 10-13.
            st[c].delta = int16_t(GetLE16(b + channels + 2 * c));
            st[c].sample1 = int16_t(GetLE16(b + 3 * channels + 2 * c));
            st[c].sample2 = int16_t(GetLE16(b + 5 * channels + 2 * c));
        }
        const unsigned right = channels - 1;
        // The older header sample is played first. For mono, `right` is 0, so both sides get the
        // one channel.
        out = PutCdFrames(out, int16_t(st[0].sample2), int16_t(st[right].sample2), repeat);
        if (++frames == maxFrames) break;
        out = PutCdFrames(out, int16_t(st[0].sample1), int16_t(st[right].sample1), repeat);
        ++frames;

        const uint8_t* codes = b + header;
        const size_t codeBytes = avail - header;
        const size_t wanted = source.samplesPerBlock > 2 ? source.samplesPerBlock - 2u : 0;
        // Only the codes present, and only what still fits the destination.
        size_t take = std::min(wanted, channels == 2 ? codeBytes : codeBytes * 2);
        // `frames` cannot exceed `maxFrames` here because of the break above, so the subtraction
        // does not wrap; it may give 0.
        take = std::min(take, maxFrames - frames);
        if (channels == 2) {
            for (size_t i = 0; i < take; ++i) {
                const int16_t l = DecodeNibble(st[0], codes[i] >> 4);
                const int16_t r = DecodeNibble(st[1], codes[i] & 15);
                out = PutCdFrames(out, l, r, repeat);
            }
        } else {
            for (size_t i = 0; i < take; ++i) {
                // Mono packs two successive samples in a byte, high nibble first: 0x3A decodes as
                // 3 and then 10, which is code -6.
                const unsigned byte = codes[i >> 1];
                const int16_t s = DecodeNibble(st[0], (i & 1) ? byte & 15 : byte >> 4);
                out = PutCdFrames(out, s, s, repeat);
            }
        }
        frames += take;
    }
    return uint32_t(out - dst);
}

}  // namespace orv

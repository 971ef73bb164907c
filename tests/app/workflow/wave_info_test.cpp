// Reading a Wave file's format: what counts as usable, the data size as far
// as the file holds it, lengths in sectors, and the CD-audio questions.
#include "app/workflow/wave_info.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/workflow/wave_test_util.h"

namespace {

using namespace orv;
using namespace wavetest;

// Assembles small Wave files in memory, writes them to a temporary folder and checks what
// ReadWaveInfo and the functions beside it report. Pcm makes a plain file whose data starts at 12
// + 24 + 8 = 44, and Patched32 then spoils one field of it, such as the RIFF size at 4 or the data
// size at 40. The tables hold the expected answers next to each file.
Bytes Pcm(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes) {
    Bytes body;
    Chunk(body, "fmt ", PcmFmt(1, channels, rate, bits));
    Chunk(body, "data", Bytes(dataBytes, 0x80));
    return Riff(body);
}

struct InfoCase {
    const char* name;
    Bytes file;
    // The result expected from ReadWaveInfo. When it is 0, the fields after it are placeholders
    // and are not compared.
    int usable;
    uint16_t bits;        // expected when usable
    uint32_t dataSize;
    uint32_t dataOffset;
};

// Overwrites 4 existing bytes in little-endian order, working on a copy so that one base file can
// serve several cases.
Bytes Patched32(Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    return b;
}

TEST(ReadWaveInfo, WhatIsUsable) {
    Bytes oddFirst;
    // Three bytes and the pad make a 12-byte chunk, which moves the data to 12 + 12 + 24 + 8 = 56.
    // Forgetting the pad would put the search for the format chunk one byte off.
    Chunk(oddFirst, "junk", Bytes(3, 'x'));  // and its pad byte
    Chunk(oddFirst, "fmt ", PcmFmt(1, 1, 22050, 8));
    Chunk(oddFirst, "data", Bytes(100, 0x80));
    Bytes shortFmt;
    const Bytes fullFmt = PcmFmt(1, 2, 44100, 16);
    // 14 bytes end just before the bits-per-sample field.
    Chunk(shortFmt, "fmt ", Bytes(fullFmt.begin(), fullFmt.begin() + 14));
    Chunk(shortFmt, "data", Bytes(8, 0));
    Bytes noData;
    Chunk(noData, "fmt ", PcmFmt(1, 2, 44100, 16));
    Bytes adpcm;
    Chunk(adpcm, "fmt ", AdpcmFmt(1, 22050, 512, 1012));
    Chunk(adpcm, "fact", {0, 4, 0, 0});
    Chunk(adpcm, "data", Bytes(1024, 0));
    Bytes adpcm8 = adpcm;
    // The RIFF header is not there yet, so 8 skips only the chunk header and 14 leads to the
    // bits-per-sample field.
    adpcm8[8 + 14] = 8;  // bits per sample

    const Bytes cd = Pcm(2, 44100, 16, 400);
    // The data size is what the file holds, not what it claims: 1000 claimed over 400 bytes gives
    // 400, and cutting 150 bytes off gives 250. The unknown tag case writes tag 3 and repeats the
    // 2 channels, because both share the patched 4 bytes.
    const InfoCase cases[] = {
        {"CD audio", cd, 1, 16, 400, 44},
        {"12-bit counts as 16", Pcm(1, 22050, 12, 100), 1, 16, 100, 44},
        {"8-bit", Pcm(1, 11025, 8, 100), 1, 8, 100, 44},
        {"24-bit is not 16", Pcm(2, 44100, 24, 600), 0, 0, 0, 0},
        {"32-bit is not 16", Pcm(2, 44100, 32, 800), 0, 0, 0, 0},
        {"rate 0", Pcm(2, 0, 16, 400), 0, 0, 0, 0},
        {"bits 0", Pcm(2, 44100, 0, 400), 0, 0, 0, 0},
        {"0 channels", Pcm(0, 44100, 16, 400), 0, 0, 0, 0},
        {"3 channels", Pcm(3, 44100, 16, 400), 0, 0, 0, 0},
        {"unknown tag", Patched32(cd, 20, 0x00020003), 0, 0, 0, 0},
        {"not RIFF", Patched32(cd, 0, 0x58464952), 0, 0, 0, 0},
        {"not WAVE", Patched32(cd, 8, 0x20495641), 0, 0, 0, 0},
        {"truncated header", Bytes(cd.begin(), cd.begin() + 10), 0, 0, 0, 0},
        {"fmt shorter than 16", Riff(shortFmt), 0, 0, 0, 0},
        {"no data chunk", Riff(noData), 0, 0, 0, 0},
        {"data past the end", Patched32(cd, 40, 1000), 1, 16, 400, 44},
        {"streaming sizes", Patched32(Patched32(cd, 40, 0xFFFFFFFF), 4, 0xFFFFFFFF), 1, 16, 400, 44},
        {"truncated data", Bytes(cd.begin(), cd.end() - 150), 1, 16, 250, 44},
        {"odd chunk before fmt", Riff(oddFirst), 1, 8, 100, 12 + 12 + 24 + 8},
        {"ADPCM", Riff(adpcm), 1, 4, 1024, 12 + 58 + 12 + 8},
        {"ADPCM of 8 bits", Riff(adpcm8), 0, 0, 0, 0},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        const std::string path = dir / "t.wav";
        WriteAll(path, c.file);
        WaveFormatInfo info;
        ASSERT_EQ(ReadWaveInfo(path, info), c.usable) << c.name;
        if (!c.usable) continue;
        // The unary plus passes a plain value, so gtest does not bind a reference to the field
        // itself.
        EXPECT_EQ(+info.bitsPerSample, +c.bits) << c.name;
        EXPECT_EQ(+info.dataSize, c.dataSize) << c.name;
        EXPECT_EQ(+info.dataOffset, c.dataOffset) << c.name;
        // For CD audio, 400 * 8 / 16 / 2 = 100 frames. The 12-bit case divides by 16, because
        // c.bits holds the rounded-up width.
        EXPECT_EQ(+info.sampleFrames, uint64_t(c.dataSize) * 8 / c.bits / info.channels) << c.name;
    }
    WaveFormatInfo info;
    EXPECT_EQ(ReadWaveInfo(dir / "missing.wav", info), 0);
}

TEST(ReadWaveInfo, StreamingRiffSizeDoesNotWrapTheFileLength) {
    TempFolder dir;
    WriteAll(dir / "s.wav", Patched32(Pcm(2, 44100, 16, 400), 4, 0xFFFFFFFF));
    WaveFormatInfo info;
    ASSERT_EQ(ReadWaveInfo(dir / "s.wav", info), 1);
    // Adding the 8-byte header in 32 bits would wrap to 7, so the length has to stay at the
    // largest value.
    EXPECT_EQ(+info.fileLength, 0xFFFFFFFFu);
}

TEST(ReadWaveInfo, FramesOfMoreThan512MiBAreCountedIn64Bits) {
    // A sparse file: 600 MiB of 16-bit stereo, about 59 minutes.
    TempFolder dir;
    // 629145600 bytes times 8 is 5033164800 bits, more than 32 bits can hold, so a narrow product
    // would give too few frames.
    const uint32_t dataSize = 600u << 20;
    Bytes head = Pcm(2, 44100, 16, 0);
    // The RIFF size leaves out the first 8 of the 44 header bytes, hence 36.
    head = Patched32(Patched32(head, 40, dataSize), 4, dataSize + 36);
    WriteAll(dir / "big.wav", head);
    std::filesystem::resize_file(dir / "big.wav", head.size() + dataSize);
    WaveFormatInfo info;
    ASSERT_EQ(ReadWaveInfo(dir / "big.wav", info), 1);
    EXPECT_EQ(+info.sampleFrames, dataSize / 4);
    // The divisions drop the fraction: 157286400 frames are 3566 whole seconds, which at 75
    // sectors each give 267450.
    EXPECT_EQ(GetWaveSectors(dir / "big.wav"), dataSize / 4 / 44100 * 75);
}

TEST(GetWaveSectors, WholeSecondsAtLeastOne) {
    struct Case {
        const char* name;
        Bytes file;
        // Lengths are cut to whole seconds but never below one: 10.9 s gives 10 * 75 = 750, while
        // half a second or no data at all gives 75. Zero is kept for files that cannot be
        // converted.
        uint32_t sectors;
    } cases[] = {
        {"half a second", Pcm(1, 22050, 16, 22050), 75},
        {"1 second 8-bit", Pcm(1, 11025, 8, 11025), 75},
        {"10.9 seconds", Pcm(2, 44100, 16, 44100 * 4 * 10 + 44100 * 4 * 9 / 10), 750},
        {"no data at all", Pcm(2, 44100, 16, 0), 75},
        {"48,000 Hz cannot be converted", Pcm(2, 48000, 16, 48000 * 4 * 2), 0},
        {"not usable", Pcm(2, 0, 16, 400), 0},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        WriteAll(dir / "g.wav", c.file);
        EXPECT_EQ(GetWaveSectors(dir / "g.wav"), c.sectors) << c.name;
    }
}

TEST(CdAudioQuestions, IsCdAudioAndSupportedPcm) {
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        // cdAudio needs stereo, 44100 Hz and 16 bits, while supported also takes mono, 8 bits and
        // the two lower rates. 12 bits pass both because they are read as 16.
        bool cdAudio;
        bool supported;
    } cases[] = {
        {2, 44100, 16, true, true},   {1, 44100, 16, false, true}, {2, 22050, 16, false, true},
        {2, 11025, 8, false, true},   {1, 22050, 8, false, true},  {2, 48000, 16, false, false},
        {2, 8000, 8, false, false},   {2, 44100, 4, false, false}, {2, 44100, 12, true, true},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        WriteAll(dir / "c.wav", Pcm(c.channels, c.rate, c.bits, 64));
        SCOPED_TRACE(testing::Message() << c.channels << "ch " << c.rate << " Hz " << c.bits);
        EXPECT_EQ(IsCdAudioWave(dir / "c.wav"), c.cdAudio);
        WaveFormatInfo info;
        // Each row has to be readable, so a false answer comes from the format and not from a
        // failed read.
        ASSERT_EQ(ReadWaveInfo(dir / "c.wav", info), 1);
        EXPECT_EQ(IsSupportedPcmFormat(info), c.supported);
    }
}

}  // namespace

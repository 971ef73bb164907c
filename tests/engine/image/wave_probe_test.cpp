// Wave header probe on files made by sox and on small hand-built headers.
#include "engine/image/wave_probe.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Tests the wave header probe and its chunk search on files made by sox and on RIFF files
// assembled in memory. The Put helpers append little-endian fields to a byte vector, the chunk
// builders wrap them with an id and a size, and Riff puts the form header in front. The fixture
// writes the bytes to a temporary directory, and the probe then fills a record that was preset
// with a pattern, which shows which fields it wrote. Result codes matter less than the record: a
// file the probe cannot use still returns 0.
void PutLE16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void PutLE32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

void PutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(id[i]));
}

// A chunk with its id, size as given and body; odd bodies get a pad byte.
void PutChunk(Bytes& b, const char* id, uint32_t size, const Bytes& body) {
    PutId(b, id);
    PutLE32(b, size);
    b.insert(b.end(), body.begin(), body.end());
    // The pad byte is not counted in the chunk's size field, so a reader has to round odd sizes up
    // by itself.
    if (body.size() & 1) b.push_back(0);
}

Bytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes f;
    PutLE16(f, tag);
    PutLE16(f, channels);
    PutLE32(f, rate);
    // Bits are rounded up to whole bytes for each sample: 12 bits take 2 bytes and 20 bits take 3.
    PutLE32(f, rate * channels * ((bits + 7) / 8));  // byte rate
    PutLE16(f, uint16_t(channels * ((bits + 7) / 8)));
    PutLE16(f, bits);
    return f;
}

// RIFF header of the form type and the chunks; the RIFF size counts them.
Bytes Riff(const char* form, const Bytes& chunks) {
    Bytes b;
    PutId(b, "RIFF");
    // The size covers the 4 bytes of the form type and the chunks, but not the 8 bytes of the id
    // and the size field itself. The expected file length therefore adds 8.
    PutLE32(b, uint32_t(4 + chunks.size()));
    PutId(b, form);
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes Chunks(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes Chunk(const char* id, uint32_t size, const Bytes& body) {
    Bytes b;
    PutChunk(b, id, size, body);
    return b;
}

Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    return Chunk("fmt ", 16, FmtBody(tag, channels, rate, bits));
}

// The body stops at 64 bytes while the size field keeps the full claim, so a track of hundreds of
// megabytes can be tested with a tiny file.
Bytes Data(uint32_t size) { return Chunk("data", size, Bytes(size < 64 ? size : 64, 0x55)); }

class WaveProbe : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the X's in place.
        char dir[] = "wave_probe.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = std::filesystem::absolute(dir).string();
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so a failed removal cannot fail the test
        // from TearDown.
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_ + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller opens the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    std::string Sox(const std::string& name, const std::string& format) {
        const std::string path = dir_ + "/" + name;
        // A tenth of a second is enough for a header and can give an odd data size: 22050 Hz,
        // mono, 8 bits makes 2205 bytes.
        const std::string cmd = "sox -n " + format + " '" + path + "' synth 0.1 sine 440";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "sox must be installed";
        return path;
    }
    static WaveFormatInfo Filled() {
        WaveFormatInfo w;
        std::memset(&w, 0xAB, sizeof w);
        return w;
    }
    std::string dir_;
};

struct Expect {
    uint16_t tag, channels;
    uint32_t rate;
    uint16_t bits;
    uint32_t dataOffset;
};

void ExpectInfo(const WaveFormatInfo& w, const Expect& e, uint32_t dataSize, uint32_t fileSize) {
    // The unary plus passes a promoted copy of the field, since gtest's macros take their
    // arguments by reference.
    EXPECT_EQ(+w.formatTag, e.tag);
    EXPECT_EQ(+w.channels, e.channels);
    EXPECT_EQ(+w.samplesPerSec, e.rate);
    EXPECT_EQ(+w.bitsPerSample, e.bits);
    EXPECT_EQ(+w.dataOffset, e.dataOffset);
    EXPECT_EQ(+w.dataSize, dataSize);
    // The product needs 64 bits: 783,216,000 bytes times 8 is over 6 thousand million. Divided by
    // 16 bits and 2 channels it gives 195,804,000 frames.
    EXPECT_EQ(+w.sampleFrames, uint32_t(uint64_t(dataSize) * 8 / e.bits / e.channels));
    EXPECT_EQ(+w.fileLength, fileSize);
}

TEST_F(WaveProbe, FilesMadeBySox) {
    struct Case { const char* name; const char* format; Expect want; };
    const Case cases[] = {
        {"cd.wav", "-r 44100 -c 2 -b 16", {1, 2, 44100, 16, 44}},
        {"mono8.wav", "-r 22050 -c 1 -b 8", {1, 1, 22050, 8, 44}},  // odd data size
        {"adpcm.wav", "-r 22050 -c 1 -e ms-adpcm", {2, 1, 22050, 4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Sox(c.name, c.format);
        WaveFormatInfo w = Filled();
        ASSERT_EQ(WavProbeHeader(path.c_str(), &w), 0);
        Expect want = c.want;
        // sox puts a fact chunk before the ADPCM data; the offset is checked
        // against the data chunk's own id below.
        if (want.dataOffset == 0) want.dataOffset = w.dataOffset;
        std::ifstream f(path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(f)), {});
        // Must stop the test on failure, because the next check steps back 8 bytes from the offset
        // to reach the chunk id.
        ASSERT_GE(want.dataOffset, 8u);
        EXPECT_EQ(0, std::memcmp(bytes.data() + want.dataOffset - 8, "data", 4));
        ExpectInfo(w, want, w.dataSize, uint32_t(bytes.size()));
        EXPECT_GT(+w.dataSize, 0u);
        EXPECT_LE(uint64_t(w.dataOffset) + w.dataSize, bytes.size());
    }
}

// A 24-bit file must not pass for CD audio. sox writes one in the
// extensible format, which the probe does not take at all.
TEST_F(WaveProbe, TwentyFourBitSoxFileIsNotSixteenBit) {
    const std::string path = Sox("hi.wav", "-r 44100 -c 2 -b 24");
    WaveFormatInfo w = Filled();
    // The call succeeds although the format is refused; the refusal shows only in the format tag.
    ASSERT_EQ(WavProbeHeader(path.c_str(), &w), 0);
    EXPECT_NE(+w.bitsPerSample, 16);
    EXPECT_EQ(+w.formatTag, kWaveFormatNone);
}

TEST_F(WaveProbe, HandBuiltHeaders) {
    struct Case {
        const char* what;
        Bytes file;
        Expect want;
        uint32_t dataSize;
    };
    // The usual data offset of 44 is 12 bytes of RIFF header, 24 of fmt chunk and 8 of data
    // header. A LIST chunk of 3 bytes adds 8 + 3 + 1 and gives 56, and a fact chunk of 5 adds 14
    // and gives 58.
    const Case cases[] = {
        {"stereo 16-bit, 44-byte header", Riff("WAVE", Chunks({Fmt(1, 2, 44100, 16), Data(40)})),
         {1, 2, 44100, 16, 44}, 40},
        {"12-bit PCM travels in 16", Riff("WAVE", Chunks({Fmt(1, 1, 8000, 12), Data(20)})),
         {1, 1, 8000, 16, 44}, 20},
        {"24-bit PCM keeps its width", Riff("WAVE", Chunks({Fmt(1, 2, 44100, 24), Data(60)})),
         {1, 2, 44100, 24, 44}, 60},
        {"20-bit PCM in three bytes", Riff("WAVE", Chunks({Fmt(1, 2, 48000, 20), Data(60)})),
         {1, 2, 48000, 24, 44}, 60},
        // A pad byte follows an odd chunk; without it the walk lands one
        // byte short and finds nothing.
        {"odd chunk before fmt",
         Riff("WAVE", Chunks({Chunk("LIST", 3, {1, 2, 3}), Fmt(1, 2, 44100, 16), Data(8)})),
         {1, 2, 44100, 16, 56}, 8},
        {"odd chunk before data",
         Riff("WAVE", Chunks({Fmt(1, 1, 44100, 16), Chunk("fact", 5, {1, 2, 3, 4, 5}), Data(8)})),
         {1, 1, 44100, 16, 58}, 8},
        {"longer fmt chunk",
         Riff("WAVE", Chunks({Chunk("fmt ", 18, [] { Bytes b = FmtBody(1, 2, 44100, 16); b.resize(18); return b; }()),
                              Data(4)})),
         {1, 2, 44100, 16, 46}, 4},
        // 74 minutes of CD audio: more than 512 MB of data.
        {"data of a long track", Riff("WAVE", Chunks({Fmt(1, 2, 44100, 16), Data(783216000)})),
         {1, 2, 44100, 16, 44}, 783216000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("h.wav", c.file);
        WaveFormatInfo w = Filled();
        ASSERT_EQ(WavProbeHeader(path.c_str(), &w), 0);
        const uint32_t riffSize = uint32_t(c.file[4] | c.file[5] << 8 | c.file[6] << 16 | c.file[7] << 24);
        ExpectInfo(w, c.want, c.dataSize, riffSize + 8);
    }
}

TEST_F(WaveProbe, LengthAndFramesOfHugeSizesStayAtTheirLimit) {
    // One bit and one channel make each data byte eight frames, so the frame count passes 32 bits
    // while the data size still fits.
    Bytes file = Riff("WAVE", Chunks({Fmt(1, 1, 8000, 1), Chunk("data", 0xFFFFFFF0, Bytes(8, 0x80))}));
    // Overwrites the size field that Riff filled in, at offset 4. Adding the 8 header bytes to it
    // would wrap to 7, so the length has to stop at the maximum.
    for (int i = 0; i < 4; ++i) file[4 + size_t(i)] = 0xFF;  // a RIFF size of 4 GiB - 1
    const std::string path = Write("huge.wav", file);
    WaveFormatInfo w = Filled();
    ASSERT_EQ(WavProbeHeader(path.c_str(), &w), 0);
    EXPECT_EQ(uint32_t(w.fileLength), 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(w.dataSize), 0xFFFFFFF0u);
    EXPECT_EQ(uint32_t(w.sampleFrames), 0xFFFFFFFFu);  // eight frames a byte: more than 32 bits hold
}

TEST_F(WaveProbe, UnusableRiffFilesClearTheRecord) {
    struct Case { const char* what; Bytes file; };
    const Case cases[] = {
        {"AVI form", Riff("AVI ", Chunks({Fmt(1, 2, 44100, 16), Data(8)}))},
        {"no fmt chunk", Riff("WAVE", Chunks({Data(8)}))},
        {"no data chunk", Riff("WAVE", Chunks({Fmt(1, 2, 44100, 16)}))},
        {"format tag 3", Riff("WAVE", Chunks({Fmt(3, 2, 44100, 32), Data(8)}))},
        {"extensible format", Riff("WAVE", Chunks({Fmt(0xFFFE, 2, 44100, 16), Data(8)}))},
        {"three channels", Riff("WAVE", Chunks({Fmt(1, 3, 44100, 16), Data(8)}))},
        {"no channels", Riff("WAVE", Chunks({Fmt(1, 0, 44100, 16), Data(8)}))},
        {"ADPCM of 8 bits", Riff("WAVE", Chunks({Fmt(2, 1, 22050, 8), Data(8)}))},
        // Counting frames would divide by the depth.
        {"PCM of 0 bits", Riff("WAVE", Chunks({Fmt(1, 2, 44100, 0), Data(8)}))},
        // Whole bytes of these depths need more than the 16-bit field.
        {"PCM of 65,529 bits", Riff("WAVE", Chunks({Fmt(1, 2, 44100, 65529), Data(8)}))},
        {"PCM of 65,535 bits", Riff("WAVE", Chunks({Fmt(1, 1, 44100, 65535), Data(8)}))},
        {"chunk size past the end", Riff("WAVE", Chunks({Chunk("junk", 0xFFFFFFF0, {}), Fmt(1, 2, 44100, 16)}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("u.wav", c.file);
        WaveFormatInfo w = Filled();
        ASSERT_EQ(WavProbeHeader(path.c_str(), &w), 0);
        // The record held the fill pattern before, so zero in each byte shows that the probe
        // cleared it, including fields it may have read earlier.
        EXPECT_EQ(0, std::memcmp(&w, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", sizeof w));
    }
}

TEST_F(WaveProbe, NotRiffLeavesTheRecordAsGiven) {
    const std::string path = Write("text.wav", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    WaveFormatInfo w = Filled();
    ASSERT_EQ(WavProbeHeader(path.c_str(), &w), 0);
    const WaveFormatInfo given = Filled();
    // Unlike a RIFF file it cannot use, a file without the RIFF id leaves the record untouched and
    // still returns 0. A caller has to set the record up beforehand to notice this.
    EXPECT_EQ(0, std::memcmp(&w, &given, sizeof w));
}

TEST_F(WaveProbe, MissingAndShortFiles) {
    WaveFormatInfo w = Filled();
    EXPECT_EQ(WavProbeHeader((dir_ + "/absent.wav").c_str(), &w), 110);
    // Three bytes do not complete the RIFF id, and six end inside the size field after it; both
    // count as short files.
    EXPECT_EQ(WavProbeHeader(Write("three.wav", Bytes{'R', 'I', 'F'}).c_str(), &w), 111);
    EXPECT_EQ(WavProbeHeader(Write("six.wav", Bytes{'R', 'I', 'F', 'F', 1, 2}).c_str(), &w), 111);

    // Cut inside the fmt chunk: what was read stays.
    Bytes cut = Riff("WAVE", Chunks({Fmt(1, 2, 44100, 16), Data(8)}));
    // The tag is at offset 20, the channels at 22 and the rate at 24, so 26 bytes end halfway
    // through the rate. That is why samplesPerSec keeps its fill pattern below.
    cut.resize(26);  // up to the channels
    w = Filled();
    EXPECT_EQ(WavProbeHeader(Write("cut.wav", cut).c_str(), &w), 111);
    // The length comes from the RIFF size field, so it is 52 although the file was cut to 26
    // bytes.
    EXPECT_EQ(+w.fileLength, 8u + 4 + 24 + 16);
    EXPECT_EQ(+w.formatTag, 1);
    EXPECT_EQ(+w.samplesPerSec, 0xABABABABu);
}

TEST_F(WaveProbe, FindChunkStopsAtTheSizeField) {
    const Bytes file = Riff("WAVE", Chunks({Chunk("LIST", 3, {1, 2, 3}), Fmt(1, 2, 44100, 16), Data(8)}));
    const std::string path = Write("f.wav", file);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(WavFindChunk(f, "data"));
    // The 12 bytes of RIFF header, 12 of padded LIST chunk, 24 of fmt chunk and 4 of the data id
    // lead to 52, where the size field begins.
    EXPECT_EQ(std::ftell(f), 12 + 12 + 24 + 4);
    // LIST lies before the current position, so finding it shows that each search starts again
    // from the first chunk.
    EXPECT_TRUE(WavFindChunk(f, "LIST"));
    EXPECT_EQ(std::ftell(f), 16);
    EXPECT_FALSE(WavFindChunk(f, "cue "));
    std::fclose(f);
}

}  // namespace

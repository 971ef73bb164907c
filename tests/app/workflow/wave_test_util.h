// Helpers of the Wave tests: a throwaway folder, Wave files built byte by
// byte, outside tools (sox, ffmpeg) run through the shell, and the CD-audio
// expansion the tests compute on their own from a tool's raw decode.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace wavetest {

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void Tag(Bytes& b, const char* four) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(four[i]));
}
inline uint16_t GetLe16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline uint32_t GetLe32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// A chunk with its pad byte.
inline void Chunk(Bytes& b, const char* id, const Bytes& data) {
    Tag(b, id);
    Le32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
}

inline Bytes PcmFmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes f;
    Le16(f, tag);
    Le16(f, channels);
    Le32(f, rate);
    Le32(f, rate * channels * ((bits + 7) / 8));
    Le16(f, uint16_t(channels * ((bits + 7) / 8)));
    Le16(f, bits);
    return f;
}

// The standard 50-byte ADPCM "fmt ".
inline Bytes AdpcmFmt(uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t spb) {
    Bytes f;
    Le16(f, 2);
    Le16(f, channels);
    Le32(f, rate);
    Le32(f, spb ? rate * blockAlign / spb : 0);
    Le16(f, blockAlign);
    Le16(f, 4);
    Le16(f, 32);
    Le16(f, spb);
    Le16(f, 7);
    const int16_t coef[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
    for (int16_t c : coef) Le16(f, uint16_t(c));
    return f;
}

// "RIFF" size "WAVE" and the chunks as given.
inline Bytes Riff(const Bytes& body) {
    Bytes b;
    Tag(b, "RIFF");
    Le32(b, uint32_t(body.size() + 4));
    Tag(b, "WAVE");
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a shell command; its standard output, and its exit status in `status`.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

inline void MustRun(const std::string& command) {
    int status = -1;
    Shell(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command;
}

// sox's 16-bit little-endian raw decode of a file.
inline Bytes SoxRaw(const std::string& path) {
    const std::string raw = path + ".sox.raw";
    int status = -1;
    Shell("sox '" + path + "' -t raw -e signed-integer -b 16 -L '" + raw + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << "sox decode of " << path;
    return ReadAll(raw);
}

// 16-bit raw samples in `channels` to CD frames: each frame `repeat` times,
// mono into both channels, then zeros to `minBytes`.
inline Bytes ExpandToCd(const Bytes& raw, int channels, int repeat, size_t minBytes) {
    Bytes out;
    const size_t frame = size_t(2 * channels);
    out.reserve(raw.size() / frame * 4 * size_t(repeat));
    for (size_t i = 0; i + frame <= raw.size(); i += frame) {
        const uint8_t l0 = raw[i], l1 = raw[i + 1];
        const uint8_t r0 = channels == 2 ? raw[i + 2] : l0, r1 = channels == 2 ? raw[i + 3] : l1;
        for (int k = 0; k < repeat; ++k) out.insert(out.end(), {l0, l1, r0, r1});
    }
    if (out.size() < minBytes) out.resize(minBytes, 0);
    return out;
}

// The bytes of the first chunk `id` of a RIFF file, walking chunks with pads;
// LIST chunks are entered when `id` is inside one.
inline bool FindChunkData(const Bytes& file, const char* id, Bytes& data) {
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = GetLe32(file, at + 4);
        if (std::equal(id, id + 4, file.begin() + long(at))) {
            const size_t end = std::min(file.size(), at + 8 + size_t(size));
            data.assign(file.begin() + long(at + 8), file.begin() + long(end));
            return true;
        }
        at += 8 + size_t(size) + (size & 1);
    }
    return false;
}

// A fresh folder under the test's working folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::current_path() / "wavetmp-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string SourceDir() {
    const char* s = std::getenv("ORV_SOURCE_DIR");
    return s ? s : ".";
}

inline std::string Fixture(const std::string& name) {
    return SourceDir() + "/tests/app/workflow/data/" + name;
}

}  // namespace wavetest

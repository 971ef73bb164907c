// Media for the medium and reader tests, made by independent tools in a
// throwaway folder: ISO images by genisoimage, CD audio samples by sox, cue
// sheets written out as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/platform/hblx/hblx_test_util.h"

namespace hblx::testing {

class MediaDir : public TempDir {
public:
    std::string operator/(const std::string& name) const { return (path() / name).string(); }

    // Runs a shell command in the folder; the test fails when it does.
    void Run(const std::string& command) const {
        std::string full = "cd '" + path().string() + "' && (" + command + ") >/dev/null 2>&1";
        ASSERT_EQ(std::system(full.c_str()), 0) << command;
    }

    static std::vector<uint8_t> Bytes(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    // An ISO 9660 image with a volume id and a few files.
    std::string Iso(const std::string& name, const std::string& volumeId) const {
        std::filesystem::create_directories(path() / "isotree" / "DOCS");
        std::ofstream(path() / "isotree" / "README.TXT") << "a small disc\n";
        std::ofstream(path() / "isotree" / "DOCS" / "BIG.BIN") << std::string(70000, 'z');
        Run("genisoimage -quiet -V " + volumeId + " -o " + name + " isotree");
        return *this / name;
    }

    // CD audio: 44.1 kHz, 2 channels, 16-bit little-endian samples, a sine
    // of `hertz` for `sectors` sectors of 2,352 bytes (588 frames each).
    std::string Tone(const std::string& name, int hertz, int sectors) const {
        Run("sox -D -r 44100 -c 2 -n -b 16 -e signed-integer -L -t raw " + name + " synth " +
            std::to_string(sectors * 588) + "s sine " + std::to_string(hertz));
        return *this / name;
    }
};

}  // namespace hblx::testing

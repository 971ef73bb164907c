// What the source-drive and detection tests against the real interface
// library share: media made by outside tools (genisoimage, sox) and by the
// test itself, the emulated bus with one reader on it, a live engine
// instance on the fake clock, and the table of reader models with what the
// engine's set-up of each is expected to choose.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/include/zor32.h"
#include "engine/include/zor_source.h"
#include "platform/hblx/emu_control.h"
#include "tests/platform/hblx/emu/medium_test_media.h"

namespace reader_e2e {

constexpr uint32_t kRaw = 2352;
constexpr uint32_t kUser = 2048;
constexpr uint32_t kReaderTarget = 3;
const hblx::DeviceAddress kReaderAddress{0, kReaderTarget, 0};

struct Model {
    const char* name;       // the bus file's model
    uint8_t audioOpcode;    // what the engine reads audio with once set up
    uint8_t audioCdbLength;
    bool fullToc;           // the full table of contents is asked for
    int32_t speeds;         // the read speeds the probes report
};

// Plextor and Sony: READ CD-DA; Toshiba: READ(10) at density 0x82; NEC and
// Matsushita: their vendor reads; the rest try the methods in turn.
inline const Model kModels[] = {
    {"plextor", 0xD8, 12, true, 0x0B},  // "CD-ROM PX-4X"
    {"sony", 0xD8, 12, true, 3},
    {"toshiba", 0x28, 10, false, 0},
    {"nec", 0xD4, 10, false, 0},
    {"matshita", 0xD4, 12, true, 1 | 2 | 8},
    {"chinon", 0xBE, 12, true, 0},
    {"generic", 0xBE, 12, true, 0},
};

inline std::string ModelName(const ::testing::TestParamInfo<Model>& info) { return info.param.name; }

// Every medium the tests use, made once.
struct Media {
    hblx::testing::MediaDir dir;
    std::string iso;             // genisoimage, volume id E2EDATA
    std::vector<uint8_t> isoBytes;
    // Audio disc: track 1 at 0 (300 sectors), track 2 with a 75-sector
    // pregap from 300 and its start at 375, track 3 at 600; lead-out 750.
    std::string audioCue;
    std::vector<uint8_t> audioBytes;
    // Mixed: the ISO as track 1, then two audio tracks behind the
    // generated 150-sector pregap.
    std::string mixedCue;
    std::vector<uint8_t> mixedAudioBytes;
    // The ISO's blocks as raw CD-ROM XA Mode 2 Form 1 sectors.
    std::string xaCue;
    std::vector<uint8_t> xaBytes;

    uint32_t isoBlocks() const { return uint32_t(isoBytes.size() / kUser); }

    Media() {
        iso = dir.Iso("data.iso", "E2EDATA");
        isoBytes = hblx::testing::MediaDir::Bytes(iso);

        dir.Tone("a.raw", 440, 300);
        dir.Tone("gap.raw", 220, 75);
        dir.Tone("b.raw", 660, 225);
        dir.Tone("c.raw", 880, 150);
        dir.Run("cat a.raw gap.raw b.raw c.raw > audio.bin");
        audioBytes = hblx::testing::MediaDir::Bytes(dir / "audio.bin");
        audioCue = dir.Write("audio.cue",
                             "CATALOG 4006381333931\n"
                             "FILE \"audio.bin\" BINARY\n"
                             "  TRACK 01 AUDIO\n    ISRC GBAYE6100001\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    ISRC gbaye6100002\n    INDEX 00 00:04:00\n"
                             "    INDEX 01 00:05:00\n"
                             "  TRACK 03 AUDIO\n    INDEX 01 00:08:00\n");

        dir.Run("cat b.raw c.raw > mixed.bin");
        mixedAudioBytes = hblx::testing::MediaDir::Bytes(dir / "mixed.bin");
        mixedCue = dir.Write("mixed.cue",
                             "FILE \"data.iso\" BINARY\n"
                             "  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                             "FILE \"mixed.bin\" BINARY\n"
                             "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n"
                             "  TRACK 03 AUDIO\n    INDEX 01 00:03:00\n");

        xaBytes = XaSectors(isoBytes);
        {
            std::ofstream out(dir / "xa.bin", std::ios::binary);
            out.write(reinterpret_cast<const char*>(xaBytes.data()), std::streamsize(xaBytes.size()));
        }
        xaCue = dir.Write("xa.cue", "FILE \"xa.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    }

    // Sync, header (disc time, mode 2), the Form 1 sub-header twice, the
    // user data; EDC and ECC are left zero, since no reader checks them.
    static std::vector<uint8_t> XaSectors(const std::vector<uint8_t>& user) {
        const size_t blocks = user.size() / kUser;
        std::vector<uint8_t> out(blocks * kRaw, 0);
        auto bcd = [](uint32_t v) { return uint8_t(v / 10 << 4 | v % 10); };
        for (size_t b = 0; b < blocks; ++b) {
            uint8_t* s = out.data() + b * kRaw;
            std::memset(s + 1, 0xFF, 10);
            const uint32_t t = uint32_t(b) + 150;
            s[12] = bcd(t / 4500);
            s[13] = bcd(t / 75 % 60);
            s[14] = bcd(t % 75);
            s[15] = 2;
            const uint8_t subHeader[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};  // data, Form 1
            std::memcpy(s + 16, subHeader, 8);
            std::memcpy(s + 24, user.data() + b * kUser, kUser);
        }
        return out;
    }

    static const Media& Get() {
        static std::unique_ptr<Media> media;
        if (!media) media = std::make_unique<Media>();
        return *media;
    }
};

// One reader at adapter 0, target 3, and a live engine instance. The fake
// clock with no yield step makes the engine's settle pauses free and its
// time-outs unreachable.
class ReaderBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_.SetYieldStep(0);
        SetClock(&clock_);
    }
    void TearDown() override {
        hblx::control::ClearFaults();
        if (handle_) ZorDeleteInstance(handle_);
        SetClock(nullptr);
    }

    // Builds the bus and a fresh instance; `medium` empty means no disc.
    void Start(const std::string& model, const std::string& medium) {
        if (handle_) ZorDeleteInstance(handle_);
        handle_ = 0;
        std::string text = "[device]\nadapter = 0\ntarget = " + std::to_string(kReaderTarget) +
                           "\ntype = reader\nmodel = " + model + "\n";
        if (!medium.empty()) text += "medium = " + medium + "\n";
        ASSERT_EQ(hblx::control::ResetBus(text), "");
        ASSERT_EQ(ZorNewInstance(&handle_), 0u);
        hblx::control::ClearCommandLog();
    }

    // The reader as the scan reports it.
    SourceDevice Scan() {
        SourceDevice found[8] = {};
        uint32_t count = 8;
        EXPECT_EQ(ZorScanSCSIDevices(handle_, found, &count), 0u);
        for (uint32_t i = 0; i < std::min<uint32_t>(count, 8); ++i)
            if (found[i].target == kReaderTarget) return found[i];
        ADD_FAILURE() << "no reader found";
        return SourceDevice{};
    }

    // The commands the reader got since the log was last cleared.
    static std::vector<hblx::LogEntry> Sent(int opcode = -1) {
        std::vector<hblx::LogEntry> out;
        for (hblx::LogEntry& e : hblx::control::CommandLog())
            if (e.address == kReaderAddress && (opcode < 0 || e.opcode == opcode)) out.push_back(std::move(e));
        return out;
    }

    FakeClock clock_;
    EngineHandle handle_ = 0;
};

}  // namespace reader_e2e

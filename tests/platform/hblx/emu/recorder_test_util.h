// A Philips recorder made from bus-file keys, driven with the command blocks
// the engine's Philips driver sends: one helper per command, the bytes set
// as the driver sets them, and a run of sectors in WRITE(10)s of the size
// its ring uses.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/hblx/device_factory.h"
#include "platform/hblx/emu/recorder_philips.h"
#include "tests/platform/hblx/emu/medium_test_media.h"

namespace hblx::testing {

struct Answer {
    EmuResult result;
    std::vector<uint8_t> data;
    bool good() const { return result.requestStatus == HBLX_COMPLETE && result.targetStatus == HBLX_TARGET_GOOD; }
    SenseCode sense() const { return result.senseCode(); }
};

inline Answer Send(EmuDevice& d, std::vector<uint8_t> cdb, size_t in = 0, std::vector<uint8_t> out = {}) {
    std::vector<uint8_t> buffer(in);
    CancelSignal cancel;
    EmuResult r = d.Execute(EmuCommand{cdb, buffer, out}, cancel);
    buffer.resize(r.transferred);
    return {r, buffer};
}

inline uint32_t Be32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d.at(at)) << 24 | uint32_t(d.at(at + 1)) << 16 | uint32_t(d.at(at + 2)) << 8 | d.at(at + 3);
}
inline void PutBe32(std::vector<uint8_t>& d, uint32_t v) {
    d.insert(d.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// Sectors the driver's ring hands over a WRITE(10) at a time.
using Keys = std::map<std::string, std::string>;

constexpr uint32_t kSectorsPerWrite = 13;

// A recorder of `family` made from bus-file keys; null (and a failure)
// when the keys are refused.
inline std::unique_ptr<EmuDevice> MakeRecorderFromKeys(Keys keys, const char* family) {
    DeviceSpec s;
    s.origin = "test.conf";
    s.line = 1;
    s.type = "recorder";
    keys.emplace("family", family);
    s.keys = std::move(keys);
    auto d = MakeDevice(s);
    EXPECT_TRUE(d) << d.error();
    return d ? std::move(d.value()) : nullptr;
}

class Philips {
public:
    explicit Philips(Keys keys) : dev_(MakeRecorderFromKeys(std::move(keys), "philips")) {}
    EmuDevice& dev() { return *dev_; }
    PhilipsRecorder& rec() { return static_cast<PhilipsRecorder&>(*dev_); }
    RecorderCore& core() { return rec().core(); }
    const Medium& disc() { return *core().disc(); }

    Answer Tur() { return Send(*dev_, {0, 0, 0, 0, 0, 0}); }
    // MODE SELECT(6), PF: header, block descriptor, page 0x23.
    Answer Select(uint32_t blockLength, bool test = false, uint8_t speed = 2, uint8_t density = 0) {
        std::vector<uint8_t> list(20, 0);
        list[3] = 8;                        // block descriptor length
        list[4] = density;
        list[8] = uint8_t(blockLength >> 24);
        list[9] = uint8_t(blockLength >> 16);
        list[10] = uint8_t(blockLength >> 8);
        list[11] = uint8_t(blockLength);
        list[12] = 0x23;                    // page code
        list[13] = 6;                       // page length
        list[14] = speed;                   // speed index
        list[15] = test ? 1 : 0;            // test write
        return Send(*dev_, {0x15, 0x10, 0, 0, 20, 0}, 0, list);
    }
    Answer Sense() { return Send(*dev_, {0x1A, 0, 0x23, 0, 20, 0}, 20); }
    uint8_t MediumType() { return Sense().data.at(1); }
    // 0xE2: mode code 4 audio, 1 Mode 1, 2 Mode 2; bit 3 the at-once start.
    int32_t NextWritable(uint8_t code, bool atOnce = false) {
        Answer a = Send(*dev_, {0xE2, 0, 0, uint8_t(code | (atOnce ? 8 : 0)), 0, 0, 0, 0, 6, 0}, 6);
        EXPECT_TRUE(a.good()) << int(a.sense().asc);
        return a.good() ? int32_t(Be32(a.data, 1)) : INT32_MIN;
    }
    Answer WriteTrack(uint8_t code) { return Send(*dev_, {0xE6, 0, 0, 0, 0, 0, code, 0, 0, 0}); }
    Answer TrackInfo(uint8_t track) { return Send(*dev_, {0xE5, 0, 0, 0, 0, track, 0, 0, 19, 0}, 19); }
    Answer Sync() { return Send(*dev_, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
    Answer CloseTrack() { return Send(*dev_, {0xEA, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
    Answer Fixate(uint8_t code) { return Send(*dev_, {0xE9, 0, 0, 0, 0, 0, 0, 0, code, 0}); }
    Answer Tray(bool eject) { return Send(*dev_, {0xE7, 0, 0, 0, 0, 0, 0, 0, uint8_t(eject ? 1 : 0), 0}); }
    Answer Toc(uint8_t control, uint8_t session = 0, uint16_t allocation = 804) {
        return Send(*dev_, {0x43, 0, 0, 0, 0, 0, session, uint8_t(allocation >> 8), uint8_t(allocation), control}, allocation);
    }
    Answer Read(uint32_t lba, uint16_t n, size_t blockLength) {
        return Send(*dev_, {0x28, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0,
                            uint8_t(n >> 8), uint8_t(n), 0},
                    size_t(n) * blockLength);
    }
    Answer Write(const uint8_t* data, uint16_t count, size_t bytes) {
        return Send(*dev_, {0x2A, 0, 0, 0, 0, 0, 0, uint8_t(count >> 8), uint8_t(count), 0}, 0,
                    std::vector<uint8_t>(data, data + bytes));
    }
    // Sectors of `size` bytes each, the last WRITE shorter.
    Answer WriteAll(const std::vector<uint8_t>& data, size_t size) {
        const size_t sectors = data.size() / size;
        for (size_t at = 0; at < sectors; at += kSectorsPerWrite) {
            uint16_t n = uint16_t(std::min<size_t>(kSectorsPerWrite, sectors - at));
            Answer a = Write(data.data() + at * size, n, n * size);
            if (!a.good()) return a;
        }
        return Answer{};
    }

private:
    std::unique_ptr<EmuDevice> dev_;
};

// 16-bit samples the other way round, as most Philips models take them.
inline std::vector<uint8_t> Swapped(std::vector<uint8_t> audio) {
    for (size_t i = 0; i + 1 < audio.size(); i += 2) std::swap(audio[i], audio[i + 1]);
    return audio;
}

}  // namespace hblx::testing

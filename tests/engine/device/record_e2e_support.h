// What the recording tests against the real interface library share: an
// emulated recorder (Philips unless a test names another family) and, for
// copies, a reader on the emulated bus,
// a live engine instance on the fake clock with the recorder selected, the
// disc as the recorder saved it, and a progress callback that can cancel.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/include/zor32.h"
#include "engine/include/zor_record.h"
#include "engine/include/zor_recorder.h"
#include "platform/hblx/emu/medium_io.h"
#include "platform/hblx/emu_control.h"
#include "tests/engine/device/event_clock.h"
#include "tests/platform/hblx/emu/medium_test_media.h"

namespace record_e2e {

using test_clock::EventClock;

constexpr uint32_t kRecorderTarget = 1;
constexpr uint32_t kReaderTarget = 3;
const hblx::DeviceAddress kRecorderAddress{0, kRecorderTarget, 0};

// Counts the callback's calls per stage and answers 107 at the chosen call
// of the chosen stage.
struct ProgressProbe {
    int32_t cancelStage = -1;
    int cancelAtCall = 1;  // of that stage, and every call after it
    int retryMismatches = 0;  // verify mismatches answered -1 (read again)
    // Runs first on every call; a nonzero answer is the callback's.
    std::function<int32_t(ProgressBlock*)> hook;
    int calls[16] = {};
    int answered107 = 0;

    static int32_t Callback(ProgressBlock* block) {
        ProgressProbe* self = nullptr;
        std::memcpy(&self, block->user, sizeof self);
        const int32_t stage = block->stage;
        if (stage < 0 || stage >= 16) return 0;
        ++self->calls[stage];
        if (self->hook) {
            if (int32_t answer = self->hook(block)) return answer;
        }
        if (stage == kStageVerifyMismatch && self->retryMismatches > 0) {
            --self->retryMismatches;
            return -1;
        }
        if (stage == self->cancelStage && self->calls[stage] >= self->cancelAtCall) {
            ++self->answered107;
            return 107;
        }
        return 0;
    }
    ProgressBlock Block() {
        ProgressBlock b{};
        b.callback = &ProgressProbe::Callback;
        ProgressProbe* self = this;
        std::memcpy(b.user, &self, sizeof self);
        return b;
    }
};

// The samples of a Wave file: what follows its "data" chunk header.
inline std::vector<uint8_t> WaveSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (size_t at = 12; at + 8 <= all.size();) {
        const uint32_t size = uint32_t(all[at + 4]) | uint32_t(all[at + 5]) << 8 | uint32_t(all[at + 6]) << 16 |
                              uint32_t(all[at + 7]) << 24;
        if (std::memcmp(&all[at], "data", 4) == 0)
            return {all.begin() + long(at + 8), all.begin() + long(std::min<size_t>(all.size(), at + 8 + size))};
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << path << " has no data chunk";
    return {};
}

class RecorderBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClock(&clock_);
        savePath_ = dir_ / "disc.orvmedium";
    }
    void TearDown() override {
        hblx::control::ClearFaults();
        hblx::control::SetStepping(false);
        if (handle_) {
            ZorDeselectDrv(handle_);
            ZorDeleteInstance(handle_);
        }
        SetClock(nullptr);
    }

    // The recorder at target 1 with `keys` (model, medium, fixation_busy,
    // ...) and a save file, `more` further [device] sections; then a fresh
    // instance that scans and selects the recorder.
    void Start(const std::string& keys = "model = cdd2000\n", const std::string& more = "") {
        if (handle_) {
            ZorDeselectDrv(handle_);
            ZorDeleteInstance(handle_);
        }
        handle_ = 0;
        std::remove(savePath_.c_str());
        const std::string text = "[device]\nadapter = 0\ntarget = " + std::to_string(kRecorderTarget) +
                                 "\ntype = recorder\nfamily = " + family_ + "\nsave = " + savePath_ + "\n" + keys +
                                 more;
        ASSERT_EQ(hblx::control::ResetBus(text), "");
        ASSERT_EQ(ZorNewInstance(&handle_), 0u);
        RecorderEntry entries[4] = {};
        uint32_t count = 4;
        ASSERT_EQ(ZorScanDrv(handle_, entries, &count), 0u);
        for (uint32_t i = 0; i < std::min<uint32_t>(count, 4); ++i) {
            if (entries[i].target != kRecorderTarget) continue;
            ASSERT_EQ(ZorSelectDrv(handle_, &entries[i]), 0u);
            hblx::control::ClearCommandLog();
            return;
        }
        FAIL() << "the scan found no recorder";
    }

    // The disc as the recorder last saved it.
    hblx::Medium Disc() const {
        auto m = hblx::LoadMediumFile(savePath_);
        EXPECT_TRUE(m) << m.error();
        return m ? std::move(m.value()) : hblx::Medium{};
    }
    std::string ExportFlat(const std::string& name) const {
        const std::string path = dir_ / name;
        EXPECT_TRUE(hblx::ExportFlat(Disc(), path));
        return path;
    }
    // name.bin and name.cue in the test's folder.
    void ExportBinCue(const std::string& name) const {
        EXPECT_TRUE(hblx::ExportBinCue(Disc(), dir_ / (name + ".bin"), dir_ / (name + ".cue")));
    }

    // The output of a shell command run in the test's folder; the test
    // fails when it does.
    std::string Output(const std::string& command) const {
        dir_.Run("(" + command + ") > cmd.out 2>&1");
        std::ifstream f(dir_ / "cmd.out");
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    static RecordRequest FileRequest(const std::string& path, int32_t sectorType) {
        RecordRequest r{};
        std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
        r.sectorType = sectorType;
        return r;
    }

    // The commands the recorder got since the log was last cleared.
    static std::vector<hblx::LogEntry> Sent(int opcode = -1) {
        std::vector<hblx::LogEntry> out;
        for (hblx::LogEntry& e : hblx::control::CommandLog())
            if (e.address == kRecorderAddress && (opcode < 0 || e.opcode == opcode)) out.push_back(std::move(e));
        return out;
    }

    EventClock clock_;
    std::string family_ = "philips";  // the recorder's command set
    EngineHandle handle_ = 0;
    hblx::testing::MediaDir dir_;
    std::string savePath_;
};

}  // namespace record_e2e

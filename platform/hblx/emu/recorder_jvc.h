// An emulated recorder of the JVC command set on the recorder core: the
// host gives every write its address, registers the sub-code of each
// region beforehand (sector range 0xB3, then a descriptor through 0xC2:
// P flag, control, track, index, and on the later models the catalog
// number and ISRC items), and sends the table of contents itself through
// 0xC2, before the fixation (0xE3) of a track-at-once session or before
// the data of a disc at once. Write start 0xE4, calibration 0xEC, track
// end 0xE1 and the program memory read 0xC4; block modes by density in
// the block descriptor; pages 0x21 (test write), 0x22 (at once), 0x31
// (speed). Models 30 to 36 (31, 33 and 34 by firmware, as the product
// line has them): the short vendor commands of 30 and 31, disc at once on
// 33 to 35 and on 36 from firmware 1.0B.
#pragma once

#include <map>
#include <memory>
#include <string_view>

#include "platform/hblx/emu/device_entry.h"
#include "platform/hblx/emu/inquiry.h"
#include "platform/hblx/emu/recorder_core.h"

namespace hblx {

struct JvcModel {
    std::string_view name;
    std::string_view vendor, product, revision;
    int code;  // 30, 32, 35 or 36 as the product line has it
};

std::span<const JvcModel> JvcModels();

class JvcRecorder final : public EmuDevice {
public:
    JvcRecorder(const JvcModel& model, InquiryIdentity id, RecorderCore core);
    EmuResult Execute(const EmuCommand& cmd, const CancelSignal& cancel) override;
    RecorderCore& core() { return core_; }

    struct Registration {
        int32_t first = 0, count = 0;
        uint8_t p = 0, control = 0, track = 0, index = 0;
    };

private:
    int code() const { return code_; }
    bool atOnceModel() const;
    EmuResult ModeSense(const EmuCommand& cmd);
    EmuResult ModeSelect(const EmuCommand& cmd);
    EmuResult SubCode(const EmuCommand& cmd);
    EmuResult Descriptor(std::span<const uint8_t> d);
    EmuResult Toc(std::span<const uint8_t> d);
    EmuResult Write(const EmuCommand& cmd);
    EmuResult ReadToc(const EmuCommand& cmd);
    EmuResult ProgramMemory(const EmuCommand& cmd);
    EmuResult ReadCapacity(const EmuCommand& cmd);
    bool Registered(int32_t first, int32_t count) const;
    TrackMode Mode() const;

    const JvcModel& model_;
    int code_;
    InquiryIdentity id_;
    RecorderCore core_;
    uint8_t density_ = 1;
    uint32_t blockLength_ = 2048;
    uint8_t speed_ = 0;
    bool testWrite_ = false;
    uint8_t atOnce_ = 0;  // page 0x22 byte 4: 2 the whole disc, 4 a session
    std::optional<std::pair<int32_t, int32_t>> range_;
    std::vector<Registration> registered_;
    std::string isrc_;                  // of the next track at once
    std::map<uint8_t, std::string> runIsrc_;  // by track, for a disc at once
    bool tocGiven_ = false;
    uint8_t tocType_ = 0;
    std::vector<uint8_t> staging_;
};

// Keys: model (a name of JvcModels(), default the first, cdr2x), vendor,
// product, revision, and the recorder core's keys.
Result<std::unique_ptr<EmuDevice>> MakeJvcRecorder(const DeviceSpec& spec);

}  // namespace hblx

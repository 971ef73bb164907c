// An emulated recorder of the Sony command set on the recorder core (models
// 60 and 64): the disc page 0x22 and the track page 0x23 (the track that
// byte 18 of page 0x22 selects) in the vendor page format, which the host
// reads and rewrites to announce the disc type and each track's data form;
// the write parameters (pages 0x08, 0x20, 0x31); track at once by open
// track 0xF5, writes 0xE1 of a byte count and close track 0xF0; disc at
// once from a cue sheet of 8-byte items (0xE0), the drive making every gap
// itself and taking only the tracks' data, ended by 0xE2; fixation 0xF1,
// repair 0xF6, the buffer size 0xEC and the bar code 0xF7; READ TOC, READ
// SUB-CHANNEL, READ CAPACITY, READ(10) and the audio read 0xD8.
#pragma once

#include <memory>
#include <string_view>

#include "platform/hblx/emu/device_entry.h"
#include "platform/hblx/emu/inquiry.h"
#include "platform/hblx/emu/recorder_core.h"

namespace hblx {

struct SonyModel {
    std::string_view name;
    std::string_view vendor, product, revision;
    int code;  // 60 or 64
};

std::span<const SonyModel> SonyModels();

class SonyRecorder final : public EmuDevice {
public:
    SonyRecorder(const SonyModel& model, InquiryIdentity id, RecorderCore core);
    EmuResult Execute(const EmuCommand& cmd, const CancelSignal& cancel) override;
    RecorderCore& core() { return core_; }

    // One item of an at-once run's cue sheet.
    struct CueItem {
        uint8_t track = 0, index = 0, form = 0;
        int32_t address = 0;
    };

private:
    EmuResult ModeSense(const EmuCommand& cmd);
    EmuResult ModeSelect(const EmuCommand& cmd);
    std::vector<uint8_t> DiscPage() const;
    std::vector<uint8_t> TrackPage(uint8_t n) const;
    uint8_t TrackCount() const;
    EmuResult OpenTrack(const EmuCommand& cmd);
    EmuResult Write(const EmuCommand& cmd);
    EmuResult WriteTrack(std::span<const uint8_t> data);
    EmuResult WriteRun(std::span<const uint8_t> data);
    EmuResult CueSheet(const EmuCommand& cmd);
    EmuResult Fixation(const EmuCommand& cmd);
    EmuResult ReadToc(const EmuCommand& cmd);
    const CueItem* ItemAt(int32_t address) const;

    const SonyModel& model_;
    InquiryIdentity id_;
    RecorderCore core_;
    uint32_t blockLength_ = 2048;
    uint8_t value_ = 0;      // page 0x20 byte 2
    uint8_t speed_ = 0;      // page 0x31 byte 2: 0 1x, 1 2x, 3 4x
    bool testWrite_ = false;
    bool announced_ = true;  // page 0x22 byte 2: the drive keeps track pages (not at once)
    uint8_t typeByte_ = 0;   // page 0x22 byte 3
    uint8_t selected_ = 1;   // page 0x22 byte 18
    uint8_t nextForm_ = 16;  // page 0x23 byte 4 of the next track
    std::vector<CueItem> cue_;
    std::vector<uint8_t> staging_;
};

// Keys: model (a name of SonyModels(), default the first, cds615e),
// vendor, product, revision, and the recorder core's keys.
Result<std::unique_ptr<EmuDevice>> MakeSonyRecorder(const DeviceSpec& spec);

}  // namespace hblx

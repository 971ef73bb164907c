// An emulated recorder of the Philips command set on the recorder core:
// INQUIRY (with the vendor form of control byte 0x80), the mode
// parameters (block descriptor, page 0x23 of speed and test write, the
// ISRC page 0x21 and the catalog pages 0x22 and 0x33), the vendor commands
// (0xE2 next writable address, 0xE5 track information, 0xE6 WRITE TRACK,
// 0xE7 load and unload, 0xE9 fixation, 0xEA close track, 0xEC recover,
// 0xED cue sheet, 0xEE fill counts), WRITE(10), SYNCHRONIZE CACHE, the
// reading side (READ(10), READ CD-DA, READ TOC in the drive's forms, the
// vendor READ SUB-CHANNEL formats, READ DISC INFORMATION) and the tray.
// What each model keeps follows its model code.
#pragma once

#include <memory>

#include "platform/hblx/emu/audio_play.h"
#include "platform/hblx/emu/device_entry.h"
#include "platform/hblx/emu/inquiry.h"
#include "platform/hblx/emu/recorder_core.h"
#include "platform/hblx/emu/recorder_philips_models.h"

namespace hblx {

class PhilipsRecorder final : public EmuDevice {
public:
    // Fill sectors the drive asks for before and after an at-once run.
    static constexpr uint16_t kLeadingFill = 2;
    static constexpr uint16_t kTrailingFill = 2;

    PhilipsRecorder(const PhilipsModel& model, InquiryIdentity id, RecorderCore core);

    EmuResult Execute(const EmuCommand& cmd, const CancelSignal& cancel) override;
    RecorderCore& core() { return core_; }

private:
    EmuResult Inquiry(const EmuCommand& cmd);
    EmuResult ModeSense(const EmuCommand& cmd);
    EmuResult ModeSelect(const EmuCommand& cmd);
    EmuResult NextWritable(const EmuCommand& cmd);
    EmuResult WriteTrack(const EmuCommand& cmd);
    EmuResult Write(const EmuCommand& cmd);
    EmuResult WriteTrackData(const EmuCommand& cmd, uint32_t count);
    EmuResult CueSheet(const EmuCommand& cmd);
    EmuResult FillCounts(const EmuCommand& cmd);
    EmuResult Fixation(const EmuCommand& cmd);
    EmuResult StartStop(const EmuCommand& cmd);
    EmuResult Tray(bool eject);
    // The disc side (recorder_philips_disc.cpp).
    EmuResult TrackInfo(const EmuCommand& cmd);
    EmuResult ReadToc(const EmuCommand& cmd);
    EmuResult SubChannel(const EmuCommand& cmd);
    EmuResult DiscInformation(const EmuCommand& cmd);
    EmuResult Read(const EmuCommand& cmd, uint32_t lba, uint32_t count, bool cdda);
    const MediumTrack* RunTrackAt(int32_t address) const;
    uint8_t MediumType() const;
    size_t TaoBlockSize(TrackMode mode, std::span<const uint8_t> next) const;
    int32_t TaoStart(TrackMode mode) const;

    PhilipsModel model_;  // its code as the firmware makes it
    InquiryIdentity id_;
    RecorderCore core_;
    // The drive plays audio CDs as a CD-ROM drive does.
    AudioPlay play_{75};
    // Mode parameters.
    uint8_t density_ = 0;
    uint32_t blockLength_ = 2048;
    uint8_t speedIndex_ = 2;
    uint8_t fastSpeed_ = 0;
    bool testWrite_ = false;
    std::string nextIsrc_;  // page 0x21: the next audio track's
    std::string catalog_;   // page 0x22 or 0x33
    std::vector<uint8_t> staging_;  // a WRITE's sectors made whole, reused
};

// The Philips answer to a core status.
SenseCode PhilipsSense(RecStatus status);

// Keys: model (a name of recorder_philips_models.cpp, default cdd2000),
// vendor, product, revision (instead of the model's), medium (blank74,
// blank63, a .iso, .cue or .orvmedium file, or empty for no disc; default
// blank74), save (the .orvmedium file that keeps the disc; when it exists
// it is the disc in the tray), fixation_busy (commands not ready after a
// fixation, default 0), underrun_steps (steps without data that empty the
// buffer, default 0: never).
Result<std::unique_ptr<EmuDevice>> MakePhilipsRecorder(const DeviceSpec& spec);

}  // namespace hblx

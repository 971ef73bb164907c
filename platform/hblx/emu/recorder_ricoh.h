// An emulated recorder of the Ricoh command set on the recorder core, in
// its two dialects: model 81 (disc status page 0x24, write parameters page
// 0x22 with the sector form, the vendor write 0xE6 carrying the track
// number, track at once only) and model 82 (disc status and speed page
// 0x31, ISRC page 0x21 and catalog page 0x22, the vendor write 0xE6
// carrying the sector format, and from firmware 0.9 disc at once with a
// cue sheet of 20-byte entries, 0xEE fill counts and raw sectors taken
// scrambled, 16-bit words swapped). Both answer the vendor track
// information 0xE5, next writable address 0xE2, fixation 0xE9, repair
// 0xEC, READ TOC in the forms of its control byte, READ CAPACITY, READ
// SUB-CHANNEL, READ(10) and the audio read 0xD8.
#pragma once

#include <memory>
#include <string_view>

#include "platform/hblx/emu/device_entry.h"
#include "platform/hblx/emu/inquiry.h"
#include "platform/hblx/emu/recorder_core.h"

namespace hblx {

struct RicohModel {
    std::string_view name;  // the bus file's model = ...
    std::string_view vendor, product, revision;
    int code;               // 81 or 82
};

std::span<const RicohModel> RicohModels();

class RicohRecorder final : public EmuDevice {
public:
    static constexpr uint16_t kLeadingFill = 3;
    static constexpr uint16_t kTrailingFill = 2;

    RicohRecorder(const RicohModel& model, InquiryIdentity id, RecorderCore core);

    EmuResult Execute(const EmuCommand& cmd, const CancelSignal& cancel) override;
    RecorderCore& core() { return core_; }

private:
    bool m81() const { return model_.code == 81; }
    bool writesAtOnce() const;
    EmuResult ModeSense(const EmuCommand& cmd);
    EmuResult ModeSelect(const EmuCommand& cmd);
    EmuResult TrackInfo(const EmuCommand& cmd);
    EmuResult NextWritable(const EmuCommand& cmd);
    EmuResult VendorWrite(const EmuCommand& cmd);
    EmuResult Write10(const EmuCommand& cmd);
    EmuResult CueSheet(const EmuCommand& cmd);
    EmuResult Fixation(const EmuCommand& cmd);
    EmuResult ReadToc(const EmuCommand& cmd);
    EmuResult ReadCapacity(const EmuCommand& cmd);
    EmuResult SubChannel(const EmuCommand& cmd);
    EmuResult Read(const EmuCommand& cmd, uint32_t lba, uint32_t count, bool audio);
    EmuResult StartStop(const EmuCommand& cmd);
    uint8_t DiscState() const;
    int32_t TaoStart(TrackMode mode) const;

    const RicohModel& model_;
    InquiryIdentity id_;
    RecorderCore core_;
    uint32_t blockLength_ = 2048;
    uint8_t form_ = 0x10;      // model 81 page 0x22 byte 2 (sector form)
    uint8_t readForm_ = 0x10;  // model 81 page 0x23 byte 2
    uint8_t audioFlags_ = 0;   // model 81 page 0x22 byte 4
    uint8_t speed_ = 0x21;     // model 81 page 0x22 byte 5, model 82 page 0x31 byte 3
    bool testWrite_ = false;
    std::string nextIsrc_;
    std::string catalog_;
    std::vector<uint8_t> staging_;
};

// Keys: model (a name of RicohModels(), default the first, cr1420c),
// vendor, product, revision, and the recorder core's keys.
Result<std::unique_ptr<EmuDevice>> MakeRicohRecorder(const DeviceSpec& spec);

}  // namespace hblx

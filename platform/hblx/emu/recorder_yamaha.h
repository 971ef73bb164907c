// An emulated recorder of the Yamaha command set on the recorder core:
// write parameters in page 0x31 (speed, test write; the header's medium
// type and device-specific byte are the drive's disc status, which must
// come back as reported) and, on the models that write at once, page 0x32
// (the at-once mode); a track at once opened by the vendor write-track
// 0xE6 with its mode code and written by WRITE(10) at sector 0, ended by
// SYNCHRONIZE CACHE; disc at once from a cue sheet of 8-byte items (0xEA)
// followed by 0xE6, the whole disc with its gaps through WRITE(10) in the
// block length of each part's data form; next writable address 0xE2,
// track information 0xE5, fixation 0xE9, eject 0xE7; READ TOC in the
// standard and the session form (control 0xC0), READ SUB-CHANNEL with the
// drive's own format 0xF0, the vendor INQUIRY (control 0x80) with the
// buffer size, READ(10) at the block length and the audio read 0xD8.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hblx/emu/device_entry.h"
#include "platform/hblx/emu/inquiry.h"
#include "platform/hblx/emu/recorder_core.h"

namespace hblx {

struct YamahaModel {
    std::string_view name;  // the bus file's model = ...
    std::string_view vendor, product, revision;
    bool atOnce;            // takes page 0x32 and cue sheets
    uint8_t fastestWrite;   // page 0x31 speed field: 1 double, 2 quadruple
};

std::span<const YamahaModel> YamahaModels();

class YamahaRecorder final : public EmuDevice {
public:
    // The drive's buffer, reported in 2,048-byte units by its own INQUIRY.
    static constexpr uint32_t kBufferUnits = 256;

    YamahaRecorder(const YamahaModel& model, InquiryIdentity id, RecorderCore core);

    EmuResult Execute(const EmuCommand& cmd, const CancelSignal& cancel) override;
    RecorderCore& core() { return core_; }

private:
    uint8_t Status() const;
    EmuResult Inquiry(const EmuCommand& cmd);
    EmuResult ModeSense(const EmuCommand& cmd);
    EmuResult ModeSelect(const EmuCommand& cmd);
    EmuResult WriteTrack(const EmuCommand& cmd);
    EmuResult Write10(const EmuCommand& cmd);
    EmuResult CueSheet(const EmuCommand& cmd);
    EmuResult NextWritable(const EmuCommand& cmd);
    EmuResult TrackInfo(const EmuCommand& cmd);
    EmuResult ReadToc(const EmuCommand& cmd);
    EmuResult SubChannel(const EmuCommand& cmd);

    const YamahaModel& model_;
    InquiryIdentity id_;
    RecorderCore core_;
    uint32_t blockLength_ = 2048;
    uint8_t speed_ = 1;         // page 0x31 byte 3, high nibble
    bool test_ = false;         // page 0x31 byte 3 bit 0
    uint8_t atOnceMode_ = 0;    // page 0x32 byte 3: 0 track at once, 4 disc at once
    bool trackMixed_ = false;   // the open track takes XA forms by their sub-headers
    uint32_t trackBlock_ = 0;   // the open track's block length
    bool runStarted_ = false;   // the write-track command of a run at once came
    // Disc at once: from which address on the blocks are of which data form.
    std::vector<std::pair<int32_t, uint8_t>> forms_;
    std::vector<uint8_t> staging_;
};

// Keys: model (a name of YamahaModels(), default the first, cdr100),
// vendor, product, revision, and the recorder core's keys.
Result<std::unique_ptr<EmuDevice>> MakeYamahaRecorder(const DeviceSpec& spec);

}  // namespace hblx

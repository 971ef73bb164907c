// An emulated recorder of the Matsushita command set on the recorder core:
// write parameters in pages 0x20 (speed, tray state), 0x21 (catalog
// number), 0x22 (ISRC of a track), 0x23 (test write, opening) and 0x24
// (disc type and two values of the drive's own); a track at once opened by
// the vendor 0xE2 with its data form and number and written by WRITE(10)
// at sector 0, ended by SYNCHRONIZE CACHE; disc at once from a cue sheet of
// 8-byte items (0xE6) with the gaps sent as blocks of their form; vendor
// track information 0xE9 (next writable address, track descriptors, length
// entries), fixation 0xE3, repair 0x5F, READ TOC (raw and short), READ
// CAPACITY, READ SUB-CHANNEL, READ(6) at the block length and the audio
// read 0xD4. Every block it takes is a track's form without the header:
// the drive builds whole sectors itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hblx/emu/device_entry.h"
#include "platform/hblx/emu/inquiry.h"
#include "platform/hblx/emu/recorder_core.h"

namespace hblx {

struct MatsushitaModel {
    std::string_view name;  // the bus file's model = ...
    std::string_view vendor, product, revision;
};

std::span<const MatsushitaModel> MatsushitaModels();

class MatsushitaRecorder final : public EmuDevice {
public:
    // The two values of page 0x24 this drive reports and takes back.
    static constexpr uint32_t kValue1 = 0, kValue2 = 0x00000300;

    MatsushitaRecorder(const MatsushitaModel& model, InquiryIdentity id, RecorderCore core);

    EmuResult Execute(const EmuCommand& cmd, const CancelSignal& cancel) override;
    RecorderCore& core() { return core_; }

private:
    EmuResult ModeSense(const EmuCommand& cmd);
    EmuResult ModeSelect(const EmuCommand& cmd);
    EmuResult OpenTrack(const EmuCommand& cmd);
    EmuResult Write10(const EmuCommand& cmd);
    EmuResult CueSheet(const EmuCommand& cmd);
    EmuResult Fixation(const EmuCommand& cmd);
    EmuResult TrackInfo(const EmuCommand& cmd);
    EmuResult ReadToc(const EmuCommand& cmd);
    int32_t NextWritable() const;
    int32_t TaoStart(TrackMode mode) const;

    InquiryIdentity id_;
    RecorderCore core_;
    uint32_t blockLength_ = 2048;
    uint8_t speed_ = 2;          // page 0x20 byte 2
    bool test_ = false;          // page 0x23 byte 3 bit 1
    bool opening_ = false;       // page 0x23 byte 3 bit 0
    uint8_t discType_ = 0;       // page 0x24 byte 2
    std::string catalog_;
    std::pair<uint8_t, std::string> isrc_;  // page 0x22: the track and its ISRC
    uint32_t trackBlock_ = 0;    // the open track's block length
    // Disc at once: from which address on the blocks are of which form.
    std::vector<std::pair<int32_t, uint8_t>> forms_;
    std::vector<uint8_t> staging_;
};

// Keys: model (a name of MatsushitaModels(), default the first, cw7501),
// vendor, product, revision, and the recorder core's keys.
Result<std::unique_ptr<EmuDevice>> MakeMatsushitaRecorder(const DeviceSpec& spec);

}  // namespace hblx

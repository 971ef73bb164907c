// An emulated recorder of the Mitsumi command set on the recorder core,
// track at once only: write parameters in pages 0x21 (CD-ROM XA), 0x22
// (test write, mixed forms, the track's kind) and 0x23 (speed), each with
// the block length in its block descriptor; a track opened by the vendor
// 0xE0 with its length and mode code and ended by the drive once that many
// sectors came through the vendor write 0xE1; next writable address 0xE3,
// track information 0xE5 (track count in BCD), session information 0xEB,
// buffer information 0xEE, fixation 0xE2; READ TOC in its raw form, READ
// CAPACITY, READ SUB-CHANNEL and READ(10) at the block length.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/hblx/emu/device_entry.h"
#include "platform/hblx/emu/inquiry.h"
#include "platform/hblx/emu/recorder_core.h"

namespace hblx {

struct MitsumiModel {
    std::string_view name;  // the bus file's model = ...
    std::string_view vendor, product, revision;
};

std::span<const MitsumiModel> MitsumiModels();

class MitsumiRecorder final : public EmuDevice {
public:
    static constexpr uint32_t kBufferBytes = 1 << 20;

    MitsumiRecorder(const MitsumiModel& model, InquiryIdentity id, RecorderCore core);

    EmuResult Execute(const EmuCommand& cmd, const CancelSignal& cancel) override;
    RecorderCore& core() { return core_; }

private:
    EmuResult ModeSense(const EmuCommand& cmd);
    EmuResult ModeSelect(const EmuCommand& cmd);
    EmuResult OpenTrack(const EmuCommand& cmd);
    EmuResult VendorWrite(const EmuCommand& cmd);
    EmuResult NextWritable(const EmuCommand& cmd);
    EmuResult TrackInfo(const EmuCommand& cmd);
    EmuResult SessionInfo(const EmuCommand& cmd);
    EmuResult ReadToc(const EmuCommand& cmd);
    int32_t TaoStart(TrackMode mode) const;

    InquiryIdentity id_;
    RecorderCore core_;
    uint32_t blockLength_ = 2048;
    bool xa_ = false;          // page 0x21 byte 5 bit 5
    uint8_t kind_ = 0x01;      // page 0x22 byte 3: 4 audio, 1 Mode 1, 2 Mode 2
    bool mixed_ = false;       // page 0x22 byte 3 bit 3: forms packed by their sub-headers
    bool testWrite_ = false;   // page 0x22 byte 3 bit 4
    uint8_t speed_ = 1;        // page 0x23 bytes 2-3: 0 single, 1 double
    uint32_t trackBlock_ = 0;  // the block length the open track was opened with
    int32_t declared_ = 0;     // the open track's length, from 0xE0
    int32_t received_ = 0;
    std::vector<uint8_t> staging_;
};

// Keys: model (a name of MitsumiModels(), default the first, cr2200),
// vendor, product, revision, and the recorder core's keys.
Result<std::unique_ptr<EmuDevice>> MakeMitsumiRecorder(const DeviceSpec& spec);

}  // namespace hblx

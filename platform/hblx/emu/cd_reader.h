// An emulated CD-ROM reader (peripheral type 5) holding a medium: the
// standard commands a source drive gets (TEST UNIT READY, REQUEST SENSE,
// INQUIRY, READ CAPACITY, READ(6)/(10), SEEK(6)/(10), READ TOC, READ
// SUB-CHANNEL, MODE SENSE/SELECT, PLAY AUDIO(10)/(12)/MSF, PAUSE/RESUME,
// START STOP UNIT, PREVENT/ALLOW MEDIUM REMOVAL) and the digital-audio reads
// of its model (0xD8, 0xD4 in two lengths, READ CD 0xBE).
//
// Play (audio_play.h) runs on no clock: the position moves on by the play
// step each time READ SUB-CHANNEL reports it, and by what StepPlay is given.
#pragma once

#include <memory>
#include <optional>

#include "platform/hblx/emu/audio_play.h"
#include "platform/hblx/emu/cd_reader_models.h"
#include "platform/hblx/emu/cd_reader_pages.h"
#include "platform/hblx/emu/device_entry.h"
#include "platform/hblx/emu/inquiry.h"
#include "platform/hblx/emu/medium.h"
#include "platform/hblx/emu/unit_state.h"

namespace hblx {

class CdReader final : public EmuDevice {
public:
    static constexpr uint32_t kDefaultPlayStep = 75;  // a second of audio per position read

    CdReader(const ReaderModel& model, InquiryIdentity id, std::optional<Medium> medium, uint32_t playStep);

    EmuResult Execute(const EmuCommand& cmd, const CancelSignal& cancel) override;

    // A disc put in (or taken out, with none) from outside, as a user with
    // the tray would: the next command sees the medium change.
    void ChangeMedium(std::optional<Medium> medium);
    void StepPlay(uint32_t sectors);
    const std::optional<Medium>& medium() const { return medium_; }

private:
    EmuResult ReadCapacity(const EmuCommand& cmd);
    EmuResult ReadBlocks(const EmuCommand& cmd, uint32_t lba, uint32_t count);
    EmuResult ReadAudio(const EmuCommand& cmd, uint32_t lba, uint32_t count, uint8_t sectorType, uint8_t fields);
    EmuResult Seek(const EmuCommand& cmd, uint32_t lba);
    EmuResult StartStop(const EmuCommand& cmd);
    EmuResult SubChannel(const EmuCommand& cmd);
    void SetPresence();

    const ReaderModel& model_;
    InquiryIdentity id_;
    std::optional<Medium> medium_;
    bool trayOpen_ = false;
    bool prevent_ = false;
    UnitState unit_;
    ReaderPages pages_;
    AudioPlay play_;
};

// Keys: model (a name of cd_reader_models.cpp, default generic), vendor,
// product, revision (instead of the model's), medium (a .iso, .cue or
// .orvmedium file, or empty for no disc; default empty), play_step (sectors
// the play position moves on at each position read, default 75).
Result<std::unique_ptr<EmuDevice>> MakeReader(const DeviceSpec& spec);

}  // namespace hblx

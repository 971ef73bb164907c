// Audio play of an emulated CD drive, as SCSI-2 and MMC describe it: PLAY
// AUDIO(10), PLAY AUDIO(12) and PLAY AUDIO MSF start a play of the disc's
// audio, PAUSE/RESUME holds and resumes it, and READ SUB-CHANNEL reports
// the position with the audio status (a completed play once, then no
// status). Readers and the recorders that play audio share it.
//
// Play runs on no clock: while playing, the position moves on by the play
// step each time a position is reported, and by what Step is given, so
// tests see the same positions every run.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/hblx/emu/device.h"
#include "platform/hblx/emu/medium.h"

namespace hblx {

class AudioPlay {
public:
    explicit AudioPlay(uint32_t step) : step_(step) {}

    // The play commands; nothing for any other opcode.
    std::optional<EmuResult> Execute(const EmuCommand& cmd, const Medium& medium);
    // READ SUB-CHANNEL at the play's position, with its audio status.
    EmuResult SubChannel(const EmuCommand& cmd, const Medium& medium);

    void Step(uint32_t sectors);
    // The motor stops, the tray opens, a seek or a read moves the head.
    void Stop() { state_ = State::Idle; }
    int32_t position() const { return position_; }
    void set_position(int32_t p) { position_ = p; }
    bool playing() const { return state_ == State::Playing; }

private:
    enum class State : uint8_t { Idle, Playing, Paused, Completed };
    EmuResult Start(const Medium& m, int64_t start, int64_t end);

    uint32_t step_;
    State state_ = State::Idle;
    int32_t position_ = 0;
    int32_t end_ = 0;
};

}  // namespace hblx

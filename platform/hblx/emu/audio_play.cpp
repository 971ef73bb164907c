/*
 * Keeps one play as a state, a head position and an end address that is itself not played. Execute
 * turns each play command into a start and an end for Start, which checks them against the medium
 * before it changes anything, so a refused play leaves the current one as it was. Step moves the
 * position towards the end.
 */
#include "platform/hblx/emu/audio_play.h"

#include "platform/hblx/emu/bytes.h"
#include "platform/hblx/emu/cd_reader_toc.h"
#include "platform/hblx/emu/scsi_opcodes.h"

namespace hblx {
namespace {

constexpr SenseCode kIllegalModeForTrack{0x05, 0x64, 0x00};
constexpr SenseCode kSequenceError{0x05, 0x2C, 0x00};

}  // namespace

std::optional<EmuResult> AudioPlay::Execute(const EmuCommand& cmd, const Medium& medium) {
    const auto& c = cmd.cdb;
    switch (cmd.opcode()) {
    case op::kPlayAudio10: {
        const int32_t start = int32_t(GetBE32(c, 2));
        // The end is summed in 64 bits: start 0x7FFFFFFF with length 1 would overflow int32_t, but
        // here reaches the lead-out check intact.
        return Start(medium, start, int64_t(start) + GetBE16(c, 7));
    }
    case op::kPlayAudio12: {
        const int32_t start = int32_t(GetBE32(c, 2));
        return Start(medium, start, int64_t(start) + GetBE32(c, 6));
    }
    case op::kPlayAudioMsf: {
        // FF FF FF as the start: from where the head is.
        const bool current = GetU8(c, 3) == 0xFF && GetU8(c, 4) == 0xFF && GetU8(c, 5) == 0xFF;
        const int32_t start = current ? position_ : MsfToAddress({GetU8(c, 3), GetU8(c, 4), GetU8(c, 5)});
        const int32_t end = MsfToAddress({GetU8(c, 6), GetU8(c, 7), GetU8(c, 8)});
        if (start > end) return EmuResult::Check(sense::kInvalidFieldInCdb);
        return Start(medium, start, end);
    }
    case op::kPauseResume:
        if (state_ != State::Playing && state_ != State::Paused) return EmuResult::Check(kSequenceError);
        state_ = GetU8(c, 8) & 0x01 ? State::Playing : State::Paused;
        return EmuResult{};
    default: break;
    }
    return std::nullopt;
}

EmuResult AudioPlay::Start(const Medium& m, int64_t start, int64_t end) {
    if (start == end) return EmuResult{};  // a length of zero plays nothing and is no error
    if (start < -kMsfOffset || end > m.leadOut()) return EmuResult::Check(sense::kLbaOutOfRange);
    const MediumTrack* t = m.TrackAt(int32_t(start));
    if (!t && !m.tracks.empty() && start < m.tracks.front().pregapStart) t = &m.tracks.front();
    if (!t) return EmuResult::Check(sense::kLbaOutOfRange);
    if (!t->audio()) return EmuResult::Check(kIllegalModeForTrack);
    position_ = int32_t(start);
    end_ = int32_t(end);
    state_ = State::Playing;
    return EmuResult{};
}

void AudioPlay::Step(uint32_t sectors) {
    if (state_ != State::Playing) return;
    // With end 110 and 10 sectors, position 100 completes the play, while 99 moves to 109 and
    // keeps playing.
    if (int64_t(position_) + sectors >= end_) {
        position_ = end_;
        state_ = State::Completed;
    } else {
        position_ += int32_t(sectors);
    }
}

EmuResult AudioPlay::SubChannel(const EmuCommand& cmd, const Medium& medium) {
    // Indexed by State, so the order must follow the enum.
    static constexpr uint8_t kStatus[] = {kAudioNoStatus, kAudioPlaying, kAudioPaused, kAudioCompleted};
    EmuResult r = AnswerSubChannel(cmd, medium, position_, kStatus[uint8_t(state_)]);
    if (r.targetStatus != HBLX_TARGET_GOOD) return r;
    // A completed play is reported once.
    if (state_ == State::Completed) state_ = State::Idle;
    // Stepping after the answer is built and Completed is cleared lets a play that ends here still
    // be reported as completed by the next successful call.
    if (GetU8(cmd.cdb, 3) == 1 && GetU8(cmd.cdb, 2) & 0x40) Step(step_);
    return r;
}

}  // namespace hblx

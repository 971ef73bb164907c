// What every emulated unit shares besides its command set: the queue of unit
// attentions and the not-ready state, and the answers that follow from them
// (the check condition in front of a command, REQUEST SENSE).
//
// SCSI-2 7.1: INQUIRY and REQUEST SENSE are answered whatever the state;
// any other command first reports a queued unit attention (one per command),
// then a not-ready condition.
#pragma once

#include <deque>
#include <optional>

#include "platform/hblx/emu/device.h"

namespace hblx {

class UnitState {
public:
    void QueueAttention(SenseCode code);
    void SetNotReady(SenseCode code) { notReady_ = code; }
    void SetReady() { notReady_.reset(); }
    bool ready() const { return !notReady_; }
    size_t pendingAttentions() const { return attentions_.size(); }

    // A check condition the command must end with before the device looks at
    // it, if any. Takes the unit attention it reports.
    std::optional<EmuResult> Gate(const EmuCommand& cmd);
    // REQUEST SENSE (0x03): the queued attention, else the not-ready code,
    // else no sense; cut to the allocation length.
    EmuResult AnswerRequestSense(const EmuCommand& cmd);

private:
    std::deque<SenseCode> attentions_;
    std::optional<SenseCode> notReady_;
};

}  // namespace hblx

/*
 * Gate and AnswerRequestSense draw on one attention queue, so a code reported by either is gone
 * for the other.
 */
#include "platform/hblx/emu/unit_state.h"

#include "platform/hblx/emu/bytes.h"
#include "platform/hblx/emu/scsi_opcodes.h"

namespace hblx {
namespace {
// Attentions that pile up while no one asks are not worth more than a few.
constexpr size_t kMaxAttentions = 8;
}  // namespace

void UnitState::QueueAttention(SenseCode code) {
    // With eight waiting, a new code is dropped and the oldest survive.
    if (attentions_.size() < kMaxAttentions) attentions_.push_back(code);
}

std::optional<EmuResult> UnitState::Gate(const EmuCommand& cmd) {
    // Returning before the queue is touched leaves the attention for AnswerRequestSense to report.
    if (cmd.opcode() == op::kInquiry || cmd.opcode() == op::kRequestSense) return std::nullopt;
    if (!attentions_.empty()) {
        SenseCode c = attentions_.front();
        attentions_.pop_front();
        return EmuResult::Check(c);
    }
    // Unlike an attention, this code is not consumed; it stays until SetReady clears it.
    if (notReady_) return EmuResult::Check(*notReady_);
    return std::nullopt;
}

EmuResult UnitState::AnswerRequestSense(const EmuCommand& cmd) {
    SenseCode c = sense::kNoSense;
    if (!attentions_.empty()) {
        c = attentions_.front();
        attentions_.pop_front();
    } else if (notReady_) {
        c = *notReady_;
    }
    return AnswerData(cmd, BuildSense(c), GetU8(cmd.cdb, 4));
}

}  // namespace hblx

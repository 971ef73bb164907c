/*
 * Builds the outcomes that devices return and moves data-in bytes into the block's buffer. Each
 * failure starts from the default complete result and changes just the fields that differ.
 * AnswerData cuts an answer to its allocation length before PutDataIn copies it, so an over-run
 * can arise only from what is left after that cut.
 */
#include "platform/hblx/emu/device.h"

#include <algorithm>
#include <cstring>

namespace hblx {

EmuResult EmuResult::Check(SenseCode code) {
    EmuResult r;
    r.requestStatus = HBLX_ERROR;
    r.targetStatus = HBLX_TARGET_CHECK;
    auto bytes = BuildSense(code);
    // The result keeps the first 16 bytes of the sense that was built.
    std::copy_n(bytes.begin(), r.sense.size(), r.sense.begin());
    return r;
}

EmuResult EmuResult::Host(uint8_t hostStatus) {
    EmuResult r;
    r.requestStatus = HBLX_ERROR;
    r.hostStatus = hostStatus;
    return r;
}

EmuResult EmuResult::Aborted() {
    EmuResult r;
    r.requestStatus = HBLX_ABORTED;
    return r;
}

void PutDataIn(const EmuCommand& cmd, EmuResult& result, std::span<const uint8_t> answer) {
    size_t n = std::min(answer.size(), cmd.dataIn.size());
    if (n) std::memcpy(cmd.dataIn.data(), answer.data(), n);
    result.transferred = uint32_t(n);
    // An earlier error is kept. With 36 bytes for a room of 20, 20 are copied and counted, and the
    // block ends with a data run.
    if (answer.size() > cmd.dataIn.size() && result.requestStatus == HBLX_COMPLETE) {
        result.requestStatus = HBLX_ERROR;
        result.hostStatus = HBLX_HOST_DATA_RUN;
    }
}

namespace {

bool MovesBlocks(uint8_t opcode) {
    switch (opcode) {
    case 0x08: case 0x28: case 0xA8:  // READ (6), (10), (12)
    case 0xBE: case 0xB9:             // READ CD, READ CD MSF
    case 0xD4: case 0xD5: case 0xD8:  // vendor CD-DA reads
        return true;
    default: return false;
    }
}

}  // namespace

void EndShortBlockTransfer(const EmuCommand& cmd, EmuResult& result) {
    if (result.requestStatus != HBLX_COMPLETE || result.transferred >= cmd.dataIn.size() || !MovesBlocks(cmd.opcode()))
        return;
    result.requestStatus = HBLX_ERROR;
    result.hostStatus = HBLX_HOST_DATA_RUN;
}

EmuResult AnswerData(const EmuCommand& cmd, std::span<const uint8_t> data, size_t allocationLength) {
    EmuResult r;
    PutDataIn(cmd, r, data.first(std::min(allocationLength, data.size())));
    return r;
}

}  // namespace hblx

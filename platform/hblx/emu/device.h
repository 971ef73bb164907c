// The device interface of the bus: what sits at an adapter, target and LUN.
// Emulated devices and the Linux SG_IO back end both implement it. A device
// gets the command bytes with its data, and answers the block's outcome:
// request status, host status, target status, sense and the bytes moved.
//
// A device is driven by its own bus worker only, one command at a time, so
// implementations need no locking of their own.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/hblx/emu/cancel.h"
#include "platform/hblx/emu/sense.h"
#include "platform/hblx/hblx32.h"

namespace hblx {

struct EmuCommand {
    std::span<const uint8_t> cdb;
    // Room for data-in: the block's buffer when it asks for data in, else empty.
    std::span<uint8_t> dataIn;
    // Data-out bytes: the block's buffer when it sends data out, else empty.
    std::span<const uint8_t> dataOut;
    // The caller's limit from the block, 0 when not given. Emulated devices
    // need none: an abort ends them at once.
    uint32_t timeoutSeconds = 0;

    uint8_t opcode() const { return cdb.empty() ? 0 : cdb[0]; }
};

struct EmuResult {
    uint8_t requestStatus = HBLX_COMPLETE;
    uint8_t hostStatus = HBLX_HOST_OK;
    uint8_t targetStatus = HBLX_TARGET_GOOD;
    std::array<uint8_t, 16> sense{};
    uint32_t transferred = 0;  // bytes moved in the data phase

    static EmuResult Check(SenseCode code);
    static EmuResult Host(uint8_t hostStatus);
    static EmuResult Aborted();
    SenseCode senseCode() const { return ParseSense(sense.data(), sense.size()); }
};

// Moves a device's data-in answer into the command's buffer. A short answer
// is fine (fewer bytes, still complete); an answer longer than the room the
// block gave is an over-run, as an adapter would report it.
void PutDataIn(const EmuCommand& cmd, EmuResult& result, std::span<const uint8_t> answer);
// A read of a counted number of blocks (READ, the CD reads) that brought
// fewer bytes than the block's data length ends with a data under-run rather
// than complete: the caller's buffer is not what it asked for. Commands with
// an allocation length may answer less, as usual.
void EndShortBlockTransfer(const EmuCommand& cmd, EmuResult& result);
// A complete answer of `data` cut to the CDB's allocation length.
EmuResult AnswerData(const EmuCommand& cmd, std::span<const uint8_t> data, size_t allocationLength);

class EmuDevice {
public:
    virtual ~EmuDevice() = default;
    // `cancel` is raised when the block is aborted while it runs; a device
    // that waits on something must give up then.
    virtual EmuResult Execute(const EmuCommand& cmd, const CancelSignal& cancel) = 0;
    // True when every command ends without waiting on anything outside
    // (the emulated devices): the bus may then run it on the submitting
    // thread. A device that waits on a kernel or a clock answers false.
    virtual bool EndsAtOnce() const { return true; }
};

}  // namespace hblx

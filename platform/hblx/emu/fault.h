// Fault injection: rules that make chosen commands fail or stall instead of
// reaching the device. A rule picks commands by device, by opcode and by the
// block range of a READ or WRITE (6, 10, 12), and fires on the nth such
// command or on the next n; then it does one thing: end the command with a
// check condition, end it with a host (transport) status, delay it, or hold
// it until it is aborted.
//
// Not thread-safe on its own: the bus calls it under its lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/hblx/emu/device_entry.h"
#include "platform/hblx/emu/sense.h"

namespace hblx {

struct FaultRule {
    enum class Action : uint8_t { CheckCondition, HostStatus, Delay, Hold };

    // Which commands: -1 (or no LBA range) matches every one.
    int adapter = -1;
    int target = -1;
    int lun = -1;
    int opcode = -1;
    bool byLba = false;     // only READ/WRITE whose blocks meet [firstLba, lastLba]
    uint32_t firstLba = 0;
    uint32_t lastLba = 0;

    // When: the rule lets `skip` matching commands pass, then fires on the
    // next `times` of them (0: on every one from then on).
    uint32_t skip = 0;
    uint32_t times = 1;

    Action action = Action::CheckCondition;
    SenseCode sense;            // CheckCondition
    uint8_t hostStatus = 0;     // HostStatus
    uint32_t delayMs = 0;       // Delay: then the command runs as usual

    static FaultRule Check(SenseCode code) { FaultRule r; r.action = Action::CheckCondition; r.sense = code; return r; }
    static FaultRule Host(uint8_t status) { FaultRule r; r.action = Action::HostStatus; r.hostStatus = status; return r; }
    static FaultRule Delay(uint32_t ms) { FaultRule r; r.action = Action::Delay; r.delayMs = ms; return r; }
    static FaultRule Hold() { FaultRule r; r.action = Action::Hold; return r; }

    FaultRule& On(DeviceAddress a) { adapter = a.adapter; target = a.target; lun = a.lun; return *this; }
    FaultRule& Opcode(uint8_t op) { opcode = op; return *this; }
    FaultRule& Lba(uint32_t first, uint32_t last) { byLba = true; firstLba = first; lastLba = last; return *this; }
    FaultRule& Nth(uint32_t n) { skip = n ? n - 1 : 0; times = 1; return *this; }
    FaultRule& Next(uint32_t n) { skip = 0; times = n; return *this; }
    FaultRule& Always() { times = 0; return *this; }
};

// The blocks a READ or WRITE (6, 10, 12) touches, first and count.
struct BlockRange {
    uint32_t first = 0;
    uint32_t count = 0;
};
std::optional<BlockRange> ReadWriteRange(std::span<const uint8_t> cdb);

class FaultTable {
public:
    int Add(const FaultRule& rule);
    bool Remove(int id);
    void Clear() { rules_.clear(); }
    // The rule that fires for this command, counting it against every rule it
    // matches; the first rule added wins when several fire.
    std::optional<FaultRule> Match(DeviceAddress address, std::span<const uint8_t> cdb);

private:
    struct Entry {
        int id;
        FaultRule rule;
        uint32_t seen = 0;   // matching commands so far
        uint32_t fired = 0;
    };
    std::vector<Entry> rules_;
    int nextId_ = 1;
};

}  // namespace hblx

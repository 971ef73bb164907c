// The log of the commands the bus ran: one entry per command that reached a
// device (or a fault rule in front of it), in the order they finished, with
// the outcome the block was given. Tests read it to see what a driver sent.
//
// Not thread-safe on its own: the bus calls it under its lock.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/hblx/emu/device_entry.h"
#include "platform/hblx/emu/sense.h"

namespace hblx {

struct LogEntry {
    DeviceAddress address;
    uint8_t opcode = 0;
    std::vector<uint8_t> cdb;
    uint32_t dataLength = 0;   // the block's data length
    uint32_t transferred = 0;  // bytes actually moved
    uint8_t requestStatus = 0;
    uint8_t hostStatus = 0;
    uint8_t targetStatus = 0;
    SenseCode sense;           // meaningful with a check condition
    bool faulted = false;      // a fault rule decided the outcome
};

class CommandLog {
public:
    // A long recording sends many thousands of commands; the oldest go first.
    static constexpr size_t kCapacity = 65536;

    void Add(LogEntry entry) {
        if (entries_.size() == kCapacity) entries_.pop_front();
        entries_.push_back(std::move(entry));
    }
    std::vector<LogEntry> Snapshot() const { return {entries_.begin(), entries_.end()}; }
    void Clear() { entries_.clear(); }

private:
    std::deque<LogEntry> entries_;
};

}  // namespace hblx

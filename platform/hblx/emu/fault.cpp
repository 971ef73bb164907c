/*
 * Decides which fault rule, if any, fires for a command. Match tests the rules in the order they
 * were added, using ReadWriteRange for those limited to blocks, and updates their counters as it
 * goes.
 */
#include "platform/hblx/emu/fault.h"

#include <algorithm>

#include "platform/hblx/emu/bytes.h"

namespace hblx {

std::optional<BlockRange> ReadWriteRange(std::span<const uint8_t> cdb) {
    switch (GetU8(cdb, 0)) {
    case 0x08:  // READ(6)
    case 0x0A: {  // WRITE(6): 21-bit LBA, 0 blocks means 256
        uint32_t n = GetU8(cdb, 4);
        return BlockRange{GetBE24(cdb, 1) & 0x1FFFFF, n ? n : 256};
    }
    case 0x28:  // READ(10)
    case 0x2A:  // WRITE(10)
        return BlockRange{GetBE32(cdb, 2), GetBE16(cdb, 7)};
    case 0xA8:  // READ(12)
    case 0xAA:  // WRITE(12)
        return BlockRange{GetBE32(cdb, 2), GetBE32(cdb, 6)};
    default:
        return std::nullopt;
    }
}

int FaultTable::Add(const FaultRule& rule) {
    rules_.push_back(Entry{nextId_, rule});
    // Ids only count up, and Clear does not reset them, so an old id does not come to name a newer
    // rule.
    return nextId_++;
}

bool FaultTable::Remove(int id) {
    auto it = std::find_if(rules_.begin(), rules_.end(), [&](const Entry& e) { return e.id == id; });
    if (it == rules_.end()) return false;
    rules_.erase(it);
    return true;
}

static bool Matches(const FaultRule& r, DeviceAddress a, std::span<const uint8_t> cdb) {
    if (r.adapter >= 0 && r.adapter != a.adapter) return false;
    if (r.target >= 0 && r.target != a.target) return false;
    if (r.lun >= 0 && r.lun != a.lun) return false;
    if (r.opcode >= 0 && r.opcode != GetU8(cdb, 0)) return false;
    if (r.byLba) {
        auto range = ReadWriteRange(cdb);
        if (!range) return false;
        // A transfer of no blocks still addresses its first block.
        uint64_t first = range->first;
        uint64_t last = first + (range->count ? range->count - 1 : 0);
        // Both ranges include their ends: a read of 8 blocks at 100 covers 100 to 107 and meets a
        // rule for 107 to 200.
        if (last < r.firstLba || first > r.lastLba) return false;
    }
    return true;
}

std::optional<FaultRule> FaultTable::Match(DeviceAddress address, std::span<const uint8_t> cdb) {
    std::optional<FaultRule> chosen;
    for (Entry& e : rules_) {
        if (!Matches(e.rule, address, cdb)) continue;
        ++e.seen;
        // A later rule still counts the command as seen after another has fired, but does not use
        // up one of its own times. With Nth(3), skip is 2, so the commands seen first and second
        // pass and the third fires.
        if (chosen || e.seen <= e.rule.skip) continue;
        if (e.rule.times != 0 && e.fired >= e.rule.times) continue;
        ++e.fired;
        chosen = e.rule;
    }
    return chosen;
}

}  // namespace hblx

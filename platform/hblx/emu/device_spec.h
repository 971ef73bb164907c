// One device as the bus file describes it: its address, its type and the
// keys that belong to that type, still as text. The factory for the type
// reads and checks those keys when it makes the device.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/hblx/emu/result.h"

namespace hblx {

struct DeviceAddress {
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    auto operator<=>(const DeviceAddress&) const = default;
};

struct DeviceSpec {
    std::string origin;  // the bus file's name, for messages
    int line = 0;        // line of the section that describes the device
    std::string type;
    DeviceAddress address;
    std::map<std::string, std::string> keys;  // the type's own keys

    const std::string* Find(const std::string& key) const {
        auto it = keys.find(key);
        return it == keys.end() ? nullptr : &it->second;
    }
    // "file:line: type: message", the form every bus-file error takes.
    Error Fault(std::string_view message) const {
        return Fail(origin + ":" + std::to_string(line) + ": " + type + ": " + std::string(message));
    }
};

// A decimal number no greater than `max`; nothing else (no sign, no spaces).
Result<uint64_t> ParseNumber(std::string_view text, uint64_t max);

}  // namespace hblx

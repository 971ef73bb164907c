// One device as the bus file describes it: its address, its type and the
// keys that belong to that type, still as text. The factory for the type
// reads and checks those keys when it makes the device.
#pragma once

#include <cstdint>
#include <map>
#include <span>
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

// The entry of `models` (each with a `name`) that the spec's model key
// names, or `fallback` without the key; an unknown name is an error that
// lists the known ones.
template <class Model>
Result<const Model*> PickModel(const DeviceSpec& spec, std::span<const Model> models, std::string_view fallback) {
    const std::string* key = spec.Find("model");
    const std::string_view name = key ? std::string_view(*key) : fallback;
    std::string known;
    for (const Model& m : models) {
        if (m.name == name) return &m;
        known += (known.empty() ? "" : ", ") + std::string(m.name);
    }
    return spec.Fault("unknown model \"" + std::string(name) + "\" (known: " + known + ")");
}

// A decimal number no greater than `max`; nothing else (no sign, no spaces).
Result<uint64_t> ParseNumber(std::string_view text, uint64_t max);

}  // namespace hblx

// The details the about box shows on request: the engine's name, version
// and module path, the recorders of the engine's built-in table and whether
// the virtual device driver is loaded (it never is on this platform).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/include/zor_device_records.h"

namespace orv {

struct EngineVersion {
    std::string name;
    std::uint32_t major = 0, minor = 0, build = 0;
    std::string modulePath;
};

std::string BuildAboutDetails(const EngineVersion& version, const std::vector<RecorderEntry>& table,
                              std::optional<std::array<int, 3>> driverVersion);

}  // namespace orv

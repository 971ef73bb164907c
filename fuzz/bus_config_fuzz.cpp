// The bus file of the emulated SCSI bus, whole and as added devices.
#include <string_view>

#include "platform/hblx/bus_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    hblx::ParseBusConfig(text, "fuzz");
    hblx::ParseBusConfig(text, "fuzz", hblx::ConfigScope::Devices);
    return 0;
}

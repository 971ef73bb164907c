// Builds the bus a bus file describes: the devices of its [device] sections
// and, with sg = auto, the real devices the kernel offers.
#pragma once

#include <memory>

#include "platform/hblx/bus_config.h"
#include "platform/hblx/emu/bus.h"

namespace hblx {

Result<std::unique_ptr<Bus>> BuildBus(const BusConfig& config);
// Adds the devices of `config` to a bus that exists; on an error the devices
// added before it stay.
Status AddDevices(Bus& bus, const BusConfig& config);

}  // namespace hblx

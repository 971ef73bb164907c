/*
 * Turns a parsed bus file into a Bus in a fixed order: real sg devices are placed first, because
 * their adapters help decide the bus size, then the configured devices are attached, then the real
 * ones are opened and attached. A configured device that fails ends the whole build, while a real
 * one that fails is reported on stderr and left off.
 */
#include "platform/hblx/bus_setup.h"

#include <algorithm>
#include <cstdio>

#include "platform/hblx/device_factory.h"
#include "platform/hblx/sg_device.h"

namespace hblx {

Status AddDevices(Bus& bus, const BusConfig& config) {
    for (const DeviceSpec& spec : config.devices) {
        auto devices = MakeDevices(spec);
        if (!devices) return Fail(devices.error());
        for (PlacedDevice& d : devices.value())
            if (auto s = bus.Attach(d.address, std::move(d.device)); !s) return spec.Fault(s.error());
    }
    return Status::Ok();
}

Result<std::unique_ptr<Bus>> BuildBus(const BusConfig& config) {
    std::vector<SgPlacement> real;
    unsigned adapters = config.adapters;
    if (config.sgAuto) {
        std::vector<std::string> left;
        real = PlaceSgDevices(ScanSgDevices(left), config.adapters, config.targets, left);
        // Devices the user may not open are common and not a fault of the file.
        for (const std::string& note : left) std::fprintf(stderr, "wnhblx32: %s (not on the bus)\n", note.c_str());
        // Adapters count from 0, so a device on adapter 2 needs a bus of 3; Attach refuses an
        // adapter at or beyond the count.
        for (const SgPlacement& p : real) adapters = std::max(adapters, unsigned(p.address.adapter) + 1);
    }
    auto bus = std::make_unique<Bus>(adapters, config.targets);
    if (auto s = AddDevices(*bus, config); !s) return Fail(s.error());
    for (const SgPlacement& p : real) {
        auto device = OpenSgDevice(p.path);
        Status s = device ? bus->Attach(p.address, std::move(device.value())) : Status(Fail(device.error()));
        if (!s) std::fprintf(stderr, "wnhblx32: %s: %s (not on the bus)\n", p.path.c_str(), s.error().c_str());
    }
    return bus;
}

}  // namespace hblx

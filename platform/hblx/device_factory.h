// The device types a bus file can name, each with the keys it takes and the
// function that makes it. A new emulated device is one file with its maker
// and one line in the table in device_factory.cpp.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/hblx/emu/changer.h"
#include "platform/hblx/emu/device.h"
#include "platform/hblx/emu/device_entry.h"

namespace hblx {

using DeviceMaker = Result<std::unique_ptr<EmuDevice>> (*)(const DeviceSpec&);
// A type whose spec makes several devices (a changer and its units).
using GroupMaker = Result<std::vector<PlacedDevice>> (*)(const DeviceSpec&);

struct DeviceType {
    std::string_view name;
    std::span<const std::string_view> keys;  // besides adapter, target, lun, type
    DeviceMaker make;
    GroupMaker makeGroup = nullptr;  // instead of make
};

const DeviceType* FindDeviceType(std::string_view name);
std::span<const DeviceType> DeviceTypes();
// The device at the spec's own address (of a group, the first).
Result<std::unique_ptr<EmuDevice>> MakeDevice(const DeviceSpec& spec);
// Every device the spec makes, each with its address.
Result<std::vector<PlacedDevice>> MakeDevices(const DeviceSpec& spec);

}  // namespace hblx

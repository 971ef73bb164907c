// The bus file: which host adapters there are and which device sits at each
// target and LUN. A plain text file of sections:
//
//   # comments start a line with # or ;
//   [bus]                 optional, at most once
//   adapters = 1          host adapters (default: the highest used + 1)
//   targets = 8           8 or 16 targets per adapter
//   sg = auto             add every /dev/sg* device on adapters of its own
//
//   [device]              one per device
//   adapter = 0           default 0
//   target = 1
//   lun = 0               0-7, default 0
//   type = disk           a type of device_factory.cpp, then that type's keys
//   path = /srv/disk.img
//
// Parsing is strict: an unknown section or key, a key twice, a bad number, a
// missing target or type, or two devices at one address is an error that
// names the file and line. The file is found through ORV_SCSI_BUS, else
// $XDG_CONFIG_HOME/orvpro/scsi-bus.conf; without either the embedded default
// is used.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/hblx/emu/device_entry.h"

namespace hblx {

struct BusConfig {
    unsigned adapters = 0;
    unsigned targets = 8;
    bool sgAuto = false;
    std::vector<DeviceSpec> devices;
};

enum class ConfigScope {
    WholeBus,  // a bus file
    Devices,   // [device] sections to add to a bus that exists
};

Result<BusConfig> ParseBusConfig(std::string_view text, std::string_view origin,
                                 ConfigScope scope = ConfigScope::WholeBus);

struct BusSource {
    std::string origin;  // the file's path, or "(embedded default)"
    std::string text;
};

extern const std::string_view kDefaultBusText;

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string ConfigHome();
// A path of a bus file with a leading $XDG_CONFIG_HOME replaced by ConfigHome().
std::string ExpandConfigHome(std::string_view path);
// Reads the bus file the environment names, or the default.
Result<BusSource> LocateBusFile();

}  // namespace hblx

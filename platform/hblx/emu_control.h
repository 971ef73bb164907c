// Control of the emulated bus for tests, exported by libwnhblx32.so beside
// its two entry points. A test that links the library reaches, through
// these, the very bus that the engine's dlopen of the same file uses.
//
// Bus texts use the bus-file format of bus_config.h. Calls that can fail
// answer an empty string on success and the reason otherwise. Thread-safe;
// ResetBus and ReloadBus must not be called from a posting routine.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/hblx/emu/command_log.h"
#include "platform/hblx/emu/fault.h"
#include "platform/hblx/hblx32.h"

namespace hblx::control {

// Replaces the bus with one built from `busText`; the blocks still
// outstanding on the old one end aborted. A bad text leaves the library
// unusable, as a bad bus file does, until the next reset.
HBLX_API std::string ResetBus(const std::string& busText);
// Builds the bus again as the library does when it is loaded: from the
// file the environment names, else the embedded default.
HBLX_API std::string ReloadBus();
// Adds the [device] sections of `devicesText` to the bus.
HBLX_API std::string AddDevices(const std::string& devicesText);
HBLX_API bool RemoveDevice(DeviceAddress address);

HBLX_API std::vector<LogEntry> CommandLog();
HBLX_API void ClearCommandLog();

// Answers the rule's id for RemoveFault.
HBLX_API int AddFault(const FaultRule& rule);
HBLX_API bool RemoveFault(int id);
HBLX_API void ClearFaults();

// In stepping mode the outcomes of asynchronous blocks wait until stepped;
// leaving it delivers them all.
HBLX_API void SetStepping(bool on);
HBLX_API bool Step();
HBLX_API size_t StepAll();
HBLX_API size_t Parked();
HBLX_API bool WaitParked(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace hblx::control

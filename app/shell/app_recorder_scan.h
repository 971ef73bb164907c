// The scan for recorders: asks the engine for the recorders on the bus,
// selects the only one found or lets the user choose among several, reads
// the selected recorder's capabilities and names it in the status bar.
// Runs once after the splash and again for Select CD-Writer.
#pragma once

#include <string>
#include <vector>

#include "engine/include/zor_device_records.h"
#include "engine/include/zor_types.h"

namespace orv {

class COrvProApp;

inline constexpr unsigned kIddSelectWriter = 144;
inline constexpr unsigned kStrNoWritersFound = 61560;
inline constexpr unsigned kStrScanningBus = 61561;

// What the scan needs of the windows and the engine.
class RecorderScanHooks {
public:
    virtual ~RecorderScanHooks() = default;
    virtual EngineError ScanDrv(EngineHandle h, RecorderEntry* entries, uint32_t* count) = 0;
    virtual EngineError SelectDrv(EngineHandle h, const RecorderEntry& entry) = 0;
    virtual EngineError DeselectDrv(EngineHandle h) = 0;
    virtual EngineError GetDrvCapabilities(EngineHandle h, DriveCaps* caps) = 0;
    // The wait box over the disabled main window; Hold keeps the thread
    // for the given time with the box showing.
    virtual void BeginWait(const std::string& text) = 0;
    virtual void SetWaitText(const std::string& text) = 0;
    virtual void Hold(unsigned ms) = 0;
    virtual void EndWait() = 0;
    // The "Select the CD-Writer" dialog over these lines; the chosen index
    // or -1 for Cancel.
    virtual int ChooseRecorder(const std::vector<std::string>& lines) = 0;
};

// "%s (%d,%d,%d)": display name, host adapter, target, LUN.
std::string RecorderLine(const RecorderEntry& entry);

void ScanForRecorders(COrvProApp& app, RecorderScanHooks& hooks);

}  // namespace orv

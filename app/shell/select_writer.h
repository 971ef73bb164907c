// The "Select the CD-Writer" dialog's data and answers, the recorder scan's
// engine side and the Select CD-Writer command.
//
// SelectWriterChoices is what the dialog window shows and asks: one line per
// recorder found, the first one selected, OK (or a double-click) ends the
// dialog only with a line selected. EngineRecorderScanHooks gives the scan
// the engine's exports and the engine's clock for the 1,000 ms hold; the
// windows add the wait box and the dialog. User-interface thread only.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/shell/app_recorder_scan.h"

namespace orv {

class COrvProApp;

inline constexpr unsigned kStrSelectWriterCaption = 61562;
inline constexpr unsigned kStrFoundWriter = 61563;

class SelectWriterChoices {
public:
    explicit SelectWriterChoices(std::vector<std::string> lines) : m_lines(std::move(lines)) {}

    const std::vector<std::string>& Lines() const { return m_lines; }
    // Opening: the line to select, the first one (-1 when there is none).
    int OnInitDialog() const { return m_lines.empty() ? -1 : 0; }
    // OK or a double-click with `selected` the list's selection: true ends
    // the dialog with that line chosen; without a selection nothing happens.
    bool OnOk(int selected);
    // The chosen index, -1 until OK ended the dialog.
    int Chosen() const { return m_chosen; }

private:
    std::vector<std::string> m_lines;
    int m_chosen = -1;
};

// The index of the recorder at the same host adapter, target and LUN as
// `entry`, or -1. A rescan refills the table, so a recorder chosen earlier
// is found again by its address, never by its old index.
int FindRecorderByAddress(std::span<const RecorderEntry> table, const RecorderEntry& entry);

// Runs the dialog window over the choices; answers kIdOk or kIdCancel.
using SelectWriterRunner = std::function<int(SelectWriterChoices&)>;

// Dialog 144 over the lines: the chosen index, or -1 for Cancel.
int ChooseRecorderLine(const std::vector<std::string>& lines, const SelectWriterRunner& run);

// The scan's engine calls and hold; the wait box and the dialog are the
// windows'.
class EngineRecorderScanHooks : public RecorderScanHooks {
public:
    EngineError ScanDrv(EngineHandle h, RecorderEntry* entries, uint32_t* count) override;
    EngineError SelectDrv(EngineHandle h, const RecorderEntry& entry) override;
    EngineError DeselectDrv(EngineHandle h) override;
    EngineError GetDrvCapabilities(EngineHandle h, DriveCaps* caps) override;
    // Holds the thread on the engine's clock; no window messages are handled.
    void Hold(unsigned ms) override;
};

// What Select CD-Writer does around the scan: the CD deck closes, and the
// General page, while it has a window, refills its speed list. Their owners
// install them; an empty one is skipped (no deck open, no page).
struct SelectWriterCommandHooks {
    std::function<void()> closeDeck;
    std::function<void()> fillSpeedList;
};
void InstallSelectWriterCommandHooks(SelectWriterCommandHooks hooks);

// The Select CD-Writer command: close the deck, scan, refill the speeds.
void OnSelectCdWriter(COrvProApp& app);

}  // namespace orv

/*
 * Lets the user pick a CD recorder from a modal list, finds a recorder again by its bus address,
 * and forwards the scan's drive calls to the Zor engine. The menu command works through hooks kept
 * in one shared variable, so they must be installed before it runs or those steps are skipped.
 */
#include "app/shell/select_writer.h"

#include "app/framework/dialog_services.h"
#include "app/shell/app.h"
#include "engine/core/clock.h"
#include "engine/include/zor_recorder.h"

namespace orv {
namespace {

SelectWriterCommandHooks g_commandHooks;

}  // namespace

bool SelectWriterChoices::OnOk(int selected) {
    // With three lines, 0 to 2 pass; -1 or 3 is refused and m_chosen keeps its value.
    if (selected < 0 || selected >= static_cast<int>(m_lines.size())) return false;
    m_chosen = selected;
    return true;
}

int FindRecorderByAddress(std::span<const RecorderEntry> table, const RecorderEntry& entry) {
    // Only the address counts, so entries differing in other fields still match; the first match
    // wins.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].hostAdapter == entry.hostAdapter && table[i].target == entry.target && table[i].lun == entry.lun)
            return static_cast<int>(i);
    return -1;
}

int ChooseRecorderLine(const std::vector<std::string>& lines, const SelectWriterRunner& run) {
    SelectWriterChoices choices(lines);
    // An empty runner counts as Cancel, giving -1.
    const int end = DoModalDialog(kIddSelectWriter, [&] { return run ? run(choices) : kIdCancel; });
    return end == kIdOk ? choices.Chosen() : -1;
}

EngineError EngineRecorderScanHooks::ScanDrv(EngineHandle h, RecorderEntry* entries, uint32_t* count) {
    return ZorScanDrv(h, entries, count);
}

EngineError EngineRecorderScanHooks::SelectDrv(EngineHandle h, const RecorderEntry& entry) {
    return ZorSelectDrv(h, &entry);
}

EngineError EngineRecorderScanHooks::DeselectDrv(EngineHandle h) { return ZorDeselectDrv(h); }

EngineError EngineRecorderScanHooks::GetDrvCapabilities(EngineHandle h, DriveCaps* caps) {
    return ZorGetDrvCapabilities(h, caps);
}

void EngineRecorderScanHooks::Hold(unsigned ms) { GetClock().SleepMs(ms); }

void InstallSelectWriterCommandHooks(SelectWriterCommandHooks hooks) {
    g_commandHooks = std::move(hooks);
}

void OnSelectCdWriter(COrvProApp& app) {
    // The deck holds the recorder's medium; it lets go before a new
    // recorder may be chosen.
    if (g_commandHooks.closeDeck) g_commandHooks.closeDeck();
    if (app.Host()) app.Host()->ScanForRecorders();
    // Comes after the scan, which may change the recorder.
    if (g_commandHooks.fillSpeedList) g_commandHooks.fillSpeedList();
}

}  // namespace orv

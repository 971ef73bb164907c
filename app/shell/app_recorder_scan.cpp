/*
 * Rebuilds the recorder table and then takes one of four paths: scan error, one recorder, several,
 * or none. The table, index, selected flag and name all live in the application, and the paths
 * update them to match what the engine has selected. Each path closes the wait box before it opens
 * a message or the chooser, and deselects the old recorder before selecting another. All paths
 * meet at the end, where the capabilities are read and the status bar is set.
 */
#include "app/shell/app_recorder_scan.h"

#include <cstring>
#include <optional>

#include "app/framework/string_table.h"
#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/shell/select_writer.h"
#include "app/workflow/report_engine_error.h"
#include "app/workflow/ui_services.h"

namespace orv {

std::string RecorderLine(const RecorderEntry& e) {
    // The name ends at its first NUL or at the end of the array. Adapter 0, target 3 and LUN 0 add
    // " (0,3,0)" to it.
    const std::string name(e.displayName, strnlen(e.displayName, sizeof e.displayName));
    return name + " (" + std::to_string(e.hostAdapter) + "," + std::to_string(e.target) + "," +
           std::to_string(e.lun) + ")";
}

void ScanForRecorders(COrvProApp& app, RecorderScanHooks& hooks) {
    const std::string noDriver = LoadString(kStrNoDriverSelected);
    std::optional<RecorderEntry> previous;
    // The entry is copied before the table is cleared. Its index alone would not do, since the new
    // scan may list the same recorder at another place.
    if (app.m_bRecorderSelected && app.m_nRecorder >= 0 && app.m_nRecorder < static_cast<int>(app.m_recorders.size()))
        previous = app.m_recorders[static_cast<std::size_t>(app.m_nRecorder)];
    app.m_recorders.fill(RecorderEntry{});
    // Goes in as the table's capacity and comes back as the engine's count.
    auto count = static_cast<uint32_t>(app.m_recorders.size());
    hooks.BeginWait(LoadString(kStrScanningBus));
    const EngineError scan = hooks.ScanDrv(app.m_hEngine, app.m_recorders.data(), &count);
    // The engine may count more than the table holds.
    const std::size_t found = std::min<std::size_t>(count, app.m_recorders.size());
    app.m_nRecorders = static_cast<int>(found);

    if (scan != 0) {
        hooks.EndWait();
        ReportEngineError(scan);
    } else if (found == 1) {
        const std::string line = RecorderLine(app.m_recorders[0]);
        hooks.SetWaitText(line);
        // The only recorder is taken without asking, so the box shows its line for a second before
        // the selection starts.
        hooks.Hold(1000);
        hooks.DeselectDrv(app.m_hEngine);
        const EngineError select = hooks.SelectDrv(app.m_hEngine, app.m_recorders[0]);
        hooks.EndWait();
        // The index and flag are set only once the engine has accepted the recorder. The previous
        // one is already deselected, so a failure leaves none selected.
        if (select == 0) {
            app.m_nRecorder = 0;
            app.m_bRecorderSelected = 1;
            app.m_strRecorderName = line;
        } else {
            app.m_bRecorderSelected = 0;
            app.m_strRecorderName = noDriver;
            ReportEngineError(select);
        }
    } else if (found > 1) {
        hooks.EndWait();
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < found; ++i) lines.push_back(RecorderLine(app.m_recorders[i]));
        const int chosen = hooks.ChooseRecorder(lines);
        if (chosen >= 0 && chosen < static_cast<int>(found)) {
            hooks.DeselectDrv(app.m_hEngine);
            if (hooks.SelectDrv(app.m_hEngine, app.m_recorders[static_cast<std::size_t>(chosen)]) == 0) {
                app.m_strRecorderName = lines[static_cast<std::size_t>(chosen)];
                app.m_bRecorderSelected = 1;
                app.m_nRecorder = chosen;
            } else {
                app.m_strRecorderName = noDriver;
                app.m_bRecorderSelected = 0;
            }
        } else if (previous) {
            // Cancel keeps the earlier recorder: its place in the new table.
            const int at = FindRecorderByAddress(std::span(app.m_recorders.data(), found), *previous);
            // The search covers just the found entries, so cleared ones behind them cannot match.
            // The engine's selection was not touched on this path, so only the index has to
            // follow: a recorder that moved from place 2 to place 0 gets index 0, and its name
            // stays.
            if (at >= 0) {
                app.m_nRecorder = at;
            } else {
                // It has left the bus: nothing is selected any more.
                hooks.DeselectDrv(app.m_hEngine);
                app.m_nRecorder = 0;
                app.m_bRecorderSelected = 0;
                app.m_strRecorderName = noDriver;
            }
        }
    } else {
        hooks.EndWait();
        hooks.DeselectDrv(app.m_hEngine);
        app.m_strRecorderName = noDriver;
        app.m_bRecorderSelected = 0;
        ShowMessage(LoadString(kStrNoWritersFound), {}, MsgButtons::Ok, MsgIcon::Information);
    }

    // Cleared first, so that a failed query does not leave the figures of an earlier recorder.
    app.m_driveCaps = DriveCaps{};
    // testWrite is read only after a successful query, otherwise the cleared value could switch
    // the test off. A drive that can test leaves the project's setting as it is.
    if (hooks.GetDrvCapabilities(app.m_hEngine, &app.m_driveCaps) == 0 &&
        app.m_driveCaps.identity.testWrite == 0 && app.Document())
        app.Document()->Project().m_bTestBeforeWrite = 0;
    if (app.Host()) app.Host()->SetRecorderPane(app.m_strRecorderName);
}

}  // namespace orv

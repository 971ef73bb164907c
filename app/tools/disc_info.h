// Disc Info and Tools: a property sheet about the disc in the selected
// CD-Writer (its summary, sessions and tracks, and the tools that act on
// the listed tracks) and about the CD-Writer itself.
//
// These are the toolkit-free models of the sheet's pages and dialogs: what
// each control shows and whether it is enabled. The windows show them and
// forward the user's actions; tests drive them directly.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/include/zor_device_records.h"
#include "engine/include/zor_types.h"

namespace orv {

class COrvProApp;

inline constexpr unsigned kIddDiscInfoPage = 153;
inline constexpr unsigned kIddWriterInfoPage = 152;
inline constexpr unsigned kIddCloseSession = 157;
inline constexpr unsigned kIddWaitBox = 138;

inline constexpr const char* kTextSheetCaption = "Orvale Pro 95";
inline constexpr const char* kTextNotSupported = "Not supported";
inline constexpr const char* kTextSupported = "Supported";
inline constexpr const char* kTextCloseSessionDone = "Close session successfully completed.";
inline constexpr const char* kTextRecoverFailed = "Failed recovering track %02d.";
inline constexpr const char* kTextRecoverDone = "All damaged tracks have been succesfully recovered.";

// The data both pages and the tools share.
struct CDiscInfoSheet {
    DiscInfo disc{};
    std::array<SessionInfo, 50> sessions{};
    DriveCaps caps{};
};

// One line of the session and track list; `track` points into the sheet.
struct DiscInfoLine {
    std::string text;
    const TrackEntry* track = nullptr;
};

// The "Close Session" dialog.
struct CCloseSessionDlg {
    static constexpr const char* kEntries[4] = {"CD-DA", "CD-ROM", "CD-ROM XA", "CD-I"};
    static constexpr int kTypes[4] = {1, 2, 4, 3};  // CloseSessionType of each entry
    int entry = 1;
    int lowSpace = 0;
    bool closeDisc = false;
    bool closeDiscEnabled = true;
    void Init() {
        closeDisc = lowSpace != 0;
        closeDiscEnabled = lowSpace == 0;
    }
};
// Runs the dialog window: kIdOk with the entry and check box chosen, or
// kIdCancel.
using CloseSessionRunner = std::function<int(CCloseSessionDlg&)>;
void InstallCloseSessionRunner(CloseSessionRunner runner);

class CDiscInfoPage {
public:
    enum Field { kDiscType, kSessions, kTracks, kWritability, kFree, kTotal, kUpc, kBarcode, kFieldCount };

    CDiscInfoPage(COrvProApp& app, CDiscInfoSheet& sheet) : m_app(app), m_sheet(sheet) {}

    // Initialisation; the window then runs OnRefresh once it is on screen.
    void OnInitDialog();
    void OnRefresh();
    void OnEject();
    // After the window's selection changed `selected` (one flag per line).
    void OnSelChange();
    // Track Info and Compare Track act on the one selected track.
    void OnTrackInfo();
    void OnCompareTrack();
    void OnReadTrack();
    // True when the page is to refresh (a close was attempted).
    bool OnCloseSession();
    void OnRecover();

    // The selected track, when exactly one track line is selected.
    const TrackEntry* SelectedTrack() const;

    std::array<std::string, kFieldCount> fields;
    bool labelsEnabled = false;
    std::vector<DiscInfoLine> lines;
    std::vector<bool> selected;
    std::string ejectText;
    bool readEnabled = false, infoEnabled = false, compareEnabled = false;
    bool closeEnabled = false, recoverEnabled = false;
    // Asks the window to redraw between lines and while waiting.
    std::function<void()> pump;
    // The sheet's window, disabled while tracks are read.
    std::function<void(bool)> enableSheet;

private:
    void Pump() const;
    COrvProApp& m_app;
    CDiscInfoSheet& m_sheet;
    int m_damaged = 0;
};

// Runs the sheet's window over the shared records; the window makes the
// pages' models and runs their initialisation.
using DiscInfoSheetRunner = std::function<void(COrvProApp&, CDiscInfoSheet&)>;
void InstallDiscInfoSheetRunner(DiscInfoSheetRunner runner);
// The menu command: the sheet, modal, for one run.
void ShowDiscInfoAndTools(COrvProApp& app);

// The CD-Writer page's fifteen fields, in order: product, vendor, revision,
// SCSI address, read mode, read speeds, read UPC and ISRC, bar code, disc
// formats, write speeds, write test, cache size, track at once, disc at
// once, write UPC and ISRC. All empty (and the error shown) when the
// capabilities cannot be read.
std::array<std::string, 15> WriterInfoFields(COrvProApp& app, CDiscInfoSheet& sheet);

// Disc Info and Tools' mode and length columns.
std::string TrackModeText(std::int32_t mode);
// The default entry of the Close Session list for the disc.
int CloseSessionDefaultEntry(const CDiscInfoSheet& sheet);
bool CloseSessionLowSpace(const DiscInfo& disc);

}  // namespace orv

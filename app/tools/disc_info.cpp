/*
 * Reads a disc's summary, sessions and tracks through the engine into one shared CDiscInfoSheet,
 * and derives from it the list lines, the field texts and which track tools are enabled. The track
 * pointers of the lines lead back into the sheet's sessions, and the selection flags run parallel
 * to the lines and decide what the tools work on. The capabilities must be read before a refresh,
 * since the barcode fields, recovery and audio reading depend on them. Dialogs are reached through
 * installed runners; without one, Close Session counts as cancelled.
 */
#include "app/tools/disc_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/framework/dialog_services.h"
#include "app/shell/app.h"
#include "app/shell/format_helpers.h"
#include "app/tools/tool_files.h"
#include "app/tools/track_info.h"
#include "app/tools/track_reader.h"
#include "app/workflow/progress_dialogs.h"
#include "app/workflow/report_engine_error.h"
#include "app/workflow/ui_services.h"
#include "app/workflow/write_checks.h"
#include "app/workflow/write_strings.h"
#include "engine/include/zor_record.h"
#include "engine/include/zor_recorder.h"

namespace orv {
namespace {

CloseSessionRunner g_closeRunner;
DiscInfoSheetRunner g_sheetRunner;

bool ReadsDigitalAudio(const DriveCaps& caps) { return (caps.identity.audioCaps & kAudioReadsDigital) != 0; }

std::string Num(const char* format, long v) {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// A negative count is shown as 0; cast to unsigned as it stands, -1 would become 4,294,967,295.
std::string Sectors(std::int32_t n, int style) {
    std::string out;
    FormatSectors(uint32_t(std::max(0, n)), style, out);
    return out;
}

// Lists the speeds whose bits are set, each followed by a space: a mask of 11 (1 + 2 + 8) gives
// "1x 2x 4x ". Other bits are ignored, and a mask of 0 gives an empty text.
std::string SpeedText(std::int32_t mask) {
    std::string out;
    const std::pair<int, const char*> speeds[] = {{1, "1x"}, {2, "2x"}, {8, "4x"}, {32, "6x"}};
    for (const auto& [bit, text] : speeds)
        if (mask & bit) out += std::string(text) + " ";
    return out;
}

const char* Supported(bool yes) { return yes ? kTextSupported : kTextNotSupported; }

}  // namespace

void InstallCloseSessionRunner(CloseSessionRunner runner) { g_closeRunner = std::move(runner); }
void InstallDiscInfoSheetRunner(DiscInfoSheetRunner runner) { g_sheetRunner = std::move(runner); }

void ShowDiscInfoAndTools(COrvProApp& app) {
    // The records live as long as the sheet: the list points into them.
    auto sheet = std::make_unique<CDiscInfoSheet>();
    DoModalDialog(kIddDiscInfoPage, [&] {
        if (g_sheetRunner) g_sheetRunner(app, *sheet);
        return kIdOk;
    });
}

std::string TrackModeText(std::int32_t mode) {
    switch (mode) {
    case 0: return "Audio";
    case 1: return "CD-ROM (Mode1)";
    case 2: return "CD-ROM XA (Mode2)";
    case 3: return "CD-ROM XA (Mode2 mx)";
    case 4: return "CD-ROM XA (Mode2 f1)";
    case 5: return "CD-ROM XA (Mode2 f2)";
    default: return "(unknown track)";
    }
}

void CDiscInfoPage::Pump() const {
    if (pump) pump();
}

void CDiscInfoPage::OnInitDialog() {
    m_sheet.caps = DriveCaps{};
    ZorGetDrvCapabilities(m_app.m_hEngine, &m_sheet.caps);
    ejectText = m_sheet.caps.trayLoads == 1 ? "&Tray" : "Ejec&t";
    readEnabled = compareEnabled = infoEnabled = false;
    recoverEnabled = false;
}

void CDiscInfoPage::OnRefresh() {
    readEnabled = recoverEnabled = compareEnabled = infoEnabled = closeEnabled = false;
    fields = {};
    // The lines must go before the session records are reset further down, because they point into
    // them. The pump that follows lets the window show the emptied list before the wait for the
    // disc.
    lines.clear();
    selected.clear();
    m_damaged = 0;
    Pump();
    {
        WaitCursorScope wait;
        if (!WaitForDiscReady(m_app)) return;
    }
    const EngineHandle handle = m_app.m_hEngine;
    m_sheet.disc = DiscInfo{};
    if (EngineError e = ZorDiscInfo(handle, &m_sheet.disc)) {
        labelsEnabled = false;
        Pump();
        ReportEngineError(e);
        return;
    }
    labelsEnabled = true;
    const DiscInfo& d = m_sheet.disc;
    switch (d.discType) {
    case 0: fields[kDiscType] = "Blank"; break;
    case 1: fields[kDiscType] = "CD-DA or CD-ROM"; break;
    case 2: fields[kDiscType] = "CD-i"; break;
    case 3: fields[kDiscType] = "CD-ROM XA"; break;
    default: break;
    }
    fields[kSessions] = Num("%lu", long(uint32_t(d.sessions)));
    fields[kTracks] = Num("%lu", long(uint32_t(d.tracks)));
    fields[kWritability] = d.recordable == 1 ? "Gold recordable" : "Non-recordable";
    fields[kFree] = Sectors(d.freeSectors, 5);
    fields[kTotal] = Sectors(d.totalSectors, 5);

    const DriveCaps& caps = m_sheet.caps;
    const bool readsUpc = (caps.identity.subcodeCaps & kSubcodeReadsUpc) != 0;
    const bool readsBarcode = caps.identity.readsBarcode == 1;
    fields[kUpc] = fields[kBarcode] = kTextNotSupported;
    if (readsUpc || readsBarcode) {
        // Both buffers start zeroed and get a final zero after the call, so they end within their
        // 32 bytes whatever the engine wrote. One call fetches both texts, and each is shown only
        // if the drive reports that it can read it.
        char catalog[32] = {}, barcode[32] = {};
        static_assert(sizeof catalog >= ZOR_CATALOG_SIZE && sizeof barcode >= ZOR_BARCODE_SIZE);
        {
            WaitCursorScope wait;
            ZorGetUPCBarcode(handle, catalog, barcode);
        }
        catalog[sizeof catalog - 1] = barcode[sizeof barcode - 1] = 0;
        if (readsUpc) fields[kUpc] = catalog;
        if (readsBarcode) fields[kBarcode] = barcode;
    }

    // The sheet holds 50 sessions and a session 100 tracks, whatever the
    // drive reports.
    const int sessions = std::clamp(int32_t{d.sessions}, 0, kMaxToolSessions);
    bool lastHasTracks = false;
    for (int k = 1; k <= sessions; ++k) {
        SessionInfo& s = m_sheet.sessions[size_t(k - 1)];
        // The record is cleared first so that nothing of an earlier disc stays in it. A session
        // that cannot be read is reported and gets no line, and the loop goes on with the next;
        // lastHasTracks then keeps the value of the last session that was read.
        s = SessionInfo{};
        s.session = k;
        EngineError e;
        {
            WaitCursorScope wait;
            e = ZorSessionInfo(handle, &s);
        }
        if (e != 0) {
            ReportEngineError(e);
            continue;
        }
        const int tracks = std::clamp(int32_t{s.tracks}, 0, kMaxSessionTracks);
        lastHasTracks = tracks > 0;
        if (tracks == 0) {
            // A session without tracks still gets a line with its number, but with a null track,
            // which the selection code has to check for.
            lines.push_back({"\t" + Num("%02lu", k), nullptr});
            selected.assign(lines.size(), false);
            selected.back() = true;
            Pump();
        }
        for (int i = 0; i < tracks; ++i) {
            const TrackEntry& t = s.track[i];
            std::string text = "\t" + (i == 0 ? Num("%02lu", k) : std::string());
            text += "\t" + Num("%02lu", long(uint32_t(t.trackNumber)));
            text += "\t" + TrackModeText(t.mode);
            text += "\t" + Num("%06ld", t.startSector);
            text += "\t" + Sectors(t.lengthSectors, t.mode == ::kTrackAudio ? 4 : 3);
            // The pointer stays good while lines are added because the sessions live in a fixed
            // array in the sheet, not in a growing vector.
            lines.push_back({text, &t});
            // Each new line becomes the only selected one, so the last line of the list is left
            // selected when the loop ends and OnSelChange sets the buttons for it.
            selected.assign(lines.size(), false);
            selected.back() = true;
            if (t.state == ::kTrackDamaged) ++m_damaged;
            Pump();
        }
    }
    if (m_damaged > 0 && m_sheet.caps.identity.familyFlag2 == 1) recoverEnabled = true;
    // Closing needs a recordable disc whose last session read has tracks; on a disc with no
    // sessions the button stays off.
    if (d.recordable == 1) closeEnabled = lastHasTracks;
    OnSelChange();
}

void CDiscInfoPage::OnEject() {
    WaitCursorScope wait;
    ZorMoveMedium(m_app.m_hEngine, 0);
}

// Counts the selected audio and data tracks and sets the buttons from the two counts. A line
// without a track is deselected unless it is the only line. Reading is allowed as soon as one data
// track is selected, even on a drive that cannot read digital audio, as OnReadTrack drops the
// audio tracks there: one data and two audio tracks enable it, two audio tracks alone do not.
void CDiscInfoPage::OnSelChange() {
    selected.resize(lines.size(), false);
    int audio = 0, data = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!selected[i]) continue;
        if (!lines[i].track) {
            if (lines.size() > 1) selected[i] = false;
            continue;
        }
        ++(lines[i].track->mode == ::kTrackAudio ? audio : data);
    }
    const int tracks = audio + data;
    readEnabled = tracks > 0 && (data > 0 || ReadsDigitalAudio(m_sheet.caps));
    infoEnabled = tracks == 1;
    compareEnabled = tracks == 1 && data == 1;
}

const TrackEntry* CDiscInfoPage::SelectedTrack() const {
    const TrackEntry* found = nullptr;
    for (size_t i = 0; i < lines.size() && i < selected.size(); ++i) {
        if (!selected[i] || !lines[i].track) continue;
        // A second selected track makes the choice ambiguous, so the result is null, as with none
        // selected.
        if (found) return nullptr;
        found = lines[i].track;
    }
    return found;
}

void CDiscInfoPage::OnTrackInfo() {
    if (const TrackEntry* t = SelectedTrack()) RunTrackInfo(m_app, m_sheet.caps, *t);
}

void CDiscInfoPage::OnCompareTrack() {
    const TrackEntry* t = SelectedTrack();
    if (t && t->mode != ::kTrackAudio) RunTrackCompare(m_app, m_sheet.caps, *t);
}

void CDiscInfoPage::OnReadTrack() {
    std::array<int, 99> flags{};
    bool any = false;
    const bool digital = ReadsDigitalAudio(m_sheet.caps);
    for (size_t i = 0; i < lines.size() && i < selected.size(); ++i) {
        const TrackEntry* t = lines[i].track;
        // Track numbers from 1 to 99 map to flags 0 to 98, so track 12 sets flags[11]; numbers
        // outside that range would write past the array and are passed over.
        if (!selected[i] || !t || t->trackNumber < 1 || t->trackNumber > 99) continue;
        if (t->mode == ::kTrackAudio && !digital) {
            // The line is deselected in the model as well, so that the window can show which
            // tracks were left out.
            selected[i] = false;
            continue;
        }
        flags[size_t(t->trackNumber - 1)] = 1;
        any = true;
    }
    if (any) ReadTracksToFiles(m_app, flags.data(), {}, true, {}, enableSheet);
}

// Judges by the first track of the first session: audio gives entry 0, the mixed and form tracks
// entry 2, and other modes or an empty session entry 1. A disc of the CD-DA or CD-ROM type never
// gets entry 2; a form 1 track there gives entry 1.
int CloseSessionDefaultEntry(const CDiscInfoSheet& sheet) {
    int entry = 1;
    if (sheet.sessions[0].tracks > 0) {
        switch (sheet.sessions[0].track[0].mode) {
        case ::kTrackAudio: entry = 0; break;
        case ::kTrackMode2Mixed:
        case ::kTrackForm1:
        case ::kTrackForm2: entry = 2; break;
        default: entry = 1; break;
        }
    }
    if (sheet.disc.discType == kDiscCdDaOrRom && entry >= 2) entry = 1;
    return entry;
}

// The limit falls once the disc has two sessions: 9,000 free sectors are low with one session but
// not with two. A count equal to the limit is not low.
bool CloseSessionLowSpace(const DiscInfo& disc) {
    return disc.freeSectors < (disc.sessions < 2 ? 11775 : 7275);
}

bool CDiscInfoPage::OnCloseSession() {
    CCloseSessionDlg dlg;
    dlg.entry = CloseSessionDefaultEntry(m_sheet);
    dlg.lowSpace = CloseSessionLowSpace(m_sheet.disc) ? 1 : 0;
    // Init must follow lowSpace: with little space it ticks the "close disc" box and locks it,
    // otherwise it leaves the box clear and free to change.
    dlg.Init();
    const int end = DoModalDialog(kIddCloseSession, [&] { return g_closeRunner ? g_closeRunner(dlg) : kIdCancel; });
    if (end != kIdOk) return false;

    const EngineHandle handle = m_app.m_hEngine;
    // The list order is not the order of the type values: entry 2 gives type 4 and entry 3 gives
    // type 3.
    const int type = CCloseSessionDlg::kTypes[std::clamp(dlg.entry, 0, 3)];
    ProgressBlock& block = m_app.m_progress;
    block = ProgressBlock{};
    block.callback = [](ProgressBlock*) -> int32_t {
        PumpMessages();
        return 0;
    };
    std::unique_ptr<ProgressModel> wait(CreateProgressDialog(kIddWaitBox));
    wait->label = kTextClosingSession;
    wait->Update();
    // The low byte of the result decides on a second attempt: 170 or 202 there runs the close
    // again with the disc flag at 1, and that result replaces the first one.
    EngineError e = ZorCloseSession(handle, type, dlg.closeDisc ? 1 : 0, &block);
    // No room for another lead-in: the disc is closed instead.
    if ((e & 0xFF) == 170 || (e & 0xFF) == 202) e = ZorCloseSession(handle, type, 1, &block);
    // The wait box goes before the result message is shown.
    wait.reset();
    if (e != 0)
        ReportEngineError(e);
    else
        ShowMessage(kTextCloseSessionDone, {}, MsgButtons::Ok, MsgIcon::Information);
    // True also after a failed close, since the attempt may have changed the disc; only a
    // cancelled dialog returns false.
    return true;
}

void CDiscInfoPage::OnRecover() {
    bool failed = false;
    {
        WaitCursorScope wait;
        const int sessions = std::clamp(int32_t{m_sheet.disc.sessions}, 0, kMaxToolSessions);
        for (int k = 0; k < sessions; ++k) {
            const SessionInfo& s = m_sheet.sessions[size_t(k)];
            for (int i = 0; i < std::clamp(int32_t{s.tracks}, 0, kMaxSessionTracks); ++i) {
                // Only damaged tracks are passed to the engine. A failure is shown at once and the
                // loop goes on, so each failing track gets its own message and the closing success
                // message is withheld.
                if (s.track[i].state != ::kTrackDamaged) continue;
                if (ZorRecover(m_app.m_hEngine, uint32_t(s.track[i].trackNumber)) == 0) continue;
                failed = true;
                char text[64];
                std::snprintf(text, sizeof text, kTextRecoverFailed, s.track[i].trackNumber);
                ShowMessage(text, {}, MsgButtons::Ok, MsgIcon::Stop);
            }
        }
    }
    if (!failed) ShowMessage(kTextRecoverDone, {}, MsgButtons::Ok, MsgIcon::Information);
}

std::array<std::string, 15> WriterInfoFields(COrvProApp& app, CDiscInfoSheet& sheet) {
    std::array<std::string, 15> f{};
    // Replaces the capabilities in the shared sheet, so the disc page works with the newly read
    // values from here on.
    sheet.caps = DriveCaps{};
    if (EngineError e = ZorGetDrvCapabilities(app.m_hEngine, &sheet.caps)) {
        ReportEngineError(e);
        return f;
    }
    const DriveIdentity& id = sheet.caps.identity;
    // The length is bounded by the field's size, so a field filled to its last byte without a
    // terminator is not read past its end.
    auto text = [](const char* field, size_t size) { return std::string(field, strnlen(field, size)); };
    f[0] = text(id.product, sizeof id.product);
    f[1] = text(id.vendor, sizeof id.vendor);
    f[2] = text(id.revision, sizeof id.revision);
    char address[64];
    std::snprintf(address, sizeof address, "%lu, %lu, %lu", (unsigned long)id.hostAdapter, (unsigned long)id.target,
                  (unsigned long)id.lun);
    f[3] = address;
    f[4] = id.audioCaps & 1 ? "Data and Digital Audio" : "Data only";
    f[5] = SpeedText(id.readSpeeds);
    f[6] = Supported(id.subcodeCaps & 1);
    f[7] = Supported(id.readsBarcode == 1);
    f[8] = id.audioCaps & 2 ? "Data and Digital Audio" : "Data only";
    f[9] = SpeedText(id.writeSpeeds);
    f[10] = Supported(id.testWrite == 1);
    f[11] = id.bufferSize == 0 ? std::string("Unknown.") : FormatByteSize(id.bufferSize);
    f[12] = kTextSupported;
    f[13] = Supported(id.discAtOnce == 1);
    f[14] = Supported(id.subcodeCaps & 2);
    return f;
}

}  // namespace orv

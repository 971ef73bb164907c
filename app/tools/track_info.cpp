/*
 * Fills the models of the two track dialogs from the track's entry, the drive's capabilities and
 * engine calls, then hands them to the installed runners. Init runs before the dialog opens, so
 * the window finds its fields ready. What the engine detects in a track or in a chosen file passes
 * through the same mapping to display text. A compare turns the track and file into a verify
 * request, and its result decides whether the dialog closes.
 */
#include "app/tools/track_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/framework/dialog_services.h"
#include "app/shell/app.h"
#include "app/tools/tool_files.h"
#include "app/tools/track_reader.h"
#include "app/workflow/progress_dialogs.h"
#include "app/workflow/report_engine_error.h"
#include "app/workflow/ui_services.h"
#include "engine/include/zor_record.h"
#include "engine/include/zor_recorder.h"

namespace orv {
namespace {

TrackInfoRunner g_infoRunner;
TrackCompareRunner g_compareRunner;

// Fixed-size fields may be filled to the last byte with no terminator, so the length is bounded by
// the field's size.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

const char* YesNo(bool yes) { return yes ? "Yes" : "No"; }

std::string StatusText(int32_t state) {
    switch (state) {
    case 0: return "Complete";
    case 1: return "Empty Reserved";
    case 2: return "Partly Written";
    case 3: return "Incomplete";
    case 4: return "Damaged";
    default: return "(unknown track)";
    }
}

// On failure the error is reported and `shown` stays as it was, which is why callers put a default
// content in it first.
EngineError DetectTrack(COrvProApp& app, const TrackEntry& track, DetectedContent& shown) {
    DetectInfo info{};
    info.startSector = track.startSector;
    info.trackLength = track.lengthSectors;
    info.readMode = uint32_t(track.mode);
    EngineError e;
    {
        // The inner block ends the wait cursor before an error message can open.
        WaitCursorScope wait;
        e = ZorDetectTrack(app.m_hEngine, &info);
    }
    if (e != 0) {
        ReportEngineError(e);
        return e;
    }
    ApplyDetection(info, false, shown);
    return 0;
}

}  // namespace

void InstallTrackInfoRunners(TrackInfoRunner info, TrackCompareRunner compare) {
    g_infoRunner = std::move(info);
    g_compareRunner = std::move(compare);
}

void ApplyDetection(const DetectInfo& info, bool file, DetectedContent& shown) {
    const int32_t type = info.sectorType;
    if (type > 16) return;
    shown.named = false;
    if (type == 0 && file) {
        shown.content = kTextWaveFile;
    } else if (type == 0 || type == 1 || type == 5 || type == 6 || type < 0) {
        shown.content = kTextRawData;
    } else {
        shown.content = kTextIso9660;
        shown.named = true;
        shown.volume = Field(info.volumeId, sizeof info.volumeId);
        // The parts are joined as they come, for example "04", "17", "1998", "09", "05", "00" to
        // "04/17/1998 09:05:00". The return below keeps them from being cleared.
        const auto& t = info.dateTime;
        shown.date = Field(t[0], 3) + "/" + Field(t[1], 3) + "/" + Field(info.year, sizeof info.year) + " " +
                     Field(t[2], 3) + ":" + Field(t[3], 3) + ":" + Field(t[4], 3);
        return;
    }
    // Removes the volume name and date left by an earlier detection into the same record.
    shown.volume.clear();
    shown.date.clear();
}

void CTrackInfoDlg::Init(COrvProApp& app, const DriveCaps& caps) {
    copyPermitted = YesNo(track.copyPermitted == 1);
    status = StatusText(track.state);
    // A data track ends inside this branch, so its audio fields stay empty and their labels are
    // turned off.
    if (track.mode != ::kTrackAudio) {
        detected.content = kTextRawData;
        audioLabels = false;
        DetectTrack(app, track, detected);
        return;
    }
    detected.content = kTextRedBook;
    detected.named = false;
    fourChannels = YesNo(track.fourChannel == 1);
    preEmphasis = YesNo(track.preEmphasis == 1);
    if (caps.identity.subcodeCaps & kSubcodeReadsUpc) {
        // Zeroed here and ended by force after the call, so making the string stops inside the
        // buffer whatever the engine wrote. The assertion keeps the buffer as large as the
        // engine's ISRC size.
        char text[32] = {};
        static_assert(sizeof text >= ZOR_RECORDER_ISRC_SIZE);
        {
            WaitCursorScope wait;
            ZorGetISRC(app.m_hEngine, uint32_t(track.trackNumber), text);
        }
        text[sizeof text - 1] = 0;
        isrc = text;
    } else {
        isrc = "Not supported";
    }
}

void CTrackCompareDlg::Init(COrvProApp& app, const DriveCaps& caps) {
    fileName.clear();
    fileSize.clear();
    trackSide.content = kTextRawData;
    // A track of 15 sectors or fewer ends before sector 16, where ISO 9660 starts its volume
    // descriptors, so it keeps the raw data text.
    if (track.lengthSectors > 15) DetectTrack(app, track, trackSide);
    uint32_t size = uint32_t(std::max(0, int32_t{track.lengthSectors}));
    // Tries the last two sectors and leaves them out of the shown size if they don't read: a track
    // of 1000 sectors then shows 998. If the read set-up fails, the full length stands.
    if (ZorSetReadBlocks(app.m_hEngine, track.mode, 0) == 0 && size >= 2) {
        std::vector<uint8_t> buffer(14112);
        if (ZorReadBlocks(app.m_hEngine, uint32_t(track.startSector) + size - 2, 2, buffer.data()) != 0) size -= 2;
    }
    speeds = {{"Auto", 0}};
    // The values are bits of the drive's speed mask and not multiples; choosing "4x" puts 8 in the
    // request.
    const std::pair<const char*, int> known[] = {{"1x", 1}, {"2x", 2}, {"4x", 8}, {"6x", 32}};
    for (const auto& [text, value] : known)
        if (caps.identity.readSpeeds & value) speeds.emplace_back(text, value);
    speed = 0;
    trackNumber = std::to_string(uint32_t(track.trackNumber));
    trackSize = std::to_string(size);
}

void CTrackCompareDlg::OnFileChosen(COrvProApp& app, const std::string& path) {
    fileName = path;
    DetectInfo info{};
    std::snprintf(info.path, sizeof info.path, "%s", path.c_str());
    if (EngineError e = ZorDetectFile(app.m_hEngine, &info)) {
        ReportEngineError(e);
        // The name was stored before detection, so CompareEnabled is true even after this return.
        return;
    }
    ApplyDetection(info, true, fileSide);
    // The engine's data bytes already leave out the Wave header: the
    // offset must not be taken off again.
    const uint64_t bytes = uint64_t(std::max(0, int32_t{info.dataBytes}));
    // A zero sector size falls back to 2048, which also keeps the division below valid. Sizes
    // round up: 5000 bytes in sectors of 2352 show as 3.
    const uint64_t sector = info.sectorSize ? info.sectorSize : 2048;
    fileSize = std::to_string((bytes + sector - 1) / sector);
}

void CTrackCompareDlg::OnBrowse(COrvProApp& app) {
    FilePrompt prompt;
    prompt.open = true;
    prompt.filter = track.mode == ::kTrackAudio ? kFilterWave : kFilterIso;
    prompt.initialPath = fileName;
    if (const std::optional<std::string> chosen = GetDialogServices().PromptFileName(prompt))
        OnFileChosen(app, *chosen);
}

bool CTrackCompareDlg::OnCompare(COrvProApp& app) {
    const std::optional<std::string> path = FullToolPath(fileName);
    if (!path) {
        ShowMessage(kTextBadFileName, {}, MsgButtons::Ok, MsgIcon::Information);
        lastResult = 107;
        return false;
    }
    RecordRequest request{};
    std::snprintf(request.path, sizeof request.path, "%s", path->c_str());
    request.trackNumber = track.trackNumber;
    // Translates the track's mode into the engine's sector type; modes 3, 4 and 5 share one type,
    // and audio falls to the default 0.
    switch (track.mode) {
    case 1: request.sectorType = 2; break;
    case 2: request.sectorType = 6; break;
    case 3:
    case 4:
    case 5: request.sectorType = 9; break;
    default: request.sectorType = 0; break;
    }
    request.speed = speed;
    ProgressBlock block{};
    block.callback = &OnWriteProgress;
    std::snprintf(block.path, sizeof block.path, "%lu", (unsigned long)uint32_t(track.trackNumber));
    lastResult = ZorVerify(app.m_hEngine, &request, &block);
    DestroyProgressDialog(block);
    if (lastResult == 0) {
        ShowMessage(kTextCompared, {}, MsgButtons::Ok, MsgIcon::Information);
        return true;
    }
    // A low byte of 107 means no further report is due, so 363 (256 + 107) is quiet too. Returning
    // false keeps the dialog open.
    if ((lastResult & 0xFF) != 107) ReportEngineError(lastResult);
    return false;
}

void RunTrackInfo(COrvProApp& app, const DriveCaps& caps, const TrackEntry& track) {
    CTrackInfoDlg dlg;
    dlg.track = track;
    dlg.Init(app, caps);
    // Without a runner the dialog counts as closed with OK; the compare below counts as cancelled.
    DoModalDialog(kIddTrackInfo, [&] { return g_infoRunner ? g_infoRunner(dlg) : kIdOk; });
}

void RunTrackCompare(COrvProApp& app, const DriveCaps& caps, const TrackEntry& track) {
    CTrackCompareDlg dlg;
    dlg.track = track;
    dlg.Init(app, caps);
    DoModalDialog(kIddTrackCompare, [&] { return g_compareRunner ? g_compareRunner(dlg) : kIdCancel; });
}

}  // namespace orv

/*
 * Decides whether a write may begin, by querying the disc through the engine, measuring free disk
 * space and asking the user. The full checks and the shorter ones share the helpers below: a disc
 * is first awaited until ready and recordable, and only when it has tracks are its sessions read
 * to see what may follow them. Functions returning EngineError give 0 to go on, while
 * CheckProjectSpace gives 1 to go on and CheckDestinationSpace 1 to stop. The two dialog runners
 * have to be installed beforehand, as a missing one counts as Cancel.
 */
#include "app/workflow/write_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>

#include "app/framework/dialog_services.h"
#include "app/framework/string_table.h"
#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/folder_walk.h"
#include "app/workflow/report_engine_error.h"
#include "app/workflow/ui_services.h"
#include "app/workflow/write_run_state.h"
#include "app/workflow/write_strings.h"
#include "engine/core/clock.h"
#include "engine/include/zor_detect.h"
#include "engine/include/zor_recorder.h"
#include "platform/win/system_services.h"

namespace orv {
namespace {

// Also stands for a refusal by the checks themselves, whose message has been shown by then.
constexpr EngineError kCancelled = 107;
// Together with the poll interval this gives about 20 queries before the user is asked.
constexpr uint32_t kReadyWaitMs = 5000;
constexpr uint32_t kReadyPollMs = 250;
// In sectors; CheckProjectSpace adds it to the data and audio of a CD Extra.
constexpr int64_t kCdExtraOverhead = 11250;

IsoTargetRunner g_isoTarget;
WriteAudioRunner g_writeAudio;

COrvProDoc& Doc(COrvProApp& app) { return app.Document()->Project(); }

// The second value is 220 + 768 = 988 and is compared with the low 16 bits only, so the upper
// bytes may carry anything; 146 must match as a whole.
bool NotReady(EngineError e) { return e == 146 || (e & 0xFFFF) == (220 | (3 << 8)); }

// OK, Yes and Retry all count as consent, so one test serves each set of buttons.
bool Ask(const char* text, MsgButtons buttons, MsgIcon icon = MsgIcon::Information) {
    const MsgResult r = ShowMessage(text, {}, buttons, icon);
    return r == kMsgOk || r == kMsgYes || r == kMsgRetry;
}

void Tell(const char* text, MsgIcon icon = MsgIcon::Information) { ShowMessage(text, {}, MsgButtons::Ok, icon); }

// Sectors of 2,048 bytes free in the file system of the path.
int64_t FreeSectorsAt(const std::string& path) {
    // Rounds down to whole sectors. The -1 means unknown, and callers let an unknown size pass
    // instead of stopping the write.
    const auto bytes = platform::FreeDiskBytes(path);
    return bytes ? int64_t(*bytes / 2048) : -1;
}

// "/tmp/a.iso" gives "/tmp", "/a.iso" gives "/" and "a.iso" gives ".", so the result is never
// empty.
std::string FolderOf(const std::string& path) {
    const std::size_t at = path.find_last_of('/');
    return at == std::string::npos ? std::string(".") : at == 0 ? std::string("/") : path.substr(0, at);
}

// The paths need not exist yet: each is shortened to its nearest existing parent, as an image
// still to be written has no device number. The comparison with parent_path ends the climb at the
// root. A failing stat counts as different file systems.
bool SameFileSystem(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    std::filesystem::path pa(a), pb(b);
    std::error_code ec;
    while (!pa.empty() && !std::filesystem::exists(pa, ec) && pa != pa.parent_path()) pa = pa.parent_path();
    while (!pb.empty() && !std::filesystem::exists(pb, ec) && pb != pb.parent_path()) pb = pb.parent_path();
    return stat(pa.c_str(), &sa) == 0 && stat(pb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

int NextWritableMode(int trackFormat) { return trackFormat == 1 ? 1 : 4; }

// Plain Mode 2 is left out, so CheckExistingData does not accept it for linking.
bool IsXaMode(int mode) { return mode == ::kTrackMode2Mixed || mode == ::kTrackForm1 || mode == ::kTrackForm2; }

// Only `last` and `open` are certain to be filled by ReadSessions; `first` needs needFirst, or a
// query of its own as in CheckAudioWrite.
struct SessionPair {
    SessionInfo last{};
    SessionInfo first{};
    bool open = false;
};

// Whether the last session the disc reports is still open. Drivers that
// count the open session report it empty; others report the last session
// with tracks, which is open when the next writable address follows its
// last track directly, with no lead-out and lead-in between.
bool LastSessionOpen(COrvProApp& app, const SessionInfo& last) {
    const int n = std::clamp(+last.tracks, 0, kMaxSessionTracks);
    if (n == 0) return false;
    const TrackEntry& t = last.track[n - 1];
    int32_t next = 0;
    // A mode outside 0 to 5 is replaced by 1 for the query. If the query fails, the session counts
    // as open.
    if (ZorNextWritableAddress(app.m_hEngine, uint32_t(t.mode >= 0 && t.mode <= 5 ? t.mode : 1), &next) != 0)
        return true;
    constexpr int32_t kSessionBorder = 4500;  // the shortest lead-in
    // A last track at 10,000 with 5,000 sectors ends at 15,000: a next address of 15,150 leaves
    // 150 and means open, while 26,250 leaves 11,250 and means closed.
    return next - (t.startSector + t.lengthSectors) < kSessionBorder;
}

// Reads the last session and session 1; `open` tells whether the last is
// still open.
EngineError ReadSessions(COrvProApp& app, const DiscInfo& disc, SessionPair& out, bool needFirst) {
    // The session number is an input and must be set before the query. Callers come here only when
    // the disc has tracks.
    out.last.session = disc.sessions;
    if (EngineError e = ZorSessionInfo(app.m_hEngine, &out.last)) return e;
    out.open = LastSessionOpen(app, out.last);
    if (!needFirst) return 0;
    out.first.session = 1;
    return ZorSessionInfo(app.m_hEngine, &out.first);
}

// ZorDiscInfo once the disc is ready and recordable; 107 when the user gave
// up, an engine failure as it is.
EngineError WaitForRecordable(COrvProApp& app, DiscInfo& disc) {
    // Retry goes back to waiting for readiness, because the user may have put in another disc that
    // still has to spin up.
    for (;;) {
        if (!WaitForDiscReady(app)) return kCancelled;
        disc = DiscInfo{};
        if (EngineError e = ZorDiscInfo(app.m_hEngine, &disc)) return e;
        if (disc.recordable) return 0;
        if (!Ask(kTextNotRecordable, MsgButtons::RetryCancel)) return kCancelled;
    }
}

// A disc that holds data already: its last session must be closed and its
// first track of a kind the project's can follow.
EngineError CheckExistingData(COrvProApp& app, const DiscInfo& disc, MsgIcon audioIcon) {
    SessionPair s;
    if (EngineError e = ReadSessions(app, disc, s, true)) return e;
    if (s.open) {
        Tell(kTextOpenSession);
        return kCancelled;
    }
    const int format = Doc(app).m_nTrackFormat;
    // With no track in session 1 the mode is -1, which is neither linkable nor a data mode and so
    // ends at the last question.
    const int mode = s.first.tracks > 0 ? s.first.track[0].mode : -1;
    // The new session can build on the old one only if the kinds agree: Mode 1 with format 1, an
    // XA mode with format 2. A Mode 1 disc and format 2 get the message about incompatible tracks.
    const bool linkable = (mode == ::kTrackMode1 && format == 1) || (IsXaMode(mode) && format == 2);
    if (linkable) return 0;
    // Relies on the data modes being numbered in one run from kTrackMode1 to kTrackForm2.
    if (mode >= ::kTrackMode1 && mode <= ::kTrackForm2) {
        Tell(kTextIncompatibleTracks);
        return kCancelled;
    }
    return ShowMessage(kTextClosedAudioWriteAnyway, {}, MsgButtons::OkCancel, audioIcon) == kMsgOk ? 0 : kCancelled;
}

}  // namespace

void InstallIsoTargetRunner(IsoTargetRunner runner) { g_isoTarget = std::move(runner); }
void InstallWriteAudioRunner(WriteAudioRunner runner) { g_writeAudio = std::move(runner); }

// Answers 1 when the disc is ready and 0 when the user gives up. Only a not-ready answer is polled
// again; another error leaves the inner loop at once and is reported. Each Retry starts a new full
// waiting time.
int WaitForDiscReady(COrvProApp& app) {
    for (;;) {
        const uint32_t start = GetClock().TickMs();
        EngineError e = 0;
        for (;;) {
            DiscInfo disc{};
            e = ZorDiscInfo(app.m_hEngine, &disc);
            // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
            // 0x00000100 is 512 ms.
            if (!NotReady(e) || GetClock().TickMs() - start >= kReadyWaitMs) break;
            GetClock().SleepMs(kReadyPollMs);
        }
        if (e == 0) return 1;
        if (ReportEngineError(e, kMbRetryCancel | kMbIconInformation) != kMsgRetry) return 0;
    }
}

EngineError CheckDataWrite(COrvProApp& app, WriteRunState& run) {
    COrvProDoc& doc = Doc(app);
    run.isoForBlankDisc = 0;
    // A project made from an image is exempt, as its data comes from the image file and not from
    // the counted sectors.
    if (doc.m_cdType != kCdTypeFromImage && app.m_nDataSectors <= 0 &&
        !Ask(kTextNoData, MsgButtons::OkCancel))
        return kCancelled;

    // Disc-at-once needs a disc without tracks, so this repeats until one is found or the user
    // cancels.
    if (doc.m_bDiscAtOnce) {
        for (;;) {
            if (!WaitForDiscReady(app)) return kCancelled;
            DiscInfo disc{};
            if (EngineError e = ZorDiscInfo(app.m_hEngine, &disc)) return e;
            if (disc.tracks == 0) break;
            if (!Ask(kTextNotBlank, MsgButtons::RetryCancel)) return kCancelled;
        }
    }

    if (!doc.m_bIsoImageOnly) {
        DiscInfo disc{};
        if (EngineError e = WaitForRecordable(app, disc)) return e;
        if (disc.tracks > 0) {
            if (EngineError e = CheckExistingData(app, disc, MsgIcon::Information)) return e;
        }
    } else {
        // One tenth is added as a margin: 300,000 data sectors ask for 330,000 free.
        const int64_t need = int64_t(app.m_nDataSectors) + app.m_nDataSectors / 10;
        const int64_t free = FreeSectorsAt(FolderOf(doc.m_strIsoFile));
        if (free >= 0 && free < need) {
            Tell(kTextNoDiskSpace, MsgIcon::Stop);
            return kCancelled;
        }
        if (access(doc.m_strIsoFile.c_str(), F_OK) == 0 &&
            ShowMessage(kTextIsoExists, {}, MsgButtons::YesNo, MsgIcon::Information) != kMsgYes)
            return kCancelled;
        for (;;) {
            CIsoTargetDlg dlg;
            // Overrides the -1 default, so OK without another pick means the disc in the recorder.
            dlg.choice = 0;
            const int end = DoModalDialog(kIddIsoTarget, [&] { return g_isoTarget ? g_isoTarget(dlg) : kIdCancel; });
            if (end != kIdOk) return kCancelled;
            if (dlg.choice == 1) {
                run.isoForBlankDisc = 1;
                break;
            }
            DiscInfo disc{};
            const EngineError e = ZorDiscInfo(app.m_hEngine, &disc);
            // Building for the disc in the recorder needs one that answers. Otherwise the error is
            // shown and the dialog returns, where the blank disc can still be chosen.
            if (e == 0) break;
            ReportEngineError(e);
        }
    }

    if (doc.m_cdType == kCdTypeFromImage) {
        DetectInfo info{};
        std::snprintf(info.path, sizeof info.path, "%s", doc.m_strImageFile.c_str());
        if (EngineError e = ZorDetectFile(app.m_hEngine, &info)) return e;
        int32_t next = 0;
        if (EngineError e = ZorNextWritableAddress(app.m_hEngine, NextWritableMode(doc.m_nTrackFormat), &next)) return e;
        // A mismatch between the image's value and the disc's next address is no refusal: the user
        // may still go ahead.
        if (next != info.pathTable && !Ask(kTextImageNotPrepared, MsgButtons::OkCancel)) return kCancelled;
    }
    return 0;
}

EngineError CheckAudioWrite(COrvProApp& app) {
    COrvProDoc& doc = Doc(app);
    DiscInfo disc{};
    if (EngineError e = WaitForRecordable(app, disc)) return e;
    if (disc.tracks > 0) {
        // Disc-at-once and both mixed types need an empty disc. Unlike the data check, this one
        // ends here without offering a retry.
        if (doc.m_bDiscAtOnce) {
            Tell(kTextNotBlank);
            return kCancelled;
        }
        if (doc.m_cdType == kCdTypeMixedMode || doc.m_cdType == kCdTypeMixedFromImage) {
            Tell(kTextInsertBlank);
            return kCancelled;
        }
        SessionPair s;
        if (EngineError e = ReadSessions(app, disc, s, false)) return e;
        // An open session can take more tracks and passes without a question. After a closed one,
        // only a pure audio project on a disc that starts with audio may go on, and only if the
        // user agrees.
        if (!s.open) {
            // ReadSessions was told to skip session 1, so it is fetched here, where it is needed.
            s.first.session = 1;
            if (EngineError e = ZorSessionInfo(app.m_hEngine, &s.first)) return e;
            const bool audioFirst = s.first.tracks > 0 && s.first.track[0].mode == ::kTrackAudio;
            if (doc.m_cdType == kCdTypeAudio && audioFirst) {
                if (ShowMessage(kTextClosedAudioContinue, {}, MsgButtons::OkCancel, MsgIcon::Question) != kMsgOk)
                    return kCancelled;
            } else {
                Tell(kTextCannotAddAudio);
                return kCancelled;
            }
        }
    }

    int64_t sectors = 0;
    bool cdTracks = false;
    // The last item is left out, as in the other loops over this list. Writing i + 1 < size()
    // instead of size() - 1 keeps an empty list from wrapping.
    for (std::size_t i = 0; i + 1 < doc.m_audioItems.size(); ++i) {
        const CAudioItem& item = *doc.m_audioItems[i];
        sectors += item.m_nSectors;
        if (item.m_nKind == CAudioItem::kCdTrack) {
            cdTracks = true;
            // A CD track is read from a disc later, so there is no Wave file whose presence could
            // be tested.
            continue;
        }
        if (access(item.m_strPath.c_str(), F_OK) != 0) {
            ShowMessage(FormatString1(kTextWaveNotFound, item.m_strPath), {}, MsgButtons::Ok, MsgIcon::Information);
            return kCancelled;
        }
    }
    if (cdTracks) {
        if (doc.m_bDiscAtOnce) {
            Tell(kTextCdTracksNeedTao);
            return kCancelled;
        }
        std::optional<int> source;
        const int end = DoModalDialog(kIddWriteAudio, [&] {
            // The answer is carried out of the dialog through `source`; no value, or no runner,
            // turns into Cancel.
            source = g_writeAudio ? g_writeAudio(app) : std::nullopt;
            return source ? kIdOk : kIdCancel;
        });
        if (end != kIdOk || !source) return kCancelled;
        app.m_nSourceReader = *source;
        // The source dialog shows the minutes itself, so the message below is for projects made of
        // Wave files only.
        return 0;
    }
    // 4,500 sectors are 60 seconds of 75. The division rounds down, 13,000 sectors giving 2, and
    // anything under a minute is shown as 1.
    const int64_t minutes = std::max<int64_t>(sectors / 4500, 1);
    char text[512];
    std::snprintf(text, sizeof text, kTextAudioMinutes, int(minutes));
    const std::string message = std::string(text) + "\n\n" + kTextAudioNotice;
    if (ShowMessage(message, {}, MsgButtons::OkCancel, MsgIcon::Information) != kMsgOk) return kCancelled;
    return 0;
}

// Negative counts mean not counted yet; one that is still negative after the recount is taken as
// 0. Each folder is charged 3,174 bytes and each file 2,048, rounded up to sectors: 2 folders and
// 10 files make 26,828 bytes, thus 14 sectors.
std::uint64_t EstimateImageSectors(COrvProApp& app) {
    if (app.m_nDataFiles < 0 || app.m_nDataDirs < 0) RecountDataItems(app);
    const uint64_t dirs = app.m_nDataDirs < 0 ? 0 : uint64_t(app.m_nDataDirs);
    const uint64_t files = app.m_nDataFiles < 0 ? 0 : uint64_t(app.m_nDataFiles);
    return (dirs * 3174 + files * 2048 + 2047) / 2048;
}

// Measures the disc first and the temporary folder second, and answers 0 once a message has been
// shown. The image types measure their file in the switch, because the document's data count does
// not describe it.
int CheckProjectSpace(COrvProApp& app) {
    COrvProDoc& doc = Doc(app);
    const int type = doc.m_cdType;
    int64_t data = app.m_nDataSectors, audio = app.m_nAudioSectors, need = 0;
    switch (type) {
    case kCdTypeMultisession:
    // A project that only produces an image file takes no room on the disc.
    case kCdTypeCdRom: need = doc.m_bIsoImageOnly ? 0 : data; break;
    case kCdTypeAudio: need = audio; break;
    case kCdTypeMixedMode: need = data + audio; break;
    case kCdTypeMixedFromImage:
    case kCdTypeFromImage: {
        DetectInfo info{};
        std::snprintf(info.path, sizeof info.path, "%s", doc.m_strImageFile.c_str());
        if (EngineError e = ZorDetectFile(app.m_hEngine, &info)) {
            ReportEngineError(e);
            return 0;
        }
        // The image's own sector size: a raw image holds 2,352 bytes a sector.
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(doc.m_strImageFile, ec);
        const uint32_t size = info.sectorSize ? info.sectorSize : 2048;
        // Rounds a partial last sector up: 4,705 bytes at 2,352 each count as 3.
        data = ec ? 0 : int64_t((bytes + size - 1) / size);
        need = data + (type == kCdTypeMixedFromImage ? audio : 0);
        break;
    }
    case kCdTypeCdExtra: need = data + audio + kCdExtraOverhead; break;
    default: break;
    }

    DiscInfo disc{};
    if (ZorDiscInfo(app.m_hEngine, &disc) != 0) return 1;
    if (disc.freeSectors < need) {
        Tell(kTextDiscTooSmall);
        return 0;
    }

    uint64_t tempNeed = 0;
    if (type == kCdTypeMultisession || type == kCdTypeCdRom || type == kCdTypeMixedMode || type == kCdTypeCdExtra) {
        tempNeed = EstimateImageSectors(app);
        // The temporary folder must also hold the image in two cases: when a disc is written but
        // not on the fly, or when only an image is made and its file shares the folder's file
        // system. The same tenth is added as in CheckDataWrite.
        if ((doc.m_bIsoImageOnly || !doc.m_bWriteOnTheFly) &&
            (!doc.m_bIsoImageOnly || SameFileSystem(doc.m_strIsoFile, doc.m_strTempDir)))
            tempNeed += uint64_t(data + data / 10);
    }
    // Audio items that are converted or read from a CD pass through one
    // temporary Wave file at a time: the longest of them must fit.
    if (type == kCdTypeAudio || type == kCdTypeMixedMode || type == kCdTypeMixedFromImage || type == kCdTypeCdExtra) {
        uint64_t longest = 0;
        // Converts audio sectors of 2,352 bytes into units of 2,048, with one extra for the
        // remainder: 4,500 become 5,168.
        for (std::size_t i = 0; i + 1 < doc.m_audioItems.size(); ++i)
            longest = std::max<uint64_t>(longest, uint64_t(doc.m_audioItems[i]->m_nSectors) * 2352 / 2048 + 1);
        tempNeed += longest;
    }
    const int64_t free = FreeSectorsAt(doc.m_strTempDir);
    if (free >= 0 && uint64_t(free) < tempNeed) {
        Tell(kTextTempTooSmall, MsgIcon::Stop);
        return 0;
    }
    return 1;
}

EngineError CheckDiscForData(COrvProApp& app) {
    COrvProDoc& doc = Doc(app);
    DiscInfo disc{};
    if (EngineError e = WaitForRecordable(app, disc)) return e;
    if (disc.tracks == 0) return 0;
    if (EngineError e = CheckExistingData(app, disc, MsgIcon::Question)) return e;
    // Reached only for a disc with tracks that passed the check; a blank disc leaves both flags as
    // they were.
    doc.m_bLoadLastTrack = 1;
    doc.m_bLoadSelectedTrack = 0;
    return 0;
}

// Stricter than CheckAudioWrite about closed discs: one that starts with audio is refused here,
// without the option to continue. An open data session needs the user's consent, and an empty
// first session is refused.
EngineError CheckDiscForAudio(COrvProApp& app) {
    DiscInfo disc{};
    if (EngineError e = WaitForRecordable(app, disc)) return e;
    if (disc.tracks == 0) return 0;
    SessionPair s;
    if (EngineError e = ReadSessions(app, disc, s, true)) return e;
    const bool open = s.open;
    const int mode = s.first.tracks > 0 ? s.first.track[0].mode : -1;
    if (mode == ::kTrackAudio) {
        if (open) return 0;
        Tell(kTextClosedAudioNoMore);
        return kCancelled;
    }
    // XA modes are not listed, so a disc starting with one is refused even when its session is
    // open.
    if ((mode == ::kTrackMode1 || mode == ::kTrackMode2) && open)
        return ShowMessage(kTextOpenDataWriteAnyway, {}, MsgButtons::OkCancel, MsgIcon::Question) == kMsgOk ? 0 : kCancelled;
    Tell(kTextCannotAddAudio);
    return kCancelled;
}

int CheckDestinationSpace(COrvProApp& app) {
    COrvProDoc& doc = Doc(app);
    const int64_t need = doc.m_bIsoImageOnly ? 0 : app.m_nDataSectors;
    DiscInfo disc{};
    if (ZorDiscInfo(app.m_hEngine, &disc) != 0) return 0;
    // The smaller of the two figures decides, so a free count above the disc's total is not relied
    // on.
    if (std::min(+disc.freeSectors, +disc.totalSectors) < need) {
        Tell(kTextDiscTooSmall);
        return 1;
    }
    const int64_t free = FreeSectorsAt(doc.m_strTempDir);
    if (free < 0) return 0;
    // Covers the working files only; unlike CheckProjectSpace it adds neither a stored image nor a
    // temporary Wave file.
    if (uint64_t(free) < EstimateImageSectors(app)) {
        Tell(kTextTempTooSmall, MsgIcon::Stop);
        return 1;
    }
    return 0;
}

}  // namespace orv

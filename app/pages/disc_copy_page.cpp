/*
 * Copies a CD to the user's recorder in two stages that share m_toc. Choosing a source reads its
 * table of contents, then probes sectors near the likely track ends and leaves corrected lengths,
 * session numbers and pads in the table. RunCopy later works from that table: it checks both
 * discs, runs a test pass if the project asks for one, then writes and closes one session after
 * another. The engine has a single selected recorder, so a source that is itself a recorder is
 * selected just for the probing reads, and the user's recorder must be back before the destination
 * is queried.
 */
#include "app/pages/disc_copy_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/shell/format_helpers.h"
#include "app/workflow/progress_dialogs.h"
#include "app/workflow/report_engine_error.h"
#include "app/workflow/system_services.h"
#include "app/workflow/ui_services.h"
#include "app/workflow/write_checks.h"
#include "app/workflow/write_countdown.h"
#include "app/workflow/write_project.h"
#include "app/workflow/write_run_state.h"
#include "app/workflow/write_steps.h"
#include "app/workflow/write_strings.h"
#include "engine/include/zor_copy.h"
#include "engine/include/zor_detect.h"
#include "engine/include/zor_record.h"
#include "engine/include/zor_recorder.h"
#include "platform/win/system_services.h"

namespace orv {
namespace {

constexpr EngineError kCancelled = 107;
constexpr EngineError kNoTracks = 208;
constexpr EngineError kNoMemory = 245;
constexpr EngineError kNoSourceMedium = 0x3A02DC;
constexpr std::uint32_t kProbeBlocks = 10;
// Room for one full probe: kProbeBlocks raw sectors of 2352 bytes, 10 * 2352 = 23520. Raising the
// block count means raising this too.
constexpr std::size_t kProbeBuffer = 23520;
constexpr int kSessionGap = 4500;

constexpr const char* kTextNoSourceDisc = "No disc in the source CD reader. ";
constexpr const char* kTextDestinationSmaller = "The destination CD is smaller than the source.";
constexpr const char* kTextNoRoomForSession =
    "There is not enough free space on the disc for another session. The disc will be closed.";
constexpr const char* kTextUnsupportedFormat =
    "The source disc contains data in a format not supported by the source device.";
constexpr const char* kTextScanning = "Scanning disc for content structures";

// Mode 0 is audio and the sentinel's -1 is neither audio nor data, so both fail this test.
bool IsData(int mode) { return mode >= 1 && mode <= 5; }
bool IsXa(int mode) { return mode >= 2 && mode <= 5; }

std::string TrackOf(int number, int count) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d %s %02d", number, kTextOf, count);
    return text;
}

// Not owned. The page window sets it and must clear it before the page goes away, as RunDiscCopy
// calls through it.
CDiscCopyPage* g_currentPage = nullptr;

}  // namespace

void SetCurrentDiscCopyPage(CDiscCopyPage* page) { g_currentPage = page; }
EngineError RunDiscCopy() { return g_currentPage ? g_currentPage->RunCopy() : 0; }

// The check for -1 has to come first: cast to std::size_t it would index far outside m_devices.
bool CDiscCopyPage::SourceIsRecorder() const {
    return m_nDevice >= 0 && m_devices[std::size_t(m_nDevice)].isRecorder != 0;
}

// The user's recorder steps aside while another recorder is read; the
// engine then speaks to the source as its selected recorder.
CDiscCopyPage::SourceSelection::SourceSelection(COrvProApp& app, const SourceDevice& source) : m_app(app) {
    // When no recorder was selected beforehand there is nothing to bring back, and Restore then
    // just deselects the source.
    m_remembered = ZorGetSelectedDrv(app.m_hEngine, &m_user) == 0;
    ZorDeselectDrv(app.m_hEngine);
    RecorderEntry entry{};
    std::memcpy(entry.displayName, source.vendor, sizeof source.vendor);
    std::memcpy(entry.productId, source.product, sizeof source.product);
    entry.hostAdapter = source.hostAdapter;
    entry.target = source.target;
    entry.lun = source.lun;
    m_result = ZorSelectDrv(app.m_hEngine, &entry);
}

EngineError CDiscCopyPage::SourceSelection::Restore() {
    // Runs once. Callers restore explicitly to get the error code, and the destructor's later call
    // then does nothing; on an early exit the destructor does the work.
    if (m_restored) return 0;
    m_restored = true;
    ZorDeselectDrv(m_app.m_hEngine);
    return m_remembered ? ZorSelectDrv(m_app.m_hEngine, &m_user) : 0;
}

// The recorder's gap for a pair of track modes; modes outside 0-5 (the
// sentinel's -1 among them) have no entry and need none.
int CDiscCopyPage::GapOf(int mode, int nextMode) const {
    if (mode < 0 || mode > 5 || nextMode < 0 || nextMode > 5) return 0;
    // The table is that of the recorder whose capabilities were read last, so m_driveCaps must
    // have been filled while the user's recorder was selected.
    return m_app.m_driveCaps.identity.gapTable[0][mode][nextMode];
}

void CDiscCopyPage::FillSourceList() {
    m_devices = {};
    m_sourceLines.clear();
    // Passed in as the capacity of m_devices and used afterwards as the number found, which is why
    // it is clamped again before the loop.
    m_nDevices = std::uint32_t(m_devices.size());
    RecorderEntry selected{};
    if (ZorScanSCSIDevices(m_app.m_hEngine, m_devices.data(), &m_nDevices) != 0 ||
        ZorGetSelectedDrv(m_app.m_hEngine, &selected) != 0)
        return;
    const std::uint32_t n = std::min<std::uint32_t>(m_nDevices, std::uint32_t(m_devices.size()));
    for (std::uint32_t i = 0; i < n; ++i) {
        const SourceDevice& d = m_devices[i];
        // Readers and the other recorders of the bus.
        if (d.isSelected || (d.deviceType != kSourceCdRom && d.deviceType != kSourceWorm)) continue;
        // The product field is compared over at most 16 characters and printed below through
        // strnlen, so neither use depends on a terminating null.
        if (std::strncmp(d.product, "CD-ROM XM-3501TA", 16) == 0) continue;
        // Another unit at the adapter and target of the user's recorder is skipped as well,
        // whatever its lun.
        if (d.hostAdapter == selected.hostAdapter && d.target == selected.target) continue;
        char text[96];
        std::snprintf(text, sizeof text, "%.*s %.*s (%u,%u,%u)", int(strnlen(d.vendor, sizeof d.vendor)), d.vendor,
                      int(strnlen(d.product, sizeof d.product)), d.product, d.hostAdapter, d.target, d.lun);
        m_sourceLines.push_back({text, int(i)});
    }
}

// Rereads the disc even if the same line is chosen again. When the index is out of range or the
// read fails, m_nSource becomes -1, the copy source counts as not set, and the size and media
// texts are emptied; the product and type texts stay.
void CDiscCopyPage::OnSelectSource(int index) {
    m_contentLines.clear();
    bool usable = false;
    if (index >= 0 && index < int(m_sourceLines.size())) {
        m_nDevice = m_sourceLines[std::size_t(index)].data;
        const SourceDevice& d = m_devices[std::size_t(m_nDevice)];
        m_strProduct.assign(d.product, strnlen(d.product, sizeof d.product));
        m_bRefreshEnabled = true;
        bool read = false;
        // A recorder answers as a WORM or as a CD-ROM device.
        if (d.deviceType == kSourceWorm || d.isRecorder) {
            m_strType = "CD-Writer";
            // Reading a recorder swaps the engine's selected recorder. Background tasks stay
            // suspended until ReadSourceToc has returned, by which time it has tried to select the
            // user's recorder again.
            SuspendBackgroundTasks(m_app);
            read = ReadSourceToc() == 0;
            ResumeBackgroundTasks(m_app);
        } else {
            m_strType = "CD-ROM";
            read = ReadSourceToc() == 0;
        }
        char text[64];
        // d refers to the stored device record, which the table read also receives, so lastSector
        // is taken after that read.
        std::snprintf(text, sizeof text, "%u %s", d.lastSector, "blocks");
        m_strSize = text;
        usable = read;
    }
    m_app.m_bCopySourceSet = usable ? 1 : 0;
    m_nSource = usable ? index : -1;
    if (!usable) {
        m_strSize.clear();
        m_strMedia.clear();
        m_bRefreshEnabled = false;
    }
}

EngineError CDiscCopyPage::ReadSourceBlocks(std::uint32_t start, std::uint32_t count, std::uint8_t* buffer,
                                            std::int16_t retries, std::int16_t timeoutSeconds) {
    // The recorder path has no use for retries and timeoutSeconds; they apply to plain readers
    // alone. It also needs the source to be the selected recorder at the time of the call.
    if (SourceIsRecorder()) {
        ZorTestUnitReady(m_app.m_hEngine);
        return ZorReadBlocks(m_app.m_hEngine, start, count, buffer);
    }
    EngineError e = ZorReadBlocksSCSIDevices(m_app.m_hEngine, start, count, buffer, retries, timeoutSeconds);
    // Error 146 earns exactly one repeat, and the second answer is final. Other errors go straight
    // back to the caller.
    if (e == 146) e = ZorReadBlocksSCSIDevices(m_app.m_hEngine, start, count, buffer, retries, timeoutSeconds);
    return e;
}

EngineError CDiscCopyPage::ReadSourceToc() {
    m_contentLines.clear();
    if (m_nDevice < 0) return kNoTracks;
    SourceDevice& device = m_devices[std::size_t(m_nDevice)];
    ResetWriteProgress(m_app);
    m_app.m_progress.callback = nullptr;
    // Has to come before SourceSelection swaps the recorder: GapOf needs the gap table of the
    // recorder that will write, not of the one being read.
    ZorGetDrvCapabilities(m_app.m_hEngine, &m_app.m_driveCaps);
    std::vector<std::uint8_t> buffer(kProbeBuffer);
    m_toc = SourceToc{};
    if (!SourceIsRecorder()) return ProbeSourceToc(device, buffer);
    SourceSelection source(m_app, device);
    EngineError result = source.Result();
    if (result == 0) result = ReadRecorderToc();
    if (result == 0) result = ProbeSourceToc(device, buffer);
    // The user's recorder comes back whatever happened.
    const EngineError back = source.Restore();
    // An error from the reading wins; a failed reselection is returned only when the reading
    // itself went well.
    return result ? result : back;
}

// The source recorder's sessions, one after the other, as one table.
EngineError CDiscCopyPage::ReadRecorderToc() {
    DiscInfo disc{};
    if (EngineError e = ZorDiscInfo(m_app.m_hEngine, &disc)) return e;
    if (disc.tracks == 0) return kNoTracks;
    m_toc.discType = disc.discType;
    // The unary plus yields a plain int value, so std::clamp sees one type for all three
    // arguments.
    const int sessions = std::clamp(+disc.sessions, 0, kMaxSessionTracks);
    int tracks = 0;
    for (int s = 1; s <= sessions; ++s) {
        SessionInfo info{};
        info.session = s;
        if (EngineError e = ZorSessionInfo(m_app.m_hEngine, &info)) {
            // A recordable disc's last session may still be open: it has
            // nothing to copy yet.
            if (disc.recordable && s == sessions) break;
            return e;
        }
        const int n = std::clamp(+info.tracks, 0, kMaxSessionTracks);
        // A CD-i disc may report tracks while its first session lists none. It gets a single mode
        // 3 track with the length of the whole disc, so that there is something to probe and copy.
        if (n == 0 && s == 1 && disc.discType == kDiscCdi && disc.tracks > 0) {
            TrackEntry& t = m_toc.track[tracks++];
            t = TrackEntry{};
            t.trackNumber = 1;
            t.mode = 3;
            t.session = 1;
            t.lengthSectors = disc.totalSectors;
        }
        // Stops one short of the limit to keep a slot free for the sentinel, which Next() reads
        // for the last track.
        for (int i = 0; i < n && tracks < kMaxSessionTracks - 1; ++i) m_toc.track[tracks++] = info.track[i];
        if (n > 0) m_toc.sessions = s;
    }
    if (tracks == 0) return kNoTracks;
    m_toc.tracks = tracks;
    TrackEntry& sentinel = m_toc.track[tracks];
    sentinel = TrackEntry{};
    const TrackEntry& last = m_toc.track[tracks - 1];
    // The sentinel starts where the last track ends, so the last track's span begins equal to its
    // length. A start of 200000 and a length of 5000 put it at 205000.
    sentinel.startSector = last.startSector + last.lengthSectors;
    sentinel.mode = -1;
    return 0;
}

// Refines the table in passes, each relying on the one before: detect the data modes, subtract the
// pregaps the gap table predicts, probe the end of each track, then number the sessions and build
// the content lines. Throughout, span is the distance to the next track's start and gap is the
// part of it that is not copied as track content. For a recorder, m_toc must already be filled and
// the source selected.
EngineError CDiscCopyPage::ProbeSourceToc(SourceDevice& device, std::vector<std::uint8_t>& buffer) {
    const bool recorder = SourceIsRecorder();
    int tracks = 0;
    if (recorder) {
        tracks = m_toc.tracks;
    } else {
        if (EngineError e = ZorReadTOCSCSIDevices(m_app.m_hEngine, &device, &m_toc)) return e;
        // Trailing entries without a track number are dropped, and one slot is kept for the
        // sentinel.
        tracks = std::clamp(+m_toc.tracks, 0, kMaxSessionTracks - 1);
        while (tracks > 0 && m_toc.track[tracks - 1].trackNumber == 0) --tracks;
        if (tracks == 0) return kNoTracks;
        m_toc.tracks = tracks;
        TrackEntry& sentinel = m_toc.track[tracks];
        sentinel = TrackEntry{};
        // lastSector is itself part of the disc, so the end is one further: 299999 gives 300000.
        sentinel.startSector = int32_t(device.lastSector) + 1;
        sentinel.mode = -1;
    }

    ResetWriteProgress(m_app);
    SetProgressCdType(kCdTypeCopy);
    m_app.m_progress.stage = kStageStart;
    m_app.m_progress.total = std::uint32_t(tracks);
    // Sent before the dialog is looked up for its caption; the lookup may still return null.
    OnWriteProgress(&m_app.m_progress);
    m_app.m_progress.stage = kStageReadSource;
    if (ProgressModel* dlg = ProgressDialogOf(m_app.m_progress)) dlg->caption = kTextScanning;

    int audio = 0, data = 0, xa = 0;
    bool multiPart = false;
    for (int i = 0; i < tracks; ++i) {
        TrackEntry& t = m_toc.track[i];
        // The counts use the mode as the table gives it, before modes 4 and 5 are folded into 3
        // and before detection can change it.
        if (t.mode == 0) ++audio;
        if (IsData(t.mode)) ++data;
        if (IsXa(t.mode)) ++xa;
        if (!IsData(t.mode)) continue;
        if (t.mode == 4 || t.mode == 5) t.mode = 3;
        // A data track anywhere but first means that data follows another track, which makes the
        // gap table apply below.
        if (i > 0) multiPart = true;
        DetectInfo info{};
        info.startSector = t.startSector;
        info.trackLength = t.lengthSectors;
        info.readMode = std::uint32_t(t.mode);
        // Null for a recorder, which the engine reads as its selected recorder.
        info.device = recorder ? nullptr : &device;
        if (ZorDetectTrack(m_app.m_hEngine, &info) == 0 && IsData(int(info.readMode))) {
            t.mode = info.readMode >= 3 ? 3 : int(info.readMode);
            // A track-at-once track ends with two run-out sectors its file
            // system does not count.
            if (i == tracks - 1 && Next(i).startSector == t.startSector + t.lengthSectors &&
                info.volumeSpace > 0 && info.volumeSpace <= t.lengthSectors - 2)
                t.lengthSectors -= 2;
        }
    }

    const bool pregapKnown = (xa > 0 && audio > 0) || multiPart;
    if (pregapKnown) {
        for (int i = 0; i < tracks; ++i) {
            TrackEntry& t = m_toc.track[i];
            const int span = Next(i).startSector - t.startSector;
            int gap = span - t.lengthSectors;
            // The +2 covers the run-out sectors. With a span and length of 20000 and a table gap
            // of 150, gap becomes 152 and the length 19848. The last track has no successor, so 2
            // is its minimum.
            gap = i == tracks - 1 ? std::max(gap, 2) : std::max(gap, GapOf(t.mode, Next(i).mode) + 2);
            t.lengthSectors = span - gap;
        }
    }

    EngineError result = 0;
    int borders = 1;
    // A negative address counts as unreadable without a read, since the cast to unsigned would
    // turn it into a huge sector number. Failure of the read for whatever reason counts too.
    auto unreadable = [&](int32_t at, std::uint32_t count, std::int16_t timeout) {
        return at < 0 || ReadSourceBlocks(std::uint32_t(at), count, buffer.data(), 0, timeout) != 0;
    };
    for (int i = 0; i < tracks && result == 0; ++i) {
        TrackEntry& t = m_toc.track[i];
        const int32_t next = Next(i).startSector;
        const int span = next - t.startSector;
        int gap = span - t.lengthSectors;
        SetSourceReadMode(device, t);
        // The start of a track must be readable in its mode; otherwise the disc is refused.
        // Leaving by break rather than return lets the progress dialog be destroyed below.
        if (ReadSourceBlocks(std::uint32_t(t.startSector), kProbeBlocks, buffer.data(), 0, 30) != 0) {
            ResetSourceReadMode(device);
            ShowMessage(kTextUnsupportedFormat, {}, MsgButtons::Ok, MsgIcon::Information);
            result = kErrorAlreadyShown;
            break;
        }
        const bool last = i == tracks - 1;
        bool decided = false;
        // The first border between sessions is taken as 11402 sectors and later ones as 6902. Each
        // probe begins four sectors before the supposed track end and runs six past it, so a
        // failed read suggests that the track stops there. For next = 50000 the first probe reads
        // 38594 to 38603 around the end at 38598. The span limits leave at least 298 sectors of
        // track: 11700 - 11402 and 7200 - 6902.
        if (borders == 1) {
            if (gap >= 11400) gap = 11402, ++borders, decided = true;
            else if (span >= 11700 && unreadable(next - 11406, kProbeBlocks, 30)) gap = 11402, ++borders, decided = true;
        } else {
            if (gap >= 6900) gap = 6902, decided = true;
            else if (span >= 7200 && unreadable(next - 6906, kProbeBlocks, 30)) gap = 6902, ++borders, decided = true;
        }
        // Between two audio tracks the gap stays as it is, without a probe. Audio followed by data
        // goes on to the probes below.
        if (!decided && t.mode == 0) {
            if (last) gap = std::max(gap, 2), decided = true;
            else if (Next(i).mode == 0) decided = true;
        }
        if (!decided) {
            // The larger gap is tried first, because the 152 probe could also fail inside a 227
            // gap and would leave 75 unreadable sectors in the track. The limits again leave 298
            // sectors: 525 - 227 and 450 - 152.
            if (gap < 227 && span >= 525 && unreadable(next - 231, kProbeBlocks, 30)) gap = 227;
            else if (gap < 152 && span >= 450 && unreadable(next - 156, kProbeBlocks, 30)) gap = 152;
            else if (gap < 2) gap = last ? 2 : span <= 300 ? 0 : unreadable(next - 2, 2, 60) ? 2 : 0;
        }
        t.lengthSectors = span - gap;
        ResetSourceReadMode(device);
        m_app.m_progress.done = std::uint32_t(i + 1);
        std::snprintf(m_app.m_progress.path, sizeof m_app.m_progress.path, "%s",
                      TrackOf(t.trackNumber, tracks).c_str());
        // A cancel ends the loop through its condition, and the final pass is skipped, so no
        // content lines or session count are produced.
        if (OnWriteProgress(&m_app.m_progress) == 107) result = kCancelled;
    }

    if (result == 0) {
        int session = 1;
        for (int i = 0; i < tracks; ++i) {
            TrackEntry& t = m_toc.track[i];
            const int span = Next(i).startSector - t.startSector;
            int gap = span - t.lengthSectors;
            if (i == tracks - 1 && pregapKnown) gap = std::max(gap, 2);
            t.lengthSectors = span - gap;
            t.session = session;
            t.freeSectors = 0;
            // The pad is what remains of the pregap beyond the table gap and the two run-out
            // sectors. A gap of 227 with a table gap of 150 gives 227 - 152 = 75. CopyTracks hands
            // it to the engine as minPadSectors.
            if (multiPart && gap < kSessionGap && i != tracks - 1)
                t.freeSectors = std::max(0, gap - (GapOf(t.mode, Next(i).mode) + 2));
            // The track before a border still belongs to the old session, so the number rises
            // after it has been stored. Both border sizes, 11402 and 6902, exceed kSessionGap.
            if (gap > kSessionGap) ++session;
            char text[96];
            if (t.mode == 0)
                std::snprintf(text, sizeof text, "Audio%02d   %d %06d %06d %06d %03d", t.trackNumber, t.session,
                              t.startSector, t.lengthSectors, gap, t.freeSectors);
            else
                std::snprintf(text, sizeof text, "Data%02d.%d %d %06d %06d %06d %03d", t.trackNumber, t.mode,
                              t.session, t.startSector, t.lengthSectors, gap, t.freeSectors);
            m_contentLines.push_back({text, i});
        }
        m_nSessions = m_toc.track[tracks - 1].session;
        m_toc.sessions = m_nSessions;
        char media[96];
        if (data == 0) std::snprintf(media, sizeof media, "Audio disc with %02d track(s)", audio);
        else if (audio == 0) std::snprintf(media, sizeof media, "Data disc with %02d track(s)", data);
        else std::snprintf(media, sizeof media, "Data disc with %02d data track(s) and %02d audio track(s)", data, audio);
        m_strMedia = media;
    }
    // The early returns above come before the dialog is started, so each path that started it ends
    // here.
    DestroyProgressDialog(m_app.m_progress);
    return result;
}

void CDiscCopyPage::SetSourceReadMode(SourceDevice& device, const TrackEntry& t) {
    // The clamp keeps an out-of-range mode from reaching the engine: -1 is read as 0.
    const int mode = std::clamp(+t.mode, 0, 5);
    if (SourceIsRecorder()) ZorSetReadBlocks(m_app.m_hEngine, mode, 0);
    else ZorSetReadBlocksSCSIDevices(m_app.m_hEngine, &device, mode, t.startSector, 0);
}

void CDiscCopyPage::ResetSourceReadMode(SourceDevice& device) {
    if (!SourceIsRecorder()) ZorResetReadBlocksSCSIDevices(m_app.m_hEngine, &device);
}

// Session 0 copies the tracks of all sessions in one go, as the test pass does; any other number
// picks that session's tracks. Stops at the first error and returns it. The caller must have
// checked that a source device is chosen.
EngineError CDiscCopyPage::CopyTracks(int test, int session) {
    const int tracks = std::clamp(+m_toc.tracks, 0, kMaxSessionTracks - 1);
    SourceDevice& device = m_devices[std::size_t(m_nDevice)];
    for (int i = 0; i < tracks; ++i) {
        const TrackEntry& t = m_toc.track[i];
        if (session != 0 && t.session != session) continue;
        ResetWriteProgress(m_app);
        DestroyProgressDialog(m_app.m_progress);
        std::snprintf(m_app.m_progress.path, sizeof m_app.m_progress.path, "%s", TrackOf(t.trackNumber, tracks).c_str());
        SetDisplayStyle(m_app.m_progress, IsData(t.mode) ? 1 : 2);
        CopyRequest request{};
        request.trackMode = std::clamp(+t.mode, 0, 5);
        request.testWrite = test;
        request.startSector = t.startSector;
        request.lengthSectors = t.lengthSectors;
        // The part of the pregap that is copied along with the track, worked out in ProbeSourceToc
        // and counted by RunCopy in the space needed.
        request.minPadSectors = t.freeSectors;
        request.audioBuffers = 64;
        request.speed = m_app.Document()->Project().m_nSpeedCode;
        request.fourChannel = t.fourChannel;
        request.preEmphasis = t.preEmphasis;
        request.copyPermitted = t.copyPermitted;
        const EngineError e = ZorCopy(m_app.m_hEngine, &device, &request, &m_app.m_progress);
        DestroyProgressDialog(m_app.m_progress);
        if (e) return e;
    }
    return 0;
}

// Closes the last session on the destination, so it must follow the copying of that session's
// tracks. closeType is a proposal: the mode of the first track found in the session can override
// it.
EngineError CDiscCopyPage::CloseCopiedSession(int closeType, int closeDisc) {
    ResetWriteProgress(m_app);
    m_app.m_progress.stage = kStageStart;
    OnWriteProgress(&m_app.m_progress);
    if (ProgressModel* dlg = ProgressDialogOf(m_app.m_progress)) {
        dlg->status = kTextClosingSession;
        dlg->cancelEnabled = false;
        dlg->percent = "100%";
        dlg->bar = 100;
        dlg->Update();
    }
    DiscInfo disc{};
    EngineError e = ZorDiscInfo(m_app.m_hEngine, &disc);
    SessionInfo info{};
    info.session = disc.sessions;
    if (e == 0) e = ZorSessionInfo(m_app.m_hEngine, &info);
    if (e == 0) {
        const int mode = info.tracks > 0 ? info.track[0].mode : 0;
        int type = closeType;
        // Mode 1 forces type 2, and XA modes force the XA type unless CD-i was asked for. An audio
        // first track keeps the caller's type.
        if (mode == 1) type = 2;  // CD-ROM
        else if (IsXa(mode)) type = closeType == kCloseCdi ? kCloseCdi : kCloseCdRomXa;
        e = ZorCloseSession(m_app.m_hEngine, type, std::uint8_t(closeDisc ? 1 : 0), &m_app.m_progress);
        // Just the low byte of the error is compared, so 0x1AA matches 170. The second attempt,
        // with the disc closed, is made only if the disc was to stay open.
        if (!closeDisc && ((e & 0xFF) == 170 || (e & 0xFF) == 202)) {
            ShowMessage(kTextNoRoomForSession, {}, MsgButtons::Ok, MsgIcon::Information);
            e = ZorCloseSession(m_app.m_hEngine, type, 1, &m_app.m_progress);
        }
    }
    DestroyProgressDialog(m_app.m_progress);
    return e;
}

EngineError CDiscCopyPage::RunCopy() {
    COrvProDoc& doc = m_app.Document()->Project();
    SuspendBackgroundTasks(m_app);
    // A destructor resumes the background tasks, since the function has many early returns.
    struct Resume {
        COrvProApp& app;
        ~Resume() { ResumeBackgroundTasks(app); }
    } resume{m_app};
    if (m_nDevice < 0) return 0;
    SourceDevice& device = m_devices[std::size_t(m_nDevice)];
    if (device.deviceType != kSourceCdRom && device.deviceType != kSourceWorm) return 0;
    const int tracks = std::clamp(+m_toc.tracks, 0, kMaxSessionTracks - 1);
    if (tracks == 0) return 0;

    // The source still holds its disc.
    std::vector<std::uint8_t> buffer(kProbeBuffer);
    EngineError trial = 0;
    {
        // The block limits how long the source is the selected recorder. ZorDiscInfo below asks
        // about the destination, so the user's recorder has to be back by then; that is also why
        // the trial result is judged after the block.
        std::optional<SourceSelection> source;
        if (SourceIsRecorder()) {
            source.emplace(m_app, device);
            if (EngineError e = source->Result()) {
                source->Restore();
                ReportEngineError(e);
                return e;
            }
        }
        SetSourceReadMode(device, m_toc.track[0]);
        trial = ReadSourceBlocks(std::uint32_t(m_toc.track[0].startSector), kProbeBlocks, buffer.data(), 0, 30);
        ResetSourceReadMode(device);
        if (source) {
            if (EngineError e = source->Restore()) {
                ReportEngineError(e);
                return e;
            }
        }
    }
    if (trial != 0) {
        ShowMessage(kTextNoSourceDisc, {}, MsgButtons::Ok, MsgIcon::None);
        return kErrorAlreadyShown;
    }

    DiscInfo disc{};
    if (EngineError e = ZorDiscInfo(m_app.m_hEngine, &disc)) {
        ReportEngineError(e);
        return e;
    }
    if (disc.tracks != 0 || !disc.recordable) {
        ShowMessage(kTextInsertBlank, {}, MsgButtons::Ok, MsgIcon::None);
        return kErrorAlreadyShown;
    }
    // Read again because GapOf below uses the table, and the recorder may have been changed since
    // the source was read.
    ZorGetDrvCapabilities(m_app.m_hEngine, &m_app.m_driveCaps);
    std::int64_t need = 0;
    for (int i = 0; i < tracks; ++i) {
        const TrackEntry& t = m_toc.track[i];
        // This is the gap without its pad, raised to the minimum the recorder needs. For start 0,
        // length 19773, pad 75 and next start 20000, it is 152, and the track needs 19773 + 75 +
        // 152 = 20000 sectors.
        const int remaining = Next(i).startSector - t.freeSectors - t.startSector - t.lengthSectors;
        const int minimum = i == tracks - 1 ? 2 : GapOf(t.mode, Next(i).mode) + 2;
        // The pregap's pad is copied too.
        need += std::int64_t(t.lengthSectors) + t.freeSectors + std::max(remaining, minimum);
    }
    if (need > disc.freeSectors) {
        ShowMessage(kTextDestinationSmaller, {}, MsgButtons::Ok, MsgIcon::None);
        return kErrorAlreadyShown;
    }
    const int first = m_toc.track[0].mode;
    int closeType = 0;
    // Derived from the disc type and, for a plain disc, the first track's mode: audio gives 1,
    // modes 1 and 2 give 2, the rest 4. A disc type not listed ends the run with 0 and nothing
    // written.
    switch (m_toc.discType) {
    case kDiscCdDaOrRom: closeType = first == 0 ? 1 : (first == 1 || first == 2) ? 2 : 4; break;
    case kDiscCdi: closeType = 3; break;
    case kDiscCdRomXa: closeType = 4; break;
    default: return 0;
    }

    WriteRunState run;
    EngineError result = 0;
    if (doc.m_bTestBeforeWrite) {
        for (;;) {
            {
                // The inner block ends the raised priority before any message or question is
                // shown.
                platform::HighPriority priority;
                if (!WaitForDiscReady(m_app)) return kCancelled;
                ZorLockMedium(m_app.m_hEngine, 1);
                result = CopyTracks(1, 0);
                ZorLockMedium(m_app.m_hEngine, 0);
            }
            run.discWritten = 1;
            HandleMediumAfterWrite(m_app, run);
            int next = kAfterTestStop;
            if (result == kNoSourceMedium) {
                ShowMessage(kTextNoSourceDisc, {}, MsgButtons::Ok, MsgIcon::None);
                return result;
            }
            // Success, a cancel and errors with low byte 175 let the user choose how to go on. Any
            // other error is reported, and next keeps its stop value.
            if ((result & 0xFF) == 175 || result == 0 || result == kCancelled) next = AskAfterTest(m_app, result, 1);
            else ReportEngineError(result);
            if (next == kAfterTestAgain) continue;
            if (next != kAfterTestWrite) return result;
            break;
        }
    }

    if (!WaitForDiscReady(m_app)) return kCancelled;
    // Stays locked across all sessions. The loop has no return, so the unlock after it is always
    // reached.
    ZorLockMedium(m_app.m_hEngine, 1);
    ResetWriteProgress(m_app);
    result = 0;
    for (int s = 1; s <= m_nSessions && result == 0; ++s) {
        {
            platform::HighPriority priority;
            DestroyProgressDialog(m_app.m_progress);
            result = CopyTracks(0, s);
        }
        if (result == 0) {
            bool hasData = false;
            for (int i = 0; i < tracks; ++i) hasData |= m_toc.track[i].session == s && IsData(m_toc.track[i].mode);
            // Earlier sessions are closed with the disc left open, so that the next one can be
            // written; the project's close option counts only for the last. An earlier session
            // without data tracks closes as audio, type 1.
            result = s == m_nSessions ? CloseCopiedSession(closeType, doc.m_bCloseDisc)
                                      : CloseCopiedSession(hasData ? closeType : 1, 0);
        }
        // Errors are shown here, inside the loop, which ends after them because result is no
        // longer 0. A cancel passes without a message.
        if (result == kNoSourceMedium) ShowMessage(kTextNoSourceDisc, {}, MsgButtons::Ok, MsgIcon::None);
        else if (result != 0 && result != kCancelled) ReportEngineError(result);
    }
    ZorLockMedium(m_app.m_hEngine, 0);
    run.discWritten = 1;
    HandleMediumAfterWrite(m_app, run);
    DestroyProgressDialog(m_app.m_progress);
    BeepAfterWrite();
    if (result == 0) ShowMessage(kTextWriteCompleted, {}, MsgButtons::Ok, MsgIcon::Information);
    return result;
}

}  // namespace orv

/*
 * Plays audio from a CD drive or from a compilation list whose items are wave files or CD tracks,
 * and keeps the state of the window that controls it. Commands and the timers both end in one of
 * three outlets: the engine for the drive that is the CD-Writer, m_cd for the other drives, or
 * m_wave for files. m_state is not set by a command such as Play or Stop: the poll tick asks
 * GetMode, stores the answer and refreshes buttons, track and position. Positions and lengths
 * travel as TMSF values with the track in the lowest byte. The writer's disc contents and play
 * state live in one cache shared by the whole process.
 */
#include "app/deck/cd_deck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/shell/app.h"
#include "app/workflow/ui_services.h"
#include "engine/core/clock.h"
#include "engine/include/zor_recorder.h"
#include "engine/include/zor_source.h"

namespace orv {

using platform::Tmsf;
using platform::TmsfFrames;
using platform::TmsfMinutes;
using platform::TmsfSeconds;
using platform::TmsfTrack;

namespace {

// A drive keeps reporting a changed medium only for a few answers; more
// than this means it will not settle, and the deck takes it as not ready.
constexpr int kMediumChangedTries = 8;
// A play this close to its end has ended: the sub-channel lags the play.
constexpr std::uint32_t kPlayEndSlack = 32;

// Only the low byte of an engine error is compared; below, 200 stands for a changed medium, 205 is
// treated as an open tray, and 201 makes the cached disc contents invalid.
constexpr int Code(EngineError e) { return int(e & 0xFF); }

// The clamp keeps every use of the count as a bound for s.track between 0 and 99, whatever the
// drive reported.
int SessionTracks(const SessionInfo& s) { return std::clamp(int(s.tracks), 0, 99); }

// There are 75 sectors to a second and 4500 to a minute. For example, 10000 sectors give 2
// minutes, 1000 / 75 = 13 seconds and 25 frames. The minutes share the packed value with the other
// fields, so several callers hold them to 255.
std::uint32_t SectorsAsTmsf(int track, std::uint32_t n) {
    return Tmsf(std::uint32_t(track), n / 4500, n % 4500 / 75, n % 75);
}

// The reverse of SectorsAsTmsf, without the track: the result counts from the start of the track,
// so a caller adds the track's start sector to get an absolute one. 0:02:00 gives 150.
std::uint32_t TmsfSectors(std::uint32_t p) {
    return std::uint32_t(TmsfMinutes(p) * 4500 + TmsfSeconds(p) * 75 + TmsfFrames(p));
}

// Forwards the deck's writer operations to the engine's functions. It stores the engine handle but
// never closes it, so the handle has to stay open as long as this object is used.
class EngineWriter final : public DeckWriterEngine {
public:
    EngineWriter(EngineHandle e, platform::ScsiAddress a) : m_e(e), m_a(a) {}
    EngineError TestUnitReady() override { return ZorTestUnitReady(m_e); }
    EngineError GetDiscInfo(DiscInfo& out) override { return ZorDiscInfo(m_e, &out); }
    EngineError GetSessionInfo(SessionInfo& s) override { return ZorSessionInfo(m_e, &s); }
    EngineError PlayAudio(std::uint32_t start, std::uint32_t count) override {
        return ZorPlayAudio(m_e, m_a.hostAdapter, m_a.target, m_a.lun, start, count);
    }
    EngineError PauseAudio() override { return ZorPausePlayAudio(m_e, m_a.hostAdapter, m_a.target, m_a.lun, 1); }
    EngineError StopAudio() override { return ZorStopPlayAudio(m_e, m_a.hostAdapter, m_a.target, m_a.lun); }
    // The engine delivers the absolute sector as four bytes, lowest first: 10 27 00 00 in hex
    // becomes 10000. The bytes start as zero, so `absolute` is defined even if the call fails
    // without writing them.
    EngineError ReadSubChannel(std::int16_t& track, std::int16_t& index, std::uint32_t& absolute) override {
        std::uint8_t a[4] = {};
        const EngineError e = ZorReadSubChannel(m_e, m_a.hostAdapter, m_a.target, m_a.lun, &track, &index, a);
        absolute = std::uint32_t(a[0]) | std::uint32_t(a[1]) << 8 | std::uint32_t(a[2]) << 16 | std::uint32_t(a[3]) << 24;
        return e;
    }
    EngineError MoveMedium(std::int32_t op) override { return ZorMoveMedium(m_e, op); }

private:
    EngineHandle m_e;
    platform::ScsiAddress m_a;
};

// Finds the drives and opens devices on them. The drive map refers to entries of m_scan by index,
// so the two are only valid together and are replaced together by RefreshDrives.
class SystemDevices final : public DeckDevices {
public:
    explicit SystemDevices(COrvProApp& app) : m_app(app) {}

    // The first call scans; later calls return the same map until RefreshDrives is called, so
    // pointers to its drives stay usable only until then.
    const platform::DriveMap& Drives() override {
        if (!m_found) RefreshDrives();
        return m_map;
    }

    // Rebuilds the scan, the map and the writer. Pointers taken earlier from Drives() or Writer()
    // must not be used after this, so the deck closes its device before it calls here.
    void RefreshDrives() override {
        m_found = true;
        std::optional<platform::ScsiAddress> writer;
        // Without a selected recorder, or with an index outside the list, `writer` stays empty and
        // the deck gets no engine path.
        if (m_app.m_bRecorderSelected && m_app.m_nRecorder >= 0 && m_app.m_nRecorder < int(m_app.m_recorders.size())) {
            const RecorderEntry& r = m_app.m_recorders[std::size_t(m_app.m_nRecorder)];
            writer = platform::ScsiAddress{r.hostAdapter, r.target, r.lun};
        }
        m_scan.assign(64, SourceDevice{});
        // n goes in as the room in the buffer and comes back as the number found. It is cut to the
        // buffer's size below, and becomes 0 without an engine or when the scan fails, which
        // leaves just the kernel's drives.
        std::uint32_t n = std::uint32_t(m_scan.size());
        if (!m_app.m_hEngine || ZorScanSCSIDevices(m_app.m_hEngine, m_scan.data(), &n) != 0) n = 0;
        m_scan.resize(std::min<std::size_t>(n, m_scan.size()));
        m_map = platform::DriveMap::Build(m_scan.data(), m_scan.size(), writer, platform::ListKernelCdDrives());
        m_writer.reset();
        // An engine writer is made only when the map also holds the selected recorder as a drive;
        // otherwise Writer() returns null.
        if (writer && m_map.Writer()) m_writer = MakeEngineWriter(m_app.m_hEngine, *writer);
    }

    // A drive that is not on the bus is opened through its kernel device. One on the bus needs the
    // engine and an index inside the present scan, or the result is null.
    std::unique_ptr<platform::MciCdAudio> OpenCd(const platform::CdDrive& drive) override {
        if (!drive.onBus) return platform::OpenKernelCdAudio(drive.device);
        if (drive.scanIndex < 0 || drive.scanIndex >= int(m_scan.size()) || !m_app.m_hEngine) return nullptr;
        return platform::OpenBusCdAudio(m_app.m_hEngine, m_scan[std::size_t(drive.scanIndex)]);
    }

    std::unique_ptr<platform::MciWaveAudio> OpenWave(const std::string& path) override {
        return platform::MciWaveAudio::Open(path);
    }

    // The object stays owned here, and the pointer ends with the next RefreshDrives.
    DeckWriterEngine* Writer() override { return m_writer.get(); }

private:
    COrvProApp& m_app;
    std::vector<SourceDevice> m_scan;
    platform::DriveMap m_map;
    std::unique_ptr<DeckWriterEngine> m_writer;
    bool m_found = false;
};

}  // namespace

std::unique_ptr<DeckWriterEngine> MakeEngineWriter(EngineHandle engine, platform::ScsiAddress address) {
    return std::make_unique<EngineWriter>(engine, address);
}

std::unique_ptr<DeckDevices> MakeSystemDeckDevices(COrvProApp& app) { return std::make_unique<SystemDevices>(app); }

const char* DeckCommandText(int command) {
    switch (command) {
    case kCmdPlay: return "Play";
    case kCmdPause: return "Pause";
    case kCmdStop: return "Stop";
    case kCmdPrevTrack: return "Previous Track";
    case kCmdSkipBack: return "Skip Backwards";
    case kCmdSkipForward: return "Skip Forwards";
    case kCmdNextTrack: return "Next Track";
    case kCmdEject: return "Eject / Tray";
    case kCmdEditTitles: return "Edit Disc Titles";
    default: break;
    }
    return "";
}

// The frames are dropped: track 3 at 4:05 shows as "03  04:05", with two spaces after the track.
std::string DeckDisplayText(int track, std::uint32_t tmsf) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d  %02d:%02d", track, TmsfMinutes(tmsf), TmsfSeconds(tmsf));
    return text;
}

// One instance serves every deck in the process, and it outlives the devices that fill it. Whoever
// opens the writer has to clear `valid` to make the disc be read again.
WriterTocCache& WriterToc() {
    static WriterTocCache cache;
    return cache;
}

// Asks at most eight times in all, the first included, while the answer is "medium changed". The
// last answer is returned as it is, so a caller can still receive 200.
EngineError WriterUnitReady(DeckWriterEngine& engine) {
    EngineError e = engine.TestUnitReady();
    for (int i = 1; Code(e) == 200 && i < kMediumChangedTries; ++i) e = engine.TestUnitReady();
    return e;
}

// Returns 1 when the cache holds the disc's contents, reading them only if `valid` is false. A
// failed read leaves `valid` false, so the next call tries again. A successful one also resets the
// play state to stopped at track 1.
int RefreshWriterToc(DeckWriterEngine& engine) {
    WriterTocCache& c = WriterToc();
    if (c.valid) return 1;
    c.disc = DiscInfo{};
    c.session = SessionInfo{};
    const EngineError ready = WriterUnitReady(engine);
    // Just these two answers end the attempt here; after any other, the two reads below decide.
    if (Code(ready) == 201 || Code(ready) == 205) return 0;
    if (engine.GetDiscInfo(c.disc) != 0) return 0;
    // The session number is set before the call, because the structure tells the engine which
    // session to describe.
    c.session.session = 1;
    if (engine.GetSessionInfo(c.session) != 0) return 0;
    c.session.tracks = SessionTracks(c.session);
    c.valid = true;
    c.state = 'S';
    c.position = Tmsf(1, 0, 0, 0);
    return 1;
}

// ----- the deck

CCDDeck::CCDDeck(COrvProApp& app, DeckDevices& devices) : m_app(app), m_devices(devices) {}

CCDDeck::~CCDDeck() = default;

// Setting a timer that already runs replaces its period and counts again from now.
void CCDDeck::SetTimer(int id, std::uint32_t ms) {
    m_timerPeriod[id] = ms;
    m_timerStart[id] = GetClock().TickMs();
}

void CCDDeck::KillTimer(int id) {
    m_timerPeriod.erase(id);
    m_timerStart.erase(id);
}

void CCDDeck::RunTimers() {
    // The unsigned difference stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
    // now of 0x10 give 32 ms. Periods that were missed are not made up for.
    const std::uint32_t now = GetClock().TickMs();
    // One tick per timer and call, as the window's timer messages come.
    for (int id : {kTimerHold, kTimerPoll}) {
        // The lookup is done for each id in turn, so a timer that the other one's handler has just
        // killed does not fire.
        auto period = m_timerPeriod.find(id);
        if (period == m_timerPeriod.end()) continue;
        if (now - m_timerStart[id] < period->second) continue;
        // The new start is stored before the handler runs, because the handler may set or kill
        // this very timer.
        m_timerStart[id] = now;
        OnTimer(id);
    }
}

// Changes the display only; m_shown and m_current, from which the next steps are counted, are left
// to the caller.
void CCDDeck::Show(int state, int track, std::uint32_t position) {
    m_controls.ledState = state;
    m_controls.ledTrack = track;
    m_controls.ledPosition = position;
}

void CCDDeck::OnInitDialog() {
    m_controls.cdChecked = true;
    m_firstTick = true;
    // The short period brings the first tick almost at once; that tick opens the source and then
    // sets the timer to one second.
    SetTimer(kTimerPoll, 1);
}

void CCDDeck::OnTimer(int id) {
    if (id == kTimerHold) {
        // Makes a held skip button speed up. With a threshold of 8 the first step of one second
        // comes on the 9th tick, the next after 8 more, then 7, until at threshold 0 every tick
        // steps.
        if (++m_holdTicks > m_holdThreshold) {
            m_holdTicks = 0;
            m_holdThreshold = std::max(m_holdThreshold - 1, 0);
            m_shown = m_holdBackwards ? StepBack(m_shown, 1) : StepForward(m_shown, 1);
            if (TmsfTrack(m_shown) != m_current) {
                m_current = TmsfTrack(m_shown);
                m_controls.trackSel = m_current - 1;
            }
            Show(m_state, m_current, m_shown);
            // Tells OnCommand that the button moved the position while held, so its command goes
            // to m_shown instead of jumping ten seconds.
            m_holdMoved = true;
        }
        return;
    }
    if (id != kTimerPoll) return;
    if (m_firstTick) {
        m_firstTick = false;
        OnCdSource();
        SetTimer(kTimerPoll, 1000);
    }
    // Polling is off while a skip button is held and while AskForDisc shows its message, so the
    // poll cannot overwrite m_shown or use the drive in the meantime.
    if (!m_polling) return;
    const int old = m_state;
    if (m_source == kSourceCd) {
        // A drive that could not be opened is tried again on each tick, and the display shows
        // state 8 until it opens.
        if (!DeviceOpen()) {
            OpenSource();
            if (!DeviceOpen()) {
                Show(8, m_controls.ledTrack, m_controls.ledPosition);
                return;
            }
            RefreshDisc();
        }
        const int now = GetMode(true);
        // Reads the disc again when the mode goes into or out of 6 (no disc) or 4 (open). Going
        // from 3 to 6 empties the track list, and from 6 to 3 fills it for the new disc.
        if (((old == 6 || old == 4) && now != 6) || (old != 6 && (now == 6 || now == 4))) RefreshDisc();
        if (now != m_state) {
            // m_state has to be stored before UpdateButtons, which derives what is enabled from
            // it.
            m_state = now;
            UpdateButtons();
        }
    } else {
        const int now = GetMode(true);
        if (m_listChanged) RefreshDisc();
        // With the device closed, the next Play(kGoOn) opens the current item again from its
        // beginning.
        if (old == 1 && now == 3) CloseDevice();  // the item has ended
        if (now != m_state) {
            m_state = now;
            UpdateButtons();
        }
        if (now == 6) return;
    }
    m_shown = GetPosition();
    // When play runs on into another track of the disc, the list selection follows it here.
    if (TmsfTrack(m_shown) != m_current) {
        m_current = TmsfTrack(m_shown);
        m_controls.trackSel = m_current - 1;
    }
    Show(m_state, m_count > 0 ? m_current : 0, m_shown);
}

// Starts the repeat for the two skip buttons and ignores the others. The ticks come every 10 ms,
// so the threshold of 8 puts the first step about 90 ms after the press.
bool CCDDeck::OnHoldBegin(int command) {
    if (command != kCmdSkipBack && command != kCmdSkipForward) return true;
    m_holdBackwards = command == kCmdSkipBack ? 1 : 0;
    m_holdThreshold = 8;
    m_polling = false;
    m_holdTicks = 0;
    SetTimer(kTimerHold, 10);
    return true;
}

// Ends the repeat without seeking: until the skip command arrives, only the display has moved, and
// OnCommand then takes the device to m_shown.
bool CCDDeck::OnHoldEnd(int command) {
    if (command != kCmdSkipBack && command != kCmdSkipForward) return true;
    KillTimer(kTimerHold);
    m_polling = true;
    return true;
}

// Returns false, and so refuses to close, while OnReadTrack has a read under way.
bool CCDDeck::OnClose() {
    if (m_busy) return false;
    if (m_state == 1) Stop();
    if (m_state == 2) {
        Play(kGoOn);
        Stop();
    }
    return true;
}

void CCDDeck::OnDestroy() {
    // The timers go first so that no tick can reopen a device, and Stop comes before CloseDevice
    // because it does nothing once the device is closed.
    KillTimer(kTimerPoll);
    KillTimer(kTimerHold);
    Stop();
    CloseDevice();
}

// ----- sources

const platform::CdDrive* CCDDeck::SelectedDrive() {
    // Null when nothing is selected or the index is out of range. The drive is looked up by its
    // whole list line, and the pointer leads into the map, so it ends with the next RefreshDrives.
    if (m_controls.playOnSel < 0 || m_controls.playOnSel >= int(m_controls.playOn.size())) return nullptr;
    return m_devices.Drives().Find(m_controls.playOn[std::size_t(m_controls.playOnSel)]);
}

void CCDDeck::OnCdSource() {
    m_source = kSourceCd;
    m_current = 0;
    m_controls.cdChecked = true;
    m_controls.playOn.clear();
    // The old device is stopped and closed before the drives are scanned again, because the scan
    // throws away the engine writer that Stop may need.
    Stop();
    CloseDevice();
    m_devices.RefreshDrives();
    const platform::DriveMap& drives = m_devices.Drives();
    for (const platform::CdDrive& d : drives.drives()) {
        // An asterisk marks the CD-Writer; the other lines get two spaces, so what follows starts
        // in the same column.
        std::string line = d.name + (d.writer ? " *" : "  ");
        if (!d.vendor.empty() || !d.product.empty()) line += "  " + d.vendor + (d.vendor.empty() ? "" : " ") + d.product;
        m_controls.playOn.push_back(line);
    }
    if (!m_controls.playOn.empty()) {
        // The stored choice may come from a time with more drives, so one outside the list falls
        // back to the first drive.
        int sel = m_app.m_settings.m_nDeckSel;
        if (sel < 0 || sel >= int(m_controls.playOn.size())) sel = 0;
        OnPlayOnChanged(sel);
    }
    UpdateSourceControls();
}

void CCDDeck::OnCompilationSource() {
    m_source = kSourceCompilation;
    m_current = 0;
    m_controls.cdChecked = false;
    Stop();
    CloseDevice();
    m_state = 0;
    // Without this, RefreshDisc would return early for an unchanged list and leave the CD's tracks
    // on show.
    m_listChanged = true;
    RefreshDisc();
    UpdateSourceControls();
}

void CCDDeck::OnPlayOnChanged(int index) {
    m_controls.playOnSel = index;
    Stop();
    CloseDevice();
    // State 0 is none that GetMode derives by itself, so the next tick normally sees a difference
    // and updates the buttons.
    m_state = 0;
    if (m_source == kSourceCd) {
        OpenSource();
        RefreshDisc();
        if (!DeviceOpen()) return;  // the tick will retry; the choice is not kept
    }
    m_app.m_settings.m_nDeckSel = index;
}

void CCDDeck::OpenSource() {
    m_paused = false;
    if (m_source == kSourceCd) {
        if (const platform::CdDrive* d = SelectedDrive()) OpenDrive(std::string(d->name));
        return;
    }
    // For the compilation this opens its first item, at the start.
    SeekItem(0, 0);
}

// ----- the device operations

int CCDDeck::OpenDrive(const std::string& drive) {
    // Opens the named drive and drops any open wave file. Returns 1 only if the CD device opened,
    // on the engine path too.
    const platform::DriveMap& drives = m_devices.Drives();
    const platform::CdDrive* d = drives.Find(drive);
    const platform::CdDrive* writer = drives.Writer();
    // Comparing pointers is enough to recognise the writer, since both come from the same map.
    // Without an engine writer, even that drive is played through m_cd.
    m_enginePath = d && writer && d == writer && m_devices.Writer();
    if (m_enginePath) {
        WriterToc().state = 'S';
        // Makes the next RefreshWriterToc read the disc that is in the drive now.
        WriterToc().valid = false;
    }
    // m_cd is opened for the writer as well, because ReadDiscId takes the disc's identity from it
    // while the engine does the playing.
    m_cd = d ? m_devices.OpenCd(*d) : nullptr;
    m_wave.reset();
    m_playOnDrive = d ? d->name : std::string();
    // ReadDiscId depends on both m_enginePath and m_cd, so it has to come after they are set.
    ReadDiscId();
    UpdateButtons();
    return m_cd ? 1 : 0;
}

void CCDDeck::CloseDevice() {
    m_cd.reset();
    m_wave.reset();
    m_paused = false;
}

int CCDDeck::OpenWaveFile(const std::string& path) {
    m_cd.reset();
    m_wave = m_devices.OpenWave(path);
    m_enginePath = false;
    // A file has no disc, so the identity of the last one must not stay behind.
    m_discId = 0;
    UpdateButtons();
    return m_wave ? 1 : 0;
}

// Returns 1 for a CD track, 2 for any other item and 0 for none, and sets *item to null first so
// that callers may test it. n counts from 1, and the last entry of the list is never an item: five
// entries give items 1 to 4, in step with GetTrackCount.
int CCDDeck::GetCompilationItem(int n, const CAudioItem** item) const {
    if (item) *item = nullptr;
    if (!m_audioList || n < 1 || n >= int(m_audioList->size()) || n > 99) return 0;
    const CAudioItem* a = (*m_audioList)[std::size_t(n - 1)].get();
    if (!a) return 0;
    if (item) *item = a;
    return a->m_nKind == CAudioItem::kCdTrack ? 1 : 2;
}

int CCDDeck::CompilationItemTrack() const {
    const CAudioItem* item = nullptr;
    return GetCompilationItem(m_current, &item) == 1 ? item->m_nTrack : 0;
}

// The sectors of a play on the CD-Writer from `position` (TMSF) to the end
// of the disc, or of the position's track.
int CCDDeck::EnginePlayFrom(std::uint32_t position, bool toTrackEnd) {
    DeckWriterEngine* engine = m_devices.Writer();
    if (!engine || !RefreshWriterToc(*engine)) return 0;
    WriterTocCache& c = WriterToc();
    const int n = SessionTracks(c.session);
    if (n == 0) return 0;
    int t = std::clamp(TmsfTrack(position), 1, n);
    // When play to the disc's end would begin on a track that is not audio and the next one is, it
    // begins at that next track. With data on track 1 and audio on track 2, a position of track 1
    // becomes track 2 at 0:00.
    if (!toTrackEnd && c.session.track[t - 1].mode != ::kTrackAudio && n > 1 && t < n &&
        c.session.track[t].mode == ::kTrackAudio) {
        ++t;
        position = Tmsf(std::uint32_t(t), 0, 0, 0);
    }
    const TrackEntry& track = c.session.track[t - 1];
    // The position counts from its track's start: a track at sector 15000 and a position of
    // 0:02:00 give 15150. The sums are 64-bit and signed, so a position past the end gives a
    // negative length instead of a huge one.
    const std::int64_t start = std::int64_t(track.startSector) + TmsfSectors(position);
    std::int64_t length;
    if (toTrackEnd) {
        length = std::int64_t(track.startSector) + track.lengthSectors - start;
    } else {
        const TrackEntry& last = c.session.track[n - 1];
        length = std::int64_t(last.startSector) + last.lengthSectors - start - c.session.track[0].startSector;
    }
    // A position at or behind the end has nothing left to play.
    if (start < 0 || length <= 0) return 0;
    engine->PlayAudio(std::uint32_t(start), std::uint32_t(length));
    c.position = position;
    // WriterPosition compares the drive's sector with this to notice that the play has ended.
    c.playEnd = std::uint32_t(start + length);
    c.state = 'P';
    return 1;
}

// kGoOn means to go on from where the play stands; any other value is a position whose track, for
// the compilation, is the item number. Returns 0 when nothing could be started.
int CCDDeck::Play(std::uint32_t p) {
    m_paused = false;
    if (m_source == kSourceCd) {
        if (!DeviceOpen()) return 0;
        // The engine has no resume of its own here: each play needs a start sector, so going on
        // uses the position that Pause or Seek left in the cache.
        if (m_enginePath) return EnginePlayFrom(p == kGoOn ? WriterToc().position : p, false);
        if (!m_cd) return 0;
        return m_cd->Play(p == kGoOn ? std::nullopt : std::optional<std::uint32_t>(p), std::nullopt) ? 1 : 0;
    }
    // An explicit position opens its item anew. Going on keeps the open device, and opens the
    // current item only if there is none.
    if (p != kGoOn) {
        if (!SeekItem(1, p)) return 0;
    } else if (!DeviceOpen()) {
        if (!SeekItem(1, Tmsf(std::uint32_t(m_current), 0, 0, 0))) return 0;
    }
    const CAudioItem* item = nullptr;
    switch (GetCompilationItem(m_current, &item)) {
    case 2:
        if (m_wave && m_wave->Play()) return 1;
        if (beep) beep();
        return 0;
    case 1:
        if (m_enginePath) {
            // The play is limited to the end of the track, since the item is this one track and
            // the rest of its disc does not belong to the compilation.
            return EnginePlayFrom(p == kGoOn ? WriterToc().position : Tmsf(std::uint32_t(item->m_nTrack), 0, 0, 0), true);
        }
        if (m_cd) {
            const std::uint32_t n = item->m_nSectors;
            // SeekItem has already placed the drive, so only the end is given: the item's length
            // as a time within its disc track. For 13500 sectors that is 3:00:00.
            return m_cd->Play(std::nullopt, Tmsf(std::uint32_t(item->m_nTrack), n / 4500, n % 4500 / 75, n % 75)) ? 1 : 0;
        }
        return 0;
    default: break;
    }
    return 0;
}

// Stops whichever outlet is open but keeps the device open. Without a device it only clears the
// pause flag.
void CCDDeck::Stop() {
    if (DeviceOpen()) {
        if (m_enginePath) {
            WriterTocCache& c = WriterToc();
            DeckWriterEngine* engine = m_devices.Writer();
            if (engine && (c.state == 'P' || c.state == 'A')) {
                engine->StopAudio();
                std::int16_t t, i;
                std::uint32_t a;
                engine->ReadSubChannel(t, i, a);
                c.state = 'S';
                // The writer's position falls back to track 1; to stay on the current track, a
                // caller has to select it again, as OnCommand does.
                c.position = Tmsf(1, 0, 0, 0);
            }
        } else if (m_cd) {
            const auto mode = m_cd->Mode();
            if (mode == platform::kMciModePlay || mode == platform::kMciModePause || m_paused) m_cd->Stop();
        } else if (m_wave) {
            m_wave->Stop();
        }
    }
    m_paused = false;
}

void CCDDeck::Pause() {
    if (!DeviceOpen()) return;
    if (m_enginePath && !m_wave) {
        if (DeckWriterEngine* engine = m_devices.Writer()) {
            // Where it stands, so that Play goes on from there.
            WriterPosition();
            engine->PauseAudio();
            // This must follow WriterPosition, which asks the drive only while the state is 'P'.
            WriterToc().state = 'A';
        }
    } else if (m_cd) {
        m_cd->Pause();
    } else if (m_wave) {
        m_wave->Pause();
    }
    // For m_cd and m_wave, GetMode answers 2 from this flag, even where the device itself reports
    // a stop during a pause.
    m_paused = true;
}

void CCDDeck::Eject() {
    m_paused = false;
    if (m_enginePath) {
        if (DeckWriterEngine* engine = m_devices.Writer()) engine->MoveMedium(0);
        return;
    }
    // The device of a compilation may be a file or a disc, so it is closed, and the selected drive
    // is opened just long enough to move its door.
    if (m_source == kSourceCompilation) {
        CloseDevice();
        const platform::CdDrive* d = SelectedDrive();
        if (!d) return;
        auto cd = m_devices.OpenCd(*d);
        if (!cd) return;
        // The door is told to open unless it is open already, so the same command also closes it.
        cd->SetDoor(cd->Mode() != platform::kMciModeOpen);
        return;
    }
    if (m_cd) m_cd->SetDoor(GetMode(false) != 4);
}

// Serves the CD source only; the compilation seeks through SeekItem. Type 0 is the start, 2 the
// end, and any other the position p.
int CCDDeck::Seek(int type, std::uint32_t p) {
    if (m_source != kSourceCd) return 0;
    if (m_enginePath) {
        // On the writer a seek just records the position, and only a running play is started again
        // from there. A position of 0 is acceptable, as EnginePlayFrom raises the track to 1.
        WriterToc().position = p;
        if (WriterToc().state == 'P') EnginePlayFrom(p, false);
        return 1;
    }
    if (!m_cd) return 0;
    const platform::SeekTo to = type == 0 ? platform::SeekTo::Start
                                          : type == 2 ? platform::SeekTo::End : platform::SeekTo::Position;
    return m_cd->Seek(to, p) ? 1 : 0;
}

// The CD-Writer's position: from the sub-channel while it plays.
std::uint32_t CCDDeck::WriterPosition() {
    WriterTocCache& c = WriterToc();
    DeckWriterEngine* engine = m_devices.Writer();
    // When the writer is not playing, the cached position is the answer and the drive is not
    // asked.
    if (c.state != 'P' || !engine) return c.position;
    std::int16_t track = 0, index = 0;
    std::uint32_t absolute = 0;
    // After a failed read the last known position stays on show.
    if (engine->ReadSubChannel(track, index, absolute) != 0) return c.position;
    // Within 32 sectors of the play's end, on either side: it has ended.
    if (std::llabs(std::int64_t(c.playEnd) - std::int64_t(absolute)) < std::int64_t(kPlayEndSlack)) {
        c.state = 'S';
        c.position = Tmsf(1, 0, 0, 0);
        return c.position;
    }
    const int n = SessionTracks(c.session);
    if (n == 0) return c.position;
    // A drive may answer track 0 (the lead-in) or one beyond the disc.
    const int t = std::clamp(int(track), 1, n);
    // Turns the disc's absolute sector into one within the track: 15150 in a track that starts at
    // 15000 is 150, shown as 0:02.
    const std::int64_t relative = std::int64_t(absolute) - c.session.track[t - 1].startSector;
    const std::uint32_t r = std::uint32_t(std::max<std::int64_t>(relative, 0));
    const std::uint32_t p = SectorsAsTmsf(t, r);
    // Index 0 is the gap before a track, and a sector before the track's start or far out of range
    // cannot give a time. In those cases the track's beginning is reported instead.
    if (absolute > 500000 || index == 0 || relative < 0 || TmsfSeconds(p) > 59 || TmsfFrames(p) > 74 ||
        r / 4500 > 255)
        c.position = Tmsf(std::uint32_t(t), 0, 0, 0);
    else
        c.position = p;
    return c.position;
}

std::uint32_t CCDDeck::GetPosition() {
    // The track is the lowest byte, so the bare item number is a position at 0:00 of that item.
    if (!DeviceOpen()) return m_source == kSourceCd ? 0 : std::uint32_t(m_current);
    std::uint32_t p = 0;
    if (m_wave) {
        const std::uint32_t ms = m_wave->PositionMs();
        // A file counts as the item's number with the time from milliseconds: 125000 gives 2:05.
        // The frames stay 0.
        return Tmsf(std::uint32_t(m_current), ms / 60000, ms / 1000 % 60, 0);
    }
    if (m_enginePath) p = WriterPosition();
    else if (m_cd) p = m_cd->Position().value_or(0);
    // The drive reports the track on its disc, but the deck counts items. Disc track 7 playing as
    // item 2 must read as track 2, or OnTimer would take it for a change of track.
    if (m_source == kSourceCompilation) p = (p & 0xFFFFFF00u) | std::uint32_t(m_current & 0xFF);
    return p;
}

// Gives the length of track t, or of everything for -1, and 0 when it is unknown. The track byte
// of the result differs between the sources, so only minutes, seconds and frames are to be used.
std::uint32_t CCDDeck::GetLength(int t) {
    if (m_source == kSourceCd) {
        if (m_enginePath) {
            DeckWriterEngine* engine = m_devices.Writer();
            if (!engine || !RefreshWriterToc(*engine)) return 0;
            const SessionInfo& s = WriterToc().session;
            const int n = SessionTracks(s);
            if (n == 0) return 0;
            if (t == -1) {
                const std::int64_t len = std::int64_t(s.track[n - 1].startSector) + s.track[n - 1].lengthSectors -
                                         s.track[0].startSector;
                return SectorsAsTmsf(n, std::uint32_t(std::max<std::int64_t>(len, 0)));
            }
            if (t < 1 || t > n) return 0;
            return SectorsAsTmsf(n, std::uint32_t(std::max(std::int32_t{s.track[t - 1].lengthSectors}, 0)));
        }
        if (!m_cd) return 0;
        // The device's length has no track byte; the shift makes room for it so that the TMSF
        // functions read the right fields.
        return m_cd->Length(t).value_or(0) << 8;
    }
    if (!m_audioList || m_audioList->size() < 2) return 0;
    if (t == -1) {
        const int n = GetTrackCount();
        std::uint64_t sum = 0;
        for (int i = 1; i <= n; ++i) {
            const CAudioItem* item = nullptr;
            if (GetCompilationItem(i, &item)) sum += item->m_nSectors;
        }
        // The sum is 64-bit and is capped at 255 minutes, the most the minutes field can hold.
        return SectorsAsTmsf(n, std::uint32_t(std::min<std::uint64_t>(sum, 255u * 4500)));
    }
    const CAudioItem* item = nullptr;
    if (!GetCompilationItem(t, &item)) return 0;
    return SectorsAsTmsf(0, std::min<std::uint32_t>(item->m_nSectors, 255u * 4500));
}

int CCDDeck::GetTrackCount() {
    if (m_source == kSourceCd) {
        if (m_enginePath) {
            DeckWriterEngine* engine = m_devices.Writer();
            if (!engine || !RefreshWriterToc(*engine)) return 0;
            return SessionTracks(WriterToc().session);
        }
        return m_cd ? std::clamp(m_cd->TrackCount().value_or(0), 0, 99) : 0;
    }
    if (!m_audioList || m_audioList->empty()) return 0;
    // The last entry of the list is not an item, so an empty compilation still has one entry.
    return std::min(int(m_audioList->size()) - 1, 99);
}

// Returns 1 for playing, 2 paused, 3 stopped, 4 open, 5 not ready and 6 for no disc, item or
// device. With askMedia it first checks that there is something to play; without it, only the
// device's state is asked.
int CCDDeck::GetMode(bool askMedia) {
    WriterTocCache& c = WriterToc();
    const auto byLetter = [&c] { return c.state == 'A' ? 2 : c.state == 'P' ? 1 : 3; };
    DeckWriterEngine* engine = m_devices.Writer();
    const CAudioItem* item = nullptr;
    const int kind = m_source == kSourceCompilation ? GetCompilationItem(m_current, &item) : 0;
    if (askMedia) {
        if (m_source == kSourceCd) {
            if (!DeviceOpen()) return 6;
            if (m_enginePath && engine) {
                const EngineError e = WriterUnitReady(*engine);
                if (Code(e) == 205) {
                    // The tray is open, so another disc may go in and the cached contents no
                    // longer count.
                    c.valid = false;
                    c.state = 'O';
                    return 4;
                }
                if (Code(e) == 201) c.valid = false;
                if (e != 0) return 6;
                return byLetter();
            }
            const auto present = m_cd ? m_cd->MediaPresent() : std::nullopt;
            if (!present || !*present) return 6;
        } else {
            if (!m_audioList || m_audioList->size() < 2 || m_current == 0 || kind == 0 ||
                (item && item->m_strPath.empty()))
                return 6;
            // An item whose device is not open yet counts as stopped, which keeps Play enabled;
            // Play then opens it.
            if (!DeviceOpen()) return 3;
        }
    }
    if (m_enginePath && kind == 1 && engine) {
        const EngineError e = engine->TestUnitReady();
        if (Code(e) == 205) return 4;
        if (e == 0) return byLetter();
        return 6;
    }
    if (m_enginePath && m_source == kSourceCd) return DeviceOpen() ? byLetter() : 6;
    std::optional<std::uint32_t> mode;
    if (m_wave) mode = m_wave->Mode();
    else if (m_cd) mode = m_cd->Mode();
    if (!mode) return 6;
    // Comes before the device's own mode, which need not say that it is paused.
    if (m_paused) return 2;
    switch (*mode) {
    case platform::kMciModeNotReady: return 5;
    case platform::kMciModeStop: return 3;
    case platform::kMciModePlay: return 1;
    case platform::kMciModePause: return 2;
    case platform::kMciModeOpen: return 4;
    default: break;
    }
    return int(*mode);
}

std::uint32_t CCDDeck::GetTrackType(int t) {
    if (m_enginePath) {
        // Reads the cached contents without refreshing them, so GetTrackCount or another refresh
        // has to come first, as in HasAudioTracks. On this path a track whose state is not
        // complete does not count as audio.
        const SessionInfo& s = WriterToc().session;
        if (t < 1 || t > SessionTracks(s)) return 0;
        const TrackEntry& e = s.track[t - 1];
        return e.mode == ::kTrackAudio && e.state == ::kTrackComplete ? kMciCdaTrackAudio : 0;
    }
    if (!m_cd) return 0;
    const auto audio = m_cd->IsAudioTrack(t);
    if (!audio) return 0;
    return *audio ? kMciCdaTrackAudio : kMciCdaTrackOther;
}

void CCDDeck::CueTrack() {
    if (!DeviceOpen() || m_enginePath || !m_cd || GetMode(false) == 6) return;
    // For a compilation SeekItem replaces the device, which is why m_cd is tested again after it.
    SeekItem(0, 0);
    if (!m_cd || m_current < 1) return;
    // The play of one frame leaves the drive at the track's start.
    m_cd->Play(Tmsf(std::uint32_t(m_current), 0, 0, 0), Tmsf(std::uint32_t(m_current), 0, 0, 1));
}

std::uint32_t CCDDeck::ReadDiscId() {
    // 0 stands for a disc without an identity: titles are then not looked up, and UpdateButtons
    // keeps title editing off.
    m_discId = 0;
    if (!DeviceOpen()) return 0;
    if (m_enginePath) {
        DeckWriterEngine* engine = m_devices.Writer();
        // A recordable disc with a single session gets no identity here, even if the device could
        // supply one.
        if (engine && RefreshWriterToc(*engine) && WriterToc().disc.recordable && WriterToc().disc.sessions == 1)
            return 0;
    }
    if (!m_cd) return 0;
    const auto text = m_cd->MediaIdentity();
    if (!text) return 0;
    m_discId = std::uint32_t(std::strtoul(text->c_str(), nullptr, 10));
    return m_discId;
}

// ----- the window's logic

bool CCDDeck::HasAudioTracks() {
    if (!DeviceOpen() || GetMode(true) == 6 || m_controls.playOn.empty()) return false;
    // Besides the count, this call fills the writer's cache that GetTrackType reads below.
    const int n = std::min(GetTrackCount(), 99);
    for (int t = 1; t <= n; ++t)
        if (GetTrackType(t) == kMciCdaTrackAudio) return true;
    return false;
}

void CCDDeck::FillTrackList() {
    // Clearing the lines does not lose the selection: it is put back if that line still exists,
    // and otherwise becomes -1.
    const int keep = m_controls.trackSel;
    m_controls.trackLines.clear();
    for (int i = 0; i < m_count; ++i)
        m_controls.trackLines.push_back(DeckTrackLine(i + 1, m_lengths[std::size_t(i)], m_names[std::size_t(i)]));
    m_controls.trackSel = keep < int(m_controls.trackLines.size()) ? keep : -1;
}

void CCDDeck::RefreshDisc() {
    std::uint32_t total = 0;
    // The lambda reads `total` and m_count when it is called, so both must be set first, along
    // with the names and lengths that FillTrackList shows.
    const auto showTotal = [&] {
        char text[32];
        std::snprintf(text, sizeof text, "%02d  %02d:%02d", m_count, TmsfMinutes(total), TmsfSeconds(total));
        m_controls.total = text;
        FillTrackList();
    };
    if (m_source == kSourceCd) {
        // The identity comes first, because the titles below are looked up by it.
        ReadDiscId();
        m_controls.trackLines.clear();
        m_controls.trackSel = -1;
        m_count = std::min(GetTrackCount(), 99);
        if (HasAudioTracks()) {
            for (int n = 1; n <= m_count; ++n) {
                m_lengths[std::size_t(n - 1)] = GetLength(n);
                std::string name;
                if (!m_discId || !ReadCdPlayerTrackTitle(m_discId, n, name)) {
                    char text[16];
                    std::snprintf(text, sizeof text, "Track %02d", n);
                    name = text;
                }
                m_names[std::size_t(n - 1)] = name;
            }
            total = GetLength(-1);
        } else {
            // A disc with no audio track counts as empty, which also switches off the play
            // buttons.
            m_count = 0;
        }
        showTotal();
        if (m_count == 0) {
            m_current = 0;
            m_controls.artist.clear();
            m_controls.title.clear();
            if (!DeviceOpen()) {
                m_controls.artist = kTextDriveInUse;
                m_controls.title = kTextWaitingForDrive;
            }
        } else {
            m_controls.trackSel = 0;
            m_current = 1;
            m_controls.artist.clear();
            m_controls.title.clear();
            if (m_discId) ReadCdPlayerTitles(m_discId, m_controls.artist, m_controls.title);
        }
        // Comes last because it cues m_current, which was chosen just above.
        CueTrack();
        return;
    }
    m_controls.artist.clear();
    m_controls.title.clear();
    if (!m_audioList || m_audioList->size() < 2) {
        m_controls.trackLines.clear();
        m_controls.trackSel = -1;
        m_count = 0;
        m_current = 0;
        m_listChanged = false;
        showTotal();
        return;
    }
    // An unchanged list is not built again, so the selected item survives repeated calls.
    if (!m_listChanged) return;
    m_listChanged = false;
    m_controls.trackLines.clear();
    m_controls.trackSel = -1;
    m_count = std::min(GetTrackCount(), 99);
    for (int n = 1; n <= m_count; ++n) {
        const CAudioItem* item = nullptr;
        std::string name;
        if (GetCompilationItem(n, &item) == 2) {
            // A file is listed by the part after the last slash: "/music/a.wav" shows as "a.wav".
            // A CD track uses its stored title, or its path text if there is none.
            const std::size_t slash = item->m_strPath.find_last_of('/');
            name = slash == std::string::npos ? item->m_strPath : item->m_strPath.substr(slash + 1);
        } else if (item) {
            if (!item->m_dwDiscId || !ReadCdPlayerTrackTitle(item->m_dwDiscId, item->m_nTrack, name))
                name = item->m_strPath;
        }
        m_names[std::size_t(n - 1)] = name;
        m_lengths[std::size_t(n - 1)] = GetLength(n);
    }
    total = GetLength(-1);
    showTotal();
    m_current = m_count > 0 ? 1 : 0;
    m_controls.trackSel = m_count > 0 ? 0 : -1;
}

// For the compilation this closes the device and opens another item: the one named by p's track
// for type 1, otherwise the first. An item that does not exist returns 1 with the device left
// closed.
int CCDDeck::SeekItem(int type, std::uint32_t p) {
    if (m_source == kSourceCd) return Seek(type, p);
    CloseDevice();
    const int n = type == 1 ? TmsfTrack(p) : 1;
    const CAudioItem* item = nullptr;
    const int kind = GetCompilationItem(n, &item);
    if (kind == 0) return 1;
    m_current = n;
    m_controls.trackSel = n - 1;
    Show(m_state, n, Tmsf(std::uint32_t(n), 0, 0, 0));
    if (kind == 1) {
        std::string drive;
        if (!AskForDisc(item->m_dwDiscId, drive) || !OpenDrive(drive)) return 0;
        // OpenDrive serves the CD source; the compilation's device it opened stays.
        const std::uint32_t to = type == 1 ? Tmsf(std::uint32_t(item->m_nTrack), std::uint32_t(TmsfMinutes(p)),
                                                  std::uint32_t(TmsfSeconds(p)), 0)
                                           : Tmsf(std::uint32_t(item->m_nTrack), 0, 0, 0);
        if (m_enginePath) {
            // This has to follow OpenDrive, whose reading of the disc sets the cached position
            // back to track 1. Play picks the position up from here.
            WriterToc().position = to;
            return 1;
        }
        return m_cd && m_cd->Seek(platform::SeekTo::Position, to) ? 1 : 0;
    }
    if (!OpenWaveFile(item->m_strPath)) return 0;
    // 1:30 becomes 90000 ms; frames are ignored for files.
    if (type == 1) return m_wave->SeekMs(std::uint32_t((TmsfMinutes(p) * 60 + TmsfSeconds(p)) * 1000)) ? 1 : 0;
    if (type == 2) return m_wave->SeekMs(0) ? 1 : 0;
    return 1;
}

// Asks for the disc until the selected drive holds the one with this identity, or returns false on
// Cancel or without a drive. `drive` receives the drive's name for OpenDrive.
bool CCDDeck::AskForDisc(std::uint32_t identity, std::string& drive) {
    for (;;) {
        const platform::CdDrive* d = SelectedDrive();
        if (!d) return false;
        drive = d->name;
        std::uint32_t found = 0;
        // The device lives only for this statement, so it is closed again before the message
        // appears and before the caller opens the drive.
        if (auto cd = m_devices.OpenCd(*d))
            if (auto text = cd->MediaIdentity()) found = std::uint32_t(std::strtoul(text->c_str(), nullptr, 10));
        if (found == identity) return true;
        std::string artist, title;
        ReadCdPlayerTitles(identity, artist, title);
        char text[700];
        std::snprintf(text, sizeof text, kTextInsertSourceCd, artist.c_str(), title.c_str(), drive.c_str());
        m_polling = false;
        const MsgResult answer = ShowMessage(text, kTextDeckCaption, MsgButtons::OkCancel, MsgIcon::Information);
        m_polling = true;
        if (answer != kMsgOk) return false;
    }
}

// The number wraps: with 12 tracks, 0 selects 12 and 13 selects 1. This positions the device but
// does not start a stopped play.
void CCDDeck::SelectTrack(int n, bool withList) {
    if (n <= 0) n = m_count;
    if (n > m_count) n = 1;
    m_current = n;
    Show(m_state, n, Tmsf(std::uint32_t(n), 0, 0, 0));
    if (withList) m_controls.trackSel = n - 1;
    SeekItem(1, Tmsf(std::uint32_t(n), 0, 0, 0));
}

std::uint32_t CCDDeck::TrackLengthSeconds(int track) const {
    if (track < 1 || track > m_count) return 0;
    const std::uint32_t l = m_lengths[std::size_t(track - 1)];
    return std::uint32_t(TmsfMinutes(l) * 60 + TmsfSeconds(l));
}

// Goes back s seconds, across tracks if needed. From track 2 at 0:04, ten seconds back is -6; with
// a first track of 180 seconds that becomes 174, or track 1 at 2:54. Before track 1 comes the last
// track.
std::uint32_t CCDDeck::StepBack(std::uint32_t position, int s) const {
    int track = TmsfTrack(position);
    std::int64_t at = std::int64_t(TmsfMinutes(position)) * 60 + TmsfSeconds(position) - s;
    // Across short tracks it goes on into earlier ones until it is inside one.
    for (int guard = 0; at < 0 && m_count > 0 && guard <= m_count; ++guard) {
        track = track <= 1 ? m_count : track - 1;
        at += TrackLengthSeconds(track);
    }
    at = std::max<std::int64_t>(at, 0);
    return Tmsf(std::uint32_t(track), std::uint32_t(at / 60), std::uint32_t(at % 60), 0);
}

// From 2:55 in a track of 180 seconds, ten seconds on is 185, so it lands at 0:05 of the next
// track; after the last comes the first. A track with length 0 ends the search, since its end is
// unknown.
std::uint32_t CCDDeck::StepForward(std::uint32_t position, int s) const {
    int track = TmsfTrack(position);
    std::int64_t at = std::int64_t(TmsfMinutes(position)) * 60 + TmsfSeconds(position) + s;
    for (int guard = 0; m_count > 0 && guard <= m_count; ++guard) {
        const std::int64_t length = TrackLengthSeconds(track);
        if (at < length || length == 0) break;
        at -= length;
        track = track >= m_count ? 1 : track + 1;
    }
    return Tmsf(std::uint32_t(track), std::uint32_t(at / 60), std::uint32_t(at % 60), 0);
}

void CCDDeck::OnCommand(int command) {
    // m_state changes only with the poll, so this still tells how things stood before the command,
    // even after Pause below.
    const bool playing = m_state == 1;
    switch (command) {
    case kCmdPlay: Play(kGoOn); break;
    case kCmdPause:
        if (m_state == 2) Play(kGoOn);
        else if (playing) Pause();
        break;
    case kCmdStop:
        if (playing || m_state == 2) {
            Stop();
            // Returns to the start of the current track, because Stop leaves the writer at track
            // 1.
            SelectTrack(m_current, true);
        }
        break;
    case kCmdPrevTrack:
    case kCmdNextTrack: {
        // Pausing first fixes the position, and SelectTrack then only moves it, so the writer
        // starts playing once, at Play below.
        if (playing) Pause();
        const std::uint32_t p = GetPosition();
        int target = TmsfTrack(p) + 1;
        // Previous goes to the track before only within the first three seconds: track 4 at 0:02
        // goes to 3, but at 0:03 to the start of 4.
        if (command == kCmdPrevTrack) target = TmsfSeconds(p) < 3 && TmsfMinutes(p) == 0 ? TmsfTrack(p) - 1 : TmsfTrack(p);
        SelectTrack(target, true);
        if (playing) Play(kGoOn);
        break;
    }
    case kCmdSkipBack:
    case kCmdSkipForward: {
        std::uint32_t target;
        if (m_holdMoved) {
            target = m_shown;
            m_holdMoved = false;
        } else {
            target = command == kCmdSkipBack ? StepBack(m_shown, 10) : StepForward(m_shown, 10);
        }
        if (playing) Play(target);
        else SeekItem(1, target);
        // Another skip before the next tick then counts on from this target rather than from the
        // old position.
        m_shown = target;
        break;
    }
    case kCmdEject:
        if (playing || m_state == 2) {
            Stop();
            SelectTrack(m_current, true);
        }
        Eject();
        break;
    case kCmdEditTitles: OnEditDiscTitles(); break;
    default: break;
    }
}

// A click during play or pause starts the chosen track at once. Otherwise the CD is only
// positioned, and a compilation item is just made current.
void CCDDeck::OnTrackListSelect(int index) {
    if (index < 0 || index >= m_count) return;
    m_controls.trackSel = index;
    m_current = index + 1;
    Show(m_state, m_current, m_controls.ledPosition);
    if (m_state == 1 || m_state == 2) {
        Show(m_state, m_current, Tmsf(std::uint32_t(m_current), 0, 0, 0));
        Stop();
        Play(Tmsf(std::uint32_t(m_current), 0, 0, 0));
    } else if (m_source == kSourceCd) {
        SeekItem(1, Tmsf(std::uint32_t(m_current), 0, 0, 0));
    }
    // Whether a track can be read depends on the kind of the current item, so the controls are set
    // again.
    UpdateSourceControls();
}

void CCDDeck::OnAddTrack() {
    const platform::CdDrive* d = SelectedDrive();
    if (!d || !sendAddTrack) return;
    // The track comes from the device's position, not from the selected line.
    const int t = TmsfTrack(GetPosition());
    const std::uint32_t l = GetLength(t);
    CAudioItem item;
    item.m_nKind = CAudioItem::kCdTrack;
    char path[16];
    std::snprintf(path, sizeof path, "Track%02d.cda", t);
    item.m_strPath = path;
    item.m_nTrack = std::int16_t(t);
    // Turns the length back into sectors: 3:20:10 is 200 * 75 + 10 = 15010.
    item.m_nSectors = std::uint32_t((TmsfMinutes(l) * 60 + TmsfSeconds(l)) * 75 + TmsfFrames(l));
    // AskForDisc later uses this to recognise the disc the track came from.
    item.m_dwDiscId = m_discId;
    sendAddTrack(item);
}

void CCDDeck::OnReadTrack() {
    const platform::CdDrive* d = SelectedDrive();
    if (!d || m_current < 1 || !readTrack) return;
    int track = m_current;
    if (m_source == kSourceCompilation) {
        // Only a CD track of the compilation can be read, and it is read by its number on the disc
        // rather than its place in the list.
        const CAudioItem* item = nullptr;
        if (GetCompilationItem(m_current, &item) != 1) return;
        track = item->m_nTrack;
    }
    Stop();
    // No tick may use the drive during the read, m_busy keeps the window from closing, and the
    // controls are off until the read returns.
    KillTimer(kTimerPoll);
    m_busy = true;
    m_controlsEnabled = false;
    UpdateButtons();
    readTrack(d->name, track);
    SetTimer(kTimerPoll, 1000);
    m_busy = false;
    m_controlsEnabled = true;
    UpdateButtons();
}

void CCDDeck::OnEditDiscTitles() {
    if (m_titlesOpen || !runDiscTitles) return;
    m_titlesOpen = true;
    CDiscTitlesDlg dlg;
    std::vector<std::uint32_t> lengths(m_lengths.begin(), m_lengths.begin() + m_count);
    std::vector<std::string> names(m_names.begin(), m_names.begin() + m_count);
    dlg.SetData(m_controls.artist, m_controls.title, lengths, names);
    // Kept from before the dialog, so the titles are stored for the disc that was edited even if
    // another has been read meanwhile; the shown artist and title change only if it is still the
    // same.
    const std::uint32_t identity = m_discId;
    if (runDiscTitles(dlg)) {
        PutCdPlayerEntry(identity, "entrytype", "1");
        PutCdPlayerEntry(identity, "artist", dlg.artist());
        PutCdPlayerEntry(identity, "title", dlg.title());
        PutCdPlayerEntry(identity, "numtracks", std::to_string(m_count));
        for (int i = 0; i < m_count && i < int(dlg.names().size()); ++i) {
            m_names[std::size_t(i)] = dlg.names()[std::size_t(i)];
            // The keys count from 0, so the title of track 1 is stored under "0".
            PutCdPlayerEntry(identity, std::to_string(i), dlg.names()[std::size_t(i)]);
        }
        if (identity == m_discId) {
            m_controls.artist = dlg.artist();
            m_controls.title = dlg.title();
            FillTrackList();
        }
    }
    m_titlesOpen = false;
}

// Derives the buttons from m_state, m_count and the source, so it has to be called after these
// change.
void CCDDeck::UpdateButtons() {
    auto& e = m_controls.enabled;
    const bool on = m_controlsEnabled && m_count > 0;
    const int s = m_state;
    const bool cd = m_source == kSourceCd;
    e[kCmdEditTitles] = m_controlsEnabled && cd && m_count > 0 && m_discId != 0;
    e[kCmdPlay] = on && (s == 2 || s == 3) && (!cd || DeviceOpen());
    // Pause stays enabled while paused, as the same button resumes the play.
    e[kCmdPause] = e[kCmdStop] = on && (s == 1 || s == 2);
    e[kCmdPrevTrack] = e[kCmdNextTrack] = on && s >= 1 && s <= 3;
    e[kCmdSkipBack] = e[kCmdSkipForward] = on && s >= 1 && s <= 3 && cd;
    // Mode 6 is included so that the tray can be opened to put a disc in.
    e[kCmdEject] = m_controlsEnabled && ((s >= 1 && s <= 4) || s == 6) &&
                   ((cd && DeviceOpen()) || (!cd && !m_controls.playOn.empty()));
    UpdateSourceControls();
}

void CCDDeck::UpdateSourceControls() {
    auto& e = m_controls.enabled;
    const bool cd = m_source == kSourceCd;
    e[kCtlTrackList] = e[kCtlCd] = e[kCtlPlayOn] = m_controlsEnabled;
    // Adding needs a receiver as well as a CD track, so without the sendAddTrack callback the
    // control stays off; reading depends on readTrack in the same way.
    e[kCtlAddTrack] = m_controlsEnabled && cd && m_compilationAllowed && m_count > 0 && sendAddTrack != nullptr;
    const CAudioItem* item = nullptr;
    e[kCtlReadTrack] = m_controlsEnabled && m_count > 0 && readTrack != nullptr &&
                       (cd || GetCompilationItem(m_current, &item) == 1);
    e[kCtlCompilation] = m_controlsEnabled && m_compilationAllowed;
}

// Only the pointer is kept, so the list must outlive its use here. Calling again with the same
// list makes the next poll of the compilation rebuild the lines after its contents changed; null
// means there are no items.
const AudioItemList* CCDDeck::SetDeckTrackList(const AudioItemList* list) {
    m_audioList = list;
    m_listChanged = true;
    return list;
}

void CCDDeck::SetCompilationAllowed(bool allowed) {
    // If the compilation is the current source, the deck changes to the CD before the choice is
    // taken away.
    if (!allowed && m_source == kSourceCompilation) {
        m_controls.cdChecked = true;
        OnCdSource();
    }
    m_compilationAllowed = allowed;
    UpdateSourceControls();
}

}  // namespace orv

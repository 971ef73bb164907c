// The CD deck: a tool window that plays audio CDs in any CD drive or in the
// CD-Writer, or the project's audio tracks one by one (the compilation),
// and shows track, time, artist and title.
//
// This is the deck without its window: the device operations (an audio CD
// through the multimedia layer, except in the CD-Writer, which plays
// through the engine's audio exports; Wave items through waveform audio),
// the polling of the device, the commands of the button bars, and what
// each control shows and whether it is enabled. The window shows
// `controls()` after every call and forwards the user's actions.
//
// Timers run on the installed clock: the window calls RunTimers often,
// and a timer fires once its period has passed on the clock, so tests move
// time with the fake clock.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/deck/disc_titles.h"
#include "app/shell/list_item.h"
#include "app/shell/project_document.h"
#include "engine/include/zor_device_records.h"
#include "engine/include/zor_types.h"
#include "platform/win/drive_map.h"
#include "platform/win/mci.h"
#include "platform/win/mci_wave.h"

namespace orv {

class COrvProApp;

inline constexpr unsigned kIddCdDeck = 166;
inline constexpr const char* kTextDeckCaption = "Orvale Deck";
inline constexpr unsigned WM_CDDECK_ADDTRACK = 0x52C;  // WM_USER + 300
inline constexpr unsigned WM_CDDECK_HOLDSTART = 0x540;
inline constexpr unsigned WM_CDDECK_HOLDEND = 0x541;
inline constexpr std::uint32_t kMciCdaTrackAudio = 1088;
inline constexpr std::uint32_t kMciCdaTrackOther = 1089;
inline constexpr std::uint32_t kGoOn = 0xFFFFFFFFu;  // Play(-1): on from where it is

// Strings of the deck.
inline constexpr const char* kTextInsertSourceCd = "Insert \"%s\" - \"%s\" source audio CD into %s";  // 362
inline constexpr const char* kTextWaitingForDrive = "Waiting for current drive to become available";  // 369
inline constexpr const char* kTextDriveInUse = "Current drive is in use";                             // 371

// Commands of the button bars (their texts are the tool tips).
enum DeckCommand : int {
    kCmdPlay = 32800,
    kCmdPause = 32801,
    kCmdStop = 32802,
    kCmdPrevTrack = 32803,
    kCmdSkipBack = 32804,
    kCmdSkipForward = 32805,
    kCmdNextTrack = 32806,
    kCmdEject = 32807,
    kCmdEditTitles = 32808,
};
const char* DeckCommandText(int command);

// Controls of the dialog.
enum DeckControl : int {
    kCtlTrackList = 1101,
    kCtlCd = 1103,
    kCtlCompilation = 1104,
    kCtlAddTrack = 1111,
    kCtlReadTrack = 1112,
    kCtlDisplay = 1113,
    kCtlPlayOn = 1114,
    kCtlArtist = 1117,
    kCtlTitle = 1118,
    kCtlTotal = 1119,
    kCtlButtonBar = 1120,
    kCtlPlayBar = 1121,
};

inline constexpr int kTimerPoll = 69;
inline constexpr int kTimerHold = 70;

// The engine's side of the CD-Writer path: the selected recorder's disc,
// and the audio exports at its address.
class DeckWriterEngine {
public:
    virtual ~DeckWriterEngine() = default;
    virtual EngineError TestUnitReady() = 0;
    virtual EngineError GetDiscInfo(DiscInfo& out) = 0;
    virtual EngineError GetSessionInfo(SessionInfo& inOut) = 0;
    virtual EngineError PlayAudio(std::uint32_t start, std::uint32_t count) = 0;
    virtual EngineError PauseAudio() = 0;
    virtual EngineError StopAudio() = 0;
    virtual EngineError ReadSubChannel(std::int16_t& track, std::int16_t& index, std::uint32_t& absolute) = 0;
    virtual EngineError MoveMedium(std::int32_t operation) = 0;
};
// Over the exports, for the recorder at `address`.
std::unique_ptr<DeckWriterEngine> MakeEngineWriter(EngineHandle engine, platform::ScsiAddress address);

// The program-wide cache of the CD-Writer path.
struct WriterTocCache {
    bool valid = false;
    DiscInfo disc{};
    SessionInfo session{};  // session 1
    char state = 'S';       // 'S' stopped, 'P' playing, 'A' paused, 'O' door open
    std::uint32_t position = 0;  // TMSF
    std::uint32_t playEnd = 0;   // sector
};
WriterTocCache& WriterToc();
int RefreshWriterToc(DeckWriterEngine& engine);
// The recorder's answer to a unit-ready test, asked again while it reports
// a changed medium (code 200), a bounded number of times.
EngineError WriterUnitReady(DeckWriterEngine& engine);

// What the deck opens.
class DeckDevices {
public:
    virtual ~DeckDevices() = default;
    // Finds the drives again (the deck lists them when the CD source is chosen).
    virtual void RefreshDrives() {}
    // The drives listed under "P&lay on:", the CD-Writer marked, as last found.
    virtual const platform::DriveMap& Drives() = 0;
    virtual std::unique_ptr<platform::MciCdAudio> OpenCd(const platform::CdDrive& drive) = 0;
    virtual std::unique_ptr<platform::MciWaveAudio> OpenWave(const std::string& path) = 0;
    // The CD-Writer path; null without a selected recorder.
    virtual DeckWriterEngine* Writer() = 0;
};
// The program's: the bus drives of a scan through the engine (the selected
// recorder through the exports at its address) and the kernel's drives.
std::unique_ptr<DeckDevices> MakeSystemDeckDevices(COrvProApp& app);

// What the window shows.
struct DeckControls {
    int ledState = 6;
    int ledTrack = 0;
    std::uint32_t ledPosition = 0;
    std::string artist, title, total;
    std::vector<std::string> trackLines;
    int trackSel = -1;
    std::vector<std::string> playOn;
    int playOnSel = -1;
    bool cdChecked = true;
    std::map<int, bool> enabled;  // commands and controls
    bool Enabled(int id) const {
        auto it = enabled.find(id);
        return it != enabled.end() && it->second;
    }
};

// "%02d  %02d:%02d" of the display: track, minutes, seconds.
std::string DeckDisplayText(int track, std::uint32_t tmsf);

class CCDDeck {
public:
    enum Source { kSourceCd = 1, kSourceCompilation = 2 };

    CCDDeck(COrvProApp& app, DeckDevices& devices);
    ~CCDDeck();

    // The owner: tracks sent with Add Track (the item lives for the call).
    std::function<void(const CAudioItem&)> sendAddTrack;
    // Runs the Disc Titles dialog; true for OK.
    std::function<bool(CDiscTitlesDlg&)> runDiscTitles;
    // Reads the current track to a Wave file; unset, Read Track stays off.
    std::function<void(const std::string& drive, int track)> readTrack;
    // A Wave item that cannot play.
    std::function<void()> beep;

    // The window's events.
    void OnInitDialog();
    void RunTimers();
    void OnTimer(int id);
    void OnCommand(int command);
    void OnTrackListSelect(int index);
    void OnPlayOnChanged(int index);
    void OnCdSource();
    void OnCompilationSource();
    void OnAddTrack();
    void OnReadTrack();
    bool OnHoldBegin(int command);
    bool OnHoldEnd(int command);
    // Close box and Cancel: false while busy (the window stays).
    bool OnClose();
    void OnDestroy();
    bool busy() const { return m_busy; }

    // The project's side.
    const AudioItemList* SetDeckTrackList(const AudioItemList* list);
    void SetCompilationAllowed(bool allowed);

    const DeckControls& controls() const { return m_controls; }
    int state() const { return m_state; }
    int source() const { return m_source; }
    int currentTrack() const { return m_current; }
    std::uint32_t shownPosition() const { return m_shown; }
    std::uint32_t discId() const { return m_discId; }
    bool enginePath() const { return m_enginePath; }
    // The timers running now: id and period.
    const std::map<int, std::uint32_t>& timers() const { return m_timerPeriod; }

    // The device operations.
    int OpenDrive(const std::string& drive);
    void CloseDevice();
    int OpenWaveFile(const std::string& path);
    int Play(std::uint32_t position);
    void Stop();
    void Pause();
    void Eject();
    int Seek(int type, std::uint32_t position);
    std::uint32_t GetPosition();
    std::uint32_t GetLength(int track);
    int GetTrackCount();
    int GetMode(bool askMedia);
    std::uint32_t GetTrackType(int track);
    void CueTrack();
    std::uint32_t ReadDiscId();
    int GetCompilationItem(int n, const CAudioItem** item) const;
    int SeekItem(int type, std::uint32_t position);
    void SelectTrack(int n, bool withList);
    std::uint32_t StepBack(std::uint32_t position, int seconds) const;
    std::uint32_t StepForward(std::uint32_t position, int seconds) const;
    void RefreshDisc();
    void UpdateButtons();
    void UpdateSourceControls();
    void OnEditDiscTitles();

private:
    bool DeviceOpen() const { return m_cd || m_wave; }
    void SetTimer(int id, std::uint32_t ms);
    void KillTimer(int id);
    void OpenSource();
    void FillTrackList();
    bool HasAudioTracks();
    bool AskForDisc(std::uint32_t identity, std::string& drive);
    const platform::CdDrive* SelectedDrive();
    int EnginePlayFrom(std::uint32_t position, bool toTrackEnd);
    std::uint32_t WriterPosition();
    void Show(int state, int track, std::uint32_t position);
    int CompilationItemTrack() const;
    std::uint32_t TrackLengthSeconds(int track) const;

    COrvProApp& m_app;
    DeckDevices& m_devices;
    DeckControls m_controls;

    std::unique_ptr<platform::MciCdAudio> m_cd;
    std::unique_ptr<platform::MciWaveAudio> m_wave;
    bool m_enginePath = false;
    int m_source = kSourceCd;
    const AudioItemList* m_audioList = nullptr;
    int m_current = 0;
    bool m_paused = false;
    std::uint32_t m_discId = 0;
    int m_count = 0;
    std::array<std::uint32_t, 99> m_lengths{};
    std::array<std::string, 99> m_names;
    int m_state = 0;
    std::uint32_t m_shown = 0;
    std::string m_playOnDrive;  // the drive the open device is on

    bool m_holdMoved = false;
    int m_holdTicks = 0;
    int m_holdThreshold = 8;
    int m_holdBackwards = 0;

    bool m_polling = true;
    bool m_busy = false;
    bool m_controlsEnabled = true;
    bool m_compilationAllowed = true;
    bool m_listChanged = false;
    bool m_firstTick = false;
    bool m_titlesOpen = false;

    std::map<int, std::uint32_t> m_timerPeriod;
    std::map<int, std::uint32_t> m_timerStart;
};

}  // namespace orv

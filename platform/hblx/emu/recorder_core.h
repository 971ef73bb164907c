// The recorder core: what every emulated CD recorder does to its medium,
// whatever its command set. It keeps the disc in the tray and the write in
// progress: tracks written track at once (a track opened at the next
// writable address, sectors appended, the track closed into the PMA), runs
// written at once from a layout the family read from its cue sheet (fills
// before and after the run, gaps, the session closed at the end),
// fixation (lead-out and TOC: the session closed, the disc closed or left
// open), test writes, which go to a copy of the disc that is dropped, and
// buffer under-runs. It knows nothing of commands or sense codes: a family
// turns its commands into these calls and each RecStatus into its own
// sense data.
//
// Time is virtual. Each command a family runs is one tick and Advance()
// adds steps from outside, so that fixation, the not-ready period after it
// and an under-run happen at the same point on every run.
//
// Media are files: the disc is saved to the save path after every run that
// changed it, and an eject of a recorded disc keeps it in a numbered file
// beside the save path and puts a fresh blank disc in the tray.
//
// Not thread-safe: its device's bus worker is its only user (Advance from a
// test only while no command runs).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/hblx/emu/medium.h"
#include "platform/hblx/emu/unit_state.h"

namespace hblx {

enum class RecStatus : uint8_t {
    Ok,
    NoMedium,          // tray closed, no disc
    TrayOpen,
    Busy,              // fixing the disc, or becoming ready after it
    NotRecordable,     // a closed disc
    EndOfMedium,       // no room left for the sectors or the layout
    NoOpenTrack,       // data with no track or run to take it
    TrackOpen,         // a track or run is already in progress
    NotBlank,          // an at-once run on a session that holds tracks
    NothingToFixate,   // no open session with tracks
    UnderRun,          // the host stopped feeding a track in progress
    BadLayout,         // an at-once layout that does not describe a disc
    RemovalPrevented,
    SaveFailed,
};

// One track of an at-once run, as the family read it from its cue sheet.
struct RunTrack {
    uint8_t control = 0;      // Q control nibble
    std::string isrc;
    int32_t pregapStart = 0;
    int32_t start = 0;        // index 1
    int32_t end = 0;          // the next track's pregap or the lead-out
};

struct RunLayout {
    std::vector<RunTrack> tracks;
    int32_t leadOut = 0;
    uint32_t leadingFill = 0;   // sectors the host sends before the first pregap
    uint32_t trailingFill = 0;  // and after the last track
    uint8_t discType = 0x00;    // of the session's TOC
    bool leaveOpen = false;     // another session may follow
};

class RecorderCore {
public:
    struct Options {
        std::string savePath;          // empty: the disc lives in memory only
        int32_t blankCapacity = Medium::kDefaultCapacity;
        uint32_t fixationBusy = 0;     // ticks not ready after a fixation
        uint32_t underrunSteps = 0;    // steps without data that empty the buffer; 0 never
        // A changer's unit: an eject opens the tray with the disc on it, for
        // the changer's transport to take, instead of putting out the disc.
        bool ejectKeepsDisc = false;
    };

    // The first program area of a disc, and the sectors between a closed
    // session's lead-out and the next session's first track (lead-out 90 s,
    // lead-in 60 s, pregap 2 s).
    static constexpr int32_t kSessionGap = 6750 + 4500 + 150;
    static constexpr int32_t kFirstPregap = 150;

    RecorderCore(std::optional<Medium> medium, Options options);

    static Medium Blank(int32_t capacity);

    // One tick of virtual time at the start of a command. Answers what the
    // command must end with before the family looks at it: a unit attention,
    // or for a command that needs the disc, its absence or a busy unit.
    std::optional<RecStatus> Tick(bool needsMedium);
    UnitState& unit() { return unit_; }
    void Advance(uint32_t steps);

    // The disc as the family answers about it (during a test write, the
    // copy the test writes to); null without one.
    const Medium* disc() const;
    bool recordable() const;
    bool trayOpen() const { return trayOpen_; }
    bool testing() const { return scratch_.has_value(); }

    // First address of a new track: the start of the session's program
    // area when the session holds no track yet, else the last track's end
    // plus `link` (run-out and gap, the family's own).
    int32_t NextTrackStart(int32_t link) const;
    // The track number a new track gets.
    uint8_t NextTrackNumber() const;
    bool writing() const { return openTrack_ >= 0 || run_.has_value(); }
    bool atOnce() const { return run_.has_value(); }
    // The program area of the at-once run in progress: its first pregap and
    // its lead-out (the fills lie outside).
    int32_t runStart() const { return run_ ? run_->tracks.front().pregapStart : 0; }
    int32_t runLeadOut() const { return run_ ? run_->leadOut : 0; }
    // The track a track-at-once write is adding to, if any.
    const MediumTrack* openTrack() const { return openTrack_ >= 0 ? &disc()->tracks[size_t(openTrack_)] : nullptr; }
    // The host asks about the disc between writes: what a test write left
    // is gone, so that a real write that follows starts from the disc.
    void EndTestView() {
        if (!writing() && scratch_) {
            scratch_.reset();
            testWritten_ = true;
        }
    }
    int32_t writeAddress() const { return pointer_; }

    // Track at once: a track of `mode` starting at `start`, its pregap
    // reaching back to the last track's end or 150 sectors, whichever is
    // less. `test` writes to a copy of the disc.
    RecStatus OpenTrack(TrackMode mode, uint8_t control, std::string isrc, int32_t start, bool test);
    // At once: the run of a layout, the fills included.
    RecStatus BeginRun(const RunLayout& layout, bool test);
    // Whole raw sectors at the write address.
    RecStatus Write(std::span<const uint8_t> raw);
    // Sectors of a track at once as the host sent them, kept as sent and
    // built into raw sectors only when read: all of them, or none when
    // they do not fit.
    struct Piece {
        Medium::Written form = Medium::Written::Raw;
        std::span<const uint8_t> data;
    };
    RecStatus WriteTrackData(std::span<const Piece> pieces);
    // The host flushes: a track at once ends where its data ends; a run
    // that has all its sectors closes its session, one that has not has
    // under-run.
    RecStatus Flush();
    // Ends an open track (nothing when none is open).
    RecStatus CloseTrack();
    // Closes the open session: TOC and lead-out written, the disc closed
    // unless `leaveOpen`. An immediate fixation returns at once and ends
    // after the busy period; the other ends before it returns. A test
    // write's copy is dropped instead.
    RecStatus Fixate(uint8_t discType, bool leaveOpen, bool immediate);
    // The host has stopped feeding: a track or run in progress under-runs.
    void StopFeeding();
    int32_t underrunAddress() const { return underrunAt_; }

    // The disc's media catalog number, as the host set it for a write.
    void SetCatalog(std::string catalog);
    // Repairs what an under-run left: a damaged track of the open session
    // ends where its data end, so that the session can be fixed.
    RecStatus Recover();

    RecStatus Eject();
    RecStatus Load();
    void SetPrevent(bool on) { prevent_ = on; }
    // A disc put in from outside; the next command sees the change.
    void ChangeMedium(std::optional<Medium> medium);
    // A changer's transport: the disc leaves the unit with the file that
    // keeps it (the next command finds no disc), and another one comes in
    // with its own (the next command sees the change). A disc the host
    // holds (removal prevented, or a write in progress) cannot be taken.
    bool holdsDisc() const { return medium_.has_value(); }
    bool CanTake() const { return medium_.has_value() && !prevent_ && !writing() && !busy_; }
    std::optional<Medium> TakeMedium(std::string* savePath);
    void InsertMedium(Medium medium, std::string savePath);
    void SetEjectKeepsDisc(bool on) { options_.ejectKeepsDisc = on; }
    Status Save() const;

private:
    Medium* Target();
    void StartWrite(bool test);
    MediumSession& OpenSession(Medium& m);
    void EndOpenTrack(Medium& m, TrackState state);
    void ApplyFixation(uint8_t discType, bool leaveOpen);
    void UnderRun();
    void Finished();
    void SetPresence();

    Options options_;
    std::optional<Medium> medium_;
    std::optional<Medium> scratch_;  // the disc as a test write sees it
    bool testWritten_ = false;       // a test write ended, its copy dropped
    bool runClosed_ = false;         // an at-once run closed the last session itself
    bool trayOpen_ = false;
    bool prevent_ = false;
    UnitState unit_;

    int openTrack_ = -1;             // index in the disc's tracks
    std::optional<RunLayout> run_;
    int32_t pointer_ = 0;
    uint32_t idleSteps_ = 0;
    bool underrunPending_ = false;
    int32_t underrunAt_ = 0;

    uint32_t busy_ = 0;
    struct Fixation {
        uint8_t discType;
        bool leaveOpen;
    };
    std::optional<Fixation> pending_;
};

}  // namespace hblx

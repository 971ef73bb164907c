/*
 * Models a disc recorder as a state machine over one medium: tracks are written one by one, or a
 * whole session is laid out first as a run, and a fixation closes the session. Either openTrack_
 * or run_ marks the write in progress, and pointer_ is the next address for both. A test write
 * goes to scratch_, a copy of the disc that is later dropped, so Target and disc choose between it
 * and medium_. An under-run stays in underrunPending_ until a later call reports or clears it.
 * Tick and Advance count down the busy time and carry out a deferred fixation.
 */
#include "platform/hblx/emu/recorder_core.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/hblx/emu/medium_io.h"

namespace hblx {
namespace {

constexpr SenseCode kNoMediumTrayClosed{0x02, 0x3A, 0x01};

// The folders of a save path are made as needed: the default bus keeps its
// disc under a configuration folder that a fresh account does not have.
void MakeParents(const std::string& path) {
    // Each prefix that ends before a slash is made, so "a/b/c.x" makes "a" and "a/b". The search
    // starts at 1 to pass over a leading slash. A failed mkdir is ignored, as the folder usually
    // exists; a real problem shows when the file is created.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
}

bool HasTracks(const Medium& m, uint8_t session) {
    return std::any_of(m.tracks.begin(), m.tracks.end(), [&](const MediumTrack& t) { return t.session == session; });
}

}  // namespace

RecorderCore::RecorderCore(std::optional<Medium> medium, Options options)
    : options_(std::move(options)), medium_(std::move(medium)) {
    SetPresence();
}

Medium RecorderCore::Blank(int32_t capacity) {
    Medium m;
    m.capacity = capacity;
    return m;
}

void RecorderCore::SetPresence() {
    // Presence is answered by Tick with the family's own codes; the unit
    // state only keeps the attentions, and REQUEST SENSE of a missing disc.
    if (medium_ && !trayOpen_) unit_.SetReady();
    else unit_.SetNotReady(kNoMediumTrayClosed);
}

// An empty result lets the command go on. While busy, each call that gets this far uses up one
// step and still answers Busy, so a count of 3 gives three Busy answers, and the fixation is
// applied during the third.
std::optional<RecStatus> RecorderCore::Tick(bool needsMedium) {
    if (unit_.pendingAttentions()) return std::nullopt;  // the family's gate reports it
    if (!needsMedium) return std::nullopt;
    if (trayOpen_) return RecStatus::TrayOpen;
    if (!medium_) return RecStatus::NoMedium;
    if (busy_) {
        if (--busy_ == 0 && pending_) {
            ApplyFixation(pending_->discType, pending_->leaveOpen);
            pending_.reset();
        }
        return RecStatus::Busy;
    }
    return std::nullopt;
}

// The same countdown as in Tick, driven by elapsed steps rather than by commands. It also counts
// the steps in which an open write gets no data.
void RecorderCore::Advance(uint32_t steps) {
    for (uint32_t i = 0; i < steps; ++i) {
        if (busy_ && --busy_ == 0 && pending_) {
            ApplyFixation(pending_->discType, pending_->leaveOpen);
            pending_.reset();
        }
        // A setting of 0 turns the under-run off. With 3, the third step in a row without a write
        // triggers it, and as that ends the write, the counting stops too.
        if (writing() && options_.underrunSteps && ++idleSteps_ >= options_.underrunSteps) UnderRun();
    }
}

// What a reader sees: null while the tray is open, and the scratch copy during a test write.
const Medium* RecorderCore::disc() const {
    if (!medium_ || trayOpen_) return nullptr;
    return scratch_ ? &*scratch_ : &*medium_;
}

// Unlike disc, this ignores the tray, so the writing calls check trayOpen_ themselves before they
// use it.
Medium* RecorderCore::Target() { return scratch_ ? &*scratch_ : medium_ ? &*medium_ : nullptr; }

bool RecorderCore::recordable() const {
    const Medium* m = disc();
    if (!m) return false;
    if (m->sessions.empty()) return true;
    const MediumSession& last = m->sessions.back();
    return !last.closed || last.appendable;
}

// The link applies only between tracks of an open session: after a track ending at 1,000, a link
// of 2 gives 1,002. After a closed session the next start is its lead-out plus the session gap.
int32_t RecorderCore::NextTrackStart(int32_t link) const {
    const Medium* m = disc();
    if (!m || m->sessions.empty()) return 0;
    const MediumSession& last = m->sessions.back();
    if (last.closed) return last.leadOut + kSessionGap;
    if (HasTracks(*m, last.number)) return m->tracks.back().end + link;
    // An open session whose tracks are all gone starts where it began.
    return m->sessions.size() > 1 ? m->sessions[m->sessions.size() - 2].leadOut + kSessionGap : 0;
}

uint8_t RecorderCore::NextTrackNumber() const {
    const Medium* m = disc();
    return uint8_t(m ? m->tracks.size() + 1 : 1);
}

// Must run before recordable and Target are asked, since it decides which copy they see. A further
// test write keeps the existing scratch copy, so its tracks follow the earlier test tracks. The
// caller has checked that medium_ is present.
void RecorderCore::StartWrite(bool test) {
    testWritten_ = false;
    runClosed_ = false;
    if (test && !scratch_) scratch_ = *medium_;
    if (!test) scratch_.reset();
}

// Returns the last session if it is still open, else appends one. The lead-out set here is
// provisional; the callers move it. The reference is valid only until the sessions vector changes
// again.
MediumSession& RecorderCore::OpenSession(Medium& m) {
    if (m.sessions.empty() || m.sessions.back().closed) {
        MediumSession s;
        s.number = uint8_t(m.sessions.size() + 1);
        s.closed = false;
        s.leadOut = m.sessions.empty() ? 0 : m.sessions.back().leadOut;
        m.sessions.push_back(s);
    }
    return m.sessions.back();
}

RecStatus RecorderCore::OpenTrack(TrackMode mode, uint8_t control, std::string isrc, int32_t start, bool test) {
    if (!medium_ || trayOpen_) return RecStatus::NoMedium;
    if (writing()) return RecStatus::TrackOpen;
    StartWrite(test);
    if (!recordable()) return RecStatus::NotRecordable;
    Medium& m = *Target();
    if (m.tracks.size() >= 99) return RecStatus::EndOfMedium;
    // A track may leave a gap after the previous one but may not start before the earliest free
    // address.
    if (start < NextTrackStart(0) || start >= m.capacity) return RecStatus::EndOfMedium;
    const bool newSession = m.sessions.empty() || m.sessions.back().closed;
    MediumSession& s = OpenSession(m);
    MediumTrack t;
    t.number = uint8_t(m.tracks.size() + 1);
    t.session = s.number;
    t.mode = mode;
    t.state = TrackState::Incomplete;
    t.control = control;
    // In a new session there is no earlier track to run into, so the full pregap is kept.
    // Otherwise it is cut at the end of the previous track: a start of 1,002 after an end of 1,000
    // leaves at most 2 sectors of pregap.
    int32_t floor = newSession || m.tracks.empty() ? start - kFirstPregap : m.tracks.back().end;
    t.pregapStart = std::max(start - kFirstPregap, floor);
    // The track begins empty, and each write moves its end. EndOpenTrack recognises an unused
    // track by these two being equal.
    t.start = t.end = start;
    if (ValidIsrc(isrc)) t.isrc = std::move(isrc);
    m.tracks.push_back(t);
    // The entry of the open track must remain the last one, because the write calls update
    // pma.back().
    m.pma.push_back({t.number, control, start, start});
    s.leadOut = std::max(s.leadOut, start);
    openTrack_ = int(m.tracks.size() - 1);
    pointer_ = start;
    idleSteps_ = 0;
    underrunPending_ = false;
    return RecStatus::Ok;
}

// The session and tracks are built on a copy that replaces the target only after every check, so a
// refused layout adds nothing to the disc.
RecStatus RecorderCore::BeginRun(const RunLayout& layout, bool test) {
    if (!medium_ || trayOpen_) return RecStatus::NoMedium;
    if (writing()) return RecStatus::TrackOpen;
    StartWrite(test);
    if (!recordable()) return RecStatus::NotRecordable;
    Medium candidate = *Target();
    // A session already begun track by track cannot be finished as a run. An open session without
    // tracks can still be used.
    if (!candidate.sessions.empty() && !candidate.sessions.back().closed && HasTracks(candidate, candidate.sessions.back().number))
        return RecStatus::NotBlank;
    if (layout.tracks.empty()) return RecStatus::BadLayout;
    if (candidate.tracks.size() + layout.tracks.size() > 99) return RecStatus::EndOfMedium;
    if (layout.tracks.front().pregapStart < NextTrackStart(0) - kFirstPregap) return RecStatus::BadLayout;
    if (layout.leadOut > candidate.capacity) return RecStatus::EndOfMedium;
    MediumSession& s = OpenSession(candidate);
    s.leadOut = layout.leadOut;
    for (const RunTrack& r : layout.tracks) {
        MediumTrack t;
        t.number = uint8_t(candidate.tracks.size() + 1);
        t.session = s.number;
        t.control = r.control & 0x0F;
        // Mode 1 is provisional for data: Write replaces it when the first sector of the track
        // arrives and shows its mode.
        t.mode = t.control & kControlData ? TrackMode::Mode1 : TrackMode::Audio;
        t.state = TrackState::Incomplete;
        t.pregapStart = r.pregapStart;
        t.start = r.start;
        t.end = r.end;
        if (ValidIsrc(r.isrc)) t.isrc = r.isrc;
        candidate.tracks.push_back(t);
    }
    // The last track has to reach the lead-out exactly, as Flush takes arrival at the lead-out as
    // proof that every track is complete.
    if (!candidate.Validate() || candidate.tracks.back().end != layout.leadOut) return RecStatus::BadLayout;
    *Target() = std::move(candidate);
    run_ = layout;
    // The pointer starts early by the leading fill. With a pregap at -150 and a fill of 10 it
    // starts at -160, and the first 10 sectors are accepted but not stored.
    pointer_ = layout.tracks.front().pregapStart - int32_t(layout.leadingFill);
    idleSteps_ = 0;
    underrunPending_ = false;
    return RecStatus::Ok;
}

RecStatus RecorderCore::Write(std::span<const uint8_t> raw) {
    // A pending under-run is reported once and this data is dropped; the next call sees the
    // ordinary state.
    if (underrunPending_) {
        underrunPending_ = false;
        return RecStatus::UnderRun;
    }
    if (!writing()) return RecStatus::NoOpenTrack;
    Medium& m = *Target();
    const int64_t count = int64_t(raw.size() / kRawSector);
    idleSteps_ = 0;
    if (openTrack_ >= 0) {
        // The whole amount is checked first, so a refused write stores nothing and does not move
        // the pointer.
        if (pointer_ + count > m.capacity) return RecStatus::EndOfMedium;
        MediumTrack& t = m.tracks[size_t(openTrack_)];
        for (int64_t i = 0; i < count; ++i)
            m.WriteRaw(pointer_++, std::span<const uint8_t, kRawSector>(raw.subspan(size_t(i) * kRawSector, kRawSector)));
        // The track end, lead-out and PMA entry move together after every write, so an under-run
        // at any moment finds them in agreement.
        t.end = pointer_;
        m.sessions.back().leadOut = std::max(m.sessions.back().leadOut, pointer_);
        m.pma.back().end = pointer_;
        return RecStatus::Ok;
    }
    const RunLayout& r = *run_;
    // The trailing fill is accepted as well. With a lead-out of 1,000 and a fill of 5, addresses
    // up to 1,004 may be sent, but 999 is the last one stored.
    if (pointer_ + count > int64_t(r.leadOut) + r.trailingFill) return RecStatus::EndOfMedium;
    const int32_t first = r.tracks.front().pregapStart;
    for (int64_t i = 0; i < count; ++i, ++pointer_) {
        if (pointer_ < first || pointer_ >= r.leadOut) continue;  // the fills go to no sector
        auto sector = std::span<const uint8_t, kRawSector>(raw.subspan(size_t(i) * kRawSector, kRawSector));
        m.WriteRaw(pointer_, sector);
        // A data track takes its mode from the header of its first sector.
        for (MediumTrack& t : m.tracks)
            if (t.start == pointer_ && !t.audio()) t.mode = sector[15] == 2 ? TrackMode::XaMixed : TrackMode::Mode1;
    }
    return RecStatus::Ok;
}

// Like Write for an open track, but each piece has its own form and therefore its own sector size.
RecStatus RecorderCore::WriteTrackData(std::span<const Piece> pieces) {
    if (underrunPending_ || openTrack_ < 0) return Write({});
    Medium& m = *Target();
    int64_t count = 0;
    // Sectors are totalled over all pieces before any is stored, so a request that does not fit
    // leaves the disc unchanged.
    for (const Piece& p : pieces) count += int64_t(p.data.size() / Medium::WrittenSize(p.form));
    idleSteps_ = 0;
    if (pointer_ + count > m.capacity) return RecStatus::EndOfMedium;
    for (const Piece& p : pieces) {
        m.WriteSectors(pointer_, p.form, p.data);
        pointer_ += int32_t(p.data.size() / Medium::WrittenSize(p.form));
    }
    m.tracks[size_t(openTrack_)].end = pointer_;
    m.sessions.back().leadOut = std::max(m.sessions.back().leadOut, pointer_);
    m.pma.back().end = pointer_;
    return RecStatus::Ok;
}

void RecorderCore::EndOpenTrack(Medium& m, TrackState state) {
    MediumTrack& t = m.tracks[size_t(openTrack_)];
    // Only an orderly close removes an empty track. One ended by an under-run stays, marked
    // damaged, even without data.
    if (t.end == t.start && state == TrackState::Complete) {
        // A track that got no data leaves nothing behind.
        m.pma.pop_back();
        m.tracks.pop_back();
        // A session opened only for this track goes with it, so a blank disc is blank again.
        if (!HasTracks(m, m.sessions.back().number)) m.sessions.pop_back();
    } else {
        t.state = state;
        // The track is on the disc now, fixated or not: it must survive
        // the program as a real disc would.
        if (!scratch_) (void)Save();
    }
    // Cleared last, as the steps above still use the index.
    openTrack_ = -1;
}

RecStatus RecorderCore::CloseTrack() {
    if (underrunPending_) {
        underrunPending_ = false;
        return RecStatus::UnderRun;
    }
    if (openTrack_ >= 0) EndOpenTrack(*Target(), TrackState::Complete);
    return RecStatus::Ok;
}

// Ends whichever write is in progress. A run closes its session here, whereas a single track
// leaves it open for more tracks or a fixation.
RecStatus RecorderCore::Flush() {
    if (underrunPending_ || openTrack_ >= 0) return CloseTrack();
    if (!run_) return RecStatus::Ok;
    // The trailing fill need not have arrived, only the sectors up to the lead-out. The under-run
    // is returned at once, so its flag is cleared to keep it from being reported twice.
    if (pointer_ < run_->leadOut) {
        UnderRun();
        underrunPending_ = false;
        return RecStatus::UnderRun;
    }
    Medium& m = *Target();
    MediumSession& s = m.sessions.back();
    s.closed = true;
    s.discType = run_->discType;
    s.appendable = run_->leaveOpen;
    for (MediumTrack& t : m.tracks)
        if (t.session == s.number) t.state = TrackState::Complete;
    run_.reset();
    // Must come before Finished, which drops the scratch copy: after that a test run would look
    // like a real one.
    runClosed_ = !scratch_;
    Finished();
    return RecStatus::Ok;
}

// Ends the write in progress as damaged and leaves the flag for a later call to report. Without a
// write it does nothing.
void RecorderCore::UnderRun() {
    if (!writing()) return;
    Medium& m = *Target();
    underrunAt_ = pointer_;
    if (openTrack_ >= 0) {
        EndOpenTrack(m, TrackState::Damaged);
    } else {
        // What the run did not reach is not on the disc.
        MediumSession& s = m.sessions.back();
        s.leadOut = std::max(pointer_, run_->tracks.front().pregapStart);
        for (MediumTrack& t : m.tracks)
            if (t.session == s.number && t.end > pointer_) {
                t.state = TrackState::Damaged;
                // An example: the pointer stands at 500, with tracks at 0-1,000 and 1,000-2,000.
                // The first now ends at 500. The second is left empty at 1,000, and the lead-out
                // rises to 1,000 to cover its start.
                t.end = std::max(t.start, pointer_);
                s.leadOut = std::max(s.leadOut, t.end);
            }
        run_.reset();
    }
    underrunPending_ = true;
}

void RecorderCore::StopFeeding() { UnderRun(); }

RecStatus RecorderCore::Fixate(uint8_t discType, bool leaveOpen, bool immediate) {
    if (!medium_ || trayOpen_) return RecStatus::NoMedium;
    if (underrunPending_) {
        underrunPending_ = false;
        return RecStatus::UnderRun;
    }
    // Closing may remove an empty track and its session, so the check for something to fixate has
    // to come after this.
    if (openTrack_ >= 0) EndOpenTrack(*Target(), TrackState::Complete);
    if (run_) return RecStatus::TrackOpen;
    if (testWritten_ && !scratch_) {
        // The fixation of a test write: nothing to write, and done.
        testWritten_ = false;
        busy_ = options_.fixationBusy;
        return RecStatus::Ok;
    }
    if (runClosed_ && !medium_->sessions.empty() && medium_->sessions.back().closed) {
        // The run closed its session already; the fixation only decides
        // whether the disc stays open.
        runClosed_ = false;
        medium_->sessions.back().appendable = leaveOpen;
        busy_ = options_.fixationBusy;
        Finished();
        return RecStatus::Ok;
    }
    const Medium& m = *disc();
    if (m.sessions.empty() || m.sessions.back().closed || !HasTracks(m, m.sessions.back().number)) {
        if (scratch_) scratch_.reset();  // a test write whose tracks came to nothing
        return RecStatus::NothingToFixate;
    }
    // The deferred work is applied when the busy count reaches zero. With no busy time that moment
    // would never come, so the fixation is then carried out directly below.
    if (immediate && options_.fixationBusy) {
        pending_ = Fixation{discType, leaveOpen};
        busy_ = options_.fixationBusy;
        return RecStatus::Ok;
    }
    ApplyFixation(discType, leaveOpen);
    busy_ = options_.fixationBusy;
    return RecStatus::Ok;
}

void RecorderCore::ApplyFixation(uint8_t discType, bool leaveOpen) {
    if (scratch_) {
        // A test write fixes nothing: the disc is as it was.
        scratch_.reset();
        return;
    }
    Medium& m = *medium_;
    MediumSession& s = m.sessions.back();
    s.closed = true;
    s.discType = discType;
    s.appendable = leaveOpen;
    for (MediumTrack& t : m.tracks)
        if (t.session == s.number) {
            // Damaged tracks keep their state: fixation completes only those that were left
            // incomplete.
            if (t.state == TrackState::Incomplete) t.state = TrackState::Complete;
            s.leadOut = std::max(s.leadOut, t.end);
        }
    // The TOC now says what the PMA said for this session.
    std::erase_if(m.pma, [&](const PmaEntry& p) {
        // Entries for tracks of other sessions, or for no known track, are kept.
        const MediumTrack* t = m.FindTrack(p.track);
        return t && t->session == s.number;
    });
    Finished();
}

// Ends a session that has just been closed. For a test the copy is dropped and testWritten_ lets
// the fixation that follows succeed; otherwise the disc is saved.
void RecorderCore::Finished() {
    if (scratch_) {
        scratch_.reset();
        testWritten_ = true;
        return;
    }
    (void)Save();
}

Status RecorderCore::Save() const {
    // Having no path or no medium counts as success, so a disc kept only in memory needs no
    // special case in the callers.
    if (options_.savePath.empty() || !medium_) return Status::Ok();
    MakeParents(options_.savePath);
    return SaveMediumFile(*medium_, options_.savePath);
}

void RecorderCore::SetCatalog(std::string catalog) {
    if (Medium* m = Target(); m && ValidCatalog(catalog)) m->catalog = std::move(catalog);
}

RecStatus RecorderCore::Recover() {
    if (!medium_ || trayOpen_) return RecStatus::NoMedium;
    if (writing()) return RecStatus::TrackOpen;
    underrunPending_ = false;
    Medium& m = *Target();
    // Accepts what was written before an under-run: damaged tracks count as complete at their
    // shortened length. This applies only to the last session, and only while it is open.
    for (MediumTrack& t : m.tracks)
        if (t.state == TrackState::Damaged && !m.sessions.back().closed && t.session == m.sessions.back().number) {
            t.state = TrackState::Complete;
            m.sessions.back().leadOut = std::max(m.sessions.back().leadOut, t.end);
        }
    return RecStatus::Ok;
}

RecStatus RecorderCore::Eject() {
    if (prevent_) return RecStatus::RemovalPrevented;
    // Comes before the scratch copy is dropped, because openTrack_ and run_ refer to the copy
    // being written.
    if (writing()) UnderRun();
    underrunPending_ = false;
    scratch_.reset();
    pending_.reset();
    busy_ = 0;
    runClosed_ = testWritten_ = false;
    if (medium_ && !medium_->tracks.empty() && !options_.ejectKeepsDisc) {
        // The recorded disc leaves the drive as a file of its own; a blank
        // one takes its place.
        if (!options_.savePath.empty()) {
            std::string stem = options_.savePath;
            std::string ext;
            // A dot counts only in the last part of the path: in "/a.b/disc" a slash follows the
            // dot, so there is no extension.
            if (size_t dot = stem.rfind('.'); dot != std::string::npos && stem.find('/', dot) == std::string::npos) {
                ext = stem.substr(dot);
                stem.resize(dot);
            }
            for (int n = 1; n < 10000; ++n) {
                // Takes the first free number, so "disc.orvmedium" goes to "disc-1.orvmedium" and
                // earlier discs are not overwritten.
                std::string name = stem + "-" + std::to_string(n) + ext;
                if (access(name.c_str(), F_OK) == 0) continue;
                // On failure the recorded disc stays in the drive and the tray stays closed.
                if (!SaveMediumFile(*medium_, name)) return RecStatus::SaveFailed;
                break;
            }
        }
        // The save below puts this blank under the usual path, in place of the recorded disc now
        // stored under its own name.
        medium_ = Blank(options_.blankCapacity);
        if (!Save()) return RecStatus::SaveFailed;
    }
    trayOpen_ = true;
    SetPresence();
    return RecStatus::Ok;
}

RecStatus RecorderCore::Load() {
    if (trayOpen_) {
        trayOpen_ = false;
        // Queued only when the tray really closes on a disc; loading with the tray already in
        // changes nothing.
        if (medium_) unit_.QueueAttention(sense::kMediumChanged);
    }
    SetPresence();
    return RecStatus::Ok;
}

// The disc leaves with its save path, which is written to the caller's string only on success, so
// the pointer must be valid.
std::optional<Medium> RecorderCore::TakeMedium(std::string* savePath) {
    if (!CanTake()) return std::nullopt;
    std::optional<Medium> out = std::move(medium_);
    // A moved-from optional still counts as holding a value, so it has to be emptied explicitly.
    medium_.reset();
    *savePath = std::move(options_.savePath);
    // With the path gone, Save does nothing, and the file now belongs to whoever took the disc.
    options_.savePath.clear();
    scratch_.reset();
    pending_.reset();
    runClosed_ = testWritten_ = false;
    trayOpen_ = false;
    SetPresence();
    return out;
}

void RecorderCore::InsertMedium(Medium medium, std::string savePath) {
    options_.savePath = std::move(savePath);
    ChangeMedium(std::move(medium));
}

// Any write in progress is dropped without being finished or saved. The attention is queued even
// when the new medium is empty.
void RecorderCore::ChangeMedium(std::optional<Medium> medium) {
    medium_ = std::move(medium);
    scratch_.reset();
    runClosed_ = testWritten_ = false;
    openTrack_ = -1;
    run_.reset();
    underrunPending_ = false;
    trayOpen_ = false;
    SetPresence();
    unit_.QueueAttention(sense::kMediumChanged);
}

}  // namespace hblx

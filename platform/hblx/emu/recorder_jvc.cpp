// The JVC command set on the recorder core. Lengths in CDBs and parameter
// lists are checked against the data the block carries; what the drive
// would refuse (a write at another address than the one its track has
// reached or outside every registered region, a track opened out of turn,
// a table of contents that does not describe what was written, a vendor
// command of the other length) is refused with its sense.
#include "platform/hblx/emu/recorder_jvc.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "platform/hblx/emu/bytes.h"
#include "platform/hblx/emu/recorder_io.h"
#include "platform/hblx/emu/recorder_setup.h"
#include "platform/hblx/emu/scsi_opcodes.h"

namespace hblx {
namespace {

using namespace op;

// Opcodes that Execute handles beside the ones taken from namespace op. For the last four of them
// the CDB length depends on the model code.
enum : uint8_t {
    kRange = 0xB3,
    kSubCode = 0xC2,
    kProgramMemory = 0xC4,
    kAudioRead = 0xD8,
    kTrackEnd = 0xE1,
    kFixation = 0xE3,
    kWriteStart = 0xE4,
    kCalibrate = 0xEC,
};

// Each sense code gives the sense key, the additional code and its qualifier. Key 5 is ILLEGAL
// REQUEST, so these four tell the host that the request was wrong and not that the drive failed.
constexpr SenseCode kInvalidParameters{0x05, 0x26, 0x00};
constexpr SenseCode kBadAddress{0x05, 0x21, 0x00};
constexpr SenseCode kNothingInToc{0x05, 0x94, 0x00};
constexpr SenseCode kNoProgramMemory{0x05, 0xB5, 0x00};

// The last column is the model code that the feature tests compare, after RefinedCode has adjusted
// it for the firmware revision. The first entry's name is what MakeJvcRecorder passes on beside
// the table, so a new model should not go in front of it.
constexpr JvcModel kModels[] = {
    {"cdr2x", "CARAVELL", "CDR-2X  TYPE II ", "1.00", 32},
    {"xrw1001", "JVC", "WCD-ROM XR-W1001", "1.00", 30},
    {"xrw2001", "JVC", "XR-W2001        ", "1.00", 32},
    {"xrw2010", "JVC", "XR-W2010        ", "1.00", 35},
    {"rcd4x4", "PINNACLE", "RCD 4X4         ", "1.0B", 36},
    {"rcd202", "PINNACLE", "        RCD-200 ", "1.00", 30},
    {"rcd1000", "PINNACLE", "RCD-1000        ", "1.00", 32},
    {"rcd5020", "PINNACLE", "RCD5020         ", "1.00", 32},
    {"rcd5040", "PINNACLE", "RCD5040         ", "1.00", 35},
    {"cdr50s", "TEAC", "CD-R50S-000     ", "1.0A", 36},
};

// Also handed to GateCommand as a function pointer, so that the shared checks answer in this
// family's sense. Several statuses share one code: an open track, a disc that is not blank and
// nothing to fixate all give 05/2C/00, the command sequence error.
SenseCode JvcSense(RecStatus status) {
    switch (status) {
    case RecStatus::Ok: return sense::kNoSense;
    case RecStatus::NoMedium: case RecStatus::TrayOpen: return {0x02, 0x3A, 0x00};
    case RecStatus::Busy: return {0x02, 0x04, 0x00};
    case RecStatus::NotRecordable: return {0x07, 0xCD, 0x00};
    case RecStatus::EndOfMedium: return {0x0D, 0xB5, 0x00};  // end of the user area
    case RecStatus::NoOpenTrack: return kBadAddress;
    case RecStatus::TrackOpen: case RecStatus::NotBlank: case RecStatus::NothingToFixate:
        return {0x05, 0x2C, 0x00};
    case RecStatus::UnderRun: return {0x03, 0xBA, 0x00};
    case RecStatus::BadLayout: return kInvalidParameters;
    case RecStatus::RemovalPrevented: return sense::kInvalidFieldInCdb;
    case RecStatus::SaveFailed: return {0x04, 0x44, 0x00};
    }
    // Reached by a status that has no case above, and gives the same sense as a failed save.
    return {0x04, 0x44, 0x00};
}

EmuResult Answer(RecStatus s) { return s == RecStatus::Ok ? EmuResult{} : EmuResult::Check(JvcSense(s)); }

// A code that is not listed counts as needing the disc, so an unknown opcode without one ends with
// the gate's sense and not as an invalid opcode. A new handler that reads core_.disc() must stay
// off this list, because the handlers dereference that pointer relying on the gate.
bool NeedsMedium(uint8_t code) {
    switch (code) {
    case kInquiry: case kRequestSense: case kModeSelect6: case kStartStopUnit: case kPreventAllow:
    case kRange: case kWriteStart: case kCalibrate:
        return false;
    default:
        return true;
    }
}

// The nibbles are not checked for being digits: 0x25 gives 25, but 0x1A gives 20.
int Bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
// Reads three bytes, minute, second and frame, so the caller must make sure that they are there.
int32_t BcdAddress(const uint8_t* m) { return MsfToAddress({uint8_t(Bcd(m[0])), uint8_t(Bcd(m[1])), uint8_t(Bcd(m[2]))}); }
void PutBcdMsf(std::vector<uint8_t>& d, int32_t address) {
    const Msf m = AddressToMsf(address);
    d.insert(d.end(), {ToBcd(m.minute), ToBcd(m.second), ToBcd(m.frame)});
}

// The product line's firmware steps: 30 with firmware 'J' is 31; 32 with
// firmware above 1 is 34, with "134" 33.
int RefinedCode(const JvcModel& model, const std::string& revision) {
    if (model.code == 30 && !revision.empty() && revision[0] == 'J') return 31;
    if (model.code == 32 && !revision.empty() && revision[0] > '1') return 34;
    if (model.code == 32 && revision.rfind("134", 0) == 0) return 33;
    return model.code;
}

}  // namespace

std::span<const JvcModel> JvcModels() { return kModels; }

// RefinedCode reads id.revision, which is gone once id has been moved into id_. Members are
// initialised in the order of their declaration, so code_ must stay declared before id_.
JvcRecorder::JvcRecorder(const JvcModel& model, InquiryIdentity id, RecorderCore core)
    : model_(model), code_(RefinedCode(model, id.revision)), id_(std::move(id)), core_(std::move(core)) {}

// Whether ModeSelect takes page 0x22. Code 36 depends on the revision, read as digit, separator,
// two characters: "1.0A" fails, while "1.0B", "1.10" and "2.00" pass. The size test comes first
// because r[3] is read.
bool JvcRecorder::atOnceModel() const {
    if (code_ >= 33 && code_ <= 35) return true;
    const std::string& r = id_.revision;
    return code_ == 36 && r.size() >= 4 &&
           (r[0] > '1' || (r[0] == '1' && r[2] > '0') || (r[0] == '1' && r[2] == '0' && r[3] >= 'B'));
}

// ModeSelect admits the densities 4, 1, 0xC1, 0x82 and 0x83, so of these the default takes the
// last two. Both mean XA sectors of either form, and Write picks the form block by block.
TrackMode JvcRecorder::Mode() const {
    switch (density_) {
    case 4: return TrackMode::Audio;
    case 1: return TrackMode::Mode1;
    case 0xC1: return TrackMode::Mode2;
    default: return TrackMode::XaMixed;
    }
}

// The gate runs before anything else, so the handlers below may count on a disc where NeedsMedium
// asks for one. The CDB length is checked next, before the dispatch, and a vendor command of the
// wrong length therefore changes no state.
EmuResult JvcRecorder::Execute(const EmuCommand& cmd, const CancelSignal&) {
    const uint8_t op = cmd.opcode();
    if (auto gate = GateCommand(core_, cmd, NeedsMedium(op), JvcSense)) return *gate;
    const auto& c = cmd.cdb;
    // The vendor commands of models 30 and 31 are 6 bytes, of the others 12.
    if ((op == kTrackEnd || op == kFixation || op == kWriteStart || op == kCalibrate) &&
        c.size() != (code_ <= 31 ? 6u : 12u))
        return EmuResult::Check(sense::kInvalidFieldInCdb);
    switch (op) {
    case kTestUnitReady: return EmuResult{};
    case kRequestSense: return core_.unit().AnswerRequestSense(cmd);
    case kInquiry: return AnswerInquiry(cmd, id_);
    case kModeSense6: return ModeSense(cmd);
    case kModeSelect6: return ModeSelect(cmd);
    case kStartStopUnit: {
        const uint8_t b = GetU8(c, 4);
        // With bit 1 set, bit 0 chooses between load (3) and eject (2). Without bit 1 the command
        // succeeds and does nothing.
        if (b & 0x02) return Answer(b & 0x01 ? core_.Load() : core_.Eject());
        return EmuResult{};
    }
    case kPreventAllow:
        core_.SetPrevent(GetU8(c, 4) & 0x01);
        return EmuResult{};
    case kReadCapacity: return ReadCapacity(cmd);
    case kRead10: return ReadAtBlockLength(cmd, *core_.disc(), GetBE32(c, 2), GetBE16(c, 7), blockLength_, false);
    case kAudioRead:
        // The count sits at bytes 8 and 9, one further than in READ(10). The block length is the
        // whole raw sector whatever MODE SELECT has set, and the last argument makes data tracks
        // refused.
        return ReadAtBlockLength(cmd, *core_.disc(), GetBE32(c, 2), GetBE16(c, 8), uint32_t(kRawSector), false, true);
    case kReadToc: return ReadToc(cmd);
    case kProgramMemory: return ProgramMemory(cmd);
    case kRange:
        // Start and count are just kept here. Descriptor checks the count and turns the pair into
        // a registration, so a second range sent before a descriptor replaces the first.
        range_ = {int32_t(GetBE32(c, 2)), int32_t(GetBE32(c, 6))};
        return EmuResult{};
    case kSubCode: return SubCode(cmd);
    case kWriteStart: case kCalibrate: return EmuResult{};
    case kWrite10: return Write(cmd);
    case kTrackEnd: return Answer(core_.Flush());
    case kFixation: {
        // A track-at-once session is fixed with the table the host sent.
        if (!tocGiven_) return Answer(RecStatus::NothingToFixate);
        // Cleared before the attempt, so the host must send the table again even when the fixation
        // fails. The flag comes from the track-at-once branch of Toc; a disc-at-once run ends in
        // Write instead.
        tocGiven_ = false;
        return Answer(core_.Fixate(tocType_, !(GetU8(c, 5) & 0x80), false));
    }
    default: break;
    }
    return EmuResult::Check(sense::kInvalidOpcode);
}

EmuResult JvcRecorder::ModeSense(const EmuCommand& cmd) {
    const uint8_t page = GetU8(cmd.cdb, 2) & 0x3F;
    // A 4-byte header and one 8-byte block descriptor; the page is appended after them.
    std::vector<uint8_t> d(12, 0);
    d[1] = core_.recordable() ? 0x80 : 0;  // medium type: a recordable disc
    d[3] = 8;
    d[4] = density_;
    // The descriptor's block length has three bytes, 9 to 11. Writing 32 bits from byte 8 also
    // sets the byte before them, which stays zero: 2,352 gives 00 00 09 30.
    ByteWriter(std::span(d).subspan(8)).PutBE32(blockLength_);
    if (page == 1) {
        d.insert(d.end(), {0x01, 6, 0, 0, 0, 0, 0, 0});
    } else if (page == 0x31 && code_ >= 32) {
        d.insert(d.end(), {0x31, 2, speed_, 0});
    } else {
        return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
    // The length byte does not count itself: page 1 makes 20 bytes in all and gives 19, page 0x31
    // makes 16 and gives 15.
    d[0] = uint8_t(d.size() - 1);
    return AnswerData(cmd, d, GetU8(cmd.cdb, 4));
}

// New values are gathered in locals and stored after the last page has passed, so a refused list
// leaves the drive's settings as they were.
EmuResult JvcRecorder::ModeSelect(const EmuCommand& cmd) {
    ModeSelectList list;
    if (auto fault = SplitModeSelect(cmd, &list)) return EmuResult::Check(*fault);
    // Without a block descriptor the current density and block length stand in, and the pair is
    // checked like one the host sent.
    uint8_t density = list.density.value_or(density_), speed = speed_, atOnce = atOnce_;
    const uint32_t block = list.blockLength.value_or(blockLength_);
    bool test = testWrite_;
    // Density and block length must fit as a pair: 1 with 2,048 passes, 1 with 2,352 does not.
    // Mode and Write choose their branches on the strength of this table, so a new pair needs a
    // look at both.
    static constexpr std::pair<uint8_t, uint32_t> kModes[] = {{4, 2352}, {1, 2048}, {0xC1, 2336}, {0x82, 2336}, {0x83, 2336}};
    if (std::find(std::begin(kModes), std::end(kModes), std::pair{density, block}) == std::end(kModes))
        return EmuResult::Check(kInvalidParameters);
    for (const std::span<const uint8_t> p : list.pages) {
        const uint8_t page = p[0] & 0x3F;
        // The size counts the page code and length bytes too, so this page has one byte of
        // content. A value other than 3 turns test writing off.
        if (page == 0x21 && code_ >= 31 && p.size() == 3) {
            test = p[2] == 3;
        } else if (page == 0x22 && atOnceModel() && p.size() == 9) {
            // Elsewhere the value is tested just for being non-zero, so 2 and 4 both select disc
            // at once.
            if (p[4] != 0 && p[4] != 2 && p[4] != 4) return EmuResult::Check(kInvalidParameters);
            atOnce = p[4];
        } else if (page == 0x31 && code_ >= 32 && p.size() == 4) {
            if (p[2] > 2) return EmuResult::Check(kInvalidParameters);
            speed = p[2];
        } else {
            return EmuResult::Check(kInvalidParameters);
        }
    }
    density_ = density;
    blockLength_ = block;
    speed_ = speed;
    testWrite_ = test;
    atOnce_ = atOnce;
    return EmuResult{};
}

// The extent must lie inside a single region; one that runs across two adjoining regions is
// refused. A region from 100 of 50 sectors holds 10 sectors at 140 but not 11. The sums are 64-bit
// so that large host values cannot overflow.
bool JvcRecorder::Registered(int32_t first, int32_t count) const {
    for (const Registration& r : registered_)
        if (first >= r.first && int64_t(first) + count <= int64_t(r.first) + r.count) return true;
    return false;
}

// A descriptor (4 bytes; on models 32 to 36 with catalog and ISRC items of
// 15) or a table of contents (18 bytes and 5 a track).
EmuResult JvcRecorder::SubCode(const EmuCommand& cmd) {
    const size_t length = GetBE16(cmd.cdb, 7);
    // The length must be covered by the data sent, since everything after this reads from the
    // first `length` bytes.
    if (length == 0 || length > cmd.dataOut.size()) return EmuResult::Check(kInvalidParameters);
    const std::span<const uint8_t> d = cmd.dataOut.first(length);
    // 4 bytes are a bare descriptor, 19 and 34 add one or two items of 15. Neither can be mistaken
    // for a table, whose lengths run 18, 23, 28 and so on: three zero bytes, the A0, A1 and A2
    // items, then 5 for each track.
    if (length == 4 || (code_ >= 32 && (length == 19 || length == 34))) return Descriptor(d);
    if (length >= 18 && (length - 18) % 5 == 0 && d[0] == 0 && d[1] == 0 && d[2] == 0) return Toc(d);
    return EmuResult::Check(kInvalidParameters);
}

EmuResult JvcRecorder::Descriptor(std::span<const uint8_t> d) {
    if (!range_) return Answer(RecStatus::BadLayout);  // a descriptor needs its range
    // The four bytes are the P flag, control and ADR in one byte, then track and index in BCD.
    Registration r{range_->first, range_->second, d[0], uint8_t(d[1] >> 4), uint8_t(Bcd(d[2])), uint8_t(Bcd(d[3]))};
    // Refusals up to the reset below leave the range in place, so the host can send a corrected
    // descriptor without repeating it.
    if (d[0] > 1 || (d[1] & 0x0F) != 1 || r.count <= 0 || r.track < 1 || r.track > 99)
        return EmuResult::Check(kInvalidParameters);
    for (size_t at = 4; at + 15 <= d.size(); at += 15) {
        const uint8_t kind = d[at + 1] & 0x0F;
        // The low nibble is the ADR of the item. 2 is the catalog number, 13 digits as plain
        // values 0 to 9, one a byte, which fill the item to its end; 3 is the ISRC as 12
        // characters, which leaves the last byte unread.
        if (kind == 2) {
            std::string upc;
            for (size_t i = 0; i < 13; ++i) {
                if (d[at + 2 + i] > 9) return EmuResult::Check(kInvalidParameters);
                upc += char('0' + d[at + 2 + i]);
            }
            core_.SetCatalog(upc);
        } else if (kind == 3) {
            std::string isrc(reinterpret_cast<const char*>(d.data() + at + 2), 12);
            if (!ValidIsrc(isrc)) return EmuResult::Check(kInvalidParameters);
            // Kept twice because the two ways of writing look it up differently: track at once
            // gives isrc_ to the next audio track it opens, disc at once finds each track's code
            // by number in runIsrc_.
            isrc_ = isrc;
            runIsrc_[r.track] = isrc;
        } else {
            return EmuResult::Check(kInvalidParameters);
        }
    }
    // The range is used up, and the next descriptor needs one of its own.
    range_.reset();
    registered_.push_back(r);
    // Track at once: the first sector of the next track, with P set, opens it.
    if (!atOnce_ && r.p == 1 && r.index == 1 && r.count == 1 && !core_.writing()) {
        if (r.track != core_.NextTrackNumber()) return EmuResult::Check(kInvalidParameters);
        const Medium* m = core_.disc();
        const MediumSession* last = m && !m->sessions.empty() ? &m->sessions.back() : nullptr;
        // No session yet, or a closed last one, means that this track begins a new session.
        const bool first = !last || last->closed;
        // The first track of a session must start exactly where the core would put it. A later one
        // must leave a gap of at least 150 sectors: if the next start is 1000, 1150 is taken and
        // 1149 refused.
        if (first ? r.first != core_.NextTrackStart(0) : r.first < core_.NextTrackStart(0) + 150)
            return EmuResult::Check(kBadAddress);
        const TrackMode mode = Mode();
        uint8_t control = r.control & 0x0F;
        // The data bit of the control nibble must agree with the selected density. Both sides are
        // true for audio with the bit set and false for data without it, so equality is the
        // mismatch.
        if ((mode == TrackMode::Audio) == bool(control & kControlData)) return EmuResult::Check(kInvalidParameters);
        const RecStatus s = core_.OpenTrack(mode, control, mode == TrackMode::Audio ? isrc_ : std::string(), r.first, testWrite_);
        // Dropped whatever the outcome, and for a data track too, so that the code cannot end up
        // on a later track.
        isrc_.clear();
        return Answer(s);
    }
    return EmuResult{};
}

// Items of 5 bytes from byte 3: control x 16 + 1, POINT, then BCD M:S:F
// (A0: first track and the disc type byte; A1: last track).
EmuResult JvcRecorder::Toc(std::span<const uint8_t> d) {
    struct Track {
        uint8_t number, control;
        int32_t start;
    };
    std::vector<Track> tracks;
    // Marks that no A2 item was seen; such a table is refused below.
    int32_t leadOut = INT32_MIN;
    int first = 0, last = 0;
    uint8_t type = 0;
    for (size_t at = 3; at + 5 <= d.size(); at += 5) {
        const uint8_t* p = d.data() + at;
        if ((p[0] & 0x0F) != 1) return EmuResult::Check(kInvalidParameters);
        if (p[1] == 0xA0) {
            first = Bcd(p[2]);
            // The disc type is taken as a raw byte, unlike the BCD fields around it: 0, 0x10 and
            // 0x20 pass the check below.
            type = p[3];
        } else if (p[1] == 0xA1) {
            last = Bcd(p[2]);
        } else if (p[1] == 0xA2) {
            leadOut = BcdAddress(p + 2);
        } else {
            tracks.push_back({uint8_t(Bcd(p[1])), uint8_t(p[0] >> 4), BcdAddress(p + 2)});
        }
    }
    // The host may list the tracks in any order. The checks that follow compare neighbours and the
    // two ends, so they need the list sorted.
    std::sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) { return a.number < b.number; });
    // The empty test must come first, since front() and back() need an element.
    if (tracks.empty() || first != tracks.front().number || last != tracks.back().number || leadOut == INT32_MIN ||
        (type != 0 && type != 0x10 && type != 0x20))
        return EmuResult::Check(kInvalidParameters);
    // Numbers must follow on without a gap or a duplicate, and starts must rise strictly.
    for (size_t i = 1; i < tracks.size(); ++i)
        if (tracks[i].number != tracks[i - 1].number + 1 || tracks[i].start <= tracks[i - 1].start)
            return EmuResult::Check(kInvalidParameters);
    if (atOnce_ && !core_.writing()) {
        // Disc at once: the table lays the run out; a track's pre-gap is the
        // region registered before its start under its number.
        RunLayout layout;
        layout.discType = type;
        layout.leadOut = leadOut;
        for (const Track& t : tracks) {
            RunTrack r;
            r.control = t.control;
            r.start = t.start;
            // Without a region for index 0 the track has no pre-gap; otherwise the earliest such
            // region decides.
            r.pregapStart = t.start;
            for (const Registration& g : registered_)
                if (g.track == t.number && g.index == 0 && g.first < r.pregapStart) r.pregapStart = g.first;
            // For every track but the first, the pre-gap is held to kFirstPregap sectors before
            // the start. What was registered earlier than that falls to the track before, whose
            // end is set to this point, so the tracks join without a hole.
            if (!layout.tracks.empty()) {
                // A post-gap registered under this number belongs to the track before.
                r.pregapStart = std::max(r.pregapStart, t.start - RecorderCore::kFirstPregap);
                layout.tracks.back().end = r.pregapStart;
            }
            layout.tracks.push_back(r);
        }
        layout.tracks.back().end = leadOut;
        // The run must begin with a full first pre-gap placed where the next session would start,
        // which the host gets by registering an index 0 region for its first track.
        if (layout.tracks.front().pregapStart != core_.NextTrackStart(0) - RecorderCore::kFirstPregap)
            return Answer(RecStatus::BadLayout);
        for (size_t i = 0; i < tracks.size(); ++i)
            if (auto it = runIsrc_.find(tracks[i].number); it != runIsrc_.end() && !(tracks[i].control & kControlData))
                layout.tracks[i].isrc = it->second;
        // The codes belong to this run and are dropped before it begins, so after a failed start
        // the host has to send them again.
        runIsrc_.clear();
        isrc_.clear();
        return Answer(core_.BeginRun(layout, testWrite_));
    }
    // Track at once: the table of the open session, as it was written.
    const Medium& m = *core_.disc();
    // Without an open session there is nothing the table could describe.
    if (m.sessions.empty() || m.sessions.back().closed) return Answer(RecStatus::NothingToFixate);
    std::vector<const MediumTrack*> open;
    for (const MediumTrack& t : m.tracks)
        if (t.session == m.sessions.back().number) open.push_back(&t);
    if (open.size() != tracks.size()) return EmuResult::Check(kInvalidParameters);
    // The comparison goes by position, so it counts on the medium keeping a session's tracks in
    // the order of their numbers.
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].number != open[i]->number || tracks[i].start != open[i]->start)
            return EmuResult::Check(kInvalidParameters);
    // The lead-out may lie beyond the end of the last track but not inside it.
    if (leadOut < open.back()->end) return EmuResult::Check(kInvalidParameters);
    // Nothing is written yet: the table is accepted, and the fixation command uses it with this
    // disc type.
    tocGiven_ = true;
    tocType_ = type;
    return EmuResult{};
}

EmuResult JvcRecorder::Write(const EmuCommand& cmd) {
    const int32_t lba = int32_t(GetBE32(cmd.cdb, 2));
    const uint32_t count = GetBE16(cmd.cdb, 7);
    // The data must be exactly `count` blocks at the selected length. This bounds the reads of the
    // loop below.
    if (size_t(count) * blockLength_ != cmd.dataOut.size()) return EmuResult::Check(sense::kInvalidFieldInCdb);
    const MediumTrack* open = core_.openTrack();
    // Just a write at the address reached is recorded. Any other is either a gap write,
    // acknowledged with its data dropped, or refused.
    const bool here = core_.writing() && lba == core_.writeAddress();
    if (!here) {
        // Gaps of track at once: kept by the drive in regions the host
        // registered, between the last track and the one being written.
        const Medium* m = core_.disc();
        // The lowest address a gap may have: the open track's pre-gap, else the end of the last
        // track, else the first pre-gap of an empty disc. If the last track ended at 1000 and none
        // is open, a registered gap write at 1000 passes and one at 999 does not.
        const int32_t floor = open ? open->pregapStart
                              : m && !m->tracks.empty() ? m->tracks.back().end
                                                        : -RecorderCore::kFirstPregap;
        const int32_t before = open ? open->start : INT32_MAX;
        // During disc at once no gap is set aside, since the gaps are part of the run and must
        // arrive at the write address in turn.
        if (core_.atOnce() || !Registered(lba, int32_t(count)) || lba < floor || int64_t(lba) + count > before)
            return EmuResult::Check(kBadAddress);
        return EmuResult{};
    }
    // A run can hold tracks of different modes, so the density selected at the moment decides; at
    // track at once the open track's own mode does. The latter needs openTrack() to give a track
    // whenever the core is writing outside a run.
    const TrackMode mode = core_.atOnce() ? Mode() : open->mode;
    if (!core_.atOnce() && mode == TrackMode::Mode1 && blockLength_ == kUserSector) {
        // User data goes to the core as it came, tagged as such, without whole sectors being built
        // first.
        const RecorderCore::Piece piece{Medium::Written::Mode1User, cmd.dataOut};
        return Answer(core_.WriteTrackData(std::span(&piece, 1)));
    }
    staging_.resize(size_t(count) * kRawSector);
    for (uint32_t i = 0; i < count; ++i) {
        auto out = std::span<uint8_t, kRawSector>(staging_.data() + size_t(i) * kRawSector, kRawSector);
        const uint8_t* in = cmd.dataOut.data() + size_t(i) * blockLength_;
        // Each sector's header carries its own address, so it advances with the block.
        const int32_t address = lba + int32_t(i);
        if (blockLength_ == kRawSector) {
            std::memcpy(out.data(), in, kRawSector);
        } else if (blockLength_ == kUserSector) {
            BuildMode1Sector(out, address, std::span<const uint8_t, kUserSector>(in, kUserSector));
        } else if (mode == TrackMode::Mode2) {
            PutSyncAndHeader(out, address, 2);
            // Sync and header take 16 bytes, and the 2,336 of the block fill the sector to 2,352.
            std::memcpy(out.data() + 16, in, 2336);
        } else if (in[2] & 0x20) {
            // Byte 2 of the sub-header is the submode, and its bit 0x20 marks Form 2. Of the
            // 2,336-byte block the builder is given 2,332 bytes here and 2,056 for Form 1; the 4
            // or 280 bytes left over are not passed on.
            BuildForm2Sector(out, address, std::span<const uint8_t, 2332>(in, 2332));
        } else {
            BuildForm1Sector(out, address, std::span<const uint8_t, 2056>(in, 2056));
        }
    }
    if (!core_.atOnce()) {
        const RecorderCore::Piece piece{Medium::Written::Raw, staging_};
        return Answer(core_.WriteTrackData(std::span(&piece, 1)));
    }
    // The write that reaches the lead-out also flushes, so its answer carries the status of the
    // flush.
    RecStatus s = core_.Write(staging_);
    // The run ends with its last sector.
    if (s == RecStatus::Ok && core_.writeAddress() >= core_.runLeadOut()) s = core_.Flush();
    return Answer(s);
}

// READ TOC, the lead-in's Q entries of the closed sessions (every field
// BCD), with B0 naming where the next session's track may start (as its
// disc time, so that its frame count is the track's address) while the
// disc is open.
EmuResult JvcRecorder::ReadToc(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    std::vector<const MediumSession*> closed;
    for (const MediumSession& s : m.sessions)
        if (s.closed) closed.push_back(&s);
    if (closed.empty()) return EmuResult::Check(kNothingInToc);
    // The first two bytes are room for the length, filled in at the end; then come the first
    // session and the last closed one.
    std::vector<uint8_t> d = {0, 0, 1, closed.back()->number};
    auto item = [&](uint8_t session, uint8_t ctl, uint8_t point, std::array<uint8_t, 3> msf, std::array<uint8_t, 3> pmsf) {
        d.insert(d.end(), {session, uint8_t(0x10 | ctl), 0, point, msf[0], msf[1], msf[2], 0, pmsf[0], pmsf[1], pmsf[2]});
    };
    auto bcd = [](int32_t address) {
        const Msf t = AddressToMsf(address);
        return std::array<uint8_t, 3>{ToBcd(t.minute), ToBcd(t.second), ToBcd(t.frame)};
    };
    for (const MediumSession* s : closed) {
        std::vector<const MediumTrack*> in;
        for (const MediumTrack& t : m.tracks)
            if (t.session == s->number) in.push_back(&t);
        // A0 and the items after it take front() and back() of the session's tracks, so a closed
        // session must have at least one track.
        item(s->number, in.front()->control, 0xA0, {0, 0, 0}, {ToBcd(in.front()->number), s->discType, 0});
        item(s->number, in.back()->control, 0xA1, {0, 0, 0}, {ToBcd(in.back()->number), 0, 0});
        item(s->number, in.back()->control, 0xA2, {0, 0, 0}, bcd(s->leadOut));
        for (const MediumTrack* t : in) item(s->number, t->control, ToBcd(t->number), {0, 0, 0}, bcd(t->start));
        if (s == closed.back()) {
            const bool open = core_.recordable();
            // Conversion to disc time adds 150 frames, and the subtraction cancels that. A next
            // start of 11,400 is given as 02:32:00, which is 152 seconds of 75 frames. A disc that
            // takes no more gives FF FF FF.
            item(s->number, 0, 0xB0, open ? bcd(core_.NextTrackStart(0) - 150) : std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF},
                 bcd(m.capacity - 150));
        }
    }
    // Must come after the last item: one closed session with one track has five items of 11 bytes,
    // so the length is 57 with the two session bytes.
    PutAnswerLength(d);
    return AnswerData(cmd, d, GetBE16(cmd.cdb, 7));
}

// The tracks recorded since the last table of contents: control, track
// (BCD), end and start as BCD disc times.
EmuResult JvcRecorder::ProgramMemory(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    std::vector<uint8_t> d = {0, 0, 0, 0};
    for (const MediumTrack& t : m.tracks) {
        const MediumSession* s = nullptr;
        for (const MediumSession& k : m.sessions)
            if (k.number == t.session) s = &k;
        // A track whose session is not found is listed like one of an open session.
        if (s && s->closed) continue;
        // Each track takes 10 bytes. With two tracks the answer has 24, and its length field says
        // 22.
        d.insert(d.end(), {t.control, 0, ToBcd(t.number)});
        PutBcdMsf(d, t.end);
        d.push_back(0);
        PutBcdMsf(d, t.start);
    }
    // Just the header means that no track is waiting for a table, which has a sense of its own.
    if (d.size() == 4) return EmuResult::Check(kNoProgramMemory);
    PutAnswerLength(d);
    return AnswerData(cmd, d, GetBE16(cmd.cdb, 7));
}

// The last recorded address; with control byte 0x80 the sectors after it.
EmuResult JvcRecorder::ReadCapacity(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    int32_t last = 0;
    // The largest end over all tracks, so their order does not matter; a disc without tracks gives
    // 0.
    for (const MediumTrack& t : m.tracks) last = std::max(last, t.end);
    // With a capacity of 333,000 and a last end of 300,000 the flag gives 33,000. The floor of 0
    // keeps a disc written past its capacity from giving a huge unsigned value.
    const int32_t value = GetU8(cmd.cdb, 9) & 0x80 ? std::max(m.capacity - last, 0) : last;
    uint8_t d[8];
    // The block length is given as 2,048 whatever MODE SELECT has set.
    ByteWriter(d).PutBE32(uint32_t(value)).PutBE32(2048);
    return AnswerData(cmd, d, sizeof d);
}

Result<std::unique_ptr<EmuDevice>> MakeJvcRecorder(const DeviceSpec& spec) {
    return MakeRecorderOf<JvcRecorder>(spec, JvcModels(), kModels[0].name);
}

}  // namespace hblx

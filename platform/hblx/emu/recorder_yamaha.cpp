// The Yamaha command set on the recorder core. Every length in a CDB or a
// parameter list is checked against the data the block carries before
// anything is read from it; what a drive would refuse (a page it does not
// keep, the disc status changed in the header, a speed the model does not
// write at, a mode code the block length does not take, a cue sheet that
// describes no disc or comes without the at-once mode, a write away from
// sector 0 or whose length is not its blocks') is refused with its sense.
#include "platform/hblx/emu/recorder_yamaha.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/hblx/emu/bytes.h"
#include "platform/hblx/emu/cd_reader_toc.h"
#include "platform/hblx/emu/recorder_io.h"
#include "platform/hblx/emu/recorder_setup.h"
#include "platform/hblx/emu/scsi_opcodes.h"

namespace hblx {
namespace {

using namespace op;

enum : uint8_t {
    kNextWritable = 0xE2,
    kTrackInfo = 0xE5,
    kWriteTrack = 0xE6,
    kEject = 0xE7,
    kFixation = 0xE9,
    kCueSheet = 0xEA,
};

constexpr SenseCode kInvalidFieldInParameters{0x05, 0x26, 0x00};
constexpr SenseCode kParameterListLength{0x05, 0x1A, 0x00};
constexpr SenseCode kSequence{0x05, 0x2C, 0x00};
constexpr SenseCode kModeMismatch{0x05, 0x64, 0x00};
constexpr SenseCode kTransferLength{0x05, 0xA8, 0x00};
constexpr SenseCode kIllegalTrack{0x05, 0x81, 0x00};

// The CDR100 took disc at once from firmware 1.06 on; the CDR102 writes at
// double speed at most.
constexpr YamahaModel kModels[] = {
    {"cdr100", "YAMAHA", "CDR100          ", "1.05", false, 2},
    {"cdr100v106", "YAMAHA", "CDR100          ", "1.06", true, 2},
    {"cdr102", "YAMAHA", "CDR102          ", "1.00", true, 1},
};

SenseCode YamahaSense(RecStatus status) {
    switch (status) {
    case RecStatus::Ok: return sense::kNoSense;
    case RecStatus::NoMedium: case RecStatus::TrayOpen: return {0x02, 0x3A, 0x00};
    case RecStatus::Busy: return {0x02, 0x04, 0x00};
    case RecStatus::NotRecordable: return {0x07, 0xA4, 0x00};
    case RecStatus::EndOfMedium: return {0x0D, 0xAA, 0x00};
    case RecStatus::NoOpenTrack: case RecStatus::TrackOpen: case RecStatus::NotBlank: return kSequence;
    case RecStatus::NothingToFixate: return {0x05, 0xA9, 0x00};
    case RecStatus::UnderRun: return {0x03, 0xAD, 0x00};
    case RecStatus::BadLayout: return kInvalidFieldInParameters;
    case RecStatus::RemovalPrevented: return {0x05, 0x53, 0x02};
    case RecStatus::SaveFailed: return {0x04, 0x44, 0x00};
    }
    return {0x04, 0x44, 0x00};
}

EmuResult Answer(RecStatus s) { return s == RecStatus::Ok ? EmuResult{} : EmuResult::Check(YamahaSense(s)); }

bool NeedsMedium(uint8_t code) {
    switch (code) {
    case kInquiry: case kRequestSense: case kModeSelect6: case kModeSense6: case kStartStopUnit:
    case kPreventAllow: case kEject:
        return false;
    default:
        return true;
    }
}

// Cue-sheet data forms: 0 audio, 2 Mode 1, 3 Mode 2, 4 CD-i and 5 CD-ROM
// XA (the XA forms by their sub-headers). The lead-in's form names the
// session's kind (0 CD-DA, 2 CD-ROM, 4 CD-i, 5 CD-ROM XA); a track's fifth
// byte is 3 for data and 0 for audio, the lead-in's and lead-out's 0.
bool TakesCueItem(uint8_t form, uint8_t fifth, int part) {
    if (part == 0) return (form == 0 || form == 2 || form == 4 || form == 5) && fifth == 0;
    if (form != 0 && form != 2 && form != 3 && form != 4 && form != 5) return false;
    if (part == 2) return fifth == 0;
    return fifth == (form == 0 ? 0 : 3);
}

// The block lengths a run at once takes for a data form, and the track
// mode its blocks build.
bool FormTakes(uint8_t form, uint32_t block) {
    switch (form) {
    case 0: return block == kRawSector;
    case 2: return block == kUserSector;
    case 3: return block == 2336;
    default: return block == 2056 || block == 2336;
    }
}
TrackMode ModeOfForm(uint8_t form, uint32_t block) {
    switch (form) {
    case 0: return TrackMode::Audio;
    case 2: return TrackMode::Mode1;
    case 3: return TrackMode::Mode2;
    default: return block == 2056 ? TrackMode::XaForm1 : TrackMode::XaMixed;
    }
}

uint8_t LeadInDiscType(uint8_t form) { return form == 4 ? 0x10 : form == 5 ? 0x20 : 0x00; }

}  // namespace

std::span<const YamahaModel> YamahaModels() { return kModels; }

YamahaRecorder::YamahaRecorder(const YamahaModel& model, InquiryIdentity id, RecorderCore core)
    : model_(model), id_(std::move(id)), core_(std::move(core)), speed_(model.fastestWrite) {}

EmuResult YamahaRecorder::Execute(const EmuCommand& cmd, const CancelSignal&) {
    const uint8_t code = cmd.opcode();
    if (auto gate = GateCommand(core_, cmd, NeedsMedium(code), YamahaSense)) return *gate;
    const auto& c = cmd.cdb;
    switch (code) {
    case kTestUnitReady: return EmuResult{};
    case kRequestSense: return core_.unit().AnswerRequestSense(cmd);
    case kInquiry: return Inquiry(cmd);
    case kModeSense6: return ModeSense(cmd);
    case kModeSelect6: return ModeSelect(cmd);
    case kStartStopUnit:
        // Stopping the unit ends a run at once where it got to.
        if (!(GetU8(c, 4) & 0x03) && core_.writing()) core_.StopFeeding();
        return AnswerStartStop(cmd, core_, YamahaSense);
    case kEject: return Answer(core_.Eject());
    case kPreventAllow:
        core_.SetPrevent(GetU8(c, 4) & 0x01);
        return EmuResult{};
    case kReadCapacity: return AnswerLastRecorded(cmd, *core_.disc());
    case kRead10: return ReadAtBlockLength(cmd, *core_.disc(), GetBE32(c, 2), GetBE16(c, 7), blockLength_, false);
    case kReadCdDa:
        return ReadAtBlockLength(cmd, *core_.disc(), GetBE32(c, 2), GetBE16(c, 8), kRawSector, false, true);
    case kReadToc: return ReadToc(cmd);
    case kReadSubChannel: return SubChannel(cmd);
    case kWriteTrack: return WriteTrack(cmd);
    case kWrite10: return Write10(cmd);
    case kSynchronizeCache: return Answer(core_.Flush());
    case kCueSheet:
        if (!model_.atOnce) break;
        return CueSheet(cmd);
    case kFixation: return AnswerVendorFixation(cmd, core_, YamahaSense);
    case kNextWritable: return NextWritable(cmd);
    case kTrackInfo: return TrackInfo(cmd);
    default: break;
    }
    return EmuResult::Check(sense::kInvalidOpcode);
}

// The standard page, or with control byte 0x80 the drive's own 56 bytes:
// byte 8 its interface level, bytes 54-55 its buffer in 2,048-byte units.
EmuResult YamahaRecorder::Inquiry(const EmuCommand& cmd) {
    if (!(GetU8(cmd.cdb, 5) & 0x80)) return AnswerInquiry(cmd, id_);
    std::vector<uint8_t> d = BuildInquiry(id_);
    d.resize(56, 0);
    d[4] = uint8_t(d.size() - 5);
    d[8] = 1;
    d[54] = uint8_t(kBufferUnits >> 8);
    d[55] = uint8_t(kBufferUnits);
    return AnswerData(cmd, d, GetU8(cmd.cdb, 4));
}

// The disc status of the header's medium type: 0 no disc; bits 0-1 the
// kind of the last closed session (1 CD-DA or CD-ROM, 2 CD-ROM XA, 3 CD-i;
// 0 none closed), bit 2 tracks written, bit 3 recordable.
uint8_t YamahaRecorder::Status() const {
    const Medium* m = core_.disc();
    if (!m) return 0;
    uint8_t kind = 0;
    for (const MediumSession& s : m->sessions)
        if (s.closed) kind = s.discType == 0x20 ? 2 : s.discType == 0x10 ? 3 : 1;
    return uint8_t(kind | (m->tracks.empty() ? 0 : 0x04) | (core_.recordable() ? 0x08 : 0));
}

// Header, block descriptor, then page 0x31 (byte 3: speed x 16, plus 1 for
// a test write) or, on the models that write at once, page 0x32 (byte 3
// the at-once mode).
EmuResult YamahaRecorder::ModeSense(const EmuCommand& cmd) {
    const uint8_t page = GetU8(cmd.cdb, 2) & 0x3F;
    std::vector<uint8_t> d(12, 0);
    d[1] = Status();
    d[2] = core_.disc() && !core_.recordable() ? 0x80 : 0;  // write protected
    d[3] = 8;
    d[8] = uint8_t(blockLength_ >> 24), d[9] = uint8_t(blockLength_ >> 16), d[10] = uint8_t(blockLength_ >> 8),
    d[11] = uint8_t(blockLength_);
    if (page == 0x31) {
        d.insert(d.end(), {0x31, 2, 0, uint8_t(speed_ << 4 | (test_ ? 1 : 0))});
    } else if (page == 0x32 && model_.atOnce) {
        d.insert(d.end(), {0x32, 6, 0, atOnceMode_, 0, 0, 0, 0});
    } else {
        return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
    d[0] = uint8_t(d.size() - 1);
    return AnswerData(cmd, d, GetU8(cmd.cdb, 4));
}

EmuResult YamahaRecorder::ModeSelect(const EmuCommand& cmd) {
    if (!(GetU8(cmd.cdb, 1) & 0x10)) return EmuResult::Check(sense::kInvalidFieldInCdb);
    ModeSelectList list;
    if (auto fault = SplitModeSelect(cmd, &list)) return EmuResult::Check(*fault);
    const size_t length = GetU8(cmd.cdb, 4);
    if (length < 4) return EmuResult::Check(kParameterListLength);
    // The header carries back what the drive reported of the disc.
    if (cmd.dataOut[1] != Status() || (cmd.dataOut[2] & 0x7F) != 0) return EmuResult::Check(kInvalidFieldInParameters);
    if (list.density.value_or(0) != 0 || list.blockLength.value_or(2048) == 2332)
        return EmuResult::Check(kInvalidFieldInParameters);
    uint8_t speed = speed_, atOnce = atOnceMode_;
    bool test = test_;
    for (const std::span<const uint8_t> p : list.pages) {
        const uint8_t page = p[0] & 0x3F;
        if (page == 0x31 && p.size() == 4) {
            const uint8_t field = p[3] >> 4;
            if (p[2] != 0 || field > 2 || (p[3] & 0x0E)) return EmuResult::Check(kInvalidFieldInParameters);
            speed = field;
            test = p[3] & 0x01;
        } else if (page == 0x32 && p.size() == 8 && model_.atOnce) {
            if ((p[3] != 0 && p[3] != 4) || p[2] || p[4] || p[5] || p[6] || p[7])
                return EmuResult::Check(kInvalidFieldInParameters);
            atOnce = p[3];
        } else {
            return EmuResult::Check(kInvalidFieldInParameters);
        }
    }
    blockLength_ = list.blockLength.value_or(blockLength_);
    speed_ = speed;
    test_ = test;
    atOnceMode_ = atOnce;
    return EmuResult{};
}

// Byte 5 the track (0: the next), byte 6 the mode code (4 audio, 5 audio
// with pre-emphasis, 1 Mode 1, 2 Mode 2), control byte 0x40 for a Mode 2
// track of mixed forms. Track at once it opens the next track; on a run
// at once, after its cue sheet, it starts the run.
EmuResult YamahaRecorder::WriteTrack(const EmuCommand& cmd) {
    const uint8_t code = GetU8(cmd.cdb, 6), control = GetU8(cmd.cdb, 9);
    const uint8_t track = GetU8(cmd.cdb, 5);
    if (track != 0 && track != core_.NextTrackNumber()) return EmuResult::Check(sense::kInvalidFieldInCdb);
    if ((control & ~0x40) || ((control & 0x40) && code != 2)) return EmuResult::Check(sense::kInvalidFieldInCdb);
    if (speed_ > model_.fastestWrite) return EmuResult::Check(kInvalidFieldInParameters);
    TrackMode mode;
    bool fits;
    switch (code) {
    case 4: case 5: mode = TrackMode::Audio; fits = blockLength_ == kRawSector; break;
    case 1: mode = TrackMode::Mode1; fits = blockLength_ == kUserSector; break;
    case 2:
        mode = blockLength_ == 2056 ? TrackMode::XaForm1 : control & 0x40 ? TrackMode::XaMixed : TrackMode::Mode2;
        fits = blockLength_ == 2056 || blockLength_ == 2336;
        break;
    default: return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
    if (!fits) return EmuResult::Check(kModeMismatch);
    if (core_.atOnce()) {
        if (runStarted_ || core_.writeAddress() != core_.runStart()) return Answer(RecStatus::TrackOpen);
        runStarted_ = true;
        return EmuResult{};
    }
    if (atOnceMode_ != 0) return EmuResult::Check(kSequence);
    if (core_.writing()) return Answer(RecStatus::TrackOpen);
    if (!core_.recordable()) return Answer(RecStatus::NotRecordable);
    const RecStatus s = core_.OpenTrack(mode, mode == TrackMode::Audio ? (code == 5 ? kControlPreEmphasis : 0) : kControlData,
                                        std::string(), TaoStartAfterGap(core_, mode), test_);
    if (s != RecStatus::Ok) return Answer(s);
    trackBlock_ = blockLength_;
    trackMixed_ = mode == TrackMode::XaMixed;
    forms_.clear();
    return EmuResult{};
}

// At sector 0: the drive writes where its track or run has got to.
EmuResult YamahaRecorder::Write10(const EmuCommand& cmd) {
    if (!core_.writing()) return Answer(core_.Write({}));
    if (GetBE32(cmd.cdb, 2) != 0) return EmuResult::Check(sense::kLbaOutOfRange);
    const uint32_t count = GetBE16(cmd.cdb, 7);
    const uint8_t control = GetU8(cmd.cdb, 9);
    const std::span<const uint8_t> in = cmd.dataOut;
    if (count == 0 || control & ~0x40) return EmuResult::Check(sense::kInvalidFieldInCdb);
    staging_.clear();
    if (const MediumTrack* open = core_.openTrack()) {
        if (blockLength_ != trackBlock_) return EmuResult::Check(kModeMismatch);
        if (bool(control & 0x40) != trackMixed_) return EmuResult::Check(sense::kInvalidFieldInCdb);
        if (size_t(count) * trackBlock_ != in.size()) return EmuResult::Check(kTransferLength);
        if (open->mode == TrackMode::Mode1) {
            const RecorderCore::Piece piece{Medium::Written::Mode1User, in};
            return Answer(core_.WriteTrackData(std::span(&piece, 1)));
        }
        if (!BuildSectorsFromBlocks(open->mode, trackBlock_, in, count, core_.writeAddress(), false, staging_))
            return EmuResult::Check(kTransferLength);
        const RecorderCore::Piece piece{Medium::Written::Raw, staging_};
        return Answer(core_.WriteTrackData(std::span(&piece, 1)));
    }
    // At once: blocks of one length, each built in the data form the cue
    // sheet gave its address.
    if (!runStarted_) return EmuResult::Check(kSequence);
    if (in.size() % count) return EmuResult::Check(kTransferLength);
    const uint32_t block = uint32_t(in.size() / count);
    for (uint32_t i = 0; i < count;) {
        const int32_t address = core_.writeAddress() + int32_t(i);
        auto it = std::upper_bound(forms_.begin(), forms_.end(), address,
                                   [](int32_t a, const std::pair<int32_t, uint8_t>& f) { return a < f.first; });
        if (it == forms_.begin()) return Answer(RecStatus::BadLayout);
        const uint8_t form = std::prev(it)->second;
        if (!FormTakes(form, block)) return EmuResult::Check(kTransferLength);
        const int32_t until = it == forms_.end() ? INT32_MAX : it->first;
        const uint32_t n = uint32_t(std::min<int64_t>(count - i, int64_t(until) - address));
        if (!BuildSectorsFromBlocks(ModeOfForm(form, block), block, in.subspan(size_t(i) * block, size_t(n) * block), n,
                                    address, false, staging_))
            return EmuResult::Check(kTransferLength);
        i += n;
    }
    return Answer(core_.Write(staging_));
}

// Length in bytes 7-8. Taken only with the at-once mode set in page 0x32,
// on a disc that holds no track of an open session.
EmuResult YamahaRecorder::CueSheet(const EmuCommand& cmd) {
    const size_t length = GetBE16(cmd.cdb, 7);
    if (length == 0 || length % 8 || length > cmd.dataOut.size()) return EmuResult::Check(kParameterListLength);
    if (atOnceMode_ != 4) return EmuResult::Check(kSequence);
    CueRead cue;
    RecStatus s = ReadCueSheet(cmd.dataOut.first(length), core_, TakesCueItem, &cue);
    if (s != RecStatus::Ok) return Answer(s);
    cue.layout.discType = LeadInDiscType(cue.leadInForm);
    s = core_.BeginRun(cue.layout, test_);
    if (s != RecStatus::Ok) return Answer(s);
    core_.SetCatalog(cue.catalog);
    forms_ = std::move(cue.forms);
    runStarted_ = false;
    return EmuResult{};
}

// Byte 3 the mode code (4 audio, 1 Mode 1, 2 Mode 2): bytes 1-4 of the
// answer where a track of that mode would start.
EmuResult YamahaRecorder::NextWritable(const EmuCommand& cmd) {
    if (!core_.writing()) core_.EndTestView();
    if (!core_.recordable()) return Answer(RecStatus::NotRecordable);
    TrackMode mode;
    switch (GetU8(cmd.cdb, 3)) {
    case 4: mode = TrackMode::Audio; break;
    case 1: mode = TrackMode::Mode1; break;
    case 2: mode = TrackMode::Mode2; break;
    default: return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
    uint8_t d[6] = {};
    ByteWriter(d).PutU8(0).PutBE32(uint32_t(TaoStartAfterGap(core_, mode)));
    return AnswerData(cmd, d, GetU8(cmd.cdb, 8));
}

// Byte 5 the track. Answer: byte 1 the tracks on the disc; 2-5 start, 6-9
// length, 10 flags (bits 4-5: 00 empty, 01 being written, 10 complete, 11
// damaged; bit 2 data; bit 1 copy; bit 3 four channels; bit 0
// pre-emphasis), 11 the data form (1 Mode 1, 2 Mode 2), 12-15 free
// sectors. The track after the last one, on a disc that takes one, is
// the empty track the next write makes; any other number is illegal.
EmuResult YamahaRecorder::TrackInfo(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const uint8_t n = GetU8(cmd.cdb, 5);
    std::array<uint8_t, 19> d{};
    ByteWriter w(d);
    w.PutU8(0x11).PutU8(uint8_t(std::min<size_t>(m.tracks.size(), 99)));
    if (n >= 1 && n <= m.tracks.size()) {
        const MediumTrack& t = m.tracks[n - 1];
        uint8_t flags = t.control & kControlCopyPermitted ? 0x02 : 0;
        if (t.audio())
            flags |= uint8_t((t.control & kControlFourChannel ? 0x08 : 0) | (t.control & kControlPreEmphasis ? 0x01 : 0));
        else
            flags |= 0x04;
        int32_t free = 0;
        if (t.state == TrackState::Incomplete) {
            flags |= 0x10;
            free = std::max(m.capacity - t.end, 0);
        } else {
            flags |= t.state == TrackState::Damaged ? 0x30 : 0x20;
        }
        const uint8_t form = t.audio() ? 0 : t.mode == TrackMode::Mode1 ? 1 : 2;
        w.PutBE32(uint32_t(t.start)).PutBE32(uint32_t(t.length())).PutU8(flags).PutU8(form).PutBE32(uint32_t(free));
    } else if (n == m.tracks.size() + 1 && core_.recordable() && !core_.writing()) {
        const int32_t start = TaoStartAfterGap(core_, m.tracks.empty() ? TrackMode::Mode1 : m.tracks.back().mode);
        w.PutBE32(uint32_t(start)).PutBE32(0).PutU8(0).PutU8(0).PutBE32(uint32_t(std::max(m.capacity - start, 0)));
    } else {
        return EmuResult::Check(kIllegalTrack);
    }
    return AnswerData(cmd, d, GetU8(cmd.cdb, 8));
}

// Control 0xC0, the session form: byte 6 a session; header bytes 2-3 the
// first and last session that hold tracks, then 8-byte entries (0,
// control, track, 0, address) for the session's first track, its lead-out
// (0xAA; where the open session's tracks end) and the next session's first
// track, as far as they exist; nothing for a session without tracks.
// Control 0: the standard form from the track in byte 6, every track of
// the disc (of the open session from the PMA) and the lead-out: the last
// closed session's on a closed disc, else the disc's capacity.
EmuResult YamahaRecorder::ReadToc(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const uint8_t control = GetU8(cmd.cdb, 9), asked = GetU8(cmd.cdb, 6);
    const size_t allocation = GetBE16(cmd.cdb, 7);
    std::vector<uint8_t> d = {0, 0, 0, 0};
    auto entry = [&](uint8_t ctl, uint8_t track, int32_t address) {
        d.insert(d.end(), {0, uint8_t(0x10 | ctl), track, 0});
        AppendBE32(d, uint32_t(address));
    };
    if (control == 0xC0) {
        if (!m.tracks.empty()) {
            d[2] = m.tracks.front().session;
            d[3] = m.tracks.back().session;
        }
        const MediumTrack* first = nullptr;
        const MediumTrack* last = nullptr;
        const MediumTrack* after = nullptr;
        for (const MediumTrack& t : m.tracks) {
            if (t.session == asked) {
                if (!first) first = &t;
                last = &t;
            } else if (t.session == asked + 1 && !after) {
                after = &t;
            }
        }
        if (first) {
            int32_t leadOut = last->end;
            for (const MediumSession& s : m.sessions)
                if (s.number == asked && s.closed) leadOut = s.leadOut;
            entry(first->control, first->number, first->start);
            entry(last->control, 0xAA, leadOut);
            if (after) entry(after->control, after->number, after->start);
        }
    } else if (control == 0) {
        if (asked > 99) return EmuResult::Check(sense::kInvalidFieldInCdb);
        if (!m.tracks.empty()) {
            d[2] = m.tracks.front().number;
            d[3] = m.tracks.back().number;
        }
        for (const MediumTrack& t : m.tracks)
            if (t.number >= asked) entry(t.control, t.number, t.start);
        const bool closed = !core_.recordable() && !m.sessions.empty();
        entry(m.tracks.empty() ? 0 : m.tracks.back().control, 0xAA, closed ? m.sessions.back().leadOut : m.capacity);
    } else {
        return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
    PutAnswerLength(d);
    return AnswerData(cmd, d, allocation);
}

// Format 0xF0, the drive's own: 12 bytes whose byte 7 has bit 7 set on a
// recordable disc and the disc's sub-type (0 for CD-R) below it. The rest
// as the standard sub-Q data.
EmuResult YamahaRecorder::SubChannel(const EmuCommand& cmd) {
    if (GetU8(cmd.cdb, 3) == 0xF0) {
        uint8_t d[12] = {0, kAudioNoStatus, 0, 8, 0xF0};
        d[7] = core_.recordable() ? 0x80 : 0;
        return AnswerData(cmd, d, GetBE16(cmd.cdb, 7));
    }
    if (!(GetU8(cmd.cdb, 2) & 0x40)) return EmuResult::Check(sense::kInvalidFieldInCdb);
    return AnswerSubChannel(cmd, *core_.disc(), 0, kAudioNoStatus);
}

Result<std::unique_ptr<EmuDevice>> MakeYamahaRecorder(const DeviceSpec& spec) {
    return MakeRecorderOf<YamahaRecorder>(spec, YamahaModels(), kModels[0].name);
}

}  // namespace hblx

// The Mitsumi command set on the recorder core. Every length in a CDB or a
// parameter list is checked against the data the block carries before
// anything is read from it; what a drive would refuse (a page it does not
// keep, a block length the track's kind does not take, a track opened
// while another is, more sectors than the track was opened with, a write
// whose length is not its sectors') is refused with its sense.
#include "platform/hblx/emu/recorder_mitsumi.h"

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
    kOpenTrack = 0xE0,
    kVendorWrite = 0xE1,
    kFixation = 0xE2,
    kNextWritable = 0xE3,
    kTrackInfo = 0xE5,
    kSessionInfo = 0xEB,
    kBufferInfo = 0xEE,
};

constexpr SenseCode kInvalidFieldInParameters{0x05, 0x26, 0x00};
constexpr SenseCode kIllegalBlockLength{0x05, 0xC9, 0x00};
constexpr SenseCode kTrackLength{0x05, 0xC3, 0x00};
constexpr SenseCode kModeMismatch{0x05, 0xC3, 0x01};
constexpr SenseCode kNoTable{0x05, 0x57, 0x00};

constexpr MitsumiModel kModels[] = {
    {"cr2200", "MITSUMI", "CD-R CR-2200    ", "1.0B"},
};

SenseCode MitsumiSense(RecStatus status) {
    switch (status) {
    case RecStatus::Ok: return sense::kNoSense;
    case RecStatus::NoMedium: case RecStatus::TrayOpen: return {0x02, 0x3A, 0x00};
    case RecStatus::Busy: return {0x02, 0x04, 0x00};
    case RecStatus::NotRecordable: return {0x07, 0xC0, 0x00};
    case RecStatus::EndOfMedium: return {0x0D, 0xCC, 0x00};  // no room
    case RecStatus::NoOpenTrack: case RecStatus::TrackOpen: case RecStatus::NotBlank:
        return {0x05, 0xCB, 0x00};  // write append error
    case RecStatus::NothingToFixate: return {0x05, 0xC2, 0x00};  // fixation failed
    case RecStatus::UnderRun: return {0x03, 0xC5, 0x00};
    case RecStatus::BadLayout: return kInvalidFieldInParameters;
    case RecStatus::RemovalPrevented: return {0x05, 0xB6, 0x00};
    case RecStatus::SaveFailed: return {0x04, 0x44, 0x00};
    }
    return {0x04, 0x44, 0x00};
}

EmuResult Answer(RecStatus s) { return s == RecStatus::Ok ? EmuResult{} : EmuResult::Check(MitsumiSense(s)); }

bool NeedsMedium(uint8_t code) {
    switch (code) {
    case kInquiry: case kRequestSense: case kModeSelect6: case kModeSense6: case kStartStopUnit:
    case kPreventAllow: case kBufferInfo:
        return false;
    default:
        return true;
    }
}

// Track-at-once gaps of this drive: 150 sectors between tracks of one kind
// (audio, Mode 1, the Mode 2 forms), 225 between kinds, after two run-out
// blocks.
int Kind(TrackMode m) { return m == TrackMode::Audio ? 0 : m == TrackMode::Mode1 ? 1 : 2; }


}  // namespace

std::span<const MitsumiModel> MitsumiModels() { return kModels; }

MitsumiRecorder::MitsumiRecorder(const MitsumiModel&, InquiryIdentity id, RecorderCore core)
    : id_(std::move(id)), core_(std::move(core)) {}

EmuResult MitsumiRecorder::Execute(const EmuCommand& cmd, const CancelSignal&) {
    const uint8_t code = cmd.opcode();
    if (auto gate = GateCommand(core_, cmd, NeedsMedium(code), MitsumiSense)) return *gate;
    const auto& c = cmd.cdb;
    switch (code) {
    case kTestUnitReady: return EmuResult{};
    case kRequestSense: return core_.unit().AnswerRequestSense(cmd);
    case kInquiry: return AnswerInquiry(cmd, id_);
    case kModeSense6: return ModeSense(cmd);
    case kModeSelect6: return ModeSelect(cmd);
    case kStartStopUnit: return AnswerStartStop(cmd, core_, MitsumiSense);
    case kPreventAllow:
        core_.SetPrevent(GetU8(c, 4) & 0x01);
        return EmuResult{};
    case kReadCapacity: return AnswerLastRecorded(cmd, *core_.disc());
    case kRead10: return ReadAtBlockLength(cmd, *core_.disc(), GetBE32(c, 2), GetBE16(c, 7), blockLength_, false);
    case kReadToc: return ReadToc(cmd);
    case kReadSubChannel:
        if (!(GetU8(c, 2) & 0x40)) return EmuResult::Check(sense::kInvalidFieldInCdb);
        return AnswerSubChannel(cmd, *core_.disc(), 0, kAudioNoStatus);
    case kOpenTrack: return OpenTrack(cmd);
    case kVendorWrite: return VendorWrite(cmd);
    case kFixation: return AnswerVendorFixation(cmd, core_, MitsumiSense);
    case kNextWritable: return NextWritable(cmd);
    case kTrackInfo: return TrackInfo(cmd);
    case kSessionInfo: return SessionInfo(cmd);
    case kBufferInfo: {
        // The drive writes what it takes before it answers: its buffer is free.
        uint8_t d[8];
        ByteWriter(d).PutBE32(kBufferBytes).PutBE32(kBufferBytes);  // size, free
        return AnswerData(cmd, d, GetU8(c, 8));
    }
    default: break;
    }
    return EmuResult::Check(sense::kInvalidOpcode);
}

// Page 0x23 with the header and block descriptor; medium type 0.
EmuResult MitsumiRecorder::ModeSense(const EmuCommand& cmd) {
    if ((GetU8(cmd.cdb, 2) & 0x3F) != 0x23) return EmuResult::Check(sense::kInvalidFieldInCdb);
    std::array<uint8_t, 20> d{};
    ByteWriter(d)
        .PutU8(uint8_t(d.size() - 1)).PutU8(0)      // 0: mode data length; 1: medium type
        .PutU8(core_.disc() && !core_.recordable() ? 0x80 : 0)  // 2: write protected
        .PutU8(8)                                   // 3: block descriptor length
        .PutU8(0).PutBE24(0).PutBE32(blockLength_)  // 4-11: density, blocks, block length
        .PutU8(0x23).PutU8(6)                       // 12-13: page 0x23
        .PutU8(speed_).PutU8(speed_);               // 14-15: speed
    return AnswerData(cmd, d, GetU8(cmd.cdb, 4));
}

EmuResult MitsumiRecorder::ModeSelect(const EmuCommand& cmd) {
    if (!(GetU8(cmd.cdb, 1) & 0x10)) return EmuResult::Check(sense::kInvalidFieldInCdb);  // pages need PF
    ModeSelectList list;
    if (auto fault = SplitModeSelect(cmd, &list)) return EmuResult::Check(*fault);
    if (list.density.value_or(0) != 0) return EmuResult::Check(kInvalidFieldInParameters);
    bool xa = xa_, mixed = mixed_, test = testWrite_;
    uint8_t kind = kind_, speed = speed_;
    for (const std::span<const uint8_t> p : list.pages) {
        const uint8_t page = p[0] & 0x3F;
        if (page == 0x21 && p.size() == 8) {
            if (p[2] != 1 || (p[5] & ~0x20)) return EmuResult::Check(kInvalidFieldInParameters);
            xa = p[5] & 0x20;
        } else if (page == 0x22 && p.size() == 16) {
            const uint8_t k = p[3] & 0x07;
            if ((k != 4 && k != 1 && k != 2) || (p[3] & 0xE0) || ((p[3] & 0x08) && k != 2))
                return EmuResult::Check(kInvalidFieldInParameters);
            kind = k;
            mixed = p[3] & 0x08;
            test = p[3] & 0x10;
        } else if (page == 0x23 && p.size() == 8) {
            if (p[2] > 1 || p[3] != p[2]) return EmuResult::Check(kInvalidFieldInParameters);
            speed = p[2];
        } else {
            return EmuResult::Check(kInvalidFieldInParameters);
        }
    }
    blockLength_ = list.blockLength.value_or(blockLength_);
    xa_ = xa;
    kind_ = kind;
    mixed_ = mixed;
    testWrite_ = test;
    speed_ = speed;
    return EmuResult{};
}

int32_t MitsumiRecorder::TaoStart(TrackMode mode) const {
    const Medium* m = core_.disc();
    if (!m || m->tracks.empty()) return core_.NextTrackStart(0);
    const bool sameKind = Kind(m->tracks.back().mode) == Kind(mode);
    return core_.NextTrackStart(2 + (sameKind ? 150 : 225));
}

// Bytes 5-8: the mode code in byte 5 (4 audio, 5 audio with pre-emphasis,
// 1 Mode 1, 2 Mode 2) and the track's sectors in bytes 6-8. The kind must
// be the one the write parameters named, the block length one it takes.
EmuResult MitsumiRecorder::OpenTrack(const EmuCommand& cmd) {
    if (core_.writing()) return Answer(RecStatus::TrackOpen);
    if (!core_.recordable()) return Answer(RecStatus::NotRecordable);
    const uint8_t code = GetU8(cmd.cdb, 5);
    const int32_t length = int32_t(GetBE24(cmd.cdb, 6));
    if (length == 0) return EmuResult::Check(sense::kInvalidFieldInCdb);
    TrackMode mode;
    uint8_t control = kControlData;
    bool block;
    switch (code) {
    case 4: case 5:
        mode = TrackMode::Audio;
        control = code == 5 ? kControlPreEmphasis : 0;
        block = blockLength_ == 2352;
        if (kind_ != 4) return EmuResult::Check(kModeMismatch);
        break;
    case 1:
        mode = TrackMode::Mode1;
        block = blockLength_ == 2048;
        if (kind_ != 1) return EmuResult::Check(kModeMismatch);
        break;
    case 2:
        if (kind_ != 2) return EmuResult::Check(kModeMismatch);
        if (!xa_) {
            mode = TrackMode::Mode2;
            block = blockLength_ == 2336 && !mixed_;
        } else {
            mode = blockLength_ == 2056 ? TrackMode::XaForm1 : mixed_ ? TrackMode::XaMixed : TrackMode::XaForm2;
            block = blockLength_ == 2056 || blockLength_ == 2336;
        }
        break;
    default: return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
    if (!block) return EmuResult::Check(kIllegalBlockLength);
    const int32_t start = TaoStart(mode);
    if (start + length > core_.disc()->capacity) return Answer(RecStatus::EndOfMedium);
    const RecStatus s = core_.OpenTrack(mode, control, std::string(), start, testWrite_);
    if (s != RecStatus::Ok) return Answer(s);
    trackBlock_ = blockLength_;
    declared_ = length;
    received_ = 0;
    return EmuResult{};
}

// Bytes 1-4: the sectors that follow, each of the block length (on a track
// of mixed forms, each as long as its sub-header's form). The drive builds
// the header, and for the XA forms EDC and parity, itself; the track ends
// with its last declared sector.
EmuResult MitsumiRecorder::VendorWrite(const EmuCommand& cmd) {
    const MediumTrack* open = core_.openTrack();
    if (!open) return Answer(core_.writing() ? RecStatus::TrackOpen : RecStatus::NoOpenTrack);
    if (blockLength_ != trackBlock_) return EmuResult::Check(kIllegalBlockLength);
    const uint32_t count = GetBE32(cmd.cdb, 1);
    if (count == 0 || int64_t(received_) + count > declared_) return EmuResult::Check(kTrackLength);
    const std::span<const uint8_t> in = cmd.dataOut;
    RecStatus s;
    if (trackBlock_ == kUserSector) {
        if (size_t(count) * kUserSector != in.size()) return EmuResult::Check(sense::kInvalidFieldInCdb);
        const RecorderCore::Piece piece{Medium::Written::Mode1User, in};
        s = core_.WriteTrackData(std::span(&piece, 1));
    } else {
        staging_.clear();
        if (!BuildSectorsFromBlocks(open->mode, trackBlock_, in, count, core_.writeAddress(),
                                    open->mode == TrackMode::XaMixed, staging_))
            return EmuResult::Check(sense::kInvalidFieldInCdb);
        const RecorderCore::Piece piece{Medium::Written::Raw, staging_};
        s = core_.WriteTrackData(std::span(&piece, 1));
    }
    if (s != RecStatus::Ok) return Answer(s);
    received_ += int32_t(count);
    if (received_ == declared_) return Answer(core_.CloseTrack());
    return EmuResult{};
}

EmuResult MitsumiRecorder::NextWritable(const EmuCommand& cmd) {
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
    ByteWriter(d).PutU8(0).PutBE32(uint32_t(TaoStart(mode)));  // 1-4: the sector
    return AnswerData(cmd, d, GetU8(cmd.cdb, 8));
}

// Byte 1 the tracks on the disc in BCD; 2-5 start, 6-9 length, 10 flags
// (bits 4-5: 00 empty, 01 being written, 10 complete, 11 damaged; bit 2
// data; bit 1 copy; bit 3 four channels; bit 0 pre-emphasis), 11 the data
// form (1 Mode 1, 2 Mode 2), 12-15 free sectors, 16-19 where a track being
// written goes on. The track after the last one, on a disc that takes
// one, is the empty track the next write makes.
EmuResult MitsumiRecorder::TrackInfo(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const uint8_t n = GetU8(cmd.cdb, 5);
    std::array<uint8_t, 20> d{};
    ByteWriter w(d);
    w.PutU8(0x12).PutU8(ToBcd(uint8_t(std::min<size_t>(m.tracks.size(), 99))));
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
        w.PutBE32(uint32_t(t.start)).PutBE32(uint32_t(t.length())).PutU8(flags).PutU8(form).PutBE32(uint32_t(free))
            .PutBE32(uint32_t(t.end));
    } else if (n == m.tracks.size() + 1 && core_.recordable() && !core_.writing()) {
        const int32_t start = TaoStart(m.tracks.empty() ? TrackMode::Mode1 : m.tracks.back().mode);
        w.PutBE32(uint32_t(start)).PutBE32(0).PutU8(0).PutU8(0).PutBE32(uint32_t(std::max(m.capacity - start, 0)));
    } else {
        return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
    return AnswerData(cmd, d, GetU8(cmd.cdb, 8));
}

// Byte 6 a session number: header byte 2 the closed sessions, byte 3 the
// session a write would go to (0 on a closed disc), then for the session
// asked and the one after it (when they hold tracks) 8 bytes: 0, control,
// first track, 0, start. Byte 6 0xAA: header bytes 2-3 the first and last
// track, then the lead-out of the last closed session (0 when none is).
// Control 0x40 (byte 9) gives the session form, 0 the lead-out form.
EmuResult MitsumiRecorder::SessionInfo(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const uint8_t asked = GetU8(cmd.cdb, 6);
    const size_t allocation = GetBE16(cmd.cdb, 7);
    std::vector<uint8_t> d = {0, 0, 0, 0};
    auto firstOf = [&](uint8_t session) -> const MediumTrack* {
        for (const MediumTrack& t : m.tracks)
            if (t.session == session) return &t;
        return nullptr;
    };
    if (asked == 0xAA) {
        if (GetU8(cmd.cdb, 9) != 0) return EmuResult::Check(sense::kInvalidFieldInCdb);
        const MediumSession* last = nullptr;
        for (const MediumSession& s : m.sessions)
            if (s.closed) last = &s;
        d[2] = m.tracks.empty() ? 0 : 1;
        d[3] = uint8_t(std::min<size_t>(m.tracks.size(), 99));
        const uint8_t control = m.tracks.empty() ? 0 : m.tracks.back().control;
        d.insert(d.end(), {0, uint8_t(0x10 | control), 0xAA, 0});
        AppendBE32(d, uint32_t(last ? last->leadOut : 0));
    } else {
        if (GetU8(cmd.cdb, 9) != 0x40 || asked == 0 || asked > 99) return EmuResult::Check(sense::kInvalidFieldInCdb);
        uint8_t closed = 0;
        for (const MediumSession& s : m.sessions) closed = uint8_t(closed + (s.closed ? 1 : 0));
        d[2] = closed;
        d[3] = core_.recordable() ? uint8_t(closed + 1) : 0;
        for (uint8_t s = asked; s <= asked + 1; ++s) {
            const MediumTrack* t = firstOf(s);
            if (!t) break;
            d.insert(d.end(), {0, uint8_t(0x10 | t->control), t->number, 0});
            AppendBE32(d, uint32_t(t->start));
        }
    }
    PutAnswerLength(d);
    return AnswerData(cmd, d, allocation);
}

// The raw form (control 0x80) is the lead-in's Q entries; a disc with no
// closed session has none.
EmuResult MitsumiRecorder::ReadToc(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    uint8_t lastClosed = 0;
    for (const MediumSession& s : m.sessions)
        if (s.closed) lastClosed = s.number;
    if (lastClosed == 0) return EmuResult::Check(kNoTable);
    if ((GetU8(cmd.cdb, 9) & 0xC0) != 0x80) return AnswerReadToc(cmd, m);
    std::vector<uint8_t> d = {0, 0, 1, lastClosed};
    AppendLeadInEntries(d, m, false);
    PutAnswerLength(d);
    return AnswerData(cmd, d, GetBE16(cmd.cdb, 7));
}

Result<std::unique_ptr<EmuDevice>> MakeMitsumiRecorder(const DeviceSpec& spec) {
    return MakeRecorderOf<MitsumiRecorder>(spec, MitsumiModels(), kModels[0].name);
}

}  // namespace hblx

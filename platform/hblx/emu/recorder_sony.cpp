// The Sony command set on the recorder core. Lengths in CDBs and parameter
// lists are checked against the data the block carries before they are
// read; what the drive would refuse (a page it does not keep, a form or a
// block length that does not fit, a track that is not the next, a cue
// sheet that describes no disc, more data than the run has room for) is
// refused with its sense.
#include "platform/hblx/emu/recorder_sony.h"

#include <algorithm>
#include <array>
#include <climits>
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
    kAudioRead = 0xD8,
    kCueSheet = 0xE0,
    kWrite = 0xE1,
    kEndRun = 0xE2,
    kBufferSize = 0xEC,
    kCloseTrack = 0xF0,
    kFixation = 0xF1,
    kOpenTrack = 0xF5,
    kRepair = 0xF6,
    kBarcode = 0xF7,
};

constexpr SenseCode kInvalidParameters{0x05, 0x26, 0x00};
constexpr SenseCode kIllegalMode{0x05, 0x64, 0x00};
constexpr SenseCode kIllegalSectorSize{0x05, 0xC9, 0x00};
constexpr SenseCode kNothingRecorded{0x05, 0x89, 0x00};
constexpr uint32_t kDriveBuffer = 1024 * 1024;

// The first entry is the default that MakeSonyRecorder passes on. Product strings are padded to 16
// characters and revisions to 4, the widths of their INQUIRY fields.
constexpr SonyModel kModels[] = {
    {"cds615e", "OLYMPUS", "CDS615E         ", "1.0 ", 60},
    {"cdr650", "OPTIMA", "CD-R 650        ", "1.0 ", 60},
    {"cdr2004", "SAF", "CD-R2004        ", "1.0 ", 64},
    {"cdu920s", "SONY", "CD-R   CDU920S  ", "1.0 ", 60},
    {"cdu924s", "SONY", "CD-R   CDU924S  ", "1.0 ", 64},
};

// Used by Answer and handed to GateCommand, so a core state gives the same sense whether the gate
// or a command meets it. Without a default label a compiler can warn when a new RecStatus has no
// case.
SenseCode SonySense(RecStatus status) {
    switch (status) {
    case RecStatus::Ok: return sense::kNoSense;
    case RecStatus::NoMedium: case RecStatus::TrayOpen: return {0x02, 0x3A, 0x00};
    case RecStatus::Busy: return {0x02, 0x04, 0x01};
    case RecStatus::NotRecordable: return {0x07, 0xC0, 0x00};
    case RecStatus::EndOfMedium: return {0x0D, 0xCC, 0x00};  // no room
    case RecStatus::NoOpenTrack: case RecStatus::TrackOpen: case RecStatus::NotBlank:
    case RecStatus::NothingToFixate:
        return sense::kInvalidFieldInCdb;
    case RecStatus::UnderRun: return {0x03, 0xC5, 0x00};
    case RecStatus::BadLayout: return kInvalidParameters;
    case RecStatus::RemovalPrevented: return {0x05, 0x53, 0x02};
    case RecStatus::SaveFailed: return {0x04, 0x44, 0x00};
    }
    return {0x04, 0x44, 0x00};
}

EmuResult Answer(RecStatus s) { return s == RecStatus::Ok ? EmuResult{} : EmuResult::Check(SonySense(s)); }

// The default is true, so a code added to Execute asks for a disc unless it is listed here. List a
// command only if its handler does not dereference core_.disc().
bool NeedsMedium(uint8_t code) {
    switch (code) {
    case kInquiry: case kRequestSense: case kStartStopUnit: case kPreventAllow: case kBufferSize:
        return false;
    default:
        return true;
    }
}

// Track data forms of page 0x23 byte 4 (low six bits).
TrackMode ModeOfForm(uint8_t form) {
    // The mask drops the copy bit, so 0x50 and 0x10 both give Mode 1. Unknown forms fall to XA
    // along with 18, so a form from the host goes through ValidForm first.
    switch (form & 0x3F) {
    case 0: case 2: return TrackMode::Audio;
    case 16: return TrackMode::Mode1;
    case 17: return TrackMode::Mode2;
    default: return TrackMode::XaMixed;
    }
}
// Bit 0x40 is set when copying is not permitted: a Mode 1 track without permission gives 16 | 0x40
// = 0x50, audio with pre-emphasis and permission gives 2. ModeSelect compares host forms with this
// value, so it must stay in step with ModeOfForm.
uint8_t FormOf(const MediumTrack& t) {
    const uint8_t copy = t.control & kControlCopyPermitted ? 0 : 0x40;
    switch (t.mode) {
    case TrackMode::Audio: return uint8_t((t.control & kControlPreEmphasis ? 2 : 0) | copy);
    case TrackMode::Mode1: return uint8_t(16 | copy);
    case TrackMode::Mode2: return uint8_t(17 | copy);
    default: return uint8_t(18 | copy);
    }
}
// Bit 7 must be clear and bit 6 is free as the copy flag: 0x12 and 0x52 both pass as form 18,
// while 0x92 and 0x03 fail.
bool ValidForm(uint8_t form) {
    const uint8_t f = form & 0x3F;
    return !(form & 0x80) && (f == 0 || f == 2 || f == 16 || f == 17 || f == 18);
}

// Cue data forms: body forms and the gap forms the drive fills itself.
bool BodyForm(uint8_t f) { return f == 0x01 || f == 0x11 || f == 0x19 || f == 0x23; }
bool GapForm(uint8_t f) { return f == 0x00 || f == 0x10 || f == 0x18 || f == 0x20; }
// The bytes the host sends for one sector. The 2336 of the Mode 2 and XA forms are a whole sector
// of 2352 without its 12 sync and 4 header bytes.
size_t BodySize(uint8_t f) { return f == 0x01 ? kRawSector : f == 0x11 ? kUserSector : 2336; }

// Writes three bytes from d[at] on, in plain binary, unlike the BCD times of ReadToc. Address 0
// comes out as 0, 2, 0, since disc time runs 150 sectors ahead of the address.
void PutMsfBinary(std::vector<uint8_t>& d, size_t at, int32_t address) {
    const Msf m = AddressToMsf(address);
    d[at] = m.minute, d[at + 1] = m.second, d[at + 2] = m.frame;
}

// Whole sectors of what a host sends at a block length: audio as sent,
// Mode 1 user data and Mode 2 bodies around the header the drive writes,
// the XA forms built by their sub-header.
void MakeWhole(std::span<uint8_t, kRawSector> out, const uint8_t* in, TrackMode mode, size_t size, int32_t address) {
    // The caller must provide a full unit at `in`: 2352 bytes for audio, 2048 for Mode 1, 2336 for
    // Mode 2 and XA. Mode 1 is told by its size, not by `mode`.
    if (mode == TrackMode::Audio) {
        std::memcpy(out.data(), in, kRawSector);
    } else if (size == kUserSector) {
        BuildMode1Sector(out, address, std::span<const uint8_t, kUserSector>(in, kUserSector));
    } else if (mode == TrackMode::Mode2) {
        PutSyncAndHeader(out, address, 2);
        std::memcpy(out.data() + 16, in, 2336);
    } else if (in[2] & 0x20) {
        // Bit 0x20 of the submode byte marks Form 2, with 8 sub-header and 2324 data bytes. Form 1
        // below takes 8 and 2048. The rest of the 2336 bytes sent, 4 or 280, is not passed to the
        // builder.
        BuildForm2Sector(out, address, std::span<const uint8_t, 2332>(in, 2332));
    } else {
        BuildForm1Sector(out, address, std::span<const uint8_t, 2056>(in, 2056));
    }
}

}  // namespace

std::span<const SonyModel> SonyModels() { return kModels; }

SonyRecorder::SonyRecorder(const SonyModel& model, InquiryIdentity id, RecorderCore core)
    : model_(model), id_(std::move(id)), core_(std::move(core)) {}

EmuResult SonyRecorder::Execute(const EmuCommand& cmd, const CancelSignal&) {
    const uint8_t code = cmd.opcode();
    // When the gate returns an answer, no case runs. The cases that read *core_.disc() have no
    // test of their own and depend on NeedsMedium being true for their code.
    if (auto gate = GateCommand(core_, cmd, NeedsMedium(code), SonySense)) return *gate;
    const auto& c = cmd.cdb;
    switch (code) {
    case kTestUnitReady: return EmuResult{};
    case kRequestSense: return core_.unit().AnswerRequestSense(cmd);
    case kInquiry: return AnswerInquiry(cmd, id_);
    case kModeSense6: return ModeSense(cmd);
    case kModeSelect6: return ModeSelect(cmd);
    case kStartStopUnit: {
        const uint8_t b = GetU8(c, 4);
        // Bit 1 is LoEj and bit 0 is Start: 3 loads the disc, 2 ejects it. A start or stop without
        // LoEj succeeds with nothing done.
        if (b & 0x02) return Answer(b & 0x01 ? core_.Load() : core_.Eject());
        return EmuResult{};
    }
    case kPreventAllow:
        core_.SetPrevent(GetU8(c, 4) & 0x01);
        return EmuResult{};
    case kBufferSize: {
        uint8_t d[8];
        ByteWriter(d).PutBE32(kDriveBuffer).PutBE32(0);
        return AnswerData(cmd, d, sizeof d);
    }
    case kReadCapacity: {
        const Medium& m = *core_.disc();
        int32_t last = 0;
        // Track ends are exclusive, hence the -1. A blank disc answers 0, and the block size given
        // is 2048 whatever block length MODE SELECT has set.
        for (const MediumTrack& t : m.tracks) last = std::max(last, t.end - 1);
        uint8_t d[8];
        ByteWriter(d).PutBE32(uint32_t(last)).PutBE32(2048);
        return AnswerData(cmd, d, sizeof d);
    }
    case kRead10:
        return ReadAtBlockLength(cmd, *core_.disc(), GetBE32(c, 2), GetBE16(c, 7), blockLength_, false);
    case kAudioRead:
        return ReadAtBlockLength(cmd, *core_.disc(), GetBE32(c, 2), GetBE16(c, 8), uint32_t(kRawSector), false, true);
    case kReadToc: return ReadToc(cmd);
    case kReadSubChannel: return AnswerSubChannel(cmd, *core_.disc(), 0, kAudioNoStatus);
    case kBarcode: {
        // No bar code was read from this disc: no digits follow.
        uint8_t d[9] = {};
        return AnswerData(cmd, d, GetBE16(c, 7));
    }
    case kOpenTrack: return OpenTrack(cmd);
    case kWrite: return Write(cmd);
    case kCloseTrack: {
        const MediumTrack* open = core_.openTrack();
        // A number other than the open track's is answered as if no track were open, and nothing
        // is flushed.
        if (!open || GetU8(c, 5) != open->number) return Answer(RecStatus::NoOpenTrack);
        return Answer(core_.Flush());
    }
    case kCueSheet: return CueSheet(cmd);
    case kEndRun:
        if (!core_.atOnce()) return EmuResult{};
        return Answer(core_.Flush());
    case kFixation: return Fixation(cmd);
    case kRepair: return Answer(core_.Recover());
    default: break;
    }
    return EmuResult::Check(sense::kInvalidOpcode);
}

// The drive's track pages count the empty track that a track-at-once
// write makes next, once the host has announced it.
uint8_t SonyRecorder::TrackCount() const {
    const Medium& m = *core_.disc();
    // With 3 tracks, an announcement and a recordable disc this gives 4. At 99, the highest track
    // number of a CD, nothing is added.
    return uint8_t(m.tracks.size() + (announced_ && core_.recordable() && m.tracks.size() < 99 ? 1 : 0));
}

// Page 0x22: byte 2 the track pages kept, 3 the disc type, 5 tracks, 6
// sessions, 13-15 the capacity as binary M:S:F, 16 the disc state (below
// 0x40 blank, to 0x7F recordable, 0x80 closed), 18 the selected track.
std::vector<uint8_t> SonyRecorder::DiscPage() const {
    const Medium& m = *core_.disc();
    std::vector<uint8_t> p(32, 0);
    p[0] = 0x22;
    p[1] = 30;
    p[2] = announced_ ? 0xC0 : 0;
    uint8_t type = typeByte_;
    // The first closed session decides the disc type. The host's own choice in typeByte_ shows
    // only while no session is closed.
    for (const MediumSession& s : m.sessions)
        if (s.closed) { type = s.discType; break; }
    p[3] = type;
    p[5] = TrackCount();
    p[6] = uint8_t(std::count_if(m.sessions.begin(), m.sessions.end(), [&](const MediumSession& s) {
        return s.closed || std::any_of(m.tracks.begin(), m.tracks.end(), [&](const MediumTrack& t) { return t.session == s.number; });
    }));
    p[13] = uint8_t(m.capacity / 4500);
    p[14] = uint8_t(m.capacity % 4500 / 75);
    p[15] = uint8_t(m.capacity % 75);
    p[16] = m.tracks.empty() ? 0x00 : core_.recordable() ? 0x40 : 0x80;
    p[18] = selected_;
    return p;
}

// Page 0x23 of track n: 3 its number, 4 its data form, 6 its session, 7 its
// state (0 complete, 1 the empty next track, 8 damaged), 8-11 start, 12-15
// next writable address, 16-19 free sectors, 25-27 and 29-31 the start and
// end as binary M:S:F.
std::vector<uint8_t> SonyRecorder::TrackPage(uint8_t n) const {
    const Medium& m = *core_.disc();
    std::vector<uint8_t> p(36, 0);
    p[0] = 0x23;
    p[1] = 34;
    p[3] = n;
    int32_t start, end, next, free = 0;
    // A number on the disc gives the track as recorded, with no free sectors. Any other number is
    // described as the empty next track, so ModeSense checks selected_ against TrackCount before
    // the call.
    if (n >= 1 && n <= m.tracks.size()) {
        const MediumTrack& t = m.tracks[n - 1];
        p[4] = FormOf(t);
        p[6] = t.session;
        p[7] = t.state == TrackState::Damaged ? 8 : 0;
        start = t.start, end = t.end, next = t.end;
    } else {
        const MediumSession* last = m.sessions.empty() ? nullptr : &m.sessions.back();
        p[4] = nextForm_;
        // The next track joins a last session that is still open. Otherwise it begins a new one:
        // after one closed session, 1 + 1 = 2.
        p[6] = uint8_t(last && !last->closed ? last->number : m.sessions.size() + 1);
        p[7] = 1;
        start = end = next = TaoStartAfterGap(core_, ModeOfForm(nextForm_));
        free = std::max(m.capacity - start, 0);
    }
    ByteWriter(std::span(p).subspan(8)).PutBE32(uint32_t(start)).PutBE32(uint32_t(next)).PutBE32(uint32_t(free));
    PutMsfBinary(p, 25, start);
    PutMsfBinary(p, 29, end);
    return p;
}

EmuResult SonyRecorder::ModeSense(const EmuCommand& cmd) {
    const uint8_t page = GetU8(cmd.cdb, 2) & 0x3F;
    std::vector<uint8_t> d(12, 0);
    // A 4-byte header is followed by one 8-byte block descriptor. PutBE32 fills the descriptor's
    // reserved byte along with its 24-bit block length, so blockLength_ has to stay below 2^24 for
    // that byte to be 0.
    d[3] = 8;
    ByteWriter(std::span(d).subspan(8)).PutBE32(blockLength_);
    std::vector<uint8_t> body;
    if (page == 0x22) {
        body = DiscPage();
    } else if (page == 0x23) {
        // MODE SELECT lets the selection run one past the track count, so a selected number that
        // has no page yet is refused here.
        if (selected_ < 1 || selected_ > TrackCount()) return EmuResult::Check(sense::kInvalidFieldInCdb);
        body = TrackPage(selected_);
    } else if (page == 0x31) {
        body = {0x31, 6, speed_, 0, 0, 0, 0, 0};
    } else {
        return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
    d.insert(d.end(), body.begin(), body.end());
    // The length byte does not count itself: with page 0x22 it is 12 + 32 - 1 = 43.
    d[0] = uint8_t(d.size() - 1);
    d[2] = core_.recordable() ? 0 : 0x80;
    return AnswerData(cmd, d, GetU8(cmd.cdb, 4));
}

// The vendor pages 0x22 and 0x23 come in the vendor format (no page
// format bit); the write parameters in the standard one.
EmuResult SonyRecorder::ModeSelect(const EmuCommand& cmd) {
    const bool pf = GetU8(cmd.cdb, 1) & 0x10;
    ModeSelectList list;
    if (auto fault = SplitModeSelect(cmd, &list)) return EmuResult::Check(*fault);
    uint32_t block = list.blockLength.value_or(blockLength_);
    // Pages are applied to these copies, and the members are set only after the whole list has
    // passed, so a refused list changes nothing.
    uint8_t value = value_, speed = speed_, type = typeByte_, selected = selected_, form = nextForm_;
    bool test = testWrite_, announced = announced_;
    // The count, like the selection used for page 0x23, is the one from before this command. A
    // page 0x22 that announces or selects a track therefore counts for page 0x23 only in a later
    // command.
    const uint8_t count = core_.disc() ? TrackCount() : 0;
    for (const std::span<const uint8_t> p : list.pages) {
        const uint8_t code = p[0] & 0x3F;
        if (code == 0x22 && !pf && p.size() == 32) {
            if ((p[2] != 0 && p[2] != 0xC0) || (p[3] != 0 && p[3] != 0x10 && p[3] != 0x20) || p[18] < 1 || p[18] > 99)
                return EmuResult::Check(kInvalidParameters);
            announced = p[2] == 0xC0;
            type = p[3];
            selected = p[18];
        } else if (code == 0x23 && !pf && p.size() == 36) {
            // Only the empty next track takes a data form; a written one keeps its own.
            const uint8_t n = selected_;
            if (n != count || !ValidForm(p[4])) {
                // A host may send back the page of a written track: the same form is passed over
                // without effect, a different one is refused.
                if (n >= 1 && n <= count && core_.disc() && n <= core_.disc()->tracks.size() &&
                    p[4] == FormOf(core_.disc()->tracks[n - 1]))
                    continue;
                return EmuResult::Check(kInvalidParameters);
            }
            form = p[4];
        } else if (code == 0x08 && pf && p.size() == 12) {
        } else if (code == 0x20 && pf && p.size() == 8) {
            value = p[2];
            test = p[3] & 0x02;
        } else if (code == 0x31 && pf && p.size() == 4) {
            if (p[2] != 0 && p[2] != 1 && p[2] != 3) return EmuResult::Check(kInvalidParameters);
            speed = p[2];
        } else {
            return EmuResult::Check(kInvalidParameters);
        }
    }
    // A track of the disc, or the one the next write makes.
    if (core_.disc() && selected > count + 1) return EmuResult::Check(kInvalidParameters);
    blockLength_ = block;
    value_ = value;
    speed_ = speed;
    testWrite_ = test;
    announced_ = announced;
    typeByte_ = type;
    selected_ = selected;
    nextForm_ = form;
    return EmuResult{};
}

EmuResult SonyRecorder::OpenTrack(const EmuCommand& cmd) {
    // Page 0x22 with 0xC0 in byte 2, or a run written to its lead-out, has to come before a track
    // can be opened.
    if (!announced_) return Answer(RecStatus::NoOpenTrack);
    if (GetU8(cmd.cdb, 5) != core_.NextTrackNumber()) return EmuResult::Check({0x05, 0x21, 0x00});
    const TrackMode mode = ModeOfForm(nextForm_);
    const uint32_t need = mode == TrackMode::Audio ? uint32_t(kRawSector) : mode == TrackMode::Mode1 ? 2048u : 2336u;
    // The block length must be set to fit the form before the track is opened. An audio form with
    // the length still at 2048 gets the sector size sense, not a conversion.
    if (blockLength_ != need) return EmuResult::Check(kIllegalSectorSize);
    uint8_t control = mode == TrackMode::Audio ? ((nextForm_ & 0x3F) == 2 ? kControlPreEmphasis : 0) : kControlData;
    // The form's bit forbids copying while the control bit permits it, so the test is inverted:
    // form 0x02 gives pre-emphasis with copying permitted, 0x42 without.
    if (!(nextForm_ & 0x40)) control |= kControlCopyPermitted;
    return Answer(core_.OpenTrack(mode, control, std::string(), TaoStartAfterGap(core_, mode), testWrite_));
}

EmuResult SonyRecorder::Write(const EmuCommand& cmd) {
    const size_t bytes = size_t(GetU8(cmd.cdb, 1)) << 16 | size_t(GetU8(cmd.cdb, 2)) << 8 | GetU8(cmd.cdb, 3);
    // The length counts bytes, not blocks: 0x00, 0x93, 0x00 is 37632, or 16 audio sectors.
    if (bytes != cmd.dataOut.size()) return EmuResult::Check(sense::kInvalidFieldInCdb);
    if (core_.atOnce()) return WriteRun(cmd.dataOut);
    // With neither a run nor an open track, the core gets an empty write and its status becomes
    // the answer.
    if (!core_.openTrack()) return Answer(core_.Write({}));
    return WriteTrack(cmd.dataOut);
}

EmuResult SonyRecorder::WriteTrack(std::span<const uint8_t> data) {
    const MediumTrack* t = core_.openTrack();
    if (data.size() % blockLength_) return EmuResult::Check(sense::kInvalidFieldInCdb);
    const size_t count = data.size() / blockLength_;
    if (t->mode == TrackMode::Mode1) {
        const RecorderCore::Piece piece{Medium::Written::Mode1User, data};
        return Answer(core_.WriteTrackData(std::span(&piece, 1)));
    }
    // A data sector holds its own address in its header, so sector i is built for writeAddress() +
    // i before the core takes the data. Mode 1 went to the core above as plain user data.
    staging_.resize(count * kRawSector);
    for (size_t i = 0; i < count; ++i)
        MakeWhole(std::span<uint8_t, kRawSector>(staging_.data() + i * kRawSector, kRawSector),
                  data.data() + i * blockLength_, t->mode, blockLength_, core_.writeAddress() + int32_t(i));
    const RecorderCore::Piece piece{Medium::Written::Raw, staging_};
    return Answer(core_.WriteTrackData(std::span(&piece, 1)));
}

// The scan goes on to the end, so the last item at or before the address wins, even among items at
// the same address. With items at -150, 0 and 13350, address 200 finds the one at 0. An address
// before the first gives null. This relies on the order that CueSheet enforces.
const SonyRecorder::CueItem* SonyRecorder::ItemAt(int32_t address) const {
    const CueItem* found = nullptr;
    for (const CueItem& item : cue_)
        if (item.address <= address) found = &item;
    return found;
}

// At once the host sends only the tracks' data; the drive makes the gaps
// before each body from the cue sheet's gap forms.
EmuResult SonyRecorder::WriteRun(std::span<const uint8_t> data) {
    staging_.clear();
    const Medium& m = *core_.disc();
    int32_t address = core_.writeAddress();
    const int32_t leadOut = core_.runLeadOut();
    auto whole = [&]() {
        // Growing staging_ may move it, so the returned view is valid only until the next call.
        staging_.resize(staging_.size() + kRawSector);
        return std::span<uint8_t, kRawSector>(staging_.data() + staging_.size() - kRawSector, kRawSector);
    };
    // The loop ends with the host's bytes: a gap sector advances address but not `at`. With a gap
    // from -150 and a body from 0, a first write of one sector makes 150 gap sectors and the body,
    // 151 in all.
    for (size_t at = 0; at < data.size();) {
        if (address >= leadOut) return Answer(RecStatus::EndOfMedium);
        const CueItem* item = ItemAt(address);
        if (!item) return Answer(RecStatus::BadLayout);
        if (GapForm(item->form)) {
            auto out = whole();
            std::fill(out.begin(), out.end(), 0);
            // Zeros are enough for an audio gap, form 0x00. The data gaps need sync and a header
            // with their address, so each is built as an empty sector of its mode.
            if (item->form == 0x10) {
                std::array<uint8_t, kUserSector> zero{};
                BuildMode1Sector(out, address, zero);
            } else if (item->form != 0x00) {
                BuildMode2ZeroSector(out, address);
            }
            ++address;
            continue;
        }
        const size_t size = BodySize(item->form);
        // The size follows the cue item at each address, so one write may cross into a track of
        // another form. A short remainder is refused before the core has been given anything, so
        // no part of this write is recorded.
        if (data.size() - at < size) return EmuResult::Check(kIllegalSectorSize);
        const TrackMode mode = item->form == 0x01 ? TrackMode::Audio : item->form == 0x11 ? TrackMode::Mode1
                               : item->form == 0x19 ? TrackMode::Mode2 : TrackMode::XaMixed;
        MakeWhole(whole(), data.data() + at, mode, size, address);
        at += size;
        ++address;
    }
    // Gaps that follow the last sector sent are made when the next data come.
    RecStatus s = core_.Write(staging_);
    // Reaching the lead-out flushes the run here, without waiting for the host's end-of-run
    // command.
    if (s == RecStatus::Ok && core_.writeAddress() >= leadOut) {
        s = core_.Flush();
        announced_ = true;  // the next session's tracks are kept in pages again
    }
    return Answer(s);
}

// Items of 8 bytes: control/ADR, track and index in BCD, data form, 0,
// M:S:F in BCD from 0 (disc address -150). The first is the header, with
// the disc type in byte 6; the last is the lead-out (track 0xAA).
EmuResult SonyRecorder::CueSheet(const EmuCommand& cmd) {
    const size_t length = size_t(GetU8(cmd.cdb, 1)) << 16 | size_t(GetU8(cmd.cdb, 2)) << 8 | GetU8(cmd.cdb, 3);
    // 24 bytes hold the least a sheet can have: the header, one track item and the lead-out.
    if (length != cmd.dataOut.size() || length < 24 || length % 8) return EmuResult::Check(kInvalidParameters);
    const std::span<const uint8_t> sheet = cmd.dataOut;
    RunLayout layout;
    const uint8_t typeByte = sheet[6];
    if (typeByte != 0 && typeByte != 0x10 && typeByte != 0x20) return Answer(RecStatus::BadLayout);
    layout.discType = typeByte;
    std::vector<CueItem> items;
    auto bcd = [](uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; };
    const size_t n = length / 8;
    uint8_t expect = core_.NextTrackNumber(), current = 0;
    for (size_t i = 1; i < n; ++i) {
        auto e = sheet.subspan(i * 8, 8);
        if (!bcd(e[5]) || !bcd(e[6]) || !bcd(e[7]) || e[4] != 0) return Answer(RecStatus::BadLayout);
        const Msf msf{uint8_t((e[5] >> 4) * 10 + (e[5] & 15)), uint8_t((e[6] >> 4) * 10 + (e[6] & 15)),
                      uint8_t((e[7] >> 4) * 10 + (e[7] & 15))};
        const int32_t address = MsfToAddress(msf);
        if (!items.empty() && address < items.back().address) return Answer(RecStatus::BadLayout);
        // The lead-out is handled before the BCD test of the track number, which 0xAA would fail.
        if (i == n - 1) {
            if (e[1] != 0xAA) return Answer(RecStatus::BadLayout);
            layout.leadOut = address;
            break;
        }
        if (!bcd(e[1]) || !bcd(e[2]) || !(BodyForm(e[3]) || GapForm(e[3]))) return Answer(RecStatus::BadLayout);
        CueItem item{uint8_t((e[1] >> 4) * 10 + (e[1] & 15)), uint8_t((e[2] >> 4) * 10 + (e[2] & 15)), e[3], address};
        const bool data = e[0] & 0x40;
        // The data bit of the control byte must agree with the form: 0x11 with the bit clear is
        // refused, and so is 0x01 with it set.
        if (item.index >= 1 && (!BodyForm(item.form) || data != (item.form != 0x01))) return Answer(RecStatus::BadLayout);
        if (item.index == 0 && !GapForm(item.form)) return Answer(RecStatus::BadLayout);
        if (layout.tracks.empty() || item.track != current) {
            // A new track: its number the next; it begins with this item.
            if (item.track != expect) return Answer(RecStatus::BadLayout);
            current = expect++;
            // The earlier track ends where the new one's first item lies, so a gap belongs to the
            // track it precedes. With track 2 index 0 at 03:00:00 and index 1 at 03:02:00, track 1
            // ends at 13350 and track 2 starts at 13500.
            if (!layout.tracks.empty()) layout.tracks.back().end = address;
            RunTrack t;
            t.control = uint8_t(e[0] >> 4);
            t.pregapStart = address;
            // INT32_MIN marks a track whose index 1 has not come yet. The branch below replaces it
            // once, so higher indexes do not move the start, and a track still holding it after
            // the loop is refused.
            t.start = item.index >= 1 ? address : INT32_MIN;
            layout.tracks.push_back(t);
        } else if (item.index >= 1 && layout.tracks.back().start == INT32_MIN) {
            layout.tracks.back().start = address;
        }
        items.push_back(item);
    }
    if (layout.tracks.empty() || layout.leadOut <= items.back().address) return Answer(RecStatus::BadLayout);
    layout.tracks.back().end = layout.leadOut;
    const bool firstOfDisc = core_.NextTrackNumber() == 1;
    for (const RunTrack& t : layout.tracks)
        if (t.start == INT32_MIN || t.start >= t.end) return Answer(RecStatus::BadLayout);
    if (firstOfDisc && layout.tracks.front().pregapStart != -RecorderCore::kFirstPregap) return Answer(RecStatus::BadLayout);
    RecStatus s = core_.BeginRun(layout, testWrite_);
    // The items are kept only once the core has taken the layout, so a refused sheet leaves the
    // earlier ones in place.
    if (s == RecStatus::Ok) cue_ = std::move(items);
    return Answer(s);
}

EmuResult SonyRecorder::Fixation(const EmuCommand& cmd) {
    // The disc type is not taken from this command but from typeByte_, so page 0x22 has to set it
    // beforehand.
    if (GetU8(cmd.cdb, 2) != 1 || GetU8(cmd.cdb, 8) > 1) return EmuResult::Check(sense::kInvalidFieldInCdb);
    return Answer(core_.Fixate(typeByte_, GetU8(cmd.cdb, 8) == 1, false));
}

// READ TOC: control byte 0 the tracks, 0x80 the lead-in's Q entries (every
// field BCD), of the closed sessions; none yet is "nothing recorded".
EmuResult SonyRecorder::ReadToc(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const uint8_t control = GetU8(cmd.cdb, 9) & 0xC0;
    std::vector<const MediumSession*> closed;
    for (const MediumSession& s : m.sessions)
        if (s.closed) closed.push_back(&s);
    // Both forms below read closed.back(), so the empty case has to leave here.
    if (closed.empty()) return EmuResult::Check(kNothingRecorded);
    // The first two bytes wait for PutAnswerLength, which is called once all entries are in place.
    // The fourth becomes the last track number or, in the lead-in form, the last session number.
    std::vector<uint8_t> d = {0, 0, 1, 0};
    if (control == 0x00) {
        const MediumTrack* last = nullptr;
        for (const MediumTrack& t : m.tracks)
            if (t.session <= closed.back()->number) {
                d.insert(d.end(), {0, uint8_t(0x10 | t.control), t.number, 0});
                AppendBE32(d, uint32_t(t.start));
                last = &t;
            }
        d[3] = last->number;
        d.insert(d.end(), {0, uint8_t(0x10 | last->control), 0xAA, 0});
        AppendBE32(d, uint32_t(closed.back()->leadOut));
    } else if (control == 0x80) {
        d[3] = closed.back()->number;
        // Makes one entry of 11 bytes. With pm at 0 or above, the last three are pm in BCD, ps as
        // given and 0; with -1 they are the address in BCD. First track 1 with disc type 0x20 ends
        // in 01 20 00, a track at address 0 in 00 02 00.
        auto put = [&](uint8_t session, uint8_t ctl, uint8_t point, int32_t pm, uint8_t ps, int32_t address) {
            const Msf t = AddressToMsf(address);
            d.insert(d.end(), {session, uint8_t(0x10 | ctl), 0, point, 0, 0, 0, 0,
                               uint8_t(pm >= 0 ? ToBcd(uint8_t(pm)) : ToBcd(t.minute)), pm >= 0 ? ps : ToBcd(t.second),
                               uint8_t(pm >= 0 ? 0 : ToBcd(t.frame))});
        };
        for (const MediumSession* s : closed) {
            std::vector<const MediumTrack*> in;
            for (const MediumTrack& t : m.tracks)
                if (t.session == s->number) in.push_back(&t);
            put(s->number, in.front()->control, 0xA0, in.front()->number, s->discType, 0);
            put(s->number, in.back()->control, 0xA1, in.back()->number, 0, 0);
            put(s->number, in.back()->control, 0xA2, -1, 0, s->leadOut);
            for (const MediumTrack* t : in) put(s->number, t->control, ToBcd(t->number), -1, 0, t->start);
        }
    } else {
        return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
    PutAnswerLength(d);
    return AnswerData(cmd, d, GetBE16(cmd.cdb, 7));
}

// The template constructs the recorder from model, identity and core in that order, so the
// constructor of SonyRecorder has to keep it.
Result<std::unique_ptr<EmuDevice>> MakeSonyRecorder(const DeviceSpec& spec) {
    return MakeRecorderOf<SonyRecorder>(spec, SonyModels(), kModels[0].name);
}

}  // namespace hblx

// The Matsushita command set on the recorder core. Every length in a CDB
// or a parameter list is checked against the data the block carries before
// anything is read from it; what a drive would refuse (a page it does not
// keep, values of its own changed, a data form the block length does not
// take, a track that is not the next or opened without the opening flag,
// a cue sheet that describes no disc, a write whose length is not its
// blocks') is refused with its sense.
#include "platform/hblx/emu/recorder_matsushita.h"

#include <algorithm>
#include <array>
#include <cctype>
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
    kRezero = 0x01,
    kRepair = 0x5F,
    kAudioRead = 0xD4,
    kOpenTrack = 0xE2,
    kFixation = 0xE3,
    kCueSheet = 0xE6,
    kTrackInfo = 0xE9,
};

constexpr SenseCode kInvalidFieldInParameters{0x05, 0x26, 0x00};
constexpr SenseCode kSequence{0x05, 0x2C, 0x00};
constexpr SenseCode kModeMismatch{0x05, 0x64, 0x00};
constexpr SenseCode kTransferLength{0x05, 0xC4, 0x00};
constexpr SenseCode kNoTable{0x05, 0x57, 0x00};

constexpr MatsushitaModel kModels[] = {
    {"cw7501", "MATSHITA", "CD-R   CW-7501  ", "1.08"},
    {"lkmw602", "MATSHITA", "CD-R   LK-MW602 ", "1.07"},
    {"cdr4210", "CREATIVE", "CDR4210         ", "1.08"},
};

SenseCode MatsushitaSense(RecStatus status) {
    switch (status) {
    case RecStatus::Ok: return sense::kNoSense;
    case RecStatus::NoMedium: case RecStatus::TrayOpen: return {0x02, 0x3A, 0x00};
    case RecStatus::Busy: return {0x02, 0x04, 0x00};
    case RecStatus::NotRecordable: return {0x07, 0xC0, 0x00};
    case RecStatus::EndOfMedium: return {0x0D, 0xCC, 0x00};
    case RecStatus::NoOpenTrack: case RecStatus::TrackOpen: case RecStatus::NotBlank: return {0x05, 0xCB, 0x00};
    case RecStatus::NothingToFixate: return {0x05, 0xC2, 0x00};
    case RecStatus::UnderRun: return {0x03, 0xC5, 0x00};
    case RecStatus::BadLayout: return kInvalidFieldInParameters;
    case RecStatus::RemovalPrevented: return {0x05, 0x53, 0x02};
    case RecStatus::SaveFailed: return {0x04, 0x44, 0x00};
    }
    return {0x04, 0x44, 0x00};
}

EmuResult Answer(RecStatus s) { return s == RecStatus::Ok ? EmuResult{} : EmuResult::Check(MatsushitaSense(s)); }

bool NeedsMedium(uint8_t code) {
    switch (code) {
    case kInquiry: case kRequestSense: case kModeSelect6: case kModeSense6: case kStartStopUnit:
    case kPreventAllow: case kRezero:
        return false;
    default:
        return true;
    }
}

// The data forms of this drive: the track mode and block length of each.
struct Form {
    uint8_t code;
    TrackMode mode;
    uint32_t block;
};
constexpr Form kForms[] = {
    {0, TrackMode::Audio, 2352}, {2, TrackMode::Mode1, 2048}, {3, TrackMode::Mode2, 2336},
    {1, TrackMode::XaMixed, 2336}, {4, TrackMode::XaForm1, 2056}, {8, TrackMode::XaForm2, 2332},
};
const Form* FindForm(uint8_t code) {
    for (const Form& f : kForms)
        if (f.code == code) return &f;
    return nullptr;
}

// The descriptor's data form: high nibble the kind (0 audio, 2 Mode 1,
// 3 Mode 2, 4 Form 1 and mixed forms, 8 Form 2).
uint8_t DescriptorForm(TrackMode m) {
    switch (m) {
    case TrackMode::Audio: return 0x00;
    case TrackMode::Mode1: return 0x20;
    case TrackMode::Mode2: return 0x30;
    case TrackMode::XaForm2: return 0x80;
    default: return 0x40;
    }
}

// Track-at-once gaps: 150 before audio and between tracks of one kind
// (Mode 1; formless Mode 2; the XA forms), 225 between kinds.
int Kind(TrackMode m) {
    return m == TrackMode::Audio ? 0 : m == TrackMode::Mode1 ? 1 : m == TrackMode::Mode2 ? 2 : 3;
}

bool IsIsrc(std::string_view s) {
    if (s.size() != 12) return false;
    for (size_t i = 0; i < 12; ++i)
        if (i < 5 ? !std::isalnum(static_cast<unsigned char>(s[i])) : !std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}
bool IsDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}


}  // namespace

std::span<const MatsushitaModel> MatsushitaModels() { return kModels; }

MatsushitaRecorder::MatsushitaRecorder(const MatsushitaModel&, InquiryIdentity id, RecorderCore core)
    : id_(std::move(id)), core_(std::move(core)) {}

EmuResult MatsushitaRecorder::Execute(const EmuCommand& cmd, const CancelSignal&) {
    const uint8_t code = cmd.opcode();
    if (auto gate = GateCommand(core_, cmd, NeedsMedium(code), MatsushitaSense)) return *gate;
    const auto& c = cmd.cdb;
    switch (code) {
    case kTestUnitReady: case kRezero: return EmuResult{};
    case kRequestSense: return core_.unit().AnswerRequestSense(cmd);
    case kInquiry: return AnswerInquiry(cmd, id_);
    case kModeSense6: return ModeSense(cmd);
    case kModeSelect6: return ModeSelect(cmd);
    case kStartStopUnit: return AnswerStartStop(cmd, core_, MatsushitaSense);
    case kPreventAllow:
        core_.SetPrevent(GetU8(c, 4) & 0x01);
        return EmuResult{};
    case kReadCapacity: return AnswerLastRecorded(cmd, *core_.disc());
    case kRead6: {
        const uint32_t count = GetU8(c, 4) ? GetU8(c, 4) : 256;
        return ReadAtBlockLength(cmd, *core_.disc(), GetBE24(c, 1) & 0x1FFFFF, count, blockLength_, false);
    }
    case kAudioRead:
        return ReadAtBlockLength(cmd, *core_.disc(), GetBE32(c, 2), GetBE32(c, 6), kRawSector, false, true);
    case kReadToc: return ReadToc(cmd);
    case kReadSubChannel:
        if (!(GetU8(c, 2) & 0x40)) return EmuResult::Check(sense::kInvalidFieldInCdb);
        return AnswerSubChannel(cmd, *core_.disc(), 0, kAudioNoStatus);
    case kOpenTrack: return OpenTrack(cmd);
    case kWrite10: return Write10(cmd);
    case kSynchronizeCache: return Answer(core_.Flush());
    case kCueSheet: return CueSheet(cmd);
    case kFixation: return Fixation(cmd);
    case kTrackInfo: return TrackInfo(cmd);
    case kRepair: return Answer(core_.Recover());
    default: break;
    }
    return EmuResult::Check(sense::kInvalidOpcode);
}

EmuResult MatsushitaRecorder::ModeSense(const EmuCommand& cmd) {
    const uint8_t page = GetU8(cmd.cdb, 2) & 0x3F;
    std::vector<uint8_t> d(12, 0);
    d[2] = core_.disc() && !core_.recordable() ? 0x80 : 0;  // write protected
    d[3] = 8;
    d[8] = uint8_t(blockLength_ >> 24), d[9] = uint8_t(blockLength_ >> 16), d[10] = uint8_t(blockLength_ >> 8),
    d[11] = uint8_t(blockLength_);
    switch (page) {
    case 0x20: d.insert(d.end(), {0x20, 2, speed_, uint8_t(core_.trayOpen() ? 0x80 : 0)}); break;
    case 0x23: d.insert(d.end(), {0x23, 2, 0, uint8_t((test_ ? 2 : 0) | (opening_ ? 1 : 0))}); break;
    case 0x24:
        d.insert(d.end(), {0x24, 10, discType_, 0});
        AppendBE32(d, kValue1);
        AppendBE32(d, kValue2);
        break;
    default: return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
    d[0] = uint8_t(d.size() - 1);
    return AnswerData(cmd, d, GetU8(cmd.cdb, 4));
}

EmuResult MatsushitaRecorder::ModeSelect(const EmuCommand& cmd) {
    if (!(GetU8(cmd.cdb, 1) & 0x10)) return EmuResult::Check(sense::kInvalidFieldInCdb);
    ModeSelectList list;
    if (auto fault = SplitModeSelect(cmd, &list)) return EmuResult::Check(*fault);
    if (list.density.value_or(0) != 0) return EmuResult::Check(kInvalidFieldInParameters);
    uint8_t speed = speed_, discType = discType_;
    bool test = test_, opening = opening_;
    std::optional<std::string> catalog;
    std::optional<std::pair<uint8_t, std::string>> isrc;
    for (const std::span<const uint8_t> p : list.pages) {
        const uint8_t page = p[0] & 0x3F;
        if (page == 0x20 && p.size() == 4) {
            if (p[2] != 1 && p[2] != 2 && p[2] != 4) return EmuResult::Check(kInvalidFieldInParameters);
            speed = p[2];
        } else if (page == 0x21 && p.size() == 20) {
            const std::string text(reinterpret_cast<const char*>(p.data() + 5), 13);
            if (p[2] != 0x20 || !IsDigits(text)) return EmuResult::Check(kInvalidFieldInParameters);
            catalog = text;
        } else if (page == 0x22 && p.size() == 20) {
            const std::string text(reinterpret_cast<const char*>(p.data() + 5), 12);
            if (p[3] < 1 || p[3] > 99 || !IsIsrc(text)) return EmuResult::Check(kInvalidFieldInParameters);
            isrc = std::pair{p[3], text};
        } else if (page == 0x23 && p.size() == 4) {
            if (p[3] & ~0x03) return EmuResult::Check(kInvalidFieldInParameters);
            test = p[3] & 0x02;
            opening = p[3] & 0x01;
        } else if (page == 0x24 && p.size() == 12) {
            // The two values are the drive's: they come back as it gave them.
            if ((p[2] != 0 && p[2] != 0x10 && p[2] != 0x20) || GetBE32(p, 4) != kValue1 || GetBE32(p, 8) != kValue2)
                return EmuResult::Check(kInvalidFieldInParameters);
            discType = p[2];
        } else {
            return EmuResult::Check(kInvalidFieldInParameters);
        }
    }
    blockLength_ = list.blockLength.value_or(blockLength_);
    speed_ = speed;
    test_ = test;
    opening_ = opening;
    discType_ = discType;
    if (catalog) catalog_ = *catalog;
    if (isrc) isrc_ = *isrc;
    return EmuResult{};
}

// Where the next track may be written: after a data track's two run-out
// blocks (after audio the host writes them); a new session's program area
// less the pregap the host adds.
int32_t MatsushitaRecorder::NextWritable() const {
    const Medium& m = *core_.disc();
    if (m.tracks.empty()) return core_.NextTrackStart(0);
    const MediumTrack& last = m.tracks.back();
    const bool newSession = m.sessions.empty() || m.sessions.back().closed;
    if (newSession) return core_.NextTrackStart(0) - 150;
    return last.end + (last.audio() ? 0 : 2);
}

int32_t MatsushitaRecorder::TaoStart(TrackMode mode) const {
    const Medium& m = *core_.disc();
    if (m.tracks.empty()) return core_.NextTrackStart(0);
    const TrackMode previous = m.tracks.back().mode;
    const int gap = mode == TrackMode::Audio || Kind(previous) == Kind(mode) ? 150 : 225;
    return NextWritable() + gap;
}

// Byte 2 the data form, 3 the Q control (0x40 data; audio 0x10
// pre-emphasis, 0x20 copy permitted), 4 the track number, 5 = 1.
EmuResult MatsushitaRecorder::OpenTrack(const EmuCommand& cmd) {
    const auto& c = cmd.cdb;
    if (core_.writing()) return Answer(RecStatus::TrackOpen);
    if (!core_.recordable()) return Answer(RecStatus::NotRecordable);
    if (!opening_) return EmuResult::Check(kSequence);
    const Form* form = FindForm(GetU8(c, 2));
    const uint8_t flags = GetU8(c, 3);
    if (!form || GetU8(c, 4) != core_.NextTrackNumber() || GetU8(c, 5) != 1)
        return EmuResult::Check(sense::kInvalidFieldInCdb);
    const bool audio = form->mode == TrackMode::Audio;
    if (audio ? (flags & ~0x30) != 0 : flags != 0x40) return EmuResult::Check(sense::kInvalidFieldInCdb);
    if (form->block != blockLength_) return EmuResult::Check(kModeMismatch);
    const uint8_t control = audio ? uint8_t((flags & 0x10 ? kControlPreEmphasis : 0) | (flags & 0x20 ? kControlCopyPermitted : 0))
                                  : kControlData;
    const std::string isrc = audio && isrc_.first == GetU8(c, 4) ? isrc_.second : std::string();
    const RecStatus s = core_.OpenTrack(form->mode, control, isrc, TaoStart(form->mode), test_);
    if (s != RecStatus::Ok) return Answer(s);
    core_.SetCatalog(catalog_);
    trackBlock_ = blockLength_;
    forms_.clear();
    return EmuResult{};
}

// At sector 0: the drive writes where its track or run has got to.
EmuResult MatsushitaRecorder::Write10(const EmuCommand& cmd) {
    if (!core_.writing()) return Answer(core_.Write({}));
    if (GetBE32(cmd.cdb, 2) != 0) return EmuResult::Check(sense::kLbaOutOfRange);
    const uint32_t count = GetBE16(cmd.cdb, 7);
    const std::span<const uint8_t> in = cmd.dataOut;
    staging_.clear();
    if (const MediumTrack* open = core_.openTrack()) {
        if (blockLength_ != trackBlock_) return EmuResult::Check(kModeMismatch);
        if (!BuildSectorsFromBlocks(open->mode, trackBlock_, in, count, core_.writeAddress(), false, staging_))
            return EmuResult::Check(kTransferLength);
        const RecorderCore::Piece piece{Medium::Written::Raw, staging_};
        return Answer(core_.WriteTrackData(std::span(&piece, 1)));
    }
    // At once: each block in the form the cue sheet gave its address.
    size_t pos = 0;
    for (uint32_t i = 0; i < count;) {
        const int32_t address = core_.writeAddress() + int32_t(i);
        auto it = std::upper_bound(forms_.begin(), forms_.end(), address,
                                   [](int32_t a, const std::pair<int32_t, uint8_t>& f) { return a < f.first; });
        if (it == forms_.begin()) return Answer(RecStatus::BadLayout);
        const Form& form = *FindForm(std::prev(it)->second);
        const int32_t until = it == forms_.end() ? INT32_MAX : it->first;
        const uint32_t n = uint32_t(std::min<int64_t>(count - i, int64_t(until) - address));
        const size_t bytes = size_t(n) * form.block;
        if (pos + bytes > in.size() ||
            !BuildSectorsFromBlocks(form.mode, form.block, in.subspan(pos, bytes), n, address, false, staging_))
            return EmuResult::Check(kTransferLength);
        pos += bytes;
        i += n;
    }
    if (pos != in.size()) return EmuResult::Check(kTransferLength);
    return Answer(core_.Write(staging_));
}

// The cue sheet as ReadCueSheet reads it, every item in one of this
// drive's data forms; byte 2 the disc type of the session's TOC.
EmuResult MatsushitaRecorder::CueSheet(const EmuCommand& cmd) {
    const size_t length = GetBE16(cmd.cdb, 7);
    if (length == 0 || length % 8 || length > cmd.dataOut.size()) return EmuResult::Check({0x05, 0x1A, 0x00});
    const uint8_t type = GetU8(cmd.cdb, 2);
    if (type != 0 && type != 0x10 && type != 0x20) return EmuResult::Check(sense::kInvalidFieldInCdb);
    CueRead cue;
    RecStatus s = ReadCueSheet(cmd.dataOut.first(length), core_,
                               [](uint8_t form, uint8_t, int) { return FindForm(form) != nullptr; }, &cue);
    if (s != RecStatus::Ok) return Answer(s);
    cue.layout.discType = type;
    s = core_.BeginRun(cue.layout, test_);
    if (s != RecStatus::Ok) return Answer(s);
    core_.SetCatalog(cue.catalog);
    forms_ = std::move(cue.forms);
    return EmuResult{};
}

EmuResult MatsushitaRecorder::Fixation(const EmuCommand& cmd) {
    const uint8_t leave = GetU8(cmd.cdb, 8);
    if (GetU8(cmd.cdb, 1) != 1 || leave > 1) return EmuResult::Check(sense::kInvalidFieldInCdb);
    if (!opening_) return EmuResult::Check(kSequence);
    return Answer(core_.Fixate(discType_, leave == 1, false));
}

// Control (byte 9) 0x40: 0, 0, 0, the next track number, the next writable
// address, the free sectors. 0xC0 or 0: header (length, the first track
// described, the last track of the disc), then 20 bytes a track from the
// one asked: number, flags (bit 7 four channels, 5 copy, 4 pre-emphasis),
// data form (high nibble the kind; low nibble 3 when bytes 16-19 hold where
// the track goes on), state (0 complete, 3 being written, 0xE2 damaged),
// start, length, free, next address. 0x80: length, then 10 bytes a track:
// number, control, 0, end as binary M/S/F, 0, start as binary M/S/F.
EmuResult MatsushitaRecorder::TrackInfo(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const uint8_t control = GetU8(cmd.cdb, 9);
    const uint8_t from = std::max<uint8_t>(GetU8(cmd.cdb, 6), 1);
    const size_t allocation = GetBE16(cmd.cdb, 7);
    std::vector<uint8_t> d = {0, 0};
    if (control == 0x40) {
        if (!core_.writing()) core_.EndTestView();
        if (!core_.recordable()) return Answer(RecStatus::NotRecordable);
        const int32_t next = NextWritable();
        d.insert(d.end(), {0, core_.NextTrackNumber()});
        AppendBE32(d, uint32_t(next));
        AppendBE32(d, uint32_t(std::max(m.capacity - next, 0)));
    } else if (control == 0xC0 || control == 0x00) {
        d.insert(d.end(), {from, uint8_t(std::min<size_t>(m.tracks.size(), 99))});
        for (const MediumTrack& t : m.tracks) {
            if (t.number < from) continue;
            const bool going = t.state == TrackState::Incomplete;
            uint8_t flags = t.control & kControlCopyPermitted ? 0x20 : 0;
            if (t.audio()) flags |= uint8_t((t.control & kControlFourChannel ? 0x80 : 0) | (t.control & kControlPreEmphasis ? 0x10 : 0));
            d.insert(d.end(), {t.number, flags, uint8_t(DescriptorForm(t.mode) | (going ? 3 : 0)),
                               uint8_t(going ? 3 : t.state == TrackState::Damaged ? 0xE2 : 0)});
            AppendBE32(d, uint32_t(t.start));
            AppendBE32(d, uint32_t(t.length()));
            AppendBE32(d, uint32_t(going ? std::max(m.capacity - t.end, 0) : 0));
            AppendBE32(d, uint32_t(going ? t.end : 0));
        }
    } else if (control == 0x80) {
        for (const MediumTrack& t : m.tracks) {
            if (t.number < from) continue;
            const int32_t end = t.end + 150, start = t.start + 150;
            d.insert(d.end(), {t.number, t.control, 0, uint8_t(end / 4500), uint8_t(end / 75 % 60), uint8_t(end % 75), 0,
                               uint8_t(start / 4500), uint8_t(start / 75 % 60), uint8_t(start % 75)});
        }
    } else {
        return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
    PutAnswerLength(d);
    return AnswerData(cmd, d, allocation);
}

// Control 0x80: the lead-in's Q entries, POINT and the first and last
// track numbers in BCD, every address as binary M/S/F. Control 0: the
// header of the closed sessions' tracks.
EmuResult MatsushitaRecorder::ReadToc(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const MediumSession* lastClosed = nullptr;
    for (const MediumSession& s : m.sessions)
        if (s.closed) lastClosed = &s;
    if (!lastClosed) return EmuResult::Check(kNoTable);
    const uint8_t control = GetU8(cmd.cdb, 9) & 0xC0;
    std::vector<uint8_t> d = {0, 0, 1, lastClosed->number};
    if (control == 0x80) {
        AppendLeadInEntries(d, m, false);
        // The addresses in binary: this drive gives the Q times so.
        for (size_t at = 4; at + 11 <= d.size(); at += 11)
            for (size_t f : {size_t(8), size_t(9), size_t(10)})
                if (d[at + 3] != 0xA0 && d[at + 3] != 0xA1) d[at + f] = uint8_t((d[at + f] >> 4) * 10 + (d[at + f] & 0x0F));
    } else if (control == 0x00) {
        uint8_t last = 0;
        for (const MediumTrack& t : m.tracks)
            if (t.session <= lastClosed->number) last = t.number;
        d[2] = m.tracks.front().number;
        d[3] = last;
        d.insert(d.end(), {0, 0x10, 0xAA, 0});
        AppendBE32(d, uint32_t(lastClosed->leadOut));
    } else {
        return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
    PutAnswerLength(d);
    return AnswerData(cmd, d, GetBE16(cmd.cdb, 7));
}

Result<std::unique_ptr<EmuDevice>> MakeMatsushitaRecorder(const DeviceSpec& spec) {
    return MakeRecorderOf<MatsushitaRecorder>(spec, MatsushitaModels(), kModels[0].name);
}

}  // namespace hblx

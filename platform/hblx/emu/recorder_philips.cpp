// The Philips command set's writing side, its mode parameters, the tray
// and the device's maker. Lengths in CDBs and cue sheets are checked
// against the data the block really carries before anything is read.
#include "platform/hblx/emu/recorder_philips.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/hblx/bus_config.h"
#include "platform/hblx/emu/bytes.h"
#include "platform/hblx/emu/medium_io.h"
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
    kLoadUnload = 0xE7,
    kFixation = 0xE9,
    kCloseTrack = 0xEA,
    kRecover = 0xEC,
    kCueSheet = 0xED,
    kFillCounts = 0xEE,
};

constexpr uint8_t kPageSpeed = 0x23, kPageIsrc = 0x21, kPageCatalog = 0x22, kPageCatalogModel7 = 0x33;

constexpr SenseCode kInvalidFieldInParameters{0x05, 0x26, 0x00};
constexpr uint8_t kDensityAudio = 4;  // model 110's density code of audio blocks
constexpr SenseCode kParameterListLength{0x05, 0x1A, 0x00};
constexpr SenseCode kIllegalSectorSize{0x05, 0xA6, 0x00};
constexpr SenseCode kTransferLength{0x05, 0xA8, 0x00};

bool NeedsMedium(uint8_t code) {
    switch (code) {
    case kInquiry: case kRequestSense: case kModeSense6: case kModeSelect6: case kStartStopUnit:
    case kPreventAllow: case kLoadUnload:
        return false;
    default:
        return true;
    }
}

// The Philips write modes' groups for the gap between tracks at once:
// audio, Mode 1, and the Mode 2 forms together.
int GapGroup(TrackMode m) { return m == TrackMode::Audio ? 0 : m == TrackMode::Mode1 ? 1 : 2; }
int GapGroupOfCode(uint8_t code) { return code == 4 || code == 5 ? 0 : code == 1 ? 1 : 2; }


// The models that take scrambled sectors take them as they take audio,
// with the two bytes of every 16-bit word swapped: the swap is undone
// first, then the scrambling.
void Unscramble(std::span<uint8_t, kRawSector> raw) {
    SwapWords(raw);
    Descramble(raw);
}

uint8_t FromBcd(uint8_t v) { return uint8_t((v >> 4) * 10 + (v & 0x0F)); }

// The disc type of the TOC by a fixation or cue-sheet code's low three
// bits: 0 CD-DA, 1 CD-ROM, 2 and 3 CD-ROM XA, 4 CD-i.
std::optional<uint8_t> DiscTypeOfCode(uint8_t code) {
    const uint8_t kind = code & 0x07;
    if (kind > 4) return std::nullopt;
    return kind == 4 ? 0x10 : kind >= 2 ? 0x20 : 0x00;
}

EmuResult Answer(RecStatus s) { return s == RecStatus::Ok ? EmuResult{} : EmuResult::Check(PhilipsSense(s)); }

}  // namespace

SenseCode PhilipsSense(RecStatus status) {
    switch (status) {
    case RecStatus::Ok: return sense::kNoSense;
    case RecStatus::NoMedium: return {0x02, 0x3A, 0x00};
    case RecStatus::TrayOpen: return {0x02, 0x84, 0x00};         // tray out
    case RecStatus::Busy: return {0x02, 0x04, 0x08};             // long write in progress
    case RecStatus::NotRecordable: return {0x07, 0xA4, 0x00};    // non-recordable disc
    case RecStatus::EndOfMedium: return {0x0D, 0xAA, 0x00};
    case RecStatus::NoOpenTrack: return {0x05, 0x50, 0x00};      // write append error
    case RecStatus::TrackOpen: return {0x05, 0x2C, 0x00};        // command sequence error
    case RecStatus::NotBlank: return {0x05, 0xB8, 0x00};         // program area not empty
    case RecStatus::NothingToFixate: return {0x05, 0xB1, 0x00};  // program area empty
    case RecStatus::UnderRun: return {0x03, 0xAD, 0x00};         // buffer under-run
    case RecStatus::BadLayout: return kInvalidFieldInParameters;
    case RecStatus::RemovalPrevented: return {0x05, 0x53, 0x02};
    case RecStatus::SaveFailed: return {0x04, 0x44, 0x00};
    }
    return {0x04, 0x44, 0x00};
}

PhilipsRecorder::PhilipsRecorder(const PhilipsModel& model, InquiryIdentity id, RecorderCore core)
    : model_(model), id_(std::move(id)), core_(std::move(core)) {
    // A model 1 drive with firmware 2 or later is a model 2, or a model 3
    // with the later firmware level.
    if (model_.code == 1 && !id_.revision.empty() && id_.revision[0] >= '2') model_.code = model_.firmwareLevel > '1' ? 3 : 2;
}

EmuResult PhilipsRecorder::Execute(const EmuCommand& cmd, const CancelSignal&) {
    const uint8_t code = cmd.opcode();
    const int m = model_.code;
    if (code != kInquiry && code != kRequestSense && core_.unit().pendingAttentions())
        if (auto gate = core_.unit().Gate(cmd)) return *gate;
    if (auto s = core_.Tick(NeedsMedium(code))) return Answer(*s);
    // Asked about the disc after a test write, the drive shows the disc as
    // it is: the test wrote nothing.
    if ((code == kReadToc || code == kTrackInfo || code == kReadDiscInformation) && !core_.writing())
        core_.EndTestView();
    const auto& c = cmd.cdb;
    switch (code) {
    case kTestUnitReady: return EmuResult{};
    case kRequestSense: return core_.unit().AnswerRequestSense(cmd);
    case kInquiry: return Inquiry(cmd);
    case kModeSense6: return ModeSense(cmd);
    case kModeSelect6: return ModeSelect(cmd);
    case kStartStopUnit: return StartStop(cmd);
    case kPreventAllow:
        core_.SetPrevent(GetU8(c, 4) & 0x01);
        return EmuResult{};
    case kLoadUnload:
        if (PhMmcLike(m)) break;
        return Tray(GetU8(c, 8) & 0x01);
    case kRead10: return Read(cmd, GetBE32(c, 2), GetBE16(c, 7), false);
    case kReadCdDa:
        if (!PhMmcLike(m)) break;
        return Read(cmd, GetBE32(c, 2), GetBE32(c, 6), true);
    case kReadToc: return ReadToc(cmd);
    case kReadSubChannel: return SubChannel(cmd);
    case kReadDiscInformation:
        if (m != 9) break;
        return DiscInformation(cmd);
    case kTrackInfo: return TrackInfo(cmd);
    case kNextWritable: return NextWritable(cmd);
    case kWriteTrack: return WriteTrack(cmd);
    case kWrite10: return Write(cmd);
    case kSynchronizeCache: return Answer(core_.Flush());
    case kCloseTrack:
        if (!PhClosesTracks(m)) break;
        return Answer(core_.CloseTrack());
    case kFixation: return Fixation(cmd);
    case kRecover:
        if (m != 6 && m != 9) break;
        return Answer(core_.Recover());
    case kCueSheet:
        if (!PhWritesAtOnce(m)) break;
        return CueSheet(cmd);
    case kFillCounts:
        if (!PhWritesAtOnce(m)) break;
        return FillCounts(cmd);
    case kPlayAudio10: case kPlayAudio12: case kPlayAudioMsf: case kPauseResume:
        // While it writes, the head is the writer's.
        if (core_.writing()) return EmuResult::Check({0x05, 0x2C, 0x00});
        return *play_.Execute(cmd, *core_.disc());
    default: break;
    }
    return EmuResult::Check(sense::kInvalidOpcode);
}

EmuResult PhilipsRecorder::Inquiry(const EmuCommand& cmd) {
    if (GetU8(cmd.cdb, 5) != 0x80) return AnswerInquiry(cmd, id_);
    // The vendor form: the drive's firmware level in byte 8 and its
    // buffer, in 2,048-byte blocks, at the end.
    std::vector<uint8_t> d = BuildInquiry(id_);
    d.resize(56);
    d[4] = uint8_t(d.size() - 5);
    d[8] = uint8_t(model_.firmwareLevel);
    d[54] = uint8_t(model_.bufferBlocks >> 8);
    d[55] = uint8_t(model_.bufferBlocks);
    return AnswerData(cmd, d, GetU8(cmd.cdb, 4));
}

uint8_t PhilipsRecorder::MediumType() const {
    const Medium* m = core_.disc();
    if (!m) return 0;
    uint8_t t = core_.recordable() ? 0x08 : 0;
    if (m->tracks.empty()) return t;  // blank
    uint8_t type = 0;
    for (const MediumSession& s : m->sessions)
        if (s.closed) { type = s.discType; break; }
    return uint8_t(t | (type == 0x20 ? 2 : type == 0x10 ? 3 : 1));
}

EmuResult PhilipsRecorder::ModeSense(const EmuCommand& cmd) {
    const bool page = PhHasSpeedPage(model_.code);
    const uint8_t asked = GetU8(cmd.cdb, 2) & 0x3F;
    if (asked != (page ? kPageSpeed : 0)) return EmuResult::Check(sense::kInvalidFieldInCdb);
    std::vector<uint8_t> d(page ? 20 : 12, 0);
    ByteWriter w(d);
    w.PutU8(uint8_t(d.size() - 1))                      // 0: mode data length
        .PutU8(MediumType())                            // 1: medium type
        .PutU8(core_.disc() && !core_.recordable() ? 0x80 : 0)  // 2: write protected
        .PutU8(8)                                       // 3: block descriptor length
        .PutU8(density_).PutBE24(0)                     // 4-7: density, blocks
        .PutBE32(blockLength_);                         // 8-11: block length
    if (page)
        w.PutU8(kPageSpeed).PutU8(6)                    // 12-13: page 0x23
            .PutU8(speedIndex_)                         // 14: speed
            .PutU8(testWrite_ ? 1 : 0)                  // 15: test write
            .PutU8(fastSpeed_);                         // 16: the CDD-2600's fast speeds
    return AnswerData(cmd, d, GetU8(cmd.cdb, 4));
}

EmuResult PhilipsRecorder::ModeSelect(const EmuCommand& cmd) {
    const size_t length = GetU8(cmd.cdb, 4);
    if (length == 0) return EmuResult{};
    if (length > cmd.dataOut.size() || length < 4) return EmuResult::Check(kParameterListLength);
    std::span<const uint8_t> list = cmd.dataOut.first(length);
    const size_t bd = list[3];
    if (bd != 0 && bd != 8) return EmuResult::Check(kInvalidFieldInParameters);
    if (length < 4 + bd) return EmuResult::Check(kParameterListLength);
    uint8_t density = density_;
    uint32_t blockLength = blockLength_;
    const int m = model_.code;
    // Models 1 and 4 keep their pages in their own form (page format bit
    // clear); the others in the SCSI-2 page format (bit set).
    const bool pageFormat = GetU8(cmd.cdb, 1) & 0x10;
    if (length > 4 + bd && pageFormat != (m != 1 && m != 4)) return EmuResult::Check(sense::kInvalidFieldInCdb);
    if (bd) {
        density = list[4];
        blockLength = GetBE32(list, 8);
        static constexpr uint32_t kLengths[] = {2048, 2056, 2332, 2336, 2352};
        if (std::find(std::begin(kLengths), std::end(kLengths), blockLength) == std::end(kLengths))
            return EmuResult::Check(kInvalidFieldInParameters);
        // Model 110 tells audio blocks by density 4; the others know one density.
        if (density != 0 && !(m == 110 && density == kDensityAudio && blockLength == kRawSector))
            return EmuResult::Check(kInvalidFieldInParameters);
    }
    // Pages are checked whole before any is taken.
    uint8_t speed = speedIndex_, fast = fastSpeed_;
    bool test = testWrite_;
    std::optional<std::string> isrc, catalog;
    for (size_t pos = 4 + bd; pos < length;) {
        if (length - pos < 2) return EmuResult::Check(kParameterListLength);
        const uint8_t code = list[pos] & 0x3F;
        const size_t size = size_t(list[pos + 1]) + 2;
        if (length - pos < size) return EmuResult::Check(kParameterListLength);
        auto p = list.subspan(pos, size);
        if (code == kPageSpeed && PhHasSpeedPage(m) && size == 8) {
            if (p[2] > 6 || p[4] > 6) return EmuResult::Check(kInvalidFieldInParameters);
            speed = p[2];
            test = p[3] & 0x01;
            fast = p[4];
        } else if (code == kPageIsrc && PhHasIsrcPage(m) && size == 16) {
            isrc = p[3] == 4 ? DecodeIsrcCode(p.subspan(5, 9)) : std::string();
        } else if (code == kPageCatalog && PhHasIsrcPage(m) && size == 10) {
            catalog = p[2] & 0x01 ? DecodeBcdText(p.subspan(3, 7), 13) : std::string();
        } else if (code == kPageCatalogModel7 && m == 7 && size == 16) {
            catalog = DecodeBcdText(p.subspan(2, 7), 13);
        } else {
            return EmuResult::Check(kInvalidFieldInParameters);
        }
        pos += size;
    }
    density_ = density;
    blockLength_ = blockLength;
    speedIndex_ = speed;
    fastSpeed_ = fast;
    testWrite_ = test && model_.code != 1;
    if (isrc) nextIsrc_ = *isrc;
    if (catalog) catalog_ = *catalog;
    return EmuResult{};
}

int32_t PhilipsRecorder::TaoStart(TrackMode mode) const {
    const Medium* m = core_.disc();
    if (!m || m->tracks.empty()) return core_.NextTrackStart(0);
    const int gap = GapGroup(m->tracks.back().mode) == GapGroup(mode) ? 150 : 225;
    return core_.NextTrackStart(2 + gap);  // two run-out blocks, then the gap
}

EmuResult PhilipsRecorder::NextWritable(const EmuCommand& cmd) {
    if (!core_.writing()) core_.EndTestView();
    if (!core_.recordable()) return Answer(RecStatus::NotRecordable);
    const uint8_t b = GetU8(cmd.cdb, 3);
    const int group = GapGroupOfCode(b & 0x07);
    int32_t sector;
    if (b & 0x08) {
        // The start of an at-once run: the first pregap of an empty session.
        const Medium* m = core_.disc();
        if (m && !m->sessions.empty() && !m->sessions.back().closed) return Answer(RecStatus::NotBlank);
        sector = core_.NextTrackStart(0) - RecorderCore::kFirstPregap;
    } else {
        sector = TaoStart(group == 0 ? TrackMode::Audio : group == 1 ? TrackMode::Mode1 : TrackMode::Mode2);
    }
    uint8_t d[6] = {};
    ByteWriter(d).PutU8(0).PutBE32(uint32_t(sector));  // 1-4: the sector
    return AnswerData(cmd, d, GetU8(cmd.cdb, 8));
}

EmuResult PhilipsRecorder::WriteTrack(const EmuCommand& cmd) {
    const uint8_t number = GetU8(cmd.cdb, 5), code = GetU8(cmd.cdb, 6);
    const bool mixed = GetU8(cmd.cdb, 9) & 0x40;
    if (number != 0 && number != core_.NextTrackNumber()) return EmuResult::Check({0x05, 0x81, 0x00});
    TrackMode mode;
    uint8_t control;
    const bool audioLength = blockLength_ == 2352 || (PhMmcLike(model_.code) && blockLength_ == 2048);
    // Model 110 writes audio only with the audio density, data only without.
    if (model_.code == 110 && (code == 4 || code == 5) != (density_ == kDensityAudio))
        return EmuResult::Check(kIllegalSectorSize);
    switch (code) {
    case 4: case 5:
        if (!audioLength) return EmuResult::Check(kIllegalSectorSize);
        mode = TrackMode::Audio;
        control = code == 5 ? kControlPreEmphasis : 0;
        break;
    case 1:
        if (blockLength_ != 2048) return EmuResult::Check(kIllegalSectorSize);
        mode = TrackMode::Mode1;
        control = kControlData;
        break;
    case 2:
        if (blockLength_ == 2336) mode = TrackMode::Mode2;
        else if (blockLength_ == 2056 && !mixed) mode = TrackMode::XaForm1;
        else if (blockLength_ == 2332) mode = mixed ? TrackMode::XaMixed : TrackMode::XaForm2;
        else return EmuResult::Check(kIllegalSectorSize);
        control = kControlData;
        break;
    default:
        return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
    RecStatus s = core_.OpenTrack(mode, control, mode == TrackMode::Audio ? nextIsrc_ : std::string(), TaoStart(mode),
                                  testWrite_);
    if (s != RecStatus::Ok) return Answer(s);
    nextIsrc_.clear();
    core_.SetCatalog(catalog_);
    return EmuResult{};
}

// Bytes a track-at-once sector of a mode takes in a WRITE's data; mixed
// forms go packed, each at the size of the form its sub-header names
// (models 8 and 1000 take every one at the Form 2 size).
size_t PhilipsRecorder::TaoBlockSize(TrackMode mode, std::span<const uint8_t> next) const {
    switch (mode) {
    case TrackMode::Audio: return kRawSector;
    case TrackMode::Mode1: return kUserSector;
    case TrackMode::Mode2: return 2336;
    case TrackMode::XaForm1: return 2056;
    case TrackMode::XaForm2: return 2332;
    case TrackMode::XaMixed: return PhMmcLike(model_.code) || GetU8(next, 2) & 0x20 ? 2332 : 2056;
    }
    return kUserSector;
}

// The track an at-once sector belongs to: the fills before the first
// pregap are the first track's, those after the lead-out the last's.
const MediumTrack* PhilipsRecorder::RunTrackAt(int32_t address) const {
    const Medium* disc = core_.disc();
    if (const MediumTrack* t = disc->TrackAt(address)) return t;
    const MediumTrack *first = nullptr, *last = nullptr;
    for (const MediumTrack& t : disc->tracks)
        if (t.session == disc->sessions.back().number) {
            if (!first) first = &t;
            last = &t;
        }
    return first && address < first->pregapStart ? first : last;
}

EmuResult PhilipsRecorder::Write(const EmuCommand& cmd) {
    const uint32_t count = GetBE16(cmd.cdb, 7);
    const Medium* disc = core_.disc();
    if (!core_.writing() || !disc) return Answer(core_.Write({}));
    // The drive writes at its own write address: the CDB's is reserved, 0.
    if (GetBE32(cmd.cdb, 2) != 0) return EmuResult::Check(sense::kInvalidFieldInCdb);
    // The count must fit the data sent before a buffer is made for it.
    const size_t smallest = core_.atOnce() ? kRawSector : kUserSector;
    if (size_t(count) * smallest > cmd.dataOut.size()) return EmuResult::Check(kTransferLength);
    if (!core_.atOnce()) return WriteTrackData(cmd, count);
    // At once every block is a whole sector: audio in the model's byte
    // order, data scrambled as on the disc (not on model 110), and a data
    // sector must be the sector of its address before any of it is taken.
    const int m = model_.code;
    const int32_t first = core_.writeAddress();
    staging_.assign(cmd.dataOut.begin(), cmd.dataOut.begin() + ptrdiff_t(size_t(count) * kRawSector));
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t address = first + int32_t(i);
        auto out = std::span<uint8_t, kRawSector>(staging_.data() + size_t(i) * kRawSector, kRawSector);
        const MediumTrack* t = RunTrackAt(address);
        if (!t || t->audio()) {
            if (!PhAudioUnswapped(m)) SwapWords(out);
            continue;
        }
        if (PhScrambledAtOnce(m)) Unscramble(out);
        // The fills are no program area: their header addresses are the
        // host's own and only the sector's form is checked.
        const bool fill = address < core_.runStart() || address >= core_.runLeadOut();
        const int32_t header = fill ? MsfToAddress(Msf{FromBcd(out[12]), FromBcd(out[13]), FromBcd(out[14])}) : address;
        if (!CheckDataSector(out, header)) return EmuResult::Check(kInvalidFieldInParameters);
    }
    return Answer(core_.Write(staging_));
}

// Track at once: the sectors go to the disc as sent, in pieces of one form,
// and are encoded when read; only audio in swapped order and Mode 2 sectors
// are staged whole first.
EmuResult PhilipsRecorder::WriteTrackData(const EmuCommand& cmd, uint32_t count) {
    const MediumTrack* t = core_.openTrack();
    const TrackMode mode = t ? t->mode : TrackMode::Audio;
    const bool swap = mode == TrackMode::Audio && !PhAudioUnswapped(model_.code);
    const bool staged = swap || mode == TrackMode::Mode2;
    const std::span<const uint8_t> in = cmd.dataOut;
    if (staged) {
        const size_t size = TaoBlockSize(mode, in);
        if (in.size() < size_t(count) * size) return EmuResult::Check(kTransferLength);
        staging_.resize(size_t(count) * kRawSector);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* from = in.data() + size_t(i) * size;
            uint8_t* to = staging_.data() + size_t(i) * kRawSector;
            if (swap) {
                for (size_t b = 0; b < kRawSector; b += 2) {
                    to[b] = from[b + 1];
                    to[b + 1] = from[b];
                }
            } else {
                PutSyncAndHeader(std::span<uint8_t, kRawSector>(to, kRawSector), core_.writeAddress() + int32_t(i), 2);
                std::memcpy(to + 16, from, 2336);
            }
        }
        const RecorderCore::Piece piece{Medium::Written::Raw, staging_};
        return Answer(core_.WriteTrackData(std::span(&piece, 1)));
    }
    std::vector<RecorderCore::Piece> pieces;
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::span<const uint8_t> rest = in.subspan(std::min(at, in.size()));
        const size_t size = TaoBlockSize(mode, rest);
        if (rest.size() < size) return EmuResult::Check(kTransferLength);
        const Medium::Written form = size == kRawSector ? Medium::Written::Raw
                                     : size == kUserSector ? Medium::Written::Mode1User
                                     : size == 2056       ? Medium::Written::Form1
                                                          : Medium::Written::Xa;
        if (!pieces.empty() && pieces.back().form == form)
            pieces.back().data = in.subspan(size_t(pieces.back().data.data() - in.data()), pieces.back().data.size() + size);
        else
            pieces.push_back({form, rest.first(size)});
        at += size;
    }
    return Answer(core_.WriteTrackData(pieces));
}

EmuResult PhilipsRecorder::FillCounts(const EmuCommand& cmd) {
    uint8_t d[4];
    ByteWriter(d).PutBE16(kLeadingFill).PutBE16(kTrailingFill);
    return AnswerData(cmd, d, GetU8(cmd.cdb, 8));
}

// The cue sheet: blocks of a 16-bit length (counting itself), the control
// byte (0x80 when an ISRC follows), nine ISRC bytes and 32-bit addresses:
// the track's start, then its index points; the last address of the last
// block is the lead-out.
EmuResult PhilipsRecorder::CueSheet(const EmuCommand& cmd) {
    const size_t length = GetBE16(cmd.cdb, 7);
    if (length > cmd.dataOut.size() || length < 16) return EmuResult::Check(kParameterListLength);
    std::span<const uint8_t> sheet = cmd.dataOut.first(length);
    const uint8_t flags = GetU8(cmd.cdb, 6);
    // Bits 0-2 name the disc as the fixation code does; bit 3 leaves the
    // disc open; bits 4-5 are the later models' own and taken as given.
    const auto discType = DiscTypeOfCode(flags);
    if (!discType) return EmuResult::Check(sense::kInvalidFieldInCdb);
    RunLayout layout;
    layout.leadingFill = kLeadingFill;
    layout.trailingFill = kTrailingFill;
    layout.leaveOpen = flags & 0x08;
    layout.discType = *discType;
    std::vector<int32_t> last;
    for (size_t pos = 0; pos < length;) {
        if (length - pos < 2) return Answer(RecStatus::BadLayout);
        const size_t size = GetBE16(sheet, pos);
        if (size < 16 || (size - 12) % 4 || size > length - pos) return Answer(RecStatus::BadLayout);
        auto block = sheet.subspan(pos, size);
        RunTrack t;
        t.control = block[2] & 0x0F;
        if (block[2] & 0x80 && !(t.control & kControlData)) t.isrc = DecodeIsrcCode(block.subspan(3, 9));
        std::vector<int32_t> addresses;
        for (size_t a = 12; a < size; a += 4) addresses.push_back(int32_t(GetBE32(block, a)));
        if (!std::is_sorted(addresses.begin(), addresses.end())) return Answer(RecStatus::BadLayout);
        t.start = addresses.front();
        // Audio after audio follows without a gap; any track beside data
        // has a pregap of two seconds.
        const bool audio = !(t.control & kControlData);
        const bool previousAudio = !layout.tracks.empty() && !(layout.tracks.back().control & kControlData);
        const int32_t pregap = layout.tracks.empty() || !(audio && previousAudio) ? RecorderCore::kFirstPregap : 0;
        t.pregapStart = t.start - pregap;
        if (!layout.tracks.empty()) {
            if (t.pregapStart < layout.tracks.back().start) return Answer(RecStatus::BadLayout);
            layout.tracks.back().end = t.pregapStart;
        }
        layout.tracks.push_back(t);
        last = std::move(addresses);
        pos += size;
    }
    if (last.size() < 2) return Answer(RecStatus::BadLayout);  // the lead-out is missing
    layout.leadOut = last.back();
    layout.tracks.back().end = layout.leadOut;
    RecStatus s = core_.BeginRun(layout, testWrite_);
    if (s == RecStatus::Ok) core_.SetCatalog(catalog_);
    return Answer(s);
}

EmuResult PhilipsRecorder::Fixation(const EmuCommand& cmd) {
    const uint8_t code = GetU8(cmd.cdb, 8);
    const auto discType = DiscTypeOfCode(code);
    if (!discType) return EmuResult::Check(sense::kInvalidFieldInCdb);
    return Answer(core_.Fixate(*discType, code & 0x08, false));
}

EmuResult PhilipsRecorder::Tray(bool eject) {
    play_.Stop();
    return Answer(eject ? core_.Eject() : core_.Load());
}

EmuResult PhilipsRecorder::StartStop(const EmuCommand& cmd) {
    const uint8_t b = GetU8(cmd.cdb, 4);
    play_.Stop();  // the motor stops or the tray moves, and with it the play
    if (b & 0x02) return Tray(!(b & 0x01));
    if ((b & 0x01) && !core_.disc()) return Answer(core_.trayOpen() ? RecStatus::TrayOpen : RecStatus::NoMedium);
    return EmuResult{};
}

Result<std::unique_ptr<EmuDevice>> MakePhilipsRecorder(const DeviceSpec& spec) {
    return MakeRecorderOf<PhilipsRecorder>(spec, PhilipsModels(), "cdd2000");
}

}  // namespace hblx

/*
 * Runs the SCSI commands of a reader against the medium it holds. Execute passes each command
 * through the unit state's gate, then a switch answers it directly or hands it to a helper, the
 * mode pages or the play engine. The helpers dereference the medium without a test, so they rely
 * on that gate turning commands away while the tray is open or empty. Block and audio reads
 * collect sectors in a vector, and Deliver copies what fits into the caller's buffer. Whatever
 * changes the disc or the tray must call SetPresence afterwards, since the gate goes by the state
 * set there.
 */
#include "platform/hblx/emu/cd_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/hblx/emu/bytes.h"
#include "platform/hblx/emu/cd_reader_toc.h"
#include "platform/hblx/emu/medium_io.h"
#include "platform/hblx/emu/scsi_opcodes.h"

namespace hblx {
namespace {

using namespace op;
// Vendor READ CD-DA of the readers that have one.
constexpr uint8_t kReadCdDaVendor = 0xD4;

// Each code is sense key, additional code and qualifier. The two not-ready codes differ only in
// the qualifier, which tells the host whether the tray is closed or open.
constexpr SenseCode kNoMediumTrayClosed{0x02, 0x3A, 0x01};
constexpr SenseCode kNoMediumTrayOpen{0x02, 0x3A, 0x02};
constexpr SenseCode kIllegalModeForTrack{0x05, 0x64, 0x00};
constexpr SenseCode kRemovalPrevented{0x05, 0x53, 0x02};

constexpr uint8_t kAudioDensity = 0x82;

// An opcode not listed counts as needing the disc, so in an empty drive an unknown command meets
// the not-ready gate before the switch can refuse it as invalid.
bool NeedsMedium(uint8_t op) {
    switch (op) {
    case kInquiry: case kRequestSense: case kModeSelect6: case kModeSense6: case kModeSelect10:
    case kModeSense10: case kStartStopUnit: case kPreventAllow:
        return false;
    default:
        return true;
    }
}

// Form 2 is marked in the sub-mode byte of a Mode 2 sector's sub-header.
bool Form2(std::span<const uint8_t, kRawSector> raw) { return raw[18] & 0x20; }

struct Part {
    size_t offset, length;
};

// What READ(6)/(10) return of a sector at the current block length, or
// nothing when that block length does not apply to the track's mode.
std::optional<Part> BlockPart(const MediumTrack& t, std::span<const uint8_t, kRawSector> raw, uint32_t blockLength,
                              uint8_t density, bool densityCodes) {
    // Audio has no header or user-data layout to cut from, so it is readable only as whole raw
    // sectors. Models with density codes also demand the audio density; for the others the block
    // length alone decides.
    if (t.audio()) {
        if (blockLength == kRawSector && (!densityCodes || density == kAudioDensity)) return Part{0, kRawSector};
        return std::nullopt;
    }
    bool xa = t.mode != TrackMode::Mode1;
    switch (blockLength) {
    case kRawSector: return Part{0, kRawSector};
    // Everything after the 12 sync and 4 header bytes, in any data mode.
    case 2336: return Part{16, 2336};
    // Mode 1 user data follows the header at 16. Mode 2 puts 8 sub-header bytes in between, so
    // Form 1 data starts at 24; Form 2 has no 2048-byte user area and is refused.
    case kUserSector:
        if (!xa) return Part{16, kUserSector};
        if (!Form2(raw)) return Part{24, kUserSector};
        return std::nullopt;
    // The 8 sub-header bytes together with the 2048 of user data.
    case 2056:
        if (xa && !Form2(raw)) return Part{16, 2056};
        return std::nullopt;
    }
    return std::nullopt;
}

// READ CD (MMC 6.1.x): the fields byte picks sync (0x80), sub-header (0x40),
// header (0x20), user data (0x10) and EDC/ECC (0x08) of a data sector; an
// audio sector is all user data.
void AppendFields(const MediumTrack& t, std::span<const uint8_t, kRawSector> raw, uint8_t fields, std::vector<uint8_t>& out) {
    // Appends the half-open range from..to when its flag is set. The calls below go in disc order,
    // so the chosen fields come out in the order they have in the sector; in Form 1, 0x10 alone
    // gives 2072 - 24 = 2048 bytes and 0xF8 the whole sector.
    auto take = [&](uint8_t flag, size_t from, size_t to) {
        if (fields & flag) out.insert(out.end(), raw.begin() + from, raw.begin() + to);
    };
    if (t.audio()) {
        if (fields & 0xF8) out.insert(out.end(), raw.begin(), raw.end());
        return;
    }
    take(0x80, 0, 12);
    take(0x20, 12, 16);
    // Mode 1 has no sub-header, so flag 0x40 adds nothing here.
    if (t.mode == TrackMode::Mode1) {
        take(0x10, 16, 2064);
        take(0x08, 2064, kRawSector);
    } else if (!Form2(raw)) {
        take(0x40, 16, 24);
        take(0x10, 24, 2072);
        take(0x08, 2072, kRawSector);
    } else {
        take(0x40, 16, 24);
        take(0x10, 24, 2348);
        take(0x08, 2348, kRawSector);
    }
}

// READ CD's expected sector type: 0 any, 1 CD-DA, 2 Mode 1, 3 Mode 2
// formless, 4 Form 1, 5 Form 2.
bool TypeMatches(uint8_t type, const MediumTrack& t, std::span<const uint8_t, kRawSector> raw) {
    switch (type) {
    case 0: return true;
    case 1: return t.audio();
    case 2: return t.mode == TrackMode::Mode1;
    case 4: return !t.audio() && t.mode != TrackMode::Mode1 && !Form2(raw);
    case 5: return !t.audio() && t.mode != TrackMode::Mode1 && Form2(raw);
    default: return false;  // the medium keeps no formless Mode 2
    }
}

// Moves what a read produced into the block's buffer; a block too small for
// all that was asked is an over-run, as the adapter reports it.
EmuResult Deliver(const EmuCommand& cmd, std::span<const uint8_t> data, uint64_t wanted, std::optional<SenseCode> error) {
    // Sectors read before an error are still copied and counted, next to the sense data.
    EmuResult r = error ? EmuResult::Check(*error) : EmuResult{};
    size_t n = std::min(data.size(), cmd.dataIn.size());
    if (n) std::memcpy(cmd.dataIn.data(), data.data(), n);
    r.transferred = uint32_t(n);
    // A check condition takes precedence: the over-run is reported only when the read itself
    // succeeded.
    if (!error && wanted > cmd.dataIn.size()) {
        r.requestStatus = HBLX_ERROR;
        r.hostStatus = HBLX_HOST_DATA_RUN;
    }
    return r;
}

}  // namespace

// The model is kept by reference and must outlive the reader.
CdReader::CdReader(const ReaderModel& model, InquiryIdentity id, std::optional<Medium> medium, uint32_t playStep)
    : model_(model), id_(std::move(id)), medium_(std::move(medium)), pages_(model), play_(playStep) {
    SetPresence();
}

// An open tray wins over the disc: with a medium lying in it the unit is still not ready.
void CdReader::SetPresence() {
    if (medium_ && !trayOpen_) unit_.SetReady();
    else unit_.SetNotReady(trayOpen_ ? kNoMediumTrayOpen : kNoMediumTrayClosed);
}

// The attention is queued for a removal too, and the prevent flag is not consulted, since this
// change comes from outside the command set.
void CdReader::ChangeMedium(std::optional<Medium> medium) {
    medium_ = std::move(medium);
    trayOpen_ = false;
    play_.Stop();
    play_.set_position(0);
    SetPresence();
    unit_.QueueAttention(sense::kMediumChanged);
}

EmuResult CdReader::Execute(const EmuCommand& cmd, const CancelSignal&) {
    const uint8_t op = cmd.opcode();
    // Attentions go to any command; the not-ready state only to those that
    // need the disc, so that the tray can still be closed and pages set.
    if (unit_.pendingAttentions() || NeedsMedium(op))
        if (auto gate = unit_.Gate(cmd)) return *gate;
    const auto& c = cmd.cdb;
    // Which audio opcodes exist depends on the model. They have no case in the switch, so they
    // fall to its default and are sorted out below it.
    const bool audioRead = (op == kReadCdDa && model_.audioReads & kAudioReadD8) ||
                           (op == kReadCdDaVendor && model_.audioReads & (kAudioReadD4 | kAudioReadD4Ten)) ||
                           (op == kReadCd && model_.audioReads & kAudioReadCd);
    switch (op) {
    case kTestUnitReady: return EmuResult{};
    case kRequestSense: return unit_.AnswerRequestSense(cmd);
    case kInquiry: return AnswerInquiry(cmd, id_);
    case kReadCapacity: return ReadCapacity(cmd);
    // The address has 21 bits; the top three bits of byte 1 are masked off. A count of 0 means 256
    // blocks here, whereas READ(10) passes its 0 on and transfers nothing.
    case kRead6: {
        uint32_t count = GetU8(c, 4);
        return ReadBlocks(cmd, GetBE24(c, 1) & 0x1FFFFF, count ? count : 256);
    }
    case kRead10: return ReadBlocks(cmd, GetBE32(c, 2), GetBE16(c, 7));
    case kSeek6: return Seek(cmd, GetBE24(c, 1) & 0x1FFFFF);
    case kSeek10: return Seek(cmd, GetBE32(c, 2));
    case kModeSense6: case kModeSense10: return pages_.Sense(cmd);
    case kModeSelect6: case kModeSelect10: return pages_.Select(cmd);
    case kReadToc: return AnswerReadToc(cmd, *medium_);
    case kReadSubChannel: return SubChannel(cmd);
    // The answer is dereferenced untested, so the play engine must have one for each of these
    // opcodes.
    case kPlayAudio10: case kPlayAudio12: case kPlayAudioMsf: case kPauseResume: return *play_.Execute(cmd, *medium_);
    case kStartStopUnit: return StartStop(cmd);
    case kPreventAllow:
        prevent_ = GetU8(c, 4) & 0x01;
        return EmuResult{};
    default: break;
    }
    if (!audioRead) return EmuResult::Check(sense::kInvalidOpcode);
    if (op == kReadCd) {
        // Error fields (C2, block errors) and sub-channel data are not kept.
        if (GetU8(c, 9) & 0x06 || GetU8(c, 10) != 0) return EmuResult::Check(sense::kInvalidFieldInCdb);
        // The expected sector type sits in bits 2 to 4 of byte 1: 0x04 gives type 1, CD-DA.
        return ReadAudio(cmd, GetBE32(c, 2), GetBE24(c, 6), GetU8(c, 1) >> 2 & 0x07, GetU8(c, 9));
    }
    if (op == kReadCdDaVendor) {
        // One opcode, two command lengths: each model knows its own.
        bool ten = cmd.cdb.size() == 10;
        if (ten != bool(model_.audioReads & kAudioReadD4Ten)) return EmuResult::Check(sense::kInvalidFieldInCdb);
        // The count is 16 bits at byte 7 in the ten-byte form and 32 bits at byte 6 otherwise.
        // Type 0 with fields 0xF8 returns any sector whole, data sectors included.
        return ReadAudio(cmd, GetBE32(c, 2), ten ? GetBE16(c, 7) : GetBE32(c, 6), 0, 0xF8);
    }
    if (GetU8(c, 10) != 0) return EmuResult::Check(sense::kInvalidFieldInCdb);  // sub-code format: none
    return ReadAudio(cmd, GetBE32(c, 2), GetBE32(c, 6), 0, 0xF8);
}

EmuResult CdReader::ReadCapacity(const EmuCommand& cmd) {
    if (GetU8(cmd.cdb, 8) & 0x01 || GetBE32(cmd.cdb, 2) != 0) return EmuResult::Check(sense::kInvalidFieldInCdb);
    // The last address is one below the lead-out. The block length reported beside it is the
    // current one of the mode pages.
    uint32_t last = medium_->leadOut() > 0 ? uint32_t(medium_->leadOut() - 1) : 0;
    uint8_t data[8];
    ByteWriter(data).PutBE32(last).PutBE32(pages_.blockLength());
    return AnswerData(cmd, data, sizeof data);
}

EmuResult CdReader::ReadBlocks(const EmuCommand& cmd, uint32_t lba, uint32_t count) {
    const Medium& m = *medium_;
    // The sum is taken in 64 bits so that a high address plus a count cannot wrap round and pass.
    // It also keeps the casts to int32_t below from going negative.
    if (uint64_t(lba) + count > uint64_t(std::max(m.leadOut(), 0))) return EmuResult::Check(sense::kLbaOutOfRange);
    const uint32_t size = pages_.blockLength();
    // Two blocks of 2048 want 4096 bytes. With room for 3000 the fit rounds up to 2 sectors, and
    // Deliver copies 3000 bytes and reports the over-run.
    const uint64_t wanted = uint64_t(count) * size;
    // Only the sectors that fit the block are read.
    const uint32_t fit = uint32_t(std::min<uint64_t>(count, (cmd.dataIn.size() + size - 1) / size));
    std::vector<uint8_t> out;
    out.reserve(size_t(fit) * size);
    std::array<uint8_t, kRawSector> raw;
    std::optional<SenseCode> error;
    for (uint32_t i = 0; i < fit && !error; ++i) {
        int32_t a = int32_t(lba + i);
        const MediumTrack* t = m.TrackAt(a);
        if (!t || !m.ReadRaw(a, raw)) { error = sense::kUnrecoveredReadError; break; }
        auto part = BlockPart(*t, raw, size, pages_.density(), model_.densityCodes);
        if (!part) { error = kIllegalModeForTrack; break; }
        out.insert(out.end(), raw.begin() + part->offset, raw.begin() + part->offset + part->length);
    }
    // A read ends the play even when it failed, and the position moves past the whole range asked
    // for. A range refused above leaves both alone.
    play_.Stop();
    play_.set_position(int32_t(lba + count));
    return Deliver(cmd, out, wanted, error);
}

EmuResult CdReader::ReadAudio(const EmuCommand& cmd, uint32_t lba, uint32_t count, uint8_t sectorType, uint8_t fields) {
    const Medium& m = *medium_;
    if (uint64_t(lba) + count > uint64_t(std::max(m.leadOut(), 0))) return EmuResult::Check(sense::kLbaOutOfRange);
    std::vector<uint8_t> out;
    std::array<uint8_t, kRawSector> raw;
    std::optional<SenseCode> error;
    uint64_t wanted = 0;
    for (uint32_t i = 0; i < count && !error; ++i) {
        int32_t a = int32_t(lba + i);
        const MediumTrack* t = m.TrackAt(a);
        if (!t || !m.ReadRaw(a, raw)) { error = sense::kUnrecoveredReadError; break; }
        if (!TypeMatches(sectorType, *t, raw)) { error = kIllegalModeForTrack; break; }
        size_t before = out.size();
        AppendFields(*t, raw, fields, out);
        // Sector sizes can differ with mode and form, so the total is summed as the sectors come.
        wanted += out.size() - before;
        // Ten audio sectors into 5000 bytes stop at the third: 7056 bytes so far plus 7 times 2352
        // make 23520 wanted. Sectors after the stop are neither read nor checked for type.
        if (out.size() > cmd.dataIn.size()) {
            // Nothing more fits: the rest counts at the size of this sector.
            wanted += uint64_t(count - i - 1) * (out.size() - before);
            break;
        }
    }
    play_.Stop();
    play_.set_position(int32_t(lba + count));
    return Deliver(cmd, out, wanted, error);
}

EmuResult CdReader::Seek(const EmuCommand&, uint32_t lba) {
    // The lead-out itself is refused, as a seek needs a sector to land on.
    if (lba >= uint32_t(std::max(medium_->leadOut(), 0))) return EmuResult::Check(sense::kLbaOutOfRange);
    play_.Stop();
    play_.set_position(int32_t(lba));
    return EmuResult{};
}

void CdReader::StepPlay(uint32_t sectors) { play_.Step(sectors); }

EmuResult CdReader::SubChannel(const EmuCommand& cmd) { return play_.SubChannel(cmd, *medium_); }

EmuResult CdReader::StartStop(const EmuCommand& cmd) {
    const uint8_t b = GetU8(cmd.cdb, 4);
    const bool start = b & 0x01, loadEject = b & 0x02;
    if (!loadEject) {
        if (!start) play_.Stop();  // the motor stops, and with it the play
        return EmuResult{};
    }
    if (!start) {
        // Tested before anything changes, so a refused eject leaves play and tray as they were.
        // Only ejecting asks for it; loading does not.
        if (prevent_) return EmuResult::Check(kRemovalPrevented);
        play_.Stop();
        trayOpen_ = true;
    } else if (trayOpen_) {
        // Loading acts only on an open tray; on a closed one it raises no attention and keeps the
        // position.
        trayOpen_ = false;
        play_.set_position(0);
        if (medium_) unit_.QueueAttention(sense::kMediumChanged);
    }
    SetPresence();
    return EmuResult{};
}

Result<std::unique_ptr<EmuDevice>> MakeReader(const DeviceSpec& spec) {
    auto picked = PickModel(spec, ReaderModels(), "generic");
    if (!picked) return Fail(picked.error());
    const ReaderModel* model = picked.value();
    auto identity = IdentityFromSpec(spec, {5, true, std::string(model->vendor), std::string(model->product),
                                            std::string(model->revision)});  // CD-ROM device
    if (!identity) return Fail(identity.error());
    InquiryIdentity id = std::move(identity.value());

    uint32_t playStep = CdReader::kDefaultPlayStep;
    if (const std::string* step = spec.Find("play_step")) {
        auto n = ParseNumber(*step, 4500);
        if (!n) return spec.Fault("play_step: " + n.error());
        // A step of 0 would leave the play position standing still however often it is read.
        if (n.value() == 0) return spec.Fault("play_step must be at least 1");
        playStep = uint32_t(n.value());
    }
    // A missing or empty key makes a reader without a disc, but a path that fails to load fails
    // the whole device.
    std::optional<Medium> medium;
    if (const std::string* path = spec.Find("medium"); path && !path->empty()) {
        auto loaded = LoadMediumPath(*path);
        if (!loaded) return spec.Fault(loaded.error());
        medium = std::move(loaded.value());
    }
    return std::unique_ptr<EmuDevice>(std::make_unique<CdReader>(*model, std::move(id), std::move(medium), playStep));
}

}  // namespace hblx

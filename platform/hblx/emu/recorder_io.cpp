/*
 * Helpers that sit between the command sets of emulated CD recorders and the recorder core: they
 * check and build raw 2352-byte sectors, take apart parameter lists and cue sheets, and shape
 * answers from the disc. A command passes GateCommand first, and work goes on only when that
 * returns nothing. Cue sheets become a RunLayout that is checked against the core's next track
 * number and start address, while host blocks become raw sectors appended to the caller's buffer.
 * Functions that can meet a RecStatus from the core take a `senseOf` callback, so that sense codes
 * stay with the caller. Apart from one constant table no state is kept here; disc state is in the
 * core and its Medium.
 */
#include "platform/hblx/emu/recorder_io.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/hblx/emu/bytes.h"
#include "platform/hblx/emu/sense.h"

namespace hblx {
namespace {

// The scrambling sequence for the 2340 bytes after the sync pattern, made once on first use. A
// 15-bit shift register starting at 1 gives its lowest bit as output, low bit of each byte first,
// and feeds back the XOR of its two lowest bits at bit 14. The sequence therefore begins 0x01,
// 0x80.
const std::array<uint8_t, kRawSector - 12>& ScrambleTable() {
    static const auto table = [] {
        std::array<uint8_t, kRawSector - 12> t{};
        uint16_t reg = 1;
        for (uint8_t& byte : t) {
            for (int bit = 0; bit < 8; ++bit) {
                byte |= uint8_t((reg & 1) << bit);
                uint16_t feedback = (reg ^ (reg >> 1)) & 1;
                reg = uint16_t((reg >> 1) | (feedback << 14));
            }
        }
        return t;
    }();
    return table;
}

constexpr uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

}  // namespace

// XOR with a fixed sequence undoes itself, so the same call also scrambles. The 12 sync bytes are
// left as they are, hence the offset.
void Descramble(std::span<uint8_t, kRawSector> raw) {
    const auto& t = ScrambleTable();
    for (size_t i = 0; i < t.size(); ++i) raw[12 + i] ^= t[i];
}

// Exchanges the bytes of each 16-bit word in place; an odd last byte stays where it is.
void SwapWords(std::span<uint8_t> b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
}

// Checks a sector by building it again from its own payload and the expected address, then
// comparing the bytes, so a wrong EDC or ECC shows up as a difference. The input must already be
// descrambled. Formless Mode 2 sectors have nothing to recompute and pass on sync, header and
// sub-header alone.
bool CheckDataSector(std::span<const uint8_t, kRawSector> raw, int32_t address) {
    if (std::memcmp(raw.data(), kSync, sizeof kSync) != 0) return false;
    const Msf t = AddressToMsf(address);
    if (raw[12] != ToBcd(t.minute) || raw[13] != ToBcd(t.second) || raw[14] != ToBcd(t.frame)) return false;
    std::array<uint8_t, kRawSector> rebuilt{};
    if (raw[15] == 1) {
        BuildMode1Sector(rebuilt, address, std::span<const uint8_t, kUserSector>(raw.subspan(16, kUserSector)));
        return std::memcmp(rebuilt.data(), raw.data(), kRawSector) == 0;
    }
    if (raw[15] != 2) return false;
    const uint8_t* sub = raw.data() + 16;
    // Sub-header copies that differ make a formless Mode 2 sector; so does
    // one that is zero throughout (a Mode 2 gap). A zero sub-header before
    // data is a Form 1 sector's.
    if (std::memcmp(sub, sub + 4, 4) != 0 || std::all_of(sub, raw.data() + kRawSector, [](uint8_t b) { return b == 0; }))
        return true;
    // Bit 0x20 of the third sub-header byte, the submode, marks Form 2. Its payload of 2332 bytes
    // is 8 of sub-header and 2324 of data, ending at offset 2348, where the four EDC bytes begin.
    if (sub[2] & 0x20) {
        // The Form 2 EDC is optional: zero means none was made.
        BuildForm2Sector(rebuilt, address, std::span<const uint8_t, 2332>(raw.subspan(16, 2332)));
        const bool noEdc = std::all_of(raw.data() + 2348, raw.data() + kRawSector, [](uint8_t b) { return b == 0; });
        return std::memcmp(rebuilt.data(), raw.data(), noEdc ? 2348 : kRawSector) == 0;
    }
    BuildForm1Sector(rebuilt, address, std::span<const uint8_t, 2056>(raw.subspan(16, 2056)));
    return std::memcmp(rebuilt.data(), raw.data(), kRawSector) == 0;
}

// Splits a list made of a 4-byte header, an optional 8-byte block descriptor and mode pages. A
// length of zero is accepted and leaves `out` empty. A refused list may leave `out` partly filled,
// so use it only when no sense code comes back.
std::optional<SenseCode> SplitModeSelect(const EmuCommand& cmd, ModeSelectList* out) {
    static constexpr SenseCode kParameterListLength{0x05, 0x1A, 0x00};
    static constexpr SenseCode kInvalidField{0x05, 0x26, 0x00};
    *out = ModeSelectList{};
    const size_t length = GetU8(cmd.cdb, 4);
    if (length == 0) return std::nullopt;
    if (length > cmd.dataOut.size() || length < 4) return kParameterListLength;
    const std::span<const uint8_t> list = cmd.dataOut.first(length);
    const size_t descriptor = list[3];
    if (descriptor != 0 && descriptor != 8) return kInvalidField;
    if (length < 4 + descriptor) return kParameterListLength;
    if (descriptor) {
        static constexpr uint32_t kLengths[] = {2048, 2056, 2332, 2336, 2352};
        // The word covers the descriptor's reserved byte as well as its 3-byte block length, so a
        // reserved byte that is not zero fails the lookup too.
        const uint32_t block = GetBE32(list, 8);
        if (std::find(std::begin(kLengths), std::end(kLengths), block) == std::end(kLengths)) return kInvalidField;
        out->density = list[4];
        out->blockLength = block;
    }
    for (size_t at = 4 + descriptor; at < length;) {
        if (length - at < 2) return kParameterListLength;
        // A page's length byte does not count the page code or itself: a value of 6 means 8 bytes
        // here. The pages must fill the list exactly, and one stray byte at the end refuses it.
        const size_t size = size_t(list[at + 1]) + 2;
        if (length - at < size) return kParameterListLength;
        out->pages.push_back(list.subspan(at, size));
        at += size;
    }
    return std::nullopt;
}

std::optional<EmuResult> GateCommand(RecorderCore& core, const EmuCommand& cmd, bool needsMedium,
                                     SenseCode (*senseOf)(RecStatus)) {
    const uint8_t code = cmd.opcode();
    // INQUIRY (0x12) and REQUEST SENSE (0x03) must work while a unit attention is pending, so they
    // skip the gate. A command the gate answers returns before Tick and uses up no virtual time.
    if (code != 0x12 && code != 0x03 && core.unit().pendingAttentions())
        if (auto gate = core.unit().Gate(cmd)) return *gate;
    if (auto s = core.Tick(needsMedium)) return EmuResult::Check(senseOf(*s));
    return std::nullopt;
}

// Picks the link for a new track at once: 2 sectors plus a gap of 150, or of 225 when a data track
// follows a track of another kind. Mode 1 after audio thus asks for a link of 227, audio after
// Mode 1 for 152. Plain Mode 2 and the XA modes count as one kind.
int32_t TaoStartAfterGap(const RecorderCore& core, TrackMode mode) {
    const Medium* m = core.disc();
    if (!m || m->tracks.empty()) return core.NextTrackStart(0);
    auto kind = [](TrackMode t) { return t == TrackMode::Audio ? 0 : t == TrackMode::Mode1 ? 1 : 2; };
    const int previous = kind(m->tracks.back().mode), next = kind(mode);
    const int gap = next == 0 || previous == next ? 150 : 225;
    return core.NextTrackStart(2 + gap);
}

// Works in two passes: the first finds where each block starts and checks that `in` is used up
// exactly, the second builds the sectors. `raw` grows only after every check has passed, so a
// false result leaves it untouched.
bool BuildSectorsFromBlocks(TrackMode mode, uint32_t blockLength, std::span<const uint8_t> in, uint32_t count,
                            int32_t address, bool packed, std::vector<uint8_t>& raw) {
    const bool xa = mode == TrackMode::XaMixed || mode == TrackMode::XaForm1 || mode == TrackMode::XaForm2;
    auto formSize = [](const uint8_t* sub) -> size_t { return sub[2] & 0x20 ? 2332 : 2056; };
    bool fits;
    switch (mode) {
    case TrackMode::Audio: fits = blockLength == kRawSector; break;
    case TrackMode::Mode1: fits = blockLength == kUserSector; break;
    case TrackMode::Mode2: fits = blockLength == 2336; break;
    case TrackMode::XaForm1: fits = blockLength == 2056 || blockLength == 2336; break;
    case TrackMode::XaForm2: fits = blockLength == 2332 || blockLength == 2336; break;
    default: fits = blockLength == 2336; break;
    }
    if (!fits || (packed && !xa)) return false;
    std::vector<size_t> at(count);
    size_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // In packed input a block's length depends on its own sub-header, so the 8 bytes must be
        // there before they are read. A Form 1 block followed by a Form 2 block starts at 0 and
        // 2056 and needs 4388 bytes in all.
        if (pos + 8 > in.size()) return false;
        at[i] = pos;
        pos += packed ? formSize(in.data() + pos) : blockLength;
    }
    if (pos != in.size()) return false;
    const size_t first = raw.size();
    raw.resize(first + size_t(count) * kRawSector);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* from = in.data() + at[i];
        auto to = std::span<uint8_t, kRawSector>(raw.data() + first + size_t(i) * kRawSector, kRawSector);
        const int32_t a = address + int32_t(i);
        if (mode == TrackMode::Audio) {
            std::memcpy(to.data(), from, kRawSector);
        } else if (mode == TrackMode::Mode1) {
            BuildMode1Sector(to, a, std::span<const uint8_t, kUserSector>(from, kUserSector));
        } else if (mode == TrackMode::Mode2) {
            PutSyncAndHeader(to, a, 2);
            // The 2336 bytes are kept as the host sent them; only sync and header are added.
            std::memcpy(to.data() + 16, from, 2336);
        } else if (blockLength == 2332 || (blockLength != 2056 && formSize(from) == 2332)) {
            BuildForm2Sector(to, a, std::span<const uint8_t, 2332>(from, 2332));
        } else {
            BuildForm1Sector(to, a, std::span<const uint8_t, 2056>(from, 2056));
        }
    }
    return true;
}

// Appends 11-byte lead-in entries for each closed session that has tracks: points A0, A1 and A2,
// then one per track. First and last track come from the order of `m.tracks`, so that must be
// ascending. `binaryTracks` affects only the numbers in A0 and A1: track 12 is 0x0C there instead
// of 0x12, while a track's own point stays BCD.
void AppendLeadInEntries(std::vector<uint8_t>& d, const Medium& m, bool binaryTracks) {
    auto put = [&](uint8_t session, uint8_t control, uint8_t point, uint8_t pm, uint8_t ps, uint8_t pf) {
        d.insert(d.end(), {session, uint8_t(0x10 | control), 0, point, 0, 0, 0, 0, pm, ps, pf});
    };
    auto msf = [&](uint8_t session, uint8_t control, uint8_t point, int32_t address) {
        const Msf t = AddressToMsf(address);
        put(session, control, point, ToBcd(t.minute), ToBcd(t.second), ToBcd(t.frame));
    };
    for (const MediumSession& s : m.sessions) {
        if (!s.closed) continue;
        std::vector<const MediumTrack*> in;
        for (const MediumTrack& t : m.tracks)
            if (t.session == s.number) in.push_back(&t);
        if (in.empty()) continue;
        const uint8_t first = in.front()->number, last = in.back()->number;
        put(s.number, in.front()->control, 0xA0, binaryTracks ? first : ToBcd(first), s.discType, 0);
        put(s.number, in.back()->control, 0xA1, binaryTracks ? last : ToBcd(last), 0, 0);
        msf(s.number, in.back()->control, 0xA2, s.leadOut);
        for (const MediumTrack* t : in) msf(s.number, t->control, ToBcd(t->number), t->start);
    }
}

namespace {

bool IsBcd(uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }
uint8_t FromBcd(uint8_t b) { return uint8_t((b >> 4) * 10 + (b & 0x0F)); }
// Gives an absolute frame count without checking the digits, so callers test each byte with IsBcd
// first. 00:02:00 gives 150, which is address 0 once the caller takes off the 150 sectors.
int32_t FromBcdMsf(const uint8_t* p) { return (FromBcd(p[0]) * 60 + FromBcd(p[1])) * 75 + FromBcd(p[2]); }

}  // namespace

// Reads 8-byte entries in one pass: one lead-in entry first, then the tracks in order, with the
// lead-out as the last entry of the sheet. `takes` lets the family refuse data forms, its `part`
// being 0 for lead-in, 1 for program and 2 for lead-out. `out` is filled as the pass goes on, so
// it is valid only with Ok.
RecStatus ReadCueSheet(std::span<const uint8_t> sheet, const RecorderCore& core,
                       bool (*takes)(uint8_t form, uint8_t fifth, int part), CueRead* out) {
    *out = CueRead{};
    RunLayout& layout = out->layout;
    std::vector<std::pair<int32_t, uint8_t>>& forms = out->forms;
    std::string& catalog = out->catalog;
    std::string isrc;
    uint8_t isrcTrack = 0;
    bool leadIn = false, leadOut = false;
    int32_t lastTime = -150;
    if (sheet.empty() || sheet.size() % 8) return RecStatus::BadLayout;
    const uint8_t next = core.NextTrackNumber();
    for (size_t pos = 0; pos < sheet.size(); pos += 8) {
        const auto e = sheet.subspan(pos, 8);
        const uint8_t adr = e[0] & 0x0F, control = e[0] >> 4;
        if (leadOut) return RecStatus::BadLayout;
        if (adr == 2) {
            // The catalog number spans two entries, 7 characters from the first and 6 from the
            // second, 13 in all.
            catalog.append(reinterpret_cast<const char*>(e.data() + 1), catalog.empty() ? 7 : 6);
            continue;
        }
        if (adr == 3) {
            if (!IsBcd(e[1])) return RecStatus::BadLayout;
            isrcTrack = FromBcd(e[1]);
            isrc.append(reinterpret_cast<const char*>(e.data() + 2), 6);
            continue;
        }
        const int part = !leadIn ? 0 : e[1] == 0xAA ? 2 : 1;
        if (adr != 1 || !IsBcd(e[2]) || !IsBcd(e[5]) || !IsBcd(e[6]) || !IsBcd(e[7]) || !takes(e[3], e[4], part))
            return RecStatus::BadLayout;
        const int32_t at = FromBcdMsf(e.data() + 5) - 150;
        // Equal times are allowed, since the lead-in entry and the first pregap can both stand at
        // -150; only a step back is refused.
        if (at < lastTime) return RecStatus::BadLayout;
        lastTime = at;
        const uint8_t index = FromBcd(e[2]);
        if (part == 0) {
            if (e[1] != 0 || index != 0 || at != -150) return RecStatus::BadLayout;
            leadIn = true;
            out->leadInForm = e[3];
            continue;
        }
        if (part == 2) {
            if (layout.tracks.empty() || index != 1) return RecStatus::BadLayout;
            layout.tracks.back().end = at;
            layout.leadOut = at;
            leadOut = true;
            continue;
        }
        if (!IsBcd(e[1])) return RecStatus::BadLayout;
        const uint8_t track = FromBcd(e[1]);
        const bool audio = e[3] == 0;
        if (audio == bool(control & kControlData)) return RecStatus::BadLayout;
        // Numbers must continue those on the disc. With `next` at 3 and two tracks read, track 4
        // is the current one and only 5 may start a new one.
        const bool sameTrack = !layout.tracks.empty() && uint8_t(next + layout.tracks.size() - 1) == track;
        if (index == 0) {
            if (!sameTrack) {
                if (track != uint8_t(next + layout.tracks.size())) return RecStatus::BadLayout;
                if (!layout.tracks.empty()) layout.tracks.back().end = at;
                RunTrack t;
                t.pregapStart = at;
                // -1 means index 1 has not come yet. Until then more index 0 entries of this track
                // are accepted, for instance to change the data form, and the pregap start stays
                // put. A track that never gets its index 1 is refused after the loop.
                t.start = -1;
                layout.tracks.push_back(t);
            } else if (layout.tracks.back().start >= 0) {
                return RecStatus::BadLayout;
            }
        } else if (index == 1) {
            // A track that arrives without index 0 gets an empty pregap. A second index 1 for the
            // same track also lands here and fails the number check.
            if (!sameTrack || layout.tracks.back().start >= 0) {
                if (track != uint8_t(next + layout.tracks.size())) return RecStatus::BadLayout;
                if (!layout.tracks.empty()) layout.tracks.back().end = at;
                RunTrack t;
                t.pregapStart = at;
                layout.tracks.push_back(t);
            }
            RunTrack& t = layout.tracks.back();
            t.start = at;
            t.control = control;
            if (isrcTrack == track && !isrc.empty()) {
                if (!audio || !ValidIsrc(isrc)) return RecStatus::BadLayout;
                t.isrc = isrc;
            }
        } else {
            return RecStatus::BadLayout;
        }
        // `forms` maps each address where the data form may change to that form. Two entries at
        // one address, such as an empty pregap and its index 1, keep only the later form.
        if (!forms.empty() && forms.back().first == at) forms.back().second = e[3];
        else forms.emplace_back(at, e[3]);
    }
    // The first index 1 must fall where the core would start the session's program area, which
    // ties the sheet to the disc now loaded.
    if (!leadOut || layout.tracks.empty() || layout.tracks.front().start != core.NextTrackStart(0))
        return RecStatus::BadLayout;
    for (const RunTrack& t : layout.tracks)
        if (t.start < 0 || t.end <= t.start) return RecStatus::BadLayout;
    if (!catalog.empty() && !ValidCatalog(catalog)) return RecStatus::BadLayout;
    return RecStatus::Ok;
}

// Bit 1 asks for the tray to move, with bit 0 choosing load or eject. Without bit 1, a start needs
// a disc and a stop succeeds with no effect.
EmuResult AnswerStartStop(const EmuCommand& cmd, RecorderCore& core, SenseCode (*senseOf)(RecStatus)) {
    const uint8_t b = GetU8(cmd.cdb, 4);
    RecStatus s = RecStatus::Ok;
    if (b & 0x02) s = b & 0x01 ? core.Load() : core.Eject();
    else if ((b & 0x01) && !core.disc()) s = RecStatus::NoMedium;
    return s == RecStatus::Ok ? EmuResult{} : EmuResult::Check(senseOf(s));
}

// The low three bits choose the TOC's disc type and bit 3 leaves the disc open: 0x0A gives type
// 0x20 with room for another session. Unknown values are refused before the core is called, and
// the fixation ends before the answer is returned.
EmuResult AnswerVendorFixation(const EmuCommand& cmd, RecorderCore& core, SenseCode (*senseOf)(RecStatus)) {
    const uint8_t b = GetU8(cmd.cdb, 8);
    if ((b & 0x07) > 4 || (b & 0xF0)) return EmuResult::Check(sense::kInvalidFieldInCdb);
    const uint8_t kind = b & 0x07;
    const uint8_t discType = kind == 4 ? 0x10 : kind >= 2 ? 0x20 : 0x00;
    const RecStatus s = core.Fixate(discType, b & 0x08, false);
    return s == RecStatus::Ok ? EmuResult{} : EmuResult::Check(senseOf(s));
}

// Answers the highest recorded address, one less than the furthest track end, so an end of 5000
// gives 4999. A disc without tracks gives 0. The block length is 2048 whatever the track's mode.
EmuResult AnswerLastRecorded(const EmuCommand& cmd, const Medium& m) {
    int32_t last = 0;
    for (const MediumTrack& t : m.tracks) last = std::max(last, t.end - 1);
    uint8_t d[8];
    ByteWriter(d).PutBE32(uint32_t(last)).PutBE32(2048);
    return AnswerData(cmd, d, sizeof d);
}

// Call this last, when the answer is complete: the big-endian length leaves out its own two bytes,
// so 48 bytes give 46. The first two bytes must already be reserved.
void PutAnswerLength(std::vector<uint8_t>& d) {
    d[0] = uint8_t((d.size() - 2) >> 8);
    d[1] = uint8_t(d.size() - 2);
}

void AppendBE32(std::vector<uint8_t>& d, uint32_t v) {
    d.insert(d.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// Five bytes hold characters as offsets from '0', so 0x11 gives 'A'; the seven digits follow as
// nibbles, high one first, and the last low nibble is unused. Input that is too short or fails
// ValidIsrc gives an empty string.
std::string DecodeIsrcCode(std::span<const uint8_t> b) {
    if (b.size() < 9) return {};
    std::string s;
    for (size_t i = 0; i < 5; ++i) s += char('0' + b[i]);
    for (size_t i = 0; i < 7; ++i) {
        uint8_t v = b[5 + i / 2];
        s += char('0' + (i % 2 ? v & 0x0F : v >> 4));
    }
    return ValidIsrc(s) ? s : std::string();
}

// Reads digits from the high nibble first; an odd count such as 13 takes 7 bytes and ignores the
// last nibble. Short input or a nibble above 9 gives an empty string.
std::string DecodeBcdText(std::span<const uint8_t> b, size_t digits) {
    if (b.size() * 2 < digits) return {};
    std::string s;
    for (size_t i = 0; i < digits; ++i) {
        uint8_t v = b[i / 2];
        v = i % 2 ? v & 0x0F : v >> 4;
        if (v > 9) return {};
        s += char('0' + v);
    }
    return s;
}

// Cuts blocks of `size` bytes out of raw sectors, the start depending on track mode and size.
// `size` must not be zero. An error on any sector returns without the blocks gathered before it.
EmuResult ReadAtBlockLength(const EmuCommand& cmd, const Medium& m, uint32_t lba, uint32_t count,
                            uint32_t size, bool swapAudio, bool audioOnly) {
    int32_t end = 0;
    for (const MediumTrack& t : m.tracks) end = std::max(end, t.end);
    // The sum is made in 64 bits, since a large `lba` plus `count` would wrap round in 32 and pass
    // the check.
    if (uint64_t(lba) + count > uint64_t(end)) return EmuResult::Check(sense::kLbaOutOfRange);
    static constexpr SenseCode kIllegalModeForTrack{0x05, 0x64, 0x00};
    // Only whole blocks are read: ten blocks of 2048 into a 5000-byte buffer give two.
    const uint32_t fit = uint32_t(std::min<uint64_t>(count, cmd.dataIn.size() / size));
    std::vector<uint8_t> out;
    out.reserve(size_t(fit) * size);
    std::array<uint8_t, kRawSector> raw;
    for (uint32_t i = 0; i < fit; ++i) {
        const int32_t a = int32_t(lba + i);
        const MediumTrack* t = m.TrackAt(a);
        if (!t || !m.ReadRaw(a, raw)) return EmuResult::Check(sense::kUnrecoveredReadError);
        // Offset 16, just after the header, suits the sizes that no branch below changes: it is
        // the sub-header of a Mode 2 sector, or the user data of a Mode 1 sector read at 2336.
        size_t from = 16;
        if (t->audio()) {
            if (size != kRawSector) return EmuResult::Check(kIllegalModeForTrack);
            if (swapAudio) SwapWords(raw);
            from = 0;
        } else if (audioOnly) {
            return EmuResult::Check(kIllegalModeForTrack);
        } else if (size == kRawSector) {
            from = 0;
        } else if (size == kUserSector) {
            // A Form 2 sector has no 2048-byte user block, so it is refused; in Form 1 the user
            // data start after the 8-byte sub-header, at 24.
            if (t->mode != TrackMode::Mode1 && raw[18] & 0x20) return EmuResult::Check(kIllegalModeForTrack);
            from = t->mode == TrackMode::Mode1 ? 16 : 24;
        } else if (t->mode == TrackMode::Mode1 && size != 2336) {
            return EmuResult::Check(kIllegalModeForTrack);
        }
        out.insert(out.end(), raw.begin() + long(from), raw.begin() + long(from + size));
    }
    EmuResult r;
    PutDataIn(cmd, r, out);
    // The blocks that fit are still handed over, but the host is told that its buffer was smaller
    // than the transfer it asked for.
    if (uint64_t(count) * size > cmd.dataIn.size()) {
        r.requestStatus = HBLX_ERROR;
        r.hostStatus = HBLX_HOST_DATA_RUN;
    }
    return r;
}

}  // namespace hblx

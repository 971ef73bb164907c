/*
 * Builds the data of READ TOC and READ SUB-CHANNEL from a medium's track, session and Q
 * information. AnswerReadToc decodes the format, refuses a disc without tracks or sessions, and
 * hands over to Tracks, LastSession or FullToc, which rely on that check when they take a first or
 * last element. Answers grow in a byte vector whose length field starts at zero and is filled in
 * by PutLength once the size is known. No state is kept between commands.
 */
#include "platform/hblx/emu/cd_reader_toc.h"

#include <vector>

#include "platform/hblx/emu/bytes.h"

namespace hblx {
namespace {

constexpr uint8_t kAdrPosition = 0x10;  // Q mode 1, in the high nibble beside the control bits

// Appends four bytes either way: a zero with minute, second and frame, or the address big-endian,
// a negative one in two's complement.
void PutAddress(std::vector<uint8_t>& d, int32_t address, bool msf) {
    if (msf) {
        Msf m = AddressToMsf(address);
        d.insert(d.end(), {0, m.minute, m.second, m.frame});
    } else {
        uint32_t v = uint32_t(address);
        d.insert(d.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
}

// A relative address as MSF counts from index 1 either way.
void PutRelative(std::vector<uint8_t>& d, int32_t relative, bool msf) {
    if (!msf) return PutAddress(d, relative, false);
    // The sign is dropped in MSF: 150 frames before or after index 1 both give 0:02:00, since 150
    // / 75 is 2 with nothing left. The block form above keeps the sign.
    uint32_t t = uint32_t(relative < 0 ? -relative : relative);
    d.insert(d.end(), {0, uint8_t(t / 4500), uint8_t(t / 75 % 60), uint8_t(t % 75)});
}

// The two bytes at the given offset count neither themselves nor what precedes them. A 20-byte
// answer with the field at 0 stores 18; a 16-byte sub-channel answer with it at 2 stores 12.
void PutLength(std::vector<uint8_t>& d, size_t at) {
    size_t n = d.size() - at - 2;
    d[at] = uint8_t(n >> 8);
    d[at + 1] = uint8_t(n);
}

// Searches from the newest session back, so an open last session is passed over; with none closed,
// the last session's value is used.
int32_t LastCompleteLeadOut(const Medium& m) {
    for (auto it = m.sessions.rbegin(); it != m.sessions.rend(); ++it)
        if (it->closed) return it->leadOut;
    return m.sessions.back().leadOut;
}

EmuResult Tracks(const EmuCommand& cmd, const Medium& m, bool msf, size_t allocation) {
    uint8_t first = GetU8(cmd.cdb, 6);
    const MediumTrack& last = m.tracks.back();
    // 0xAA lies above the track numbers yet is valid, as it asks for the lead-out alone. A start
    // of 0 lists all tracks.
    if (first > last.number && first != 0xAA) return EmuResult::Check(sense::kInvalidFieldInCdb);
    std::vector<uint8_t> d = {0, 0, m.tracks.front().number, last.number};
    for (const MediumTrack& t : m.tracks) {
        if (t.number < first || first == 0xAA) continue;
        d.insert(d.end(), {0, uint8_t(kAdrPosition | t.control), t.number, 0});
        PutAddress(d, t.start, msf);
    }
    d.insert(d.end(), {0, uint8_t(kAdrPosition | last.control), 0xAA, 0});
    PutAddress(d, LastCompleteLeadOut(m), msf);
    PutLength(d, 0);
    return AnswerData(cmd, d, allocation);
}

EmuResult LastSession(const EmuCommand& cmd, const Medium& m, bool msf, size_t allocation) {
    const MediumSession& s = m.sessions.back();
    const MediumTrack* firstOfLast = nullptr;
    for (const MediumTrack& t : m.tracks)
        if (t.session == s.number) { firstOfLast = &t; break; }
    // A last session without tracks of its own falls back to the disc's last track.
    if (!firstOfLast) firstOfLast = &m.tracks.back();
    std::vector<uint8_t> d = {0, 0, 1, s.number, 0, uint8_t(kAdrPosition | firstOfLast->control), firstOfLast->number, 0};
    PutAddress(d, firstOfLast->start, msf);
    PutLength(d, 0);
    return AnswerData(cmd, d, allocation);
}

// The lead-in's Q frames as the drive reads them from the disc (ECMA-130
// 22.3.4): TNO 0, and POINT, the times and PMIN of A0 and A1 in BCD; the
// codes A0-A2 are no BCD digits and stand as they are.
EmuResult FullToc(const EmuCommand& cmd, const Medium& m, size_t allocation) {
    uint8_t from = std::max<uint8_t>(GetU8(cmd.cdb, 6), 1);
    if (from > m.sessions.size()) return EmuResult::Check(sense::kInvalidFieldInCdb);
    std::vector<uint8_t> d = {0, 0, 1, m.sessions.back().number};
    auto put = [&](uint8_t session, uint8_t control, uint8_t point, uint8_t pm, uint8_t ps, uint8_t pf) {
        // Eleven bytes per entry. One session with two tracks gives A0, A1, A2 and two track
        // entries: 55 bytes, 59 with the header, and a stored length of 57.
        d.insert(d.end(), {session, uint8_t(kAdrPosition | control), 0, point, 0, 0, 0, 0, pm, ps, pf});
    };
    auto bcdMsf = [&](uint8_t session, uint8_t control, uint8_t point, int32_t address) {
        Msf t = AddressToMsf(address);
        put(session, control, point, ToBcd(t.minute), ToBcd(t.second), ToBcd(t.frame));
    };
    for (const MediumSession& s : m.sessions) {
        if (s.number < from) continue;
        std::vector<const MediumTrack*> in;
        for (const MediumTrack& t : m.tracks)
            if (t.session == s.number) in.push_back(&t);
        if (in.empty()) continue;
        put(s.number, in.front()->control, 0xA0, ToBcd(in.front()->number), s.discType, 0);
        put(s.number, in.back()->control, 0xA1, ToBcd(in.back()->number), 0, 0);
        bcdMsf(s.number, in.back()->control, 0xA2, s.leadOut);
        for (const MediumTrack* t : in) bcdMsf(s.number, t->control, ToBcd(t->number), t->start);
    }
    PutLength(d, 0);
    return AnswerData(cmd, d, allocation);
}

}  // namespace

EmuResult AnswerReadToc(const EmuCommand& cmd, const Medium& medium) {
    const bool msf = GetU8(cmd.cdb, 1) & 0x02;
    uint8_t format = GetU8(cmd.cdb, 2) & 0x0F;
    // Bits 7 and 6 of byte 9 count when byte 2 gives 0: 0x80 there selects format 2, and 0xC0
    // gives 3, which is refused.
    if (format == 0) format = GetU8(cmd.cdb, 9) >> 6;  // the old place of the format
    const size_t allocation = GetBE16(cmd.cdb, 7);
    if (medium.tracks.empty() || medium.sessions.empty()) return EmuResult::Check(sense::kInvalidFieldInCdb);  // a blank disc has none
    switch (format) {
    case 0: return Tracks(cmd, medium, msf, allocation);
    case 1: return LastSession(cmd, medium, msf, allocation);
    case 2: return FullToc(cmd, medium, allocation);
    default: return EmuResult::Check(sense::kInvalidFieldInCdb);
    }
}

EmuResult AnswerSubChannel(const EmuCommand& cmd, const Medium& medium, int32_t position, uint8_t audioStatus) {
    const bool msf = GetU8(cmd.cdb, 1) & 0x02;
    const bool subQ = GetU8(cmd.cdb, 2) & 0x40;
    const uint8_t format = GetU8(cmd.cdb, 3);
    const uint8_t trackNumber = GetU8(cmd.cdb, 6);
    const size_t allocation = GetBE16(cmd.cdb, 7);
    if (format < 1 || format > 3) return EmuResult::Check(sense::kInvalidFieldInCdb);
    std::vector<uint8_t> d = {0, audioStatus, 0, 0};
    // Without the Q bit the answer is the four-byte header with a data length of 0, though the
    // format has still been checked.
    if (subQ) {
        if (format == 1) {
            QPosition q = medium.QAt(position);
            d.insert(d.end(), {0x01, uint8_t(kAdrPosition | q.control), q.track, q.index});
            PutAddress(d, q.absolute, msf);
            PutRelative(d, q.relative, msf);
        } else if (format == 2) {
            bool valid = !medium.catalog.empty();
            d.insert(d.end(), {0x02, 0, 0, 0, uint8_t(valid ? 0x80 : 0)});
            // Thirteen characters and two zero bytes; a catalog that is set must hold at least 13.
            for (size_t i = 0; i < 15; ++i) d.push_back(valid && i < 13 ? uint8_t(medium.catalog[i]) : 0);
        } else {
            const MediumTrack* t = medium.FindTrack(trackNumber);
            if (!t) return EmuResult::Check(sense::kInvalidFieldInCdb);
            bool valid = !t->isrc.empty();
            d.insert(d.end(), {0x03, uint8_t(0x30 | t->control), t->number, 0, uint8_t(valid ? 0x80 : 0)});
            // Twelve characters and three zeros, so this block has the same 20 bytes as the
            // catalog's.
            for (size_t i = 0; i < 15; ++i) d.push_back(valid && i < 12 ? uint8_t(t->isrc[i]) : 0);
        }
        PutLength(d, 2);
    }
    return AnswerData(cmd, d, allocation);
}

}  // namespace hblx

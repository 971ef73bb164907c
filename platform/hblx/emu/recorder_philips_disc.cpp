// The Philips command set's disc side: the vendor track information, READ
// TOC in the drive's forms (the session summary of control byte 0x40, the
// full table of 0x80, the tracks otherwise; a blank disc answers with its
// capacity as the lead-out), the vendor READ SUB-CHANNEL formats, READ DISC
// INFORMATION of the CDD-2600 and reading at the block length set.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/hblx/emu/bytes.h"
#include "platform/hblx/emu/cd_reader_toc.h"
#include "platform/hblx/emu/recorder_io.h"
#include "platform/hblx/emu/recorder_philips.h"

namespace hblx {
namespace {

constexpr SenseCode kIllegalTrack{0x05, 0x81, 0x00};
constexpr uint8_t kAdrPosition = 0x10;


}  // namespace

EmuResult PhilipsRecorder::TrackInfo(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const uint8_t n = GetU8(cmd.cdb, 5);
    std::array<uint8_t, 19> d{};
    ByteWriter w(d);
    if (n >= 1 && n <= m.tracks.size()) {
        const MediumTrack& t = m.tracks[n - 1];
        uint8_t flags = 0;
        if (t.audio()) {
            flags = uint8_t((t.control & kControlFourChannel ? 0x08 : 0) | (t.control & kControlPreEmphasis ? 0x01 : 0) |
                            (t.control & kControlCopyPermitted ? 0x02 : 0));
        } else {
            flags = 0x04;
        }
        // Bits 4-5: 2 a complete track, 1 one being written, 3 a damaged one.
        int32_t free = 0;
        if (t.state == TrackState::Incomplete) {
            flags |= 0x10;
            free = std::max(m.capacity - t.end, 0);
        } else if (t.state == TrackState::Damaged) {
            flags |= 0x30;
        } else {
            flags |= 0x20;
        }
        w.Skip(1).PutU8(model_.code == 7 ? ToBcd(n) : n)
            .PutBE32(uint32_t(t.start))                // 2-5: start
            .PutBE32(uint32_t(t.length()))             // 6-9: length
            .PutU8(flags)                              // 10: kind and state
            .PutU8(t.mode == TrackMode::Mode1 ? 1 : t.audio() ? 0 : 2)  // 11: data mode
            .PutBE32(uint32_t(free));                  // 12-15: free sectors
    } else if (n == m.tracks.size() + 1 && core_.recordable()) {
        // The track that the next write makes.
        const int32_t start = TaoStart(m.tracks.empty() ? TrackMode::Mode1 : m.tracks.back().mode);
        w.Skip(1).PutU8(model_.code == 7 ? ToBcd(n) : n)
            .PutBE32(uint32_t(start)).PutBE32(0).PutU8(0).PutU8(0)
            .PutBE32(uint32_t(std::max(m.capacity - start, 0)));
    } else {
        return EmuResult::Check(kIllegalTrack);
    }
    return AnswerData(cmd, d, GetU8(cmd.cdb, 8));
}

EmuResult PhilipsRecorder::ReadToc(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const uint8_t control = GetU8(cmd.cdb, 9) & 0xC0;
    const size_t allocation = GetBE16(cmd.cdb, 7);
    if (control == 0x40) {
        // The session summary: the first track of the session asked for (0:
        // the last), the number of its tracks in byte 14 and its lead-out.
        std::vector<uint8_t> d = {0, 0, uint8_t(m.sessions.empty() ? 0 : 1), uint8_t(m.sessions.size())};
        uint8_t n = GetU8(cmd.cdb, 6);
        if (n > m.sessions.size()) return EmuResult::Check(sense::kInvalidFieldInCdb);
        if (n == 0) n = uint8_t(m.sessions.size());
        const MediumTrack* first = nullptr;
        uint8_t count = 0;
        for (const MediumTrack& t : m.tracks)
            if (t.session == n) {
                if (!first) first = &t;
                ++count;
            }
        d.insert(d.end(), {0, uint8_t(first ? kAdrPosition | first->control : 0), uint8_t(first ? first->number : 0), 0});
        AppendBE32(d, uint32_t(first ? first->start : 0));
        d.insert(d.end(), {0, 0, count, 0});
        AppendBE32(d, uint32_t(n ? m.sessions[n - 1].leadOut : 0));
        PutAnswerLength(d);
        return AnswerData(cmd, d, allocation);
    }
    if (m.tracks.empty()) {
        if (control != 0) return EmuResult::Check(sense::kInvalidFieldInCdb);
        // No track: the lead-out descriptor gives where the disc ends.
        std::vector<uint8_t> d = {0, 0, 0, 0, 0, kAdrPosition, 0xAA, 0};
        AppendBE32(d, uint32_t(m.capacity));
        PutAnswerLength(d);
        return AnswerData(cmd, d, allocation);
    }
    return AnswerReadToc(cmd, m);
}

EmuResult PhilipsRecorder::SubChannel(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    const uint8_t format = GetU8(cmd.cdb, 3);
    const size_t allocation = GetBE16(cmd.cdb, 7);
    const bool shortForms = model_.code == 7 || PhMmcLike(model_.code);
    switch (format) {
    case 0xF0: {
        // The disc's sub-type in byte 7: 0, a standard disc.
        std::vector<uint8_t> d = {0, kAudioNoStatus, 0, 10, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        return AnswerData(cmd, d, allocation);
    }
    case 0xF1: {
        if (model_.code != 7) break;
        // No bar code was read from this disc: twelve zero digits.
        std::vector<uint8_t> d = {0, kAudioNoStatus, 0, 8, 0xF1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        return AnswerData(cmd, d, allocation);
    }
    case 0: {
        if (shortForms) break;
        // SCSI-2 sub-Q channel data: position, catalog number, ISRC.
        const MediumTrack* t = m.FindTrack(GetU8(cmd.cdb, 6));
        std::vector<uint8_t> d(48, 0);
        d[1] = kAudioNoStatus;
        d[3] = 44;
        d[5] = kAdrPosition;
        if (!m.catalog.empty()) {
            d[16] = 0x80;
            std::memcpy(&d[17], m.catalog.data(), m.catalog.size());
        }
        if (t && !t->isrc.empty()) {
            d[32] = 0x80;
            std::memcpy(&d[33], t->isrc.data(), t->isrc.size());
        }
        return AnswerData(cmd, d, allocation);
    }
    case 1: case 2: case 3:
        if (format != 1 && !shortForms) break;
        return play_.SubChannel(cmd, m);
    default: break;
    }
    return EmuResult::Check(sense::kInvalidFieldInCdb);
}

EmuResult PhilipsRecorder::DiscInformation(const EmuCommand& cmd) {
    const Medium& m = *core_.disc();
    std::vector<uint8_t> d(34, 0);
    uint8_t status = 2, sessionState = 3;
    if (m.tracks.empty()) status = 0, sessionState = 0;
    else if (!m.sessions.back().closed) status = 1, sessionState = 1;
    else if (m.sessions.back().appendable) status = 1;
    d[2] = uint8_t(sessionState << 2 | status);
    d[3] = 1;
    const MediumSession* last = m.sessions.empty() ? nullptr : &m.sessions.back();
    d[4] = uint8_t(std::max<size_t>(m.sessions.size(), 1));
    d[5] = d[6] = 1;
    if (last) {
        bool seen = false;
        for (const MediumTrack& t : m.tracks)
            if (t.session == last->number) {
                if (!seen) d[5] = t.number;
                seen = true;
                d[6] = t.number;
            }
        d[8] = last->discType;
    }
    // Bytes 20-23: the last possible start of the lead-out, as M/S/F.
    Msf end = AddressToMsf(m.capacity);
    d[21] = end.minute;
    d[22] = end.second;
    d[23] = end.frame;
    PutAnswerLength(d);
    return AnswerData(cmd, d, GetBE16(cmd.cdb, 7));
}

EmuResult PhilipsRecorder::Read(const EmuCommand& cmd, uint32_t lba, uint32_t count, bool cdda) {
    play_.Stop();  // the head leaves the play
    // Model 110 reads audio in its audio density only, data without it.
    if (model_.code == 110 && !cdda)
        for (uint32_t i = 0; i < count; ++i) {
            const MediumTrack* t = core_.disc()->TrackAt(int32_t(lba + i));
            if (!t) break;
            if (t->audio() != (density_ == 4)) return EmuResult::Check({0x05, 0x64, 0x00});
        }
    return ReadAtBlockLength(cmd, *core_.disc(), lba, count, cdda ? uint32_t(kRawSector) : blockLength_,
                             !cdda && !PhAudioUnswapped(model_.code), cdda);
}

}  // namespace hblx

// What the emulated recorders of every family do alike with what a host
// sends and asks: whole raw sectors taken at once, with the scrambling and
// byte order a model takes undone and each data sector checked as a drive
// checks it before it burns it (ECMA-130 14: sync, the BCD header against
// the write address, the mode byte, and the EDC and P/Q parity of Mode 1
// and of the XA forms); the Q-channel codes of vendor pages and cue
// sheets; and reading the disc at a block length.
#pragma once

#include <cstdint>
#include <span>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/hblx/emu/device.h"
#include "platform/hblx/emu/medium.h"
#include "platform/hblx/emu/medium_sector.h"
#include "platform/hblx/emu/recorder_core.h"

namespace hblx {

// ECMA-130 annex B: the 2,340 bytes after the sync XORed with the sequence
// of x^15 + x + 1 from 0x0001; the same XOR takes it off.
void Descramble(std::span<uint8_t, kRawSector> raw);
// Swaps the two bytes of every 16-bit word.
void SwapWords(std::span<uint8_t> bytes);
// True when `raw` is a data sector a drive would write at `address`: a
// Mode 2 sector whose sub-header copies agree must carry its form's EDC
// (Form 2 may carry none) and, Form 1, parity; other Mode 2 sectors, and
// sectors zero after their header, are formless.
bool CheckDataSector(std::span<const uint8_t, kRawSector> raw, int32_t address);

// A MODE SELECT(6) parameter list split as a drive reads it: the header,
// an optional 8-byte block descriptor (a block length must be one the
// recorders take: 2,048, 2,056, 2,332, 2,336 or 2,352) and the pages, each
// whole, from its page code. Answers the sense of the first fault.
struct ModeSelectList {
    std::optional<uint8_t> density;
    std::optional<uint32_t> blockLength;
    std::vector<std::span<const uint8_t>> pages;
};
std::optional<SenseCode> SplitModeSelect(const EmuCommand& cmd, ModeSelectList* out);

// What every command meets first: a pending unit attention (not for
// INQUIRY and REQUEST SENSE), then, for one that needs the disc, its
// absence or a busy unit in the family's sense. The answer when the
// command ends there.
std::optional<EmuResult> GateCommand(RecorderCore& core, const EmuCommand& cmd, bool needsMedium,
                                     SenseCode (*senseOf)(RecStatus));

// Where a new track at once of `mode` starts on the families whose drives
// leave two run-out blocks after a track and then a gap of 150 sectors
// before audio and before data of the same kind (Mode 1 after Mode 1, a
// Mode 2 form after a Mode 2 form), 225 before any other.
int32_t TaoStartAfterGap(const RecorderCore& core, TrackMode mode);

// Whole raw sectors from `count` blocks of a track of `mode` as a drive
// that makes the header (and, for the XA forms, EDC and parity) itself
// takes them, appended to `raw`: audio 2,352 bytes as they are; Mode 1
// 2,048 bytes of user data; Mode 2 2,336 bytes after the header; Form 1
// 2,056 and Form 2 2,332 bytes of sub-header and data; the XA forms also
// in 2,336-byte blocks, and with `packed` back to back, each by its
// sub-header's form. False when the bytes are not `count` such blocks.
bool BuildSectorsFromBlocks(TrackMode mode, uint32_t blockLength, std::span<const uint8_t> in, uint32_t count,
                            int32_t address, bool packed, std::vector<uint8_t>& raw);

// The Q entries of the lead-ins of the closed sessions as a raw table of
// contents gives them (11 bytes each: session, ADR/control, TNO, POINT,
// MIN, SEC, FRAME, ZERO, PMIN, PSEC, PFRAME): A0 (first track, PSEC the
// disc type), A1 (last track), A2 (lead-out), then each track; every field
// BCD as the Q channel carries it, A0/A1's PMIN binary with `binaryTracks`.
void AppendLeadInEntries(std::vector<uint8_t>& d, const Medium& m, bool binaryTracks);

// A cue sheet of 8-byte items as the vendor drives that take one read it:
// control/ADR, track (BCD), index (BCD), data form, a fifth byte, and the
// disc time in BCD from 00:00:00. ADR 2 items carry the catalog number (7
// and 6 characters), ADR 3 items a track's ISRC (6 and 6); ADR 1 the
// lead-in (track 0), each track's index 0 (a post-gap in the previous
// track's form, then a pre-gap) and index 1, and the lead-out (0xAA).
// Form 0 is audio. `takes` says whether the drive takes an ADR 1 item's
// data form and fifth byte (`part` 0 the lead-in, 1 a track, 2 the
// lead-out). Tracks are numbered on from the core's next track and must
// start where it would start a new one. Answers BadLayout for a sheet that
// describes no disc.
struct CueRead {
    RunLayout layout;
    std::vector<std::pair<int32_t, uint8_t>> forms;  // from which address on which data form
    std::string catalog;
    uint8_t leadInForm = 0;
};
RecStatus ReadCueSheet(std::span<const uint8_t> sheet, const RecorderCore& core,
                       bool (*takes)(uint8_t form, uint8_t fifth, int part), CueRead* out);

// What the vendor recorders answer alike: START STOP UNIT (bit 1 of
// byte 4 ejects or, with bit 0, loads; bit 0 alone starts the disc) with
// the family's sense of the core's status, and READ CAPACITY as the last
// recorded address in 2,048-byte blocks.
EmuResult AnswerStartStop(const EmuCommand& cmd, RecorderCore& core, SenseCode (*senseOf)(RecStatus));
EmuResult AnswerLastRecorded(const EmuCommand& cmd, const Medium& m);

// The vendor fixation whose byte 8 is the disc type (0 and 1 CD-DA or
// CD-ROM, 2 and 3 CD-ROM XA, 4 CD-i) plus 8 to leave the disc open for
// another session; it ends before it answers.
EmuResult AnswerVendorFixation(const EmuCommand& cmd, RecorderCore& core, SenseCode (*senseOf)(RecStatus));

// An answer built as a byte list: its first two bytes the length of the
// rest, and a big-endian 32-bit value appended.
void PutAnswerLength(std::vector<uint8_t>& d);
void AppendBE32(std::vector<uint8_t>& d, uint32_t v);

// Five characters as their value from '0', then seven BCD digits (the
// seventh in a high nibble): 9 bytes; empty when it is no valid ISRC.
std::string DecodeIsrcCode(std::span<const uint8_t> b);
// `digits` BCD digits from the high nibble; empty when one is no digit.
std::string DecodeBcdText(std::span<const uint8_t> b, size_t digits);

// READ of `count` sectors from `lba` at a block length: audio whole (its
// 16-bit words swapped with `swapAudio`), data as the part of the sector
// the length names (2,048 user data, 2,056 and 2,332 sub-header and data,
// 2,336 all after the header, 2,352 whole). Refuses a block length that
// does not fit a track's mode; gives only what fits the transfer and
// reports the rest as an over-run. An audio read (`audioOnly`) refuses data.
EmuResult ReadAtBlockLength(const EmuCommand& cmd, const Medium& m, uint32_t lba, uint32_t count,
                            uint32_t size, bool swapAudio, bool audioOnly = false);

}  // namespace hblx

// The recorders that speak the Philips command set, one per row of the
// engine's recorder table: the INQUIRY strings the engine looks up and the
// model code whose rules the drive follows (which pages it keeps, whether
// it writes at once, how it takes audio, how it loads).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace hblx {

struct PhilipsModel {
    std::string_view name;  // the bus file's model = ...
    std::string_view vendor, product, revision;
    int code;               // 1, 4-9, 110 or 1000
    char firmwareLevel;     // byte 8 of the vendor INQUIRY (control byte 0x80)
    uint16_t bufferBlocks;  // drive buffer in 2,048-byte blocks
};

std::span<const PhilipsModel> PhilipsModels();

// What the model codes decide.
inline bool PhHasSpeedPage(int code) { return code != 1; }
inline bool PhMmcLike(int code) { return code == 8 || code == 1000; }
// At-once writing with a cue sheet.
inline bool PhWritesAtOnce(int code) { return code == 5 || code == 6 || code == 9 || code == 110; }
// Models that close each track with 0xEA.
inline bool PhClosesTracks(int code) { return code == 6 || code == 9 || code == 110; }
// Audio goes to and from the drive in disc byte order.
inline bool PhAudioUnswapped(int code) { return PhMmcLike(code) || code == 110; }
// At-once data sectors come scrambled, except on model 110.
inline bool PhScrambledAtOnce(int code) { return code != 110; }
inline bool PhHasIsrcPage(int code) { return code == 4 || code == 5 || code == 6 || code == 9 || code == 110; }

}  // namespace hblx

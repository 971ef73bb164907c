// Media from files and back: an ISO image (one Mode 1 track of 2,048-byte
// sectors), a .bin/.cue pair (MODE1/2048, MODE1/2352, MODE2/2352 and AUDIO
// tracks of BINARY files, INDEX 00/01, PREGAP, CATALOG, ISRC, FLAGS), and
// the emulator's own medium file (.orvmedium), which holds any medium a
// recorder makes: sessions, tracks, PMA, texts and the recorded sectors.
//
// The exports write what independent tools read: a flat image of the user
// data of the data tracks, each sector at its address x 2,048, and one raw
// .bin with its cue sheet.
//
// The medium file, little-endian throughout:
//   header, 32 bytes:  "ORVMEDIA", u32 version 1, u32 capacity,
//                      u16 sessions, u16 tracks, u16 PMA entries, u16 0,
//                      u32 sector runs, u32 0
//   catalog, 16 bytes: 13 digits or NULs, 3 NULs
//   per session, 8:    u8 number, u8 disc type, u8 closed, u8 appendable, i32 lead-out
//   per track, 32:     u8 number, session, mode, state, control, 3 x u8 0,
//                      i32 index 0, i32 index 1, i32 end, char[12] ISRC or NULs
//   per PMA entry, 12: u8 track, u8 control, u16 0, i32 start, i32 end
//   per run:           i32 first address, u32 count, count x 2,352 raw bytes
// Runs ascend without overlapping; nothing follows the last one.
#pragma once

#include <string>

#include "platform/hblx/emu/medium.h"

namespace hblx {

Result<Medium> LoadIso(const std::string& path);
Result<Medium> LoadCue(const std::string& cuePath);
Result<Medium> LoadMediumFile(const std::string& path);
// By the name's extension: .iso, .cue or .orvmedium (any case).
Result<Medium> LoadMediumPath(const std::string& path);

Status SaveMediumFile(const Medium& medium, const std::string& path);
Status ExportFlat(const Medium& medium, const std::string& path);
// The cue names the .bin by its file name, so the two belong in one folder.
Status ExportBinCue(const Medium& medium, const std::string& binPath, const std::string& cuePath);

}  // namespace hblx

// The saved image container: one file that holds the database files of an
// image (record file C, index file I, space file S, table file T) and its
// El Torito record E when it has one, so that an image survives the program.
// The layout files are not kept; a reopened image is laid out again.
//
// Container file, little-endian: "IIII" "IIII" "iiii" 0, the section count
// (4 or 5) at 16, a directory of 16-byte entries from 20 (tag, 0, position,
// size), then the sections' bytes in directory order (C, I, S, T, E).
//
// A container is outside input: opening one accepts only the known count
// and tags, each once, with every section inside the file and behind the
// directory, and a failed unpack leaves no temporary file behind.
// Not thread-safe: it works on the one open image's files.
#pragma once

#include <cstdint>

#include "engine/image/vcd_context.h"

constexpr uint32_t kContainerHeadSize = 16;
constexpr uint32_t kContainerDirOffset = 20;
constexpr uint32_t kContainerDirEntrySize = 16;
constexpr uint32_t kContainerCopyBuffer = 36864;
constexpr uint32_t kContainerTagElTorito = 0x00746C65;  // "elt" and a zero byte, read little-endian

// The tag of each section file, or ~0 for a temporary file that is not saved.
uint32_t VcdContainerTag(VcdTempId id);

// Writes the container of the image whose files `temp` names. True when the
// whole container was written. The container is built beside its path and
// put in place only when complete, so a failed save keeps the previous one.
bool VcdSaveContainer(const char* containerPath, const VcdTempFiles& temp);

enum VcdContainerResult {
    kContainerOk = 0,        // the temporary files were restored
    kContainerNoFiles = 1,   // no free set of temporary names, or a file could not be opened or made
    kContainerBadFile = 2,   // not a container, or one whose directory does not describe the file
};
// Unpacks the container into a fresh set of temporary files in its folder;
// `temp` receives their names on success and is left without a number
// otherwise.
int VcdOpenContainer(const char* containerPath, VcdTempFiles& temp);

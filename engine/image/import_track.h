// Import of a recorded data track into the open image: its volume
// descriptors and directories are read back through a sector reader and
// every directory and file becomes an entry that lies on a previous track
// (it keeps its recorded sector and takes no space in the new image), so
// that a new session shows the old files too. Also the choice of the track
// that ZorCreateVcd imports.
//
// Everything read from the disc is checked before it is used: records
// against their sector, extents against the track, names and suffixes
// against their fields, and the directory walk against loops. A disc that
// fails a check is refused with 27, never followed.
//
// Uses the open image and the database hooks: caller's thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/include/zor_progress.h"
#include "engine/include/zor_types.h"

struct VcdContext;

// Reads `count` sectors at `start` in the read mode set; each sector takes
// the mode's block size in `buffer`. The current driver's DrvReadBlocks.
using VcdSectorReader = std::function<EngineError(uint32_t start, uint32_t count, uint8_t* buffer)>;

// Reads of a directory go in pieces of at most this many sectors.
constexpr uint32_t kImportReadSectors = 16;
// The largest directory the import reads (ISO or Joliet, each): far more
// records than any real disc holds in one directory.
constexpr uint32_t kImportMaxDirectorySectors = 4096;
// The deepest directory the import follows below the root.
constexpr int kImportMaxDepth = 64;

// Imports the track at `start` of `length` sectors into `ctx`. 0, or -1 with
// the code on the error stack: 3 read error, 17 no image, 27 unusable or
// inconsistent descriptors or directories, 50 no memory, 51 stopped by the
// progress hook, or the database's own codes.
int VcdImportTrack(VcdContext* ctx, uint32_t start, uint32_t length, const VcdSectorReader& reader,
                   bool withVersion);

// The primary descriptor's fields into the context; the root directory's
// extent and size out. False when the root record is not a directory record.
bool VcdImportVolumeInfo(VcdContext* ctx, const uint8_t* primary, uint32_t* rootExtent,
                         uint32_t* rootSize);

// ZorCreateVcd's import (flags and import as given to it), after the image
// has been created: chooses the track of the disc in the recorder and
// imports it with ZorLoadTrack. The caller closes the image on failure.
EngineError VcdImportChooseTrack(EngineHandle handle, uint32_t flags, uint32_t import,
                                 ProgressBlock* block);

// Import of a recorded track into the open virtual CD image, so that a new
// session shows the files of an earlier one: the track's directories and
// files become entries on a previous track. Needs an open image (100) and a
// selected recorder (112), whose disc holds the track.
#pragma once

#include <cstdint>

#include "engine/include/zor_export.h"
#include "engine/include/zor_progress.h"
#include "engine/include/zor_types.h"

// replace: ZOR_VCD_REPLACE_ALWAYS, ZOR_VCD_REPLACE_NEWER (for a name the image
// holds already) and ZOR_VCD_NO_VERSION (drop the ";1" version suffixes);
// other bits are ignored. The image's start sector becomes
// `nextWritableAddress`. 27 when the track holds no usable ISO 9660 volume.
ZOR_API EngineError ZorLoadTrack(EngineHandle handle, uint32_t startSector, uint32_t lengthSectors,
                                 uint32_t nextWritableAddress, uint32_t replace, ProgressBlock* block);

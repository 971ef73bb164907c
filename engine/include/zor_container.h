// Exports of the saved image container: the open image written to one file
// at its path, and such a file opened again as the open image.
//
// Both check the handle first (119). An image opened from a container has
// no layout: it is fixed up and mounted again before it is written.
#pragma once

#include "engine/include/zor_export.h"
#include "engine/include/zor_types.h"

// 100 without an open image; a failure to bring the temporary files up to
// date comes from the database (its code); 105 when the container cannot be
// written, in which case the previous container at the path is kept. Should
// the image fail to open again from its files afterwards, it is closed and
// the database's code is the result.
ZOR_API EngineError ZorSaveVcd(EngineHandle handle);
// 104 when an image is open; 110 ("Error opening file %s.", the path as the
// file-path parameter) when the file is missing or is no sound container,
// or when no temporary files can be made for it. A failed open leaves no
// image open and no temporary files.
ZOR_API EngineError ZorOpenVcd(EngineHandle handle, const char* containerPath);

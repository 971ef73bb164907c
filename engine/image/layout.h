// The two layout passes of an image track and the layout file between them
// and the streamer.
//
// Fix-up settles every size (path tables, every directory's records packed
// into sectors, every file's current length), so that every extent, and
// therefore every sector address, is final. Mount places the image at its
// start sector and generates what is not a plain copy of a file (system
// area, volume descriptors, path tables, directories, boot catalog) into the
// layout file, with a description of where each file's data goes. The
// streamer (stream.h) turns the layout file into the track.
//
// Process-wide state (one layout output at a time), one thread.
#pragma once

#include <cstdint>

struct VcdContext;

// Layout file: index area at 0 (five head values, one byte position in the
// image per piece, -1), descriptions at 4 x (2 x extents + 300), stored
// sectors behind the head area. Little-endian.
constexpr uint32_t kLayoutDescriptionSize = 262;
constexpr uint32_t kLayoutPathField = 255;  // path with its zero, or the stored position
constexpr uint32_t kLayoutHeadValues = 5;
enum LayoutPieceKind : uint8_t {
    kPieceFile = 0,
    kPieceAssociated = 1,
    kPieceStored = 2,
    kPieceZero = 4,
    kPieceSecond = 8,
};
// The index area's room: 2 x extents + 300 values.
uint32_t LayoutSlots(uint32_t extents);
uint32_t LayoutHeadSize(uint32_t extents);

// Phases: 3 writes the file, 2 counts only, 0 closes.
int LayoutOpen(int phase, const char* path);
// A null buffer resets the output: stored data goes on at `position` (the
// end of the head area). Otherwise writes `bytes`, rounded up to whole image
// sectors, at the stored-data position and advances it.
int LayoutWrite(const void* buffer, uint32_t bytes, uint32_t position);
int LayoutWriteInt(uint32_t value);
// A description; a kind-2 description without a path takes the current
// stored-data position.
int LayoutWriteEntry(uint8_t kind, uint16_t flags, uint32_t bytes, const char* path);
// The next 32-bit value of an open file, or -1 at its end.
int64_t LayoutReadInt(int handle);

// Both passes return 0, 0xFFFF (the image-track record holds the code) or a
// negative value (the error stack holds the code).
int VcdFixUpLayout(VcdContext* ctx);
int VcdMountLayout(VcdContext* ctx, const char* layoutPath);
int VcdRunPhase(VcdContext* ctx, const char* layoutPath, int phase, int option);
int VcdLayout(VcdContext* ctx, int sessions, int firstSession);
int VcdGenerate(VcdContext* ctx, int sessions, int firstSession, int option);
// Adds (add) or removes the extents of a directory's entries.
int VcdUpdateDirExtent(VcdContext* ctx, int16_t directory, bool add);
// The date every directory record carries while set.
void VcdSetFixedDate(VcdContext* ctx, const uint8_t* date, bool on);

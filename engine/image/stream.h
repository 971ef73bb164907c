// The streamer: a mounted image (layout.h) becomes the bytes of its track,
// piece by piece, handed to an image sink. The streamer reads the layout
// file, copies its stored sectors, reads every file's data from its source
// path straight into the sink's buffer, fills gaps with zeros, and adds the
// post-gap and the 300-sector minimum. It knows nothing of where the bytes
// go; a sink knows nothing of the image.
//
// Runs on the caller's thread; a sink may hand its buffers to another
// thread (the writer ring) as long as each one it returns is free.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "engine/include/zor_progress.h"

struct VcdContext;

// What a sink answers: a code (0 to go on) and the buffer for the next
// piece, as two values.
struct ImageSinkAnswer {
    uint32_t code = 0;
    uint8_t* buffer = nullptr;
};
// size 0: start, answer the first buffer; size > 0: the buffer holds that
// many bytes of the track; size -1: the end, answer the final code.
using ImageSinkFn = ImageSinkAnswer (*)(void* state, int32_t size, ProgressBlock* block);
// Optional: puts `bytes` (whole sectors) of the source file `fd` from its
// offset `at` where the next piece would go, without the buffer, and says
// whether it did. Answers 0 or a code that ends the stream (107 cancels);
// false in `*done` leaves the track as it was, for the bytes to come the
// usual way.
using ImageSinkCopyFn = uint32_t (*)(void* state, int fd, uint64_t at, uint64_t bytes, bool* done,
                                     ProgressBlock* block);
struct ImageSink {
    ImageSinkFn call = nullptr;
    void* state = nullptr;
    ImageSinkCopyFn copy = nullptr;
};
// Called before every piece; a positive answer ends the stream with it.
using ImageYield = int32_t (*)(ProgressBlock* block);

constexpr uint32_t kPieceCap = 65000;
constexpr uint32_t kPostGapSectors = 152;
constexpr uint32_t kMinTrackSectors = 300;

// Sectors per piece for buffers of `bufferSize` bytes.
uint32_t VcdPieceSectors(uint32_t bufferSize, uint32_t sectorSize);

// Streams the image whose layout file is `layoutPath` (second file for
// kind-8 pieces, or null) in buffers of `bufferSize` bytes, then ends the
// sink. 0; a code of the sink or the yield; or -1 with the code on the
// error stack (28 a file missing, 3 a read error, 22 a bad piece, 1 memory).
int VcdStreamImage(VcdContext* ctx, const char* layoutPath, const char* secondPath, uint32_t bufferSize,
                   ImageSink sink, ImageYield yield, ProgressBlock* block);
int VcdStreamSelect(VcdContext* ctx, const char* layoutPath, const char* secondPath, uint32_t bufferSize,
                    ImageSink sink, ImageYield yield, ProgressBlock* block);
int VcdStreamMode1(VcdContext* ctx, const char* layoutPath, const char* secondPath, uint32_t bufferSize,
                   ImageSink sink, ImageYield yield, ProgressBlock* block);
int VcdStreamMode2(VcdContext* ctx, const char* layoutPath, const char* secondPath, uint32_t bufferSize,
                   ImageSink sink, ImageYield yield, ProgressBlock* block);

// The image-file sink of ZorWriteVcd: creates the file at the start (108),
// writes every piece (109, the path as file-path parameter), counts sectors
// into the block's done field and calls its callback (107 cancels).
struct VcdImageFileSinkState {
    std::string path;
    uint8_t* buffer = nullptr;
    uint32_t sectorSize = 2048;
    int fd = -1;
};
ImageSinkAnswer VcdImageFileSink(void* state, int32_t size, ProgressBlock* block);
// The file sink's copy: the kernel copies a large source into the image
// file (copy_file_range), as `cat` does, instead of a read and a write of
// every piece.
uint32_t VcdImageFileCopy(void* state, int fd, uint64_t at, uint64_t bytes, bool* done, ProgressBlock* block);
int32_t VcdImageFileYield(ProgressBlock* block);

// Opens and stats source files relative to their folder, keeping the folder
// of the last one open: the files of a directory follow each other in every
// pass, and the kernel then walks each folder's path once instead of once per
// file. Answers as open and stat on the whole path do. For one pass, while
// the working folder stays.
class SourceFolder {
public:
    SourceFolder() = default;
    ~SourceFolder();
    SourceFolder(const SourceFolder&) = delete;
    SourceFolder& operator=(const SourceFolder&) = delete;
    int Open(const char* path, int flags);
    int Stat(const char* path, struct stat* st);

private:
    // The folder's descriptor and the name in it, or AT_FDCWD and the whole
    // path when the folder cannot be opened.
    int Folder(const char* path, const char** name);
    std::string folder_;
    int fd_ = -1;
};

// The image-track record: where a step that answers 0xFFFF leaves its code.
void VcdImageTrackClear();
uint32_t VcdImageTrackCode();
void VcdImageTrackSetCode(uint32_t code);

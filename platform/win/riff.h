// RIFF files the way the original platform's multimedia file services handle
// them: a buffered file with chunk navigation (descend into a chunk, ascend
// out of it, create a chunk or a RIFF/LIST form).
//
// The rules are those of multimedia RIFF: a chunk is a four-character id, a
// 32-bit little-endian size and its data, padded to an even length; a RIFF or
// LIST chunk starts its data with a form type. Descend passes over chunks it
// does not want together with their pad byte; ascend out of a created chunk
// writes its final size and the pad byte of an odd chunk.
//
// This is only the file layer: it knows no Wave format. One object per open
// file, not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/byte_order.h"

namespace orv::win {

using FourCC = uint32_t;

// Characters in file order: 'R','I','F','F' is the first byte written.
constexpr FourCC MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Little-endian fields, as every RIFF number is stored.
using byteorder::GetLE16;
using byteorder::GetLE32;
using byteorder::PutLE16;
using byteorder::PutLE32;

// Up to four characters, blanks after a shorter text (the platform's rule).
FourCC StringToFourCC(std::string_view text);

// The four characters of a code, as they stand in the file.
std::string FourCCToString(FourCC code);

inline constexpr FourCC kFourCCRiff = MakeFourCC('R', 'I', 'F', 'F');
inline constexpr FourCC kFourCCList = MakeFourCC('L', 'I', 'S', 'T');

struct RiffChunk {
    FourCC id = 0;
    uint32_t size = 0;      // bytes of data, the form type of RIFF/LIST included
    FourCC formType = 0;    // RIFF and LIST only
    uint64_t dataOffset = 0;  // file position of the data (of the form type for RIFF/LIST)
    bool created = false;   // made by CreateChunk: Ascend fixes its size
    // End of the data, without the pad byte.
    uint64_t End() const { return dataOffset + size; }
};

enum class RiffError {
    None = 0,
    ChunkNotFound,
    CannotOpen,
    CannotRead,
    CannotWrite,
    CannotSeek,
};

enum class RiffFind {
    Any,    // the next chunk, whatever it is
    Chunk,  // the next chunk with the given id
    Riff,   // the next "RIFF" with the given form type
    List,   // the next "LIST" with the given form type
};

enum class RiffCreate { Chunk, Riff, List };

class RiffFile {
public:
    enum class Mode {
        Read,       // existing file, read only
        Create,     // created or truncated, read and write
        CreateNew,  // created; fails when the file exists
    };

    static constexpr size_t kDefaultBuffer = 64 * 1024;

    RiffFile() = default;
    ~RiffFile();
    RiffFile(RiffFile&& other) noexcept;
    RiffFile& operator=(RiffFile&& other) noexcept;
    RiffFile(const RiffFile&) = delete;
    RiffFile& operator=(const RiffFile&) = delete;

    // bufferSize 0 reads and writes straight through.
    RiffError Open(const std::string& path, Mode mode, size_t bufferSize = kDefaultBuffer);
    // Writes what is buffered; an error here means the file is incomplete.
    RiffError Close();
    bool IsOpen() const { return fd_ >= 0; }
    // errno of the last failed system call, for callers that tell disk full apart.
    int LastErrno() const { return lastErrno_; }

    // Bytes read (short at the end of the file), or -1.
    int64_t Read(void* buffer, size_t count);
    // count, or -1 when not everything could be written.
    int64_t Write(const void* buffer, size_t count);
    // origin: SEEK_SET, SEEK_CUR or SEEK_END. The new position, or -1.
    int64_t Seek(int64_t offset, int origin);
    uint64_t Tell() const { return pos_; }
    // Length of the file including what is still buffered.
    uint64_t Length();
    RiffError Flush();

    // With a parent the search ends at the parent's end. On success the file
    // stands at the chunk's data (after the form type for RIFF/LIST).
    RiffError Descend(RiffChunk& chunk, const RiffChunk* parent, RiffFind find);
    // To the end of the chunk and its pad byte; a created chunk first gets
    // the size that was written into it and, when odd, its pad byte.
    RiffError Ascend(RiffChunk& chunk);
    // Writes the header of chunk.id (or "RIFF"/"LIST" with chunk.formType)
    // with chunk.size, and leaves the file at its data.
    RiffError CreateChunk(RiffChunk& chunk, RiffCreate what);

private:
    bool ReadExact(void* buffer, size_t count);
    bool WriteLE32At(uint64_t position, uint32_t value);
    bool FlushWrite();

    int fd_ = -1;
    int lastErrno_ = 0;
    uint64_t pos_ = 0;
    std::vector<uint8_t> buf_;
    uint64_t bufStart_ = 0;  // file position of buf_[0]
    size_t bufLen_ = 0;      // valid bytes in buf_
    bool bufDirty_ = false;  // buf_ holds bytes not yet written
    bool failed_ = false;    // a buffered write was lost
};

}  // namespace orv::win

/*
 * Reads and writes RIFF files through one buffer that holds either bytes cached for reading or
 * bytes waiting to be written, told apart by bufDirty_. The position lives in pos_ and is passed
 * to pread and pwrite, so the descriptor's own offset plays no part. Descend and CreateChunk fill
 * a RiffChunk that the caller keeps and later hands to Ascend; nested created chunks are ascended
 * innermost first, so that an outer size counts the inner pad bytes. A buffered write can fail
 * long after Write returned its count, so the result of Flush or Close decides whether the file is
 * complete.
 */
#include "platform/win/riff.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orv::win {

namespace {

// pread/pwrite until done; a short count only at the end of the file.
ssize_t ReadAt(int fd, void* buffer, size_t count, uint64_t position) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, static_cast<uint8_t*>(buffer) + done, count - done,
                          off_t(position + done));
        // A signal interrupted the call before it moved any bytes, so the same range is asked for
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

bool WriteAt(int fd, const void* buffer, size_t count, uint64_t position) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(fd, static_cast<const uint8_t*>(buffer) + done, count - done,
                           off_t(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A pwrite that stores nothing sets no errno, and the callers copy errno into
            // lastErrno_; ENOSPC gives them a cause to report.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

FourCC StringToFourCC(std::string_view text) {
    // "fmt" becomes "fmt " with a blank at the end; characters after the fourth are dropped.
    char c[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < 4 && i < text.size(); ++i) c[i] = text[i];
    return MakeFourCC(c[0], c[1], c[2], c[3]);
}

std::string FourCCToString(FourCC code) {
    std::string s(4, ' ');
    // The first character sits in the lowest byte, so shifts of 0, 8, 16 and 24 give file order on
    // a host of either byte order.
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(code >> (8 * i));
    return s;
}

RiffFile::~RiffFile() {
    // The result of this last flush is lost here; a caller that writes has to call Close itself to
    // learn of a failure.
    if (fd_ >= 0) Close();
}

// The member initializers have already set fd_ to -1, so the assignment finds nothing to close.
RiffFile::RiffFile(RiffFile&& other) noexcept { *this = std::move(other); }

RiffFile& RiffFile::operator=(RiffFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) Close();
        // The descriptor changes owner: the -1 left behind keeps the other object's destructor
        // from closing it.
        fd_ = std::exchange(other.fd_, -1);
        lastErrno_ = other.lastErrno_;
        pos_ = other.pos_;
        buf_ = std::move(other.buf_);
        bufStart_ = other.bufStart_;
        bufLen_ = std::exchange(other.bufLen_, 0);
        bufDirty_ = std::exchange(other.bufDirty_, false);
        failed_ = other.failed_;
    }
    return *this;
}

RiffError RiffFile::Open(const std::string& path, Mode mode, size_t bufferSize) {
    if (fd_ >= 0) Close();
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ < 0) {
        lastErrno_ = errno;
        return RiffError::CannotOpen;
    }
    buf_.assign(bufferSize, 0);
    pos_ = bufStart_ = 0;
    bufLen_ = 0;
    bufDirty_ = failed_ = false;
    lastErrno_ = 0;
    return RiffError::None;
}

RiffError RiffFile::Close() {
    if (fd_ < 0) return RiffError::None;
    // FlushWrite returns true when nothing is buffered, so failed_ is needed to bring up a loss
    // that happened in an earlier write.
    bool ok = FlushWrite() && !failed_;
    if (::close(fd_) != 0 && ok) {
        lastErrno_ = errno;
        ok = false;
    }
    fd_ = -1;
    buf_.clear();
    buf_.shrink_to_fit();
    return ok ? RiffError::None : RiffError::CannotWrite;
}

bool RiffFile::FlushWrite() {
    if (!bufDirty_) return true;
    bool ok = WriteAt(fd_, buf_.data(), bufLen_, bufStart_);
    if (!ok) {
        lastErrno_ = errno;
        failed_ = true;
    }
    // The bytes are dropped even when the write failed, so they are not tried again. failed_ then
    // stays set until the next Open and makes Write refuse.
    bufLen_ = 0;
    bufDirty_ = false;
    return ok;
}

RiffError RiffFile::Flush() {
    if (fd_ < 0) return RiffError::CannotWrite;
    return FlushWrite() && !failed_ ? RiffError::None : RiffError::CannotWrite;
}

int64_t RiffFile::Read(void* buffer, size_t count) {
    // Pending bytes go out first: the buffer is about to be reused, and pread would not see them.
    if (fd_ < 0 || !FlushWrite()) return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (bufLen_ > 0 && pos_ >= bufStart_ && pos_ < bufStart_ + bufLen_) {
            size_t at = size_t(pos_ - bufStart_);
            size_t n = std::min(count - done, bufLen_ - at);
            std::memcpy(out + done, buf_.data() + at, n);
            done += n;
            pos_ += n;
            continue;
        }
        size_t want = count - done;
        // With a buffer size of 0 this holds for whatever is wanted, which is how unbuffered
        // reading works. ReadAt repeats until the count is reached or the file ends, so the loop
        // can stop after it.
        if (want >= buf_.size()) {
            // Large reads go straight into the caller's buffer.
            ssize_t n = ReadAt(fd_, out + done, want, pos_);
            if (n < 0) {
                lastErrno_ = errno;
                return -1;
            }
            done += size_t(n);
            pos_ += uint64_t(n);
            break;
        }
        ssize_t n = ReadAt(fd_, buf_.data(), buf_.size(), pos_);
        if (n < 0) {
            lastErrno_ = errno;
            bufLen_ = 0;
            return -1;
        }
        bufStart_ = pos_;
        bufLen_ = size_t(n);
        // Nothing at pos_ means the end of the file; without this exit the loop would go on
        // forever.
        if (n == 0) break;
    }
    return int64_t(done);
}

int64_t RiffFile::Write(const void* buffer, size_t count) {
    if (fd_ < 0 || failed_) return -1;
    if (count == 0) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (!bufDirty_) {
        bufLen_ = 0;  // what was cached for reading may be overwritten now
    } else if (pos_ != bufStart_ + bufLen_) {
        // The buffer can hold one unbroken run of the file, so a write at another place, as after
        // a Seek, first sends out the old run.
        if (!FlushWrite()) return -1;
    }
    if (bufLen_ + count > buf_.size()) {
        if (!FlushWrite()) return -1;
        // With a 65536-byte buffer holding 65000 bytes, a write of 1000 flushes and is then
        // buffered, while one of 70000 flushes and goes straight to the file.
        if (count >= buf_.size()) {
            if (!WriteAt(fd_, in, count, pos_)) {
                lastErrno_ = errno;
                failed_ = true;
                return -1;
            }
            pos_ += count;
            return int64_t(count);
        }
    }
    if (bufLen_ == 0) bufStart_ = pos_;
    std::memcpy(buf_.data() + bufLen_, in, count);
    bufLen_ += count;
    bufDirty_ = true;
    pos_ += count;
    return int64_t(count);
}

int64_t RiffFile::Seek(int64_t offset, int origin) {
    if (fd_ < 0) return -1;
    int64_t base = 0;
    if (origin == SEEK_CUR) base = int64_t(pos_);
    else if (origin == SEEK_END) base = int64_t(Length());
    else if (origin != SEEK_SET) return -1;
    // A position before the start is refused and pos_ stays as it was; one past the end is
    // accepted.
    if (offset < 0 && -offset > base) return -1;
    pos_ = uint64_t(base + offset);
    return int64_t(pos_);
}

uint64_t RiffFile::Length() {
    if (fd_ < 0) return 0;
    struct stat st {};
    uint64_t length = fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
    // Buffered bytes may lengthen the file or only rewrite an earlier part of it, so the larger
    // end counts.
    if (bufDirty_) length = std::max(length, bufStart_ + bufLen_);
    return length;
}

bool RiffFile::ReadExact(void* buffer, size_t count) {
    return Read(buffer, count) == int64_t(count);
}

bool RiffFile::WriteLE32At(uint64_t position, uint32_t value) {
    uint8_t bytes[4];
    PutLE32(bytes, value);
    // Going through Write keeps the patch in order with bytes still buffered. The position is put
    // back on failure too.
    uint64_t saved = pos_;
    pos_ = position;
    bool ok = Write(bytes, 4) == 4;
    pos_ = saved;
    return ok;
}

// Searches forward from the current position, one header at a time. The chunk is overwritten only
// on a match; after a failure it still holds the wanted id, but the file stands where the search
// stopped, so seek back before searching again.
RiffError RiffFile::Descend(RiffChunk& chunk, const RiffChunk* parent, RiffFind find) {
    if (fd_ < 0) return RiffError::CannotRead;
    const FourCC wantedId = chunk.id;
    const FourCC wantedForm = chunk.formType;
    const uint64_t limit = parent ? parent->End() : std::numeric_limits<uint64_t>::max();
    for (;;) {
        // The first test keeps the unsigned subtraction from wrapping; 8 is the length of a chunk
        // header.
        if (pos_ > limit || limit - pos_ < 8) return RiffError::ChunkNotFound;
        uint8_t header[8];
        if (!ReadExact(header, 8)) return RiffError::ChunkNotFound;
        RiffChunk found;
        found.id = GetLE32(header);
        found.size = GetLE32(header + 4);
        found.dataOffset = pos_;
        const bool isForm = found.id == kFourCCRiff || found.id == kFourCCList;
        // A form shorter than its form type has none.
        bool hasForm = isForm && found.size >= 4 && found.dataOffset + 4 <= limit;
        if (hasForm) {
            uint8_t type[4];
            if (!ReadExact(type, 4)) return RiffError::ChunkNotFound;
            found.formType = GetLE32(type);
        }
        bool match = false;
        switch (find) {
        case RiffFind::Any: match = true; break;
        case RiffFind::Chunk: match = found.id == wantedId; break;
        case RiffFind::Riff: match = found.id == kFourCCRiff && hasForm && found.formType == wantedForm; break;
        case RiffFind::List: match = found.id == kFourCCList && hasForm && found.formType == wantedForm; break;
        }
        if (match) {
            chunk = found;
            pos_ = found.dataOffset + (hasForm ? 4 : 0);
            return RiffError::None;
        }
        // Counted from the data offset, not from pos_, because the form type may already have been
        // read. Data at 20 with size 5 puts the next header at 26.
        pos_ = found.dataOffset + found.size + (found.size & 1);
    }
}

RiffError RiffFile::Ascend(RiffChunk& chunk) {
    if (fd_ < 0) return RiffError::CannotSeek;
    if (chunk.created) {
        if (pos_ < chunk.dataOffset) return RiffError::CannotSeek;
        // The size comes from the current position, so the file must stand at the end of the
        // chunk's data when a created chunk is ascended.
        uint64_t size = pos_ - chunk.dataOffset;
        if (size > std::numeric_limits<uint32_t>::max()) return RiffError::CannotWrite;
        if (uint32_t(size) != chunk.size) {
            // The size field is the four bytes just before the data. When CreateChunk was already
            // given the right size, the header is not touched again.
            if (chunk.dataOffset < 4 || !WriteLE32At(chunk.dataOffset - 4, uint32_t(size)))
                return RiffError::CannotWrite;
            chunk.size = uint32_t(size);
        }
        if (size & 1) {
            const uint8_t pad = 0;
            if (Write(&pad, 1) != 1) return RiffError::CannotWrite;
        }
    }
    // A chunk that was descended into is left this way too, however much of it was read.
    pos_ = chunk.End() + (chunk.size & 1);
    return RiffError::None;
}

RiffError RiffFile::CreateChunk(RiffChunk& chunk, RiffCreate what) {
    if (fd_ < 0) return RiffError::CannotWrite;
    uint8_t header[12];
    size_t length = 8;
    if (what == RiffCreate::Riff) chunk.id = kFourCCRiff;
    if (what == RiffCreate::List) chunk.id = kFourCCList;
    PutLE32(header, chunk.id);
    PutLE32(header + 4, chunk.size);
    if (what != RiffCreate::Chunk) {
        PutLE32(header + 8, chunk.formType);
        length = 12;
    }
    // Taken before Write moves pos_. The form type counts as data, so a form with nothing else in
    // it ends with size 4.
    chunk.dataOffset = pos_ + 8;
    if (Write(header, length) != int64_t(length)) return RiffError::CannotWrite;
    chunk.created = true;
    return RiffError::None;
}

}  // namespace orv::win

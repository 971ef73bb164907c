// Positioned reads and writes of the image file. The file holds one session,
// so a disc position (a block number of the disc times 2048) is turned into
// a file position by taking off the session offset.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ostream>

#include "tools/kelpra/boot_tool.h"

namespace kelpra {
namespace {

// Transfers the whole buffer unless the file ends or fails first.
template <typename Buf, typename Op>
size_t TransferAll(Op op, int fd, Buf* buf, size_t length, int64_t pos) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = op(fd, buf + done, length - done, static_cast<off_t>(pos + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

BootTool::BootTool(std::vector<std::string> args, std::istream& in, std::ostream& out)
    : args_(std::move(args)), in_(in), out_(out) {}

BootTool::~BootTool() {
  if (fd_ >= 0) ::close(fd_);
}

void BootTool::Print(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n > 0) {
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    out_.write(text.data(), n);
  }
  va_end(ap);
  out_.flush();
}

void BootTool::OpenImage(const std::string& path, bool forWriting) {
  // Verifying only reads, so a read-only image can be verified; the make
  // mode opens the image again for writing once it knows it will write.
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd_ < 0) {
    Print("\n*Error - can't open ISO image file -- '%s' !\n", path.c_str());
    Exit(1);
  }
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  imageSize_ = end < 0 ? 0 : end;
  filePos_ = imageSize_;
}

void BootTool::ReadAt(int64_t discPos, std::span<uint8_t> buf, const char* label) {
  const int64_t filePos = discPos - s_.sessionOffset;
  if (filePos < 0 || filePos > imageSize_) {
    Print("\n*Error - Seek out of range(%s) !", label);
    Print("\n         If Multi sessioned, use -M option.\n");
    Exit(1);
  }
  filePos_ = filePos;
  const size_t got = TransferAll(::pread, fd_, buf.data(), buf.size(), filePos);
  filePos_ += static_cast<int64_t>(got);
  if (got != buf.size()) {
    Print("\n*Error - Read(%s) !\n", label);
    Exit(1);
  }
}

bool BootTool::ReadOn(std::span<uint8_t> buf) {
  const size_t got = TransferAll(::pread, fd_, buf.data(), buf.size(), filePos_);
  filePos_ += static_cast<int64_t>(got);
  return got == buf.size();
}

void BootTool::CheckWriteRange(int64_t discPos, size_t length, const char* label) {
  // The image never grows: a write must end inside the file.
  const int64_t filePos = discPos - s_.sessionOffset;
  if (filePos < 0 || filePos + static_cast<int64_t>(length) > imageSize_) {
    Print("\n*Error - Seek out of range(%s) !\n", label);
    Exit(1);
  }
}

void BootTool::WriteAt(int64_t discPos, std::span<const uint8_t> buf, const char* label) {
  CheckWriteRange(discPos, buf.size(), label);
  const int64_t filePos = discPos - s_.sessionOffset;
  filePos_ = filePos;
  const size_t put = TransferAll(::pwrite, fd_, buf.data(), buf.size(), filePos);
  filePos_ += static_cast<int64_t>(put);
  if (put != buf.size()) {
    Print("\n*Error - Write(%s) !\n", label);
    Exit(1);
  }
}

}  // namespace kelpra

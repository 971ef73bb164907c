// Packing and unpacking the saved image container.
#include "engine/image/container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/image/db_bytes.h"

using namespace vcddb;

namespace {

// Saved in this order; the El Torito record only when the image has one.
constexpr VcdTempId kSectionOrder[] = {kTempRecords, kTempIndex, kTempSpace, kTempTable, kTempElTorito};
constexpr uint32_t kRequiredSections = 4;
constexpr uint32_t kMaxSections = 5;
constexpr uint8_t kHead[kContainerHeadSize] = {'I', 'I', 'I', 'I', 'I', 'I', 'I', 'I',
                                               'i', 'i', 'i', 'i', 0,   0,   0,   0};

struct Section {
    VcdTempId id;
    uint64_t position;
    uint64_t size;
};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int fd_;
};

// All n bytes at `at` through pread or pwrite, resumed after a short
// transfer; false on an error or at the end of the file.
template <typename Byte, typename Call>
bool TransferAll(int fd, Byte* p, size_t n, uint64_t at, Call call) {
    while (n) {
        ssize_t done = call(fd, p, n, off_t(at));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= size_t(done);
        at += uint64_t(done);
    }
    return true;
}
bool WriteAll(int fd, const uint8_t* p, size_t n, uint64_t at) { return TransferAll(fd, p, n, at, pwrite); }
bool ReadAll(int fd, uint8_t* p, size_t n, uint64_t at) { return TransferAll(fd, p, n, at, pread); }

// Copies `size` bytes from one file position to another, one buffer at a
// time; any short read or write fails the copy.
bool CopyRange(int from, uint64_t fromAt, int to, uint64_t toAt, uint64_t size) {
    std::vector<uint8_t> buffer(kContainerCopyBuffer);
    while (size) {
        size_t piece = size_t(std::min<uint64_t>(size, buffer.size()));
        if (!ReadAll(from, buffer.data(), piece, fromAt) || !WriteAll(to, buffer.data(), piece, toAt))
            return false;
        fromAt += piece;
        toAt += piece;
        size -= piece;
    }
    return true;
}

// A new file beside the container, to be renamed over it when complete.
int CreateBeside(const std::string& path, std::string& made) {
    for (unsigned n = 0; n < 256; ++n) {
        char suffix[24];
        snprintf(suffix, sizeof suffix, ".~%x~%02x", unsigned(getpid()), n);
        made = path + suffix;
        int fd = open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteSections(int out, const VcdTempFiles& temp) {
    // The El Torito file always exists (the names are reserved by creating
    // all seven); it is a section only when the record was written into it.
    struct stat st {};
    const std::string& eltorito = temp.path[kTempElTorito];
    uint32_t count = stat(eltorito.c_str(), &st) == 0 && st.st_size > 0 ? kMaxSections : kRequiredSections;

    uint8_t head[kContainerDirOffset] = {};
    memcpy(head, kHead, sizeof kHead);
    PutLE32(head + kContainerHeadSize, count);
    std::vector<uint8_t> directory(count * kContainerDirEntrySize, 0);
    if (!WriteAll(out, head, sizeof head, 0) ||
        !WriteAll(out, directory.data(), directory.size(), kContainerDirOffset))
        return false;

    uint64_t end = kContainerDirOffset + directory.size();
    for (uint32_t i = 0; i < count; ++i) {
        VcdTempId id = kSectionOrder[i];
        Fd in(open(temp.path[id].c_str(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0) return false;
        off_t size = lseek(in.get(), 0, SEEK_END);
        // Positions and sizes are 32-bit in the directory.
        if (size < 0 || end + uint64_t(size) > UINT32_MAX) return false;
        uint8_t entry[kContainerDirEntrySize] = {};
        PutLE32(entry, VcdContainerTag(id));
        PutLE32(entry + 8, uint32_t(end));
        PutLE32(entry + 12, uint32_t(size));
        if (!WriteAll(out, entry, sizeof entry, kContainerDirOffset + i * kContainerDirEntrySize) ||
            !CopyRange(in.get(), 0, out, end, uint64_t(size)))
            return false;
        end += uint64_t(size);
    }
    return true;
}

// Reads and checks the directory against the file it came from.
int ReadDirectory(int fd, std::vector<Section>& sections) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return kContainerNoFiles;
    uint64_t fileSize = uint64_t(st.st_size);
    uint8_t head[kContainerDirOffset];
    if (!ReadAll(fd, head, sizeof head, 0) || memcmp(head, kHead, sizeof kHead) != 0) return kContainerBadFile;
    uint32_t count = GetLE32(head + kContainerHeadSize);
    if (count != kRequiredSections && count != kMaxSections) return kContainerBadFile;

    uint8_t directory[kMaxSections * kContainerDirEntrySize];
    uint64_t dirEnd = kContainerDirOffset + uint64_t(count) * kContainerDirEntrySize;
    if (!ReadAll(fd, directory, count * kContainerDirEntrySize, kContainerDirOffset)) return kContainerBadFile;

    bool seen[kVcdTempCount] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = directory + i * kContainerDirEntrySize;
        uint32_t tag = GetLE32(e);
        Section s{kTempLayoutM, GetLE32(e + 8), GetLE32(e + 12)};
        for (VcdTempId id : kSectionOrder)
            if (VcdContainerTag(id) == tag) s.id = id;
        // Each known section once; the El Torito record only as the fifth.
        if (s.id == kTempLayoutM || seen[s.id] || (s.id == kTempElTorito) != (count == kMaxSections && i == 4) ||
            s.position < dirEnd || s.position + s.size > fileSize)
            return kContainerBadFile;
        seen[s.id] = true;
        sections.push_back(s);
    }
    // Sections lie one after another; overlapping ones describe no file we wrote.
    std::vector<Section> byPosition = sections;
    std::sort(byPosition.begin(), byPosition.end(),
              [](const Section& a, const Section& b) { return a.position < b.position; });
    for (size_t i = 1; i < byPosition.size(); ++i)
        if (byPosition[i - 1].position + byPosition[i - 1].size > byPosition[i].position) return kContainerBadFile;
    return kContainerOk;
}

}  // namespace

uint32_t VcdContainerTag(VcdTempId id) {
    switch (id) {
        case kTempRecords: return 0;
        case kTempIndex: return 1;
        case kTempSpace: return 2;
        case kTempTable: return 3;
        case kTempElTorito: return kContainerTagElTorito;
        default: return ~0u;
    }
}

bool VcdSaveContainer(const char* containerPath, const VcdTempFiles& temp) {
    if (temp.number < 0) return false;
    std::string made;
    Fd out(CreateBeside(containerPath, made));
    if (out.get() < 0) return false;
    bool ok = WriteSections(out.get(), temp);
    ok = out.Close() && ok;
    ok = ok && rename(made.c_str(), containerPath) == 0;
    if (!ok) unlink(made.c_str());
    return ok;
}

int VcdOpenContainer(const char* containerPath, VcdTempFiles& temp) {
    temp = VcdTempFiles{};
    Fd in(open(containerPath, O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return kContainerNoFiles;
    std::vector<Section> sections;
    if (int r = ReadDirectory(in.get(), sections)) return r;

    VcdTempFiles picked;
    if (!VcdPickTempNames(picked, containerPath)) return kContainerNoFiles;
    for (const Section& s : sections) {
        Fd out(open(picked.path[s.id].c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        bool ok = out.get() >= 0 && CopyRange(in.get(), s.position, out.get(), 0, s.size);
        if (!out.Close() || !ok) {
            VcdRemoveTempFiles(picked);
            return kContainerNoFiles;
        }
    }
    temp = picked;
    return kContainerOk;
}

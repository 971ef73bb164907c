// ISO images in, flat images out, the shared output file, and the choice of
// loader by the name of the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/hblx/emu/medium_file_out.h"
#include "platform/hblx/emu/medium_io.h"

namespace hblx {

// The temporary file lies in the folder of the target, since a rename replaces a file in one step
// only within one file system.
Result<FileOut> FileOut::Create(const std::string& path) {
    std::string temp = path + ".partXXXXXX";
    // mkostemp writes the chosen name over the six X characters, so temp holds the real name from
    // here on.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Fail(path + ": " + std::strerror(errno));
    fchmod(fd, 0644);  // what a plain new file gets, not the private mode of a temporary one
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(temp.c_str());
        return Fail(path + ": " + std::strerror(errno));
    }
    return FileOut(f, path, std::move(temp));
}

// The stream is null after a move or a Commit, so only an abandoned output is closed and deleted
// here.
FileOut::~FileOut() {
    if (f_) {
        std::fclose(f_);
        unlink(temp_.c_str());
    }
}

// The first failure sticks: later calls write nothing and return false. An empty span just returns
// the state so far.
bool FileOut::Write(std::span<const uint8_t> bytes) {
    if (!failed_ && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) failed_ = true;
    return !failed_;
}

// To be called once, as it gives up the stream. Data is flushed to the system, then to the disk,
// before the rename makes it visible under the target's name.
Status FileOut::Commit() {
    std::FILE* f = std::exchange(f_, nullptr);
    bool ok = !failed_ && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    // fclose stands first so that it runs even when an earlier step has failed.
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp_.c_str(), path_.c_str()) == 0) return Status::Ok();
    int err = errno ? errno : EIO;
    unlink(temp_.c_str());
    return Fail(path_ + ": " + std::strerror(err));
}

Result<Medium> LoadIso(const std::string& path) {
    auto file = SectorFile::Open(path);
    if (!file) return Fail(file.error());
    uint64_t size = file.value()->size();
    if (size == 0 || size % kUserSector) return Fail(path + ": an ISO image must be whole sectors of 2,048 bytes");
    // Bounding the block count here also makes the cast to int32 below exact.
    if (size / kUserSector > uint64_t(Medium::kDefaultCapacity) * 2) return Fail(path + ": too large for a CD");
    int32_t blocks = int32_t(size / kUserSector);
    Medium m;
    m.capacity = std::max(Medium::kDefaultCapacity, blocks);
    m.sessions.push_back(MediumSession{1, 0x00, blocks, true});
    MediumTrack t;
    t.end = blocks;
    m.tracks.push_back(t);
    m.AddExtent({0, uint32_t(blocks), Medium::Layout::Mode1User, file.value(), 0});
    return m;
}

Result<Medium> LoadMediumPath(const std::string& path) {
    // Without a dot rfind gives npos, which min turns into the length of the path. The extension
    // is then empty and no loader matches.
    std::string ext = path.substr(std::min(path.size(), path.rfind('.')));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".iso") return LoadIso(path);
    if (ext == ".cue") return LoadCue(path);
    if (ext == ".orvmedium") return LoadMediumFile(path);
    return Fail(path + ": a medium is a .iso, .cue or .orvmedium file");
}

Status ExportFlat(const Medium& medium, const std::string& path) {
    int32_t end = 0;
    for (const MediumTrack& t : medium.tracks)
        if (!t.audio()) end = std::max(end, t.end);
    if (end == 0) return Fail(path + ": the medium has no data track to export");
    auto out = FileOut::Create(path);
    if (!out) return Fail(out.error());
    std::array<uint8_t, kRawSector> raw;
    static const std::array<uint8_t, kUserSector> kZeros{};
    for (int32_t a = 0; a < end; ++a) {
        const MediumTrack* t = medium.TrackAt(a);
        std::span<const uint8_t> user = kZeros;
        // User data follows 12 bytes of sync and 4 of header, and in the other data modes an
        // 8-byte sub-header too. Audio, gaps and unreadable sectors stay zeros, so later sectors
        // keep their offsets.
        if (t && !t->audio() && medium.ReadRaw(a, raw))
            user = std::span<const uint8_t>(raw).subspan(t->mode == TrackMode::Mode1 ? 16 : 24, kUserSector);
        if (!out.value().Write(user)) break;
    }
    return out.value().Commit();
}

}  // namespace hblx

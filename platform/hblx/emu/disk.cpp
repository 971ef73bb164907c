/*
 * Emulates a disk by turning block addresses into byte offsets of one open file. MakeDisk checks
 * the spec, opens the image or makes a temporary file, and hands the descriptor to a Disk, which
 * closes it at the end. Execute lets the unit state answer first, then decodes the CDB; reads and
 * writes check their range and share Move, which does the file transfer and settles the final
 * status.
 */
#include "platform/hblx/emu/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/hblx/emu/bytes.h"
#include "platform/hblx/emu/inquiry.h"
#include "platform/hblx/emu/scsi_opcodes.h"
#include "platform/hblx/emu/unit_state.h"

namespace hblx {
namespace {

constexpr uint64_t kDefaultBlocks = 2097152;  // 1 GiB, sparse
constexpr uint64_t kMaxBlocks = 0x100000000ull;  // READ CAPACITY(10) reach

using namespace op;

class Disk final : public EmuDevice {
public:
    Disk(int fd, uint64_t blocks, InquiryIdentity id, bool writable)
        : fd_(fd), blocks_(blocks), id_(std::move(id)), writable_(writable) {}
    ~Disk() override { close(fd_); }

    EmuResult Execute(const EmuCommand& cmd, const CancelSignal&) override {
        // A result from the gate ends the command here, before its opcode is decoded.
        if (auto gate = unit_.Gate(cmd)) return *gate;
        switch (cmd.opcode()) {
        case kTestUnitReady: return EmuResult{};
        case kRequestSense: return unit_.AnswerRequestSense(cmd);
        case kInquiry: return AnswerInquiry(cmd, id_);
        case kReadCapacity: return ReadCapacity(cmd);
        case kRead6: {
            uint32_t count = GetU8(cmd.cdb, 4);
            // The mask keeps the 21-bit LBA and drops the top three bits of byte 1. In the 6-byte
            // commands a count of 0 stands for 256 blocks.
            return Read(cmd, GetBE24(cmd.cdb, 1) & 0x1FFFFF, count ? count : 256);
        }
        // Unlike READ(6), a count of 0 stays 0 here: nothing moves and the command completes.
        case kRead10: return Read(cmd, GetBE32(cmd.cdb, 2), GetBE16(cmd.cdb, 7));
        case kWrite6: {
            uint32_t count = GetU8(cmd.cdb, 4);
            return Write(cmd, GetBE24(cmd.cdb, 1) & 0x1FFFFF, count ? count : 256);
        }
        case kWrite10: return Write(cmd, GetBE32(cmd.cdb, 2), GetBE16(cmd.cdb, 7));
        default: return EmuResult::Check(sense::kInvalidOpcode);
        }
    }

private:
    EmuResult ReadCapacity(const EmuCommand& cmd) {
        // PMI and a nonzero LBA ask for something this disk does not keep.
        if (GetU8(cmd.cdb, 8) & 0x01 || GetBE32(cmd.cdb, 2) != 0)
            return EmuResult::Check(sense::kInvalidFieldInCdb);
        uint8_t data[8];
        // The first field is the last LBA, not the number of blocks: a disk of 2097152 blocks
        // answers 2097151. With kMaxBlocks the last LBA is 0xFFFFFFFF, which still fits the field.
        ByteWriter(data).PutBE32(uint32_t(blocks_ - 1)).PutBE32(kDiskBlockSize);
        EmuResult r;
        PutDataIn(cmd, r, data);
        return r;
    }

    EmuResult Read(const EmuCommand& cmd, uint64_t lba, uint32_t count) {
        // The sum is taken in 64 bits, so an LBA near 0xFFFFFFFF cannot wrap. On 100 blocks, LBA
        // 99 with count 1 passes and count 2 is refused.
        if (lba + count > blocks_) return EmuResult::Check(sense::kLbaOutOfRange);
        // A buffer smaller than the blocks asked for is filled to its end, even in the middle of a
        // block; Move then reports the data run.
        size_t n = size_t(std::min<uint64_t>(uint64_t(count) * kDiskBlockSize, cmd.dataIn.size()));
        return Move(count, n, sense::kUnrecoveredReadError,
                    [&](size_t done) { return pread(fd_, cmd.dataIn.data() + done, n - done, Offset(lba, done)); });
    }

    // Takes the blocks the data phase brings, as many as were sent.
    EmuResult Write(const EmuCommand& cmd, uint64_t lba, uint32_t count) {
        // The range is checked before write protection, so a write past the end of a protected
        // image reports the LBA.
        if (lba + count > blocks_) return EmuResult::Check(sense::kLbaOutOfRange);
        if (!writable_) return EmuResult::Check(sense::kWriteProtected);
        size_t n = size_t(std::min<uint64_t>(uint64_t(count) * kDiskBlockSize, cmd.dataOut.size()));
        // Part of a block is never written. With 3 blocks asked for and 1300 bytes sent, 1024 are
        // written and the block ends with a data run.
        n -= n % kDiskBlockSize;
        return Move(count, n, sense::kWriteError,
                    [&](size_t done) { return pwrite(fd_, cmd.dataOut.data() + done, n - done, Offset(lba, done)); });
    }

    static off_t Offset(uint64_t lba, size_t done) { return off_t(lba * kDiskBlockSize + done); }

    // Moves n of the command's bytes through `io` (a pread or pwrite from a
    // byte count done); a data phase that could not hold the blocks asked
    // for is an over-run or under-run.
    template <class Io>
    static EmuResult Move(uint32_t count, size_t n, SenseCode failure, Io io) {
        size_t done = 0;
        while (done < n) {
            ssize_t moved = io(done);
            if (moved < 0 && errno == EINTR) continue;
            // A return of 0, such as a read past the end of an image that has shrunk, is a failure
            // too; otherwise the loop would never end. The check condition reports no bytes moved,
            // even if earlier pieces were.
            if (moved <= 0) return EmuResult::Check(failure);
            done += size_t(moved);
        }
        EmuResult r;
        r.transferred = uint32_t(n);
        if (n < uint64_t(count) * kDiskBlockSize) {
            r.requestStatus = HBLX_ERROR;
            r.hostStatus = HBLX_HOST_DATA_RUN;
        }
        return r;
    }

    int fd_;
    uint64_t blocks_;
    InquiryIdentity id_;
    bool writable_;
    UnitState unit_;
};

// Returns a descriptor the caller must close, or -1 with the reason in `error`.
int MakeTemporaryFile(uint64_t bytes, std::string& error) {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/orv-disk-XXXXXX";
    // mkostemp writes the chosen name over the X's in place, so later messages and the unlink use
    // the real name.
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = name + ": " + std::strerror(errno);
        return -1;
    }
    unlink(name.c_str());  // the device holds the only reference
    // Sets the size without writing data, so blocks not yet written read as zeros.
    if (ftruncate(fd, off_t(bytes)) != 0) {
        error = name + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

Result<std::unique_ptr<EmuDevice>> MakeDisk(const DeviceSpec& spec) {
    auto identity = IdentityFromSpec(spec, {0, false, "ORVEMU", "EMULATED DISK", "1.0"});  // direct-access device
    // The error already carries the file and line from spec.Fault, so it is passed on as it is.
    if (!identity) return Fail(identity.error());
    InquiryIdentity id = std::move(identity.value());

    const std::string* path = spec.Find("path");
    const std::string* blocksText = spec.Find("blocks");
    if (path && blocksText) return spec.Fault("blocks is the size of a temporary disk; an image given by path keeps its own size");

    int fd;
    uint64_t blocks;
    if (path) {
        fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return spec.Fault(*path + ": " + std::strerror(errno));
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return spec.Fault(*path + ": not a regular file");
        }
        // A partial block at the end is left out: 1300 bytes give 2 blocks. The cap keeps the last
        // LBA within 32 bits.
        blocks = std::min<uint64_t>(uint64_t(st.st_size) / kDiskBlockSize, kMaxBlocks);
        if (blocks == 0) {
            close(fd);
            return spec.Fault(*path + ": holds no whole block of 512 bytes");
        }
    } else {
        blocks = kDefaultBlocks;
        if (blocksText) {
            auto n = ParseNumber(*blocksText, kMaxBlocks);
            if (!n) return spec.Fault("blocks: " + n.error());
            if (n.value() == 0) return spec.Fault("blocks must be at least 1");
            blocks = n.value();
        }
        std::string error;
        fd = MakeTemporaryFile(blocks * kDiskBlockSize, error);
        if (fd < 0) return spec.Fault(error);
    }
    // The disk owns the descriptor from here on. Without a path it is the temporary file, which is
    // the writable case.
    return std::unique_ptr<EmuDevice>(std::make_unique<Disk>(fd, blocks, std::move(id), !path));
}

}  // namespace hblx

// Helpers for the tests of the SCSI interface library: a throwaway folder
// with a disk image, request blocks built like the engine's transport builds
// them, and waits on a block's status or eventfd.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/hblx/emu_control.h"
#include "platform/hblx/hblx32.h"

namespace hblx::testing {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "hblx-test-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::string Write(const std::string& name, const std::string& text) const {
        auto p = path_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

private:
    std::filesystem::path path_;
};

// Block i of the test image holds bytes (i * 7 + offset) & 0xFF, so that a
// read of the wrong block or a shifted read shows.
inline std::vector<uint8_t> ImagePattern(uint32_t blocks) {
    std::vector<uint8_t> data(size_t(blocks) * 512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i / 512) * 7 + i % 512);
    return data;
}

inline std::string WriteImage(const TempDir& dir, uint32_t blocks) {
    auto data = ImagePattern(blocks);
    return dir.Write("disk.img", std::string(data.begin(), data.end()));
}

inline uint8_t StatusOf(const HblxExecBlock& b) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(b.status)).load(std::memory_order_acquire);
}

// Polls as the transport's synchronous path does: yield until final.
inline uint8_t WaitFinal(const HblxExecBlock& b) {
    while (StatusOf(b) == HBLX_PENDING) std::this_thread::yield();
    return StatusOf(b);
}

inline HblxExecBlock MakeExec(std::initializer_list<uint8_t> cdb, uint8_t flags = 0, uint8_t* data = nullptr,
                              uint32_t length = 0, uint8_t adapter = 0, uint8_t target = 0, uint8_t lun = 0) {
    HblxExecBlock b;
    std::memset(&b, 0, sizeof b);
    b.command = HBLX_CMD_EXEC_SCSI;
    b.hostAdapter = adapter;
    b.flags = flags;
    b.target = target;
    b.lun = lun;
    b.dataLength = length;
    b.dataBuffer = data;
    b.senseLength = 14;
    b.cdbLength = uint8_t(cdb.size());
    std::copy(cdb.begin(), cdb.end(), b.cdb);
    return b;
}

inline HblxExecBlock Read10(uint32_t lba, uint16_t count, uint8_t* data, uint32_t length, uint8_t flags = 0,
                            uint8_t target = 0) {
    return MakeExec({0x28, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0,
                     uint8_t(count >> 8), uint8_t(count), 0},
                    uint8_t(flags | HBLX_FLAG_DATA_IN), data, length, 0, target);
}

// Sends a synchronous block and waits for its final status.
inline uint8_t RunSync(HblxExecBlock& b) {
    SendHBLX32Command(&b);
    return WaitFinal(b);
}

inline uint8_t Abort(HblxExecBlock& target, uint8_t adapter = 0) {
    HblxAbortBlock a;
    std::memset(&a, 0, sizeof a);
    a.command = HBLX_CMD_ABORT;
    a.hostAdapter = adapter;
    a.target = &target;
    return uint8_t(SendHBLX32Command(&a));
}

class EventFd {
public:
    EventFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~EventFd() { close(fd_); }
    uintptr_t handle() const { return uintptr_t(fd_); }
    // Blocks until signalled (the library's write is the only way out).
    uint64_t Wait() const {
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, -1) < 0) {}
        return Take();
    }
    // The count written since the last take, without waiting.
    uint64_t Take() const {
        uint64_t v = 0;
        return read(fd_, &v, sizeof v) == sizeof v ? v : 0;
    }

private:
    int fd_;
};

// A bus text with the test disk at adapter 0, target 0.
inline std::string DiskBus(const std::string& image, const std::string& extra = "") {
    return "[bus]\nadapters = 2\n\n[device]\ntarget = 0\ntype = disk\npath = " + image + "\n" + extra;
}

}  // namespace hblx::testing

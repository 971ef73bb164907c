#include "platform/hblx/sg_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>

namespace hblx {
namespace {

// Long enough for any command a drive may take (fixation, blanking); the
// transport aborts what it no longer waits for.
constexpr unsigned kKernelTimeoutMs = 2 * 60 * 60 * 1000;
// Any host status outside 0x11-0x14 reads as "completed with another error".
constexpr uint8_t kHostOtherFailure = 0x10;

// Host codes of the adapter drivers (DID_*) and midlayer codes (DRIVER_*).
enum : uint16_t {
    kDidOk = 0x00, kDidNoConnect = 0x01, kDidBusBusy = 0x02, kDidTimeOut = 0x03, kDidBadTarget = 0x04,
    kDidAbort = 0x05, kDidParity = 0x06, kDidError = 0x07, kDidReset = 0x08, kDidImmRetry = 0x0C,
    kDidRequeue = 0x0D, kDidTransportDisrupted = 0x0E,
};
enum : uint16_t { kDriverBusy = 0x01, kDriverTimeout = 0x06, kDriverSense = 0x08 };

EmuResult RequestStatus(uint8_t status) {
    EmuResult r;
    r.requestStatus = status;
    return r;
}

EmuResult Target(uint8_t status) {
    EmuResult r;
    r.requestStatus = HBLX_ERROR;
    r.targetStatus = status;
    return r;
}

class SgDevice final : public EmuDevice {
public:
    explicit SgDevice(int fd) : fd_(fd) {}
    ~SgDevice() override { close(fd_); }

    EmuResult Execute(const EmuCommand& cmd, const CancelSignal& cancel) override {
        if (orphaned_) {
            if (!WaitAnswer(cancel)) return EmuResult::Aborted();
            sg_io_hdr_t dropped{};
            dropped.interface_id = 'S';
            (void)!read(fd_, &dropped, sizeof dropped);
            orphaned_ = false;
        }
        size_t length = std::max(cmd.dataIn.size(), cmd.dataOut.size());
        if (bounce_.size() < length) bounce_.resize(length);
        if (!cmd.dataOut.empty()) std::memcpy(bounce_.data(), cmd.dataOut.data(), cmd.dataOut.size());
        std::memcpy(cdb_, cmd.cdb.data(), std::min(cmd.cdb.size(), sizeof cdb_));

        sg_io_hdr_t h{};
        h.interface_id = 'S';
        h.dxfer_direction = !cmd.dataIn.empty() ? SG_DXFER_FROM_DEV : !cmd.dataOut.empty() ? SG_DXFER_TO_DEV : SG_DXFER_NONE;
        h.cmd_len = uint8_t(std::min(cmd.cdb.size(), sizeof cdb_));
        h.cmdp = cdb_;
        h.mx_sb_len = sizeof sense_;
        h.sbp = sense_;
        h.dxfer_len = unsigned(length);
        h.dxferp = length ? bounce_.data() : nullptr;
        h.timeout = kKernelTimeoutMs;
        h.pack_id = ++packId_;
        if (write(fd_, &h, sizeof h) < 0) return MapSgErrno(errno);
        if (!WaitAnswer(cancel)) {
            orphaned_ = true;
            return EmuResult::Aborted();
        }
        if (read(fd_, &h, sizeof h) < 0) return MapSgErrno(errno);

        EmuResult r = MapSgAnswer({h.status, h.host_status, h.driver_status, sense_, h.sb_len_wr});
        if (!cmd.dataIn.empty()) {
            size_t moved = size_t(std::clamp(int64_t(h.dxfer_len) - h.resid, int64_t(0), int64_t(h.dxfer_len)));
            std::memcpy(cmd.dataIn.data(), bounce_.data(), moved);
            r.transferred = uint32_t(moved);
        } else if (!cmd.dataOut.empty()) {
            r.transferred = uint32_t(cmd.dataOut.size());
        }
        return r;
    }

private:
    // True when the kernel's answer is ready, false when the block was aborted.
    bool WaitAnswer(const CancelSignal& cancel) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {cancel.fd(), POLLIN, 0}};
        for (;;) {
            int n = poll(p, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return true;  // let the read report the fault
            if (p[0].revents) return true;
            if (p[1].revents) return false;
        }
    }

    int fd_;
    bool orphaned_ = false;
    int packId_ = 0;
    uint8_t cdb_[16] = {};
    uint8_t sense_[32] = {};
    std::vector<uint8_t> bounce_;
};

}  // namespace

EmuResult MapSgAnswer(const SgAnswer& a) {
    switch (a.hostStatus) {
    case kDidOk: break;
    case kDidNoConnect: return EmuResult::Host(HBLX_HOST_SELECTION_TIMEOUT);
    case kDidBusBusy:
    case kDidImmRetry:
    case kDidRequeue: return RequestStatus(HBLX_BUSY);
    case kDidTimeOut:
    case kDidAbort: return EmuResult::Aborted();
    case kDidBadTarget: return RequestStatus(HBLX_NO_DEVICE);
    case kDidParity: return EmuResult::Host(HBLX_HOST_PHASE_FAILURE);
    case kDidReset:
    case kDidTransportDisrupted: return EmuResult::Host(HBLX_HOST_BUS_FREE);
    case kDidError:
    default: return EmuResult::Host(kHostOtherFailure);
    }
    const uint16_t driver = a.driverStatus & 0x0F;
    if (driver == kDriverTimeout) return EmuResult::Aborted();
    if (driver == kDriverBusy) return RequestStatus(HBLX_BUSY);

    switch (a.status & 0xFE) {
    case 0x00:  // good
    case 0x04:  // condition met
    case 0x10:  // intermediate
    case 0x14:  // intermediate, condition met
        break;
    case 0x02: {  // check condition
        EmuResult r = Target(HBLX_TARGET_CHECK);
        if (a.sense) std::memcpy(r.sense.data(), a.sense, std::min(a.senseLength, r.sense.size()));
        return r;
    }
    case 0x08:  // busy
    case 0x28:  // task set full: try again later, as for busy
        return Target(HBLX_TARGET_BUSY);
    case 0x18: return Target(HBLX_TARGET_RESERVATION);
    case 0x40: return EmuResult::Aborted();  // task aborted
    default: return Target(a.status);
    }
    if (driver != 0 && driver != kDriverSense) return EmuResult::Host(kHostOtherFailure);
    return EmuResult{};
}

EmuResult MapSgErrno(int error) {
    switch (error) {
    case ENOMEM: return RequestStatus(HBLX_TOO_LARGE);
    case EBUSY:
    case EAGAIN: return RequestStatus(HBLX_BUSY);
    case EINVAL:
    case EFAULT: return RequestStatus(HBLX_INVALID_BLOCK);
    case ENODEV:
    case ENXIO: return RequestStatus(HBLX_NO_DEVICE);
    default: return EmuResult::Host(kHostOtherFailure);
    }
}

std::vector<SgPlacement> PlaceSgDevices(std::vector<SgId> found, unsigned firstAdapter, unsigned targets,
                                        std::vector<std::string>& left) {
    auto key = [](const SgId& d) { return std::tie(d.host, d.channel, d.id, d.lun); };
    std::sort(found.begin(), found.end(), [&](const SgId& a, const SgId& b) { return key(a) < key(b); });
    std::map<std::pair<int, int>, unsigned> adapters;
    std::vector<SgPlacement> placed;
    for (const SgId& d : found) {
        auto [it, added] = adapters.try_emplace({d.host, d.channel}, unsigned(firstAdapter + adapters.size()));
        unsigned adapter = it->second;
        if (adapter > 254) left.push_back(d.path + ": no host adapter number left");
        else if (d.id < 0 || unsigned(d.id) >= targets) left.push_back(d.path + ": SCSI id " + std::to_string(d.id) + " is beyond the bus's targets");
        else if (d.lun < 0 || d.lun > 7) left.push_back(d.path + ": LUN " + std::to_string(d.lun) + " is beyond 7");
        else placed.push_back({d.path, DeviceAddress{uint8_t(adapter), uint8_t(d.id), uint8_t(d.lun)}});
    }
    return placed;
}

static int OpenSg(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return -1;
    }
    int version = 0;
    if (ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 || version < 30000) {
        error = path + ": not a SCSI generic (sg) device";
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<SgId> ScanSgDevices(std::vector<std::string>& left) {
    std::vector<SgId> found;
    DIR* dir = opendir("/dev");
    if (!dir) return found;
    while (dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (name.size() < 3 || name.substr(0, 2) != "sg" ||
            !std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::string path = "/dev/" + std::string(name), error;
        int fd = OpenSg(path, error);
        if (fd < 0) {
            left.push_back(error);
            continue;
        }
        sg_scsi_id id{};
        if (ioctl(fd, SG_GET_SCSI_ID, &id) == 0)
            found.push_back({path, id.host_no, id.channel, id.scsi_id, id.lun});
        else
            left.push_back(path + ": SG_GET_SCSI_ID: " + std::strerror(errno));
        close(fd);
    }
    closedir(dir);
    return found;
}

Result<std::unique_ptr<EmuDevice>> OpenSgDevice(const std::string& path) {
    std::string error;
    int fd = OpenSg(path, error);
    if (fd < 0) return Fail(error);
    return std::unique_ptr<EmuDevice>(std::make_unique<SgDevice>(fd));
}

Result<std::unique_ptr<EmuDevice>> MakeSgDevice(const DeviceSpec& spec) {
    const std::string* path = spec.Find("path");
    if (!path) return spec.Fault("path is missing");
    auto device = OpenSgDevice(*path);
    if (!device) return spec.Fault(device.error());
    return device;
}

}  // namespace hblx

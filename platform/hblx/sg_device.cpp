#include "platform/hblx/sg_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <tuple>

namespace hblx {
namespace {

// Without a limit from the caller the kernel still ends a command some day;
// long enough for any command a drive may take (fixation, blanking).
constexpr unsigned kBackstopMs = 2 * 60 * 60 * 1000;
// Beyond the caller's own limit, so that the caller's abort comes first and
// the kernel's time-out only ends what the abort could not.
constexpr unsigned kKernelMarginMs = 5000;
// How long an abort waits, after the device reset, for the kernel to let go
// of the command; past it the command stays the device's until it ends.
constexpr int kAbandonWaitMs = 8000;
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

unsigned KernelTimeoutMs(uint32_t seconds) {
    if (seconds == 0) return kBackstopMs;
    return unsigned(std::min<uint64_t>(uint64_t(seconds) * 1000 + kKernelMarginMs, UINT32_MAX));
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class SgDevice final : public EmuDevice {
public:
    explicit SgDevice(int fd) : fd_(fd) {}
    ~SgDevice() override { close(fd_); }
    // The kernel's answer may take as long as the drive does.
    bool EndsAtOnce() const override { return false; }

    EmuResult Execute(const EmuCommand& cmd, const CancelSignal& cancel) override {
        if (orphaned_ && !Drain(cancel)) return EmuResult::Aborted();
        size_t length = std::max(cmd.dataIn.size(), cmd.dataOut.size());
        if (bounce_.size() < length) bounce_.resize(length);
        if (!cmd.dataOut.empty()) std::memcpy(bounce_.data(), cmd.dataOut.data(), cmd.dataOut.size());
        // What the device does not send reads as zero, never as an older answer.
        if (!cmd.dataIn.empty()) std::memset(bounce_.data(), 0, cmd.dataIn.size());
        std::memset(sense_, 0, sizeof sense_);

        sg_io_hdr_t h = Header(cmd.cdb, !cmd.dataIn.empty() ? SG_DXFER_FROM_DEV : !cmd.dataOut.empty() ? SG_DXFER_TO_DEV : SG_DXFER_NONE,
                               bounce_.data(), length, sense_, KernelTimeoutMs(cmd.timeoutSeconds));
        if (write(fd_, &h, sizeof h) < 0) return MapSgErrno(errno);
        deadline_ = NowMs() + h.timeout;
        if (!WaitAnswer(cancel)) {
            Abandon();
            return EmuResult::Aborted();
        }
        if (read(fd_, &h, sizeof h) < 0) return MapSgErrno(errno);

        EmuResult r = MapSgAnswer({h.status, h.host_status, h.driver_status, sense_, h.sb_len_wr});
        if (r.targetStatus == HBLX_TARGET_CHECK && !SgSenseUsable(sense_, h.sb_len_wr)) r = AskSense(cancel);
        const size_t moved = size_t(std::clamp(int64_t(h.dxfer_len) - h.resid, int64_t(0), int64_t(h.dxfer_len)));
        if (!cmd.dataIn.empty()) std::memcpy(cmd.dataIn.data(), bounce_.data(), moved);
        if (length) r.transferred = uint32_t(moved);
        return r;
    }

private:
    sg_io_hdr_t Header(std::span<const uint8_t> cdb, int direction, uint8_t* data, size_t length, uint8_t* sense,
                       unsigned timeoutMs) {
        std::memcpy(cdb_, cdb.data(), std::min(cdb.size(), sizeof cdb_));
        sg_io_hdr_t h{};
        h.interface_id = 'S';
        h.dxfer_direction = direction;
        h.cmd_len = uint8_t(std::min(cdb.size(), sizeof cdb_));
        h.cmdp = cdb_;
        h.mx_sb_len = sizeof sense_;
        h.sbp = sense;
        h.dxfer_len = unsigned(length);
        h.dxferp = length ? data : nullptr;
        h.timeout = timeoutMs;
        h.pack_id = ++packId_;
        return h;
    }

    // A check condition whose sense did not come with it: the device keeps
    // it for REQUEST SENSE. Without it there is nothing to tell the caller
    // but a failed transfer; zero sense would read as "no error".
    EmuResult AskSense(const CancelSignal& cancel) {
        static const uint8_t kRequestSense[6] = {0x03, 0, 0, 0, sizeof asked_, 0};
        std::memset(asked_, 0, sizeof asked_);
        uint8_t unused[32];
        sg_io_hdr_t h = Header(kRequestSense, SG_DXFER_FROM_DEV, asked_, sizeof asked_, unused, 10000);
        if (write(fd_, &h, sizeof h) < 0) return EmuResult::Host(kHostOtherFailure);
        deadline_ = NowMs() + h.timeout;
        if (!WaitAnswer(cancel)) {
            Abandon();
            return EmuResult::Aborted();
        }
        if (read(fd_, &h, sizeof h) < 0 || h.status != 0 || h.host_status != 0) return EmuResult::Host(kHostOtherFailure);
        const size_t got = size_t(std::clamp(int64_t(h.dxfer_len) - h.resid, int64_t(0), int64_t(sizeof asked_)));
        if (!SgSenseUsable(asked_, got)) return EmuResult::Host(kHostOtherFailure);
        EmuResult r = MapSgAnswer({0x02, 0, kDriverSense, asked_, got});
        if (r.senseCode() == SenseCode{}) return EmuResult::Host(kHostOtherFailure);
        return r;
    }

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

    // Takes the answer of an abandoned command when it comes within `ms`.
    bool TakeLate(int ms) {
        pollfd p{fd_, POLLIN, 0};
        int64_t end = NowMs() + ms;
        for (;;) {
            int n = poll(&p, 1, int(std::max<int64_t>(end - NowMs(), 0)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sg_io_hdr_t dropped{};
            dropped.interface_id = 'S';
            (void)!read(fd_, &dropped, sizeof dropped);
            orphaned_ = false;
            return true;
        }
    }

    // The caller gave up on the command: the kernel cannot abort one sg
    // command, so the device is reset, which ends what it still holds; the
    // kernel's time-out ends the rest. The device reports the reset as a unit
    // attention to the next command, as any reset.
    void Abandon() {
        orphaned_ = true;
        int level = SG_SCSI_RESET_DEVICE;
        (void)ioctl(fd_, SG_SCSI_RESET, &level);
        TakeLate(int(std::clamp<int64_t>(deadline_ - NowMs() + kKernelMarginMs, 0, kAbandonWaitMs)));
    }

    // Before the next command: the abandoned one must have ended.
    bool Drain(const CancelSignal& cancel) {
        if (!WaitAnswer(cancel)) return false;
        return TakeLate(0);
    }

    int fd_;
    bool orphaned_ = false;
    int64_t deadline_ = 0;
    int packId_ = 0;
    uint8_t cdb_[16] = {};
    uint8_t sense_[32] = {};
    uint8_t asked_[18] = {};
    std::vector<uint8_t> bounce_;
};

}  // namespace

bool SgSenseUsable(const uint8_t* sense, size_t length) {
    if (!sense || length < 2) return false;
    const uint8_t code = sense[0] & 0x7F;
    return code >= 0x70 && code <= 0x73;
}

std::array<uint8_t, 18> FixedFormatSense(const uint8_t* s, size_t n) {
    std::array<uint8_t, 18> f{};
    if (!SgSenseUsable(s, n)) return f;
    const uint8_t code = s[0] & 0x7F;
    if (code == 0x70 || code == 0x71) {
        std::memcpy(f.data(), s, std::min(n, f.size()));
        return f;
    }
    // Descriptor format: key, ASC and ASCQ in bytes 1-3, then descriptors
    // from byte 8 up to the additional length.
    auto at = [&](size_t i) -> uint8_t { return i < n ? s[i] : 0; };
    f[0] = code == 0x73 ? 0x71 : 0x70;
    f[2] = at(1) & 0x0F;
    f[7] = 10;
    f[12] = at(2);
    f[13] = at(3);
    const size_t end = std::min(n, size_t(8) + at(7));
    for (size_t d = 8; d + 2 <= end;) {
        const uint8_t type = s[d], len = s[d + 1];
        const size_t next = d + 2 + len;
        if (next > end) break;
        const uint8_t* p = s + d;
        switch (type) {
        case 0x00:  // information: the fixed form holds only 32 bits
        case 0x01:  // command-specific information
            if (len >= 0x0A && !(p[4] | p[5] | p[6] | p[7])) {
                std::memcpy(f.data() + (type == 0 ? 3 : 8), p + 8, 4);
                if (type == 0 && (p[2] & 0x80)) f[0] |= 0x80;
            }
            break;
        case 0x02:  // sense-key specific
            if (len >= 6) std::memcpy(f.data() + 15, p + 4, 3);
            break;
        case 0x04:  // stream commands: filemark, end of medium, ILI
        case 0x05:  // block commands: ILI
            if (len >= 2) f[2] |= p[3] & (type == 4 ? 0xE0 : 0x20);
            break;
        default: break;
        }
        d = next;
    }
    return f;
}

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
        auto fixed = FixedFormatSense(a.sense, a.senseLength);
        std::copy_n(fixed.begin(), r.sense.size(), r.sense.begin());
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
    return SgDeviceOn(fd);
}

std::unique_ptr<EmuDevice> SgDeviceOn(int fd) { return std::make_unique<SgDevice>(fd); }

Result<std::unique_ptr<EmuDevice>> MakeSgDevice(const DeviceSpec& spec) {
    const std::string* path = spec.Find("path");
    if (!path) return spec.Fault("path is missing");
    auto device = OpenSgDevice(*path);
    if (!device) return spec.Fault(device.error());
    return device;
}

}  // namespace hblx

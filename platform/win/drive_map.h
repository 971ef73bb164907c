// The program's CD drives under stable names, in place of drive letters.
//
// A drive is either a CD device of the SCSI bus (emulated or SG_IO, reached
// through the engine by its address) or a CD drive the kernel offers as
// /dev/sr* (reached through libcdio). Its name stands where the original
// had a drive root ("D:\"):
//   - a bus drive:    its address "H:T:L" (host adapter, target, LUN), e.g. "0:4:0";
//   - a kernel drive: its device path, e.g. "/dev/sr0".
// Names hold no blank, so a list line that begins with a name ("0:4:0 *",
// "0:4:0  GENERIC CD-ROM") leads back to its drive: the name is the text up
// to the first blank, as the original cut a drive text to its letter.
//
// The map answers the drive-letter questions: the drive at an address
// (the root of a reader or of the selected CD-Writer), and the address and
// product of a named drive. It holds no device open and reads nothing but
// what it is given (and sysfs, in ListKernelCdDrives).
// Not thread-safe; build it on the thread that uses it.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SourceDevice;

namespace orv::platform {

struct ScsiAddress {
    std::uint32_t hostAdapter = 0;
    std::uint32_t target = 0;
    std::uint32_t lun = 0;
    auto operator<=>(const ScsiAddress&) const = default;
};

// "H:T:L".
std::string ScsiAddressName(const ScsiAddress& a);
// The reverse of ScsiAddressName (decimal numbers only); nothing otherwise.
std::optional<ScsiAddress> ParseScsiAddressName(std::string_view name);

// A CD drive the kernel offers, as ListKernelCdDrives finds it.
struct KernelCdDrive {
    std::string device;   // "/dev/sr0"
    std::string vendor;   // trimmed
    std::string product;  // trimmed
};

struct CdDrive {
    std::string name;     // the stable name (see above)
    bool onBus = true;    // the engine's path; otherwise the kernel's
    ScsiAddress address;  // bus drives only
    std::string device;   // kernel drives only
    std::string vendor;   // trimmed
    std::string product;  // trimmed
    bool writer = false;  // the selected CD-Writer
    int scanIndex = -1;   // its entry in the scan the map was built from; -1 for kernel drives

    // The name, two blanks, vendor and product: what a drive list shows.
    std::string Label() const;
};

class DriveMap {
public:
    DriveMap() = default;
    // The CD devices of a scan (CD-ROM readers of any SCSI level and
    // recorders; hard disks are left out), then the kernel's drives. Bus
    // drives come in address order whatever order the scan found them in;
    // the drive at `writer` is marked as the CD-Writer.
    static DriveMap Build(const SourceDevice* scan, std::size_t count,
                          std::optional<ScsiAddress> writer,
                          const std::vector<KernelCdDrive>& kernel = {});

    const std::vector<CdDrive>& drives() const { return m_drives; }
    bool empty() const { return m_drives.empty(); }

    // The drive a name (or a list line beginning with one) stands for.
    const CdDrive* Find(std::string_view text) const;
    const CdDrive* FindAddress(const ScsiAddress& a) const;
    // The drive of a scan entry (a reader index of the program's tables).
    const CdDrive* FindScanIndex(int index) const;
    const CdDrive* Writer() const;

private:
    std::vector<CdDrive> m_drives;
};

// The name part of a drive text: up to the first blank.
std::string_view DriveNameOf(std::string_view text);

// The kernel's CD drives: /dev/srN for each block device "srN" under
// `sysRoot`/block, with the vendor and model of its SCSI device, in the
// order of N. Values are bounded and trimmed; unreadable ones are empty.
std::vector<KernelCdDrive> ListKernelCdDrives(const std::filesystem::path& sysRoot = "/sys",
                                              const std::filesystem::path& devRoot = "/dev");

}  // namespace orv::platform

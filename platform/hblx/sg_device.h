// Real devices through the Linux SCSI generic driver (/dev/sg*). Each command
// goes to the kernel with the asynchronous sg interface (write, then poll,
// then read), so that an abort can end the block at once. The kernel cannot
// abort one sg command: an abandoned command gets a device reset, and the
// kernel's own time-out, the caller's limit from the block plus a margin,
// ends it at the latest; its answer is collected and dropped before the next
// command is sent. Data moves through a buffer of the device's own, so that
// nothing reaches the caller's buffer after its block has ended.
//
// The answers reach the block as the emulated devices give them: sense in
// the fixed format (descriptor sense is converted), REQUEST SENSE asked when
// a check condition came without sense, and the bus's rule for a block
// transfer that moved less than asked.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/hblx/emu/device.h"
#include "platform/hblx/emu/device_entry.h"

namespace hblx {

// What the kernel answered for one command (fields of sg_io_hdr).
struct SgAnswer {
    uint8_t status = 0;        // SCSI status byte
    uint16_t hostStatus = 0;   // DID_* of the adapter driver
    uint16_t driverStatus = 0; // DRIVER_* of the midlayer
    const uint8_t* sense = nullptr;
    size_t senseLength = 0;    // sb_len_wr
};

// True when the bytes hold sense data of the fixed or descriptor format.
bool SgSenseUsable(const uint8_t* sense, size_t length);
// Sense data of either format in the fixed format that the block's sense
// area holds (SPC-3 4.5): all zero when the bytes hold none.
std::array<uint8_t, 18> FixedFormatSense(const uint8_t* sense, size_t length);
// The kernel's answer as the block's request, host and target status and
// sense (transferred is left to the caller).
EmuResult MapSgAnswer(const SgAnswer& answer);
// A failed write or read of the sg device, by errno.
EmuResult MapSgErrno(int error);

// One /dev/sg* device as SG_GET_SCSI_ID reports it.
struct SgId {
    std::string path;
    int host = 0;
    int channel = 0;
    int id = 0;
    int lun = 0;
};

struct SgPlacement {
    std::string path;
    DeviceAddress address;
};

// sg=auto: every kernel host and channel becomes a host adapter of its own,
// numbered from `firstAdapter` in the kernel's order; the SCSI id is the
// target and the LUN stays. Devices that do not fit the bus are listed in
// `left` with the reason.
std::vector<SgPlacement> PlaceSgDevices(std::vector<SgId> found, unsigned firstAdapter, unsigned targets,
                                        std::vector<std::string>& left);
// Every /dev/sg* this process can open; the others are listed in `left`.
std::vector<SgId> ScanSgDevices(std::vector<std::string>& left);

Result<std::unique_ptr<EmuDevice>> OpenSgDevice(const std::string& path);
// The device on a descriptor that answers as the sg driver does (written
// headers come back, finished, to read); it owns the descriptor.
std::unique_ptr<EmuDevice> SgDeviceOn(int fd);
// type = sg, path = /dev/sgN.
Result<std::unique_ptr<EmuDevice>> MakeSgDevice(const DeviceSpec& spec);

}  // namespace hblx

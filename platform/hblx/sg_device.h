// Real devices through the Linux SCSI generic driver (/dev/sg*). Each command
// goes to the kernel with the asynchronous sg interface (write, then poll,
// then read), so that an abort can end the block at once: the kernel's
// answer for an aborted command is collected and dropped before the next
// command is sent. Data moves through a buffer of the device's own, so that
// nothing reaches the caller's buffer after its block has ended. The kernel
// time-out is long; the engine's transport keeps its own time-outs.
#pragma once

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
// type = sg, path = /dev/sgN.
Result<std::unique_ptr<EmuDevice>> MakeSgDevice(const DeviceSpec& spec);

}  // namespace hblx

// An emulated direct-access disk of 512-byte blocks backed by a file: an
// existing file read as it is (write-protected), or a sparse temporary file
// that is gone when the device is. It answers INQUIRY, TEST UNIT READY,
// REQUEST SENSE, READ CAPACITY, READ(6), READ(10), WRITE(6) and WRITE(10);
// anything else is an invalid opcode.
#pragma once

#include <memory>

#include "platform/hblx/emu/device.h"
#include "platform/hblx/emu/device_entry.h"

namespace hblx {

constexpr uint32_t kDiskBlockSize = 512;
// Keys: path (existing image), blocks (size of the temporary file),
// vendor, product, revision.
Result<std::unique_ptr<EmuDevice>> MakeDisk(const DeviceSpec& spec);

}  // namespace hblx

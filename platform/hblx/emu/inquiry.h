// Standard INQUIRY data (SCSI-2 8.2.5): 36 bytes with the peripheral device
// type, SCSI-2 version and response format, and the identification strings
// padded with spaces (vendor 8 bytes, product 16, revision 4).
#pragma once

#include <string>
#include <vector>

#include "platform/hblx/emu/device.h"
#include "platform/hblx/emu/device_entry.h"

namespace hblx {

struct InquiryIdentity {
    uint8_t peripheralType = 0;
    bool removable = false;
    std::string vendor;
    std::string product;
    std::string revision;
};

constexpr size_t kVendorLength = 8;
constexpr size_t kProductLength = 16;
constexpr size_t kRevisionLength = 4;

std::vector<uint8_t> BuildInquiry(const InquiryIdentity& id);
// INQUIRY (0x12): the standard page cut to the allocation length; vital
// product data pages (EVPD) are not kept, so asking for one is refused.
EmuResult AnswerInquiry(const EmuCommand& cmd, const InquiryIdentity& id);

// The identity a bus file gives a device: `defaults`, with the vendor,
// product and revision keys in place of its strings where the spec has
// them. A string longer than its field or outside printable ASCII is an
// error that names the key, since a device cannot report it.
Result<InquiryIdentity> IdentityFromSpec(const DeviceSpec& spec, InquiryIdentity defaults);

}  // namespace hblx

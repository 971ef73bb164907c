/*
 * Builds the standard INQUIRY page from a device's identity and answers the command with it.
 * IdentityFromSpec checks the strings beforehand, so that those from the bus file fit their
 * fields.
 */
#include "platform/hblx/emu/inquiry.h"

#include "platform/hblx/emu/bytes.h"

namespace hblx {

std::vector<uint8_t> BuildInquiry(const InquiryIdentity& id) {
    std::vector<uint8_t> d(36);
    ByteWriter w(d);
    w.PutU8(id.peripheralType & 0x1F)     // 0: qualifier 0, device type
        .PutU8(id.removable ? 0x80 : 0)   // 1: RMB
        .PutU8(0x02)                      // 2: SCSI-2
        .PutU8(0x02)                      // 3: response data format 2
        .PutU8(uint8_t(d.size() - 5))     // 4: additional length
        .Skip(3)                          // 5-7: no optional features
        .PutPadded(id.vendor, kVendorLength)
        .PutPadded(id.product, kProductLength)
        .PutPadded(id.revision, kRevisionLength);
    return d;
}

EmuResult AnswerInquiry(const EmuCommand& cmd, const InquiryIdentity& id) {
    if (GetU8(cmd.cdb, 1) & 0x01 || GetU8(cmd.cdb, 2) != 0)
        return EmuResult::Check(sense::kInvalidFieldInCdb);
    // An allocation length of 5 returns just the first five bytes and still completes; byte 4
    // keeps telling the full length.
    return AnswerData(cmd, BuildInquiry(id), GetU8(cmd.cdb, 4));
}

// `id` is a copy, so the defaults of the caller stay as they were and a missing key leaves its
// default in place.
Result<InquiryIdentity> IdentityFromSpec(const DeviceSpec& spec, InquiryIdentity id) {
    struct Field {
        const char* key;
        size_t max;
        std::string* value;
    };
    for (const Field& f : {Field{"vendor", kVendorLength, &id.vendor}, Field{"product", kProductLength, &id.product},
                           Field{"revision", kRevisionLength, &id.revision}}) {
        const std::string* v = spec.Find(f.key);
        if (!v) continue;
        if (v->size() > f.max)
            return spec.Fault(std::string(f.key) + " is longer than " + std::to_string(f.max) + " characters");
        // Where char is signed, bytes above 0x7F are negative and fail the first test; where it is
        // unsigned, they fail the second.
        for (char c : *v)
            if (c < 0x20 || c > 0x7E) return spec.Fault(std::string(f.key) + " holds a character outside printable ASCII");
        *f.value = *v;
    }
    return id;
}

}  // namespace hblx

// The READ ELEMENT STATUS data of the SCSI medium-changer command set
// (SCSI-2 16.2.5, SMC-1 6.9) and the element address assignment page, in one
// place: the emulated changer writes its answers with these functions and
// the engine's changer driver reads them with them.
//
// The answer is an 8-byte header, then one page per element type, each an
// 8-byte page header and element descriptors of the length it states.
// Volume tags are not kept, so every descriptor has the 12 bytes below.
// All fields are big-endian.
//
//   header     0-1  first element address reported
//              2-3  number of elements available
//              4    reserved
//              5-7  byte count of the report available (the pages, header excluded)
//   page       0    element type code
//              1    bit 7 PVolTag, bit 6 AVolTag
//              2-3  element descriptor length
//              4    reserved
//              5-7  byte count of descriptor data available (this page)
//   descriptor 0-1  element address
//              2    bit 0 Full, bit 1 ImpExp, bit 2 Except, bit 3 Access,
//                   bit 4 ExEnab, bit 5 InEnab
//              3    reserved
//              4-5  ASC and ASCQ of an exception
//              6    data transfer elements: bit 5 IDValid, bit 4 LUValid, bits 0-2 LUN
//              7    data transfer elements: SCSI bus address (target)
//              8    reserved
//              9    bit 7 SValid, bit 6 Invert
//              10-11 source storage element address (valid with SValid)
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace element_status {

enum ElementType : uint8_t {
    kAllTypes = 0,
    kMediumTransport = 1,
    kStorage = 2,
    kImportExport = 3,
    kDataTransfer = 4,
};

constexpr size_t kHeaderSize = 8;
constexpr size_t kPageHeaderSize = 8;
constexpr size_t kDescriptorSize = 12;

// The element address assignment page (0x1D), as it follows the 4-byte
// header of a MODE SENSE(6) answer without block descriptors: page code,
// page length 18, then first address and number of each element type.
constexpr uint8_t kAssignmentPage = 0x1D;
constexpr uint8_t kAssignmentPageLength = 18;
constexpr size_t kModeHeaderSize = 4;
constexpr size_t kAssignmentAnswerSize = kModeHeaderSize + 2 + kAssignmentPageLength;  // 24

struct Range {
    uint16_t first = 0;
    uint16_t count = 0;
    bool Holds(uint32_t address) const { return address >= first && address < uint32_t(first) + count; }
};
struct Assignment {
    Range transport, storage, importExport, dataTransfer;
};

struct Descriptor {
    uint16_t address = 0;
    bool full = false;
    bool importExport = false;  // ImpExp: put in by an operator
    bool except = false;
    bool access = true;
    uint8_t asc = 0, ascq = 0;
    bool idValid = false, lunValid = false;  // data transfer elements
    uint8_t target = 0, lun = 0;
    bool sourceValid = false;
    uint16_t source = 0;
};

inline uint32_t GetBe16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t GetBe24(const uint8_t* p) { return uint32_t(p[0]) << 16 | GetBe16(p + 1); }
inline void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void PutBe24(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 16);
    PutBe16(p + 1, v);
}

// `out` holds kAssignmentAnswerSize bytes.
inline void PutAssignment(uint8_t* out, const Assignment& a) {
    for (size_t i = 0; i < kAssignmentAnswerSize; ++i) out[i] = 0;
    out[0] = uint8_t(kAssignmentAnswerSize - 1);  // mode data length
    uint8_t* page = out + kModeHeaderSize;
    page[0] = kAssignmentPage;
    page[1] = kAssignmentPageLength;
    const Range* ranges[] = {&a.transport, &a.storage, &a.importExport, &a.dataTransfer};
    for (size_t i = 0; i < 4; ++i) {
        PutBe16(page + 2 + 4 * i, ranges[i]->first);
        PutBe16(page + 4 + 4 * i, ranges[i]->count);
    }
}
// From a MODE SENSE(6) answer of `size` bytes (block descriptors, if the
// device sent any, skipped); false when it does not hold the whole page.
inline bool GetAssignment(const uint8_t* answer, size_t size, Assignment* out) {
    if (size < kModeHeaderSize) return false;
    const size_t at = kModeHeaderSize + answer[3];
    if (at + 2 + kAssignmentPageLength > size) return false;
    const uint8_t* page = answer + at;
    if ((page[0] & 0x3F) != kAssignmentPage || page[1] < kAssignmentPageLength - 2) return false;
    Range* ranges[] = {&out->transport, &out->storage, &out->importExport, &out->dataTransfer};
    for (size_t i = 0; i < 4; ++i) {
        ranges[i]->first = uint16_t(GetBe16(page + 2 + 4 * i));
        ranges[i]->count = uint16_t(GetBe16(page + 4 + 4 * i));
    }
    return true;
}

inline void PutHeader(uint8_t* out, uint16_t firstReported, uint16_t available, uint32_t reportBytes) {
    PutBe16(out, firstReported);
    PutBe16(out + 2, available);
    out[4] = 0;
    PutBe24(out + 5, reportBytes);
}
inline void PutPageHeader(uint8_t* out, uint8_t type, uint32_t descriptorBytes) {
    out[0] = type;
    out[1] = 0;  // no volume tags
    PutBe16(out + 2, kDescriptorSize);
    out[4] = 0;
    PutBe24(out + 5, descriptorBytes);
}
inline void PutDescriptor(uint8_t* out, const Descriptor& d) {
    for (size_t i = 0; i < kDescriptorSize; ++i) out[i] = 0;
    PutBe16(out, d.address);
    out[2] = uint8_t((d.full ? 0x01 : 0) | (d.importExport ? 0x02 : 0) | (d.except ? 0x04 : 0) |
                     (d.access ? 0x08 : 0));
    out[4] = d.asc;
    out[5] = d.ascq;
    out[6] = uint8_t((d.idValid ? 0x20 : 0) | (d.lunValid ? 0x10 : 0) | (d.lun & 0x07));
    out[7] = d.target;
    out[9] = d.sourceValid ? 0x80 : 0;
    PutBe16(out + 10, d.source);
}
inline Descriptor GetDescriptor(const uint8_t* in) {
    Descriptor d;
    d.address = uint16_t(GetBe16(in));
    d.full = in[2] & 0x01;
    d.importExport = in[2] & 0x02;
    d.except = in[2] & 0x04;
    d.access = in[2] & 0x08;
    d.asc = in[4];
    d.ascq = in[5];
    d.idValid = in[6] & 0x20;
    d.lunValid = in[6] & 0x10;
    d.lun = in[6] & 0x07;
    d.target = in[7];
    d.sourceValid = in[9] & 0x80;
    d.source = uint16_t(GetBe16(in + 10));
    return d;
}

// Calls visit(type, descriptor) for every whole descriptor of the answer
// that lies within both the `received` bytes and the byte counts the answer
// states of itself (a page's descriptors stop at its own count, the pages
// at the header's). A descriptor length below 12 ends the walk: such a
// page cannot hold the fields above. Answers the descriptors visited.
template <typename Visit>
size_t Walk(const uint8_t* answer, size_t received, Visit&& visit) {
    if (received < kHeaderSize) return 0;
    size_t end = kHeaderSize + GetBe24(answer + 5);
    if (end > received) end = received;
    size_t at = kHeaderSize, visited = 0;
    while (at + kPageHeaderSize <= end) {
        const uint8_t* page = answer + at;
        const uint8_t type = page[0] & 0x0F;
        const size_t length = GetBe16(page + 2);
        if (length < kDescriptorSize) break;
        size_t pageEnd = at + kPageHeaderSize + GetBe24(page + 5);
        if (pageEnd > end) pageEnd = end;
        at += kPageHeaderSize;
        for (; at + length <= pageEnd; at += length) {
            visit(type, GetDescriptor(answer + at));
            ++visited;
        }
        at = pageEnd;
    }
    return visited;
}

}  // namespace element_status

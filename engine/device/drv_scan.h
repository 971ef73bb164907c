// The bus walk that the recorder scan and the source-drive scan share:
// INQUIRY at every LUN of every target of every present host adapter, on a
// short-lived request of its own, with a visitor for each device that
// answers. Also the texts of an INQUIRY answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/device/scsi_transport.h"

// What the visitor says after a device.
enum class DrvScanNext { kNextLun, kNextTarget };

// `inquiry` holds `inquiryLength` bytes (the rest of the request's buffer is
// zero). The request may be used for further commands at the same address.
typedef std::function<DrvScanNext(ScsiRequest* request, const uint8_t* inquiry)> DrvScanVisitor;

// 4572 without the interface or a request, 220 + status x 256 when the
// adapters cannot be counted, 245 without memory; else 0. A device that
// does not answer the INQUIRY is passed over; one whose INQUIRY timed out
// also renews the transport.
EngineError DrvScanBuses(uint32_t inquiryLength, const DrvScanVisitor& visit);

// INQUIRY (6-byte 0x12) of `length` bytes into the request's buffer.
uint16_t DrvInquiry(ScsiRequest* request, uint8_t length);

// Copies bytes [from, from + count) of an INQUIRY answer as a terminated
// text into `out` of `size` bytes (blanks kept, cut at a zero byte).
void DrvInquiryText(char* out, size_t size, const uint8_t* inquiry, size_t from, size_t count);

// Copies a device's or driver's text of at most `sourceSize` bytes into
// `out` of `size` bytes: cut at the first zero byte or at size - 1, always
// terminated. A size of 0 writes nothing.
void DrvCopyText(char* out, size_t size, const char* source, size_t sourceSize);

// The shared bus walk.
#include "engine/device/drv_scan.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"

// Walks the SCSI bus with one reusable request, sending INQUIRY to address after address and
// handing successful answers to a visitor. DrvInquiry zeroes the whole buffer first, so a short
// answer leaves no bytes of the previous device behind. The visitor sees that same buffer, so it
// must copy out what it wants to keep; the text helpers do that with cutting and termination.
uint16_t DrvInquiry(ScsiRequest* request, uint8_t length) {
    std::memset(request->buffer, 0, static_cast<size_t>(request->bufferSize));
    uint8_t* cdb = DrvBeginCommand(request, 0x12, 6, length, kScsiDataIn);  // INQUIRY
    cdb[4] = length;                                                        // allocation length
    DrvExecute(request);
    return request->status;
}

// strnlen bounds the read, so the source needs no terminator: 8 bytes into a size of 5 give 4
// characters and a zero.
void DrvCopyText(char* out, size_t size, const char* source, size_t sourceSize) {
    if (!out || size == 0) return;
    size_t n = source ? strnlen(source, std::min(sourceSize, size - 1)) : 0;
    std::memcpy(out, source, n);
    out[n] = 0;
}

void DrvInquiryText(char* out, size_t size, const uint8_t* inquiry, size_t from, size_t count) {
    DrvCopyText(out, size, reinterpret_cast<const char*>(inquiry + from), count);
}

EngineError DrvScanBuses(uint32_t inquiryLength, const DrvScanVisitor& visit) {
    if (!ScsiLoadInterface()) return kErrScsiFailedInit;
    uint8_t present[8] = {};
    const uint16_t counted = ScsiCountAdapters(present);
    if (counted != kTsOk) return MakeEngineError(kErrScsi, counted);
    ScsiRequest request;
    EngineError error = DrvMakeRequest(&request, 100);
    if (error != kErrOk) return error;
    // The buffer made above holds 100 bytes, so a longer inquiryLength is cut to that.
    const uint8_t length = static_cast<uint8_t>(std::min<uint32_t>(inquiryLength, 100));
    for (uint32_t adapter = 0; adapter < 8; ++adapter) {
        if (!present[adapter]) continue;
        for (uint32_t target = 0; target < 8; ++target) {
            for (uint32_t lun = 0; lun < 8; ++lun) {
                DrvAddressRequest(&request, adapter, target, lun);
                const uint16_t status = DrvInquiry(&request, length);
                // A renewed request serves the addresses that follow; the timed-out one is still
                // skipped by the status check below.
                if (status == kTsTimeout && (error = ScsiRenewRequest(&request)) != kErrOk) {
                    DrvFreeRequest(&request);
                    return error;
                }
                if (status != kTsOk) continue;
                if (visit(&request, request.buffer) == DrvScanNext::kNextTarget) break;
            }
        }
    }
    DrvFreeRequest(&request);
    return kErrOk;
}

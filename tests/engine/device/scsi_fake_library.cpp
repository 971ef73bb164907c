// A stand-in SCSI interface library for the transport's load test: the two
// entry points by name, a support answer taken from $ORV_FAKE_HBLX_SUPPORT,
// and every execute block finished at once with good status.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "platform/hblx/hblx32.h"

extern "C" __attribute__((visibility("default"))) uint32_t GetHBLX32SupportInfo(void) {
    const char* answer = std::getenv("ORV_FAKE_HBLX_SUPPORT");
    return answer ? static_cast<uint32_t>(std::strtoul(answer, nullptr, 0)) : 0x0101;
}

extern "C" __attribute__((visibility("default"))) uint32_t SendHBLX32Command(void* block) {
    auto* head = static_cast<uint8_t*>(block);
    if (head[0] == HBLX_CMD_HA_INQUIRY) static_cast<HblxInquiryBlock*>(block)->adapterCount = 3;
    std::atomic_ref<uint8_t>(head[1]).store(HBLX_COMPLETE, std::memory_order_release);
    return HBLX_COMPLETE;
}

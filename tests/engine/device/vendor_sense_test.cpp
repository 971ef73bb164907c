// The sense maps of the Mitsumi and Matsushita drivers: the code by ASC,
// the ASCQ only where the map names it, the ASC in bits 16-23 and nothing
// in bits 24-31, an ASC the map does not list as 244.
#include <gtest/gtest.h>

#include <ios>

#include "engine/core/engine_error.h"
#include "engine/device/recorder_table.h"
#include "engine/device/scsi_transport.h"

namespace {

TEST(VendorSenseMaps, CodesByAscAndAscq) {
    const struct {
        const DriverOps* driver;
        uint16_t status;
        uint8_t asc, ascq;
        EngineError expected;
    } kCases[] = {
        {&MitsumiDriver, 0, 0, 0, 0},
        {&MitsumiDriver, 2, 0x80, 0x07, 0},
        {&MitsumiDriver, 2, 0xC5, 0x00, MakeEngineError(175, 0, 0xC5)},
        {&MitsumiDriver, 2, 0xC3, 0x00, MakeEngineError(178, 0, 0xC3)},
        {&MitsumiDriver, 2, 0xC3, 0x05, MakeEngineError(189, 0, 0xC3)},
        {&MitsumiDriver, 2, 0x28, 0x00, MakeEngineError(146, 0, 0x28)},  // medium changed: not ready
        {&MitsumiDriver, 2, 0x81, 0x00, MakeEngineError(244, 0, 0x81)},  // no illegal track number
        {&MitsumiDriver, 8, 0, 0, 8 * 256 + 220},
        {&MatsushitaDriver, 2, 0x53, 0x02, MakeEngineError(207, 0, 0x53)},
        {&MatsushitaDriver, 2, 0x53, 0x00, MakeEngineError(148, 0, 0x53)},
        {&MatsushitaDriver, 2, 0xC4, 0x00, MakeEngineError(178, 0, 0xC4)},
        {&MatsushitaDriver, 2, 0xC4, 0x01, MakeEngineError(189, 0, 0xC4)},
        {&MatsushitaDriver, 2, 0xD3, 0x00, MakeEngineError(185, 0, 0xD3)},
        {&MatsushitaDriver, 2, 0xCF, 0x11, MakeEngineError(247, 0, 0xCF)},
        {&MatsushitaDriver, 2, 0x80, 0x00, MakeEngineError(244, 0, 0x80)},
        {&MatsushitaDriver, 4, 0, 0, 4 * 256 + 220},
    };
    for (const auto& c : kCases) {
        ScsiRequest r{};
        r.status = c.status;
        r.sense[12] = c.asc;
        r.sense[13] = c.ascq;
        EXPECT_EQ(c.driver->DrvMapStatus(&r), c.expected)
            << (c.driver == &MitsumiDriver ? "Mitsumi " : "Matsushita ") << std::hex << int(c.asc) << "/" << int(c.ascq);
    }
}

}  // namespace

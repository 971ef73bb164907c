// JvcDriver against a scripted drive: the capabilities by product and
// firmware, the sense map by ASC alone, and the starts of a disc-at-once
// layout with the gaps before the tracks they lead to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/engine_error.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"
#include "engine/device/drv_track_table.h"
#include "engine/device/recorder_table.h"
#include "engine/device/sector_format.h"
#include "tests/engine/device/device_test_support.h"

namespace {

template <class T>
T V(T value) {
    return value;
}

class JvcTest : public DeviceTest {
protected:
    void TearDown() override {
        if (open_) JvcDriver.DrvClose();
        DeviceTest::TearDown();
    }
    EngineError Open(const std::string& product, const std::string& revision) {
        FakeScsiBus::Get().Clear();
        FakeScsiDevice& d = Add(6, FakeScsiDevice(5, "JVC", product, 2, revision));
        device_ = &d;
        d.FailNext(0x43, FakeReply::Check(5, 0x94), 100);  // nothing in a table of contents
        d.FailNext(0xC4, FakeReply::Check(5, 0xB5), 100);  // nothing in the program memory
        DriveIdentity identity{};
        identity.target = 6;
        if (open_) JvcDriver.DrvClose();
        const EngineError error = JvcDriver.DrvOpen(&identity);
        open_ = error == kErrOk;
        return error;
    }
    FakeScsiDevice* device_ = nullptr;
    bool open_ = false;
};

TEST_F(JvcTest, CapabilitiesFollowProductAndFirmware) {
    struct Case {
        const char* product;
        const char* revision;
        int32_t model;
        uint8_t atOnce, test;
        int32_t audio, writeSpeeds, readSpeeds;
    } cases[] = {
        {"WCD-ROM XR-W1001", "1.00", 30, 0, 0, 2, 1, 1},
        {"WCD-ROM XR-W1001", "J1.0", 31, 0, 1, 2, 1, 1},
        {"XR-W2001", "1.00", 32, 0, 1, 2, 3, 3},
        {"XR-W2001", "134A", 33, 1, 1, 2, 3, 3},
        {"XR-W2001", "2.00", 34, 1, 1, 3, 3, 3},
        {"XR-W2010", "1.00", 35, 1, 1, 3, 3, 11},
        {"RCD 4X4", "1.0B", 36, 1, 1, 3, 11, 11},
        {"RCD 4X4", "1.0A", 36, 0, 1, 3, 11, 11},
        {"CD-R50S-000", "1.1A", 36, 1, 1, 3, 11, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.revision);
        DriveCaps caps{};
        ASSERT_EQ(Open(c.product, c.revision), 0u);
        ASSERT_EQ(JvcDriver.DrvGetCapabilities(&caps), 0u);
        const DriveIdentity& id = caps.identity;
        EXPECT_EQ(V(id.modelCode), c.model);
        EXPECT_EQ(V(id.discAtOnce), c.atOnce);
        EXPECT_EQ(V(id.testWrite), c.test);
        EXPECT_EQ(V(id.audioCaps), c.audio);
        EXPECT_EQ(V(id.writeSpeeds), c.writeSpeeds);
        EXPECT_EQ(V(id.readSpeeds), c.readSpeeds);
        // The driver reads no ISRC or catalog number back, and says so.
        EXPECT_EQ(V(id.subcodeCaps), 0);
        EXPECT_EQ(DrvGap(id, 0, 1, 0), 225);  // audio after data, track at once
    }
}

TEST_F(JvcTest, SenseMapGoesByAscAlone) {
    ASSERT_EQ(Open("XR-W2010", "1.00"), 0u);
    struct Case {
        uint8_t asc, ascq;
        EngineError expected;
    } cases[] = {
        {0x00, 0x00, 0}, {0x8C, 0x12, 0}, {0xBA, 0x07, MakeEngineError(175, 0, 0xBA)},
        {0xC3, 0x00, MakeEngineError(168, 0, 0xC3)}, {0x94, 0x01, MakeEngineError(210, 0, 0x94)},
        {0xEE, 0x00, MakeEngineError(244, 0, 0xEE)},
    };
    for (const Case& c : cases) {
        ScsiRequest r{};
        r.status = 2;
        r.sense[12] = c.asc;
        r.sense[13] = c.ascq;
        EXPECT_EQ(JvcDriver.DrvMapStatus(&r), c.expected) << std::hex << int(c.asc);
    }
}

// The gap before a track at once lies before its start: audio after audio
// follows at once, data after audio 225 sectors later, and the starts the
// driver reports are where the tracks begin.
TEST_F(JvcTest, AtOnceStartsCountEachGapBeforeItsTrack) {
    ASSERT_EQ(Open("XR-W2010", "1.00"), 0u);
    TrackTableEntry table[3] = {};
    const int32_t types[3] = {kSectorAudio, kSectorAudio, kSectorMode1Data};
    for (int i = 0; i < 3; ++i) {
        table[i].sectorType = types[i];
        table[i].totalSectors = table[i].progressSectors = 300;
    }
    table[0].discAtOnce = 1;
    ASSERT_EQ(JvcDriver.DrvPrepareWrite(table, 3), 0u);
    EXPECT_EQ(V(table[0].startSector), 0);
    EXPECT_EQ(V(table[0].pregapSectors), 150);
    EXPECT_EQ(V(table[1].startSector), 300);
    EXPECT_EQ(V(table[1].pregapSectors), 0);
    EXPECT_EQ(V(table[2].startSector), 825);
    EXPECT_EQ(V(table[2].postgapSectors), 75);
    EXPECT_EQ(V(table[2].pregapSectors), 150);
}

}  // namespace

// RicohDriver against a scripted drive: the capabilities by product and
// firmware, the sense map, answers that claim more than they hold, the
// catalog and ISRC texts, the cue sheets of disc-at-once runs, and reads
// larger than the session's buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/device/drivers/ricoh.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"
#include "engine/device/recorder_table.h"
#include "engine/device/sector_format.h"
#include "tests/engine/device/device_test_support.h"

namespace {

template <class T>
T V(T value) {
    return value;
}

class RicohTest : public DeviceTest {
protected:
    static constexpr uint8_t kTarget = 2;
    void TearDown() override {
        if (open_) RicohDriver.DrvClose();
        DeviceTest::TearDown();
    }
    EngineError Open(const std::string& product, const std::string& revision = "1.00") {
        FakeScsiDevice& d = Add(kTarget, FakeScsiDevice(5, "RICOH", product, 2, revision));
        device_ = &d;
        // A blank recordable disc unless a test says otherwise.
        d.On(0x1A, [this](const FakeCommand& c) {
            std::vector<uint8_t> a(c.cdb[4], 0);
            a[1] = state_;
            return FakeReply::Data(a);
        });
        d.OnData(0xE2, {0, 0, 0, 0, 0, 0});
        for (uint8_t opcode : {0x15, 0xED}) d.On(opcode, [](const FakeCommand&) { return FakeReply{}; });
        DriveIdentity identity{};
        identity.target = kTarget;
        const EngineError error = RicohDriver.DrvOpen(&identity);
        open_ = error == kErrOk;
        return error;
    }
    // A 23-byte track information answer.
    static std::vector<uint8_t> TrackInfo(uint8_t count, int32_t start, int32_t length, uint8_t flags, uint8_t form) {
        std::vector<uint8_t> d(23, 0);
        d[0] = 0x14;
        d[1] = count;
        DrvPutBe32(d.data() + 2, uint32_t(start));
        DrvPutBe32(d.data() + 6, uint32_t(length));
        d[10] = flags;
        d[11] = form;
        return d;
    }
    FakeScsiDevice* device_ = nullptr;
    uint8_t state_ = 0x88;  // a disc, recordable
    bool open_ = false;
};

TEST_F(RicohTest, CapabilitiesFollowProductAndFirmware) {
    struct Case {
        const char* product;
        const char* revision;
        int32_t model;
        uint8_t atOnce;
        int32_t writeSpeeds, readSpeeds, subcode;
    } cases[] = {
        {"RS1060C", "1.00", 81, 0, 2, 2, 0},
        {"CDR2000", "2.00", 81, 0, 2, 2, 0},
        {"RO-1420C", "0.9 ", 82, 1, 3, 11, 3},
        {"RO-1420C", "0.8 ", 82, 0, 3, 11, 3},
        {"CR-1420C", "1.00", 82, 1, 3, 11, 3},
        {"CD-R   PX-R24CS", "0.90", 82, 1, 3, 11, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.revision);
        ASSERT_EQ(Open(c.product, c.revision), 0u);
        const DriveIdentity& id = g_ricoh.caps.identity;
        EXPECT_EQ(V(id.modelCode), c.model);
        EXPECT_EQ(V(id.discAtOnce), c.atOnce);
        EXPECT_EQ(V(id.writeSpeeds), c.writeSpeeds);
        EXPECT_EQ(V(id.readSpeeds), c.readSpeeds);
        EXPECT_EQ(V(id.subcodeCaps), c.subcode);
        EXPECT_EQ(DrvGap(id, 0, 1, 0), 150);  // audio after data, track at once
        EXPECT_EQ(DrvGap(id, 1, 0, 1), 225);
        EXPECT_EQ(V(g_ricoh.caps.writerBufferBytes), 32768);
        RicohDriver.DrvClose();
        open_ = false;
        FakeScsiBus::Get().Clear();
    }
    EXPECT_EQ(Open("CDD2000"), kErrNotSupported);  // another family's product
}

TEST_F(RicohTest, SenseMapCarriesAscAndAscq) {
    ASSERT_EQ(Open("RO-1420C"), 0u);
    struct Case {
        uint16_t status;
        uint8_t asc, ascq;
        EngineError expected;
    } cases[] = {
        {0, 0, 0, 0},
        {2, 0x00, 0x00, 0},
        {2, 0xB5, 0x00, 0},
        {2, 0xAD, 0x00, MakeEngineError(175, 0, 0xAD)},
        {2, 0x09, 0x82, MakeEngineError(142, 0, 0x09, 0x82)},
        {2, 0x57, 0xA2, MakeEngineError(174, 0, 0x57, 0xA2)},
        {2, 0x57, 0x85, MakeEngineError(244, 0, 0x57, 0x85)},  // a pair the map does not name
        {2, 0xC2, 0x17, MakeEngineError(143, 0, 0xC2, 0x17)},
        {2, 0xE7, 0x01, MakeEngineError(223, 0, 0xE7, 0x01)},
        {2, 0x53, 0x02, MakeEngineError(207, 0, 0x53, 0x02)},
        {2, 0x53, 0x00, MakeEngineError(148, 0, 0x53, 0x00)},
        {8, 0, 0, 8 * 256 + 220},
    };
    for (const Case& c : cases) {
        ScsiRequest r{};
        r.status = c.status;
        r.sense[12] = c.asc;
        r.sense[13] = c.ascq;
        EXPECT_EQ(RicohMapStatus(&r), c.expected) << std::hex << int(c.asc) << "/" << int(c.ascq);
    }
}

// A table of contents whose counts and track numbers claim more than the
// answer holds fills only what it holds, and never more than 100 entries.
TEST_F(RicohTest, TableOfContentsIsBoundedByItsAnswer) {
    ASSERT_EQ(Open("RO-1420C"), 0u);
    state_ = 0x81;  // closed CD-ROM disc
    device_->On(0x43, [](const FakeCommand& c) {
        std::vector<uint8_t> d(804, 0);
        const uint8_t control = c.cdb[9];
        d[0] = 0xFF;  // a length beyond the allocation
        d[1] = 0xFF;
        d[2] = 1;
        d[3] = 0xFF;  // last track 255
        if (control == 0x80) {
            // A0 first 1, A1 last 99, then 200 track entries of session 1.
            const uint8_t a0[11] = {1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0};
            const uint8_t a1[11] = {1, 0x14, 0, 0xA1, 0, 0, 0, 0, 99, 0, 0};
            std::memcpy(&d[4], a0, 11);
            std::memcpy(&d[15], a1, 11);
            for (size_t at = 26, n = 1; at + 11 <= d.size(); at += 11, ++n) {
                d[at] = 1;
                d[at + 3] = uint8_t(((n % 100) / 10) << 4 | (n % 10));
            }
        }
        return FakeReply::Data(d);
    });
    device_->On(0xE5, [this](const FakeCommand&) { return FakeReply::Data(TrackInfo(255, 0, 300, 0x24, 1)); });
    DiscInfo info{};
    ASSERT_EQ(RicohDriver.DrvDiscInfo(&info), 0u);
    EXPECT_LE(V(info.tracks), 99);
    EXPECT_LE(V(info.sessions), 99);
    SessionInfo s{};
    s.session = 1;
    ASSERT_EQ(RicohDriver.DrvSessionInfo(&s), 0u);
    // 804 bytes hold 72 whole entries after the header; two are A0 and A1.
    EXPECT_EQ(V(s.tracks), 70);
    EXPECT_EQ(V(s.track[69].trackNumber), 70);
}

TEST_F(RicohTest, CatalogAndIsrcAreAtMostTheirLengthAndTerminated) {
    struct Case {
        const char* product;
        std::vector<uint8_t> answer;  // from byte 8
        bool isrc;
        const char* expected;
    } cases[] = {
        // Model 81: seven BCD bytes, 14 digits of which the catalog has 13.
        {"RS1060C", {0x80, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x2F}, false, "0123456789012"},
        // Model 82: text when bit 7 of byte 8 is set, cut at the field.
        {"RO-1420C", {0x80, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4'}, false,
         "0123456789012"},
        {"RO-1420C", {0x80, 'U', 'S', 'A', 'B', 'C', '9', '7', '0', '0', '0', '0', '1', 'X', 'Y', 'Z'}, true,
         "USABC9700001"},
        {"RO-1420C", {0x00, 'U', 'S', 'A', 'B', 'C', '9', '7', '0', '0', '0', '0', '1'}, true, ""},
        {"RO-1420C", {0x80, 'U', 'S', 0x01, 'B'}, true, "US"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ASSERT_EQ(Open(c.product), 0u);
        // More than the 23 bytes asked for: the scripted drive cuts it there.
        std::vector<uint8_t> answer(std::max<size_t>(23, 8 + c.answer.size()), 0);
        answer[3] = 20;
        std::copy(c.answer.begin(), c.answer.end(), answer.begin() + 8);
        device_->OnData(0x42, answer);
        char out[64];
        std::memset(out, 'Z', sizeof out);
        char barcode[64] = "x";
        ASSERT_EQ(c.isrc ? RicohDriver.DrvGetIsrc(1, out) : RicohDriver.DrvGetUpcBarcode(out, barcode), 0u);
        EXPECT_STREQ(out, c.expected);
        for (int i = int(std::strlen(c.expected)); i < 20; ++i) EXPECT_EQ(out[i], 0) << i;
        if (!c.isrc) {
            EXPECT_EQ(barcode[0], 0);
        }
        RicohDriver.DrvClose();
        open_ = false;
        FakeScsiBus::Get().Clear();
    }
}

// Golden cue sheets: 20 bytes a track, addresses from -150.
TEST_F(RicohTest, CueSheetsOfTwoTracks) {
    ASSERT_EQ(Open("RO-1420C"), 0u);
    struct Case {
        const char* what;
        int32_t secondType;
        const char* isrc;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"two audio tracks", kSectorAudio, "",
         {0, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0, 0, 0x01, 0x2C,
          0, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x2C, 0, 0, 0x02, 0x76}},
        // The data track after audio: a 75-sector post-gap and a 150-sector
        // pre-gap; the audio track carries its ISRC.
        {"audio with ISRC, then data", kSectorMode1Data, "USABC9700001",
         {0, 0x14, 0x80, 'U' - '0', 'S' - '0', 'A' - '0', 'B' - '0', 'C' - '0', 0x97, 0x00, 0x00, 0x10,
          0, 0, 0, 0x00, 0, 0, 0x01, 0x2C,
          0, 0x14, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x0D, 0, 0, 0x03, 0x57}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackTableEntry table[2] = {};
        table[0].sectorType = kSectorAudio;
        table[0].totalSectors = 300;
        table[0].discAtOnce = 1;
        std::snprintf(table[0].isrc, sizeof table[0].isrc, "%s", c.isrc);
        table[1].sectorType = c.secondType;
        table[1].totalSectors = 330;
        ASSERT_EQ(RicohPrepareWrite(table, 2), 0u);
        uint8_t sheet[kRicohCueCapacity];
        size_t length = 0;
        ASSERT_EQ(RicohBuildCueSheet(sheet, sizeof sheet, table, 2, &length), 0u);
        ASSERT_EQ(length, 40u);
        EXPECT_EQ(std::vector<uint8_t>(sheet, sheet + 40), c.expected);
        EXPECT_EQ(V(table[1].startSector), c.secondType == kSectorAudio ? 300 : 525);
    }
    // A sheet that does not fit its buffer is refused before it is built.
    TrackTableEntry one[1] = {};
    size_t length = 0;
    uint8_t small[10];
    EXPECT_EQ(RicohBuildCueSheet(small, sizeof small, one, 1, &length), kErrSubcodeValue);
}

// A read larger than the read buffer goes out in pieces that fit it.
TEST_F(RicohTest, LargeReadsAreSplitToTheBuffer) {
    ASSERT_EQ(Open("RO-1420C"), 0u);
    device_->On(0x28, [](const FakeCommand& c) {
        const uint32_t lba = DrvGetBe32(c.cdb.data() + 2), n = DrvGetBe16(c.cdb.data() + 7);
        std::vector<uint8_t> d(size_t(n) * 2048);
        for (uint32_t i = 0; i < n; ++i) d[size_t(i) * 2048] = uint8_t(lba + i);
        return FakeReply::Data(d);
    });
    ASSERT_EQ(RicohDriver.DrvSetReadMode(kReadMode1, 0, nullptr), 0u);
    std::vector<uint8_t> out(60 * 2048);
    ASSERT_EQ(RicohDriver.DrvReadBlocks(100, 60, out.data()), 0u);
    for (uint32_t i = 0; i < 60; ++i) EXPECT_EQ(out[size_t(i) * 2048], uint8_t(100 + i));
    for (const FakeCommand& c : device_->log)
        if (c.cdb[0] == 0x28) EXPECT_LE(c.transferLength, kDrvReadBufferSize);
}

}  // namespace

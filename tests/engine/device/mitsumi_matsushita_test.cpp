// The Mitsumi and Matsushita drivers on a scripted drive: their sense maps,
// the catalog and ISRC contract, Matsushita's cue sheets byte for byte (one
// audio track; audio then data with an ISRC, a catalog number and the
// post-gap a change of kind needs) and its descriptor walk bounded by the
// answer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ios>
#include <tuple>
#include <vector>

#include "engine/device/drivers/matsushita.h"
#include "engine/core/engine_error.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/scsi_transport.h"
#include "engine/device/recorder_table.h"
#include "tests/engine/device/device_test_support.h"

namespace {

TrackTableEntry Track(int32_t number, int32_t writeMode, int32_t sectors, int32_t pregap, int32_t postgap = 0,
                      int32_t postgapMode = 0) {
    TrackTableEntry e{};
    e.trackNumber = number;
    e.writeMode = writeMode;
    e.totalSectors = sectors;
    e.pregapSectors = pregap;
    e.postgapSectors = postgap;
    e.postgapMode = postgapMode;
    e.sessionFormat = 1;
    return e;
}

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

TEST(MatsushitaCueSheet, GoldenSheets) {
    std::vector<TrackTableEntry> one = {Track(1, 0, 300, 150)};
    std::vector<TrackTableEntry> mixed = {Track(1, 0, 300, 150), Track(2, 1, 1000, 150, 75, 0)};
    std::strcpy(mixed[0].isrc, "USABC9700001");
    std::strcpy(mixed[0].upc, "0123456789012");
    const struct {
        const char* what;
        std::vector<TrackTableEntry>* table;
        std::vector<uint8_t> want;
    } kCases[] = {
        {"one audio track", &one,
         {0x01, 0x00, 0x00, 0, 0, 0x00, 0x00, 0x00,    // lead-in
          0x01, 0x01, 0x00, 0, 0, 0x00, 0x00, 0x00,    // pre-gap at 00:00:00
          0x01, 0x01, 0x01, 0, 0, 0x00, 0x02, 0x00,    // body at 00:02:00
          0x01, 0xAA, 0x01, 0, 0, 0x00, 0x06, 0x00}},  // lead-out after 300 sectors
        {"audio then Mode 1 with ISRC and catalog", &mixed,
         {0x02, '0', '1', '2', '3', '4', '5', '6',     // catalog, characters 1-7
          0x02, '7', '8', '9', '0', '1', '2', 0,       // and 8-13
          0x01, 0x00, 0x00, 0, 0, 0x00, 0x00, 0x00,    // lead-in
          0x03, 0x01, 'U', 'S', 'A', 'B', 'C', '9',    // ISRC of track 1
          0x03, 0x01, '7', '0', '0', '0', '0', '1',
          0x01, 0x01, 0x00, 0, 0, 0x00, 0x00, 0x00,
          0x01, 0x01, 0x01, 0, 0, 0x00, 0x02, 0x00,
          0x01, 0x02, 0x00, 0, 0, 0x00, 0x06, 0x00,    // post-gap in the audio form
          0x41, 0x02, 0x00, 2, 0, 0x00, 0x07, 0x00,    // pre-gap, Mode 1
          0x41, 0x02, 0x01, 2, 0, 0x00, 0x09, 0x00,
          0x41, 0xAA, 0x01, 2, 0, 0x00, 0x22, 0x25}},  // lead-out at 1,675
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> sheet(32768, 0xEE);
        size_t length = 0;
        ASSERT_EQ(MatsushitaBuildCueSheet(sheet.data(), sheet.size(), c.table->data(), uint32_t(c.table->size()), &length), 0u)
            << c.what;
        ASSERT_EQ(length, c.want.size()) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(sheet.begin(), sheet.begin() + long(length)), c.want) << c.what;
    }
    uint8_t small[40];
    size_t length = 0;
    EXPECT_EQ(MatsushitaBuildCueSheet(small, sizeof small, mixed.data(), 2, &length), 253u);
}

// A drive whose track descriptors claim more than the answer holds, or
// more tracks than a session has room for: the session gets only the
// whole descriptors given, never more than 99.
class MatsushitaDriverTest : public DeviceTest {
protected:
    void TearDown() override {
        if (open_) MatsushitaDriver.DrvClose();
        DeviceTest::TearDown();
    }
    void Open(std::function<FakeReply(const FakeCommand&)> trackInfo) {
        FakeScsiDevice& d = Add(2, FakeScsiDevice(5, "MATSHITA", "CD-R   CW-7501  ", 2, "1.08"));
        d.On(0x43, [](const FakeCommand&) { return FakeReply::Check(0x05, 0x57); });  // no table of contents
        d.On(0xE9, std::move(trackInfo));
        DriveIdentity identity{};
        identity.target = 2;
        ASSERT_EQ(MatsushitaDriver.DrvOpen(&identity), 0u);
        open_ = true;
    }
    bool open_ = false;
};

TEST_F(MatsushitaDriverTest, TrackDescriptorsAreBoundByTheAnswerAndTheSession) {
    const struct {
        const char* what;
        uint16_t claimed;  // the answer's length field
        uint8_t lastTrack;
        size_t given;      // descriptors in the answer
        int32_t want;
    } kCases[] = {
        {"fewer descriptors than the last track says", 2 + 3 * 20, 50, 3, 3},
        {"a length beyond the answer", 0xFFFF, 0xFF, 120, 99},
        {"a descriptor cut short", 2 + 2 * 20 + 7, 9, 3, 2},
    };
    for (const auto& c : kCases) {
        Open([&](const FakeCommand& cmd) {
            if (cmd.cdb[9] == 0x80) return FakeReply::Check(0x05, 0x20);  // no length entries
            std::vector<uint8_t> a(4 + 20 * c.given, 0);
            DrvPutBe16(a.data(), c.claimed);
            a[2] = 1;
            a[3] = c.lastTrack;
            for (size_t i = 0; i < c.given; ++i) {
                a[4 + 20 * i] = uint8_t(i + 1);   // every number nonzero
                a[4 + 20 * i + 2] = 0x20;         // Mode 1
            }
            return FakeReply::Data(a);
        });
        SessionInfo s{};
        s.session = 1;
        EXPECT_EQ(MatsushitaDriver.DrvSessionInfo(&s), 0u) << c.what;
        EXPECT_EQ(+s.tracks, c.want) << c.what;
        MatsushitaDriver.DrvClose();
        open_ = false;

    }
}

// Catalog and ISRC outputs of both families: 20 bytes cleared, at most 13
// or 12 characters then NUL, whatever the drive puts after them; nothing
// without the valid bit.
TEST_F(MatsushitaDriverTest, CatalogAndIsrcTextsKeepTheirContract) {
    for (const auto& [driver, vendor, product] :
         {std::tuple{&MitsumiDriver, "MITSUMI", "CD-R CR-2200    "}, std::tuple{&MatsushitaDriver, "MATSHITA", "CD-R   CW-7501  "}}) {
        for (const bool valid : {true, false}) {
            FakeScsiDevice& d = Add(3, FakeScsiDevice(5, vendor, product, 2, "1.08"));
            d.On(0x42, [valid](const FakeCommand&) {
                std::vector<uint8_t> a(23, 0);
                a[3] = 20;
                a[8] = valid ? 0x80 : 0;
                const char text[] = "0123456789012345";  // longer than either
                std::memcpy(a.data() + 9, text, 14);
                return FakeReply::Data(a);
            });
            DriveIdentity identity{};
            identity.target = 3;
            ASSERT_EQ(driver->DrvOpen(&identity), 0u) << product;
            char catalog[64], isrc[64], barcode[64];
            std::memset(catalog, 'x', sizeof catalog);
            std::memset(isrc, 'x', sizeof isrc);
            std::memset(barcode, 'x', sizeof barcode);
            EXPECT_EQ(driver->DrvGetUpcBarcode(catalog, barcode), 0u);
            EXPECT_EQ(driver->DrvGetIsrc(1, isrc), 0u);
            EXPECT_STREQ(catalog, valid ? "0123456789012" : "") << product;
            EXPECT_STREQ(isrc, valid ? "012345678901" : "") << product;
            EXPECT_STREQ(barcode, "") << product;
            for (int i = 0; i < 20; ++i) {
                if (i >= (valid ? 13 : 0)) EXPECT_EQ(catalog[i], 0) << product << " catalog byte " << i;
                if (i >= (valid ? 12 : 0)) EXPECT_EQ(isrc[i], 0) << product << " ISRC byte " << i;
            }
            driver->DrvClose();
        }
    }
}

}  // namespace

// SonyDriver against a scripted drive: its sense map, the golden cue
// sheets of disc-at-once runs, the mode rules that refuse a run before
// anything is written, the track numbers of a test write, and answers that
// claim more than they hold (bar code, ISRC, catalog).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/device/drivers/sony.h"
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

class SonyTest : public DeviceTest {
protected:
    static constexpr uint8_t kTarget = 4;
    void TearDown() override {
        if (open_) SonyDriver.DrvClose();
        DeviceTest::TearDown();
    }
    // A drive whose disc page and track pages come from `disc_` and
    // `tracks_` (page bytes, from the page code).
    void Open(const std::string& product = "CD-R   CDU924S") {
        FakeScsiDevice& d = Add(kTarget, FakeScsiDevice(5, "SONY", product));
        device_ = &d;
        disc_.assign(32, 0);
        disc_[0] = 0x22;
        disc_[1] = 30;
        disc_[2] = 0xC0;
        disc_[16] = 0x00;  // blank
        d.On(0x1A, [this](const FakeCommand& c) {
            std::vector<uint8_t> a(12, 0);
            a[3] = 8;
            const uint8_t page = c.cdb[2] & 0x3F;
            if (page == 0x22) a.insert(a.end(), disc_.begin(), disc_.end());
            if (page == 0x23) {
                std::vector<uint8_t> t(36, 0);
                t[0] = 0x23;
                t[1] = 34;
                t[3] = selected_;
                t[7] = 1;  // the empty next track unless a test gives one
                if (tracks_.count(selected_)) t = tracks_[selected_];
                a.insert(a.end(), t.begin(), t.end());
            }
            if (page == 0x31) a.insert(a.end(), {0x31, 6, 1, 0, 0, 0, 0, 0});
            a.resize(c.cdb[4], 0);
            return FakeReply::Data(a);
        });
        d.On(0x15, [this](const FakeCommand& c) {
            if (c.dataOut.size() >= 44 && (c.dataOut[12] & 0x3F) == 0x22) {
                selected_ = c.dataOut[12 + 18];
                std::copy(c.dataOut.begin() + 12, c.dataOut.begin() + 44, disc_.begin());
            }
            return FakeReply{};
        });
        DriveIdentity identity{};
        identity.target = kTarget;
        ASSERT_EQ(SonyDriver.DrvOpen(&identity), 0u);
        open_ = true;
    }
    static TrackTableEntry Entry(int32_t type, int32_t sectors) {
        TrackTableEntry e{};
        e.sectorType = type;
        e.totalSectors = e.progressSectors = sectors;
        e.copyPermitted = 1;
        return e;
    }
    FakeScsiDevice* device_ = nullptr;
    std::vector<uint8_t> disc_;
    std::map<uint8_t, std::vector<uint8_t>> tracks_;
    uint8_t selected_ = 1;
    bool open_ = false;
};

TEST_F(SonyTest, SenseMapCarriesAscAndAscq) {
    Open();
    struct Case {
        uint8_t asc, ascq;
        EngineError expected;
    } cases[] = {
        {0x00, 0x00, 0},
        {0xD4, 0x00, 0},
        {0xC5, 0x00, MakeEngineError(175, 0, 0xC5)},
        {0xC0, 0x00, MakeEngineError(203, 0, 0xC0)},
        {0xC7, 0x00, MakeEngineError(211, 0, 0xC7)},
        {0xD3, 0x04, MakeEngineError(179, 0, 0xD3, 0x04)},
        {0xD3, 0x05, MakeEngineError(244, 0, 0xD3, 0x05)},
        {0x81, 0x00, MakeEngineError(165, 0, 0x81)},  // the vendor sense the map leaves open
        {0x04, 0x01, MakeEngineError(146, 0, 0x04, 0x01)},
    };
    for (const Case& c : cases) {
        ScsiRequest r{};
        r.status = 2;
        r.sense[12] = c.asc;
        r.sense[13] = c.ascq;
        EXPECT_EQ(SonyMapStatus(&r), c.expected) << std::hex << int(c.asc) << "/" << int(c.ascq);
    }
}

TEST_F(SonyTest, CueSheetsOfDiscAtOnceRuns) {
    Open();
    struct Case {
        const char* what;
        int32_t secondType;
        std::vector<uint8_t> expected;
    } cases[] = {
        // Header, track 1 pre-gap at 00:00:00, its body at 00:02:00, track 2
        // right after it (no gap between audio tracks), the lead-out.
        {"two audio tracks", kSectorAudio,
         {0x21, 0, 0, 0, 0, 0, 0, 0,
          0x21, 0x01, 0x00, 0x00, 0, 0x00, 0x00, 0x00,
          0x21, 0x01, 0x01, 0x01, 0, 0x00, 0x02, 0x00,
          0x21, 0x02, 0x01, 0x01, 0, 0x00, 0x06, 0x00,
          0x01, 0xAA, 0x01, 0x00, 0, 0x00, 0x10, 0x30}},
        // Data after audio: a 75-sector post-gap in the audio form and a
        // 150-sector pre-gap in the Mode 1 form before the body.
        {"audio, then Mode 1", kSectorMode1Data,
         {0x21, 0, 0, 0, 0, 0, 0, 0,
          0x21, 0x01, 0x00, 0x00, 0, 0x00, 0x00, 0x00,
          0x21, 0x01, 0x01, 0x01, 0, 0x00, 0x02, 0x00,
          0x21, 0x02, 0x00, 0x00, 0, 0x00, 0x06, 0x00,
          0x61, 0x02, 0x00, 0x10, 0, 0x00, 0x07, 0x00,
          0x61, 0x02, 0x01, 0x11, 0, 0x00, 0x09, 0x00,
          0x01, 0xAA, 0x01, 0x00, 0, 0x00, 0x13, 0x30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackTableEntry table[2] = {Entry(kSectorAudio, 300), Entry(c.secondType, 330)};
        table[0].discAtOnce = 1;
        ASSERT_EQ(SonyDriver.DrvPrepareWrite(table, 2), 0u);
        std::vector<uint8_t> sheet(4096);
        size_t length = 0;
        ASSERT_EQ(SonyBuildCueSheet(sheet.data(), sheet.size(), table, 2, &length), 0u);
        sheet.resize(length);
        EXPECT_EQ(sheet, c.expected);
    }
    // A sheet larger than its buffer is refused before anything is built.
    TrackTableEntry one[1] = {Entry(kSectorAudio, 300)};
    size_t length = 0;
    uint8_t small[20];
    EXPECT_EQ(SonyBuildCueSheet(small, sizeof small, one, 1, &length), kErrSubcodeValue);
}

// Mode 1 onto a disc that holds XA tracks: 189, with nothing written.
TEST_F(SonyTest, TrackModesThatDoNotFitTheDiscAreRefusedFirst) {
    Open();
    disc_[3] = 0x20;  // CD-ROM XA
    disc_[5] = 2;     // one XA track and the empty next one
    disc_[6] = 1;
    disc_[16] = 0x40;
    std::vector<uint8_t> xa(36, 0);
    xa[0] = 0x23, xa[1] = 34, xa[3] = 1, xa[4] = 18, xa[6] = 1;
    tracks_[1] = xa;
    TrackTableEntry table[1] = {Entry(kSectorMode1Data, 300)};
    EXPECT_EQ(EngineCode(SonyDriver.DrvPrepareWrite(table, 1)), 189u);
    EXPECT_EQ(device_->Count(0xE1), 0);
    EXPECT_EQ(device_->Count(0xF5), 0);
}

TEST_F(SonyTest, TestWriteGivesEveryTrackOneNumber) {
    Open();
    TrackTableEntry table[3] = {Entry(kSectorAudio, 300), Entry(kSectorAudio, 300), Entry(kSectorAudio, 300)};
    for (TrackTableEntry& e : table) e.testWrite = 1;
    ASSERT_EQ(SonyDriver.DrvPrepareWrite(table, 3), 0u);
    for (const TrackTableEntry& e : table) EXPECT_EQ(V(e.trackNumber), 1);
    table[0].testWrite = table[1].testWrite = table[2].testWrite = 0;
    ASSERT_EQ(SonyDriver.DrvPrepareWrite(table, 3), 0u);
    EXPECT_EQ(V(table[2].trackNumber), 3);
}

// A closed disc's table of contents that claims 99 tracks and a length
// past its allocation gives the entries it holds, at most 100.
TEST_F(SonyTest, TableOfContentsIsBoundedByItsAnswerAndTheEntries) {
    Open();
    disc_[2] = 0;  // the table of contents describes the disc
    disc_[16] = 0x80;
    device_->On(0x43, [](const FakeCommand& c) {
        std::vector<uint8_t> d(c.transferLength, 0);
        d[0] = d[1] = 0xFF;
        if (c.cdb[9] == 0x80) {
            const uint8_t a0[11] = {1, 0x14, 0, 0xA0, 0, 0, 0, 0, 0x01, 0, 0};
            const uint8_t a1[11] = {1, 0x14, 0, 0xA1, 0, 0, 0, 0, 0x99, 0, 0};
            std::memcpy(&d[4], a0, 11);
            std::memcpy(&d[15], a1, 11);
        } else {
            // 8-byte descriptors for tracks 1, 2, ... as far as the answer goes.
            for (size_t at = 4, n = 1; at + 8 <= d.size(); at += 8, ++n) {
                d[at + 1] = 0x14;
                d[at + 2] = uint8_t(n);
                DrvPutBe32(&d[at + 4], uint32_t(n * 1000));
            }
        }
        return FakeReply::Data(d);
    });
    SessionInfo s{};
    s.session = 1;
    ASSERT_EQ(SonyDriver.DrvSessionInfo(&s), 0u);
    EXPECT_EQ(V(s.tracks), 99);  // first 1, last 99: the tracks between
    EXPECT_EQ(V(s.track[98].trackNumber), 99);
    EXPECT_EQ(V(s.track[98].startSector), 99000);
}

// A read that ends in an error still delivers what the drive returned.
TEST_F(SonyTest, FailedReadStillDeliversTheDrivesData) {
    Open();
    device_->On(0x28, [](const FakeCommand& c) {
        FakeReply r = FakeReply::Data(std::vector<uint8_t>(c.transferLength, 0x5C));
        r.check = true;
        r.senseKey = 3;
        r.asc = 0x11;
        r.ascq = 0x05;
        return r;
    });
    ASSERT_EQ(SonyDriver.DrvSetReadMode(kReadMode1, 0, nullptr), 0u);
    std::vector<uint8_t> out(4 * 2048, 0);
    EXPECT_EQ(EngineCode(SonyDriver.DrvReadBlocks(10, 4, out.data())), 160u);
    EXPECT_EQ(device_->Count(0x28), 11);  // eleven attempts
    EXPECT_EQ(out[0], 0x5C);
    EXPECT_EQ(out.back(), 0x5C);
}

TEST_F(SonyTest, BarcodeIsrcAndCatalogAreBoundedAndTerminated) {
    Open();
    // Sub-channel: catalog and ISRC valid, text longer than either field.
    std::vector<uint8_t> q(24, 0);
    q[8] = 0x80;
    const char* text = "0123456789012345";
    std::memcpy(&q[9], text, 15);
    device_->OnData(0x42, q);
    // The bar code answer claims 255 bytes follow in a 9-byte allocation.
    std::vector<uint8_t> bar(9, 0x12);
    bar[0] = 0;
    bar[1] = 255;
    device_->OnData(0xF7, bar);
    char catalog[64], barcode[600], isrc[64];
    std::memset(catalog, 'Z', sizeof catalog);
    std::memset(barcode, 'Z', sizeof barcode);
    std::memset(isrc, 'Z', sizeof isrc);
    ASSERT_EQ(SonyDriver.DrvGetUpcBarcode(catalog, barcode), 0u);
    EXPECT_STREQ(catalog, "0123456789012");
    EXPECT_STREQ(barcode, "12121212121212");  // 7 bytes: what the allocation held
    EXPECT_EQ(barcode[20], 'Z');              // nothing written past the field
    ASSERT_EQ(SonyDriver.DrvGetIsrc(1, isrc), 0u);
    EXPECT_STREQ(isrc, "012345678901");
    // Without the valid bit the ISRC is empty.
    q[8] = 0;
    device_->OnData(0x42, q);
    ASSERT_EQ(SonyDriver.DrvGetIsrc(1, isrc), 0u);
    EXPECT_STREQ(isrc, "");
}

}  // namespace

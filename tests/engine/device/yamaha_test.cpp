// The Yamaha driver on a scripted drive: its sense map, the model its
// firmware makes, its cue sheets byte for byte, the catalog and ISRC
// contract, a gap piece rewritten while the drive is busy (and given up
// when it stays busy), the counts of a retried buffer, the write speed of
// a CDR102 and its eject.
#include <gtest/gtest.h>

#include <cstring>
#include <ios>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/device/drivers/yamaha.h"
#include "engine/device/drv_helpers.h"
#include "engine/device/drv_track_table.h"
#include "engine/device/recorder_table.h"
#include "engine/device/scsi_transport.h"
#include "engine/device/sector_format.h"
#include "tests/engine/device/device_test_support.h"

namespace {

TEST(YamahaSenseMap, CodesByAsc) {
    const struct {
        uint16_t status;
        uint8_t asc, ascq;
        EngineError expected;
    } kCases[] = {
        {0, 0, 0, 0},
        {2, 0xB5, 0x07, 0},                               // answers success
        {2, 0xAD, 0x00, MakeEngineError(175, 0, 0xAD)},   // under-run
        {2, 0xB8, 0x00, MakeEngineError(190, 0, 0xB8)},   // busy: write again
        {2, 0x50, 0x01, MakeEngineError(190, 0, 0x50)},
        {2, 0x28, 0x00, MakeEngineError(200, 0, 0x28)},
        {2, 0x81, 0x00, MakeEngineError(208, 0, 0x81)},
        {2, 0x82, 0x00, MakeEngineError(221, 0, 0x82)},
        {2, 0x2A, 0x01, MakeEngineError(248, 0, 0x2A)},
        {2, 0xC5, 0x00, MakeEngineError(244, 0, 0xC5)},   // not in the map
        {8, 0, 0, 8 * 256 + 220},
    };
    for (const auto& c : kCases) {
        ScsiRequest r{};
        r.status = c.status;
        r.sense[12] = c.asc;
        r.sense[13] = c.ascq;
        EXPECT_EQ(YamahaDriver.DrvMapStatus(&r), c.expected) << std::hex << int(c.asc) << "/" << int(c.ascq);
    }
}

TrackTableEntry Track(int32_t sectorType, int32_t writeMode, int32_t sectors, int32_t pregap, int32_t postgap = 0) {
    TrackTableEntry e{};
    e.sectorType = sectorType;
    e.writeMode = writeMode;
    e.totalSectors = sectors;
    e.pregapSectors = pregap;
    e.postgapSectors = postgap;
    e.sessionFormat = 1;
    return e;
}

TEST(YamahaCueSheet, GoldenSheets) {
    std::vector<TrackTableEntry> one = {Track(kSectorAudio, 0, 300, 150)};
    std::vector<TrackTableEntry> mixed = {Track(kSectorAudio, 0, 300, 150), Track(kSectorMode1Data, 1, 1000, 150, 75)};
    std::strcpy(mixed[0].isrc, "USABC9700001");
    std::strcpy(mixed[0].upc, "0123456789012");
    mixed[0].copyPermitted = 1;
    mixed[0].sessionFormat = mixed[1].sessionFormat = 2;
    std::vector<TrackTableEntry> cdi = {Track(kSectorForm1Data, 3, 200, 150), Track(kSectorForm2Data, 3, 100, 150)};
    for (TrackTableEntry& e : cdi) e.sessionFormat = 3;
    const struct {
        const char* what;
        std::vector<TrackTableEntry>* table;
        std::vector<uint8_t> want;
    } kCases[] = {
        {"one audio track", &one,
         {0x01, 0x00, 0x00, 0, 0, 0x00, 0x00, 0x00,    // lead-in
          0x01, 0x01, 0x00, 0, 0, 0x00, 0x00, 0x00,    // index 0 at 00:00:00
          0x01, 0x01, 0x01, 0, 0, 0x00, 0x02, 0x00,    // index 1 at 00:02:00
          0x01, 0xAA, 0x01, 0, 0, 0x00, 0x06, 0x00}},  // lead-out after 300 sectors
        {"audio then Mode 1 with ISRC, catalog and copy", &mixed,
         {0x02, '0', '1', '2', '3', '4', '5', '6',     // catalog, characters 1-7
          0x02, '7', '8', '9', '0', '1', '2', 0,       // and 8-13
          0x01, 0x00, 0x00, 2, 0, 0x00, 0x00, 0x00,    // lead-in: CD-ROM, no copy bit
          0x23, 0x01, 'U', 'S', 'A', 'B', 'C', '9',    // ISRC of track 1
          0x23, 0x01, '7', '0', '0', '0', '0', '1',
          0x21, 0x01, 0x00, 0, 0, 0x00, 0x00, 0x00,
          0x21, 0x01, 0x01, 0, 0, 0x00, 0x02, 0x00,
          0x21, 0x02, 0x00, 0, 0, 0x00, 0x06, 0x00,    // post-gap in the audio form
          0x41, 0x02, 0x00, 2, 3, 0x00, 0x07, 0x00,    // index 0, Mode 1
          0x41, 0x02, 0x01, 2, 3, 0x00, 0x09, 0x00,
          0x41, 0xAA, 0x01, 2, 0, 0x00, 0x22, 0x25}},  // lead-out at 1,675
        {"two XA tracks of a CD-i session", &cdi,
         {0x41, 0x00, 0x00, 4, 0, 0x00, 0x00, 0x00,
          0x41, 0x01, 0x00, 4, 3, 0x00, 0x00, 0x00,
          0x41, 0x01, 0x01, 4, 3, 0x00, 0x02, 0x00,
          0x41, 0x02, 0x00, 4, 3, 0x00, 0x04, 0x50,    // after 200 sectors
          0x41, 0x02, 0x01, 4, 3, 0x00, 0x06, 0x50,
          0x41, 0xAA, 0x01, 4, 0, 0x00, 0x08, 0x00}},
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> sheet(32768, 0xEE);
        size_t length = 0;
        ASSERT_EQ(YamahaBuildCueSheet(sheet.data(), sheet.size(), c.table->data(), uint32_t(c.table->size()), &length), 0u)
            << c.what;
        ASSERT_EQ(length, c.want.size()) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(sheet.begin(), sheet.begin() + long(length)), c.want) << c.what;
        EXPECT_EQ(sheet[length], 0) << c.what << ": the rest is cleared";
    }
    uint8_t small[40];
    size_t length = 0;
    EXPECT_EQ(YamahaBuildCueSheet(small, sizeof small, mixed.data(), 2, &length), 253u);
}

// A scripted CDR100 or CDR102: page 0x31 reports a blank disc, the data
// commands of a write succeed, and WRITE(10) answers through `onWrite`.
class YamahaDriverTest : public DeviceTest {
protected:
    void TearDown() override {
        if (open_) YamahaDriver.DrvClose();
        DeviceTest::TearDown();
    }
    FakeScsiDevice& Make(const char* product, const char* revision) {
        FakeScsiDevice& d = Add(2, FakeScsiDevice(5, "YAMAHA", product, 2, revision));
        d.On(0x1A, [](const FakeCommand&) {
            std::vector<uint8_t> a(16, 0);
            a[0] = 15;
            a[1] = 0x08;  // blank, recordable
            a[3] = 8;
            a[12] = 0x31;
            a[13] = 2;
            return FakeReply::Data(a);
        });
        for (uint8_t op : {0x15, 0xEA, 0xE2}) d.On(op, [](const FakeCommand&) { return FakeReply::Data({}); });
        d.On(0x2A, [this](const FakeCommand& c) { return onWrite ? onWrite(c) : FakeReply::Data({}); });
        return d;
    }
    void Open(const char* product = "CDR100          ", const char* revision = "1.06") {
        Make(product, revision);
        DriveIdentity identity{};
        identity.target = 2;
        ASSERT_EQ(YamahaDriver.DrvOpen(&identity), 0u);
        open_ = true;
    }
    FakeScsiDevice& Drive() { return *FakeScsiBus::Get().At(0, 2, 0); }
    int Writes() const { return FakeScsiBus::Get().At(0, 2, 0)->Count(0x2A); }
    std::function<FakeReply(const FakeCommand&)> onWrite;
    bool open_ = false;
};

TEST_F(YamahaDriverTest, FirmwareAndProductMakeTheModel) {
    const struct {
        const char* product;
        const char* revision;
        int32_t model;
    } kCases[] = {
        {"CDR100          ", "1.05", 70}, {"CDR100          ", "1.06", 71}, {"CDR100          ", "1.10", 71},
        {"CDR100          ", "2.00", 71}, {"CDR100          ", "0.99", 70}, {"CDR102          ", "1.00", 72},
    };
    for (const auto& c : kCases) {
        Open(c.product, c.revision);
        DriveCaps caps{};
        ASSERT_EQ(YamahaDriver.DrvGetCapabilities(&caps), 0u);
        EXPECT_EQ(+caps.identity.modelCode, c.model) << c.product << c.revision;
        EXPECT_EQ(+caps.identity.discAtOnce, c.model == 70 ? 0 : 1) << c.revision;
        EXPECT_EQ(+caps.identity.writeSpeeds, c.model == 72 ? 3 : 11) << c.revision;
        // The second INQUIRY is the drive's own form.
        EXPECT_EQ(Drive().Last(0x12)->cdb[5], 0x80);
        EXPECT_EQ(Drive().Last(0x12)->cdb[4], 56);
        if (c.model == 70) {
            char text[64];
            EXPECT_EQ(YamahaDriver.DrvGetIsrc(1, text), 249u);
            EXPECT_EQ(YamahaDriver.DrvGetUpcBarcode(text, text + 20), 249u);
        }
        YamahaDriver.DrvClose();
        open_ = false;
    }
}

// Catalog and ISRC: 20 bytes cleared, at most 13 or 12 characters then
// NUL, whatever the drive puts after them; nothing without the valid bit;
// the bar code left as given.
TEST_F(YamahaDriverTest, CatalogAndIsrcTextsKeepTheirContract) {
    Open();
    for (const bool valid : {true, false}) {
        Drive().On(0x42, [valid](const FakeCommand& c) {
            std::vector<uint8_t> a(c.transferLength, 0);
            a[3] = 20;
            a[8] = valid ? 0x80 : 0;
            const char text[] = "0123456789012345";  // longer than either
            std::memcpy(a.data() + 9, text, std::min<size_t>(14, a.size() - 9));
            return FakeReply::Data(a);
        });
        char catalog[64], isrc[64], barcode[64];
        std::memset(catalog, 'x', sizeof catalog);
        std::memset(isrc, 'x', sizeof isrc);
        std::memset(barcode, 'x', sizeof barcode);
        ASSERT_EQ(YamahaDriver.DrvGetUpcBarcode(catalog, barcode), 0u);
        EXPECT_EQ(Drive().Last(0x42)->cdb[8], 22);
        ASSERT_EQ(YamahaDriver.DrvGetIsrc(1, isrc), 0u);
        EXPECT_STREQ(catalog, valid ? "0123456789012" : "");
        EXPECT_STREQ(isrc, valid ? "012345678901" : "");
        EXPECT_EQ(barcode[0], 'x');
        for (int i = valid ? 13 : 0; i < 20; ++i) EXPECT_EQ(catalog[i], 0) << "catalog byte " << i;
        for (int i = valid ? 12 : 0; i < 20; ++i) EXPECT_EQ(isrc[i], 0) << "ISRC byte " << i;
    }
}

TEST_F(YamahaDriverTest, EveryMoveSendsTheEject) {
    Open();
    for (int32_t operation : {0, 1, 10000, 20000}) {
        const int before = Drive().Count(0xE7);
        EXPECT_EQ(YamahaDriver.DrvMoveMedium(operation), 0u);
        EXPECT_EQ(Drive().Count(0xE7), before + 1) << operation;
    }
}

// One Mode 1 track at once of 100 sectors: its pre-gap of 150 goes out
// before the first buffer in pieces of 16 sectors.
class YamahaAtOnceTest : public YamahaDriverTest {
protected:
    void Prepare(int32_t speed = kSpeed1x, const char* product = "CDR100          ") {
        Open(product, "1.06");
        DrvClearTrackTable();
        g_trackTable[0] = TrackTableEntry{};
        g_trackTable[0].sectorType = kSectorMode1Data;
        g_trackTable[0].totalSectors = 100;
        g_trackTable[0].discAtOnce = 1;
        g_trackTable[0].sessionFormat = 2;
        g_trackTable[0].speed = speed;
        ASSERT_EQ(YamahaDriver.DrvPrepareWrite(g_trackTable, 1), 0u);
        EXPECT_EQ(+g_trackTable[0].pregapSectors, 150);
    }
    // One buffer as the writer thread hands it over: then it waits for
    // the write and maps it.
    EngineError WriteFirst(uint8_t retry = 0) {
        const EngineError started = YamahaDriver.DrvWriteBuffer(buffer_.data(), 10, retry);
        if (started != kErrOk) return started;
        return DrvWaitForWrite(YamahaDriver.DrvMapStatus);
    }
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(10 * 2048, 0x5A);
};

TEST_F(YamahaAtOnceTest, BusyGapPieceIsWrittenAgainUntilTaken) {
    Prepare();
    const uint64_t before = clock_.ElapsedMs();
    int busy = 3;
    onWrite = [&](const FakeCommand&) { return busy-- > 0 ? FakeReply::Check(0x02, 0xB8) : FakeReply::Data({}); };
    ASSERT_EQ(WriteFirst(), 0u);
    // 150 sectors: 9 pieces of 16 and one of 6; the first three times
    // more, then the buffer.
    EXPECT_EQ(Writes(), 3 + 10 + 1);
    std::vector<uint16_t> counts;
    for (const FakeCommand& c : Drive().log)
        if (c.cdb[0] == 0x2A) counts.push_back(uint16_t(c.cdb[7] << 8 | c.cdb[8]));
    EXPECT_EQ(counts.front(), 16);
    EXPECT_EQ(counts[3], 16);
    EXPECT_EQ(counts[12], 6);
    // The gap pattern from the first byte of every Mode 1 sector.
    const FakeCommand* gap = nullptr;
    for (const FakeCommand& c : Drive().log)
        if (c.cdb[0] == 0x2A && !gap) gap = &c;
    ASSERT_EQ(gap->dataOut.size(), 16u * 2048);
    for (size_t s : {size_t(0), size_t(15)})
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(gap->dataOut.data()) + s * 2048, 3), "TDI") << s;
    EXPECT_EQ(clock_.ElapsedMs() - before, 3u * kYamahaGapRewritePauseMs) << "a pause before each rewrite";
}

TEST_F(YamahaAtOnceTest, DriveThatStaysBusyEndsTheGapWithinTheBound) {
    Prepare();
    const uint64_t before = clock_.ElapsedMs();
    onWrite = [](const FakeCommand&) { return FakeReply::Check(0x02, 0x50); };
    const EngineError e = WriteFirst();
    EXPECT_EQ(EngineTransportStatus(e), kTsTimeout) << e;
    EXPECT_EQ(EngineAsc(e), 0x50u);
    EXPECT_NE(EngineCode(e), 190u) << "the writer would write the buffer again without its gap";
    EXPECT_LE(Writes(), 1 + kYamahaGapRewriteLimit);
    EXPECT_GE(Writes(), 100) << "a busy drive is waited for";
    EXPECT_LE(clock_.ElapsedMs() - before, kYamahaGapRewriteLimitMs + kYamahaGapRewritePauseMs);
}

TEST_F(YamahaAtOnceTest, RetriedBuffersKeepTheCounts) {
    Prepare();
    ASSERT_EQ(WriteFirst(), 0u);
    EXPECT_EQ(+g_trackTable[0].sectorsWritten, 10);
    ASSERT_EQ(WriteFirst(1), 0u);
    EXPECT_EQ(+g_trackTable[0].sectorsWritten, 10) << "a retry is not counted again";
    for (int i = 1; i < 9; ++i) ASSERT_EQ(WriteFirst(), 0u);
    EXPECT_EQ(+g_trackTable[0].sectorsWritten, 90);
    // The last buffer of the disc: answered busy, then written again; it
    // is counted once, when it succeeded.
    Drive().FailNext(0x2A, FakeReply::Check(0x02, 0xB8));
    // The posted write is refused at once here: that is the write's
    // outcome the driver maps.
    const EngineError first = WriteFirst();
    EXPECT_EQ(EngineCode(first), 190u);
    EXPECT_EQ(+g_trackTable[0].sectorsWritten, 90);
    ASSERT_EQ(WriteFirst(1), 0u);
    EXPECT_EQ(+g_trackTable[0].sectorsWritten, 100);
    EXPECT_EQ(Drive().Count(0x35), 1) << "the disc's end flushes the cache once";
}

// Page 0x31 byte 3 is the speed field times 16 plus the test bit.
TEST_F(YamahaAtOnceTest, QuadSpeedIsWrittenAtDoubleOnACdr102) {
    for (const auto& [product, field] : {std::pair{"CDR100          ", 2}, std::pair{"CDR102          ", 1}}) {
        Prepare(kSpeed4x, product);
        ASSERT_EQ(WriteFirst(), 0u);
        const FakeCommand* select = Drive().Last(0x15);
        ASSERT_NE(select, nullptr);
        ASSERT_EQ(select->dataOut.size(), 24u);
        EXPECT_EQ(select->dataOut[15], field * 16) << product;
        EXPECT_EQ(select->dataOut[19], 4) << "at once";
        YamahaDriver.DrvClose();
        open_ = false;
    }
}

}  // namespace

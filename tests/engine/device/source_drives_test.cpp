// Source drives: the table-of-contents and sub-channel parsers against
// canned and hostile answers, and the exports against scripted readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/device/source_drives.h"
#include "tests/engine/device/device_test_support.h"

namespace {

// An 11-byte full table-of-contents descriptor with BCD P-M/S/F.
void FullDescriptor(std::vector<uint8_t>& v, uint8_t session, uint8_t control, uint8_t point,
                    uint8_t m, uint8_t s, uint8_t f) {
    const uint8_t d[11] = {session, static_cast<uint8_t>(0x10 | control), 0, point, 0, 0, 0, 0, m, s, f};
    v.insert(v.end(), d, d + 11);
}

std::vector<uint8_t> WithLength(std::vector<uint8_t> v) {
    PutBe16(v, 0, static_cast<uint16_t>(v.size() - 2));
    return v;
}

// Two sessions: audio track 1 and data track 2 (Mode 1), lead-out 10:00:00;
// data track 3 in session 2, lead-out 20:00:00.
std::vector<uint8_t> TwoSessionToc() {
    std::vector<uint8_t> v(4, 0);
    FullDescriptor(v, 1, 0, 0xA0, 0x01, 0x00, 0x00);
    FullDescriptor(v, 1, 0, 0xA1, 0x02, 0, 0);
    FullDescriptor(v, 1, 0, 0xA2, 0x10, 0x00, 0x00);
    FullDescriptor(v, 1, 0x2, 1, 0x00, 0x02, 0x00);  // copy permitted
    FullDescriptor(v, 1, 0x4, 2, 0x05, 0x00, 0x00);
    FullDescriptor(v, 2, 0x4, 0xB0, 0x12, 0, 0);
    FullDescriptor(v, 2, 0, 0xA0, 0x03, 0x20, 0);
    FullDescriptor(v, 2, 0, 0xA1, 0x03, 0, 0);
    FullDescriptor(v, 2, 0, 0xA2, 0x20, 0x00, 0x00);
    FullDescriptor(v, 2, 0x4, 3, 0x12, 0x00, 0x00);
    return WithLength(v);
}

TEST(SourceToc, FullTableOfContents) {
    const std::vector<uint8_t> data = TwoSessionToc();
    SourceToc toc{};
    ASSERT_TRUE(SourceParseFullToc(data.data(), data.size(), 0, &toc));
    SourceApplyGaps(&toc);
    EXPECT_EQ(+toc.sessions, 2);
    EXPECT_EQ(+toc.tracks, 3);
    EXPECT_EQ(+toc.discType, kDiscCdRomXa);  // the XA session decides
    EXPECT_EQ(+toc.track[1].mode, kTrackMode2Mixed);
    const TrackEntry* t = toc.track;
    EXPECT_EQ(+t[0].mode, kTrackAudio);
    EXPECT_EQ(+t[0].startSector, 0);
    EXPECT_EQ(+t[0].copyPermitted, 1);
    EXPECT_EQ(+t[0].lengthSectors, 5 * 4500 - 150 - 225);  // audio then data: 225
    EXPECT_EQ(+t[1].startSector, 5 * 4500 - 150);
    EXPECT_EQ(+t[1].lengthSectors, 10 * 4500 - 5 * 4500);  // the session's lead-out
    EXPECT_EQ(+t[2].session, 2);
    EXPECT_EQ(+t[2].lengthSectors, 20 * 4500 - 12 * 4500);
}

TEST(SourceToc, FullTableLimitsLeadOutAndXaModes) {
    std::vector<uint8_t> v(4, 0);
    FullDescriptor(v, 1, 0, 0xA0, 0x01, 0x20, 0);  // CD-ROM XA
    FullDescriptor(v, 1, 0, 0xA2, 0x60, 0, 0);
    FullDescriptor(v, 1, 0x4, 1, 0x00, 0x02, 0x00);
    v = WithLength(v);
    SourceToc toc{};
    ASSERT_TRUE(SourceParseFullToc(v.data(), v.size(), 1000, &toc));
    EXPECT_EQ(+toc.discType, kDiscCdRomXa);
    EXPECT_EQ(+toc.track[0].mode, kTrackMode2Mixed);
    // Last sector 1000: the track holds sectors 0-1000.
    EXPECT_EQ(+toc.track[0].lengthSectors, 1001);
}

// The lead-in's Q data are BCD throughout: POINT 0x10 is track 10, and the
// codes above 0x99 (B0-C1) name no track.
TEST(SourceToc, FullTableTrackNumbersAreBcd) {
    std::vector<uint8_t> v(4, 0);
    FullDescriptor(v, 1, 0, 0xA0, 0x01, 0x00, 0);
    FullDescriptor(v, 1, 0, 0xA1, 0x12, 0, 0);
    FullDescriptor(v, 1, 0, 0xA2, 0x30, 0, 0);
    for (int n = 1; n <= 12; ++n) {
        const uint8_t bcd = static_cast<uint8_t>((n / 10) << 4 | n % 10);
        FullDescriptor(v, 1, 0, bcd, bcd, 0x02, 0);  // at n minutes
    }
    FullDescriptor(v, 1, 0, 0xB1, 0x00, 0, 0);
    FullDescriptor(v, 1, 0, 0xC1, 0x00, 0, 0);
    v = WithLength(v);
    SourceToc toc{};
    ASSERT_TRUE(SourceParseFullToc(v.data(), v.size(), 0, &toc));
    ASSERT_EQ(+toc.tracks, 12);
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(+toc.track[n - 1].trackNumber, n);
        EXPECT_EQ(+toc.track[n - 1].startSector, n * 4500);
    }
}

// Regression: the parsers trusted the answer's own counts. Every loop now
// stops at the bytes received and at 100 entries.
TEST(SourceToc, HostileAnswersStayInsideWhatCame) {
    // Claims 32 KB but only 4 descriptors came.
    std::vector<uint8_t> full = TwoSessionToc();
    full.resize(4 + 4 * 11);
    PutBe16(full, 0, 0x7FFF);
    SourceToc toc{};
    SourceParseFullToc(full.data(), full.size(), 0, &toc);
    EXPECT_EQ(+toc.sessions, 1);
    EXPECT_EQ(+toc.tracks, 2);  // the A1's last track, though only one entry came

    // 150 track descriptors: only 100 entries are taken.
    std::vector<uint8_t> many(4, 0);
    for (int i = 0; i < 150; ++i) {
        const int n = 1 + i % 99;
        FullDescriptor(many, 1, 0, static_cast<uint8_t>((n / 10) << 4 | n % 10), 0, 2, 0);
    }
    many = WithLength(many);
    SourceToc big{};
    SourceParseFullToc(many.data(), many.size(), 0, &big);
    EXPECT_EQ(+big.tracks, 100);

    // A basic table whose length is larger than the data and has no lead-out.
    std::vector<uint8_t> basic(4 + 120 * 8, 0);
    for (int i = 0; i < 120; ++i) {
        basic[4 + i * 8 + 2] = static_cast<uint8_t>(1 + i % 99);
        PutBe32(basic, 4 + i * 8 + 4, 1000u * i);
    }
    PutBe16(basic, 0, 0xFFFF);
    SourceToc b{};
    SourceParseBasicToc(basic.data(), basic.size(), &b);
    EXPECT_EQ(+b.tracks, 100);
    EXPECT_EQ(+b.track[98].lengthSectors, 1000);

    // Too short to hold even the header.
    SourceToc none{};
    EXPECT_FALSE(SourceParseFullToc(basic.data(), 3, 0, &none));
    SourceParseBasicToc(basic.data(), 3, &none);
    EXPECT_EQ(+none.tracks, 0);
}

TEST(SourceToc, BasicTableAndGaps) {
    std::vector<uint8_t> v(4, 0);
    const struct { uint8_t control, track; uint32_t start; } rows[] = {
        {4, 1, 0}, {4, 2, 10000}, {0, 3, 20000}, {0, 4, 30000}, {0, 0xAA, 40000}};
    for (const auto& r : rows) {
        std::vector<uint8_t> d(8, 0);
        d[1] = r.control;
        d[2] = r.track;
        PutBe32(d, 4, r.start);
        v.insert(v.end(), d.begin(), d.end());
    }
    v = WithLength(v);
    // Regression: a drive that ignores the full form's request answers this
    // basic table, which was read as full descriptors into a garbled track.
    SourceToc misread{};
    EXPECT_FALSE(SourceParseFullToc(v.data(), v.size(), 0, &misread));
    SourceToc toc{};
    SourceParseBasicToc(v.data(), v.size(), &toc);
    SourceApplyGaps(&toc);
    ASSERT_EQ(+toc.tracks, 4);
    EXPECT_EQ(+toc.track[0].mode, kTrackMode1);
    EXPECT_EQ(+toc.track[0].lengthSectors, 10000 - 150);  // same data mode
    EXPECT_EQ(+toc.track[1].lengthSectors, 10000 - 150);  // audio after data
    EXPECT_EQ(+toc.track[2].lengthSectors, 10000);        // between audio tracks
    EXPECT_EQ(+toc.track[3].lengthSectors, 10000);
}

TEST(SourceSubChannel, CodesAndPositionWithinTheAnswer) {
    std::vector<uint8_t> upc(24, 0);
    PutBe16(upc, 2, 20);
    upc[8] = 0x80;
    std::memcpy(upc.data() + 9, "0123456789012ZZ", 15);
    char out[ZOR_SOURCE_UPC_SIZE + 2];
    std::memset(out, '#', sizeof out);
    SourceParseCode(upc.data(), upc.size(), 13, out, ZOR_SOURCE_UPC_SIZE);
    EXPECT_STREQ(out, "0123456789012");
    char isrc[ZOR_SOURCE_ISRC_SIZE];
    SourceParseCode(upc.data(), upc.size(), 12, isrc, sizeof isrc);
    EXPECT_STREQ(isrc, "012345678901");

    upc[8] = 0;  // not valid
    SourceParseCode(upc.data(), upc.size(), 13, out, ZOR_SOURCE_UPC_SIZE);
    EXPECT_STREQ(out, "");
    upc[8] = 0x80;
    PutBe16(upc, 2, 4);  // the answer says it holds less than a code
    SourceParseCode(upc.data(), upc.size(), 13, out, ZOR_SOURCE_UPC_SIZE);
    EXPECT_STREQ(out, "");

    std::vector<uint8_t> pos(16, 0);
    PutBe16(pos, 2, 12);
    pos[6] = 7;
    pos[7] = 1;
    PutBe32(pos, 8, 0x00012345);
    int16_t track = -1, index = -1;
    uint8_t absolute[4];
    SourceParsePosition(pos.data(), pos.size(), &track, &index, absolute);
    EXPECT_EQ(track, 7);
    EXPECT_EQ(index, 1);
    uint32_t sector;
    std::memcpy(&sector, absolute, 4);
    EXPECT_EQ(sector, 0x00012345u);
    SourceParsePosition(pos.data(), 6, &track, &index, absolute);  // short answer
    EXPECT_EQ(track, 0);
}

class SourceExportsTest : public DeviceTest {
protected:
    SourceDevice DeviceAt(uint8_t target, const char* vendor, const char* product) {
        SourceDevice d{};
        std::strncpy(d.vendor, vendor, sizeof d.vendor - 1);
        std::strncpy(d.product, product, sizeof d.product - 1);
        d.target = target;
        d.deviceType = kSourceCdRom;
        return d;
    }
};

TEST_F(SourceExportsTest, ScanKeepsDisksWormsAndScsi2Readers) {
    Add(0, FakeScsiDevice(0, "IBM", "DISK"));
    Add(1, FakeScsiDevice(5, "TOSHIBA", "CD-ROM XM-3401TA", 2));
    Add(2, FakeScsiDevice(5, "OLD", "CDROM", 1));  // older than SCSI-2
    Add(3, FakeScsiDevice(5, "YAMAHA", "CDR100"));
    Add(4, FakeScsiDevice(1, "TAPE", "TAPE"));  // not a source
    auto& reader = *FakeScsiBus::Get().At(0, 1, 0);
    std::vector<uint8_t> capacity(8, 0);
    PutBe32(capacity, 0, 333000);
    PutBe32(capacity, 4, 2048);
    reader.OnData(0x25, capacity);
    std::vector<SourceDevice> devices(8);
    uint32_t count = 8;
    ASSERT_EQ(ZorScanSCSIDevices(handle_, devices.data(), &count), 0u);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(+devices[1].deviceType, kSourceCdRom);
    EXPECT_STREQ(devices[1].vendor, "TOSHIBA ");
    EXPECT_EQ(+devices[1].lastSector, 333000u);
    EXPECT_EQ(+devices[2].isRecorder, 1);
    EXPECT_EQ(+devices[2].recorderRow, 44);

    devices[0].lun = ZOR_ADMIT_OLD_CDROMS;
    count = 8;
    ASSERT_EQ(ZorScanSCSIDevices(handle_, devices.data(), &count), 0u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(+devices[2].deviceType, kSourceOldCdRom);
    EXPECT_EQ(+devices[0].lun, 0u);
}

TEST_F(SourceExportsTest, PlayFallsBackToMsfAndThenTenByteForm) {
    auto& drive = Add(1, FakeScsiDevice(5, "SONY", "CD-ROM CDU-55S"));
    drive.Refuse(0xA5);
    ASSERT_EQ(ZorPlayAudio(handle_, 0, 1, 0, 4500, 75), 0u);
    const FakeCommand* msf = drive.Last(0x47);
    ASSERT_NE(msf, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(msf->cdb.begin() + 3, msf->cdb.begin() + 9),
              (std::vector<uint8_t>{1, 2, 0, 1, 3, 0}));  // 4650 and 4725
    drive.Refuse(0x47);
    drive.Refuse(0x45);
    EXPECT_EQ(ZorPlayAudio(handle_, 0, 1, 0, 0, 0x20000), 220u + 2 * 256 + (0x20 << 16));
    const auto& ten = drive.Last(0x45)->cdb;
    EXPECT_EQ(ten[7] << 8 | ten[8], 0xFFFF);
}

// A reader that answers MODE SENSE with a density and block length, keeps
// what MODE SELECT sets and answers READ(10) with sectors that carry their
// address.
FakeScsiDevice& AddReader(DeviceTest&, FakeScsiDevice& drive, uint8_t density, uint32_t block,
                          uint32_t* setBlock, uint8_t* setDensity) {
    drive.On(0x1A, [=](const FakeCommand& c) {
        std::vector<uint8_t> d(c.cdb[4], 0);
        if (d.size() >= 12) {
            d[3] = 8;
            d[4] = density;
            d[9] = block >> 16; d[10] = block >> 8; d[11] = block;
        }
        return FakeReply::Data(d);
    });
    drive.On(0x15, [=](const FakeCommand& c) {
        *setDensity = c.dataOut[4];
        *setBlock = c.dataOut[9] << 16 | c.dataOut[10] << 8 | c.dataOut[11];
        return FakeReply{};
    });
    drive.On(0x28, [=](const FakeCommand& c) {
        const uint32_t lba = c.cdb[2] << 24 | c.cdb[3] << 16 | c.cdb[4] << 8 | c.cdb[5];
        const uint32_t n = c.cdb[7] << 8 | c.cdb[8];
        std::vector<uint8_t> d(static_cast<size_t>(n) * *setBlock);
        for (uint32_t i = 0; i < n; ++i)
            std::memset(d.data() + i * *setBlock, static_cast<int>((lba + i) & 0xFF), *setBlock);
        return FakeReply::Data(d);
    });
    return drive;
}

TEST_F(SourceExportsTest, ToshibaReadsAudioWithRead10AndGetsItsDensityBack) {
    uint32_t block = 0;
    uint8_t density = 0;
    auto& drive = AddReader(*this, Add(1, FakeScsiDevice(5, "TOSHIBA", "CD-ROM XM-3401TA")),
                            0x00, 2048, &block, &density);
    SourceDevice d = DeviceAt(1, "TOSHIBA ", "CD-ROM XM-3401TA");
    ASSERT_EQ(ZorSetReadBlocksSCSIDevices(handle_, &d, kReadAudio, 0, 0), 0u);
    EXPECT_EQ(density, 0x82);
    EXPECT_EQ(block, 2352u);
    std::vector<uint8_t> out(2 * 2352);
    ASSERT_EQ(ZorReadBlocksSCSIDevices(handle_, 5, 2, out.data(), 1, 10), 0u);
    EXPECT_EQ(out[2352], 6);
    EXPECT_EQ(drive.Count(0xD8), 0);
    ASSERT_EQ(ZorResetReadBlocksSCSIDevices(handle_, &d), 0u);
    EXPECT_EQ(density, 0x00);
    EXPECT_EQ(block, 2048u);
}

// Regression: counts of more than the engine buffer's 16 raw sectors were
// read into it whole; now they are read in pieces, and Mode 2 read in raw
// blocks still comes back as 2,336-byte sectors.
TEST_F(SourceExportsTest, LargeCountsAreReadInPiecesAndMode2IsCut) {
    uint32_t block = 0;
    uint8_t density = 0;
    auto& drive = AddReader(*this, Add(1, FakeScsiDevice(5, "MATSHITA", "CD-ROM CR-506")),
                            0, 2048, &block, &density);
    // Page 0x20 with a changeable speed: Matsushita's own set-up, which sets
    // 2,336 as 2,352.
    drive.On(0x1A, [](const FakeCommand& c) {
        std::vector<uint8_t> d(c.cdb[4], 0);
        d[3] = 8;
        d[10] = 0x08;
        d[12] = 0x20;
        d[13] = 2;
        d[14] = (c.cdb[2] & 0xC0) == 0x40 ? 0x07 : 0x04;
        return FakeReply::Data(d);
    });
    SourceDevice d = DeviceAt(1, "MATSHITA", "CD-ROM CR-506");
    ASSERT_EQ(ZorSetReadBlocksSCSIDevices(handle_, &d, kReadMode2Mixed, 100, 0), 0u);
    EXPECT_EQ(block, 2352u);
    std::vector<uint8_t> out(40 * 2336 + 16, 0xEE);
    ASSERT_EQ(ZorReadBlocksSCSIDevices(handle_, 200, 40, out.data(), 0, 10), 0u);
    int reads = 0;
    for (const FakeCommand& c : drive.log) {
        if (c.cdb[0] != 0x28) continue;
        ++reads;
        EXPECT_LE(c.transferLength, 37632u);
    }
    EXPECT_GE(reads, 3);
    EXPECT_EQ(out[39 * 2336 + 100], (200 + 39) & 0xFF);
    EXPECT_EQ(out[40 * 2336], 0xEE);  // nothing past the 40 sectors
}

TEST_F(SourceExportsTest, TableOfContentsOfAReader) {
    auto& drive = Add(1, FakeScsiDevice(5, "SONY", "CD-ROM CDU-76S"));
    const std::vector<uint8_t> toc = TwoSessionToc();
    drive.On(0x43, [toc](const FakeCommand& c) {
        if (c.cdb[9] == 0x80) return FakeReply::Data(toc);
        return FakeReply::Check(5, 0x24);
    });
    SourceDevice d = DeviceAt(1, "SONY    ", "CD-ROM CDU-76S");
    SourceToc out;
    ASSERT_EQ(ZorReadTOCSCSIDevices(handle_, &d, &out), 0u);
    EXPECT_EQ(+out.tracks, 3);
    EXPECT_EQ(+out.sessions, 2);
    EXPECT_EQ(drive.Count(0x00), 4);  // three TEST UNIT READY and one more

    drive.Refuse(0x43);  // neither form: the basic form's error
    EXPECT_EQ(ZorReadTOCSCSIDevices(handle_, &d, &out), 220u + 2 * 256 + (0x20 << 16));
}

}  // namespace

// Device records as the main program sees their bytes: fields at their
// published offsets, little-endian, with no padding, also at odd offsets.
#include "engine/include/zor_device_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Pins the byte layout of the device records by filling fields by name and reading them back by
// raw offset. At32 and At8 view a record as bytes, so a moved, resized or padded field changes
// what they return. Values are chosen so that neighbouring fields or swapped bytes are told apart.
template <typename R>
int32_t At32(const R& record, size_t offset) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record) + offset;
    // Each byte is widened to unsigned before its shift, so a high byte of 0x80 or more does not
    // overflow a signed int. Built from bytes, the result needs no alignment.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

template <typename R>
uint8_t At8(const R& record, size_t offset) {
    return reinterpret_cast<const uint8_t*>(&record)[offset];
}

TEST(DeviceRecords, SessionTracksAtTheirOffsets) {
    SessionInfo s{};
    s.session = 2;
    s.tracks = 2;
    // Filled by position, so the order of the fields is tested too. Five 32-bit values and three
    // single bytes put the next 32-bit value at the odd offset 23, and the last one ends at 35.
    s.track[1] = TrackEntry{7, kTrackForm2, 2, kTrackPartlyWritten, -1, 0, 0, 1, 0x00123456, 0x7654, 0x0A0B0C0D};
    // Track entry 1 starts at 8 + 35.
    const size_t t = 8 + 35;
    EXPECT_EQ(At32(s, 0), 2);
    EXPECT_EQ(At32(s, t + 0), 7);
    EXPECT_EQ(At32(s, t + 4), 5);
    EXPECT_EQ(At32(s, t + 12), 2);
    EXPECT_EQ(At32(s, t + 16), -1);
    EXPECT_EQ(At8(s, t + 22), 1);
    EXPECT_EQ(At32(s, t + 23), 0x00123456);
    EXPECT_EQ(At32(s, t + 27), 0x7654);
    EXPECT_EQ(At8(s, t + 31), 0x0D);  // least significant byte first
    EXPECT_EQ(At32(s, t + 31), 0x0A0B0C0D);
    EXPECT_EQ(At32(s, 8 + 99 * 35 + 31), 0);  // the last entry ends the record
}

TEST(DeviceRecords, DiscInfoInTheMainProgramsLargerBuffer) {
    const DiscInfo d{kDiscCdRomXa, 1, 3, 2, 1000, 333000, 0, 0x21, 0};
    // The record takes 33 bytes, one single byte and eight 32-bit values; the filler in bytes 33
    // to 35 must survive the copy.
    uint8_t buffer[36];
    std::memset(buffer, 0xEE, sizeof buffer);
    std::memcpy(buffer, &d, sizeof d);
    DiscInfo back;
    std::memcpy(&back, buffer, sizeof back);
    EXPECT_EQ(At32(back, 0), 3);
    EXPECT_EQ(buffer[4], 1);
    EXPECT_EQ(At32(back, 5), 3);
    EXPECT_EQ(At32(back, 9), 2);
    EXPECT_EQ(At32(back, 13), 1000);
    EXPECT_EQ(At32(back, 17), 333000);
    EXPECT_EQ(At32(back, 25), 0x21);
    EXPECT_EQ(buffer[33], 0xEE);
    EXPECT_EQ(buffer[35], 0xEE);
}

TEST(DeviceRecords, CapabilitiesAtTheirOffsets) {
    DriveCaps caps{};
    std::strcpy(caps.identity.product, "CDD2600         ");
    caps.identity.gapTable[1][3][0] = 150;  // disc at once, XA after audio
    caps.identity.writeSpeeds = kSpeed1x | kSpeed2x;
    caps.identity.readSpeeds = kSpeed1x | kSpeed2x | kSpeed6x;
    caps.identity.modelCode = 9;
    caps.identity.subcodeCaps = kSubcodeReadsUpc | kSubcodeReadsIsrc;
    caps.identity.discAtOnce = 1;
    caps.trayLoads = 1;
    caps.writerBufferBytes = 32768;
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const char*>(&caps) + 32, "CDD2600", 7));
    // The table's strides are 36 and 6, so [1][3][0] is element 54, at byte 516. Its 72 values end
    // at 588, where the write speeds begin.
    EXPECT_EQ(At32(caps, 300 + 4 * (36 + 3 * 6 + 0)), 150);
    EXPECT_EQ(At32(caps, 588), 3);
    EXPECT_EQ(At32(caps, 592), 35);
    EXPECT_EQ(At32(caps, 596), 9);
    EXPECT_EQ(At32(caps, 295), 3);
    EXPECT_EQ(At8(caps, 289), 1);
    EXPECT_EQ(At8(caps, 2504), 1);
    EXPECT_EQ(At32(caps, 2505), 32768);
    // The changer's slot table, 1,000 i32 from 2686, fits the record.
    EXPECT_GE(sizeof caps, 2686u + 4000u);
}

TEST(DeviceRecords, RecorderEntryAddress) {
    RecorderEntry e{};
    std::strcpy(e.displayName, "Philips CDD2600");
    e.hostAdapter = 1;
    e.target = 5;
    // Both low bytes are set and differ, so a field of one byte or a swapped order would show.
    e.lun = 0x0102;
    EXPECT_EQ(At32(e, 100), 1);
    EXPECT_EQ(At32(e, 104), 5);
    EXPECT_EQ(At32(e, 108), 0x0102);
}

}  // namespace

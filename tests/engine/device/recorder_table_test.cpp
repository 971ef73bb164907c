// The recorder table, its lookup, the listing export and the shared Drv
// helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/device/drv_helpers.h"
#include "engine/device/drv_session.h"
#include "engine/device/drv_track_table.h"
#include "engine/device/recorder_table.h"
#include "tests/engine/device/device_test_support.h"

namespace {

// Checks the recorder table and the Drv helpers with fixed inputs and exact expected results. The
// lookup tests pass 16-byte product strings to DrvFindRecorder and compare the entry it returns
// with the row index it reports. The shape test and the listing test depend on the same table
// length, so a new row changes the 47 in one and normally the 45 in the other. Only the listing
// needs the DeviceTest fixture, for its handle; the helper tests work on local buffers and
// requests.
struct LookupCase {
    const char* product;  // as the device reports it (16 bytes)
    const char* displayName;  // null: no row
    uint32_t model;
    const DriverOps* driver;
};

TEST(RecorderTable, ProductIdentificationsSelectTheirRow) {
    // Each product is padded with blanks to the full 16 characters, because the lookup takes 16
    // bytes and blanks can count towards a match. Model codes are not unique: 6 stands on both the
    // Mitsumi CR-2401TS and the Philips CDD-2000 row.
    const LookupCase cases[] = {
        {"CD-R CR-2201TS  ", "Mitsumi CR-22xx", 90, &MitsumiDriver},  // prefix row
        {"CD-R CR-2401TS  ", "Mitsumi CD-R CR-2401TS", 6, &PhilipsDriver},
        {"CDD2000 whatever", "Philips CDD-2000", 6, &PhilipsDriver},
        {"CDD2600         ", "Philips CDD-2600", 9, &PhilipsDriver},
        {"CHANGR DRM-5004X", "Pioneer Changer DRM-5004X", 500, &ChangerDriver},
        {"CD-WO DR-R504X  ", "Pioneer Changer Internal Unit", 1000, &PhilipsDriver},
        {"        RCD-200 ", "Pinnacle RCD-202", 30, &JvcDriver},
        {"PCD225         X", "Kodak PCD-225", 5, &PhilipsDriver},  // 15-character row
        {"CDR102          ", "Yamaha CDR102", 72, &YamahaDriver},
        {"CR-1420C        ", "Acer CR-1420C", 82, &RicohDriver},
        {"CDR4210         ", "Creative CDR4210", 100, &MatsushitaDriver},
        {"CD-R   CDU924S  ", "Sony CDU-924S", 64, &SonyDriver},
        {"                ", nullptr, 0, nullptr},  // blank: not supported
        {"CDD200          ", nullptr, 0, nullptr},  // shorter than the row
        {"CDR100IP        ", nullptr, 0, nullptr},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.product);
        // Preset to -1, the value expected after a miss, so a lookup that reports some row without
        // returning an entry is caught.
        int32_t row = -1;
        const RecorderTableEntry* entry = DrvFindRecorder(c.product, &row);
        if (!c.displayName) {
            EXPECT_EQ(entry, nullptr);
            EXPECT_EQ(row, -1);
            // Leaves before the checks below, which dereference the entry.
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->displayName, c.displayName);
        EXPECT_EQ(entry->modelCode, c.model);
        EXPECT_EQ(entry->driver, c.driver);
        // Index and pointer must name the same table element, since callers may keep either.
        EXPECT_EQ(&g_recorderTable[row], entry);
    }
}

TEST(RecorderTable, UnterminatedInquiryBytesAreReadOnlyToSixteen) {
    char raw[16];
    // Copies exactly 16 bytes and so leaves out the literal's terminator; a lookup that relied on
    // string length would run off the array.
    std::memcpy(raw, "CDR100          ", 16);  // no terminator follows
    // The row index is optional: a null pointer must be accepted.
    const RecorderTableEntry* entry = DrvFindRecorder(raw, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->displayName, "Yamaha CDR100");
}

TEST(RecorderTable, RowsKeepTheirShapeAndEndMarker) {
    // Counts rows up to the one whose first product byte is 0xFF. The cast in the loop matters
    // where char is signed: the byte would otherwise compare as -1 and the loop would run past the
    // end.
    int rows = 0;
    while (static_cast<uint8_t>(g_recorderTable[rows].productId[0]) != 0xFF) ++rows;
    EXPECT_EQ(rows, 47);
    EXPECT_EQ(g_recorderTable[0].driver, nullptr);
    // Starts at 1 because row 0 is the one row without a driver.
    for (int i = 1; i < rows; ++i) {
        EXPECT_NE(g_recorderTable[i].driver, nullptr) << i;
        EXPECT_EQ(g_recorderTable[i].address[0], 0xFFFFFFFFu) << i;
    }
}

// Adds nothing to DeviceTest, which supplies handle_.
class ListDrvTest : public DeviceTest {};

TEST_F(ListDrvTest, ListsTheChangerButNotItsUnitNorRowZero) {
    std::vector<RecorderEntry> entries(100);
    // Goes in as the room in entries and comes back as the number filled.
    uint32_t capacity = 100;
    ASSERT_EQ(ZorListDrv(handle_, entries.data(), &capacity), 0u);
    EXPECT_EQ(capacity, 45u);  // 46 rows after row 0, less the internal unit
    bool changer = false;
    for (uint32_t i = 0; i < capacity; ++i) {
        EXPECT_STRNE(entries[i].displayName, "Pioneer Changer Internal Unit");
        EXPECT_STRNE(entries[i].displayName, "No Driver Selected");
        changer |= std::string(entries[i].displayName) == "Pioneer Changer DRM-5004X";
    }
    EXPECT_TRUE(changer);
    EXPECT_STREQ(entries[0].productId, "CR-1420C        ");
    EXPECT_EQ(entries[0].hostAdapter, 0xFFFFFFFFu);

    // Too little room is not an error: the call fills three entries and still answers 0.
    capacity = 3;
    ASSERT_EQ(ZorListDrv(handle_, entries.data(), &capacity), 0u);
    EXPECT_EQ(capacity, 3u);
    // A handle that differs from the session's is refused with 119.
    EXPECT_EQ(ZorListDrv(handle_ + 1, entries.data(), &capacity), 119u);
}

TEST(DrvHelpers, BcdAndMsf) {
    uint8_t msf[3];
    // 4500 is 60 * 75, so exactly one minute; no 150-sector lead-in offset is added.
    DrvLbaToBcdMsf(msf, 4500);
    EXPECT_EQ(std::vector<uint8_t>(msf, msf + 3), (std::vector<uint8_t>{0x01, 0x00, 0x00}));
    DrvLbaToBcdMsf(msf, 74);
    EXPECT_EQ(std::vector<uint8_t>(msf, msf + 3), (std::vector<uint8_t>{0x00, 0x00, 0x74}));
    // A digit above 9 is cut to 9: 0xAF gives 9 and 9, and 0x1C gives 1 and 9.
    EXPECT_EQ(DrvFromBcd(0xAF), 99);
    EXPECT_EQ(DrvFromBcd(0x1C), 19);
    EXPECT_EQ(DrvToBcd(42), 0x42);
    const uint8_t bcd[3] = {0x01, 0x02, 0x03};
    EXPECT_EQ(DrvBcdMsfToLba(bcd), (60 + 2) * 75 + 3);
    // Exactly two characters and no terminator, hence the explicit length in the comparisons.
    char text[2];
    // Unlike DrvFromBcd, the text form turns a digit above 9 into '0', so 0xA5 gives "05" and not
    // "95".
    DrvBcdToText(text, 0xA5);
    EXPECT_EQ(std::string(text, 2), "05");
    DrvBcdToText(text, 0x3B);
    EXPECT_EQ(std::string(text, 2), "30");
}

TEST(DrvHelpers, GapPatternAndControlNibble) {
    TrackTableEntry entry{};
    entry.trackNumber = 12;
    uint8_t gap[13];
    DrvGapPattern(entry, gap);
    // Track 12 appears as BCD 0x12 in bytes 6 to 8; the other bytes are the same fixed values
    // whatever this zeroed entry leaves unset.
    const uint8_t expected[13] = {'T', 'D', 'I', 1, 'P', 1, 0x12, 0x12, 0x12, 0x80, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(gap, expected, 13), 0);

    entry.writeMode = 0;
    entry.fourChannel = 1;
    entry.preEmphasis = 1;
    entry.copyPermitted = 1;
    // Four channels add 8, pre-emphasis 1 and copy permission 2, together 11.
    EXPECT_EQ(DrvControlNibble(entry), 8 + 1 + 2);
    entry.writeMode = 1;  // data: the audio bits do not count
    EXPECT_EQ(DrvControlNibble(entry), 4 + 2);
}

TEST(DrvHelpers, RetryCodesAreTheLowByte) {
    EXPECT_TRUE(IsRetryCode(147));
    // The shift binds tighter than the or, so this is 0x280000 with 200 in the low byte.
    EXPECT_TRUE(IsRetryCode(200 | 0x2800 << 8));
    EXPECT_TRUE(IsRetryCode(206));
    EXPECT_FALSE(IsRetryCode(146));
    // Here 147 sits in the second byte and the low byte is 0, which is no retry code.
    EXPECT_FALSE(IsRetryCode(147 << 8));
}

// Regression: a read of count x block size must never run past the
// request's buffer; larger counts are read in pieces that fit.
TEST(DrvHelpers, ReadInPiecesSplitsCountsThatDoNotFit) {
    // Room for two whole 2048-byte blocks (4096) with 904 bytes left over, so five blocks need
    // three reads.
    std::vector<uint8_t> small(5000);
    ScsiRequest request{};
    request.buffer = small.data();
    request.bufferSize = static_cast<int32_t>(small.size());
    struct Calls {
        std::vector<std::pair<uint32_t, uint32_t>> reads;
    } calls;
    // Captures nothing, so it can be passed as a plain function pointer; the log travels through
    // the context pointer instead.
    auto piece = [](ScsiRequest* r, uint32_t sector, uint32_t n, void* context) -> EngineError {
        static_cast<Calls*>(context)->reads.push_back({sector, n});
        // Fills every block with its own sector number, so a piece copied to the wrong place in
        // the output shows up.
        for (uint32_t i = 0; i < n * 2048; ++i) r->buffer[i] = static_cast<uint8_t>(sector + i / 2048);
        return 0;
    };
    std::vector<uint8_t> out(5 * 2048);
    ASSERT_EQ(DrvReadInPieces(&request, 10, 5, 2048, out.data(), piece, &calls), 0u);
    EXPECT_EQ(calls.reads, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 2}, {12, 2}, {14, 1}}));
    for (int s = 0; s < 5; ++s) EXPECT_EQ(out[s * 2048 + 7], 10 + s);
    // Not even one 6000-byte block fits in 5000 bytes, so no split can help. The zero block size
    // below is refused with the same code.
    EXPECT_EQ(DrvReadInPieces(&request, 0, 1, 6000, out.data(), piece, &calls), 115u);
    EXPECT_EQ(DrvReadInPieces(&request, 0, 1, 0, out.data(), piece, &calls), 115u);
}

TEST(DrvHelpers, ExecuteRefusesTransfersLargerThanTheBuffer) {
    std::vector<uint8_t> small(100);
    ScsiRequest request{};
    request.buffer = small.data();
    request.bufferSize = 100;
    // Announces 2048 bytes for a buffer of 100.
    DrvBeginCommand(&request, 0x28, 10, 2048, kScsiDataIn);
    // The low byte 220 is the error and the second byte 14 its detail, 3804 in all.
    EXPECT_EQ(DrvExecute(&request), 220u + 14 * 256);
}

}  // namespace

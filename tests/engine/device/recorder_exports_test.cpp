// The recorder device exports: the handle and selected-recorder checks, the
// repetition on unit attentions, the text output contract, and scan and
// selection against the scripted bus.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/device/driver_ops.h"
#include "engine/device/drv_helpers.h"
#include "tests/engine/device/device_test_support.h"

namespace {

// A driver whose answers the test scripts, slot by slot.
struct Script {
    std::deque<EngineError> results;  // next answers of the scripted slot
    int turs = 0, calls = 0;
    // Disc reports these two on every call, also when the scripted answer is an error.
    int32_t freeSectors = 0;
    uint8_t recordable = 1;
    std::string isrc, catalog, barcode;
    // Takes the next scripted answer and counts the call. An empty queue answers 0, so a test that
    // scripts nothing gets a driver that succeeds.
    EngineError Next() {
        ++calls;
        if (results.empty()) return 0;
        EngineError e = results.front();
        results.pop_front();
        return e;
    }
};
Script g_script;

// Counted apart from `calls` and never drawn from `results`, so readiness checks cannot use up
// answers meant for the slot under test.
EngineError Tur() { ++g_script.turs; return 0; }
EngineError Disc(DiscInfo* out) {
    EngineError e = g_script.Next();
    out->recordable = g_script.recordable;
    out->freeSectors = g_script.freeSectors;
    return e;
}
// Sets only the track count; whatever else a test finds in the structure was put there by the
// export or the test itself.
EngineError Session(SessionInfo* s) { s->tracks = 3; return g_script.Next(); }
EngineError Nwa(uint32_t, int32_t, int32_t* sector) { *sector = 1234; return g_script.Next(); }
EngineError ReadMode(int32_t, int32_t, DriveCaps*) { return g_script.Next(); }
EngineError Lock(uint8_t) { return g_script.Next(); }
// Copies the whole scripted string with no terminator and no bound, so the cutting and terminating
// that the tests expect must happen in the export.
EngineError Isrc(uint32_t, char* out) {
    std::memcpy(out, g_script.isrc.data(), g_script.isrc.size());
    return 0;
}
// Writes through both pointers unconditionally. The export therefore has to pass real buffers even
// when its own caller gave a null barcode.
EngineError Upc(char* catalog, char* barcode) {
    std::memcpy(catalog, g_script.catalog.data(), g_script.catalog.size());
    std::memcpy(barcode, g_script.barcode.data(), g_script.barcode.size());
    return 0;
}
EngineError Close() { return 0; }

// Slots not assigned here stay value-initialised; a test that reaches another slot must add it.
DriverOps ScriptedDriver() {
    DriverOps ops{};
    ops.DrvTestUnitReady = Tur;
    ops.DrvDiscInfo = Disc;
    ops.DrvSessionInfo = Session;
    ops.DrvNextWritableAddress = Nwa;
    ops.DrvSetReadMode = ReadMode;
    ops.DrvLockMedium = Lock;
    ops.DrvGetIsrc = Isrc;
    ops.DrvGetUpcBarcode = Upc;
    ops.DrvClose = Close;
    return ops;
}
// Has static lifetime because g_currentDriver keeps its address rather than a copy.
const DriverOps kScripted = ScriptedDriver();

class RecorderExportsTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The script is global, so answers and counts left by one test would otherwise show up in
        // the next.
        g_script = Script{};
    }
    void TearDown() override {
        // Also global: HandleFirstThenSelectedRecorder gets its 112 answers only if no driver is
        // left current.
        g_currentDriver = nullptr;
        DeviceTest::TearDown();
    }
    // Makes the driver current directly, without ZorSelectDrv, so the test needs no device on the
    // bus.
    void UseScripted() { g_currentDriver = &kScripted; }
};

TEST_F(RecorderExportsTest, HandleFirstThenSelectedRecorder) {
    DiscInfo disc;
    SessionInfo session{};
    int32_t sector;
    char text[32];
    // Here both the handle is wrong and no recorder is selected; 119 rather than 112 shows that
    // the handle is checked first.
    EXPECT_EQ(ZorDiscInfo(handle_ + 1, &disc), 119u);
    EXPECT_EQ(ZorDiscInfo(handle_, &disc), 112u);
    EXPECT_EQ(ZorSessionInfo(handle_, &session), 112u);
    EXPECT_EQ(ZorNextWritableAddress(handle_, 0, &sector), 112u);
    EXPECT_EQ(ZorGetISRC(handle_, 1, text), 112u);
    EXPECT_EQ(ZorTestUnitReady(handle_), 112u);
    EXPECT_EQ(ZorLockMedium(handle_, 1), 112u);
    EXPECT_EQ(ZorDeselectDrv(handle_), 0u);  // nothing selected
    EXPECT_EQ(ZorDeselectDrv(handle_ + 1), 119u);
}

// Each retrying export repeats its slot while the drive answers 147, 200
// or 206, and stops at the first other answer.
TEST_F(RecorderExportsTest, RetryingExportsRepeatOnUnitAttentions) {
    UseScripted();
    struct Case {
        const char* name;
        std::function<EngineError()> call;
        // Readiness checks expected for each attempt at the slot, not for each call of the export.
        int tursPerCall;
    };
    DiscInfo disc;
    SessionInfo session{};
    int32_t sector;
    const Case cases[] = {
        {"disc info", [&] { return ZorDiscInfo(handle_, &disc); }, 2},
        {"session info", [&] { return ZorSessionInfo(handle_, &session); }, 2},
        {"next writable", [&] { return ZorNextWritableAddress(handle_, 1, &sector); }, 2},
        {"read mode", [&] { return ZorSetReadBlocks(handle_, 1, 0); }, 2},
        {"lock", [&] { return ZorLockMedium(handle_, 1); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = Script{};
        // The second answer is 0x2800C8: code 200 with 0x28 in the upper bits, so the repetition
        // has to compare the low code only. 201 ends it, and the last 0 must stay queued; one
        // repeat too many would return 0 and count five calls.
        g_script.results = {147, 200 | 0x28 << 16, 206, 0x2A0000 | 201, 0};
        // The upper bits must survive: the export returns the whole value, not just code 201.
        EXPECT_EQ(c.call(), 0x2A0000u | 201);
        EXPECT_EQ(+g_script.calls, 4);
        // Four attempts at two checks each give 8; the lock export makes none.
        EXPECT_EQ(+g_script.turs, 4 * c.tursPerCall);
    }
}

TEST_F(RecorderExportsTest, DiscInfoLowersFreeSectorsOfRecordableDiscs) {
    UseScripted();
    // A recordable disc loses 225 sectors: 300 gives 75, 225 gives 0, and 200 stops at 0 instead
    // of going to -25. A disc that is not recordable keeps its 300.
    const struct { uint8_t recordable; int32_t given, reported; } cases[] = {
        {1, 300, 75}, {1, 225, 0}, {1, 200, 0}, {0, 300, 300}};
    for (const auto& c : cases) {
        g_script.recordable = c.recordable;
        g_script.freeSectors = c.given;
        uint8_t buffer[36];
        std::memset(buffer, 0xEE, sizeof buffer);
        ASSERT_EQ(ZorDiscInfo(handle_, reinterpret_cast<DiscInfo*>(buffer)), 0u);
        int32_t free;
        // The field starts at byte 13, which is not aligned for an int32_t, so it is copied out.
        std::memcpy(&free, buffer + 13, 4);
        EXPECT_EQ(free, c.reported) << c.given;
        EXPECT_EQ(buffer[33], 0xEE);  // the 36-byte buffer's tail is left alone
    }
}

TEST_F(RecorderExportsTest, SessionInfoKeepsTheSessionAndModeSixIsRefused) {
    UseScripted();
    SessionInfo session;
    // The driver never touches the track entries, so the 0 read from track[99] below proves that
    // the export clears the structure while keeping `session`.
    std::memset(&session, 0x55, sizeof session);
    session.session = 2;
    ASSERT_EQ(ZorSessionInfo(handle_, &session), 0u);
    EXPECT_EQ(+session.session, 2);
    EXPECT_EQ(+session.tracks, 3);
    EXPECT_EQ(+session.track[99].startSector, 0);
    // The scripted slot would store 1234; an unchanged -7 shows that mode 6 is refused before the
    // driver is asked.
    int32_t sector = -7;
    EXPECT_EQ(ZorNextWritableAddress(handle_, 6, &sector), 115u);
    EXPECT_EQ(sector, -7);
    // Both checks belong to the single session query; the refused call added none.
    EXPECT_EQ(+g_script.turs, 2);
}

// Regression: ISRC and catalog outputs are bounded by their buffers,
// terminated, and empty when the drive reports nothing.
TEST_F(RecorderExportsTest, TextOutputsKeepToTheirBuffers) {
    UseScripted();
    // All three strings are longer than their outputs. Each array has four spare bytes filled with
    // '#', so a write at or just past the size constant is seen.
    g_script.isrc = std::string(40, 'I');
    g_script.catalog = std::string(20, '7');
    g_script.barcode = std::string(100, '9');
    char isrc[ZOR_RECORDER_ISRC_SIZE + 4];
    char catalog[ZOR_CATALOG_SIZE + 4];
    char barcode[ZOR_BARCODE_SIZE + 4];
    std::memset(isrc, '#', sizeof isrc);
    std::memset(catalog, '#', sizeof catalog);
    std::memset(barcode, '#', sizeof barcode);
    ASSERT_EQ(ZorGetISRC(handle_, 1, isrc), 0u);
    ASSERT_EQ(ZorGetUPCBarcode(handle_, catalog, barcode), 0u);
    EXPECT_EQ(std::string(isrc), std::string(19, 'I'));
    EXPECT_EQ(isrc[ZOR_RECORDER_ISRC_SIZE], '#');
    EXPECT_EQ(std::string(catalog), std::string(13, '7'));
    EXPECT_EQ(catalog[ZOR_CATALOG_SIZE], '#');
    EXPECT_EQ(std::string(barcode), std::string(31, '9'));
    EXPECT_EQ(barcode[ZOR_BARCODE_SIZE], '#');

    // The buffers still hold the long texts, so an empty result needs a terminator written anew.
    // The barcode script keeps its 100 digits while the caller passes null.
    g_script.isrc.clear();
    g_script.catalog.clear();
    ASSERT_EQ(ZorGetISRC(handle_, 1, isrc), 0u);
    ASSERT_EQ(ZorGetUPCBarcode(handle_, catalog, nullptr), 0u);
    EXPECT_STREQ(isrc, "");
    EXPECT_STREQ(catalog, "");
}

TEST_F(RecorderExportsTest, CheckPort) {
    const uint32_t valid = 2 | 7 << 4 | 2 << 8 | 1 << 12 | 1 << 16 | 1 << 22;
    PortInfo info{};
    // A null info answers 0 even for port value 0, which lacks bit 22; with an info structure,
    // clearing that bit gives 246.
    EXPECT_EQ(ZorCheckPort(handle_, 0, nullptr), 0u);
    EXPECT_EQ(ZorCheckPort(handle_, valid & ~(1u << 22), &info), 246u);
    ASSERT_EQ(ZorCheckPort(handle_, valid, &info), 0u);
    EXPECT_STREQ(info.description, "Description...");
    EXPECT_STREQ(info.product, "Product...");
}

TEST_F(RecorderExportsTest, ScanFindsOneRecorderPerTargetAndCountsBeyondCapacity) {
    Add(1, FakeScsiDevice(5, "PHILIPS", "CDD2000"));
    Add(1, FakeScsiDevice(5, "PHILIPS", "CDD2000"), 1);  // second LUN: not listed
    Add(2, FakeScsiDevice(5, "TOSHIBA", "CD-ROM XM-3401TA"));  // a reader
    Add(3, FakeScsiDevice(5, "PIONEER", "CD-WO DR-R504X"));   // hidden unit
    Add(4, FakeScsiDevice(5, "YAMAHA", "CDR100"));
    std::vector<RecorderEntry> entries(4);
    // Room in the array on input, number of recorders found on output.
    uint32_t capacity = 4;
    ASSERT_EQ(ZorScanDrv(handle_, entries.data(), &capacity), 0u);
    ASSERT_EQ(capacity, 2u);
    EXPECT_STREQ(entries[0].displayName, "Philips CDD-2000");
    // The product id keeps its trailing blanks, unlike the display name.
    EXPECT_STREQ(entries[0].productId, "CDD2000         ");
    EXPECT_EQ(+entries[0].target, 1u);
    EXPECT_EQ(+entries[0].lun, 0u);
    EXPECT_STREQ(entries[1].displayName, "Yamaha CDR100");

    // With no room the scan still succeeds and reports 2, so a caller can ask for the count first.
    capacity = 0;
    ASSERT_EQ(ZorScanDrv(handle_, entries.data(), &capacity), 0u);
    EXPECT_EQ(capacity, 2u);
}

TEST_F(RecorderExportsTest, SelectionOfUnknownOrUnbuiltRecordersLeavesNoneCurrent) {
    Add(1, FakeScsiDevice(5, "NOBODY", "                "));
    Add(2, FakeScsiDevice(8, "PIONEER", "CHANGR DRM-5004X"));
    RecorderEntry entry{};
    entry.target = 1;
    EXPECT_EQ(ZorSelectDrv(handle_, &entry), 112u);
    entry.target = 2;
    // A changer that refuses its element address page (invalid command, 221).
    EXPECT_EQ(ZorSelectDrv(handle_, &entry), 221u);
    EXPECT_EQ(g_currentDriver, nullptr);
    entry.target = 5;  // nobody there: the INQUIRY's transport failure
    EXPECT_EQ(ZorSelectDrv(handle_, &entry), 220u + 6 * 256);
    // Target 5 is still empty, so 113 instead of the transport failure shows that an already
    // selected recorder is noticed before the bus is tried.
    UseScripted();
    EXPECT_EQ(ZorSelectDrv(handle_, &entry), 113u);
}

}  // namespace

// PhilipsDriver's identity, disc, session, sub-code and read operations and
// its sense map, against scripted recorders of the family's models.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/device/philips_test_support.h"

namespace {

// --- Capabilities ---------------------------------------------------------

struct CapsCase {
    // product and revision are the texts the scripted unit answers with. The model can depend on
    // both: the CDD521/10 is model 1 at revision 1.05 and model 2 at 2.00.
    const char* product;
    const char* revision;
    uint8_t vendorValue;
    // The two speed fields are bit sets, not multiples. A CDD2000 at revision 1.30 reads at 11,
    // which is the 3 of revision 1.20 plus the bit 8 that stands for 4x.
    int32_t model, writeSpeeds, readSpeeds, audio;
    uint8_t test;
    int32_t subcode;
    // One column serves two fields: the test compares it with both discAtOnce and sessionAtOnce,
    // so a model that offered just one of them would need a second column.
    uint8_t atOnce;
    int32_t items;
    uint8_t eject, barcode;
};

// Joining the fixture with WithParamInterface turns each CapsCase into a test of its own with a
// fresh fixture object, so one model's failure does not hide the results of the others.
class PhilipsCapsTest : public PhilipsTest, public ::testing::WithParamInterface<CapsCase> {};

// Opening the driver on the row's unit is what fills the record that Caps() returns. The checks
// therefore cover identification and model rules together, with no further command sent by the
// test.
TEST_P(PhilipsCapsTest, ModelRules) {
    const CapsCase& c = GetParam();
    PhilipsUnit unit;
    unit.product = c.product;
    unit.revision = c.revision;
    unit.vendorValue = c.vendorValue;
    // An assertion rather than an expectation: after a failed open the record holds no model, and
    // every comparison below would fail without saying why.
    ASSERT_EQ(Open(unit), kErrOk);
    const DriveIdentity& id = Caps().identity;
    EXPECT_EQ(V(id.modelCode), c.model);
    EXPECT_EQ(V(id.writeSpeeds), c.writeSpeeds);
    EXPECT_EQ(V(id.readSpeeds), c.readSpeeds);
    EXPECT_EQ(V(id.audioCaps), c.audio);
    EXPECT_EQ(V(id.testWrite), c.test);
    EXPECT_EQ(V(id.subcodeCaps), c.subcode);
    EXPECT_EQ(V(id.discAtOnce), c.atOnce);
    EXPECT_EQ(V(id.sessionAtOnce), c.atOnce);
    EXPECT_EQ(V(id.subcodeItems), c.items);
    EXPECT_EQ(V(id.ejectAfterWrite), c.eject);
    EXPECT_EQ(V(id.readsBarcode), c.barcode);
    // Shared by every model.
    EXPECT_EQ(V(id.familyValue1), 3);
    EXPECT_EQ(V(id.familyValue2), 3);
    EXPECT_EQ(V(id.familyFlag1), 1);
    EXPECT_EQ(V(id.familyFlag2), 1);
    EXPECT_EQ(V(id.familyFlag3), 1);
    EXPECT_EQ(V(Caps().trayLoads), 1);
    EXPECT_EQ(V(Caps().writerBufferBytes), 32768);
}

INSTANTIATE_TEST_SUITE_P(
    Models, PhilipsCapsTest,
    ::testing::Values(
        //        product             rev     vv  model wr  rd  au test sub ato items ej bar
        CapsCase{"CDD521/10       ", "1.05", 0,  1,    2,  2,  2, 0,   0,  0,  0,    1, 0},
        CapsCase{"CDD521/10       ", "2.00", 49, 2,    2,  2,  2, 1,   0,  0,  0,    1, 0},
        CapsCase{"CDD521/02       ", "2.00", 50, 3,    3,  3,  2, 1,   0,  0,  0,    1, 0},
        CapsCase{"RF4100          ", "1.00", 0,  4,    3,  3,  2, 1,   0,  0,  0,    1, 0},
        CapsCase{"CDD522/10       ", "1.00", 0,  5,    3,  3,  3, 1,   3,  1,  1,    1, 0},
        CapsCase{"CDD2000         ", "1.30", 0,  6,    3,  11, 3, 1,   3,  1,  1,    0, 0},
        CapsCase{"CDD2000         ", "1.20", 0,  6,    3,  3,  3, 1,   3,  1,  1,    1, 0},
        CapsCase{"CDD2000         ", "1.25", 0,  6,    3,  3,  3, 1,   3,  1,  1,    1, 0},
        CapsCase{"KHSW/OB-01      ", "1.00", 0,  7,    34, 34, 3, 1,   3,  0,  0,    1, 1},
        CapsCase{"CD-WO DW-S114X  ", "1.00", 0,  8,    10, 8,  3, 1,   3,  0,  0,    1, 0},
        CapsCase{"CDD2600         ", "1.00", 0,  9,    3,  35, 3, 1,   3,  1,  1,    0, 0},
        CapsCase{"CD-WO EW-50     ", "1.00", 0,  110,  3,  11, 3, 1,   3,  1,  1,    1, 0},
        CapsCase{"CD-WO DR-R504X  ", "1.00", 0,  1000, 10, 8,  3, 1,   3,  0,  0,    1, 0}));

TEST_F(PhilipsTest, IdentityComesFromBothInquiriesAndTheRow) {
    PhilipsUnit unit;
    // Counted in blocks of 2,048 bytes: 0x0200 is 512 blocks, so bufferSize must come out as
    // 1,048,576 bytes.
    unit.bufferBlocks = 0x0200;
    unit.vendorValue = 77;
    ASSERT_EQ(Open(unit), kErrOk);
    // TakeLog hands over the commands recorded so far and empties the record. Tests call it once
    // after Open to drop the opening commands, and again after the step they want to examine.
    const std::vector<FakeCommand> log = TakeLog();
    const auto inquiries = Only(log, 0x12);
    ASSERT_EQ(inquiries.size(), 2u);
    EXPECT_EQ(inquiries[0].cdb, (std::vector<uint8_t>{0x12, 0, 0, 0, 44, 0x00}));  // standard, 44 bytes
    EXPECT_EQ(inquiries[1].cdb, (std::vector<uint8_t>{0x12, 0, 0, 0, 56, 0x80}));  // vendor page, 56 bytes
    const DriveIdentity& id = Caps().identity;
    EXPECT_STREQ(id.vendor, "PHILIPS ");
    EXPECT_STREQ(id.product, "CDD2000         ");
    EXPECT_STREQ(id.revision, "1.30");
    EXPECT_STREQ(id.vendorSpecific, "VENDOR36");
    EXPECT_STREQ(id.displayName, "Philips CDD-2000");
    EXPECT_EQ(V(id.familyInquiry), 77);
    EXPECT_EQ(V(id.bufferSize), 0x0200 * 2048);
    EXPECT_EQ(V(id.target), kTarget);
    // Gap tables: [track at once | disc at once][previous][this].
    EXPECT_EQ(V(id.gapTable[0][0][0]), 150);
    // Gaps are in sectors, 75 to the second: 150 is two seconds and 225 is three. The zero at
    // [1][0][0] below lets two audio tracks of a disc-at-once layout follow each other without a
    // break.
    EXPECT_EQ(V(id.gapTable[0][0][1]), 225);
    EXPECT_EQ(V(id.gapTable[0][5][3]), 150);
    EXPECT_EQ(V(id.gapTable[1][0][0]), 0);
    EXPECT_EQ(V(id.gapTable[1][1][0]), 150);
    EXPECT_EQ(V(id.gapTable[1][2][3]), 225);
    EXPECT_EQ(V(id.gapTable[1][4][5]), 150);

    // The capabilities export hands out the same record from a cleared one.
    DriveCaps out;
    // The comparison below is byte for byte and so includes padding and fields the driver leaves
    // alone. Without this clearing, leftover stack bytes could make two equal records differ.
    std::memset(&out, 0, sizeof out);
    ASSERT_EQ(PhilipsDriver.DrvGetCapabilities(&out), kErrOk);
    EXPECT_EQ(std::memcmp(&out, &Caps(), sizeof out), 0);
}

TEST_F(PhilipsTest, VendorPageRefusalIsIgnored) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    // Re-read with the vendor page refused: the standard answer still holds.
    int calls = 0;
    // Replacing the INQUIRY handler after the open leaves the driver's own record as it was, so
    // what arrives in out must come from the two new answers. Byte 5 of the command tells the
    // vendor page (0x80) from the standard inquiry (0).
    Device().On(0x12, [&](const FakeCommand& c) {
        ++calls;
        if (c.cdb[5] == 0x80) return FakeReply::Check(5, 0x24);
        std::vector<uint8_t> d(44, 0);
        Pad(d, 16, "CDD2000", 16);
        Pad(d, 32, "1.30", 4);
        return FakeReply::Data(d);
    });
    DriveCaps out;
    std::memset(&out, 0, sizeof out);
    EXPECT_EQ(PhilipsDriver.DrvGetCapabilities(&out), kErrOk);
    // Two calls show that DrvGetCapabilities asks the drive again instead of copying what the open
    // had found, and that it still tries the vendor page after the standard answer.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(V(out.identity.modelCode), 6);
    // The standard answer carries just product and revision, which is enough for model 6. With the
    // vendor page refused, the buffer size has no source and stays 0.
    EXPECT_EQ(V(out.identity.bufferSize), 0);
}

TEST_F(PhilipsTest, ProductOfAnotherFamilyIsRefusedAndNothingStaysOpen) {
    PhilipsUnit unit;
    unit.product = "CDR100          ";  // a Yamaha row
    EXPECT_EQ(Open(unit), kErrNotSupported);
    // A refused open has to undo its own work: the transport is released, the work memory is gone
    // and the record is cleared. A later open would otherwise start from the state of a drive this
    // driver does not handle.
    EXPECT_EQ(g_drvSession.command.transport, nullptr);
    EXPECT_EQ(V(PhState().work), nullptr);
    EXPECT_EQ(V(Caps().identity.modelCode), 0);
}

// The recorder table's Philips rows reach this driver through selection.
TEST_F(PhilipsTest, SelectionOpensThisDriver) {
    Add(kTarget, FakeScsiDevice(5, "PHILIPS", "CDD2600"));  // its plain INQUIRY answer suffices
    // Just the target is filled in. Selection has to inquire the unit itself to find that its
    // product belongs to this driver, which the comparison with g_currentDriver then confirms.
    RecorderEntry entry{};
    entry.target = kTarget;
    ASSERT_EQ(ZorSelectDrv(handle_, &entry), kErrOk);
    EXPECT_EQ(g_currentDriver, &PhilipsDriver);
    DriveCaps caps;
    ASSERT_EQ(ZorGetDrvCapabilities(handle_, &caps), kErrOk);
    EXPECT_EQ(V(caps.identity.modelCode), 9);
    EXPECT_EQ(V(caps.identity.target), kTarget);
    // Deselecting must also close the driver, which the empty transport below proves. The test
    // closes nothing by hand.
    EXPECT_EQ(ZorDeselectDrv(handle_), kErrOk);
    EXPECT_EQ(g_drvSession.command.transport, nullptr);
}

// --- Sense map --------------------------------------------------------------

struct SenseCase {
    // There is no ASCQ column because the code does not depend on it. The request is zeroed before
    // each case, so sense byte 13 is 0 throughout.
    uint16_t status;
    uint8_t asc;
    EngineError expected;
};

TEST(PhilipsSenseMap, CodesByAscAlone) {
    const SenseCase cases[] = {
        {kTsOk, 0x00, 0},
        {kTsCheckCondition, 0x00, 0},
        {kTsCheckCondition, 0x34, 0},                             // counts as success
        {kTsCheckCondition, 0xB5, 0},
        {kTsCheckCondition, 0x04, MakeEngineError(146, 0, 0x04)},
        {kTsCheckCondition, 0x29, MakeEngineError(147, 0, 0x29)},
        {kTsCheckCondition, 0x17, MakeEngineError(161, 0, 0x17)},
        {kTsCheckCondition, 0x81, MakeEngineError(208, 0, 0x81)},
        {kTsCheckCondition, 0x3A, MakeEngineError(201, 0, 0x3A)},
        {kTsCheckCondition, 0xAD, MakeEngineError(175, 0, 0xAD)},
        {kTsCheckCondition, 0xB9, MakeEngineError(221, 0, 0xB9)},
        {kTsCheckCondition, 0xD0, MakeEngineError(185, 0, 0xD0)},  // the map never recovers
        {kTsCheckCondition, 0xD6, MakeEngineError(247, 0, 0xD6)},
        {kTsCheckCondition, 0x2A, MakeEngineError(248, 0, 0x2A)},
        {kTsCheckCondition, 0x99, MakeEngineError(244, 0, 0x99)},  // not named
        {kTsBusy, 0x00, MakeEngineError(220, 3)},
        {kTsTimeout, 0x04, MakeEngineError(220, 1)},
    };
    // PhilipsMapStatus is called directly, without an open driver, so the map must work from the
    // request alone. The timeout row shows the order of its decisions: it carries ASC 0x04, which
    // would give 146 after a check condition, yet the result is 220 because the status is looked
    // at first.
    for (const SenseCase& c : cases) {
        ScsiRequest request{};
        request.status = c.status;
        request.sense[12] = c.asc;
        EXPECT_EQ(PhilipsMapStatus(&request), c.expected) << "status " << c.status << " asc " << int(c.asc);
    }
}

// Recovery runs outside the map, once: a CDD-2000 that asks for it is
// recovered and the command answers "not ready"; one that asks again
// during the recovery is not recovered a second time.
TEST_F(PhilipsTest, RecoveryNeededIsRecoveredOnceOutsideTheMap) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    TakeLog();
    // FailNext puts one failing reply ahead of the unit's normal answers. The 0xEC that follows
    // finds no such reply and succeeds, so this half covers a recovery that works.
    Device().FailNext(0x00, FakeReply::Check(2, 0xD0));
    // ASC 0x04 does not come from the unit, which answered 0xD0. The driver reports "not ready" in
    // its place, so that the caller repeats the command once the drive has recovered.
    EXPECT_EQ(PhilipsDriver.DrvTestUnitReady(), MakeEngineError(146, 0, 0x04));
    std::vector<FakeCommand> log = TakeLog();
    // The log ends with 0xEC: the driver does not send the failed TEST UNIT READY again by itself.
    EXPECT_EQ(Opcodes(log), (std::vector<uint8_t>{0x00, 0xEC}));
    EXPECT_EQ(log[1].cdb, (std::vector<uint8_t>{0xEC, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Now the recovery command itself asks for recovery. If 0xEC went through the same handling as
    // other commands, it would start another 0xEC; the two-entry log shows that it does not, and
    // the caller gets 185, the code for 0xD0.
    Device().FailNext(0x00, FakeReply::Check(2, 0xD0));
    Device().FailNext(0xEC, FakeReply::Check(2, 0xD0));
    EXPECT_EQ(PhilipsDriver.DrvTestUnitReady(), MakeEngineError(185, 0, 0xD0));
    EXPECT_EQ(Opcodes(TakeLog()), (std::vector<uint8_t>{0x00, 0xEC}));
}

TEST_F(PhilipsTest, RecoveryNeededOnACdd522IsReported) {
    PhilipsUnit unit;
    unit.product = "CDD522/10       ";
    ASSERT_EQ(Open(unit), kErrOk);
    TakeLog();
    Device().FailNext(0x00, FakeReply::Check(2, 0xD0));
    EXPECT_EQ(PhilipsDriver.DrvTestUnitReady(), MakeEngineError(185, 0, 0xD0));
    // The same sense that starts a recovery on the CDD2000 sends nothing further here. Whether
    // 0xEC may be sent depends on the model, so the code reaches the caller unchanged.
    EXPECT_EQ(Device().Count(0xEC), 0);
}

// --- Disc information -------------------------------------------------------

// A table of contents of `tracks` tracks starting at 0, 1000 sectors
// apart, with the lead-out at `leadOut`.
std::vector<uint8_t> Toc(uint8_t first, uint8_t last, uint32_t leadOut) {
    // A first track of 0 stands for a disc without tracks. Toc(0, 0, 0) gives n = 0 and a 12-byte
    // answer with the lead-out alone; Toc(1, 2, ...) gives n = 2 and 4 + 8 * 3 = 28 bytes.
    const size_t n = last >= first && first ? last - first + 1u : 0;
    std::vector<uint8_t> d(4 + 8 * (n + 1), 0);
    // The length field does not count its own two bytes, so a 28-byte answer says 26.
    PutBe16(d, 0, static_cast<uint16_t>(d.size() - 2));  // data length
    d[2] = first;
    d[3] = last;
    for (size_t i = 0; i < n; ++i) {
        d[4 + 8 * i + 2] = static_cast<uint8_t>(first + i);  // track
        PutBe32(d, 4 + 8 * i + 4, static_cast<uint32_t>(1000 * i));
    }
    // The lead-out follows the last track as one more descriptor, numbered 0xAA. Its address is
    // where the driver takes the disc's total sectors from.
    d[4 + 8 * n + 2] = 0xAA;  // lead-out
    PutBe32(d, 4 + 8 * n + 4, leadOut);
    return d;
}

// A vendor track information answer.
std::vector<uint8_t> TrackInfo(uint8_t number, uint32_t start, uint32_t length, uint8_t flags,
                               uint8_t mode, uint32_t free, uint32_t extra = 0) {
    std::vector<uint8_t> d(19, 0);
    d[1] = number;
    PutBe32(d, 2, start);
    PutBe32(d, 6, length);
    d[10] = flags;
    d[11] = mode;
    PutBe32(d, 12, free);
    // This value overlaps the free count in bytes 14 and 15, so it is written last, and just when
    // flag 0x10 announces it. With free = 0x90000 and extra = 77 the shared bytes are zero in both
    // values, and each reads back whole.
    if (flags & 0x10) PutBe32(d, 14, extra);
    return d;
}

class PhilipsDiscTest : public PhilipsTest {
protected:
    // Sets the answers DrvDiscInfo collects: session summary, table of contents, vendor track
    // information and sub-channel. It may be called again within a test, since new handlers
    // replace the old ones.
    void Script(std::vector<uint8_t> toc, std::vector<uint8_t> info, uint8_t sessions = 1) {
        // The answers are captured by value because the handler runs long after Script has
        // returned and its parameters are gone. Byte 9 of the command separates the session
        // summary (0x40) from the plain table.
        Device().On(0x43, [toc, sessions](const FakeCommand& c) {  // READ TOC
            if (c.cdb[9] == 0x40) {
                std::vector<uint8_t> s(20, 0);
                s[2] = 1;
                s[3] = sessions;
                return FakeReply::Data(s);
            }
            return FakeReply::Data(toc);
        });
        Device().On(0xE5, [info](const FakeCommand&) { return FakeReply::Data(info); });
        std::vector<uint8_t> sub(14, 0);
        sub[7] = 0x85;  // disc sub-type 5
        Device().OnData(0x42, sub);
    }
};

TEST_F(PhilipsDiscTest, AppendableDiscFromTocAndNextTrack) {
    PhilipsUnit unit;
    unit.mediumType = 0x09;  // recordable CD-ROM
    ASSERT_EQ(Open(unit), kErrOk);
    // The table ends at track 2, so the driver has to ask for track 3, the one still to be
    // written. Its free count of 250,000 becomes the disc's free sectors, while the lead-out at
    // 40,000 gives the total.
    Script(Toc(1, 2, 40000), TrackInfo(3, 40150, 0, 0x00, 0, 250000), 2);
    TakeLog();
    DiscInfo info{};
    ASSERT_EQ(PhilipsDriver.DrvDiscInfo(&info), kErrOk);
    EXPECT_EQ(V(info.discType), kDiscCdDaOrRom);
    EXPECT_EQ(V(info.recordable), 1);
    EXPECT_EQ(V(info.tracks), 2);
    EXPECT_EQ(V(info.sessions), 2);
    EXPECT_EQ(V(info.totalSectors), 40000);
    EXPECT_EQ(V(info.freeSectors), 250000);
    EXPECT_EQ(V(info.discSubType), 5);
    const std::vector<FakeCommand> log = TakeLog();
    // The order matters as well as the set: the disc is started before anything is read from it,
    // and the table of contents comes before 0xE5, because the track number in that command is
    // taken from it.
    EXPECT_EQ(Opcodes(log), (std::vector<uint8_t>{0x1B, 0x1A, 0x42, 0x43, 0x43, 0xE5}));
    EXPECT_EQ(log[0].cdb, (std::vector<uint8_t>{0x1B, 0, 0, 0, 1, 0}));           // start
    EXPECT_EQ(log[1].cdb, (std::vector<uint8_t>{0x1A, 0, 0x23, 0, 20, 0}));        // page 0x23
    EXPECT_EQ(log[2].cdb, (std::vector<uint8_t>{0x42, 0, 0x40, 0xF0, 0, 0, 0, 0, 14, 0}));
    EXPECT_EQ(log[3].cdb, (std::vector<uint8_t>{0x43, 0, 0, 0, 0, 0, 0, 0, 20, 0x40}));
    // 804 bytes hold the largest table there can be: a 4-byte header and 100 descriptors of 8
    // bytes, for 99 tracks and the lead-out.
    EXPECT_EQ(log[4].cdb, (std::vector<uint8_t>{0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}));  // 804
    EXPECT_EQ(log[5].cdb, (std::vector<uint8_t>{0xE5, 0, 0, 0, 0, 3, 0, 0, 19, 0}));        // track 3
}

TEST_F(PhilipsDiscTest, BlankClosedAndMissingDiscs) {
    PhilipsUnit unit;
    unit.mediumType = 0x08;  // recordable, nothing written
    ASSERT_EQ(Open(unit), kErrOk);
    Script(Toc(0, 0, 0), TrackInfo(1, 0, 0, 0x00, 0, 333000));
    DiscInfo blank{};
    ASSERT_EQ(PhilipsDriver.DrvDiscInfo(&blank), kErrOk);
    EXPECT_EQ(V(blank.discType), kDiscBlank);
    EXPECT_EQ(V(blank.tracks), 0);
    EXPECT_EQ(V(blank.recordable), 1);
    EXPECT_EQ(V(blank.freeSectors), 333000);
    // With no tracks in the table, the next track is 0 + 1, so a blank disc is asked for track 1.
    EXPECT_EQ(Device().Last(0xE5)->cdb[5], 1);

    // A free count the drive marks as none closes the disc.
    Script(Toc(1, 1, 9000), TrackInfo(2, 0, 0, 0x00, 0, 0xFFFFFFFF));
    DiscInfo closed{};
    ASSERT_EQ(PhilipsDriver.DrvDiscInfo(&closed), kErrOk);
    EXPECT_EQ(V(closed.recordable), 0);
    EXPECT_EQ(V(closed.freeSectors), 0);
    EXPECT_EQ(V(closed.tracks), 1);

    // The scripted unit reads its medium type from unit_ for each answer, so changing it here acts
    // like taking the disc out while the driver stays open.
    unit_.mediumType = 0;
    DiscInfo none{};
    EXPECT_EQ(PhilipsDriver.DrvDiscInfo(&none), kErrNoDisc);
}

// The drive's own lengths never move a read past its answer.
TEST_F(PhilipsDiscTest, TocThatClaimsMoreTracksThanItHoldsGivesNoLeadOut) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    std::vector<uint8_t> toc = Toc(1, 2, 40000);
    // The lead-out of a 99-track table would sit at byte 4 + 8 * 99 = 796, far beyond the 28 bytes
    // received. The driver must compare with what arrived, not with the track numbers, and report
    // a total of 0.
    toc[3] = 99;  // last track 99 in a 28-byte answer
    Script(toc, TrackInfo(100, 0, 0, 0, 0, 10));
    DiscInfo info{};
    ASSERT_EQ(PhilipsDriver.DrvDiscInfo(&info), kErrOk);
    EXPECT_EQ(V(info.totalSectors), 0);

    // An over-run of the 804-byte read is accepted.
    FakeReply overrun;
    // Drives return less or more than the 804 bytes asked for, and the transport reports that as a
    // data run. For this read it must not count as a failure, even though the reply here brings no
    // data.
    overrun.hostStatus = HBLX_HOST_DATA_RUN;
    Device().On(0x43, [overrun](const FakeCommand& c) {
        if (c.cdb[9] == 0x40) return FakeReply::Data(std::vector<uint8_t>(20, 0));
        return overrun;
    });
    EXPECT_EQ(PhilipsDriver.DrvDiscInfo(&info), kErrOk);
}

TEST_F(PhilipsDiscTest, Cdd2600AppendableRetriesTheTrackBefore) {
    PhilipsUnit unit;
    unit.product = "CDD2600";
    unit.mediumType = 0x09;
    ASSERT_EQ(Open(unit), kErrOk);
    // This model describes the disc in one answer to 0x51, so sessions, tracks and the last
    // possible lead-out come from here instead of the table of contents.
    std::vector<uint8_t> di(34, 0);
    di[2] = 0x01;  // appendable
    di[4] = 1;     // sessions
    di[6] = 2;     // tracks
    di[21] = 79;   // last possible lead-out 79:59:74
    di[22] = 59;
    di[23] = 74;
    Device().OnData(0x51, di);
    Device().OnData(0x42, std::vector<uint8_t>(14, 0));
    Device().OnData(0xE7, {});
    // The failure is used up before the standing answer set on the next line. The read for track 3
    // (2 + 1) is refused with ASC 0x81, and the retry for track 2 gets the free count 12,345.
    Device().FailNext(0xE5, FakeReply::Check(5, 0x81));
    Device().OnData(0xE5, TrackInfo(2, 5000, 0, 0x00, 0, 12345));
    TakeLog();
    DiscInfo info{};
    ASSERT_EQ(PhilipsDriver.DrvDiscInfo(&info), kErrOk);
    EXPECT_EQ(V(info.recordable), 1);
    EXPECT_EQ(V(info.sessions), 1);
    EXPECT_EQ(V(info.tracks), 2);
    // The time is converted without taking off the 150 sectors before address 0: 79:59:74 is 4,799
    // seconds, times 75, plus 74, or 359,999.
    EXPECT_EQ(V(info.totalSectors), (79 * 60 + 59) * 75 + 74);
    EXPECT_EQ(V(info.freeSectors), 12345);
    const std::vector<FakeCommand> log = TakeLog();
    const auto moves = Only(log, 0xE7);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].cdb[8], 0);  // load
    const auto reads = Only(log, 0x51);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].cdb, (std::vector<uint8_t>{0x51, 0, 0, 0, 0, 0, 0, 0x75, 0x30, 0}));  // 30,000
    const auto infos = Only(log, 0xE5);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].cdb[5], 3);
    EXPECT_EQ(infos[1].cdb[5], 2);
}

// --- Sessions and tracks --------------------------------------------------

struct TrackCase {
    // In flags, bit 2 marks a data track, bit 1 permits copying on an audio track, and bits 4-5
    // hold the write state. A state of 1 needs length and free as well: length 0 is empty, free
    // sectors left is partly written, and none left is complete.
    uint8_t flags, mode;
    uint32_t length, free;
    int32_t expectMode, expectState, expectExtra;
    uint8_t four, emphasis, copy;
};

TEST_F(PhilipsTest, TrackInformationFields) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    const TrackCase cases[] = {
        // flags mode length free -> mode state extra 4ch pre copy
        {0x04, 0x01, 1000, 0, kTrackMode1, kTrackEmpty, -1, 0, 0, 0},           // data, bits 4-5 = 0
        {0x24, 0x02, 1000, 0, kTrackMode2Mixed, kTrackComplete, -1, 0, 0, 0},   // bits 4-5 = 2
        {0x14, 0x01, 0, 0, kTrackMode1, kTrackEmpty, 77, 0, 0, 0},              // 1, empty
        // Free sectors (12-15) and the further value (14-17) share two bytes.
        {0x14, 0x01, 500, 0x90000, kTrackMode1, kTrackPartlyWritten, 77, 0, 0, 0},  // 1, free left
        {0x14, 0x01, 500, 0, kTrackMode1, kTrackComplete, 77, 0, 0, 0},         // 1, full
        {0x2B, 0x00, 900, 0, kTrackAudio, kTrackComplete, -1, 1, 1, 1},         // audio, every flag
        {0x22, 0x00, 900, 0, kTrackAudio, kTrackComplete, -1, 0, 0, 1},
    };
    for (const TrackCase& c : cases) {
        // 77 is passed for each case, but TrackInfo stores it only with flag 0x10. The other cases
        // must therefore give -1, which keeps "no value" apart from a value of 0.
        Device().OnData(0xE5, TrackInfo(4, 300, c.length, c.flags, c.mode, c.free, 77));
        TrackEntry entry{};
        ASSERT_EQ(PhTrackEntry(4, &entry), kErrOk);
        EXPECT_EQ(V(entry.trackNumber), 4);
        EXPECT_EQ(V(entry.startSector), 300);
        EXPECT_EQ(V(entry.lengthSectors), static_cast<int32_t>(c.length));
        EXPECT_EQ(V(entry.mode), c.expectMode) << int(c.flags);
        EXPECT_EQ(V(entry.state), c.expectState) << int(c.flags);
        EXPECT_EQ(V(entry.extraInfo), c.expectExtra) << int(c.flags);
        EXPECT_EQ(V(entry.fourChannel), c.four);
        EXPECT_EQ(V(entry.preEmphasis), c.emphasis);
        EXPECT_EQ(V(entry.copyPermitted), c.copy);
    }
}

TEST_F(PhilipsTest, TrackInformationWithoutATrackTriesOneToFive) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    // Track 0 asks for any track that answers. Two refusals use up tracks 1 and 2, so the third
    // command, for track 3, is the one that succeeds.
    Device().FailNext(0xE5, FakeReply::Check(5, 0x81), 2);
    Device().OnData(0xE5, TrackInfo(3, 0, 0, 0, 0, 0));
    TakeLog();
    uint8_t info[kPhTrackInfoSize];
    ASSERT_EQ(PhReadTrackInfo(0, info), kErrOk);
    const auto sent = Only(TakeLog(), 0xE5);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].cdb[5], 3);

    // Exactly five refusals match the five tracks tried. The search then stops and returns the
    // code of the refusal, 208 for ASC 0x81, instead of going on through 99 tracks.
    Device().FailNext(0xE5, FakeReply::Check(5, 0x81), 5);
    EXPECT_EQ(PhReadTrackInfo(0, info), MakeEngineError(208, 0, 0x81));
    EXPECT_EQ(Only(TakeLog(), 0xE5).size(), 5u);
}

TEST_F(PhilipsTest, SessionTracksFromTheSessionSummary) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    Device().On(0x43, [](const FakeCommand&) {
        std::vector<uint8_t> s(20, 0);
        // Byte 6 gives the session's first track and byte 14 how many it has, not its last one.
        // First 2 and count 3 mean tracks 2, 3 and 4, each read with a 0xE5 of its own.
        s[6] = 2;   // first track of the session
        s[14] = 3;  // its track count
        return FakeReply::Data(s);
    });
    Device().On(0xE5, [](const FakeCommand& c) {
        return FakeReply::Data(TrackInfo(c.cdb[5], 1000u * c.cdb[5], 900, 0x04, 1, 0));
    });
    TakeLog();
    SessionInfo session{};
    session.session = 2;
    ASSERT_EQ(PhilipsDriver.DrvSessionInfo(&session), kErrOk);
    EXPECT_EQ(V(session.session), 2);
    ASSERT_EQ(V(session.tracks), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(V(session.track[i].trackNumber), 2 + i);
        EXPECT_EQ(V(session.track[i].startSector), 1000 * (2 + i));
        EXPECT_EQ(V(session.track[i].session), 2);
    }
    const auto toc = Only(TakeLog(), 0x43);
    ASSERT_EQ(toc.size(), 1u);
    EXPECT_EQ(toc[0].cdb, (std::vector<uint8_t>{0x43, 0, 0, 0, 0, 0, 2, 0, 20, 0x40}));

    // Track numbers no disc can hold are refused, not looped over.
    Device().On(0x43, [](const FakeCommand&) {
        // First track 50 with 200 tracks would run to number 249 and past the room in SessionInfo.
        // The summary is treated as if there were no table of contents.
        std::vector<uint8_t> s(20, 0);
        s[6] = 50;
        s[14] = 200;
        return FakeReply::Data(s);
    });
    EXPECT_EQ(PhilipsDriver.DrvSessionInfo(&session), kPhErrNoToc);
}

TEST_F(PhilipsTest, Cdd2600EarlierSessionFromTheFullToc) {
    PhilipsUnit unit;
    unit.product = "CDD2600";
    ASSERT_EQ(Open(unit), kErrOk);
    std::vector<uint8_t> di(34, 0);
    // The disc information describes the last session alone, so session 2 can be answered from it:
    // 14 - 13 + 1 = 2 tracks. Session 1 needs the full table of contents below.
    di[4] = 2;  // two sessions; session 2 holds tracks 13-14
    di[5] = 13;
    di[6] = 14;
    Device().OnData(0x51, di);
    Device().OnData(0xE7, {});
    // Full TOC: session 1 A0 (first 1), A1 (last 12); session 2 A0 13, A1
    // 14. The track numbers in PMIN are BCD, as the Q channel has them.
    std::vector<uint8_t> toc(4 + 11 * 4, 0);
    PutBe16(toc, 0, static_cast<uint16_t>(toc.size() - 2));
    const uint8_t rows[4][3] = {{1, 0xA0, 0x01}, {1, 0xA1, 0x12}, {2, 0xA0, 0x13}, {2, 0xA1, 0x14}};
    for (int i = 0; i < 4; ++i) {
        toc[4 + 11 * i] = rows[i][0];      // session
        toc[4 + 11 * i + 3] = rows[i][1];  // POINT
        // Session 1 ends at 0x12, which is track 12; read as a plain binary number it would be 18,
        // and the driver would ask for six tracks the session does not have.
        toc[4 + 11 * i + 8] = rows[i][2];  // PMIN: track number
    }
    Device().OnData(0x43, toc);
    Device().On(0xE5, [](const FakeCommand& c) {
        return FakeReply::Data(TrackInfo(c.cdb[5], 0, 900, 0, 0, 0));
    });
    SessionInfo first{};
    first.session = 1;
    ASSERT_EQ(PhilipsDriver.DrvSessionInfo(&first), kErrOk);
    EXPECT_EQ(V(first.tracks), 12);
    EXPECT_EQ(V(first.track[11].trackNumber), 12);
    // Format 0x80 in byte 9 asks for the full table. This check has to come before session 2 is
    // read, while the last 0x43 still belongs to session 1.
    EXPECT_EQ(Device().Last(0x43)->cdb[9], 0x80);
    SessionInfo last{};
    last.session = 2;
    ASSERT_EQ(PhilipsDriver.DrvSessionInfo(&last), kErrOk);
    EXPECT_EQ(V(last.tracks), 2);
    EXPECT_EQ(V(last.track[0].trackNumber), 13);
    SessionInfo missing{};
    missing.session = 3;
    EXPECT_EQ(PhilipsDriver.DrvSessionInfo(&missing), kPhErrNoToc);
}

// --- Sub-code -------------------------------------------------------------

TEST_F(PhilipsTest, IsrcAndCatalogFromTheFullSubChannelOnOlderModels) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    // One 47-byte answer serves both calls. The catalog has its valid bit in byte 16 and its 13
    // characters from byte 17; the ISRC has its bit in byte 32 and its 12 characters from byte 33.
    std::vector<uint8_t> q(47, 0);
    q[16] = 0x80;
    std::memcpy(&q[17], "1234567890123", 13);
    q[32] = 0x80;
    std::memcpy(&q[33], "NLABC9600001", 12);
    Device().OnData(0x42, q);
    TakeLog();
    char isrc[64];
    // Filling the buffer first means a missing terminator shows up as trailing x characters in the
    // string comparison.
    std::memset(isrc, 'x', sizeof isrc);
    ASSERT_EQ(PhilipsDriver.DrvGetIsrc(7, isrc), kErrOk);
    EXPECT_STREQ(isrc, "NLABC9600001");
    EXPECT_EQ(Device().Last(0x42)->cdb, (std::vector<uint8_t>{0x42, 0, 0x40, 0, 0, 0, 7, 0, 47, 0}));
    char catalog[64], barcode[64];
    ASSERT_EQ(PhilipsDriver.DrvGetUpcBarcode(catalog, barcode), kErrOk);
    EXPECT_STREQ(catalog, "1234567890123");
    EXPECT_STREQ(barcode, "");
    // A drive without a bar-code reader is not asked for one.
    for (const FakeCommand& c : TakeLog()) EXPECT_NE(c.cdb[3], 0xF1);

    // The characters stay in the answer and just the valid bit goes, so an empty result proves
    // that the driver checks the bit and does not merely find no text.
    q[32] = 0;  // no valid ISRC
    Device().OnData(0x42, q);
    ASSERT_EQ(PhilipsDriver.DrvGetIsrc(7, isrc), kErrOk);
    EXPECT_STREQ(isrc, "");
}

TEST_F(PhilipsTest, Model7ShortSubChannelAndBarcode) {
    PhilipsUnit unit;
    unit.product = "KHSW/OB-01      ";
    ASSERT_EQ(Open(unit), kErrOk);
    Device().On(0x42, [](const FakeCommand& c) {
        if (c.cdb[3] == 0xF1) {  // bar code
            std::vector<uint8_t> d(14, 0);
            d[3] = 6;            // not 8: the digits start at byte 8
            // Six bytes give twelve digits, high half first. The last byte, 0x0A, gives 0 and then
            // a half-byte above 9, which is written as 0 to keep the length at twelve.
            const uint8_t bcd[6] = {0x01, 0x23, 0x45, 0x67, 0x89, 0x0A};
            std::memcpy(&d[8], bcd, 6);
            return FakeReply::Data(d);
        }
        std::vector<uint8_t> d(23, 0);
        d[3] = 20;
        // The short answer holds one item, chosen by byte 3 of the command: 3 for the ISRC and
        // otherwise the catalog. Byte 8 stays zero and the text is still accepted, unlike the full
        // sub-channel answer, where a clear valid bit empties it.
        std::memcpy(&d[9], c.cdb[3] == 3 ? "USXYZ9912345" : "0987654321098", c.cdb[3] == 3 ? 12 : 13);
        return FakeReply::Data(d);
    });
    TakeLog();
    char isrc[64], catalog[64], barcode[64];
    ASSERT_EQ(PhilipsDriver.DrvGetIsrc(2, isrc), kErrOk);
    EXPECT_STREQ(isrc, "USXYZ9912345");
    ASSERT_EQ(PhilipsDriver.DrvGetUpcBarcode(catalog, barcode), kErrOk);
    EXPECT_STREQ(catalog, "0987654321098");
    EXPECT_STREQ(barcode, "012345678900");  // 0x0A is no digit
    const auto reads = Only(TakeLog(), 0x42);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].cdb, (std::vector<uint8_t>{0x42, 0, 0x40, 3, 0, 0, 2, 0, 23, 0}));
    EXPECT_EQ(reads[1].cdb, (std::vector<uint8_t>{0x42, 0, 0x40, 2, 0, 0, 0, 0, 23, 0}));
    EXPECT_EQ(reads[2].cdb, (std::vector<uint8_t>{0x42, 0, 0x00, 0xF1, 0, 0, 0, 0, 14, 0}));

    // The catalog's failure is reported before the bar code's.
    Device().FailNext(0x42, FakeReply::Check(3, 0xC0));
    EXPECT_EQ(PhilipsDriver.DrvGetUpcBarcode(catalog, barcode), MakeEngineError(179, 0, 0xC0));
}

// --- Reading --------------------------------------------------------------

TEST_F(PhilipsTest, Cdd2000ReadsAudioSwapped) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    std::vector<uint8_t> disc(2 * 2352);
    // Neighbouring bytes always differ by 7 modulo 256, so a pair left unswapped cannot pass for a
    // swapped one.
    for (size_t i = 0; i < disc.size(); ++i) disc[i] = static_cast<uint8_t>(i * 7);
    Device().OnData(0x28, disc);
    TakeLog();
    ASSERT_EQ(PhilipsDriver.DrvSetReadMode(kReadAudio, kSpeed2x, nullptr), kErrOk);
    // The eight extra bytes are a guard: swapping or copying past 2 * 2,352 = 4,704 bytes would
    // overwrite the 0xEE checked below.
    std::vector<uint8_t> out(2 * 2352 + 8, 0xEE);
    ASSERT_EQ(PhilipsDriver.DrvReadBlocks(16, 2, out.data()), kErrOk);
    for (size_t i = 0; i < disc.size(); i += 2) {
        ASSERT_EQ(out[i], disc[i + 1]) << i;
        ASSERT_EQ(out[i + 1], disc[i]) << i;
    }
    EXPECT_EQ(out[4704], 0xEE);  // 4,704 bytes and no more
    const std::vector<FakeCommand> log = TakeLog();
    const auto select = Only(log, 0x15);
    ASSERT_EQ(select.size(), 1u);
    // The 20 bytes are a 4-byte header, an 8-byte block descriptor and an 8-byte page, which is
    // also the length in byte 4 of the MODE SELECT. The speed therefore sits at byte 4 + 8 + 2 =
    // 14, where the later tests look for it.
    const std::vector<uint8_t> expected = {
        0, 0x09, 0x00, 8,     // header: medium type, device byte, descriptor length
        0, 0, 0, 0,           // density, blocks
        0, 0, 0x09, 0x30,     // block length 2,352
        0x23, 6,              // page 0x23, length 6
        2, 0,                 // speed 2x, no test write
        0, 0, 0, 0};
    EXPECT_EQ(select[0].dataOut, expected);
    EXPECT_EQ(select[0].cdb, (std::vector<uint8_t>{0x15, 0x10, 0, 0, 20, 0}));
    const auto reads = Only(log, 0x28);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].cdb, (std::vector<uint8_t>{0x28, 0, 0, 0, 0, 16, 0, 0, 2, 0}));
    EXPECT_EQ(reads[0].transferLength, 4704u);
}

TEST_F(PhilipsTest, Model8ReadsAudioWithReadCdDaUnswapped) {
    PhilipsUnit unit;
    unit.product = "CD-WO DW-S114X  ";
    ASSERT_EQ(Open(unit), kErrOk);
    std::vector<uint8_t> disc(2352, 0);
    disc[0] = 1;
    disc[1] = 2;
    Device().OnData(0xD8, disc);
    TakeLog();
    ASSERT_EQ(PhilipsDriver.DrvSetReadMode(kReadAudio, kSpeed2x, nullptr), kErrOk);
    std::vector<uint8_t> out(2352);
    ASSERT_EQ(PhilipsDriver.DrvReadBlocks(5, 1, out.data()), kErrOk);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    const std::vector<FakeCommand> log = TakeLog();
    const auto select = Only(log, 0x15);
    ASSERT_EQ(select.size(), 1u);
    // This model keeps a block length of 2,048 even for audio. The 2,352-byte sectors come from
    // choosing 0xD8 for the read instead of from the mode set here.
    EXPECT_EQ(DrvGetBe32(select[0].dataOut.data() + 8), 2048u);  // audio block length
    EXPECT_EQ(select[0].dataOut[14], 4);                           // 2x not offered: 4x
    const auto reads = Only(log, 0xD8);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].cdb, (std::vector<uint8_t>{0xD8, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0}));
}

TEST_F(PhilipsTest, Mode2BlocksAreRebuiltToWholeSectorsInPieces) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    Device().On(0x28, [](const FakeCommand& c) {
        std::vector<uint8_t> d(c.transferLength, 0);
        // Marks the first byte of each block with its place inside the piece. The count starts
        // again with every command, so sector 17, the first of the second piece, carries 1 and not
        // 18.
        for (size_t s = 0; s < d.size() / 2336; ++s) d[s * 2336] = static_cast<uint8_t>(s + 1);
        return FakeReply::Data(d);
    });
    ASSERT_EQ(PhilipsDriver.DrvSetReadMode(kReadMode2, 0, nullptr), kErrOk);
    EXPECT_EQ(DrvGetBe32(Device().Last(0x15)->dataOut.data() + 8), 2336u);
    TakeLog();
    // Twenty blocks split into 17 and 3, as 17 * 2,336 = 39,712 bytes go into one request. Pieces
    // must be whole blocks, or a sector would be spread over two commands.
    const uint32_t count = 20;  // more than one read request buffer holds
    std::vector<uint8_t> out(count * 2352, 0xEE);
    ASSERT_EQ(PhilipsDriver.DrvReadBlocks(0, count, out.data()), kErrOk);
    const auto reads = Only(TakeLog(), 0x28);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].transferLength, 17u * 2336);
    EXPECT_EQ(reads[1].cdb[5], 17);  // second piece starts at sector 17
    EXPECT_EQ(out[16], 1);                 // user data after 16 header bytes
    // The 16 bytes before the user data are cleared, not left as they were: the buffer held 0xEE,
    // so 0 here means the driver wrote them.
    EXPECT_EQ(out[0], 0);                  // no header is generated
    EXPECT_EQ(out[17 * 2352 + 16], 1);
}

TEST_F(PhilipsTest, ReadRetriesAndTheirLimits) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    Device().On(0x28, [](const FakeCommand& c) { return FakeReply::Data(std::vector<uint8_t>(c.transferLength, 1)); });
    ASSERT_EQ(PhilipsDriver.DrvSetReadMode(kReadMode1, 0, nullptr), kErrOk);
    std::vector<uint8_t> out(2048);
    struct Case {
        uint8_t asc;
        int failures;
        EngineError result;
        int reads;
    } cases[] = {
        {0x11, 3, kErrOk, 4},                              // unrecoverable read error, then good
        {0x11, 11, MakeEngineError(160, 0, 0x11), 11},     // 1 + 10 repetitions
        {0x17, 1, kErrOk, 1},                              // recovered data is data
        {0x63, 1, MakeEngineError(168, 0, 0x63), 1},       // end of user area: at once
        {0xBF, 1, MakeEngineError(192, 0, 0xBF), 1},
    };
    for (const Case& c : cases) {
        // Each failure count is used up entirely by its own case, so no failing reply is left over
        // to disturb the next one. For ASC 0x11, 3 failures need 4 reads, while 11 failures reach
        // the limit of one read and 10 repetitions.
        Device().FailNext(0x28, FakeReply::Check(3, c.asc), c.failures);
        TakeLog();
        EXPECT_EQ(PhilipsDriver.DrvReadBlocks(0, 1, out.data()), c.result) << int(c.asc);
        EXPECT_EQ(Only(TakeLog(), 0x28).size(), static_cast<size_t>(c.reads)) << int(c.asc);
    }
}

TEST_F(PhilipsTest, ReadingBeforeAReadModeIsRefused) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    std::vector<uint8_t> out(2352);
    // The block size, the command and the byte swap all follow from the read mode, so without one
    // the driver cannot tell how many bytes out must hold.
    EXPECT_EQ(PhilipsDriver.DrvReadBlocks(0, 1, out.data()), kErrInvalidParameter);
}

struct ReadSpeedCase {
    const char* product;
    const char* revision;
    int32_t mode, speed;
    // Expected bytes of the MODE SELECT data, both within page 0x23. Byte 14 carries the usual
    // speed; byte 16 carries the 6x of the CDD2600, for which byte 14 stays 0.
    uint8_t byte14, byte16;
};

// A speed the drive offers is sent as asked. One it lacks is replaced by a default that depends on
// model and kind of data: a CDD2000 at revision 1.20 turns 4x into 2x for data and 6x into 1x for
// audio, while at 1.30 it gets 0, no speed named.
TEST_F(PhilipsTest, ReadSpeedDefaultsByModel) {
    const ReadSpeedCase cases[] = {
        {"CDD2000", "1.20", kReadMode1, kSpeed2x, 2, 0},   // offered
        {"CDD2000", "1.20", kReadMode1, kSpeed4x, 2, 0},   // not offered: 2x for data
        {"CDD2000", "1.20", kReadAudio, kSpeed6x, 1, 0},   // 1x for audio
        {"CDD2000", "1.30", kReadMode1, kSpeed6x, 0, 0},   // has 4x: none
        {"CDD2000", "1.30", kReadMode1, kSpeed4x, 4, 0},
        {"CDD521/10       ", "1.00", kReadAudio, kSpeed4x, 2, 0},
        {"KHSW/OB-01      ", "1.00", kReadMode1, kSpeed4x, 6, 0},
        {"KHSW/OB-01      ", "1.00", kReadAudio, kSpeed4x, 2, 0},
        {"CDD2600", "1.00", kReadMode1, kSpeed6x, 0, 6},   // fast speeds in byte 16
        {"CDD2600", "1.00", kReadMode1, kSpeed4x, 0, 0},
        {"CD-WO EW-50     ", "1.00", kReadMode1, kSpeed6x, 0, 0},
    };
    for (const ReadSpeedCase& c : cases) {
        PhilipsUnit unit;
        unit.product = c.product;
        unit.revision = c.revision;
        ASSERT_EQ(Open(unit), kErrOk);
        ASSERT_EQ(PhilipsDriver.DrvSetReadMode(c.mode, c.speed, nullptr), kErrOk);
        const FakeCommand* select = Device().Last(0x15);
        ASSERT_NE(select, nullptr);
        if (std::string(c.product).rfind("CDD521", 0) == 0) {
            // 12 bytes are the 4-byte header and the 8-byte block descriptor, so there is no byte
            // 14 or 16 to compare for this model.
            EXPECT_EQ(select->dataOut.size(), 12u);  // model 1: no speed page
            EXPECT_EQ(select->cdb[1], 0);            // nor page format
        } else {
            EXPECT_EQ(select->dataOut[14], c.byte14) << c.product << " " << c.speed;
            EXPECT_EQ(select->dataOut[16], c.byte16) << c.product << " " << c.speed;
        }
        PhilipsDriver.DrvClose();
        // open_ has to follow the close made by hand, since it is the fixture's record of whether
        // a driver is still open.
        open_ = false;
    }
}

TEST_F(PhilipsTest, ReadModeWithCallersCapabilitiesKeepsTheDriversOwn) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    // A copy with fewer speeds stands for a caller's own record. The driver must choose the speed
    // from it without storing it, so its own readSpeeds still has the 11 of revision 1.30
    // afterwards.
    DriveCaps other = Caps();
    other.identity.readSpeeds = kSpeed1x;
    ASSERT_EQ(PhilipsDriver.DrvSetReadMode(kReadMode1, kSpeed4x, &other), kErrOk);
    // The given record offers no 4x, so the data default is 2x.
    EXPECT_EQ(Device().Last(0x15)->dataOut[14], 2);
    EXPECT_EQ(V(Caps().identity.readSpeeds), 11);
}

// --- Tray -----------------------------------------------------------------

TEST_F(PhilipsTest, TrayOnVendorModels) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    Device().OnData(0xE7, {});
    // Operation 0 reverses the tray: it ejects (byte 8 = 1) when the unit is ready and loads (0)
    // when it is not. The last two cases set the tray state against the operation to show that
    // 10000 and 20000 do not depend on it.
    struct Case {
        int32_t operation;
        bool trayOut;
        uint8_t byte8;
    } cases[] = {{0, false, 1}, {0, true, 0}, {10000, true, 1}, {20000, false, 0}};
    for (const Case& c : cases) {
        // Two failures, because the driver sends TEST UNIT READY twice before it moves the tray.
        // With just one, the second would find the unit ready and operation 0 would eject.
        if (c.trayOut) Device().FailNext(0x00, FakeReply::Check(2, 0x03), 2);
        TakeLog();
        EXPECT_EQ(PhilipsDriver.DrvMoveMedium(c.operation), kErrOk);
        const std::vector<FakeCommand> log = TakeLog();
        EXPECT_EQ(Opcodes(log), (std::vector<uint8_t>{0x00, 0x00, 0xE7}));
        EXPECT_EQ(log[2].cdb, (std::vector<uint8_t>{0xE7, 0, 0, 0, 0, 0, 0, 0, c.byte8, 0}));
    }
    // A unit attention on the move is answered once more.
    Device().FailNext(0xE7, FakeReply::Check(6, 0x28));
    EXPECT_EQ(PhilipsDriver.DrvMoveMedium(10000), kErrOk);
    // The count covers the refused move and its repetition, as the log was emptied at the end of
    // the loop.
    EXPECT_EQ(Device().Count(0xE7), 2);
}

TEST_F(PhilipsTest, TrayOnModel8) {
    PhilipsUnit unit;
    unit.product = "CD-WO DW-S114X  ";
    ASSERT_EQ(Open(unit), kErrOk);
    // Load succeeded and the unit reports the new disc: no eject.
    TakeLog();
    // The counter lives in the handler itself, hence mutable. The first two TEST UNIT READY
    // commands come before the load, and the third, after it, reports a changed medium (ASC 0x28),
    // which tells the driver that the load brought a disc in.
    Device().On(0x00, [n = 0](const FakeCommand&) mutable {
        return ++n == 3 ? FakeReply::Check(6, 0x28) : FakeReply{};
    });
    EXPECT_EQ(PhilipsDriver.DrvMoveMedium(0), kErrOk);
    std::vector<FakeCommand> log = TakeLog();
    EXPECT_EQ(Opcodes(log), (std::vector<uint8_t>{0x00, 0x00, 0x1B, 0x00}));
    EXPECT_EQ(log[2].cdb[4], 3);
    // Nothing changed: the loaded disc is ejected.
    Device().On(0x00, [](const FakeCommand&) { return FakeReply{}; });
    // This model cannot be asked where its tray is, so operation 0 loads first and then looks for
    // a change. A ready answer without one means the disc was already inside, and a second START
    // STOP UNIT with byte 4 = 2 ejects it.
    EXPECT_EQ(PhilipsDriver.DrvMoveMedium(0), kErrOk);
    log = TakeLog();
    EXPECT_EQ(Opcodes(log), (std::vector<uint8_t>{0x00, 0x00, 0x1B, 0x00, 0x1B}));
    EXPECT_EQ(log[4].cdb[4], 2);
    EXPECT_EQ(PhilipsDriver.DrvMoveMedium(20000), kErrOk);
    EXPECT_EQ(TakeLog().back().cdb[4], 2);
}

// Models 8 and 1000 load with 10000 and eject with 20000 (START STOP UNIT
// byte 4: 3 load, 2 eject), the other way round from the vendor models'
// 0xE7 above, where 10000 ejects and 20000 loads.
TEST_F(PhilipsTest, LoadAndEjectOperationsOfModels8And1000) {
    struct Case {
        const char* product;
        int32_t operation;
        uint8_t startStopByte4;
    } cases[] = {
        {"CD-WO DW-S114X  ", 10000, 3},
        {"CD-WO DW-S114X  ", 20000, 2},
        {"CD-WO DR-R504X  ", 10000, 3},
        {"CD-WO DR-R504X  ", 20000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + std::to_string(c.operation));
        PhilipsUnit unit;
        unit.product = c.product;
        ASSERT_EQ(Open(unit), kErrOk);
        TakeLog();
        EXPECT_EQ(PhilipsDriver.DrvMoveMedium(c.operation), kErrOk);
        const std::vector<FakeCommand> log = TakeLog();
        ASSERT_EQ(Opcodes(log), (std::vector<uint8_t>{0x00, 0x00, 0x1B}));
        EXPECT_EQ(log[2].cdb[4], c.startStopByte4);
        PhilipsDriver.DrvClose();
        open_ = false;
        // The next case opens another unit at the same target, so the bus is emptied once the
        // driver has let go of this one.
        FakeScsiBus::Get().Clear();
    }
}

TEST_F(PhilipsTest, NextWritableAddressAndLock) {
    ASSERT_EQ(Open(PhilipsUnit{}), kErrOk);
    std::vector<uint8_t> nwa(6, 0);
    // The address starts at byte 1 and must be read as signed: a blank disc's first writable
    // sector can lie in the 150 sectors before address 0.
    PutBe32(nwa, 1, 0xFFFFFF6A);  // -150
    Device().OnData(0xE2, nwa);
    TakeLog();
    const uint32_t modes[] = {0, 1, 2, 5, 7};
    // Byte 3 of the command is the drive's code for the write mode, not the mode itself: audio,
    // mode 0, is sent as 4, modes 2 and 5 share code 2, and 1 and 7 keep their number.
    const uint8_t codes[] = {4, 1, 2, 2, 7};
    for (int i = 0; i < 5; ++i) {
        int32_t sector = 0;
        ASSERT_EQ(PhilipsDriver.DrvNextWritableAddress(modes[i], 0, &sector), kErrOk);
        EXPECT_EQ(sector, -150);
        EXPECT_EQ(Device().Last(0xE2)->cdb, (std::vector<uint8_t>{0xE2, 0, 0, codes[i], 0, 0, 0, 0, 6, 0}));
    }
    EXPECT_EQ(PhilipsDriver.DrvLockMedium(1), kErrOk);
    EXPECT_EQ(Device().Last(0x1E)->cdb, (std::vector<uint8_t>{0x1E, 0, 0, 0, 1, 0}));
    Device().FailNext(0x1E, FakeReply::Check(5, 0x5A));
    EXPECT_EQ(PhilipsDriver.DrvLockMedium(0), MakeEngineError(206, 0, 0x5A));
}

}  // namespace

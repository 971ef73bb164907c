// PhilipsDriver's writing: the track table it completes, its cue sheets,
// the commands of track-at-once and at-once runs with the sectors they
// carry, the end of a write and the fixation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error_params.h"
#include "engine/device/sector_format.h"
#include "engine/device/writer_ring.h"
#include "tests/engine/device/philips_test_support.h"

namespace {

// Track information of track 1: a Mode 1 data track, or an XA one.
std::vector<uint8_t> TrackInfo(bool mode1) {
    // The reply the fixation tests give to 0xE5. Byte 11 is the part that varies: with session
    // type 4 the fixation code becomes 2 for a Mode 1 first track and 3 otherwise.
    std::vector<uint8_t> d(19, 0);
    d[1] = 1;                 // track number
    d[10] = 0x24;             // data track, complete
    d[11] = mode1 ? 1 : 2;    // data mode
    return d;
}

// The tests here share one order of calls: OpenWriter, then Track for each entry, then
// DrvPrepareWrite, then Write with buffers that stop at track ends. The track table and write
// index are globals, so a test that reuses them for another case has to clear the table itself.
class PhilipsWriteTest : public PhilipsTest {
protected:
    // Track sets just four fields. Item lists, ISRC, catalog numbers and at-once flags left in the
    // global table by an earlier test would otherwise change the next test's gaps and commands.
    void SetUp() override {
        PhilipsTest::SetUp();
        DrvClearTrackTable();
    }

    // Opens `product` with the write commands answered: the next writable
    // address (`nwa`, and -150 for the at-once start), the fill counts.
    void OpenWriter(const std::string& product, int32_t nwa = 0, uint16_t leading = 2,
                    uint16_t trailing = 3) {
        // The product string picks the model, because Open looks it up in the recorder table
        // exactly as given. Names shorter than 16 characters are written here with the trailing
        // spaces the table lookup receives.
        PhilipsUnit unit;
        unit.product = product;
        ASSERT_EQ(Open(unit), kErrOk);
        // Bit 3 of CDB byte 3 asks for the at-once start, which lies 150 sectors before the track
        // address. With nwa 0 the reply is -150, sent as the big-endian two's complement
        // 0xFFFFFF6A. The values are captured by copy because the handler outlives this call.
        Device().On(0xE2, [nwa](const FakeCommand& c) {
            std::vector<uint8_t> d(6, 0);
            PutBe32(d, 1, static_cast<uint32_t>(c.cdb[3] & 0x08 ? nwa - 150 : nwa));
            return FakeReply::Data(d);
        });
        // The two counts are the fill sectors written before and after an at-once run. A count of
        // zero produces no fill write, which some tests use to keep the log short.
        Device().On(0xEE, [leading, trailing](const FakeCommand&) {
            std::vector<uint8_t> d(4, 0);
            PutBe16(d, 0, leading);
            PutBe16(d, 2, trailing);
            return FakeReply::Data(d);
        });
        // Opening the driver sends commands of its own. Dropping them here lets a test compare the
        // log from its first command on.
        TakeLog();
    }

    // Fills an entry of the global table and returns it for further changes. Both sector counts
    // start out equal; a test that adds silence raises progressSectors afterwards, while
    // totalSectors stays at the sectors the host supplies.
    TrackTableEntry& Track(int i, int32_t sectorType, int32_t sectors) {
        TrackTableEntry& e = g_trackTable[i];
        e.sectorType = sectorType;
        e.totalSectors = e.progressSectors = sectors;
        e.speed = kSpeed2x;
        return e;
    }

    // One buffer as the writer thread hands it over: the write is started,
    // waited for and mapped.
    EngineError Write(const std::vector<uint8_t>& buffer, uint32_t sectors) {
        // The driver gets a writable copy, so the caller's bytes stay as they were for comparison
        // with the logged data. The copy lives to the end of the function, past the wait below, so
        // the request never points at freed memory.
        std::vector<uint8_t> copy = buffer;
        EngineError error = PhilipsDriver.DrvWriteBuffer(copy.data(), sectors, 0);
        // A failed set-up or a refused buffer returns here without waiting, so the result is the
        // driver's own error and not the status of an earlier request.
        if (error != kErrOk) return error;
        while (ScsiWaitRequest(&g_drvSession.command, 0)) {
        }
        // Mapping comes last because the request has no final status until the wait reports it
        // done. By the time this returns, the log also holds the closing commands if the buffer
        // completed its track.
        return PhilipsMapStatus(&g_drvSession.command);
    }

    // With the default seed the bytes run from 1 to 251 and then repeat, so none is zero and data
    // cannot be mistaken for fill. The period of 251 does not divide a sector size: at 2,048 bytes
    // each sector starts 40 steps further on, so swapped or repeated sectors show up.
    static std::vector<uint8_t> Sectors(uint32_t count, uint32_t size, uint8_t seed = 1) {
        std::vector<uint8_t> d(count * size);
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(seed + i % 251);
        return d;
    }
};

// --- Track table ------------------------------------------------------------

TEST_F(PhilipsWriteTest, TrackAtOnceStartsSizesAndNumbers) {
    // Each start is the previous start plus its length, plus 2, plus a gap of 150 or 225. The gap
    // is 225 when the kind of track changes (audio to Mode 1, Mode 1 to XA) and 150 between the XA
    // and Mode 2 tracks, which count as one kind. The last track thus starts at 6406 + 100 + 2 +
    // 150 = 6658.
    OpenWriter("CDD2000", 4000);
    // Two tracks are already on the disc, so the new ones are numbered from 3.
    PhState().disc.tracks = 2;
    Track(0, kSectorAudio, 1000);
    Track(1, kSectorMode1Data, 500);
    Track(2, kSectorForm1SubHeader, 300);
    Track(3, kSectorMixed, 100);
    Track(4, kSectorMode2, 50);
    ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 5), kErrOk);
    struct Expect {
        int32_t start, mode, size;
    } expect[] = {
        {4000, 0, 2352},
        {4000 + 1000 + 2 + 225, 1, 2048},  // audio -> Mode 1
        {5227 + 500 + 2 + 225, 3, 2056},   // Mode 1 -> XA
        {5954 + 300 + 2 + 150, 3, 2332},   // XA -> XA
        {6406 + 100 + 2 + 150, 2, 2336},   // XA -> Mode 2
    };
    for (int i = 0; i < 5; ++i) {
        const TrackTableEntry& e = g_trackTable[i];
        EXPECT_EQ(e.startSector, expect[i].start) << i;
        EXPECT_EQ(e.writeMode, expect[i].mode) << i;
        EXPECT_EQ(e.driveBlockSize, expect[i].size) << i;
        EXPECT_EQ(e.driveBlockLength, expect[i].size) << i;
        EXPECT_EQ(e.trackNumber, 3 + i);
        EXPECT_EQ(e.pregapSectors, 0);
        EXPECT_EQ(e.postgapSectors, 0);
    }
    // Byte 3 carries the first track's kind, 4 for audio, with bit 3 clear; the reply is therefore
    // 4,000 and not 3,850. Byte 8 asks for the six bytes the handler returns.
    EXPECT_EQ(Device().Last(0xE2)->cdb, (std::vector<uint8_t>{0xE2, 0, 0, 4, 0, 0, 0, 0, 6, 0}));
    EXPECT_EQ(g_writeTrackIndex.load(), 0);
}

// For this recorder the two block fields differ on audio: the sector size stays 2,352 while the
// block length is 2,048. Code that needs one must not take the other, although they agree in the
// track-at-once test above.
TEST_F(PhilipsWriteTest, Model8AudioBlockLength) {
    OpenWriter("CD-WO DW-S114X  ");
    Track(0, kSectorWave, 300);
    ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 1), kErrOk);
    EXPECT_EQ(g_trackTable[0].driveBlockSize, 2352);
    EXPECT_EQ(g_trackTable[0].driveBlockLength, 2048);
}

// When the tracks carry both session flags, preparing the write replaces the pair with discAtOnce.
// An at-once start has no extra 2 sectors: the second audio track follows directly at 1,000, and
// the data track starts at 1,000 + 800 + 75 + 150 = 2,025. The 75 sectors are recorded as the
// postgap of the data track's own entry, not of the audio track before it.
TEST_F(PhilipsWriteTest, AtOnceGapsAndBothSessionFlagsMeanDiscAtOnce) {
    OpenWriter("CDD2000", 0);
    // The flags can be set before Track is called because Track leaves them alone.
    for (int i = 0; i < 3; ++i) {
        g_trackTable[i].sessionAtOnce = 1;
        g_trackTable[i].sessionFlag2 = 1;
    }
    Track(0, kSectorAudio, 1000);
    Track(1, kSectorAudio, 800);
    Track(2, kSectorMode1Data, 600);
    ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 3), kErrOk);
    struct Expect {
        int32_t start, pregap, postgap, postgapMode;
    } expect[] = {{0, 150, 0, 0}, {1000, 0, 0, 0}, {1000 + 800 + 225, 150, 75, 0}};
    for (int i = 0; i < 3; ++i) {
        const TrackTableEntry& e = g_trackTable[i];
        EXPECT_EQ(e.startSector, expect[i].start) << i;
        EXPECT_EQ(e.pregapSectors, expect[i].pregap) << i;
        EXPECT_EQ(e.postgapSectors, expect[i].postgap) << i;
        EXPECT_EQ(e.postgapMode, expect[i].postgapMode) << i;
        EXPECT_EQ(e.driveBlockSize, 2352) << i;
        EXPECT_EQ(e.discAtOnce, 1);
        EXPECT_EQ(e.sessionAtOnce, 0);
        EXPECT_EQ(e.sessionFlag2, 0);
    }
    // EXPECT_EQ binds its arguments by reference, so the packed field has to go through V first.
    EXPECT_EQ(V(PhState().encodeFlags), kSectEncode | kSectScramble);
}

// Inserted silence is written inside its track, so the next track starts
// after it: its headers and the cue sheet then agree.
TEST_F(PhilipsWriteTest, SilenceMovesTheNextTrack) {
    // An item holds its kind in the top byte and its sector count in the low bits. The first track
    // has 1,000 sectors of its own and 100 of silence, so progressSectors is 1,100 and the second
    // track, audio as well and without a gap, starts there.
    OpenWriter("CDD2000", 0);
    TrackTableEntry& first = Track(0, kSectorAudio, 1000);
    // Marking the first entry is enough to make the whole run at once; the second entry is left
    // unmarked.
    first.discAtOnce = 1;
    first.itemsGiven = 1;
    first.progressSectors = 1100;
    first.items[0] = 0x05000000u | 1000;
    first.items[1] = 0x08000000u | 100;
    TrackTableEntry& second = Track(1, kSectorAudio, 500);
    second.itemsGiven = 1;
    second.items[0] = 0x05000000u | 500;
    ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 2), kErrOk);
    EXPECT_EQ(g_trackTable[1].startSector, 1100);
    size_t length = 0;
    std::vector<uint8_t> sheet(kPhCueSheetCapacity);
    ASSERT_EQ(PhBuildCueSheet(g_trackTable, 2, -150, sheet.data(), sheet.size(), &length), kErrOk);
    EXPECT_EQ(DrvGetBe32(&sheet[20 + 12]), 1100u);  // the second block's track start
}

// --- Cue sheets -------------------------------------------------------------

TEST_F(PhilipsWriteTest, CueSheetOfTwoAudioTracks) {
    // A block has 12 bytes before its addresses: a length of 2, a control byte and 9 bytes of
    // ISRC. Block 1 adds a track start and one index, 12 + 4 + 4 = 20; the last block also carries
    // the lead-out, which makes 24.
    OpenWriter("CDD2000", 0);
    Track(0, kSectorAudio, 1000).discAtOnce = 1;
    TrackTableEntry& second = Track(1, kSectorAudio, 800);
    std::strcpy(second.isrc, "NLABC9612345");
    second.copyPermitted = 1;
    ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 2), kErrOk);
    // The sheet is pre-filled with 0xEE so that a byte the builder skips, such as one of an absent
    // ISRC, does not pass as zero by chance.
    std::vector<uint8_t> sheet(kPhCueSheetCapacity, 0xEE);
    size_t length = 0;
    ASSERT_EQ(PhBuildCueSheet(g_trackTable, 2, -150, sheet.data(), sheet.size(), &length), kErrOk);
    const std::vector<uint8_t> expected = {
        0x00, 0x14,                    // block 1: 20 bytes
        0x00,                          // control: audio
        0, 0, 0, 0, 0, 0, 0, 0, 0,     // no ISRC
        0, 0, 0, 0,                    // track 1 starts at 0 (after the 150 pre-gap)
        0, 0, 0, 0,                    // index 1 at 0
        0x00, 0x18,                    // block 2: 24 bytes
        0x82,                          // control: ISRC present, copy permitted
        30, 28, 17, 18, 19,            // "NLABC" as character minus '0'
        0x96, 0x12, 0x34, 0x50,        // "9612345" as BCD, the last in a high nibble
        0, 0, 0x03, 0xE8,              // track 2 starts at 1,000
        0, 0, 0x03, 0xE8,              // index 1 at 1,000
        0, 0, 0x07, 0x08,              // lead-out at 1,800
    };
    // The length is checked with ASSERT because the comparison below uses it as the end of the
    // range.
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(sheet.begin(), sheet.begin() + length), expected);
}

// A further index extends the block of its track, 12 + 4 + 4 + 4 = 24 bytes, while a pause gets a
// block of its own. Silence gets neither an index nor a block but still takes up sectors: track 2
// starts at 1,000 + 100 + 50 = 1,150 and the lead-out lies at 1,150 + 700 = 1,850.
TEST_F(PhilipsWriteTest, CueSheetWithPauseIndexAndSilence) {
    OpenWriter("CDD2000", 0);
    TrackTableEntry& first = Track(0, kSectorMode1Data, 1000);
    first.discAtOnce = 1;
    first.itemsGiven = 1;
    first.items[0] = 0x05000000u | 500;  // track and index 1
    first.items[1] = 0x04000000u | 500;  // index 2
    TrackTableEntry& second = Track(1, kSectorMode1Data, 800);
    second.itemsGiven = 1;
    // The entry's own 800 sectors are the pause and the 700 of index 1; the 50 of silence come on
    // top.
    second.progressSectors = 850;
    second.items[0] = 0x02000000u | 100;  // pause
    second.items[1] = 0x08000000u | 50;   // silence inside it
    second.items[2] = 0x05000000u | 700;
    ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 2), kErrOk);
    std::vector<uint8_t> sheet(kPhCueSheetCapacity);
    size_t length = 0;
    ASSERT_EQ(PhBuildCueSheet(g_trackTable, 2, -150, sheet.data(), sheet.size(), &length), kErrOk);
    const std::vector<uint8_t> expected = {
        0x00, 0x18, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // block 1: 24 bytes, data track
        0, 0, 0, 0,                                   // track 1 at 0
        0, 0, 0, 0,                                   // index 1 at 0
        0, 0, 0x01, 0xF4,                             // index 2 at 500
        0x00, 0x0C, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // pause block: no address
        0x00, 0x18, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // block 3
        0, 0, 0x04, 0x7E,                             // track 2 at 1,150
        0, 0, 0x04, 0x7E,                             // index 1 at 1,150
        0, 0, 0x07, 0x3A,                             // lead-out at 1,850
    };
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(sheet.begin(), sheet.begin() + length), expected);
}

// The sheet is checked while the write is being prepared, so a list that cannot be sent fails
// before the disc is touched. The error parameters name the track, and where it applies the item,
// counted from 1.
TEST_F(PhilipsWriteTest, CueSheetThatDoesNotFitIsRefusedBeforeAnythingIsSent) {
    OpenWriter("CDD2000", 0);
    ErrParamsClear();
    for (int t = 0; t < 99; ++t) {
        // Each track's 100 one-sector items add up to its 100 sectors. Its block takes 12 + 4 +
        // 100 * 4 = 416 bytes, so 78 tracks need 32,448 bytes and still fit, and 79 need 32,864.
        TrackTableEntry& e = Track(t, kSectorAudio, 100);
        e.discAtOnce = 1;
        e.itemsGiven = 1;
        e.items[0] = 0x05000000u | 1;
        for (int i = 1; i < 100; ++i) e.items[i] = 0x04000000u | 1;  // 99 more indexes
    }
    EXPECT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 99), kErrSubcodeValue);
    // 416 bytes a track: the 79th track's block runs past 32,768 bytes.
    EXPECT_EQ(ErrParamFileIndex(), 79u);
    // Only the address query went out: no mode change, cue sheet or data.
    EXPECT_EQ(Opcodes(TakeLog()), (std::vector<uint8_t>{0xE2}));

    // A list whose first item opens no block has no place for its address.
    ErrParamsClear();
    // The 99 long lists must go first, or the second failure could come from them and not from the
    // item under test.
    DrvClearTrackTable();
    TrackTableEntry& e = Track(0, kSectorAudio, 300);
    e.discAtOnce = 1;
    e.itemsGiven = 1;
    e.items[0] = 0x04000000u | 300;
    EXPECT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 1), kErrSubcodeValue);
    EXPECT_EQ(ErrParamFileIndex(), 1u);
    EXPECT_EQ(ErrParamItemIndex(), 1u);
}

// In these rows the low bits follow the session format: 1 gives 0, 2 gives 1, 3 gives 4, and 4
// gives 2, or 3 when the first track is mode 3. Bit 3 is set by the last track's session-at-once
// flag. The high half comes from the last track's mode in the format 2 rows of models 5, 9 and
// 110, but stays zero for model 7. No recorder is needed, so this is a plain TEST.
TEST(PhilipsCueSheetFlags, ByFormatModelAndModes) {
    struct Case {
        int32_t format, model, firstMode, lastMode;
        uint8_t lastSessionAtOnce, expected;
    } cases[] = {
        {1, 6, 0, 0, 0, 0x00},
        {1, 6, 0, 0, 1, 0x08},
        {2, 5, 1, 1, 0, 0x11},
        {2, 5, 1, 3, 0, 0x21},
        {2, 9, 1, 0, 0, 0x31},
        {2, 110, 1, 2, 0, 0x21},
        {2, 7, 1, 1, 0, 0x01},
        {3, 6, 0, 0, 0, 0x04},
        {4, 6, 1, 3, 0, 0x02},
        {4, 6, 3, 3, 1, 0x0B},
    };
    for (const Case& c : cases) {
        TrackTableEntry table[2] = {};
        table[0].sessionFormat = c.format;
        table[0].writeMode = c.firstMode;
        table[1].writeMode = c.lastMode;
        table[1].sessionAtOnce = c.lastSessionAtOnce;
        EXPECT_EQ(PhCueSheetTypeFlags(table, 2, c.model), c.expected) << c.format << " " << c.model;
    }
}

// --- Track at once ------------------------------------------------------

TEST_F(PhilipsWriteTest, TrackAtOnceRunOnACdd2000) {
    // The first track is sent as 16 + 4 sectors, so its set-up and its end appear in separate
    // logs. The audio track fits in one buffer and shows both in one log.
    OpenWriter("CDD2000", 0);
    TrackTableEntry& data = Track(0, kSectorMode1Data, 20);
    data.speed = kSpeed4x;  // written as 2x
    std::strcpy(data.upc, "1234567890123");
    TrackTableEntry& audio = Track(1, kSectorAudio, 10);
    audio.preEmphasis = 1;
    std::strcpy(audio.isrc, "USABC9612345");
    std::strcpy(audio.upc, "1234567890123");
    ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 2), kErrOk);
    TakeLog();

    const std::vector<uint8_t> first = Sectors(16, 2048);
    ASSERT_EQ(Write(first, 16), kErrOk);
    std::vector<FakeCommand> log = TakeLog();
    // The order matters: the mode is read, speed and block length are set, the catalog number is
    // sent, and only then does 0xE6 open the track that the data goes into.
    EXPECT_EQ(Opcodes(log), (std::vector<uint8_t>{0x1A, 0x15, 0x15, 0xE6, 0x2A}));
    EXPECT_EQ(log[1].dataOut, (std::vector<uint8_t>{
                                  0, 0x09, 0x00, 8,  // header
                                  0, 0, 0, 0,        // density, blocks
                                  0, 0, 0x08, 0x00,  // block length 2,048
                                  0x23, 6, 2, 0,     // page 0x23: 2x, no test write
                                  0, 0, 0, 0}));
    EXPECT_EQ(log[2].dataOut, (std::vector<uint8_t>{
                                  0, 0x09, 0x00, 0,               // header, no descriptor
                                  0x22, 8,                        // catalog page, 8 bytes
                                  1,                              // valid
                                  0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x30}));  // 13 digits
    // The length of 14 is the 4-byte header plus the page's 2 + 8 bytes.
    EXPECT_EQ(log[2].cdb, (std::vector<uint8_t>{0x15, 0x10, 0, 0, 14, 0}));
    EXPECT_EQ(log[3].cdb, (std::vector<uint8_t>{0xE6, 0, 0, 0, 0, 0, 1, 0, 0, 0}));  // Mode 1
    // Bytes 7 and 8 hold the count of 16 sectors. The address stays zero here.
    EXPECT_EQ(log[4].cdb, (std::vector<uint8_t>{0x2A, 0, 0, 0, 0, 0, 0, 0, 16, 0}));
    EXPECT_EQ(log[4].dataOut, first);
    EXPECT_EQ(g_trackTable[0].speed, kSpeed2x);
    EXPECT_EQ(g_trackTable[0].sectorsWritten, 16);

    ASSERT_EQ(Write(Sectors(4, 2048), 4), kErrOk);
    log = TakeLog();
    // The track is already open, so the data goes first with no set-up. 16 + 4 reaches the total
    // of 20, which triggers the flush (0x35), the track close (0xEA) and the return to the plain
    // mode.
    EXPECT_EQ(Opcodes(log), (std::vector<uint8_t>{0x2A, 0x35, 0xEA, 0x1A, 0x15}));
    EXPECT_EQ(DrvGetBe32(log[4].dataOut.data() + 8), 2048u);  // mode put back
    EXPECT_EQ(log[4].dataOut[14], 0);                          // no speed
    EXPECT_EQ(g_trackTable[0].sectorsWritten, 20);
    EXPECT_EQ(g_writeTrackIndex.load(), 1);

    const std::vector<uint8_t> samples = Sectors(10, 2352);
    ASSERT_EQ(Write(samples, 10), kErrOk);
    log = TakeLog();
    // The ISRC needs a MODE SELECT of its own between the speed and the catalog number, hence
    // three of them before 0xE6.
    EXPECT_EQ(Opcodes(log), (std::vector<uint8_t>{0x1A, 0x15, 0x15, 0x15, 0xE6, 0x2A, 0x35, 0xEA,
                                                  0x1A, 0x15}));
    EXPECT_EQ(log[2].dataOut, (std::vector<uint8_t>{
                                  0, 0x09, 0x00, 0,              // header
                                  0x21, 14, 0, 4, 0,             // ISRC page, next track
                                  37, 35, 17, 18, 19,            // "USABC"
                                  0x96, 0x12, 0x34, 0x50,        // "9612345"
                                  0, 0}));
    EXPECT_EQ(log[4].cdb, (std::vector<uint8_t>{0xE6, 0, 0, 0, 0, 0, 5, 0, 0, 0}));  // audio, pre-emphasis
    // Audio samples go to the drive with the two bytes of each 16-bit value exchanged, whereas the
    // Mode 1 data above went out unchanged.
    std::vector<uint8_t> swapped(samples.size());
    SectSwapBytes(swapped.data(), samples.data(), samples.size());
    EXPECT_EQ(log[5].dataOut, swapped);
    EXPECT_EQ(g_writeTrackIndex.load(), 1);  // stays on the last track
    EXPECT_EQ(g_trackTable[1].sectorsWritten, 10);
}

struct SpeedCase {
    const char* product;
    int32_t in, out;
};

// Unsupported speeds are replaced by one the model can write, not refused, and not always by the
// nearest: on a CDD2000 4x and 6x become 2x, but 5x becomes 1x. The CDD521 gets 2x even for a
// speed of 0. The result is written back to the table, where it is read after the first buffer.
TEST_F(PhilipsWriteTest, WriteSpeedAdjustment) {
    const SpeedCase cases[] = {
        {"CDD2000", kSpeed1x, kSpeed1x},   {"CDD2000", kSpeed4x, kSpeed2x},
        {"CDD2000", kSpeed6x, kSpeed2x},   {"CDD2000", kSpeed5x, kSpeed1x},
        {"CDD521/10       ", kSpeed1x, kSpeed2x}, {"CDD521/10       ", 0, kSpeed2x},
        {"KHSW/OB-01      ", kSpeed6x, kSpeed6x}, {"KHSW/OB-01      ", kSpeed4x, kSpeed2x},
        {"CD-WO DW-S114X  ", kSpeed4x, kSpeed4x}, {"CD-WO DW-S114X  ", kSpeed1x, kSpeed2x},
    };
    for (const SpeedCase& c : cases) {
        OpenWriter(c.product);
        DrvClearTrackTable();
        Track(0, kSectorMode1Data, 100).speed = c.in;
        ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 1), kErrOk);
        ASSERT_EQ(Write(Sectors(1, 2048), 1), kErrOk);
        EXPECT_EQ(g_trackTable[0].speed, c.out) << c.product << " " << c.in;
        PhilipsDriver.DrvClose();
        // TearDown closes the driver when this is still set, so it has to follow the close made by
        // hand.
        open_ = false;
    }
}

// The first MODE SELECT fails, so neither the track open nor any data may follow. Sense key 5
// gives 221, as in the failed fixation below, and the additional sense code is passed on in the
// last part. The entry is marked open even though 0xE6 was never sent, so the flag does not show
// that the drive has an open track.
TEST_F(PhilipsWriteTest, SetUpFailureIsReturnedBeforeData) {
    OpenWriter("CDD2000");
    Track(0, kSectorMode1Data, 100);
    ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 1), kErrOk);
    Device().FailNext(0x15, FakeReply::Check(5, 0x26));
    TakeLog();
    EXPECT_EQ(Write(Sectors(1, 2048), 1), MakeEngineError(221, 0, 0x26));
    EXPECT_EQ(Device().Count(0x2A), 0);
    EXPECT_EQ(Device().Count(0xE6), 0);
    EXPECT_EQ(g_trackTable[0].driverTrackOpen, 1);
}

// A buffer whose sectors would not fit the command request in the drive's
// format is refused, not written past the buffer's end.
TEST_F(PhilipsWriteTest, BufferLargerThanTheCommandBufferIsRefused) {
    OpenWriter("CDD2000");
    Track(0, kSectorMode1Data, 100).discAtOnce = 1;  // 2,352 bytes a sector at once
    ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 1), kErrOk);
    // 40,800 / 2,352 is 17, so 18 sectors need 42,336 bytes and are one too many. As 2,048-byte
    // user data they would take only 36,864, so the check has to use the size after encoding.
    const uint32_t sectors = 40800 / 2352 + 1;
    EXPECT_EQ(Write(Sectors(sectors, 2048), sectors), kErrInvalidParameter);
    EXPECT_EQ(g_trackTable[0].sectorsWritten, 0);
    // The refusal leaves the track usable: 17 sectors, 39,984 bytes, are then accepted on the same
    // entry.
    EXPECT_EQ(Write(Sectors(sectors - 1, 2048), sectors - 1), kErrOk);
}

// --- At once -------------------------------------------------------------

// Model 110 encodes without scrambling, so the sector headers can be read.
TEST_F(PhilipsWriteTest, DiscAtOnceRunAdvancesAtEveryTrackEnd) {
    // Two data tracks in one run have a 150-sector pre-gap between them, which the driver writes
    // itself. The caller's buffers hold track data only.
    OpenWriter("CD-WO EW-50     ", 0, 2, 3);
    TrackTableEntry& first = Track(0, kSectorMode1Data, 16);
    first.discAtOnce = 1;
    first.sessionFormat = 2;
    Track(1, kSectorMode1Data, 16);
    ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 2), kErrOk);
    EXPECT_EQ(g_trackTable[1].startSector, 16 + 150);
    TakeLog();

    ASSERT_EQ(Write(Sectors(16, 2048), 16), kErrOk);
    std::vector<FakeCommand> log = TakeLog();
    // The fill counts and the start address are fetched before the cue sheet goes out, and the
    // sheet must precede the first sector. The log then holds 19 commands: the leading fill at 5,
    // the pre-gap at 6 to 17 and the data at 18.
    std::vector<uint8_t> expected = {0x1A, 0x15, 0xEE, 0xE2, 0xED, 0x2A};  // set-up, leading fill
    expected.insert(expected.end(), 12, 0x2A);                           // 150 pre-gap sectors
    expected.push_back(0x2A);                                            // the data
    EXPECT_EQ(Opcodes(log), expected);
    EXPECT_EQ(DrvGetBe32(log[1].dataOut.data() + 8), 2352u);
    EXPECT_EQ(log[2].cdb, (std::vector<uint8_t>{0xEE, 0, 0, 0, 0, 0, 0, 0, 4, 0}));
    EXPECT_EQ(log[3].cdb[3], 0x01 | 0x08);  // Mode 1, at-once start
    // Byte 8 is the length of the sheet, 20 + 24 = 44 bytes.
    EXPECT_EQ(log[4].cdb, (std::vector<uint8_t>{0xED, 0, 0, 0, 0, 0, 0x31, 0, 44, 0}));
    EXPECT_EQ(log[4].dataOut, (std::vector<uint8_t>{
                                  0x00, 0x14, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // track 1
                                  0, 0, 0, 0, 0, 0, 0, 0,                       // at 0, index 1 at 0
                                  0x00, 0x18, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // track 2
                                  0, 0, 0, 166, 0, 0, 0, 166,                   // at 166
                                  0, 0, 0, 182}));                              // lead-out
    // Leading fill: two Mode 1 sectors ending at 100:00:00.
    ASSERT_EQ(log[5].dataOut.size(), 2u * 2352);
    EXPECT_EQ(log[5].cdb[8], 2);
    // A header shows the sector address plus 150, at 75 frames a second, after 12 sync bytes. The
    // fill starts two sectors before -150, at -152, which gives -2; counted back from 100 minutes
    // that is 99:59:73.
    EXPECT_EQ(std::vector<uint8_t>(log[5].dataOut.begin() + 12, log[5].dataOut.begin() + 16),
              (std::vector<uint8_t>{0x99, 0x59, 0x73, 0x01}));
    // Pre-gap: 11 writes of 13 sectors and one of 7, headers from 00:00:00.
    EXPECT_EQ(log[6].cdb[8], 13);
    EXPECT_EQ(log[17].cdb[8], 7);
    EXPECT_EQ(std::vector<uint8_t>(log[6].dataOut.begin() + 12, log[6].dataOut.begin() + 16),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01}));
    // The data: raw sectors from 00:02:00, the user data after the header.
    const FakeCommand& data = log[18];
    ASSERT_EQ(data.dataOut.size(), 16u * 2352);
    EXPECT_EQ(std::vector<uint8_t>(data.dataOut.begin() + 12, data.dataOut.begin() + 16),
              (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x01}));
    EXPECT_EQ(data.dataOut[16], Sectors(1, 2048)[0]);
    // Track 1 is complete: the index moves on with nothing flushed.
    EXPECT_EQ(g_writeTrackIndex.load(), 1);
    EXPECT_EQ(g_trackTable[0].sectorsWritten, 16);

    ASSERT_EQ(Write(Sectors(16, 2048), 16), kErrOk);
    log = TakeLog();
    expected.assign(12, 0x2A);                            // track 2's pre-gap
    // The run ends with a flush and the mode put back, but without 0xEA, since no track was opened
    // with 0xE6.
    expected.insert(expected.end(), {0x2A, 0x2A, 0x35, 0x1A, 0x15});  // data, trailing fill, end
    EXPECT_EQ(Opcodes(log), expected);
    EXPECT_EQ(std::vector<uint8_t>(log[0].dataOut.begin() + 12, log[0].dataOut.begin() + 15),
              (std::vector<uint8_t>{0x00, 0x02, 0x16}));  // 166 at 00:02:16
    EXPECT_EQ(std::vector<uint8_t>(log[12].dataOut.begin() + 12, log[12].dataOut.begin() + 15),
              (std::vector<uint8_t>{0x00, 0x04, 0x16}));  // 316 at 00:04:16
    EXPECT_EQ(log[13].cdb[8], 3);                          // trailing fill of 3
    // Track 2 covers 166 to 181, so the fill begins at 182, and 182 + 150 is frame 332.
    EXPECT_EQ(std::vector<uint8_t>(log[13].dataOut.begin() + 12, log[13].dataOut.begin() + 15),
              (std::vector<uint8_t>{0x00, 0x04, 0x32}));  // 332 at 00:04:32
    EXPECT_EQ(g_writeTrackIndex.load(), 1);
    EXPECT_EQ(g_trackTable[1].sectorsWritten, 16);
}

// Audio has no sync or header, so its fills are zeros with nothing encoded into them. The writes
// are one fill sector, twelve for the 150-sector pre-gap and one for the data; the trailing count
// of 0 adds none.
TEST_F(PhilipsWriteTest, AtOnceAudioFillsArePlainZeros) {
    OpenWriter("CDD2000", 0, 1, 0);
    Track(0, kSectorAudio, 4).discAtOnce = 1;
    ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 1), kErrOk);
    TakeLog();
    ASSERT_EQ(Write(Sectors(4, 2352), 4), kErrOk);
    const auto writes = Only(TakeLog(), 0x2A);
    ASSERT_EQ(writes.size(), 1u + 12 + 1);
    EXPECT_EQ(writes[0].dataOut, std::vector<uint8_t>(2352, 0));
    EXPECT_EQ(writes[1].dataOut, std::vector<uint8_t>(13 * 2352, 0));
}

// Mixed forms: packed at their own sizes track at once, whole raw sectors
// at once.
TEST_F(PhilipsWriteTest, MixedFormSectorsByWriteKind) {
    std::vector<uint8_t> raw(2 * 2352, 0);
    // In a raw XA sector the sub-header follows the 16 bytes of sync and header, and its submode
    // byte is stored twice, at 18 and 22. Bit 0x20 marks Form 2, so both copies are set.
    raw[2352 + 18] = raw[2352 + 22] = 0x20;  // the second sector is Form 2
    struct Case {
        const char* product;
        uint8_t atOnce;
        size_t bytes;
    } cases[] = {{"CDD2000", 0, 2056 + 2332}, {"CD-WO DW-S114X  ", 0, 2 * 2332}, {"CD-WO EW-50     ", 1, 2 * 2352}};
    for (const Case& c : cases) {
        OpenWriter(c.product, 0, 0, 0);
        DrvClearTrackTable();
        Track(0, kSectorMixedRaw, 2).discAtOnce = c.atOnce;
        ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 1), kErrOk);
        ASSERT_EQ(Write(raw, 2), kErrOk);
        const std::vector<FakeCommand> writes = Only(TakeLog(), 0x2A);
        // At once the pre-gap comes first and there is no trailing fill, so the data is the last
        // write. Track at once has a single write.
        const FakeCommand& data = c.atOnce ? writes[writes.size() - 1] : writes[0];
        EXPECT_EQ(data.dataOut.size(), c.bytes) << c.product;
        EXPECT_EQ(data.cdb[9], 0x40) << c.product;  // mixed-form control byte
        if (c.atOnce) {
            // The source has zero in this byte, so a 2 here shows that the driver built the header
            // itself.
            EXPECT_EQ(data.dataOut[15], 2);                // Mode 2 header, encoded
            EXPECT_EQ(data.dataOut[2352 + 18], 0x20);      // Form 2 kept
        }
        PhilipsDriver.DrvClose();
        open_ = false;
    }
}

// The writer thread drives a two-track run through the driver: each track
// is closed after its last buffer and the index follows.
TEST_F(PhilipsWriteTest, TrackAtOnceRunThroughTheWriterThread) {
    // The ring holds 4 buffers of 32,768 bytes, each 16 sectors of 2,048. The sizes 16 + 16 + 8
    // and 16 + 4 are chosen so that no buffer spans two tracks; the driver takes the current track
    // from the write index.
    OpenWriter("CDD2000");
    Track(0, kSectorMode1Data, 40);
    Track(1, kSectorMode1Data, 20);
    ASSERT_EQ(PhilipsDriver.DrvPrepareWrite(g_trackTable, 2), kErrOk);
    TakeLog();
    uint8_t* buffer = nullptr;
    uint32_t written = 0;
    int32_t filled = 0, final = -1;
    ASSERT_GE(WrStart(PhilipsDriver.DrvWriteBuffer, PhilipsDriver.DrvMapStatus, 32768, 4, &buffer,
                      &written, &filled, &final, &g_drvSession.command, 190) & 0xFFFF, 2u);
    for (uint32_t sectors : {16u, 16u, 8u, 16u, 4u}) {  // 40 + 20 sectors
        // Each submit stores the next buffer to fill in `buffer`, so the pointer has to be used
        // afresh on each pass.
        std::memset(buffer, static_cast<int>(sectors), sectors * 2048);
        ASSERT_EQ(WrSubmitWait(sectors, &buffer, nullptr), 0);
    }
    // Submitting zero sectors marks the end of the data. It has to be taken by the ring, or the
    // loop below would wait for a thread that never finishes.
    ASSERT_NE(WrSubmitWait(0, &buffer, nullptr), kWrRingFull);
    int32_t exitCode = -1;
    while (WrIsRunning(&exitCode)) WrWaitWriter(10);
    WrStop();
    EXPECT_EQ(exitCode, 0);
    // The writer's count covers the whole run, 40 + 20, whereas sectorsWritten is kept for each
    // track.
    EXPECT_EQ(written, 60u);
    EXPECT_EQ(g_trackTable[0].sectorsWritten, 40);
    EXPECT_EQ(g_trackTable[1].sectorsWritten, 20);
    EXPECT_EQ(g_writeTrackIndex.load(), 1);
    const std::vector<uint8_t> track = {0x1A, 0x15, 0xE6, 0x2A};  // no catalog number
    std::vector<uint8_t> expected = track;
    expected.insert(expected.end(), {0x2A, 0x2A, 0x35, 0xEA, 0x1A, 0x15});
    expected.insert(expected.end(), track.begin(), track.end());
    expected.insert(expected.end(), {0x2A, 0x35, 0xEA, 0x1A, 0x15});
    EXPECT_EQ(Opcodes(TakeLog()), expected);
}

// --- Ending --------------------------------------------------------------

TEST_F(PhilipsWriteTest, FinishWriteClosesAndReportsTheFirstFailure) {
    // The end can be asked for without a track having been written. It flushes, closes the track,
    // puts the mode back and finally asks whether the unit is ready (0x00).
    OpenWriter("CDD2000");
    ASSERT_EQ(PhilipsDriver.DrvFinishWrite(0), kErrOk);
    EXPECT_EQ(Opcodes(TakeLog()), (std::vector<uint8_t>{0x35, 0xEA, 0x1A, 0x15, 0x00}));

    // The close is tried five times and then given up. The later steps still run, so the mode is
    // restored even then, and their success does not hide the earlier error.
    Device().FailNext(0xEA, FakeReply::Check(3, 0xA9), 5);
    EXPECT_EQ(PhilipsDriver.DrvFinishWrite(0), MakeEngineError(169, 0, 0xA9));
    EXPECT_EQ(Opcodes(TakeLog()),
              (std::vector<uint8_t>{0x35, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0x1A, 0x15, 0x00}));

    PhilipsDriver.DrvClose();
    OpenWriter("CDD522/10       ");
    ASSERT_EQ(PhilipsDriver.DrvFinishWrite(0), kErrOk);
    // This model gets only the flush and the ready check, with no track close and no mode change.
    EXPECT_EQ(Opcodes(TakeLog()), (std::vector<uint8_t>{0x35, 0x00}));
}

// The types map to codes 1 to 0, 2 to 1, 3 to 4, and 4 to 2 or 3 by the mode of track 1. Leaving
// the disc open adds 8: type 2 gives 1 + 8 = 9 and type 3 gives 4 + 8 = 12.
TEST_F(PhilipsWriteTest, FixationCodes) {
    OpenWriter("CDD2000");
    struct Case {
        int32_t type;
        uint8_t leaveOpen, track1Mode, code;
    } cases[] = {{1, 0, 1, 0}, {3, 0, 1, 4}, {4, 0, 1, 2}, {4, 0, 0, 3}, {2, 1, 1, 9}, {3, 1, 1, 12}};
    for (const Case& c : cases) {
        Device().OnData(0xE5, TrackInfo(c.track1Mode == 1));
        TakeLog();
        ASSERT_EQ(PhilipsDriver.DrvCloseSession(c.type, c.leaveOpen), kErrOk);
        const std::vector<FakeCommand> log = TakeLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().cdb, (std::vector<uint8_t>{0xE9, 0, 0, 0, 0, 0, 0, 0, c.code, 0}))
            << c.type;
        EXPECT_EQ(log[1].dataOut[14], 2);  // the current speed, 2,048-byte blocks, Mode 1
        EXPECT_EQ(DrvGetBe32(log[1].dataOut.data() + 8), 2048u);
        // The fixation is only posted by DrvCloseSession, so its result is collected here before
        // the next case issues another.
        EXPECT_EQ(PhilipsDriver.DrvPollCloseSession(), kErrOk);
    }
}

// The fixation's MODE SELECT gives back the speed the drive reports: the
// CDD-2600 keeps a fast one in byte 16 with byte 14 zero.
TEST_F(PhilipsWriteTest, FixationKeepsTheCurrentSpeed) {
    struct Case {
        const char* product;
        uint8_t speedIndex, fastIndex;
        uint8_t sent14, sent16;
    } cases[] = {
        {"CDD2600", 0, 6, 0, 6},
        {"CDD2600", 0, 4, 0, 4},
        {"CDD2600", 2, 0, 2, 0},
        {"CDD2000", 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + std::to_string(c.speedIndex) + "/" + std::to_string(c.fastIndex));
        OpenWriter(c.product);
        // The MODE SENSE handler reads unit_ at the time of each command, so changes made after
        // opening reach the driver with its next query.
        unit_.speedIndex = c.speedIndex;
        unit_.fastIndex = c.fastIndex;
        Device().OnData(0xE5, TrackInfo(true));
        TakeLog();
        ASSERT_EQ(PhilipsDriver.DrvCloseSession(1, 0), kErrOk);
        const std::vector<FakeCommand> selects = Only(TakeLog(), 0x15);
        // A single MODE SELECT carries both speed bytes. Copying byte 14 alone would send 0 for a
        // CDD2600 at a fast speed and lose the setting.
        ASSERT_EQ(selects.size(), 1u);
        EXPECT_EQ(selects[0].dataOut[14], c.sent14);
        EXPECT_EQ(selects[0].dataOut[16], c.sent16);
        EXPECT_EQ(PhilipsDriver.DrvPollCloseSession(), kErrOk);
        PhilipsDriver.DrvClose();
        open_ = false;
    }
}

// An error of the posted command shows up in the poll and not in the call that started it. The
// poll reports it once; the next one finds nothing outstanding and returns kErrOk.
TEST_F(PhilipsWriteTest, FailedFixationReachesThePoll) {
    OpenWriter("CDD2000");
    Device().FailNext(0xE9, FakeReply::Check(5, 0x24));
    EXPECT_EQ(PhilipsDriver.DrvCloseSession(1, 0), kErrOk);  // posted
    EXPECT_EQ(PhilipsDriver.DrvPollCloseSession(), MakeEngineError(221, 0, 0x24));
    EXPECT_EQ(PhilipsDriver.DrvPollCloseSession(), kErrOk);
}

}  // namespace

// The source-drive and playback exports against the real interface library:
// emulated readers of every model the engine sets up its own way, holding a
// genisoimage ISO, a sox-made audio disc with a catalog number and ISRCs, a
// mixed disc and an XA disc. What comes back is compared with the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/device/scsi_transport.h"
#include "engine/device/source_drives.h"
#include "tests/engine/device/reader_e2e_support.h"

namespace reader_e2e {
namespace {

// Expected value for a failed command: kErrScsi with the transport status and, where the drive
// gave sense, its ASC and ASCQ. The zero defaults serve answers without sense, so a missing device
// is just CommandError(kTsNoDevice).
constexpr EngineError CommandError(uint32_t status, uint32_t asc = 0, uint32_t ascq = 0) {
    return MakeEngineError(kErrScsi, status, asc, ascq);
}

// Picks the block reads out of a command log that also holds other commands: READ(10), READ CD and
// two opcodes from the vendor range. A model that reads with a further opcode must be added here,
// or its reads go uncounted.
bool IsRead(uint8_t op) { return op == 0x28 || op == 0xD8 || op == 0xD4 || op == 0xBE; }

// Each TEST_P of this fixture runs once per entry of kModels. The discs are the same for each run;
// what may differ between drives (speeds, form of the table of contents, audio opcode and its
// length) is taken from `model`.
class SourceDriveModels : public ReaderBusTest, public ::testing::WithParamInterface<Model> {
protected:
    const Media& media = Media::Get();
    const Model& model = GetParam();


    // `i` is the index in the table, `number` the track's number on the disc. EXPECT_EQ takes its
    // arguments by reference; the unary plus hands it a promoted copy, so it does not bind to the
    // field itself and a byte-sized value prints as a number.
    void ExpectTrack(const SourceToc& toc, int i, int32_t number, int32_t mode, int32_t start,
                     int32_t length) {
        SCOPED_TRACE("track " + std::to_string(number));
        const TrackEntry t = toc.track[i];
        EXPECT_EQ(+t.trackNumber, number);
        EXPECT_EQ(+t.session, 1);
        EXPECT_EQ(+t.mode, mode);
        EXPECT_EQ(+t.startSector, start);
        EXPECT_EQ(+t.lengthSectors, length);
    }

    // The handle keeps the read mode, so ZorSetReadBlocksSCSIDevices must come first and `size`
    // must be the sector size of that mode. The 0xEE fill makes sectors that were never delivered
    // show up in a comparison. The 2 allows two retries, three attempts in all.
    std::vector<uint8_t> Read(uint32_t start, uint32_t count, uint32_t size, EngineError* error) {
        std::vector<uint8_t> out(size_t(count) * size, 0xEE);
        *error = ZorReadBlocksSCSIDevices(handle_, start, count, out.data(), 2, 10);
        return out;
    }
};

TEST_P(SourceDriveModels, IsoDiscScansReadsItsTableAndReadsBackAsTheFile) {
    Start(model.name, media.iso);
    SourceDevice found[4] = {};
    // Goes in as the room in `found` and comes back as the number of devices found.
    uint32_t count = 4;
    ASSERT_EQ(ZorScanSCSIDevices(handle_, found, &count), 0u);
    ASSERT_EQ(count, 1u);
    SourceDevice d = found[0];
    EXPECT_EQ(+d.deviceType, kSourceCdRom);
    EXPECT_EQ(+d.hostAdapter, 0u);
    EXPECT_EQ(+d.target, kReaderTarget);
    EXPECT_EQ(+d.isRecorder, 0);
    EXPECT_EQ(+d.isSelected, 0);
    // An address, not a count: the last readable sector is one below the number of blocks, while
    // the track length further down is the full number.
    EXPECT_EQ(+d.lastSector, media.isoBlocks() - 1);
    EXPECT_EQ(+d.blockLength, kUser);

    SourceToc toc;
    ASSERT_EQ(ZorReadTOCSCSIDevices(handle_, &d, &toc), 0u);
    EXPECT_EQ(+toc.discType, kDiscCdDaOrRom);
    EXPECT_EQ(+toc.sessions, 1);
    ASSERT_EQ(+toc.tracks, 1);
    ExpectTrack(toc, 0, 1, kTrackMode1, 0, int32_t(media.isoBlocks()));
    EXPECT_EQ(+toc.readsData, 1);
    EXPECT_EQ(+toc.readsAudio, 0);
    EXPECT_EQ(+toc.dataSpeeds, model.speeds);
    // The full form is asked for first, unless the vendor's drives lack it.
    const std::vector<hblx::LogEntry> tocs = Sent(0x43);
    ASSERT_FALSE(tocs.empty());
    // 0x80 in the last CDB byte asks for the full form. The comparison works both ways: a model
    // without it must not have tried it first.
    EXPECT_EQ(tocs[0].cdb[9] == 0x80, model.fullToc);

    // The sector passed here lies in a track of the kind being set up, but it does not limit later
    // reads: the next one starts at 0.
    ASSERT_EQ(ZorSetReadBlocksSCSIDevices(handle_, &d, kReadMode1, 16, 0), 0u);
    EngineError error;
    std::vector<uint8_t> all = Read(0, media.isoBlocks(), kUser, &error);
    ASSERT_EQ(error, 0u);
    EXPECT_TRUE(all == media.isoBytes);
    EXPECT_EQ(ZorResetReadBlocksSCSIDevices(handle_, &d), 0u);
    EXPECT_EQ(+Scan().blockLength, kUser);
}

TEST_P(SourceDriveModels, AudioDiscReadsTheSamplesThroughTheModelsOwnRead) {
    Start(model.name, media.audioCue);
    SourceDevice d = Scan();
    EXPECT_EQ(+d.lastSector, 749u);

    SourceToc toc;
    ASSERT_EQ(ZorReadTOCSCSIDevices(handle_, &d, &toc), 0u);
    EXPECT_EQ(+toc.discType, kDiscCdDaOrRom);
    ASSERT_EQ(+toc.tracks, 3);
    // No gap is taken off between audio tracks: track 1 keeps track 2's pregap.
    ExpectTrack(toc, 0, 1, kTrackAudio, 0, 375);
    // The tracks adjoin without a hole: 0 + 375 = 375, 375 + 225 = 600, and 600 + 150 = 750, one
    // past the last sector 749.
    ExpectTrack(toc, 1, 2, kTrackAudio, 375, 225);
    ExpectTrack(toc, 2, 3, kTrackAudio, 600, 750 - 600);
    EXPECT_EQ(+toc.readsAudio, 1);
    EXPECT_EQ(+toc.readsData, 0);
    EXPECT_EQ(+toc.audioSpeeds, model.speeds);

    ASSERT_EQ(ZorSetReadBlocksSCSIDevices(handle_, &d, kReadAudio, 375, 0), 0u);
    // Set-up can send reads of its own, so the log is emptied after it; otherwise they would be
    // counted among the transfers below.
    hblx::control::ClearCommandLog();
    // 40 sectors from inside track 1 across the pregap: three reads of at
    // most 16 sectors, each with the model's own command.
    EngineError error;
    std::vector<uint8_t> got = Read(290, 40, kRaw, &error);
    ASSERT_EQ(error, 0u);
    // audioBytes starts at sector 0 of the disc, so a sector's offset in it is its address times
    // kRaw.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), media.audioBytes.begin() + 290 * kRaw));
    std::vector<uint32_t> counts;
    for (const hblx::LogEntry& e : Sent()) {
        if (!IsRead(e.opcode)) continue;
        EXPECT_EQ(e.opcode, model.audioOpcode);
        EXPECT_EQ(e.cdb.size(), model.audioCdbLength);
        // Turns bytes moved into sectors; the three commands must add up to the 40 asked for.
        counts.push_back(e.transferred / kRaw);
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{16, 16, 8}));

    // The last sectors of the disc, and none past it.
    got = Read(745, 5, kRaw, &error);
    ASSERT_EQ(error, 0u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), media.audioBytes.begin() + 745 * kRaw));
    // Sectors 748 and 749 exist, 750 and 751 do not. A request that runs over the end is an error,
    // not a short read.
    Read(748, 4, kRaw, &error);
    EXPECT_EQ(EngineCode(error), kErrScsi);
    EXPECT_EQ(EngineAsc(error), 0x21u);  // logical block out of range

    EXPECT_EQ(ZorResetReadBlocksSCSIDevices(handle_, &d), 0u);
    // Audio is read in kRaw sectors. A new scan that reports kUser shows that the reset left the
    // drive with its normal block length.
    EXPECT_EQ(+Scan().blockLength, kUser);

    char upc[ZOR_SOURCE_UPC_SIZE];
    ASSERT_EQ(ZorGetUPCSCSIDevices(handle_, 0, kReaderTarget, 0, upc), 0u);
    EXPECT_STREQ(upc, "4006381333931");
    const char* isrcs[] = {"GBAYE6100001", "GBAYE6100002", ""};
    for (uint32_t track = 1; track <= 3; ++track) {
        // The "x" proves that the call writes the field: track 3 has no ISRC and must come back as
        // an empty string with success.
        char isrc[ZOR_SOURCE_ISRC_SIZE] = "x";
        ASSERT_EQ(ZorGetISRCSCSIDevices(handle_, 0, kReaderTarget, 0, track, isrc), 0u);
        EXPECT_STREQ(isrc, isrcs[track - 1]) << "track " << track;
    }
    char isrc[ZOR_SOURCE_ISRC_SIZE] = "x";
    // The disc has three tracks, so the drive refuses the fourth with ASC 0x24, invalid field in
    // CDB. The text is emptied on this path too.
    EXPECT_EQ(ZorGetISRCSCSIDevices(handle_, 0, kReaderTarget, 0, 4, isrc), CommandError(kTsCheckCondition, 0x24));
    EXPECT_STREQ(isrc, "");
}

TEST_P(SourceDriveModels, MixedDiscReadsBothTracksAndLosesTheGapBeforeAudio) {
    Start(model.name, media.mixedCue);
    SourceDevice d = Scan();
    const int32_t blocks = int32_t(media.isoBlocks());
    SourceToc toc;
    ASSERT_EQ(ZorReadTOCSCSIDevices(handle_, &d, &toc), 0u);
    ASSERT_EQ(+toc.tracks, 3);
    ExpectTrack(toc, 0, 1, kTrackMode1, 0, blocks);  // 150 sectors of gap before track 2
    // Track 1 ends at `blocks` although track 2 starts 150 sectors later: the gap belongs to
    // neither length. Track 3 follows directly, at 150 + 225 = 375 past `blocks`.
    ExpectTrack(toc, 1, 2, kTrackAudio, blocks + 150, 225);
    ExpectTrack(toc, 2, 3, kTrackAudio, blocks + 375, 150);
    EXPECT_EQ(+toc.readsAudio, 1);
    EXPECT_EQ(+toc.readsData, 1);

    EngineError error;
    // One handle serves both kinds of track in turn, with a reset between the audio set-up and the
    // data set-up.
    ASSERT_EQ(ZorSetReadBlocksSCSIDevices(handle_, &d, kReadAudio, blocks + 150, 0), 0u);
    std::vector<uint8_t> audio = Read(uint32_t(blocks + 150), 20, kRaw, &error);
    ASSERT_EQ(error, 0u);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), media.mixedAudioBytes.begin()));
    ASSERT_EQ(ZorResetReadBlocksSCSIDevices(handle_, &d), 0u);

    ASSERT_EQ(ZorSetReadBlocksSCSIDevices(handle_, &d, kReadMode1, 0, 0), 0u);
    std::vector<uint8_t> data = Read(10, 20, kUser, &error);
    ASSERT_EQ(error, 0u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), media.isoBytes.begin() + 10 * kUser));
    EXPECT_EQ(ZorResetReadBlocksSCSIDevices(handle_, &d), 0u);
}

TEST_P(SourceDriveModels, XaDiscReadsInMode2As2336ByteSectors) {
    Start(model.name, media.xaCue);
    SourceDevice d = Scan();
    SourceToc toc;
    ASSERT_EQ(ZorReadTOCSCSIDevices(handle_, &d, &toc), 0u);
    ASSERT_EQ(+toc.tracks, 1);
    // Only the full table of contents tells an XA disc.
    EXPECT_EQ(+toc.discType, model.fullToc ? kDiscCdRomXa : kDiscCdDaOrRom);
    EXPECT_EQ(+toc.track[0].mode, model.fullToc ? kTrackMode2Mixed : kTrackMode1);
    EXPECT_EQ(+toc.readsData, 1);

    // The caller chooses the mode; it is not taken from the table. A model without the full form
    // has just reported this track as Mode 1, yet must read it as Mode 2.
    ASSERT_EQ(ZorSetReadBlocksSCSIDevices(handle_, &d, kReadMode2Mixed, 16, 0), 0u);
    EngineError error;
    std::vector<uint8_t> got = Read(16, 20, 2336, &error);
    ASSERT_EQ(error, 0u);
    for (uint32_t i = 0; i < 20; ++i) {
        const uint8_t* raw = media.xaBytes.data() + (16 + i) * kRaw;
        // The file holds raw 2352-byte sectors. Skipping the 16 bytes of sync and header leaves
        // the 2336 that this mode delivers.
        EXPECT_TRUE(std::equal(raw + 16, raw + kRaw, got.begin() + i * 2336)) << "sector " << 16 + i;
    }
    EXPECT_EQ(ZorResetReadBlocksSCSIDevices(handle_, &d), 0u);
}

INSTANTIATE_TEST_SUITE_P(EachModel, SourceDriveModels, ::testing::ValuesIn(kModels), ModelName);

// ----- playback

class Playback : public ReaderBusTest {
protected:
    void SetUp() override {
        ReaderBusTest::SetUp();
        Start("generic", Media::Get().audioCue);
    }
    struct Position {
        int16_t track, index;
        uint32_t absolute;
    };
    // Not a passive look: while a play runs, each call finds the emulated reader 75 sectors
    // further on, up to the end of the play. The address comes back low byte first, so 0x77, 0x01,
    // 0, 0 is 119 + 256 = 375. The helper returns a value, so it can use EXPECT but not ASSERT.
    Position Where() {
        Position p{-1, -1, 0};
        uint8_t a[4] = {};
        EXPECT_EQ(ZorReadSubChannel(handle_, 0, kReaderTarget, 0, &p.track, &p.index, a), 0u);
        p.absolute = a[0] | a[1] << 8 | a[2] << 16 | uint32_t(a[3]) << 24;
        return p;
    }
    // The absolute sector of the next `n` position reads.
    std::vector<uint32_t> Positions(int n) {
        std::vector<uint32_t> out;
        for (int i = 0; i < n; ++i) out.push_back(Where().absolute);
        return out;
    }
};

TEST_F(Playback, PlayPauseResumeAndStopMoveThePositionAsTheyShould) {
    ASSERT_EQ(ZorPlayAudio(handle_, 0, kReaderTarget, 0, 375, 225), 0u);
    std::vector<hblx::LogEntry> plays = Sent(0xA5);
    ASSERT_EQ(plays.size(), 1u);
    // Start and length go out high byte first: 375 is 0x0177 and 225 is 0xE1.
    EXPECT_EQ(plays[0].cdb, (std::vector<uint8_t>{0xA5, 0, 0, 0, 0x01, 0x77, 0, 0, 0, 0xE1, 0, 0}));

    Position p = Where();
    EXPECT_EQ(p.track, 2);
    EXPECT_EQ(p.index, 1);
    EXPECT_EQ(p.absolute, 375u);
    EXPECT_EQ(Positions(1), (std::vector<uint32_t>{450}));

    ASSERT_EQ(ZorPausePlayAudio(handle_, 0, kReaderTarget, 0, 1), 0u);
    // The last argument is 1 to pause and 0 to resume. The last position read was 450, so the
    // pause holds at the next step, 525, and repeated reads stay there.
    EXPECT_EQ(Positions(2), (std::vector<uint32_t>{525, 525}));
    ASSERT_EQ(ZorPausePlayAudio(handle_, 0, kReaderTarget, 0, 0), 0u);
    // The play ends where it was told to, and the position stays there.
    EXPECT_EQ(Positions(3), (std::vector<uint32_t>{525, 600, 600}));

    // A stop ends the play where it was.
    ASSERT_EQ(ZorPlayAudio(handle_, 0, kReaderTarget, 0, 0, 750), 0u);
    EXPECT_EQ(Positions(2), (std::vector<uint32_t>{0, 75}));
    ASSERT_EQ(ZorStopPlayAudio(handle_, 0, kReaderTarget, 0), 0u);
    // START STOP UNIT with byte 4 zero: the start bit is clear, which stops the disc, and so is
    // the load/eject bit, so the tray stays shut.
    EXPECT_EQ(Sent(0x1B).back().cdb, (std::vector<uint8_t>{0x1B, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Positions(2), (std::vector<uint32_t>{150, 150}));
    // Nothing plays: there is nothing to pause.
    EXPECT_EQ(ZorPausePlayAudio(handle_, 0, kReaderTarget, 0, 1), CommandError(kTsCheckCondition, 0x2C));
}

TEST_F(Playback, PlayFallsBackToTheCommandsTheDriveKnows) {
    struct Case {
        std::vector<uint8_t> refused;
        // Also the opcode by which the log is searched for the command that got through.
        uint8_t played;  // 0: none
        // The 0x47 form takes minute, second and frame, with 150 sectors added: 600 + 150 = 750 is
        // 10 seconds, and 700 + 150 = 850 is 11 seconds and 25 frames. The 0x45 form takes the
        // sector 600 as 0x0258 and the length 100.
        std::vector<uint8_t> cdb;
    };
    // Track 3 from 600 for 100 sectors: disc time 00:10:00 to 00:11:25.
    const Case cases[] = {
        {{0xA5}, 0x47, {0x47, 0, 0, 0, 10, 0, 0, 11, 25, 0}},
        {{0xA5, 0x47}, 0x45, {0x45, 0, 0, 0, 0x02, 0x58, 0, 0, 100, 0}},
        {{0xA5, 0x47, 0x45}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused.size());
        // The refusals are set to last, so those of the previous case must go before the new ones
        // are added.
        hblx::control::ClearFaults();
        for (uint8_t op : c.refused)
            hblx::control::AddFault(hblx::FaultRule::Check({0x05, 0x20, 0x00}).Opcode(op).Always());
        hblx::control::ClearCommandLog();
        const EngineError error = ZorPlayAudio(handle_, 0, kReaderTarget, 0, 600, 100);
        if (!c.played) {
            // With each form refused, the drive's own answer comes back: ASC 0x20, invalid command
            // operation code.
            EXPECT_EQ(error, CommandError(kTsCheckCondition, 0x20));
            continue;
        }
        ASSERT_EQ(error, 0u);
        std::vector<hblx::LogEntry> sent = Sent(c.played);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].cdb, c.cdb);
        // It plays from the start to start + count.
        EXPECT_EQ(Positions(3), (std::vector<uint32_t>{600, 675, 700}));
        EXPECT_EQ(ZorStopPlayAudio(handle_, 0, kReaderTarget, 0), 0u);
    }
}

TEST_F(Playback, RefusedPlaysAndCodesOfADiscWithoutThem) {
    // A data track is not played; the reader's refusal comes back with its ASC.
    Start("generic", Media::Get().mixedCue);
    EXPECT_EQ(ZorPlayAudio(handle_, 0, kReaderTarget, 0, 0, 100), CommandError(kTsCheckCondition, 0x64));
    char upc[ZOR_SOURCE_UPC_SIZE] = "x";
    // A disc without a catalog number is no error: the call succeeds and the text is empty. The
    // same holds for a track without an ISRC.
    ASSERT_EQ(ZorGetUPCSCSIDevices(handle_, 0, kReaderTarget, 0, upc), 0u);
    EXPECT_STREQ(upc, "");
    char isrc[ZOR_SOURCE_ISRC_SIZE] = "x";
    ASSERT_EQ(ZorGetISRCSCSIDevices(handle_, 0, kReaderTarget, 0, 2, isrc), 0u);
    EXPECT_STREQ(isrc, "");
}

// ----- what goes wrong

class SourceDriveFailures : public ReaderBusTest {};

TEST_F(SourceDriveFailures, NoDiscIsNotReadyEverywhere) {
    // Toshiba's set-up sends no read, so it succeeds without a disc.
    const struct {
        const char* model;
        EngineError setUp;
    } cases[] = {{"generic", kErrSourceSetup}, {"toshiba", kErrOk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Start(c.model, "");
        SourceDevice d = Scan();
        EXPECT_EQ(+d.deviceType, kSourceCdRom);
        SourceToc toc;
        // The table of contents' errors carry no ASCQ.
        EXPECT_EQ(ZorReadTOCSCSIDevices(handle_, &d, &toc), CommandError(kTsCheckCondition, 0x3A));
        EXPECT_EQ(+toc.tracks, 0);
        EXPECT_EQ(ZorSetReadBlocksSCSIDevices(handle_, &d, kReadMode1, 16, 0), c.setUp);
        std::vector<uint8_t> buffer(kUser);
        EXPECT_EQ(ZorReadBlocksSCSIDevices(handle_, 16, 1, buffer.data(), 0, 10), kErrUnitNotReady);
        // The buffer is an input here as well. With this text at its start the readiness check is
        // skipped, so the read itself reaches the drive and its sense comes back instead of
        // kErrUnitNotReady. Only the 15 characters are copied, without the terminator.
        std::memcpy(buffer.data(), "NoTestUnitReady", 15);
        EXPECT_EQ(ZorReadBlocksSCSIDevices(handle_, 16, 1, buffer.data(), 0, 10),
                  CommandError(kTsCheckCondition, 0x3A, 0x01));
        EXPECT_EQ(ZorPlayAudio(handle_, 0, kReaderTarget, 0, 0, 75), CommandError(kTsCheckCondition, 0x3A, 0x01));
        char upc[ZOR_SOURCE_UPC_SIZE] = "x";
        EXPECT_EQ(ZorGetUPCSCSIDevices(handle_, 0, kReaderTarget, 0, upc), CommandError(kTsCheckCondition, 0x3A, 0x01));
        EXPECT_STREQ(upc, "");
    }
}

TEST_F(SourceDriveFailures, MediumErrorOnOneBlockComesBackWithItsSense) {
    struct Case {
        const char* model;
        bool audioDisc;
        int32_t mode;
        hblx::FaultRule rule;
        EngineError expected;  // ASCQ only where the read is a data read
    };
    const hblx::SenseCode medium{0x03, 0x11, 0x05};
    const Case cases[] = {
        {"generic", false, kReadMode1, hblx::FaultRule::Check(medium).Opcode(0x28).Lba(20, 20),
         CommandError(kTsCheckCondition, 0x11, 0x05)},
        // Toshiba reads audio with READ(10).
        {"toshiba", true, kReadAudio, hblx::FaultRule::Check(medium).Opcode(0x28).Lba(20, 20),
         CommandError(kTsCheckCondition, 0x11, 0x05)},
        // READ CD-DA carries no block range a rule could match: any one fails.
        {"plextor", true, kReadAudio, hblx::FaultRule::Check(medium).Opcode(0xD8),
         CommandError(kTsCheckCondition, 0x11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Must come before Start, Scan and set-up, or a rule left from the previous case could hit
        // their commands.
        hblx::control::ClearFaults();
        const Media& media = Media::Get();
        Start(c.model, c.audioDisc ? media.audioCue : media.iso);
        SourceDevice d = Scan();
        ASSERT_EQ(ZorSetReadBlocksSCSIDevices(handle_, &d, c.mode, 16, 0), 0u);
        const uint32_t size = c.mode == kReadAudio ? kRaw : kUser;
        const std::vector<uint8_t>& file = c.audioDisc ? media.audioBytes : media.isoBytes;
        std::vector<uint8_t> buffer(8 * size);

        // Every attempt fails: the error of the last one is the answer.
        hblx::FaultRule always = c.rule;
        // Always() is applied to a copy, so c.rule still fails only once when it is used again
        // below. The fault goes in after set-up because the plextor rule matches any 0xD8 command.
        const int id = hblx::control::AddFault(always.Always());
        hblx::control::ClearCommandLog();
        EXPECT_EQ(ZorReadBlocksSCSIDevices(handle_, 16, 8, buffer.data(), 2, 10), c.expected);
        size_t attempts = 0;
        // Adds 1 for each read that hit the fault. Two retries make three attempts; block 20 lies
        // inside the 16 to 23 that each of them asks for.
        for (const hblx::LogEntry& e : Sent()) attempts += IsRead(e.opcode) && e.faulted;
        EXPECT_EQ(attempts, 3u);
        hblx::control::RemoveFault(id);

        // A block that fails once is read on the retry.
        hblx::control::AddFault(c.rule);
        // One retry is just enough for a single failure, and the whole range must then match the
        // file, not only the block that failed.
        ASSERT_EQ(ZorReadBlocksSCSIDevices(handle_, 16, 8, buffer.data(), 1, 10), 0u);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), file.begin() + 16 * size));
    }
}

TEST_F(SourceDriveFailures, ReaderRemovedFromTheBus) {
    Start("plextor", Media::Get().iso);
    SourceDevice d = Scan();
    // Set-up needs the reader present, so it comes before the removal; the reads after it fail for
    // the missing device and not for a missing mode.
    ASSERT_EQ(ZorSetReadBlocksSCSIDevices(handle_, &d, kReadMode1, 16, 0), 0u);
    ASSERT_TRUE(hblx::control::RemoveDevice(kReaderAddress));

    std::vector<uint8_t> buffer(kUser);
    EXPECT_EQ(ZorReadBlocksSCSIDevices(handle_, 16, 1, buffer.data(), 2, 10), kErrUnitNotReady);
    std::memcpy(buffer.data(), "NoTestUnitReady", 15);
    EXPECT_EQ(ZorReadBlocksSCSIDevices(handle_, 16, 1, buffer.data(), 2, 10), CommandError(kTsNoDevice));
    EXPECT_EQ(ZorResetReadBlocksSCSIDevices(handle_, &d), kErrSourceSetup);
    SourceToc toc;
    EXPECT_EQ(ZorReadTOCSCSIDevices(handle_, &d, &toc), CommandError(kTsNoDevice));
    EXPECT_EQ(ZorPlayAudio(handle_, 0, kReaderTarget, 0, 0, 75), CommandError(kTsNoDevice));
    // Preset to values other than zero, so the checks below show that a failed call clears its
    // outputs instead of leaving them alone.
    int16_t track = -1, index = -1;
    uint8_t absolute[4] = {1, 1, 1, 1};
    EXPECT_EQ(ZorReadSubChannel(handle_, 0, kReaderTarget, 0, &track, &index, absolute), CommandError(kTsNoDevice));
    EXPECT_EQ(track, 0);
    EXPECT_EQ(absolute[0], 0);

    SourceDevice found[4] = {};
    uint32_t count = 4;
    // An empty bus is a successful scan: the count drops from the room offered, 4, to 0.
    ASSERT_EQ(ZorScanSCSIDevices(handle_, found, &count), 0u);
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace reader_e2e

// The emulated CD-ROM readers with real media in them: a genisoimage ISO, and
// a cue sheet of sox-made audio beside a data track. Each model answers the
// commands of its own set-up path and refuses the others'.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/hblx/bus_config.h"
#include "platform/hblx/device_factory.h"
#include "platform/hblx/emu/cd_reader.h"
#include "platform/hblx/emu/medium_io.h"
#include "tests/platform/hblx/emu/medium_test_media.h"

namespace hblx {
namespace {

using testing::MediaDir;

// Drives the emulated CD-ROM readers command by command, without a bus, and compares their answers
// with the media they hold. Make builds a reader through the device factory from the keys a bus
// file would give, small helpers lay out the command blocks, and Send executes one and returns its
// result with the bytes moved. Expected data comes from the files the fixture has just generated,
// or from the medium loaded a second time. A reader keeps its mode settings, play position and
// tray state between commands, so the order of the sends within a test matters.
struct Answer {
    EmuResult result;
    std::vector<uint8_t> data;
    // Both levels must succeed: the request as the host side saw it and the status of the target.
    // An over-run, for instance, shows in the host status.
    bool good() const { return result.requestStatus == HBLX_COMPLETE && result.targetStatus == HBLX_TARGET_GOOD; }
    SenseCode sense() const { return result.senseCode(); }
};

// in is the room offered for data from the device, out the data sent to it. The cancel signal is
// local and never raised, so no command here is aborted.
Answer Send(EmuDevice& d, std::vector<uint8_t> cdb, size_t in = 0, std::vector<uint8_t> out = {}) {
    std::vector<uint8_t> buffer(in);
    CancelSignal cancel;
    EmuResult r = d.Execute(EmuCommand{cdb, buffer, out}, cancel);
    // Cut to what the device says it moved, so a size check in a test measures the device's answer
    // and not the room offered.
    buffer.resize(r.transferred);
    return {r, buffer};
}

// Command blocks hold numbers with the high byte first: 541 becomes 00 00 02 1D.
std::vector<uint8_t> Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Pads the head with zeros to the full length and then copies each field to its offset.
// Read10(224, 2) gives 28 00 00 00 00 E0 00 00 02 00. Nothing checks that a field fits, so offset
// plus size must stay within length.
std::vector<uint8_t> Cdb(std::vector<uint8_t> head, std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> fields, size_t length) {
    head.resize(length);
    for (const auto& [at, bytes] : fields) std::copy(bytes.begin(), bytes.end(), head.begin() + at);
    return head;
}

// Command blocks, one field per argument.
std::vector<uint8_t> Read10(uint32_t lba, uint16_t n) { return Cdb({0x28}, {{2, Be32(lba)}, {7, {uint8_t(n >> 8), uint8_t(n)}}}, 10); }
std::vector<uint8_t> ReadCdDa(uint32_t lba, uint32_t n) { return Cdb({0xD8}, {{2, Be32(lba)}, {6, Be32(n)}}, 12); }
// The ten-byte and twelve-byte forms share opcode 0xD4. The length of the command block and the
// place of the count tell them apart, which is why a model that takes one can refuse the other.
std::vector<uint8_t> VendorRead10(uint32_t lba, uint16_t n) { return Cdb({0xD4}, {{2, Be32(lba)}, {7, {uint8_t(n >> 8), uint8_t(n)}}}, 10); }
std::vector<uint8_t> VendorRead12(uint32_t lba, uint32_t n) { return Cdb({0xD4}, {{2, Be32(lba)}, {6, Be32(n)}}, 12); }
// The expected sector type sits in bits 2 to 4 of byte 1: 0 accepts any type, 1 is audio and 2 is
// mode 1 data. The count has three bytes, at 6 to 8. In the fields byte 0x10 asks for user data,
// 0x20 for the header and 0xF8 for the whole sector.
std::vector<uint8_t> ReadCd(uint32_t lba, uint32_t n, uint8_t type, uint8_t fields) {
    return Cdb({0xBE, uint8_t(type << 2)}, {{2, Be32(lba)}, {6, {uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}}, {9, {fields}}}, 12);
}
// 0x40 in byte 2 asks for the Q data and 48 is the room offered. The track is meant for format 3,
// the ISRC; formats 1 and 2 are sent with 0.
std::vector<uint8_t> SubChannel(uint8_t format, uint8_t track = 0, bool msf = false) {
    return {0x42, uint8_t(msf ? 2 : 0), 0x40, format, 0, 0, track, 0, 48, 0};
}
// start is the first track wanted, or the session when the full table is asked for. The tests ask
// for that table with 0x80 in the control byte, not with the format field of byte 2.
std::vector<uint8_t> ReadToc(uint8_t msfByte, uint8_t start, uint8_t control, uint16_t allocation = 4096) {
    return {0x43, msfByte, 0, 0, 0, 0, start, uint8_t(allocation >> 8), uint8_t(allocation), control};
}
// MODE SELECT(6) of a header, one block descriptor and optionally a page.
Answer ModeSelect(EmuDevice& d, uint8_t density, uint32_t blockLength, std::vector<uint8_t> page = {}) {
    // A four-byte header whose last byte announces an eight-byte descriptor, then the descriptor
    // with the density first and the block length in its last three bytes. 2,352 goes in as 00 09
    // 30.
    std::vector<uint8_t> list = {0, 0, 0, 8, density, 0, 0, 0, 0, uint8_t(blockLength >> 16), uint8_t(blockLength >> 8), uint8_t(blockLength)};
    list.insert(list.end(), page.begin(), page.end());
    // The list length has one byte: 12 without a page, 16 with a page of four bytes. 0x10 in byte
    // 1 says the pages are in the standard format.
    return Send(d, {0x15, 0x10, 0, 0, uint8_t(list.size()), 0}, 0, list);
}

// Sense key, additional code and qualifier. Key 5 is an illegal request, and 64/00 says the track
// cannot be read in the mode asked for.
constexpr SenseCode kIllegalMode{0x05, 0x64, 0x00};
// 26/00 faults a value in the parameter data that was sent, as distinct from a wrong field in the
// command block.
constexpr SenseCode kBadParameter{0x05, 0x26, 0x00};

class CdReaderTest : public ::testing::Test {
protected:
    std::unique_ptr<EmuDevice> Make(std::map<std::string, std::string> keys) {
        DeviceSpec s;
        s.origin = "test.conf";
        s.line = 4;
        s.type = "reader";
        s.keys = std::move(keys);
        auto d = MakeDevice(s);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has one to return. After a failure the caller gets null.
        EXPECT_TRUE(d) << d.error();
        return d ? std::move(d.value()) : nullptr;
    }
    // The cast is unchecked. It relies on Make, which asks the factory for no type but reader.
    static CdReader& Reader(std::unique_ptr<EmuDevice>& d) { return static_cast<CdReader&>(*d); }

    // Two audio tracks (the second after a 75-sector pregap) and a data
    // track behind a generated pregap: tracks at 0, 225 and 525.
    std::string AudioCue() {
        // The lengths are sectors: 150 of the first tone, 75 of pregap and 150 of the second fill
        // audio.bin to 375. The data track's two-second pregap adds 150 that are in no file, which
        // puts its first sector at 525.
        dir_.Tone("a.raw", 440, 150);
        dir_.Tone("gap.raw", 220, 75);
        dir_.Tone("b.raw", 880, 150);
        dir_.Run("cat a.raw gap.raw b.raw > audio.bin");
        dir_.Iso("data.iso", "CUEDATA");
        return dir_.Write("disc.cue",
                          "CATALOG 0123456789012\n"
                          "FILE \"audio.bin\" BINARY\n"
                          "  TRACK 01 AUDIO\n    ISRC USABC9900001\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    ISRC USABC9900002\n    INDEX 00 00:02:00\n    INDEX 01 00:03:00\n"
                          "FILE \"data.iso\" BINARY\n"
                          "  TRACK 03 MODE1/2048\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
    }
    // The file is read once, on first use, so AudioCue must have run before. Disc address and file
    // sector agree here because audio.bin starts at address 0 and holds track 2's pregap; this
    // ends at sector 375.
    std::vector<uint8_t> Audio(size_t sector, size_t count) {
        if (audio_.empty()) audio_ = MediaDir::Bytes(dir_ / "audio.bin");
        return {audio_.begin() + sector * kRawSector, audio_.begin() + (sector + count) * kRawSector};
    }

    MediaDir dir_;
    std::vector<uint8_t> audio_;
};

TEST_F(CdReaderTest, BadKeysAreRefusedWithTheirLine) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> keys;
        const char* message;
    } cases[] = {
        {"unknown model", {{"model", "hitachi"}}, "unknown model \"hitachi\" (known: plextor, sony, toshiba, nec, matshita, chinon, generic)"},
        {"vendor too long", {{"vendor", "NINECHARS"}}, "vendor is longer than 8"},
        {"play step zero", {{"play_step", "0"}}, "play_step must be at least 1"},
        {"play step not a number", {{"play_step", "fast"}}, "play_step: \"fast\" is not a number"},
        {"missing medium", {{"medium", "/nonexistent/disc.iso"}}, "/nonexistent/disc.iso: No such file"},
        {"medium of no known kind", {{"medium", "/nonexistent/disc.nrg"}}, "a medium is a .iso, .cue or .orvmedium file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built by hand and not through Make, which would record the expected failure as a failed
        // test.
        DeviceSpec s{"test.conf", 4, "reader", {}, c.keys};
        auto d = MakeDevice(s);
        ASSERT_FALSE(d);
        // Position 0 means that the error begins with the file, the line and the device type.
        EXPECT_EQ(d.error().find("test.conf:4: reader: "), 0u) << d.error();
        // The .nrg path does not exist either, yet the error is about the kind of file: the name's
        // ending is judged before the file is opened.
        EXPECT_NE(d.error().find(c.message), std::string::npos) << d.error();
    }
}

TEST_F(CdReaderTest, EachModelAnswersInquiryWithItsStrings) {
    struct Case {
        const char* model;
        const char* vendorProduct;  // INQUIRY bytes 8-31
    } cases[] = {
        {"plextor", "PLEXTOR CD-ROM PX-4X    "}, {"sony", "SONY    CD-ROM CDU-561  "},
        {"toshiba", "TOSHIBA CD-ROM XM-3401TA"}, {"nec", "NEC     CD-ROM DRIVE:841"},
        {"matshita", "MATSHITACD-ROM CR-504   "}, {"chinon", "CHINON  CD-ROM CDS-535  "},
        {"generic", "ORVEMU  CD-ROM READER   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        auto d = Make({{"model", c.model}});
        auto a = Send(*d, {0x12, 0, 0, 0, 36, 0}, 36);
        ASSERT_TRUE(a.good());
        EXPECT_EQ(a.data[0], 5);           // CD-ROM device
        EXPECT_EQ(a.data[1], 0x80);        // removable
        EXPECT_EQ(a.data[2] & 0x07, 2);    // SCSI-2
        // Eight bytes of vendor and sixteen of product, padded with spaces and without a
        // terminator, so the padding is part of the comparison.
        EXPECT_EQ(std::string(a.data.begin() + 8, a.data.begin() + 32), c.vendorProduct);
    }
    // A product key replaces the model's own string, which starts at byte 16 of the answer.
    auto own = Make({{"model", "plextor"}, {"product", "CD-ROM PX-8X"}});
    auto inquiry = Send(*own, {0x12, 0, 0, 0, 36, 0}, 36).data;
    EXPECT_EQ(std::string(inquiry.begin() + 16, inquiry.begin() + 28), "CD-ROM PX-8X");
}

TEST_F(CdReaderTest, IsoReadsBackAsTheFile) {
    auto iso = MediaDir::Bytes(dir_.Iso("disc.iso", "READERISO"));
    const uint32_t blocks = uint32_t(iso.size() / kUserSector);
    auto d = Make({{"medium", dir_ / "disc.iso"}});
    EXPECT_TRUE(Send(*d, {0, 0, 0, 0, 0, 0}).good());
    auto cap = Send(*d, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    ASSERT_TRUE(cap.good());
    // READ CAPACITY gives the last address and not the number of blocks, hence blocks - 1. The
    // block length follows, 0x0800 for 2,048.
    EXPECT_EQ(cap.data, (std::vector<uint8_t>{uint8_t((blocks - 1) >> 24), uint8_t((blocks - 1) >> 16), uint8_t((blocks - 1) >> 8),
                                              uint8_t(blocks - 1), 0, 0, 0x08, 0x00}));
    std::vector<uint8_t> all;
    for (uint32_t lba = 0; lba < blocks; lba += 16) {
        // The last read takes only what is left: 40 blocks would go as 16, 16 and 8.
        uint16_t n = uint16_t(std::min<uint32_t>(16, blocks - lba));
        auto a = Send(*d, Read10(lba, n), n * kUserSector);
        ASSERT_TRUE(a.good()) << lba;
        all.insert(all.end(), a.data.begin(), a.data.end());
    }
    EXPECT_EQ(all, iso);
    // READ(6) has its own layout, with the address ending in byte 3 and the count in byte 4: one
    // block at 16.
    auto six = Send(*d, {0x08, 0, 0, 16, 1, 0}, kUserSector);
    ASSERT_TRUE(six.good());
    EXPECT_EQ(std::memcmp(six.data.data(), &iso[16 * kUserSector], kUserSector), 0);
    // The first of the two blocks exists and the second does not. The read is refused with an
    // address error, not shortened.
    EXPECT_EQ(Send(*d, Read10(blocks - 1, 2), 2 * kUserSector).sense(), sense::kLbaOutOfRange);
    // A block shorter than the read asks for is an over-run.
    EXPECT_EQ(Send(*d, Read10(0, 2), kUserSector).result.hostStatus, HBLX_HOST_DATA_RUN);
}

TEST_F(CdReaderTest, TableOfContentsOfAnIsoInEachForm) {
    auto iso = MediaDir::Bytes(dir_.Iso("disc.iso", "TOCISO"));
    const uint32_t blocks = uint32_t(iso.size() / kUserSector);
    auto d = Make({{"medium", dir_ / "disc.iso"}});
    // Format 0, LBA: header, track 1 at 0, lead-out at the end.
    auto lba = Send(*d, ReadToc(0, 0, 0), 804);
    ASSERT_TRUE(lba.good());
    // The length 18 leaves out its own two bytes of the 20 returned. 0x14 marks a data track, and
    // 0xAA stands for the lead-out in place of a track number.
    std::vector<uint8_t> want = {0, 18, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x14, 0xAA, 0};
    auto end = Be32(blocks);
    want.insert(want.end(), end.begin(), end.end());
    EXPECT_EQ(lba.data, want);
    // MSF: binary minutes, seconds, frames of address + 150.
    auto msf = Send(*d, ReadToc(2, 0, 0), 804);
    // Turned into minutes, seconds and frames with the 150 frames added, as the drive must do.
    // Track 1 at address 0 therefore reads 00:02:00 below.
    Msf out = AddressToMsf(int32_t(blocks));
    EXPECT_EQ(std::vector<uint8_t>(msf.data.begin() + 8, msf.data.begin() + 12), (std::vector<uint8_t>{0, 0, 2, 0}));
    EXPECT_EQ(std::vector<uint8_t>(msf.data.begin() + 16, msf.data.begin() + 20), (std::vector<uint8_t>{0, out.minute, out.second, out.frame}));
    // The full table of contents, asked for in the old control byte: A0,
    // A1, A2 and the track, P-M/S/F in BCD.
    auto full = Send(*d, ReadToc(0, 1, 0x80), 4096);
    ASSERT_TRUE(full.good());
    // A header of 4 bytes and four entries of 11: A0, A1, A2 and the one track.
    ASSERT_EQ(full.data.size(), 4u + 4 * 11);
    EXPECT_EQ(full.data[1], 2 + 4 * 11);
    // The first entry is A0, whose minute field carries the number of the first track instead of a
    // time.
    EXPECT_EQ(std::vector<uint8_t>(full.data.begin() + 4, full.data.begin() + 15),
              (std::vector<uint8_t>{1, 0x14, 0, 0xA0, 0, 0, 0, 0, 0x01, 0x00, 0}));
    EXPECT_EQ(full.data[4 + 11 + 3], 0xA1);
    // The third entry, A2, starts 22 bytes after the header and has its time in bytes 8 to 10.
    // That time is where the lead-out begins.
    EXPECT_EQ(std::vector<uint8_t>(full.data.begin() + 4 + 22 + 8, full.data.begin() + 4 + 33),
              (std::vector<uint8_t>{ToBcd(out.minute), ToBcd(out.second), ToBcd(out.frame)}));
    EXPECT_EQ(std::vector<uint8_t>(full.data.begin() + 4 + 33, full.data.begin() + 4 + 44),
              (std::vector<uint8_t>{1, 0x14, 0, 1, 0, 0, 0, 0, 0x00, 0x02, 0x00}));
    // Asked first with no room, as the engine does: good, nothing moved.
    auto none = Send(*d, ReadToc(0, 0, 0x80, 0));
    EXPECT_TRUE(none.good());
    EXPECT_TRUE(none.data.empty());
    EXPECT_EQ(Send(*d, ReadToc(0, 2, 0), 804).sense(), sense::kInvalidFieldInCdb);  // no track 2
}

// The lead-in's Q data as a drive gives them: track numbers in POINT are
// BCD like the times, TNO is 0, A0 and A1 carry BCD track numbers.
TEST_F(CdReaderTest, FullTableOfContentsGivesTrackNumbersInBcd) {
    // Twelve tracks of 300 sectors, four seconds each. It takes more than nine tracks to tell BCD
    // from binary, since the numbers 1 to 9 look the same in both.
    dir_.Tone("t.raw", 300, 12 * 300);
    std::string cue = "FILE \"t.raw\" BINARY\n";
    for (int n = 1; n <= 12; ++n) {
        char line[80];
        const int at = (n - 1) * 300;
        // 75 frames make a second and 4,500 a minute. Track 12 starts at 3,300, which is written
        // 00:44:00.
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", n, at / 4500, at / 75 % 60, at % 75);
        cue += line;
    }
    auto d = Make({{"medium", dir_.Write("twelve.cue", cue)}});
    auto full = Send(*d, ReadToc(0, 1, 0x80), 4096);
    ASSERT_TRUE(full.good());
    // Three entries for A0, A1 and A2 come before those of the twelve tracks.
    ASSERT_EQ(full.data.size(), 4u + 15 * 11);
    const uint8_t* a1 = full.data.data() + 4 + 11;
    EXPECT_EQ(a1[3], 0xA1);
    // The last track is 12, so BCD gives 0x12 where binary would give 0x0C.
    EXPECT_EQ(a1[8], 0x12);
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        // The three special entries take places 0 to 2, so track n is at place 2 + n and track 1
        // at place 3.
        const uint8_t* t = full.data.data() + 4 + size_t(2 + n) * 11;
        // The times in the table count the 150 frames before address 0. Track 12 is at 3,300 + 150
        // = 3,450, or 00:46:00.
        const int32_t address = (n - 1) * 300 + 150;
        EXPECT_EQ(t[2], 0);                                        // TNO
        EXPECT_EQ(t[3], ToBcd(uint8_t(n)));                        // POINT
        EXPECT_EQ(t[8], ToBcd(uint8_t(address / 4500)));           // P-MIN
        EXPECT_EQ(t[9], ToBcd(uint8_t(address / 75 % 60)));        // P-SEC
        EXPECT_EQ(t[10], ToBcd(uint8_t(address % 75)));            // P-FRAME
    }
}

TEST_F(CdReaderTest, AudioReadsOfEachModelReturnTheSamples) {
    std::string cue = AudioCue();
    struct Case {
        const char* model;
        std::vector<uint8_t> cdb;  // two sectors from 224: the last of track 2's pregap and its first
        std::vector<std::vector<uint8_t>> refused;
    } cases[] = {
        {"plextor", ReadCdDa(224, 2), {VendorRead10(224, 2), ReadCd(224, 2, 0, 0x10)}},
        {"sony", ReadCdDa(224, 2), {VendorRead12(224, 2)}},
        {"nec", VendorRead10(224, 2), {VendorRead12(224, 2), ReadCdDa(224, 2)}},
        {"matshita", VendorRead12(224, 2), {VendorRead10(224, 2), ReadCd(224, 2, 0, 0x10)}},
        {"chinon", ReadCd(224, 2, 0, 0x10), {ReadCdDa(224, 2)}},
        {"generic", ReadCd(224, 2, 1, 0xF8), {ReadCdDa(224, 2), VendorRead10(224, 2), VendorRead12(224, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        auto d = Make({{"model", c.model}, {"medium", cue}});
        auto a = Send(*d, c.cdb, 2 * kRawSector);
        ASSERT_TRUE(a.good());
        // Track 2 proper starts at 225, so the two sectors lie on either side of its index 1. The
        // read must cross from pregap to track without a gap or a shift.
        EXPECT_EQ(a.data, Audio(224, 2));
        // These commands carry the same address and count as the one that worked, so a refusal can
        // only come from the model.
        for (const auto& other : c.refused) {
            auto r = Send(*d, other, 2 * kRawSector);
            EXPECT_FALSE(r.good());
            EXPECT_EQ(r.sense().key, 0x05);
        }
        // READ(10) at 2,048 bytes is no way to read audio.
        EXPECT_EQ(Send(*d, Read10(0, 1), kUserSector).sense(), kIllegalMode);
    }
}

TEST_F(CdReaderTest, Read10ReadsAudioAtRawBlockLengthAndToshibaWantsItsDensity) {
    std::string cue = AudioCue();
    auto generic = Make({{"medium", cue}});
    // The block length set here decides what the READ(10) below returns: at 2,048 the same command
    // on audio is refused.
    ASSERT_TRUE(ModeSelect(*generic, 0, kRawSector).good());
    auto a = Send(*generic, Read10(10, 3), 3 * kRawSector);
    ASSERT_TRUE(a.good());
    EXPECT_EQ(a.data, Audio(10, 3));
    EXPECT_EQ(ModeSelect(*generic, 0x82, kRawSector).sense(), kBadParameter);  // density codes are Toshiba's

    auto toshiba = Make({{"model", "toshiba"}, {"medium", cue}});
    ASSERT_TRUE(ModeSelect(*toshiba, 0x83, kRawSector).good());
    // The raw block length alone is not enough for this model. Density 0x83 is accepted by MODE
    // SELECT, but audio is read only once 0x82 is set.
    EXPECT_EQ(Send(*toshiba, Read10(10, 1), kRawSector).sense(), kIllegalMode);
    ASSERT_TRUE(ModeSelect(*toshiba, 0x82, kRawSector).good());
    auto t = Send(*toshiba, Read10(300, 2), 2 * kRawSector);
    ASSERT_TRUE(t.good());
    EXPECT_EQ(t.data, Audio(300, 2));
    // The density set is what MODE SENSE gives back, for the reset.
    auto sensed = Send(*toshiba, {0x1A, 0, 0x20, 0, 15, 0}, 15);
    ASSERT_TRUE(sensed.good());
    // The answer starts with the same four-byte header, so byte 4 is the density and byte 11 the
    // low byte of the block length.
    EXPECT_EQ(sensed.data[4], 0x82);
    EXPECT_EQ(sensed.data[11], 0x30);  // 2,352 = 0x000930
}

TEST_F(CdReaderTest, DataSectorsAtEachBlockLengthAndThroughReadCd) {
    std::string cue = AudioCue();
    auto medium = LoadCue(cue);
    ASSERT_TRUE(medium) << medium.error();
    std::array<uint8_t, kRawSector> raw;
    // The expected sector comes from a second copy of the medium, not from the reader. Address 541
    // is sector 16 of the data track, which starts at 525.
    ASSERT_TRUE(medium.value().ReadRaw(541, raw));
    auto d = Make({{"medium", cue}});
    auto user = Send(*d, Read10(541, 1), kUserSector);
    ASSERT_TRUE(user.good());
    // A raw sector opens with 12 bytes of sync and 4 of header. The 2,048 bytes of user data run
    // from 16 up to 2,064.
    EXPECT_EQ(user.data, std::vector<uint8_t>(raw.begin() + 16, raw.begin() + 2064));
    ASSERT_TRUE(ModeSelect(*d, 0, 2336).good());
    auto cooked = Send(*d, Read10(541, 1), 2336);
    // At 2,336 the block still starts after the header but runs to the end of the raw sector,
    // error correction included.
    EXPECT_EQ(cooked.data, std::vector<uint8_t>(raw.begin() + 16, raw.end()));
    auto cap = Send(*d, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    // The reported block length follows the mode setting: 0x0920 is 2,336.
    EXPECT_EQ(std::vector<uint8_t>(cap.data.begin() + 4, cap.data.end()), (std::vector<uint8_t>{0, 0, 0x09, 0x20}));

    auto whole = Send(*d, ReadCd(541, 1, 2, 0xF8), kRawSector);
    ASSERT_TRUE(whole.good());
    EXPECT_EQ(whole.data, std::vector<uint8_t>(raw.begin(), raw.end()));
    EXPECT_EQ(whole.data[14], 0x16);  // 541 + 150 = 00:09:16
    auto headerAndData = Send(*d, ReadCd(541, 1, 0, 0x30), 2052);
    // 0x30 asks for header and user data without the sync: 4 + 2,048 = 2,052 bytes from offset 12.
    EXPECT_EQ(headerAndData.data, std::vector<uint8_t>(raw.begin() + 12, raw.begin() + 2064));
    EXPECT_EQ(Send(*d, ReadCd(541, 1, 1, 0x10), kRawSector).sense(), kIllegalMode);  // not CD-DA
    EXPECT_EQ(Send(*d, ReadCd(541, 1, 0, 0x12), kRawSector).sense(), sense::kInvalidFieldInCdb);  // C2 errors
}

TEST_F(CdReaderTest, SubChannelGivesCatalogAndIsrcFromTheCue) {
    auto d = Make({{"medium", AudioCue()}});
    auto mcn = Send(*d, SubChannel(2), 48);
    ASSERT_TRUE(mcn.good());
    // A four-byte header and 20 bytes of catalog data.
    ASSERT_EQ(mcn.data.size(), 24u);
    EXPECT_EQ(mcn.data[3], 20);  // data length
    EXPECT_EQ(mcn.data[4], 2);
    // The top bit says that a number follows. The 13 digits begin in the next byte.
    EXPECT_EQ(mcn.data[8], 0x80);
    EXPECT_EQ(std::string(mcn.data.begin() + 9, mcn.data.begin() + 22), "0123456789012");
    struct Case {
        uint8_t track;
        bool valid;
        const char* isrc;
    } cases[] = {{1, true, "USABC9900001"}, {2, true, "USABC9900002"}, {3, false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.track));
        auto a = Send(*d, SubChannel(3, c.track), 48);
        // A track without an ISRC is still answered with good status and only the valid bit clear.
        // A track that is not on the disc, such as 9, is refused.
        ASSERT_TRUE(a.good());
        EXPECT_EQ(a.data[6], c.track);
        EXPECT_EQ(a.data[8], c.valid ? 0x80 : 0);
        EXPECT_EQ(std::string(a.data.begin() + 9, a.data.begin() + 9 + std::strlen(c.isrc)), c.isrc);
    }
    EXPECT_EQ(Send(*d, SubChannel(3, 9), 48).sense(), sense::kInvalidFieldInCdb);

    auto iso = Make({{"medium", dir_.Iso("plain.iso", "PLAIN")}});
    EXPECT_EQ(Send(*iso, SubChannel(2), 48).data[8], 0);  // no catalog number
}

struct Position {
    // Audio status codes: 0x11 playing, 0x12 paused, 0x13 played to the end, 0x15 nothing to
    // report.
    uint8_t status, track, index;
    uint32_t absolute;
};
// Asking has an effect: while a play is running, each position read moves it on by play_step after
// the answer is made up. To look at several fields of one moment, keep the returned Position and
// do not call again.
Position Where(EmuDevice& d) {
    auto a = Send(d, SubChannel(1), 48);
    EXPECT_TRUE(a.good());
    EXPECT_EQ(a.data.size(), 16u);
    uint32_t abs = uint32_t(a.data[8]) << 24 | a.data[9] << 16 | a.data[10] << 8 | a.data[11];
    return {a.data[1], a.data[6], a.data[7], abs};
}

TEST_F(CdReaderTest, PlayAdvancesByThePlayStepAndPausesAndEnds) {
    auto d = Make({{"medium", AudioCue()}, {"play_step", "100"}});
    // PLAY AUDIO(12) from 100 for 150 sectors: into track 2's pregap.
    ASSERT_TRUE(Send(*d, Cdb({0xA5}, {{2, Be32(100)}, {6, Be32(150)}}, 12)).good());
    // The play covers 100 up to 250. It is seen at 100, then at 200 inside track 2's pregap, which
    // is index 0. The next step would reach 300 and is capped at 250. The finished state 0x13 is
    // given once, and after that 0x15.
    struct Step {
        uint8_t status, track, index;
        uint32_t absolute;
    } steps[] = {{0x11, 1, 1, 100}, {0x11, 2, 0, 200}, {0x13, 2, 1, 250}, {0x15, 2, 1, 250}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.absolute);
        Position p = Where(*d);
        EXPECT_EQ(p.status, s.status);
        EXPECT_EQ(p.track, s.track);
        EXPECT_EQ(p.index, s.index);
        EXPECT_EQ(p.absolute, s.absolute);
    }

    // PLAY AUDIO MSF from 00:05:00 (address 225) to 00:07:00 (375), paused
    // and resumed: the position holds while paused.
    ASSERT_TRUE(Send(*d, {0x47, 0, 0, 0, 5, 0, 0, 7, 0, 0}).good());
    // Byte 8 chooses the direction: 0 pauses and 1 resumes. The two position reads that follow do
    // not move the play, since it is paused.
    ASSERT_TRUE(Send(*d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}).good());
    EXPECT_EQ(Where(*d).status, 0x12);
    EXPECT_EQ(Where(*d).absolute, 225u);
    ASSERT_TRUE(Send(*d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}).good());
    // Moves the play directly by 20 sectors, from 225 to 245. The position read below reports that
    // before its own step of 100 takes effect.
    Reader(d).StepPlay(20);
    Position p = Where(*d);
    EXPECT_EQ(p.status, 0x11);
    EXPECT_EQ(p.absolute, 245u);
    // START STOP UNIT with all zero stops it; pause then has nothing to hold.
    ASSERT_TRUE(Send(*d, {0x1B, 0, 0, 0, 0, 0}).good());
    EXPECT_EQ(Where(*d).status, 0x15);
    // 2C/00 is a command out of sequence: the pause is well formed but there is no play for it to
    // act on.
    EXPECT_EQ(Send(*d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), (SenseCode{0x05, 0x2C, 0x00}));

    // PLAY AUDIO(10), and the plays that are refused.
    ASSERT_TRUE(Send(*d, Cdb({0x45}, {{2, Be32(300)}, {7, {0, 10}}}, 10)).good());
    EXPECT_EQ(Where(*d).absolute, 300u);
    // SEEK ends a play where it goes.
    ASSERT_TRUE(Send(*d, Cdb({0x2B}, {{2, Be32(20)}}, 10)).good());
    // Read once into p, so that status and address belong to the same answer.
    p = Where(*d);
    EXPECT_EQ(p.status, 0x15);
    EXPECT_EQ(p.absolute, 20u);
    EXPECT_EQ(Send(*d, Cdb({0x2B}, {{2, Be32(100000)}}, 10)).sense(), sense::kLbaOutOfRange);
    EXPECT_EQ(Send(*d, Cdb({0x45}, {{2, Be32(530)}, {7, {0, 10}}}, 10)).sense(), kIllegalMode);  // a data track
    // The start is on the disc and only the end is not. The range is checked when the play is
    // requested, not when the position gets there.
    EXPECT_EQ(Send(*d, Cdb({0xA5}, {{2, Be32(300)}, {6, Be32(100000)}}, 12)).sense(), sense::kLbaOutOfRange);
    EXPECT_EQ(Send(*d, {0x47, 0, 0, 0, 7, 0, 0, 5, 0, 0}).sense(), sense::kInvalidFieldInCdb);  // ends before it starts
    EXPECT_TRUE(Send(*d, Cdb({0x45}, {{2, Be32(530)}}, 10)).good());  // length 0 plays nothing
}

TEST_F(CdReaderTest, TrayAndMediumChanges) {
    auto d = Make({{"medium", dir_.Iso("disc.iso", "TRAY")}});
    ASSERT_TRUE(Send(*d, {0x1E, 0, 0, 0, 1, 0}).good());  // prevent
    // 53/02 says that removal is prevented. The lock must be released by the next command before
    // the eject can work.
    EXPECT_EQ(Send(*d, {0x1B, 0, 0, 0, 2, 0}).sense(), (SenseCode{0x05, 0x53, 0x02}));
    ASSERT_TRUE(Send(*d, {0x1E, 0, 0, 0, 0, 0}).good());
    ASSERT_TRUE(Send(*d, {0x1B, 0, 0, 0, 2, 0}).good());  // eject
    SenseCode trayOpen{0x02, 0x3A, 0x02};
    EXPECT_EQ(Send(*d, {0, 0, 0, 0, 0, 0}).sense(), trayOpen);
    EXPECT_EQ(Send(*d, Read10(0, 1), kUserSector).sense(), trayOpen);
    // REQUEST SENSE itself succeeds and delivers the open tray as data, so the answer is parsed
    // and not taken from the result.
    auto rs = Send(*d, {0x03, 0, 0, 0, 18, 0}, 18);
    EXPECT_EQ(ParseSense(rs.data.data(), rs.data.size()), trayOpen);
    EXPECT_TRUE(Send(*d, {0x1A, 0, 0x3F, 0, 255, 0}, 255).good());  // pages need no disc
    ASSERT_TRUE(Send(*d, {0x1B, 0, 0, 0, 3, 0}).good());  // load
    // After loading, the first command is refused to announce the change and the next one
    // succeeds. A caller has to be ready to try again once.
    EXPECT_EQ(Send(*d, {0, 0, 0, 0, 0, 0}).sense(), sense::kMediumChanged);
    EXPECT_TRUE(Send(*d, {0, 0, 0, 0, 0, 0}).good());

    auto empty = Make({});
    // The qualifier tells the two kinds of empty apart: 01 with the tray closed, 02 with it open.
    EXPECT_EQ(Send(*empty, {0, 0, 0, 0, 0, 0}).sense(), (SenseCode{0x02, 0x3A, 0x01}));
    auto iso = LoadIso(dir_ / "disc.iso");
    ASSERT_TRUE(iso);
    // The medium is moved into the reader. The change is announced just as after a load, here to
    // READ CAPACITY.
    Reader(empty).ChangeMedium(std::move(iso.value()));
    EXPECT_EQ(Send(*empty, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8).sense(), sense::kMediumChanged);
    EXPECT_TRUE(Send(*empty, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8).good());
}

TEST_F(CdReaderTest, VendorPagesHoldTheSpeed) {
    auto plextor = Make({{"model", "plextor"}});
    // The top two bits of the page byte choose which values are wanted: 0x00 current, 0x40
    // changeable, 0x80 default and 0xC0 saved.
    auto def = Send(*plextor, {0x1A, 0, 0x80 | 0x31, 0, 16, 0}, 16);
    ASSERT_TRUE(def.good());
    // 15 leaves out its own byte of the 16. After header and descriptor comes page 0x31 with two
    // bytes, the first of them the default speed 2.
    EXPECT_EQ(def.data, (std::vector<uint8_t>{15, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0x00, 0x31, 2, 2, 0}));
    EXPECT_EQ(ModeSelect(*plextor, 0, 2048, {0x31, 2, 3, 0}).sense(), kBadParameter);  // above the highest
    // Block length and speed travel in one list, and both must have taken effect in the answer
    // below.
    ASSERT_TRUE(ModeSelect(*plextor, 0, kRawSector, {0x31, 2, 1, 0}).good());
    auto cur = Send(*plextor, {0x1A, 0, 0x31, 0, 16, 0}, 16);
    EXPECT_EQ(cur.data[14], 1);
    EXPECT_EQ(cur.data[11], 0x30);

    auto matshita = Make({{"model", "matshita"}});
    auto changeable = Send(*matshita, {0x1A, 0, 0x40 | 0x20, 0, 16, 0}, 16);
    EXPECT_EQ(changeable.data[14], 0x07);  // 1x, 2x, 4x
    EXPECT_EQ(ModeSelect(*matshita, 0, 2336, {0x20, 2, 4, 0}).sense(), kBadParameter);
    // The mask 0x07 only tells which bits may change, not that their combinations are valid: 3
    // fits the mask and is refused, while 2 is accepted.
    EXPECT_EQ(ModeSelect(*matshita, 0, kRawSector, {0x20, 2, 3, 0}).sense(), kBadParameter);
    EXPECT_TRUE(ModeSelect(*matshita, 0, kRawSector, {0x20, 2, 2, 0}).good());
    EXPECT_EQ(Send(*matshita, {0x1A, 0, 0x31, 0, 16, 0}, 16).sense(), sense::kInvalidFieldInCdb);  // not its page
}

TEST_F(CdReaderTest, ModeSenseTenListsEveryPageAndSelectChecksWhatIsChangeable) {
    auto d = Make({{"model", "generic"}});
    auto all = Send(*d, {0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 255, 0}, 255);
    ASSERT_TRUE(all.good());
    // Header and block descriptor of 8 bytes each, then page 0x01 with 8 bytes and page 0x0E with
    // 16, 40 in all. The pages therefore start at 16 and 24.
    ASSERT_EQ(all.data.size(), 8u + 8 + 8 + 16);
    EXPECT_EQ(all.data[1], all.data.size() - 2);
    EXPECT_EQ(all.data[7], 8);
    EXPECT_EQ(all.data[16], 0x01);
    EXPECT_EQ(all.data[24], 0x0E);
    EXPECT_EQ(all.data[24 + 9], 0xFF);  // port 0 volume
    // Saved values are asked for, and 39/00 says the device does not keep any.
    EXPECT_EQ(Send(*d, {0x5A, 0, 0xC0 | 0x0E, 0, 0, 0, 0, 0, 255, 0}, 255).sense(), (SenseCode{0x05, 0x39, 0x00}));

    // The audio volume can be set; the page length cannot.
    std::vector<uint8_t> audio = {0x0E, 0x0E, 0x04, 0, 0, 0, 0, 0, 0x01, 0x80, 0x02, 0x40, 0, 0, 0, 0};
    // A header of zeros announces no block descriptor, so the page starts at byte 4 and its length
    // byte is list[5], which is changed further down.
    std::vector<uint8_t> list = {0, 0, 0, 0};
    list.insert(list.end(), audio.begin(), audio.end());
    ASSERT_TRUE(Send(*d, {0x15, 0x10, 0, 0, uint8_t(list.size()), 0}, 0, list).good());
    auto back = Send(*d, {0x1A, 0x08, 0x0E, 0, 255, 0}, 255);  // no block descriptor
    EXPECT_EQ(std::vector<uint8_t>(back.data.begin() + 4, back.data.end()), audio);
    list[5] = 0x0D;
    EXPECT_EQ(Send(*d, {0x15, 0x10, 0, 0, uint8_t(list.size()), 0}, 0, list).sense(), kBadParameter);
    // A list longer than the data sent is refused, not read beyond.
    EXPECT_EQ(Send(*d, {0x15, 0x10, 0, 0, 40, 0}, 0, {0, 0, 0, 0}).sense().asc, 0x1A);
}

TEST(CdReaderBus, DefaultBusHoldsAnEmptyReader) {
    auto config = ParseBusConfig(kDefaultBusText, "(embedded default)");
    ASSERT_TRUE(config) << config.error();
    // Points into config's device list, so config has to stay alive until the device is made.
    const DeviceSpec* reader = nullptr;
    for (const DeviceSpec& s : config.value().devices)
        if (s.type == "reader") reader = &s;
    ASSERT_NE(reader, nullptr);
    auto d = MakeDevice(*reader);
    ASSERT_TRUE(d) << d.error();
    auto a = Send(*d.value(), {0, 0, 0, 0, 0, 0});
    // The default reader names no medium, so it starts with its tray closed and nothing in it.
    EXPECT_EQ(a.sense(), (SenseCode{0x02, 0x3A, 0x01}));
}

}  // namespace
}  // namespace hblx

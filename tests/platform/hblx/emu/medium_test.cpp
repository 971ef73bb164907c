// The medium model: raw sectors as ECMA-130 builds them, media loaded from
// ISO images, cue sheets and medium files, and the exports checked by the
// independent tools that read them (isoinfo, bchunk).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "platform/hblx/emu/medium_io.h"
#include "tests/platform/hblx/emu/medium_test_media.h"

namespace hblx {
namespace {

using testing::MediaDir;

// Compares sectors, tracks and files with fixed bytes, with the source files they came from, or
// with what outside tools extract. Media are built in memory or loaded from files that the
// fixtures make, and many tests send one through a save or export and load it again. Addresses
// count from 0 at disc time 00:02:00, so pregap and lead-in addresses can be negative. This helper
// does not check its range: from + n must not exceed the size of v.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
    return {v.begin() + from, v.begin() + from + n};
}

// A failed read marks the test as failed but does not stop it, so the bytes returned after a
// failure mean nothing.
std::array<uint8_t, kRawSector> Raw(const Medium& m, int32_t address) {
    std::array<uint8_t, kRawSector> raw{};
    EXPECT_TRUE(m.ReadRaw(address, raw)) << address;
    return raw;
}

TEST(MediumSector, Mode1SectorMatchesKnownBytes) {
    std::array<uint8_t, kUserSector> user;
    for (size_t i = 0; i < user.size(); ++i) user[i] = uint8_t(i * 7);
    std::array<uint8_t, kRawSector> s;
    BuildMode1Sector(s, 0, user);
    const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(std::memcmp(s.data(), sync, 12), 0);
    // The header holds the disc time in BCD: address 0 lies 150 frames, or two seconds, into the
    // disc.
    EXPECT_EQ(Slice({s.begin(), s.end()}, 12, 4), (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x01}));  // 00:02:00, mode 1
    EXPECT_EQ(std::memcmp(&s[16], user.data(), user.size()), 0);
    std::vector<uint8_t> v(s.begin(), s.end());
    // The EDC covers everything before it: 12 sync, 4 header and 2,048 user bytes, 2,064 in all.
    EXPECT_EQ(Slice(v, 2064, 4), (std::vector<uint8_t>{0x2B, 0x58, 0xCC, 0xD5}));  // EDC, low byte first
    EXPECT_EQ(Slice(v, 2068, 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(Slice(v, 2076, 8), (std::vector<uint8_t>{0xFC, 0xAA, 0x2C, 0x66, 0xF5, 0x2D, 0xF1, 0xEE}));  // P
    // The P parity takes 172 bytes from 2076, so it ends at 2247. This slice therefore shows its
    // last four bytes and the first four of Q.
    EXPECT_EQ(Slice(v, 2244, 8), (std::vector<uint8_t>{0x40, 0xDB, 0xD5, 0x78, 0x10, 0x05, 0xC3, 0xAD}));  // P end, Q
    EXPECT_EQ(Slice(v, 2344, 8), (std::vector<uint8_t>{0xFB, 0x80, 0xB0, 0xFF, 0x4B, 0x5C, 0xE7, 0xD2}));  // Q end
    EXPECT_EQ(CdEdc(std::span<const uint8_t>(s).first(2064)), 0xD5CC582Bu);
}

// Sectors written as the host sent them read back as the drive would have
// encoded them, and a sector written over them later wins.
TEST(MediumWritten, SentSectorsReadBackEncodedAndRewritesWin) {
    Medium m;
    std::vector<uint8_t> user(kUserSector * 5000);
    for (size_t i = 0; i < user.size(); ++i) user[i] = uint8_t(i * 13 >> 2);
    // The two writes touch, at 102 and 103, and must be reported as one run of 5,000 sectors.
    m.WriteSectors(100, Medium::Written::Mode1User, std::span(user).first(kUserSector * 3));
    m.WriteSectors(103, Medium::Written::Mode1User, std::span(user).subspan(kUserSector * 3));
    // An XA sector is sent as 2,332 bytes starting with its 8-byte subheader. Byte 2 is the
    // submode, whose bit 0x20 selects Form 2.
    std::vector<uint8_t> xa(2332 * 2);
    for (size_t i = 0; i < xa.size(); ++i) xa[i] = uint8_t(i * 5);
    xa[2] = 0x08;         // Form 1
    xa[2332 + 2] = 0x20;  // Form 2
    m.WriteSectors(6000, Medium::Written::Xa, xa);
    EXPECT_EQ(m.RecordedRuns(), (std::vector<std::pair<int32_t, uint32_t>>{{100, 5000}, {6000, 2}}));
    for (int32_t a : {100, 102, 103, 4195, 4196, 5099}) {
        std::array<uint8_t, kRawSector> want;
        BuildMode1Sector(want, a, std::span<const uint8_t, kUserSector>(user.data() + size_t(a - 100) * kUserSector, kUserSector));
        EXPECT_EQ(Raw(m, a), want) << a;
    }
    std::array<uint8_t, kRawSector> want;
    // Form 1 takes the subheader and 2,048 user bytes. The 276 bytes left of the 2,332 sent have
    // no effect, since the sector built without them must be equal.
    BuildForm1Sector(want, 6000, std::span<const uint8_t, 2056>(xa.data(), 2056));
    EXPECT_EQ(Raw(m, 6000), want);
    BuildForm2Sector(want, 6001, std::span<const uint8_t, 2332>(xa.data() + 2332, 2332));
    EXPECT_EQ(Raw(m, 6001), want);
    std::array<uint8_t, kRawSector> again;
    again.fill(0x5A);
    // A raw write into the middle of a Mode 1 run replaces that sector only and must not split or
    // lengthen the run.
    m.WriteRaw(4000, again);
    EXPECT_EQ(Raw(m, 4000), again);
    EXPECT_EQ(m.RecordedRuns(), (std::vector<std::pair<int32_t, uint32_t>>{{100, 5000}, {6000, 2}}));
    // The addresses just before and just after the run were never written, so reading them fails
    // instead of giving zeros.
    EXPECT_FALSE(m.ReadRaw(99, again));
    EXPECT_FALSE(m.ReadRaw(5100, again));
    const Medium copy = m;
    EXPECT_EQ(Raw(copy, 5099), Raw(m, 5099));
}

// Written sectors are kept outside memory, a range of a shared store per
// run: a copy has its own, which neither later writes to the original nor
// the original's end touch.
TEST(MediumWritten, CopiesKeepTheirOwnSectors) {
    std::vector<uint8_t> first(kRawSector * 10, 0x11), later(kRawSector * 10, 0x22);
    // An optional lets the test destroy the original while the copy lives on.
    std::optional<Medium> original(std::in_place);
    original->WriteSectors(0, Medium::Written::Raw, first);
    Medium copy = *original;
    original->WriteSectors(10, Medium::Written::Raw, later);  // grows the run the copy came from
    // Overwrites a sector that the copy also has, to show that the two do not share storage.
    original->WriteSectors(5, Medium::Written::Raw, std::span(later).first(kRawSector));
    EXPECT_EQ(Raw(*original, 5)[0], 0x22);
    EXPECT_EQ(Raw(*original, 19)[kRawSector - 1], 0x22);
    original.reset();
    std::array<uint8_t, kRawSector> sent;
    sent.fill(0x11);
    for (int32_t a : {0, 5, 9}) EXPECT_EQ(Raw(copy, a), sent) << a;
    // Sector 10 was written to the original after the copy was made, so the copy must not have it.
    EXPECT_FALSE(copy.ReadRaw(10, sent));
}

TEST(MediumSector, DiscTimeOfAddresses) {
    // Disc time is the address plus 150 frames, at 75 frames a second: 4350 + 150 = 4500 frames,
    // exactly one minute. Addresses -151 and 449849 lie 450,000 frames apart and so share
    // 99:59:74. That time reads back as -151, which is why the other case is not checked in
    // reverse.
    struct Case {
        int32_t address;
        Msf msf;
        bool back;  // the disc time reads back as the address
    } cases[] = {
        {0, {0, 2, 0}, true}, {-150, {0, 0, 0}, true}, {-1, {0, 1, 74}, true},
        {-151, {99, 59, 74}, true},  // the lead-in, below 00:00:00
        {4350, {1, 0, 0}, true}, {333000, {74, 2, 0}, true},
        {449849, {99, 59, 74}, false},  // disc time wraps at 100 minutes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Msf m = AddressToMsf(c.address);
        EXPECT_EQ(m.minute, c.msf.minute);
        EXPECT_EQ(m.second, c.msf.second);
        EXPECT_EQ(m.frame, c.msf.frame);
        if (c.back) {
            EXPECT_EQ(MsfToAddress(m), c.address);
        }
    }
    EXPECT_EQ(ToBcd(59), 0x59);
}

class MediumTest : public ::testing::Test {
protected:
    MediaDir dir_;
};

TEST_F(MediumTest, IsoIsOneMode1TrackAndExportsFlatAsItCame) {
    std::string iso = dir_.Iso("disc.iso", "SMALLDISC");
    auto bytes = MediaDir::Bytes(iso);
    auto m = LoadMediumPath(iso);
    ASSERT_TRUE(m) << m.error();
    const Medium& medium = m.value();
    int32_t blocks = int32_t(bytes.size() / kUserSector);
    ASSERT_EQ(medium.tracks.size(), 1u);
    EXPECT_EQ(medium.tracks[0].mode, TrackMode::Mode1);
    EXPECT_EQ(medium.tracks[0].control, kControlData);
    EXPECT_EQ(medium.tracks[0].start, 0);
    EXPECT_EQ(medium.tracks[0].end, blocks);
    ASSERT_EQ(medium.sessions.size(), 1u);
    // Ends are exclusive: the lead-out address equals the track's end and is the first address
    // that cannot be read.
    EXPECT_EQ(medium.leadOut(), blocks);

    // Sector 16, the primary volume descriptor, with its header at 00:02:16.
    auto raw = Raw(medium, 16);
    EXPECT_EQ(raw[12], 0x00);
    EXPECT_EQ(raw[13], 0x02);
    EXPECT_EQ(raw[14], 0x16);
    EXPECT_EQ(raw[15], 1);
    EXPECT_EQ(std::memcmp(&raw[16], &bytes[16 * kUserSector], kUserSector), 0);
    std::array<uint8_t, kRawSector> past;
    EXPECT_FALSE(medium.ReadRaw(blocks, past));

    // The flat export holds the 2,048 user bytes of each sector without sync, header or parity, so
    // it must equal the source image byte for byte.
    ASSERT_TRUE(ExportFlat(medium, dir_ / "flat.iso"));
    EXPECT_EQ(MediaDir::Bytes(dir_ / "flat.iso"), bytes);
    dir_.Run("isoinfo -d -i flat.iso | grep -q 'Volume id: SMALLDISC'");
    // cmp takes the extracted file on its standard input and fails on the first difference from
    // the tree the image was made from.
    dir_.Run("isoinfo -i flat.iso -x '/DOCS/BIG.BIN;1' | cmp - isotree/DOCS/BIG.BIN");
}

// Two audio tracks in one file (the second with its pregap in the file) and
// a data track in a file of its own behind a generated pregap.
class CueMediumTest : public MediumTest {
protected:
    void SetUp() override {
        dir_.Tone("a.raw", 440, 150);
        dir_.Tone("gap.raw", 220, 75);
        dir_.Tone("b.raw", 880, 150);
        // The joined file holds 150 + 75 + 150 = 375 sectors. The sheet's INDEX 00 at 00:02:00 is
        // therefore sector 150, where the gap tone begins, and INDEX 01 at 00:03:00 is sector 225.
        dir_.Run("cat a.raw gap.raw b.raw > audio.bin");
        iso_ = dir_.Iso("data.iso", "CUEDATA");
        cue_ = dir_.Write("disc.cue",
                          "REM made by the test\n"
                          "CATALOG 0123456789012\n"
                          "FILE \"audio.bin\" BINARY\n"
                          "  TRACK 01 AUDIO\n"
                          "    ISRC USABC9900001\n"
                          "    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n"
                          "    FLAGS DCP PRE\n"
                          "    ISRC usabc9900002\n"
                          "    INDEX 00 00:02:00\n"
                          "    INDEX 01 00:03:00\n"
                          "FILE \"data.iso\" BINARY\n"
                          "  TRACK 03 MODE1/2048\n"
                          "    PREGAP 00:02:00\n"
                          "    INDEX 01 00:00:00\n");
    }
    std::string iso_, cue_;
};

TEST_F(CueMediumTest, TracksAddressesAndTextsComeFromTheSheet) {
    auto m = LoadCue(cue_);
    ASSERT_TRUE(m) << m.error();
    const Medium& medium = m.value();
    int32_t isoBlocks = int32_t(MediaDir::Bytes(iso_).size() / kUserSector);
    EXPECT_EQ(medium.catalog, "0123456789012");
    ASSERT_EQ(medium.tracks.size(), 3u);
    // Track 3 starts its pregap at 375, where the audio file ends. PREGAP 00:02:00 adds 150
    // sectors that no file holds, so its data begins at 525. The ISRC that the sheet gives in
    // small letters is expected in capitals.
    struct Want {
        TrackMode mode;
        uint8_t control;
        int32_t pregap, start, end;
        const char* isrc;
    } want[] = {
        {TrackMode::Audio, 0, 0, 0, 150, "USABC9900001"},
        {TrackMode::Audio, kControlCopyPermitted | kControlPreEmphasis, 150, 225, 375, "USABC9900002"},
        {TrackMode::Mode1, kControlData, 375, 525, 525 + isoBlocks, ""},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        const MediumTrack& t = medium.tracks[i];
        EXPECT_EQ(t.number, i + 1);
        EXPECT_EQ(t.mode, want[i].mode);
        EXPECT_EQ(t.control, want[i].control);
        EXPECT_EQ(t.pregapStart, want[i].pregap);
        EXPECT_EQ(t.start, want[i].start);
        EXPECT_EQ(t.end, want[i].end);
        EXPECT_EQ(t.isrc, want[i].isrc);
    }
    EXPECT_EQ(medium.leadOut(), 525 + isoBlocks);
    EXPECT_EQ(medium.sessions[0].discType, 0x00);

    // Samples as the files hold them; the generated pregap is a Mode 1
    // sector of zeros; the data track's user bytes are the ISO's.
    auto audio = MediaDir::Bytes(dir_ / "audio.bin");
    auto iso = MediaDir::Bytes(iso_);
    // The first and last sector of each stretch: track 1, the pregap of track 2, and track 2
    // itself. An offset wrong by one sector would show at one of these edges.
    for (int32_t a : {0, 149, 150, 224, 225, 374}) {
        SCOPED_TRACE(a);
        auto raw = Raw(medium, a);
        EXPECT_EQ(std::memcmp(raw.data(), &audio[size_t(a) * kRawSector], kRawSector), 0);
    }
    // Address 400 lies in the generated pregap, 375 to 524. Byte 15 is the mode, and bytes 16 to
    // 2063 are the user data.
    auto gap = Raw(medium, 400);
    EXPECT_EQ(gap[15], 1);
    EXPECT_TRUE(std::all_of(gap.begin() + 16, gap.begin() + 2064, [](uint8_t b) { return b == 0; }));
    // Shifted by the start of track 3, this is sector 16 of the ISO, which would differ if the
    // pregap were counted twice or left out.
    auto data = Raw(medium, 525 + 16);
    EXPECT_EQ(std::memcmp(&data[16], &iso[16 * kUserSector], kUserSector), 0);
}

TEST_F(CueMediumTest, QPositionFollowsTracksAndIndexes) {
    auto m = LoadCue(cue_);
    ASSERT_TRUE(m) << m.error();
    // The relative position counts from the track's INDEX 01 and is negative in a pregap: 160 -
    // 225 = -65 and 400 - 525 = -125. A pregap sector already has the number and control bits of
    // the track that follows it.
    struct Case {
        int32_t address;
        uint8_t track, index;
        int32_t relative;
        uint8_t control;
    } cases[] = {
        {-10, 1, 0, -10, 0},  // the first pregap, before address 0
        {0, 1, 1, 0, 0},
        {149, 1, 1, 149, 0},
        {160, 2, 0, -65, kControlCopyPermitted | kControlPreEmphasis},
        {225, 2, 1, 0, kControlCopyPermitted | kControlPreEmphasis},
        {400, 3, 0, -125, kControlData},
        {530, 3, 1, 5, kControlData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        QPosition q = m.value().QAt(c.address);
        EXPECT_EQ(q.track, c.track);
        EXPECT_EQ(q.index, c.index);
        EXPECT_EQ(q.relative, c.relative);
        EXPECT_EQ(q.control, c.control);
        EXPECT_EQ(q.absolute, c.address);
    }
    // The lead-out has no track number of its own, and Q gives 0xAA there.
    EXPECT_EQ(m.value().QAt(m.value().leadOut()).track, 0xAA);
}

TEST_F(CueMediumTest, ExportedBinCueSplitsByBchunkIntoTheSameTracks) {
    auto m = LoadCue(cue_);
    ASSERT_TRUE(m) << m.error();
    ASSERT_TRUE(ExportBinCue(m.value(), dir_ / "out.bin", dir_ / "out.cue"));
    // Loads the export with the same loader, which checks that the writer and the reader agree.
    // The run of bchunk further down is the check that does not depend on this code.
    auto again = LoadCue(dir_ / "out.cue");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again.value().catalog, "0123456789012");
    ASSERT_EQ(again.value().tracks.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const MediumTrack &a = m.value().tracks[i], &b = again.value().tracks[i];
        EXPECT_EQ(b.pregapStart, a.pregapStart);
        EXPECT_EQ(b.start, a.start);
        EXPECT_EQ(b.end, a.end);
        EXPECT_EQ(b.control, a.control);
        EXPECT_EQ(b.isrc, a.isrc);
    }

    // bchunk cuts each track from its INDEX 01 to the next track's INDEX 00,
    // leaving the pregaps out: what it gives are the tracks as they came.
    dir_.Run("bchunk out.bin out.cue part");
    auto audio = MediaDir::Bytes(dir_ / "audio.bin");
    EXPECT_EQ(MediaDir::Bytes(dir_ / "part01.cdr"), Slice(audio, 0, 150 * kRawSector));
    // Track 2 is taken from sector 225, not 150: the 75 sectors of its pregap must not be in the
    // part.
    EXPECT_EQ(MediaDir::Bytes(dir_ / "part02.cdr"), Slice(audio, 225 * kRawSector, 150 * kRawSector));
    EXPECT_EQ(MediaDir::Bytes(dir_ / "part03.iso"), MediaDir::Bytes(iso_));
}

TEST_F(MediumTest, BadCueSheetsAreRefusedWithTheirLine) {
    dir_.Tone("t.raw", 440, 10);
    // Three whole sectors and 5 bytes, so the size does not divide by 2,352.
    dir_.Write("odd.bin", std::string(2352 * 3 + 5, '\0'));
    struct Case {
        const char* name;
        std::string sheet;
        const char* message;
    } cases[] = {
        {"unknown command", "FILE \"t.raw\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFOO bar\n", "bad.cue:4: unknown command FOO"},
        {"wave file", "FILE \"t.wav\" WAVE\n", "bad.cue:1: FILE type WAVE is not kept"},
        {"missing file", "FILE \"none.bin\" BINARY\n", "bad.cue:1: "},
        {"track before file", "TRACK 01 AUDIO\n", "bad.cue:1: TRACK before any FILE"},
        {"unkept mode", "FILE \"t.raw\" BINARY\nTRACK 01 MODE2/2336\n", "bad.cue:2: track mode MODE2/2336 is not kept"},
        {"skipped track number", "FILE \"t.raw\" BINARY\nTRACK 02 AUDIO\n", "bad.cue:2: track 02 where track 1 belongs"},
        {"no index 01", "FILE \"t.raw\" BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n", "has no INDEX 01"},
        {"seconds past 59", "FILE \"t.raw\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", "bad.cue:3: \"00:60:00\" is not a time"},
        {"frames past 74", "FILE \"t.raw\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", "is not a time"},
        {"index 01 before 00", "FILE \"t.raw\" BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:05\nINDEX 01 00:00:02\n", "INDEX 01 before INDEX 00"},
        {"bad isrc", "FILE \"t.raw\" BINARY\nTRACK 01 AUDIO\nISRC US-AB9900001\n", "bad.cue:3: ISRC takes"},
        {"bad catalog", "CATALOG 12345\n", "bad.cue:1: CATALOG takes 13 digits"},
        {"open quote", "FILE \"t.raw BINARY\n", "bad.cue:1: a quote is not closed"},
        {"no track", "REM nothing\n", "holds no track"},
        {"file not whole sectors", "FILE \"odd.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "does not end after whole sectors"},
        {"index past the file", "FILE \"t.raw\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n", "bad.cue:4: track 2: starts past the end of its file"},
        {"indexes going back", "FILE \"t.raw\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:05\nTRACK 02 AUDIO\nINDEX 01 00:00:02\n", "come before those of the track before it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file name is written anew for each case, and the message is searched for
        // anywhere because the error begins with the folder's path.
        auto m = LoadCue(dir_.Write("bad.cue", c.sheet));
        ASSERT_FALSE(m);
        EXPECT_NE(m.error().find(c.message), std::string::npos) << m.error();
    }
}

TEST_F(MediumTest, LoaderIsChosenByExtension) {
    std::string iso = dir_.Iso("x.iso", "X");
    std::filesystem::copy_file(iso, dir_ / "UPPER.ISO");
    // The extension is matched without regard to case.
    EXPECT_TRUE(LoadMediumPath(dir_ / "UPPER.ISO"));
    // No x.img was made, yet the error must speak of the kinds of file accepted, not of a file
    // that is missing.
    auto odd = LoadMediumPath(dir_ / "x.img");
    ASSERT_FALSE(odd);
    EXPECT_NE(odd.error().find("a medium is a .iso, .cue or .orvmedium file"), std::string::npos);
    // 3,000 bytes are one sector of 2,048 and 952 bytes more.
    dir_.Write("short.iso", std::string(3000, 'x'));
    auto s = LoadIso(dir_ / "short.iso");
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find("whole sectors of 2,048 bytes"), std::string::npos);
}

// Two sessions: an ISO as the first, a written audio track in the second.
class MediumFileTest : public MediumTest {
protected:
    void SetUp() override {
        auto m = LoadIso(dir_.Iso("s1.iso", "SESSIONONE"));
        ASSERT_TRUE(m) << m.error();
        medium_ = std::move(m.value());
        // Read while the ISO's session is still the only one. Every address in the second session
        // is laid out from this value.
        blocks_ = medium_.leadOut();
        medium_.catalog = "4006381333931";
        // The session begins 11,400 sectors after the first lead-out. Its own lead-out lies 300
        // further on, for 150 sectors of pregap and 150 of track, and it is left open.
        medium_.sessions.push_back(MediumSession{2, 0x20, blocks_ + 11400 + 300, false});
        MediumTrack t;
        t.number = 2;
        t.session = 2;
        t.mode = TrackMode::Audio;
        t.control = kControlCopyPermitted;
        t.state = TrackState::Incomplete;
        t.pregapStart = blocks_ + 11400;
        t.start = t.pregapStart + 150;
        t.end = t.start + 150;
        t.isrc = "GBAYE0000001";
        medium_.tracks.push_back(t);
        // The PMA entry names the last sector itself, while a track's end is one past it, hence
        // the - 1.
        medium_.pma.push_back(PmaEntry{2, kControlCopyPermitted, t.start, t.end - 1});
        // Writes only 20 of the track's 150 sectors, so the medium has a stretch that belongs to a
        // track but was never recorded. The fill follows the address, so neighbouring sectors
        // differ.
        for (int32_t a = t.start; a < t.start + 20; ++a) {
            std::array<uint8_t, kRawSector> s;
            s.fill(uint8_t(a));
            medium_.WriteRaw(a, s);
        }
        ASSERT_TRUE(SaveMediumFile(medium_, dir_ / "disc.orvmedium"));
        // Kept as bytes so that the damage cases can each start from the same good file.
        saved_ = MediaDir::Bytes(dir_ / "disc.orvmedium");
    }
    Medium medium_;
    int32_t blocks_ = 0;
    std::vector<uint8_t> saved_;
};

TEST_F(MediumFileTest, SavedMediumLoadsBackAsItWas) {
    auto m = LoadMediumPath(dir_ / "disc.orvmedium");
    ASSERT_TRUE(m) << m.error();
    const Medium& back = m.value();
    EXPECT_EQ(back.catalog, medium_.catalog);
    EXPECT_EQ(back.capacity, medium_.capacity);
    ASSERT_EQ(back.sessions.size(), 2u);
    EXPECT_EQ(back.sessions[1].leadOut, medium_.sessions[1].leadOut);
    EXPECT_EQ(back.sessions[1].discType, 0x20);
    EXPECT_FALSE(back.sessions[1].closed);
    ASSERT_EQ(back.tracks.size(), 2u);
    const MediumTrack& t = back.tracks[1];
    EXPECT_EQ(t.session, 2);
    EXPECT_EQ(t.state, TrackState::Incomplete);
    EXPECT_EQ(t.isrc, "GBAYE0000001");
    EXPECT_EQ(t.start, medium_.tracks[1].start);
    ASSERT_EQ(back.pma.size(), 1u);
    EXPECT_EQ(back.pma[0].end, t.end - 1);
    // Only what was recorded comes back: the ISO and the 20 written sectors.
    auto runs = back.RecordedRuns();
    // The unrecorded rest of the track must stay unrecorded after loading, not come back as
    // sectors of zeros.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::pair<int32_t, uint32_t>{0, uint32_t(blocks_)}));
    EXPECT_EQ(runs[1], (std::pair<int32_t, uint32_t>{t.start, 20u}));
    for (int32_t a : {0, 16, blocks_ - 1, t.start, t.start + 19})
        EXPECT_EQ(Raw(back, a), Raw(medium_, a)) << a;
    std::array<uint8_t, kRawSector> raw;
    // This address is inside track 2 but past its 20 recorded sectors, so the read fails.
    EXPECT_FALSE(back.ReadRaw(t.start + 20, raw));
}

TEST_F(MediumFileTest, DamagedMediumFilesAreRefused) {
    // Offsets: header 0-31, catalog 32-47, sessions 48-63, tracks 64-127,
    // the PMA entry 128-139, the first run from 140.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    // Each case damages one thing, so that the message can be tied to it. Session entries take 8
    // bytes and track entries 32: 56 is the second session and 96 the second track. In the first
    // run, 140 holds the start address and 144 the number of sectors.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
    } cases[] = {
        {"another magic", [](auto& b) { b[0] = 'X'; }, "does not begin with ORVMEDIA"},
        {"later version", [](auto& b) { b[8] = 2; }, "version 2 is not known"},
        {"cut in the header", [](auto& b) { b.resize(20); }, "shorter than its header"},
        {"too many tracks", [](auto& b) { b[18] = 200; }, "a count out of range"},
        {"tables cut short", [](auto& b) { b.resize(100); }, "its tables are cut short"},
        {"unknown track mode", [](auto& b) { b[64 + 2] = 9; }, "track 1: unknown mode"},
        {"track numbers out of order", [](auto& b) { b[96] = 3; }, "numbered 1 up"},
        {"bad ISRC", [](auto& b) { b[96 + 20] = 'g'; }, "ISRC \"gBAYE0000001\""},
        {"data bit against the mode", [](auto& b) { b[64 + 4] = 0; }, "data bit does not match"},
        {"lead-out before its track", [&](auto& b) { put32(b, 56 + 4, 100); }, "ends after its session's lead-out"},
        {"run off the disc", [&](auto& b) { put32(b, 140, 0x7FFFFF00); }, "off the disc"},
        {"empty run", [&](auto& b) { put32(b, 144, 0); }, "is empty"},
        {"run longer than the file", [&](auto& b) { put32(b, 144, 300000); }, "sector run 1 is cut short"},
        {"cut in a run", [](auto& b) { b.resize(b.size() - 100); }, "cut short"},
        {"bytes after the runs", [](auto& b) { b.push_back(0); }, "bytes follow its last sector run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = saved_;
        c.damage(b);
        // The stream is a temporary that is closed at the end of this statement, so the whole file
        // is on disk before the loader opens it.
        std::ofstream(dir_ / "bad.orvmedium", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        auto m = LoadMediumFile(dir_ / "bad.orvmedium");
        ASSERT_FALSE(m);
        EXPECT_NE(m.error().find("not a usable medium file"), std::string::npos) << m.error();
        EXPECT_NE(m.error().find(c.message), std::string::npos) << m.error();
    }
}

TEST_F(MediumFileTest, ExportsOfTwoSessionsPlaceEverySectorByAddress) {
    ASSERT_TRUE(ExportFlat(medium_, dir_ / "flat.iso"));
    EXPECT_EQ(MediaDir::Bytes(dir_ / "flat.iso"), MediaDir::Bytes(dir_ / "s1.iso"));  // the audio session adds no data
    ASSERT_TRUE(ExportBinCue(medium_, dir_ / "two.bin", dir_ / "two.cue"));
    auto cue = MediaDir::Bytes(dir_ / "two.cue");
    std::string text(cue.begin(), cue.end());
    // Fixes the order of the lines as well as their text: the session remark comes before the
    // track, and the flags and ISRC before its first index.
    EXPECT_NE(text.find("REM SESSION 2\n  TRACK 02 AUDIO\n    FLAGS DCP\n    ISRC GBAYE0000001\n    INDEX 00 "), std::string::npos) << text;
    // Each track's sectors, pregap included, follow each other in the file.
    EXPECT_EQ(MediaDir::Bytes(dir_ / "two.bin").size(), size_t(blocks_ + 300) * kRawSector);
}

}  // namespace
}  // namespace hblx

// The emulated Philips recorders driven with the commands the engine's
// Philips driver sends: an ISO image written track at once, audio and data
// written disc at once from a cue sheet, test writes, fixation, under-runs
// and the tray, each checked through the drive's answers and through
// independent tools reading the exported medium.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/hblx/bus_config.h"
#include "platform/hblx/emu/bytes.h"
#include "platform/hblx/emu/medium_io.h"
#include "tests/platform/hblx/emu/recorder_test_util.h"

namespace hblx {
namespace {

using namespace hblx::testing;

// Sense triples compared as a whole: key, additional code, qualifier. Key 0x03 is a medium error,
// 0x02 not ready and 0x05 an illegal request, so a test that needs just the reason checks asc
// alone.
constexpr SenseCode kUnderRun{0x03, 0xAD, 0x00};
constexpr SenseCode kBusy{0x02, 0x04, 0x08};
constexpr SenseCode kInvalidOpcode{0x05, 0x20, 0x00};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// a later search in it ends in npos and the check fails instead of passing unnoticed.
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The redirect overwrites out.txt at each call, so a result must be taken from the returned
// string, not from the file after a second command. Standard output alone is caught.
std::string Output(const MediaDir& dir, const std::string& command) {
    std::string out = dir / "out.txt";
    dir.Run(command + " > out.txt");
    return Slurp(out);
}

// ECMA-130 annex B scrambling, written out bit by bit; checked against the
// standard's first bytes before it is trusted.
std::vector<uint8_t> Scrambler() {
    // 2340 bytes are a raw sector of 2352 less its 12 sync bytes, which stay unscrambled. The
    // register is 15 bits wide, starts at 1 and gives its lowest bit first. That bit makes byte 0
    // equal 0x01; the feedback then enters at bit 14 and comes out 14 steps later as bit 15 of the
    // stream, so byte 1 is 0x80.
    std::vector<uint8_t> t(2340, 0);
    uint32_t reg = 1;
    for (size_t i = 0; i < t.size() * 8; ++i) {
        t[i / 8] |= uint8_t((reg & 1) << (i % 8));
        uint32_t bit = (reg ^ (reg >> 1)) & 1;
        reg = (reg >> 1) | (bit << 14);
    }
    return t;
}

// A cue sheet block: length, control, nine ISRC bytes, addresses.
void CueBlock(std::vector<uint8_t>& sheet, uint8_t control, std::array<uint8_t, 9> isrc, std::vector<int32_t> addresses) {
    // The block's length is known once its addresses are in, so two zero bytes hold its place and
    // are patched at the end. Three leading bytes, nine ISRC bytes and four per address give 20
    // for two addresses and 24 for three. The offset is kept because the sheet may already hold
    // earlier blocks and may be reallocated.
    size_t at = sheet.size();
    sheet.push_back(0);
    sheet.push_back(0);
    sheet.push_back(control);
    sheet.insert(sheet.end(), isrc.begin(), isrc.end());
    for (int32_t a : addresses) PutBe32(sheet, uint32_t(a));
    size_t n = sheet.size() - at;
    sheet[at] = uint8_t(n >> 8);
    sheet[at + 1] = uint8_t(n);
}

// Byte 6 carries the disc type, bytes 7 and 8 the length, always that of the sheet sent. A test
// that wants a length at odds with its data has to build its own command. The length is 16 bits
// wide, so a sheet must stay below 65536 bytes.
Answer SendCue(Philips& p, const std::vector<uint8_t>& sheet, uint8_t flags = 0) {
    uint16_t n = uint16_t(sheet.size());
    return Send(p.dev(), {0xED, 0, 0, 0, 0, 0, flags, uint8_t(n >> 8), uint8_t(n), 0}, 0, sheet);
}

// Zeros serve as silence and fill, in whole raw sectors. They are the same under byte swapping, so
// no model's audio order matters here.
Answer WriteZeros(Philips& p, uint32_t sectors) { return p.WriteAll(std::vector<uint8_t>(sectors * kRawSector), kRawSector); }

// An ISO written track at once, as the driver writes a data CD.
void WriteIsoTao(Philips& p, const std::vector<uint8_t>& iso, uint8_t fixation = 1) {
    // The order is the drive's own: block length first, then the track's mode, the data, the
    // flush, and after that closing and fixation. An ASSERT that fails in this helper returns from
    // the helper alone, so the calling test runs on and reports further failures.
    ASSERT_EQ(p.NextWritable(1), 0);
    ASSERT_TRUE(p.Select(2048).good());
    ASSERT_TRUE(p.WriteTrack(1).good());
    // A WRITE that names an address of its own is refused; nothing is taken.
    const Answer addressed = Send(p.dev(), {0x2A, 0, 0, 0, 0, 5, 0, 0, 1, 0}, 0,
                                  std::vector<uint8_t>(iso.begin(), iso.begin() + kUserSector));
    EXPECT_EQ(addressed.sense().asc, 0x24);
    ASSERT_TRUE(p.WriteAll(iso, kUserSector).good());
    ASSERT_TRUE(p.Sync().good());
    ASSERT_TRUE(p.CloseTrack().good());
    ASSERT_TRUE(p.Fixate(fixation).good());
}

// The same image is compared on three paths: sectors read back through the drive, the flat export
// byte for byte, and the volume name as isoinfo finds it.
TEST(PhilipsRecorder, IsoWrittenTrackAtOnceReadsBackAndExports) {
    MediaDir dir;
    auto iso = MediaDir::Bytes(dir.Iso("v.iso", "RECTEST"));
    const uint32_t sectors = uint32_t(iso.size() / kUserSector);
    Philips p(Keys{{"model", "cdd2000"}});
    // The blank disc as the driver's disc information reads it: no
    // session, the capacity as the lead-out, all of it free for track 1.
    EXPECT_EQ(p.MediumType(), 0x08);  // blank and recordable
    EXPECT_EQ(p.Toc(0x40, 0, 20).data.at(3), 0);
    // The answer has a 4-byte header and then 8-byte descriptors with the address in their last
    // four bytes. A blank disc has the lead-out as its first descriptor, so its address lies at 4
    // + 4 = 8. With one track recorded it moves on by one descriptor to 16.
    EXPECT_EQ(Be32(p.Toc(0).data, 8), uint32_t(Medium::kDefaultCapacity));
    EXPECT_EQ(Be32(p.TrackInfo(1).data, 12), uint32_t(Medium::kDefaultCapacity));
    WriteIsoTao(p, iso);
    Answer toc = p.Toc(0);
    EXPECT_EQ(toc.data.at(3), 1);                 // last track
    EXPECT_EQ(Be32(toc.data, 4 + 8 + 4), sectors);  // the lead-out after it

    Answer info = p.TrackInfo(1);
    ASSERT_TRUE(info.good());
    EXPECT_EQ(Be32(info.data, 2), 0u);          // start
    EXPECT_EQ(Be32(info.data, 6), sectors);     // length
    // The mask takes in the two state bits 0x30 and the data bit 0x04. State 0x20 is a complete
    // track; 0x30 is what a damaged one shows after an under-run.
    EXPECT_EQ(info.data[10] & 0x34, 0x24);      // data, complete
    EXPECT_EQ(info.data[11] & 0x0F, 1);         // Mode 1
    EXPECT_EQ(p.MediumType(), 0x01);            // CD-ROM, closed
    EXPECT_EQ(p.TrackInfo(2).sense().asc, 0x81);

    // Sector 16 holds the first volume descriptor of an ISO 9660 image, so these sectors have
    // content that a misplaced read would not match.
    Answer back = p.Read(16, 4, kUserSector);
    ASSERT_TRUE(back.good());
    EXPECT_TRUE(std::equal(back.data.begin(), back.data.end(), iso.begin() + 16 * kUserSector));

    ASSERT_TRUE(ExportFlat(p.disc(), dir / "flat.iso"));
    EXPECT_EQ(MediaDir::Bytes(dir / "flat.iso"), iso);
    EXPECT_NE(Output(dir, "isoinfo -d -i flat.iso").find("Volume id: RECTEST"), std::string::npos);
}

TEST(PhilipsRecorder, TwoAudioTracksDiscAtOnceFromACueSheet) {
    MediaDir dir;
    auto one = MediaDir::Bytes(dir.Tone("one.raw", 440, 100));
    auto two = MediaDir::Bytes(dir.Tone("two.raw", 880, 80));
    Philips p(Keys{{"model", "cdd2000"}});
    ASSERT_TRUE(p.Select(2352).good());
    // The drive is asked how many fill sectors it wants before the first pregap and after the last
    // track, two big-endian 16-bit counts. The host has to send them as part of the stream, so the
    // totals below depend on the answer.
    Answer fills = Send(p.dev(), {0xEE, 0, 0, 0, 0, 0, 0, 0, 4, 0}, 4);
    ASSERT_TRUE(fills.good());
    const uint32_t leading = uint32_t(fills.data[0] << 8 | fills.data[1]);
    const uint32_t trailing = uint32_t(fills.data[2] << 8 | fills.data[3]);
    const int32_t run = p.NextWritable(4, true);
    EXPECT_EQ(run, -150);  // the first pregap

    // "NLABC" and 2600001: five characters less '0', seven BCD digits.
    std::array<uint8_t, 9> isrc = {'N' - '0', 'L' - '0', 'A' - '0', 'B' - '0', 'C' - '0', 0x26, 0x00, 0x00, 0x10};
    std::vector<uint8_t> sheet;
    // Bit 0x80 of the control byte goes with the block that carries an ISRC. The seven BCD digits
    // fill three and a half bytes, so the last nibble is zero. With run at -150 the first track
    // starts at 0; the second starts at 100, and the last block's extra address, 180, is the
    // lead-out.
    CueBlock(sheet, 0x80, isrc, {run + 150, run + 150});
    CueBlock(sheet, 0x00, {}, {100, 100, 180});
    ASSERT_TRUE(SendCue(p, sheet).good());
    // The stream has to match the sheet sector for sector: the leading fill, 150 of pregap from
    // -150 to -1, 100 of the first track, 80 of the second, the trailing fill. Both addresses of
    // track 2 are 100, so nothing goes between the tracks.
    ASSERT_TRUE(WriteZeros(p, leading + 150).good());
    ASSERT_TRUE(p.WriteAll(Swapped(one), kRawSector).good());
    ASSERT_TRUE(p.WriteAll(Swapped(two), kRawSector).good());
    ASSERT_TRUE(WriteZeros(p, trailing).good());
    ASSERT_TRUE(p.Sync().good());

    const Medium& m = p.disc();
    ASSERT_EQ(m.tracks.size(), 2u);
    EXPECT_TRUE(m.sessions.back().closed);
    EXPECT_EQ(m.tracks[0].isrc, "NLABC2600001");
    EXPECT_EQ(p.MediumType(), 0x01);
    // The run closed its session; a fixation after it only confirms that.
    EXPECT_TRUE(p.Fixate(1).good());
    EXPECT_EQ(p.Fixate(1).sense().asc, 0xB1);  // and a second finds nothing to fix

    ASSERT_TRUE(ExportBinCue(m, dir / "d.bin", dir / "d.cue"));
    dir.Run("bchunk -w d.bin d.cue out");
    auto wav1 = MediaDir::Bytes(dir / "out01.wav"), wav2 = MediaDir::Bytes(dir / "out02.wav");
    ASSERT_GT(wav1.size(), 44u);
    // The 44 bytes skipped are the WAV header. The samples equal the unswapped source, which shows
    // that the drive undid the swapping applied before sending.
    EXPECT_EQ(std::vector<uint8_t>(wav1.begin() + 44, wav1.end()), one);
    EXPECT_EQ(std::vector<uint8_t>(wav2.begin() + 44, wav2.end()), two);
    std::string info = Output(dir, "cd-info --no-device-info --cue-file d.cue");
    // Times count from the start of the pregap, 150 sectors before address 0, at 75 sectors a
    // second. Address 100 is 250 sectors, or 3 seconds and 25; the lead-out at 180 is 330, or 4
    // seconds and 30. Number 170 is 0xAA, the lead-out's track number.
    EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("  2: 00:03:25  000100 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("170: 00:04:30  000180 leadout"), std::string::npos) << info;
}

// The models that take scrambled sectors take them with the bytes of every
// word swapped, as their audio: scrambled, then swapped.
TEST(PhilipsRecorder, DataDiscAtOnceArrivesScrambledAndIsStoredPlain) {
    auto scramble = Scrambler();
    const std::vector<uint8_t> known = {0x01, 0x80, 0x00, 0x60, 0x00, 0x28, 0x00, 0x1E, 0x80, 0x08, 0x60, 0x06};
    ASSERT_TRUE(std::equal(known.begin(), known.end(), scramble.begin()));
    // Makes one sector as the host sends it: header, EDC and parity are built on the plain bytes,
    // then all past the 12 sync bytes is scrambled, and the swap comes last. The drive has to undo
    // these in reverse order. A null user pointer gives a sector of zeros with a valid header and
    // EDC.
    auto raw = [&](int32_t address, const uint8_t* user) {
        std::array<uint8_t, kRawSector> s;
        std::array<uint8_t, kUserSector> u{};
        if (user) std::copy(user, user + kUserSector, u.begin());
        BuildMode1Sector(s, address, u);
        for (size_t i = 0; i < scramble.size(); ++i) s[12 + i] ^= scramble[i];
        return Swapped(std::vector<uint8_t>(s.begin(), s.end()));
    };
    MediaDir dir;
    auto iso = MediaDir::Bytes(dir.Iso("v.iso", "ATONCE"));
    auto tone = MediaDir::Bytes(dir.Tone("t.raw", 500, 40));
    const int32_t n = int32_t(iso.size() / kUserSector);
    Philips p(Keys{{"model", "cdd2600"}});
    ASSERT_TRUE(p.Select(2352).good());
    const int32_t run = p.NextWritable(1, true);
    std::vector<uint8_t> sheet;
    CueBlock(sheet, 0x04, {}, {run + 150, run + 150});
    const int32_t audio = n + 150;  // data to audio: a pregap of 150
    // Both addresses name the start of the audio, n + 150. The pregap is not given in the sheet,
    // but the stream still has to carry its 150 sectors, and the medium is expected to record it
    // as starting at n.
    CueBlock(sheet, 0x00, {}, {audio, audio, audio + 40});
    ASSERT_TRUE(SendCue(p, sheet, 0x01).good());

    // The leading fill: Mode 1 sectors whose headers are the host's own.
    std::vector<uint8_t> stream;
    // 450000 is 100 minutes of 75 sectors a second, so these two sectors bear the last times there
    // are, 99:59:73 and 99:59:74. Subtracting 150 turns the time into the logical address that the
    // builder expects. The count then wraps to 00:00:00 at address -150, where the pregap starts.
    for (int32_t a = 449998; a < 450000; ++a) {
        auto s = raw(a - 150, nullptr);
        stream.insert(stream.end(), s.begin(), s.end());
    }
    for (int32_t a = run; a < 0; ++a) {
        auto s = raw(a, nullptr);
        stream.insert(stream.end(), s.begin(), s.end());
    }
    // Sectors the drive refuses, each in place of sector 5 of the track,
    // and nothing of their WRITE is taken.
    const size_t at = stream.size() + 5 * kRawSector;
    // The position of sector 5 was taken before this loop lengthens the stream, so it counts from
    // the track's first sector and not from the fill.
    for (int32_t a = 0; a < n; ++a) {
        auto s = raw(a, iso.data() + size_t(a) * kUserSector);
        stream.insert(stream.end(), s.begin(), s.end());
    }
    // Each entry breaks one sector in its own way, to show that one fault is enough. The first is
    // rebuilt with the right user data for address 6, so its EDC and parity hold and the address
    // alone is wrong. Since scrambling is an XOR, a bit flipped in the sent bytes is the same bit
    // flipped in the plain ones.
    struct Bad {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } bad[] = {
        {"the next sector's header", [&](std::vector<uint8_t>& s) { s = raw(6, iso.data() + 5 * kUserSector); }},
        {"a user byte after the EDC was made", [&](std::vector<uint8_t>& s) { s[200] ^= 0x04; }},
        {"a parity byte", [&](std::vector<uint8_t>& s) { s[2300] ^= 0x80; }},
        {"scrambled but not swapped", [&](std::vector<uint8_t>& s) { s = Swapped(s); }},
        {"mode 0", [&](std::vector<uint8_t>& s) {
             s = Swapped(s);
             s[15] ^= 0x01;  // the mode byte, under the scrambling
             s = Swapped(s);
         }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        // The spoiled sector goes into a copy, because the good stream is still to be written to
        // p. Each case has a drive of its own, since the refused run leaves that disc partly
        // recorded.
        std::vector<uint8_t> copy(stream.begin(), stream.end());
        std::vector<uint8_t> sector(copy.begin() + long(at), copy.begin() + long(at + kRawSector));
        b.spoil(sector);
        std::copy(sector.begin(), sector.end(), copy.begin() + long(at));
        Philips q(Keys{{"model", "cdd2600"}});
        ASSERT_TRUE(q.Select(2352).good());
        ASSERT_EQ(q.NextWritable(1, true), run);
        ASSERT_TRUE(SendCue(q, sheet, 0x01).good());
        // Before sector 4 of the track come 2 + 150 + 4 = 156 sectors, which is twelve WRITEs of
        // 13. The thirteenth therefore carries sectors 4 to 16 with the bad one second among them,
        // and even the good sector 4 ahead of it must not be kept.
        const Answer w = q.WriteAll(copy, kRawSector);
        EXPECT_EQ(w.sense().key, 0x05);
        EXPECT_EQ(w.sense().asc, 0x26);
        // The WRITE with it (sectors 4-16) took nothing; the one before stays.
        EXPECT_TRUE(q.disc().Recorded(3));
        EXPECT_FALSE(q.disc().Recorded(4));
    }
    // The pregap and the audio go unscrambled, though the track before them was scrambled: 150
    // sectors of silence for n to n + 149, then 40 of swapped samples, then the trailing fill.
    stream.insert(stream.end(), size_t(150) * kRawSector, 0);
    auto swapped = Swapped(tone);
    stream.insert(stream.end(), swapped.begin(), swapped.end());
    stream.insert(stream.end(), size_t(PhilipsRecorder::kTrailingFill) * kRawSector, 0);
    ASSERT_TRUE(p.WriteAll(stream, kRawSector).good());
    ASSERT_TRUE(p.Sync().good());

    const Medium& m = p.disc();
    ASSERT_EQ(m.tracks.size(), 2u);
    EXPECT_EQ(m.tracks[0].mode, TrackMode::Mode1);
    EXPECT_EQ(m.tracks[1].pregapStart, n);
    // The cue sheet's type 1 is a CD-ROM: the disc says so.
    EXPECT_EQ(p.MediumType() & 0x07, 1);
    // The flat image is expected to equal the ISO alone, although an audio track follows it on the
    // disc.
    ASSERT_TRUE(ExportFlat(m, dir / "flat.iso"));
    EXPECT_EQ(MediaDir::Bytes(dir / "flat.iso"), iso);
    EXPECT_NE(Output(dir, "isoinfo -d -i flat.iso").find("Volume id: ATONCE"), std::string::npos);
    // The raw sector kept is the plain one, EDC and parity included.
    std::array<uint8_t, kRawSector> kept, plain;
    ASSERT_TRUE(m.ReadRaw(20, kept));
    BuildMode1Sector(plain, 20, std::span<const uint8_t, kUserSector>(iso.data() + 20 * kUserSector, kUserSector));
    EXPECT_EQ(kept, plain);
}

// MODE SELECT as each model takes it: the page format bit on all but
// models 1 and 4, the block descriptor's density only for model 110's
// audio blocks; a refused list changes nothing.
TEST(PhilipsRecorder, ModeSelectFollowsEachModelsRules) {
    struct Case {
        const char* model;
        bool pageFormat, speedPage;
        uint8_t density;
        uint32_t blockLength;
        uint8_t asc;  // 0: taken
    } cases[] = {
        {"cdd2000", true, true, 0, 2048, 0},
        {"cdd2000", false, true, 0, 2048, 0x24},
        {"cdd2000", false, false, 0, 2336, 0},     // no page: the bit says nothing
        {"rf4100", false, true, 0, 2048, 0},
        {"rf4100", true, true, 0, 2048, 0x24},
        {"pcd200", false, false, 0, 2048, 0},
        {"cdd2000", true, true, 4, 2352, 0x26},
        {"crdr24s", true, true, 4, 2352, 0},
        {"crdr24s", true, true, 4, 2048, 0x26},
        {"crdr24s", true, true, 1, 2352, 0x26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " PF " + std::to_string(c.pageFormat) + " density " +
                     std::to_string(c.density) + " " + std::to_string(c.blockLength));
        Philips p(Keys{{"model", c.model}});
        // The list is a 4-byte header, an 8-byte block descriptor and, where asked for, an 8-byte
        // page, so 12 or 20 bytes. Byte 3 gives the descriptor's length. The block length lies in
        // the descriptor's last bytes: 2352 is 0x0930, sent as 0x09 and 0x30.
        std::vector<uint8_t> list(c.speedPage ? 20 : 12, 0);
        list[3] = 8;
        list[4] = c.density;
        list[10] = uint8_t(c.blockLength >> 8);
        list[11] = uint8_t(c.blockLength);
        if (c.speedPage) {
            list[12] = 0x23;
            list[13] = 6;
            list[14] = 2;
        }
        const Answer a = Send(p.dev(), {0x15, uint8_t(c.pageFormat ? 0x10 : 0), 0, 0, uint8_t(list.size()), 0}, 0, list);
        EXPECT_EQ(a.sense().asc, c.asc);
        // Twelve bytes reach just to the end of the block descriptor, which is all that is
        // compared. The pcd200 has no page 0x23 and would refuse it, so it is asked for page 0.
        const Answer sense = Send(p.dev(), {0x1A, 0, uint8_t(std::string(c.model) == "pcd200" ? 0 : 0x23), 0, 12, 0}, 12);
        ASSERT_TRUE(sense.good());
        // After a refusal the drive must still show what it started with, 2048 bytes and density
        // 0. The refused 2352 cases prove that the block length was not taken before the fault was
        // found.
        EXPECT_EQ(GetBE32(sense.data, 8), c.asc ? 2048u : c.blockLength);
        EXPECT_EQ(sense.data[4], c.asc ? 0 : c.density);
    }
}

// The cue sheet command's type byte names the disc as the fixation code
// does; codes above CD-i are refused before the sheet is read.
TEST(PhilipsRecorder, CueSheetTypeNamesTheDisc) {
    struct Case {
        uint8_t flags;
        // The table shows which bits count: 0x31 names the same type as 0x01, and 0x23 the same as
        // 0x03, which is audio like 0x02. Type 0 gives medium type 1 whatever the tracks hold, as
        // the audio disc sent with flags 0 shows.
        uint8_t mediumType;  // low bits after the run; 0: refused
    } cases[] = {{0x00, 1}, {0x01, 1}, {0x31, 1}, {0x02, 2}, {0x23, 2}, {0x04, 3}, {0x05, 0}, {0x07, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        Philips p(Keys{{"model", "crdr24s"}});  // takes its sectors unscrambled
        ASSERT_TRUE(p.Select(2352).good());
        const int32_t run = p.NextWritable(1, true);
        std::vector<uint8_t> sheet;
        CueBlock(sheet, 0x04, {}, {run + 150, run + 150, 300});
        const Answer cue = SendCue(p, sheet, c.flags);
        if (!c.mediumType) {
            EXPECT_EQ(cue.sense().asc, 0x24);
            continue;
        }
        ASSERT_TRUE(cue.good());
        std::vector<uint8_t> stream;
        // The loop runs over the whole stream: leading fill, 150 sectors of pregap, 300 of the
        // track, trailing fill. Each sector gets the header of its own address, because a data
        // track's headers are checked as they arrive.
        for (int32_t a = run - PhilipsRecorder::kLeadingFill; a < 300 + PhilipsRecorder::kTrailingFill; ++a) {
            std::array<uint8_t, kRawSector> s;
            BuildMode1Sector(s, a, std::array<uint8_t, kUserSector>{});
            stream.insert(stream.end(), s.begin(), s.end());
        }
        ASSERT_TRUE(p.WriteAll(stream, kRawSector).good());
        ASSERT_TRUE(p.Sync().good());
        EXPECT_EQ(p.MediumType() & 0x03, c.mediumType);
    }
}

TEST(PhilipsRecorder, TestWritesLeaveTheDiscBlank) {
    MediaDir dir;
    auto iso = MediaDir::Bytes(dir.Iso("v.iso", "TEST"));
    Philips p(Keys{{"model", "cdd2000"}, {"save", dir / "disc.orvmedium"}});
    // Track at once, then fixation of the test.
    ASSERT_TRUE(p.Select(2048, true).good());
    // Byte 15 is the fourth byte of page 0x23, after 4 bytes of header and 8 of block descriptor.
    // It reads 1 once test writing has been selected.
    EXPECT_EQ(p.Sense().data.at(15), 1);
    ASSERT_TRUE(p.WriteTrack(1).good());
    ASSERT_TRUE(p.WriteAll(iso, kUserSector).good());
    EXPECT_TRUE(p.TrackInfo(1).good());  // the drive follows its test track
    ASSERT_TRUE(p.Sync().good());
    ASSERT_TRUE(p.Fixate(1).good());
    // Disc at once, nothing fixed after it.
    ASSERT_TRUE(p.Select(2352, true).good());
    std::vector<uint8_t> sheet;
    // The second test run starts at address 0 again, which holds because the track written and
    // fixed before it left nothing on the disc.
    CueBlock(sheet, 0x00, {}, {0, 0, 20});
    ASSERT_TRUE(SendCue(p, sheet).good());
    ASSERT_TRUE(WriteZeros(p, PhilipsRecorder::kLeadingFill + 150 + 20 + PhilipsRecorder::kTrailingFill).good());
    ASSERT_TRUE(p.Sync().good());

    // The medium must show no trace of either run: still blank, no tracks, no recorded sectors,
    // and the next writable address back at 0. The save file must not exist either, since nothing
    // was really recorded.
    EXPECT_EQ(p.MediumType(), 0x08);
    EXPECT_TRUE(p.disc().tracks.empty());
    EXPECT_TRUE(p.disc().RecordedRuns().empty());
    EXPECT_EQ(p.NextWritable(1), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "disc.orvmedium"));
}

TEST(PhilipsRecorder, FixationKeepsTheUnitBusyForTheConfiguredCommands) {
    MediaDir dir;
    auto iso = MediaDir::Bytes(dir.Iso("v.iso", "BUSY"));
    Philips p(Keys{{"model", "cdd2000"}, {"fixation_busy", "3"}});
    WriteIsoTao(p, iso);
    // Each waiting command uses up one of the three configured busy answers, so the fourth is the
    // first to succeed.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.Tur().sense(), kBusy) << i;
    EXPECT_TRUE(p.Tur().good());
    // Asking for the drive's identity is no command that waits.
    EXPECT_TRUE(Send(p.dev(), {0x12, 0, 0, 0, 36, 0}, 36).good());
}

TEST(PhilipsRecorder, ImmediateFixationEndsAfterItsStepsOrCommands) {
    MediaDir dir;
    auto iso = MediaDir::Bytes(dir.Iso("v.iso", "IMMED"));
    Philips p(Keys{{"model", "cdd2000"}, {"fixation_busy", "4"}});
    ASSERT_TRUE(p.Select(2048).good());
    ASSERT_TRUE(p.WriteTrack(1).good());
    ASSERT_TRUE(p.WriteAll(iso, kUserSector).good());
    ASSERT_TRUE(p.Sync().good());
    // The last argument asks for an immediate return, so the session is still open when the call
    // comes back. It closes at the fourth tick, and steps and commands share one count: two steps,
    // one TEST UNIT READY, one step.
    ASSERT_EQ(p.core().Fixate(0x00, false, true), RecStatus::Ok);
    EXPECT_FALSE(p.disc().sessions.back().closed);
    p.core().Advance(2);
    EXPECT_EQ(p.Tur().sense(), kBusy);  // the third tick
    EXPECT_FALSE(p.disc().sessions.back().closed);
    p.core().Advance(1);
    EXPECT_TRUE(p.disc().sessions.back().closed);
    EXPECT_TRUE(p.Tur().good());
}

TEST(PhilipsRecorder, UnderRunsReportTheFamilySense) {
    MediaDir dir;
    auto iso = MediaDir::Bytes(dir.Iso("v.iso", "UNDER"));
    struct Case {
        const char* name;
        // The starving step is either time passing without a WRITE, two steps here, or an explicit
        // stop. Both must lead to the same sense at the next WRITE.
        std::map<std::string, std::string> keys;
        void (*starve)(Philips&);
    };
    const Case cases[] = {
        {"the buffer empties over steps", {{"underrun_steps", "2"}}, [](Philips& p) { p.core().Advance(2); }},
        {"the host stops feeding", {}, [](Philips& p) { p.core().StopFeeding(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto keys = c.keys;
        keys["model"] = "cdd2000";
        Philips p(keys);
        ASSERT_TRUE(p.Select(2048).good());
        ASSERT_TRUE(p.WriteTrack(1).good());
        ASSERT_TRUE(p.Write(iso.data(), 13, 13 * kUserSector).good());
        c.starve(p);
        // The under-run comes to light at the WRITE after it, and that WRITE's sectors are lost.
        // The 13 sent before remain, which is why the repaired track is 13 long.
        EXPECT_EQ(p.Write(iso.data() + 13 * kUserSector, 13, 13 * kUserSector).sense(), kUnderRun);
        EXPECT_EQ(p.TrackInfo(1).data.at(10) & 0x30, 0x30);  // damaged
        // The CDD-2000 repairs the track, and the session can be fixed.
        ASSERT_TRUE(Send(p.dev(), {0xEC, 0, 0, 0, 0, 0, 0, 0, 0, 0}).good());
        EXPECT_TRUE(p.Fixate(1).good());
        EXPECT_EQ(p.disc().tracks.at(0).length(), 13);
    }
    // At once, a flush before the run has all its sectors is an under-run.
    Philips p(Keys{{"model", "cdd2000"}});
    ASSERT_TRUE(p.Select(2352).good());
    std::vector<uint8_t> sheet;
    CueBlock(sheet, 0x00, {}, {0, 0});
    CueBlock(sheet, 0x00, {}, {50, 50, 100});
    ASSERT_TRUE(SendCue(p, sheet).good());
    // Track 1 covers 0 to 49 and track 2 covers 50 to 99. Sending 60 sectors past the pregap stops
    // the run at address 60, so track 2 is the damaged one and 60 is the address reported.
    ASSERT_TRUE(WriteZeros(p, PhilipsRecorder::kLeadingFill + 150 + 60).good());
    EXPECT_EQ(p.Sync().sense(), kUnderRun);
    EXPECT_EQ(p.TrackInfo(2).data.at(10) & 0x30, 0x30);
    EXPECT_EQ(p.core().underrunAddress(), 60);
}

TEST(PhilipsRecorder, EjectKeepsTheRecordedDiscAndLoadsABlankOne) {
    MediaDir dir;
    auto iso = MediaDir::Bytes(dir.Iso("v.iso", "KEPT"));
    const std::string save = dir / "disc.orvmedium";
    Philips p(Keys{{"model", "cdd2000"}, {"save", save}});
    WriteIsoTao(p, iso);
    ASSERT_TRUE(std::filesystem::exists(save));  // saved once written
    Answer toc = p.Toc(0);
    ASSERT_TRUE(toc.good());
    {
        // A new drive on the same file has the same disc.
        Philips again(Keys{{"model", "cdd2000"}, {"save", save}});
        EXPECT_EQ(again.Toc(0).data, toc.data);
        EXPECT_EQ(again.Read(16, 1, kUserSector).data, p.Read(16, 1, kUserSector).data);
    }
    ASSERT_TRUE(Send(p.dev(), {0x1E, 0, 0, 0, 1, 0}).good());  // prevent removal
    EXPECT_EQ(p.Tray(true).sense().asc, 0x53);
    ASSERT_TRUE(Send(p.dev(), {0x1E, 0, 0, 0, 0, 0}).good());
    ASSERT_TRUE(p.Tray(true).good());
    EXPECT_EQ(p.Tur().sense().asc, 0x84);  // tray out
    ASSERT_TRUE(p.Tray(false).good());
    // The first command after the tray goes in reports the changed medium, and it has to be taken
    // up here: the medium type asked for next would otherwise meet that sense.
    EXPECT_EQ(p.Tur().sense(), sense::kMediumChanged);
    EXPECT_EQ(p.MediumType(), 0x08);

    // Loading the new disc moved the recorded one aside under a numbered name and left a blank
    // under the configured one. The old disc can be put in again by naming that file as the
    // medium.
    auto kept = LoadMediumFile(dir / "disc-1.orvmedium");
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept.value().tracks.size(), 1u);
    auto blank = LoadMediumFile(save);
    ASSERT_TRUE(blank) << blank.error();
    EXPECT_TRUE(blank.value().tracks.empty());
    Philips reloaded(Keys{{"model", "cdd2000"}, {"medium", dir / "disc-1.orvmedium"}});
    EXPECT_EQ(reloaded.Toc(0).data, toc.data);
}

TEST(PhilipsRecorder, TracksAtOnceFollowTheFamilyGaps) {
    MediaDir dir;
    auto iso = MediaDir::Bytes(dir.Iso("v.iso", "GAPS"));
    auto tone = MediaDir::Bytes(dir.Tone("t.raw", 300, 30));
    Philips p(Keys{{"model", "cdd522"}});
    ASSERT_TRUE(p.Select(2352).good());
    ASSERT_TRUE(p.WriteTrack(4).good());
    ASSERT_TRUE(p.WriteAll(Swapped(tone), kRawSector).good());
    ASSERT_TRUE(p.Sync().good());
    const int32_t end = 30;
    // The next address depends on the mode asked for. After 30 sectors of audio, two more are
    // passed over, then 150 for another audio track, giving 182, or 225 for a change to data,
    // giving 257.
    EXPECT_EQ(p.NextWritable(4), end + 2 + 150);  // same mode
    EXPECT_EQ(p.NextWritable(1), end + 2 + 225);  // a change of mode
    ASSERT_TRUE(p.Select(2048).good());
    ASSERT_TRUE(p.WriteTrack(1).good());
    ASSERT_TRUE(p.WriteAll(iso, kUserSector).good());
    ASSERT_TRUE(p.Sync().good());
    EXPECT_EQ(Be32(p.TrackInfo(2).data, 2), uint32_t(end + 2 + 225));
    // Fixed leaving the disc open: the next session starts past a lead-out
    // and a lead-in.
    ASSERT_TRUE(p.Fixate(0x08 | 1).good());
    EXPECT_EQ(p.MediumType() & 0x08, 0x08);
    const int32_t leadOut = p.disc().sessions.back().leadOut;
    EXPECT_EQ(p.NextWritable(1), leadOut + RecorderCore::kSessionGap);
    Answer summary = p.Toc(0x40, 1, 20);
    ASSERT_TRUE(summary.good());
    EXPECT_EQ(summary.data[3], 1);   // sessions
    EXPECT_EQ(summary.data[6], 1);   // first track of session 1
    EXPECT_EQ(summary.data[14], 2);  // its tracks
}

TEST(PhilipsRecorder, AudioTravelsInEachModelsByteOrder) {
    MediaDir dir;
    auto tone = MediaDir::Bytes(dir.Tone("t.raw", 1000, 4));
    struct Case {
        const char* model;
        bool swapped;
        bool cdda;  // read with READ CD-DA
    };
    for (const Case& c : {Case{"cdd2000", true, false}, Case{"crdr24s", false, false}, Case{"dws114x", false, true}}) {
        SCOPED_TRACE(c.model);
        Philips p(Keys{{"model", c.model}});
        const auto sent = c.swapped ? Swapped(tone) : tone;
        // Model 110 knows audio blocks by their density.
        const bool density = std::string(c.model) == "crdr24s";
        // The crdr24s takes 2352-byte blocks without the density code, but then refuses to open an
        // audio track on them with 0xA6. The Select below sends density 4 and the same track
        // opens.
        if (density) {
            ASSERT_TRUE(p.Select(2352).good());
            EXPECT_EQ(p.WriteTrack(4).sense().asc, 0xA6);
        }
        ASSERT_TRUE(p.Select(c.cdda ? 2048 : 2352, false, 2, density ? 4 : 0).good());
        ASSERT_TRUE(p.WriteTrack(4).good());
        ASSERT_TRUE(p.WriteAll(sent, kRawSector).good());
        ASSERT_TRUE(p.Sync().good());
        std::array<uint8_t, kRawSector> onDisc;
        ASSERT_TRUE(p.disc().ReadRaw(1, onDisc));
        // The medium holds samples in one order whichever model wrote them, so it is compared with
        // the unswapped tone. What the drive reads back is compared with what was sent, in the
        // model's own order.
        EXPECT_TRUE(std::equal(onDisc.begin(), onDisc.end(), tone.begin() + kRawSector));
        Answer back = c.cdda ? Send(p.dev(), {0xD8, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}, 2 * kRawSector)
                             : p.Read(1, 2, kRawSector);
        ASSERT_TRUE(back.good());
        EXPECT_TRUE(std::equal(back.data.begin(), back.data.end(), sent.begin() + kRawSector));
    }
}

TEST(PhilipsRecorder, EachModelAnswersItsOwnCommandSet) {
    struct Case {
        const char* model;
        const char* product;
        bool speedPage, atOnce, closesTracks, discInformation;
    };
    const Case cases[] = {
        {"pcd200", "CDD521/02       ", false, false, false, false},
        // Firmware 2.06 makes the same drive a model 2, with page 0x23.
        {"cdd521", "CDD521/10       ", true, false, false, false},
        {"rf4100", "RF4100          ", true, false, false, false},
        {"cdd522", "CDD522/10       ", true, true, false, false},
        {"cdd2000", "CDD2000", true, true, true, false},
        {"pcd600", "KHSW/OB-01      ", true, false, false, false},
        {"dws114x", "CD-WO DW-S114X  ", true, false, false, false},
        {"cdd2600", "CDD2600", true, true, true, true},
        {"crdr24s", "CD-WO CRD-R24S  ", true, true, true, false},
        {"drr504x", "CD-WO DR-R504X  ", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Philips p(Keys{{"model", c.model}});
        Answer id = Send(p.dev(), {0x12, 0, 0, 0, 44, 0}, 44);
        ASSERT_TRUE(id.good());
        // Bytes 16 to 31 of the INQUIRY answer are the product name. It is compared as a prefix,
        // so an entry without padding leaves the rest of the field open.
        EXPECT_EQ(std::string(id.data.begin() + 16, id.data.begin() + 32).rfind(c.product, 0), 0u);
        Answer vendor = Send(p.dev(), {0x12, 0, 0, 0, 56, 0x80}, 56);
        ASSERT_EQ(vendor.data.size(), 56u);
        EXPECT_GT(vendor.data[54] << 8 | vendor.data[55], 0);
        if (c.speedPage) {
            EXPECT_TRUE(p.Sense().good());
        } else {
            EXPECT_EQ(p.Sense().sense().asc, 0x24);
            Answer page0 = Send(p.dev(), {0x1A, 0, 0, 0, 12, 0}, 12);
            ASSERT_EQ(page0.data.size(), 12u);
            EXPECT_EQ(page0.data[1], 0x08);
        }
        // The at-once commands: an empty cue sheet is refused as a list,
        // not as an unknown command.
        EXPECT_EQ(SendCue(p, {}).sense().asc, c.atOnce ? 0x1A : 0x20);
        // With no track written, closing one may fail for other reasons. The check therefore asks
        // just whether the command is known, not whether it succeeds.
        EXPECT_EQ(p.CloseTrack().sense() == kInvalidOpcode, !c.closesTracks);
        EXPECT_EQ(Send(p.dev(), {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34).good(), c.discInformation);
    }
}

TEST(PhilipsRecorder, CueSheetsAreCheckedBeforeTheyAreTrusted) {
    Philips p(Keys{{"model", "cdd2000"}});
    ASSERT_TRUE(p.Select(2352).good());
    std::vector<uint8_t> good;
    CueBlock(good, 0x00, {}, {0, 0, 100});
    // Changes the first block's length field and leaves the data alone. The good sheet is one
    // block of 24 bytes: 40 points past its end, and 18 leaves 6 bytes for addresses, which is no
    // multiple of four.
    auto withLength = [](std::vector<uint8_t> s, uint16_t n) { s[0] = uint8_t(n >> 8); s[1] = uint8_t(n); return s; };
    std::vector<uint8_t> noLeadOut;
    CueBlock(noLeadOut, 0x00, {}, {0});
    std::vector<uint8_t> backwards;
    CueBlock(backwards, 0x00, {}, {0, 0});
    CueBlock(backwards, 0x00, {}, {-400, -400, 10});
    std::vector<uint8_t> beyond;
    CueBlock(beyond, 0x00, {}, {0, 0, Medium::kDefaultCapacity + 1});
    struct Case {
        const char* name;
        std::vector<uint8_t> sheet;
        uint16_t length;  // in the CDB
        uint8_t asc;
    };
    const Case cases[] = {
        {"longer than the data sent", good, 200, 0x1A},
        {"a block past the sheet's end", withLength(good, 40), uint16_t(good.size()), 0x26},
        {"a block length of no whole address", withLength(good, 18), uint16_t(good.size()), 0x26},
        {"no lead-out", noLeadOut, uint16_t(noLeadOut.size()), 0x26},
        {"a track before the one before it", backwards, uint16_t(backwards.size()), 0x26},
        {"a lead-out beyond the disc", beyond, uint16_t(beyond.size()), 0xAA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The command is built by hand because its length has to differ from the data in one case.
        // All cases share one drive, so each refusal must leave no run open, or the next sheet
        // would meet a drive that is writing.
        Answer a = Send(p.dev(), {0xED, 0, 0, 0, 0, 0, 0, uint8_t(c.length >> 8), uint8_t(c.length), 0}, 0, c.sheet);
        EXPECT_EQ(a.sense().asc, c.asc);
        EXPECT_FALSE(p.core().writing());
    }
    EXPECT_TRUE(SendCue(p, good).good());
    // Nor is a WRITE's count trusted beyond the data it carries.
    std::vector<uint8_t> one(kRawSector);
    // Both counts promise more than the one sector sent and must be refused without taking it. The
    // last WRITE then shows that the run is still open and goes on from its start.
    EXPECT_EQ(p.Write(one.data(), 0xFFFF, one.size()).sense().asc, 0xA8);
    EXPECT_EQ(p.Write(one.data(), 2, one.size()).sense().asc, 0xA8);
    EXPECT_TRUE(p.Write(one.data(), 1, one.size()).good());
}

TEST(PhilipsRecorder, TheDefaultBusHasARecorderThatKeepsItsDisc) {
    MediaDir dir;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may overwrite the storage that getenv pointed to. The old
    // pointer serves afterwards just to tell whether the variable was set. It has to be changed
    // before the device is made, so that the saved disc lands in the temporary directory and not
    // in the user's own configuration.
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    auto config = ParseBusConfig(kDefaultBusText, "(embedded default)");
    ASSERT_TRUE(config) << config.error();
    const DeviceSpec* spec = nullptr;
    for (const DeviceSpec& s : config.value().devices)
        if (s.type == "recorder") spec = &s;
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->address.target, 3);
    auto made = MakeDevice(*spec);
    ASSERT_TRUE(made) << made.error();
    // The cast is unchecked. It relies on the spec having been picked by its type, "recorder", and
    // on that type making a Philips drive.
    auto& rec = static_cast<PhilipsRecorder&>(*made.value());
    EXPECT_EQ(rec.core().disc()->capacity, Medium::kDefaultCapacity);
    std::array<uint8_t, kUserSector> sector{};
    // The core is driven directly, with no SCSI commands: open a track, write one raw sector, fix.
    // Fixation is not immediate here, so the disc is closed and its file can be looked for as soon
    // as the call returns.
    ASSERT_EQ(rec.core().OpenTrack(TrackMode::Mode1, kControlData, "", 0, false), RecStatus::Ok);
    std::array<uint8_t, kRawSector> raw;
    BuildMode1Sector(raw, 0, sector);
    ASSERT_EQ(rec.core().Write(raw), RecStatus::Ok);
    ASSERT_EQ(rec.core().Fixate(0x00, false, false), RecStatus::Ok);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "orvpro" / "recorder-0-3.orvmedium"));
    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace hblx

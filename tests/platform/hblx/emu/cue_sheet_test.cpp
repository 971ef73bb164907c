// Cue sheets that users bring from elsewhere, on a table of sheets: the test
// sheets of libcdio's own suite (its test/data folder) and variants of the
// faults seen in the wild. Every .bin is made here. A sheet the loader takes
// must give the tracks, lead-out, catalog and copy flags that cd-info reads
// from the same files; a sheet it refuses must be refused with its file and
// line and the reason whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>

#include "platform/hblx/emu/medium_io.h"
#include "tests/platform/hblx/emu/medium_test_media.h"

namespace hblx {
namespace {

using testing::MediaDir;
using namespace std::string_literals;

struct Bin {
    const char* name;
    uint64_t bytes;
};

constexpr uint64_t Sectors(uint64_t n) { return n * kRawSector; }

struct Sheet {
    const char* name;   // the cue's file name; cd-info wants its .bin beside it
    std::string text;
    std::vector<Bin> bins;
    const char* refusal;  // nullptr: taken as cd-info reads it; else after "name:"
};

const Sheet kSheets[] = {
    // libcdio test/data/cdda.cue: the bin is named in capitals.
    {"cdda.cue",
     "TITLE \"Join us now we have the software\"\nCATALOG 0000010271955\nPERFORMER \"Richard Stallman\"\n"
     "FILE \"CDDA.BIN\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"Soft\"\n    PERFORMER \"Richard S\"\n"
     "    FLAGS DCP\n    INDEX 01 00:00:00\n",
     {{"cdda.bin", Sectors(300)}}, nullptr},
    // libcdio test/data/isofs-m1.cue.
    {"isofs-m1.cue", "CATALOG 0000012101954\nFILE \"ISOFS-M1.BIN\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n",
     {{"isofs-m1.bin", Sectors(400)}}, nullptr},
    // libcdio test/data/p1.cue: INDEX 00 of both tracks in one file.
    {"p1.cue",
     "TITLE \"Join us now we have the software\"\nCATALOG 0000010271955\nPERFORMER \"Richard Stallman\"\n"
     "FILE \"BOING.BIN\" BINARY\n  TRACK 01 AUDIO\n    FLAGS DCP\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n"
     "  TRACK 02 AUDIO\n    FLAGS DCP\n    INDEX 00 00:02:00\n    INDEX 01 00:03:00\n",
     {{"p1.bin", Sectors(450)}, {"boing.bin", Sectors(450)}}, nullptr},
    // libcdio test/data/cdtext.cue without its CD-Text file, which cd-info
    // would need and the medium does not read.
    {"cdtext.cue",
     "FILE \"cdtext.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "  TRACK 02 AUDIO\n    INDEX 01 00:08:00\n  TRACK 03 AUDIO\n    INDEX 01 00:16:00\n",
     {{"cdtext.bin", Sectors(1500)}}, nullptr},
    // libcdio test/data/cdda_4_5.cue: a disc whose first track is 4 is not
    // one this medium models.
    {"cdda_4_5.cue", "FILE \"cdda_4_5.bin\"  BINARY\n  TRACK 04 AUDIO\n    FLAGS DCP\n    INDEX 01 00:00:00\n"
     "  TRACK 05 AUDIO\n    FLAGS DCP\n    INDEX 01 00:02:00\n",
     {{"cdda_4_5.bin", Sectors(300)}}, "2: track 04 where track 1 belongs"},

    // Sectors before the first INDEX 00 stay on the disc: track 1 at 150.
    {"early.cue", "FILE \"early.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:01:00\n    INDEX 01 00:02:00\n",
     {{"early.bin", Sectors(302)}}, nullptr},
    // A data track, then audio with a pregap, in one file, with CR LF.
    {"mixed.cue",
     "FILE \"mixed.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
     "  TRACK 02 AUDIO\r\n    FLAGS DCP PRE\r\n    INDEX 00 00:10:00\r\n    INDEX 01 00:12:00\r\n"
     "  TRACK 03 AUDIO\r\n    INDEX 01 00:20:00\r\n",
     {{"mixed.bin", Sectors(2000)}}, nullptr},

    // Numbers that would wrap modulo 2^32 and fields out of range.
    {"wrap.cue", "FILE \"wrap.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 4294967296:00:05\n",
     {{"wrap.bin", Sectors(400)}}, "3: \"4294967296:00:05\" is not a time"},
    {"wrapsec.cue", "FILE \"wrapsec.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:4294967301:00\n",
     {{"wrapsec.bin", Sectors(400)}}, "3: \"00:4294967301:00\" is not a time"},
    {"minutes.cue", "FILE \"minutes.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 100:00:00\n",
     {{"minutes.bin", Sectors(400)}}, "3: \"100:00:00\" is not a time"},
    {"sign.cue", "FILE \"sign.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 -0:00:05\n",
     {{"sign.bin", Sectors(400)}}, "3: \"-0:00:05\" is not a time"},
    {"pregapwrap.cue", "FILE \"pregapwrap.bin\" BINARY\n  TRACK 01 AUDIO\n    PREGAP 4294967296:00:00\n    INDEX 01 00:00:00\n",
     {{"pregapwrap.bin", Sectors(400)}}, "3: \"4294967296:00:00\" is not a time"},
    // INDEX 01 past the end of the file.
    {"past.cue", "FILE \"past.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:02:00\n",
     {{"past.bin", Sectors(100)}}, "2: track 1: its INDEX 01 lies past the end of"},
    {"pastsecond.cue", "FILE \"pastsecond.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "  TRACK 02 AUDIO\n    INDEX 00 00:01:00\n    INDEX 01 00:04:00\n",
     {{"pastsecond.bin", Sectors(200)}}, "4: track 2: its INDEX 01 lies past the end of"},
    // A NUL inside a line, in a command and in a file name.
    {"nul.cue", "FILE \"nul.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  FO\0O bar\n"s,
     {{"nul.bin", Sectors(300)}}, "4: the line holds a NUL byte"},
    {"nulname.cue", "FILE \"nul\0name.bin\" BINARY\n"s,
     {{"nulname.bin", Sectors(300)}}, "1: the line holds a NUL byte"},
    // Two files match the name without case: neither is guessed.
    {"twice.cue", "FILE \"TWICE.BIN\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
     {{"twice.bin", Sectors(300)}, {"Twice.bin", Sectors(300)}}, "1: "},
};

// What cd-info lists for a sheet: each track's first sector and whether it
// is audio and may be copied, the lead-out, the catalog.
struct Listing {
    std::vector<int32_t> starts;
    std::vector<bool> audio, copy;
    int32_t leadOut = -1;
    std::string catalog;
};

Listing CdInfo(const MediaDir& dir, const std::string& cue) {
    const std::string command = "cd '" + dir.path().string() +
                                "' && cd-info --no-device-info --no-cddb --no-header --no-analyze --cue-file '" +
                                cue + "' 2>/dev/null";
    Listing l;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return l;
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    const std::regex track(R"(^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+) (\w+)\s*(?:\w+\s+(\w+))?)");
    const std::regex catalog(R"(Media Catalog Number \(MCN\): (\d{13}))");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, catalog)) l.catalog = m[1];
        if (!std::regex_search(line, m, track)) continue;
        if (m[1] == "170") {
            l.leadOut = std::stoi(m[2]);
        } else {
            l.starts.push_back(std::stoi(m[2]));
            l.audio.push_back(m[3] == "audio");
            l.copy.push_back(m[4] == "yes");
        }
    }
    return l;
}

TEST(CueSheets, TakenAsCdInfoReadsThemOrRefusedWithFileAndLine) {
    auto check = [](const Sheet& s) {
        MediaDir dir;
        for (const Bin& b : s.bins) {
            // Bytes that differ per sector, so that no misplaced sector passes.
            std::string bytes(b.bytes, '\0');
            for (uint64_t i = 0; i < b.bytes; ++i) bytes[i] = char(i / kRawSector * 7 + i % 251);
            dir.Write(b.name, bytes);
        }
        const std::string cue = dir.Write(s.name, s.text);
        auto m = LoadCue(cue);
        if (s.refusal) {
            ASSERT_FALSE(m) << "taken";
            const std::string& e = m.error();
            EXPECT_EQ(e.find('\0'), std::string::npos);
            EXPECT_EQ(e.rfind(cue + ":" + s.refusal, 0), 0u) << e;
            return;
        }
        ASSERT_TRUE(m) << m.error();
        const Listing want = CdInfo(dir, s.name);
        ASSERT_FALSE(want.starts.empty()) << "cd-info read nothing";
        ASSERT_EQ(m.value().tracks.size(), want.starts.size());
        for (size_t i = 0; i < want.starts.size(); ++i) {
            const MediumTrack& t = m.value().tracks[i];
            EXPECT_EQ(t.start, want.starts[i]) << "track " << i + 1;
            EXPECT_EQ(t.audio(), bool(want.audio[i])) << "track " << i + 1;
            EXPECT_EQ(bool(t.control & kControlCopyPermitted), bool(want.copy[i])) << "track " << i + 1;
        }
        ASSERT_EQ(m.value().sessions.size(), 1u);
        EXPECT_EQ(m.value().sessions[0].leadOut, want.leadOut);
        EXPECT_EQ(m.value().catalog, want.catalog);
    };
    for (const Sheet& s : kSheets) {
        SCOPED_TRACE(s.name);
        check(s);
    }
}

// Sheets changed at random, a byte replaced, dropped or a line doubled at a
// time: each loads or is refused with its file name in front, never
// anything else (the sanitizer builds run this too).
TEST(CueSheets, DamagedSheetsLoadOrAreRefusedByName) {
    MediaDir dir;
    std::string bytes(Sectors(2000), '\0');
    dir.Write("mixed.bin", bytes);
    dir.Write("p1.bin", bytes);
    auto sheet = [](std::string_view name) {
        return std::find_if(std::begin(kSheets), std::end(kSheets), [&](const Sheet& s) { return s.name == name; })->text;
    };
    const std::string seeds[] = {sheet("mixed.cue"), sheet("p1.cue")};
    const char interesting[] = "0123456789:\" \n\t\r\0\xFF-+AZaz/.";
    std::mt19937 rng(20);
    for (int round = 0; round < 600; ++round) {
        std::string text = seeds[round % 2];
        if (round % 2) text.replace(text.find("BOING.BIN"), 9, "p1.bin");
        for (int k = 0, edits = 1 + int(rng() % 4); k < edits && !text.empty(); ++k) {
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0: text[at] = interesting[rng() % (sizeof interesting - 1)]; break;
            case 1: text.erase(at, 1); break;
            default: {
                const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
                const size_t end = std::min(text.find('\n', at), text.size());
                text.insert(start, text.substr(start, end - start) + "\n");
            }
            }
        }
        const std::string cue = dir.Write("damaged.cue", text);
        auto m = LoadCue(cue);
        if (m) continue;
        EXPECT_EQ(m.error().rfind(cue, 0), 0u) << m.error();
        EXPECT_EQ(m.error().find('\0'), std::string::npos);
    }
}

// The sectors before the first INDEX 00 keep their places: the file's first
// sector is address 0 and each sector reads back from its own place.
TEST(CueSheets, EverySectorOfTheFileKeepsItsAddress) {
    MediaDir dir;
    std::string bytes(Sectors(302), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i / kRawSector);
    dir.Write("early.bin", bytes);
    auto m = LoadCue(dir.Write("early.cue", "FILE \"early.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                            "    INDEX 00 00:01:00\n    INDEX 01 00:02:00\n"));
    ASSERT_TRUE(m) << m.error();
    std::array<uint8_t, kRawSector> raw{};
    for (int32_t a : {0, 74, 75, 150, 301}) {
        ASSERT_TRUE(m.value().ReadRaw(a, raw)) << a;
        EXPECT_EQ(raw[0], uint8_t(a)) << a;
        EXPECT_EQ(raw[kRawSector - 1], uint8_t(a)) << a;
    }
}

}  // namespace
}  // namespace hblx

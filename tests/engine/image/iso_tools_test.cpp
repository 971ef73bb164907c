// Images built through the exports, read back by independent tools:
// isoinfo and isovfy (genisoimage), xorriso and osirrox, dumpet.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/engine/image/fixture_tree.h"

namespace {

// Takes one finished command line and hands back its exit status and output. The tests join paths
// into that line without quotes, so file names passed to tmp_.File have to stay free of blanks and
// shell characters.
auto Shell = [](const std::string& c) { return fixture::Run(c); };

struct ExpectedFile {
    // Stays 0 for a directory; sizes are compared for files only.
    uint64_t size;
    bool isDir;
};

// ISO path ("/LEVEL1/FILE1.TXT;1", directories without a suffix) of every
// entry of the tree, as the fixture's naming maps it.
void CollectIso(const std::string& disk, const std::string& iso, std::map<std::string, ExpectedFile>& out) {
    // Depth-first walk. The caller passes "" as iso for the root, so a top entry becomes "/LEVEL1"
    // and a file below it "/LEVEL1/FILE1.TXT;1". The order in which the disk lists its entries
    // does not matter, because the map sorts by path.
    for (auto& e : std::filesystem::directory_iterator(disk)) {
        std::string name = e.path().filename().string();
        bool dir = e.is_directory();
        std::string p = iso + "/" + fixture::IsoName(name, dir) + (dir ? "" : ";1");
        out[p] = {dir ? 0 : uint64_t(e.file_size()), dir};
        if (dir) CollectIso(e.path().string(), p, out);
    }
}

// The tree again with the ISO names (without suffixes), for diff -r.
void CopyMapped(const std::string& disk, const std::string& to) {
    // Made even when the source folder is empty, so that diff -r finds the folder on both sides.
    // copy_file throws if its target already exists, hence callers clear the target tree before
    // they copy again.
    std::filesystem::create_directories(to);
    for (auto& e : std::filesystem::directory_iterator(disk)) {
        bool dir = e.is_directory();
        std::string target = to + "/" + fixture::IsoName(e.path().filename().string(), dir);
        if (dir) CopyMapped(e.path().string(), target);
        else std::filesystem::copy_file(e.path(), target);
    }
}

// The ASSERT macros leave only this helper, not the test that called it: a failure is recorded and
// the caller carries on.
void SetVolume(EngineHandle h) {
    VcdVolumeDescriptor vd;
    ASSERT_EQ(ZorClearVcdVolumeDescriptor(h, &vd), 0u);
    // Exactly the letters are copied, without a terminating zero; the rest of each field keeps
    // what the clearing call put there.
    memcpy(vd.volumeId, "ORV_TEST", 8);
    memcpy(vd.publisherId, "PUBLISHER", 9);
    // Both dates get the same instant, so a reader that mixes up the two fields goes unnoticed
    // here, while a wrong conversion of either one shows.
    vd.creationTime = vd.modificationTime = uint32_t(fixture::kFixedTime);
    ASSERT_EQ(ZorSetVcdVolumeDescriptor(h, &vd), 0u);
}

class IsoTools : public ::testing::Test {
protected:
    void SetUp() override {
        // expected_ is a snapshot of the tree at this moment. A test that adds files to src_ later
        // does not find them there, whereas ExpectExtractMatches walks src_ afresh on each call.
        src_ = tmp_.File("src");
        fixture::MakeStandardTree(src_);
        CollectIso(src_, "", expected_);
    }
    // Returns the path even when the build fails, since EXPECT only records the error. All builds
    // of a test share one image.vcd and differ by the output name, so images that must exist side
    // by side need different names.
    std::string Build(const std::string& name, fixture::BuildOptions o) {
        std::string out = tmp_.File(name);
        EXPECT_EQ(fixture::BuildIsoFromFolder(fixture::Engine(), src_, tmp_.File("image.vcd"), out, o), 0u);
        return out;
    }
    static fixture::BuildOptions WithVolume(bool joliet) {
        fixture::BuildOptions o;
        o.joliet = joliet;
        // Reports success in any case, because SetVolume has already recorded its own failures
        // with gtest.
        o.beforeFixUp = [](EngineHandle h) {
            SetVolume(h);
            return EngineError(0);
        };
        return o;
    }
    // Extracts the whole image with xorriso and compares it with the source tree in both
    // directions: missing, extra and differing files all make diff return non-zero. With Joliet
    // the names must equal those on disk; without it they must equal the mapped ISO names.
    // extraArgs go in front of -indev, as settings such as a displacement have to be known before
    // the image is loaded.
    void ExpectExtractMatches(const std::string& image, bool joliet, const std::string& extraArgs = "") {
        std::string out = tmp_.File(joliet ? "x_joliet" : "x_iso");
        // The folder name depends only on the joliet flag, so a second call in the same test would
        // otherwise find the files of the first and could pass or fail because of them.
        std::filesystem::remove_all(out);
        // "-read_fs ecma119" makes xorriso ignore the Joliet tree, and "stripped" drops the ";1"
        // from the names, which is why CopyMapped writes its names without a suffix.
        fixture::CommandResult r = Shell("xorriso -osirrox on " + extraArgs + std::string(joliet ? "" : " -read_fs ecma119 -ecma119_map stripped") +
                              " -indev " + image + " -extract / " + out);
        ASSERT_EQ(r.status, 0) << r.output;
        std::string reference = src_;
        if (!joliet) {
            reference = tmp_.File("mapped");
            std::filesystem::remove_all(reference);
            CopyMapped(src_, reference);
        }
        fixture::CommandResult d = Shell("diff -r " + reference + " " + out);
        EXPECT_EQ(d.status, 0) << d.output;
    }
    // gtest builds a new fixture object for each test, so no test sees the files of another.
    fixture::TempDir tmp_;
    std::string src_;
    // Keyed by full ISO path, with ";1" on files, the form in which isoinfo prints them.
    std::map<std::string, ExpectedFile> expected_;
};

TEST_F(IsoTools, IsoinfoReadsEveryNameSizeDateAndDescriptorField) {
    std::string img = Build("joliet.iso", WithVolume(true));
    auto d = Shell("isoinfo -d -i " + img);
    EXPECT_NE(d.output.find("Volume id: ORV_TEST"), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("Publisher id: PUBLISHER"), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("Logical block size is: 2048"), std::string::npos);
    EXPECT_NE(d.output.find("Joliet with UCS level 1 found"), std::string::npos);
    // The volume is the whole track but its post-gap.
    uint64_t sectors = std::filesystem::file_size(img) / 2048;
    EXPECT_NE(d.output.find("Volume size is: " + std::to_string(sectors - 152)), std::string::npos) << d.output;

    // -f lists every path of the ISO tree.
    std::set<std::string> listed, want;
    std::istringstream f(Shell("isoinfo -f -i " + img).output);
    for (std::string line; std::getline(f, line);)
        if (!line.empty()) listed.insert(line);
    // Both sides are sets, so isoinfo's order has no influence and a path listed twice would pass
    // here. The file count taken from the -l listing below catches such a duplicate.
    for (auto& [p, e] : expected_) want.insert(p);
    EXPECT_EQ(listed, want);

    // Regression: the root's records carried an all-zero date (month 0).
    EXPECT_EQ(Shell("isoinfo -l -i " + img).output.find(" 1900 ["), std::string::npos);

    // -l: sizes and dates of every file, directory by directory.
    std::regex row(R"(^(-|d)-+ +\d+ +\d+ +\d+ +(\d+) +(\w+ +\d+ +\d+) +\[ *\d+ \d+\]  (.*) $)");
    // The groups of the row pattern are: 1 the type, "-" or "d"; 2 the size; 3 the date; 4 the
    // name with its suffix. Lines of any other form are skipped.
    std::istringstream l(Shell("isoinfo -l -i " + img).output);
    std::string dir;
    size_t files = 0;
    std::vector<std::string> rootOrder;
    for (std::string line; std::getline(l, line);) {
        if (line.rfind("Directory listing of ", 0) == 0) {
            // The heading's fixed text is 21 characters long. "/LEVEL1/" turns into "/LEVEL1" and
            // the root's "/" into "", so an empty dir means the root below, and dir + "/" + name
            // gives the key used in expected_.
            dir = line.substr(21);
            dir.pop_back();  // the trailing '/'
            continue;
        }
        std::smatch m;
        if (!std::regex_match(line, m, row) || m[4] == "." || m[4] == "..") continue;
        // Collects directories as well as files, in the order of the records; the sorting check
        // further down depends on it.
        if (dir.empty()) rootOrder.push_back(m[4]);
        if (m[1] != "-") continue;
        std::string path = dir + "/" + m[4].str();
        // Has to come before the lookup with [], which would quietly insert an empty entry for an
        // unknown path and then compare against size 0.
        ASSERT_TRUE(expected_.count(path)) << path;
        EXPECT_EQ(std::stoull(m[2]), expected_[path].size) << path;
        EXPECT_EQ(m[3].str(), "Mar  4 2021") << path;
        ++files;
    }
    size_t wantFiles = 0;
    for (auto& [p, e] : expected_) wantFiles += !e.isDir;
    // The loop checks only the rows it finds; this count makes sure that no file was left out or
    // listed twice.
    EXPECT_EQ(files, wantFiles);
    // ISO records in ISO order although the Joliet names sort the other way.
    auto at = [&](const std::string& n) { return std::find(rootOrder.begin(), rootOrder.end(), n) - rootOrder.begin(); };
    EXPECT_LT(at("APPLE.TXT;1"), at("ZEBRA.TXT;1"));

    // -J -l: the Joliet tree in Joliet order.
    std::string joliet = Shell("isoinfo -J -l -i " + img).output;
    // Positions in the whole listing, taken as the first occurrence of each name, so a smaller one
    // means an earlier record.
    size_t zebra = joliet.find("Zebra.txt;1"), apple = joliet.find("apple.txt;1");
    ASSERT_NE(zebra, std::string::npos) << joliet;
    ASSERT_NE(apple, std::string::npos);
    // Joliet sorts by code unit, and "Z" (0x5A) is below "a" (0x61). In the upper-case ISO names
    // "A" comes before "Z", so the two trees need separately sorted records.
    EXPECT_LT(zebra, apple);
    // A blank, lower case and a long base name are kept in the Joliet tree, unlike in the mapped
    // ISO names.
    EXPECT_NE(joliet.find("inner file.txt;1"), std::string::npos);
    EXPECT_NE(joliet.find("entry_number_089.txt;1"), std::string::npos);
}

TEST_F(IsoTools, PathTableParentsFollowTheTree) {
    std::string img = Build("joliet.iso", WithVolume(true));
    // "  5:    3 20b LEVEL2": record number, parent number, extent, name.
    std::regex row(R"(^ *(\d+): +(\d+) +[0-9a-f]+ (.*)$)");
    // Name to (own record number, parent's record number). Keying by name works only while no two
    // directories of the tree share one; the count of 10 below would drop if they did.
    std::map<std::string, std::pair<int, int>> byName;
    std::istringstream p(Shell("isoinfo -p -i " + img).output);
    for (std::string line; std::getline(p, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) byName[m[3]] = {std::stoi(m[1]), std::stoi(m[2])};
    }
    ASSERT_EQ(byName.size(), 10u);  // root, 7 levels, MANY, MIXED_CASE_DIR
    // The root is record 1 of a path table, so directories directly below it have parent 1.
    EXPECT_EQ(byName["LEVEL1"].second, 1);
    EXPECT_EQ(byName["MANY"].second, 1);
    // Follows the chain by number: the parent stored for LEVEL3 must be the record number that
    // LEVEL2 itself was given. The number shifts with the directories sorted in between, so it
    // cannot be written here as a constant.
    for (int d = 2; d <= 7; ++d)
        EXPECT_EQ(byName["LEVEL" + std::to_string(d)].second, byName["LEVEL" + std::to_string(d - 1)].first) << d;
    // Every parent comes before its children.
    for (auto& [name, rec] : byName) EXPECT_LE(rec.second, rec.first) << name;
}

TEST_F(IsoTools, IsovfyFindsNoErrors) {
    for (bool joliet : {true, false}) {
        std::string img = Build(joliet ? "j.iso" : "n.iso", WithVolume(joliet));
        auto r = Shell("isovfy " + img);
        // The verdict is taken from the printed text, and the whole output is shown if it is
        // absent.
        EXPECT_NE(r.output.find("No errors found"), std::string::npos) << r.output;
    }
}

// Every order of fix-up, mount and write (up to three calls): a write
// either answers 136 or gives an image that pycdlib opens, whose path table
// it accepts and whose files read back as their sources.
TEST_F(IsoTools, EveryOrderOfFixUpMountAndWriteGivesAValidImageOrAnError) {
    EngineHandle h = fixture::Engine();
    std::string small = tmp_.File("small");
    // One file in the root and one in a folder; the second, with 3000 bytes, needs two sectors, so
    // the script also covers a subdirectory and a file longer than one sector.
    fixture::WriteFile(small + "/a.txt", 10, 1);
    fixture::WriteFile(small + "/dir/b.bin", 3000, 2);
    const char* kOps = "FMW";
    std::vector<std::string> written;
    for (int length = 1; length <= 3; ++length) {
        // orders is 3 to the power of length: 3 + 9 + 27 = 39 sequences over the three lengths.
        int orders = 1;
        for (int i = 0; i < length; ++i) orders *= 3;
        for (int code = 0; code < orders; ++code) {
            std::string seq;
            // Reads code as a base-3 number, lowest digit first. For length 3, code 5 gives the
            // digits 2, 1, 0 and thus "WMF"; each code yields a different sequence.
            for (int i = 0, c = code; i < length; ++i, c /= 3) seq += kOps[c % 3];
            // Every sequence starts from a newly created image, so nothing fixed up or mounted by
            // the one before can help it; the close at the end of the loop belongs to this call.
            ASSERT_EQ(ZorCreateVcd(h, 333000, ZOR_VCD_MODE1 | ZOR_VCD_JOLIET, 0, tmp_.File("order.vcd").c_str(), nullptr), 0u);
            ASSERT_EQ(fixture::detail::AddFolder(h, small, 0, fixture::BuildOptions{}), 0u);
            for (size_t i = 0; i < seq.size(); ++i) {
                // Fix-up and mount have to succeed at any point, also repeated, or with the mount
                // first. Only a write may refuse.
                if (seq[i] == 'F') {
                    EXPECT_EQ(ZorFixUp(h, nullptr), 0u) << seq;
                } else if (seq[i] == 'M') {
                    EXPECT_EQ(ZorMount(h, 0, nullptr), 0u) << seq;
                } else {
                    // The position is part of the name because a sequence can write more than
                    // once: "FWW" leaves order-FWW-1.iso and order-FWW-2.iso. Both are needed
                    // later, as the images are checked together after the loops.
                    std::string out = tmp_.File("order-" + seq + "-" + std::to_string(i) + ".iso");
                    EngineError r = ZorWriteVcd(h, out.c_str(), nullptr);
                    EXPECT_TRUE(r == 0 || r == 136) << seq << " " << r;
                    if (r == 0) written.push_back(out);
                }
            }
            ZorCloseVcd(h);
        }
    }
    // Without this the test could pass with every write refused, since the script prints its
    // closing line even for an empty list of images.
    ASSERT_FALSE(written.empty());
    std::string script = tmp_.File("check.py");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // script before the interpreter opens it. In the script, an image that pycdlib rejects or data
    // that differs raises an exception and so gives a non-zero status.
    std::ofstream(script) << "import pycdlib, sys, io\n"
                             "want = {'/A.TXT;1': open(sys.argv[1], 'rb').read(), '/DIR/B.BIN;1': open(sys.argv[2], 'rb').read()}\n"
                             "for path in sys.argv[3:]:\n"
                             "    iso = pycdlib.PyCdlib(); iso.open(path)\n"
                             "    for name, data in want.items():\n"
                             "        out = io.BytesIO(); iso.get_file_from_iso_fp(out, iso_path=name)\n"
                             "        assert out.getvalue() == data, (path, name)\n"
                             "    iso.close()\n"
                             "print('all read back')\n";
    // The Debian interpreter, which holds the Debian package.
    std::string command = "/usr/bin/python3 " + script + " " + small + "/a.txt " + small + "/dir/b.bin";
    // All images go to one interpreter run, 34 at most: 1, 6 and 27 writes for the lengths 1, 2
    // and 3.
    for (const std::string& w : written) command += " " + w;
    fixture::CommandResult r = Shell(command);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("all read back"), std::string::npos) << r.output;
}

// Joliet names as the disc stores them: UCS-2 units. Two names that differ
// only in a character UCS-2 cannot carry are one name on the disc; a name
// of 64 units is a Joliet name whatever its UTF-8 length, one of 65 is not.
// isoinfo and osirrox read the names back.
TEST_F(IsoTools, JolietNamesCountAndCompareWhatTheDiscStores) {
    EngineHandle h = fixture::Engine();
    std::string file = tmp_.File("content.txt");
    fixture::WriteFile(file, 100, 3);
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string cjk30 = repeat("\xE6\xBC\xA2", 26) + ".txt";                      // 30 units, 82 bytes
    const std::string mixed64 = repeat("\xE5\xAD\x97", 20) + repeat("a", 40) + ".txt";  // 64 units, 104 bytes
    // 20 + 41 + 4 = 65 units, one more than mixed64, so the pair tests both sides of the limit.
    const std::string mixed65 = repeat("\xE5\xAD\x97", 20) + repeat("a", 41) + ".txt";
    ASSERT_EQ(ZorCreateVcd(h, 333000, ZOR_VCD_MODE1 | ZOR_VCD_JOLIET, 0, tmp_.File("j.vcd").c_str(), nullptr), 0u);
    // The cases run in order on one image, and X2 depends on X1 being there already: its refusal
    // is for a duplicate name. Refused entries must leave nothing behind, which the listing checks
    // later.
    struct Case {
        const char* iso;
        std::string joliet;
        EngineError expected;
    } cases[] = {
        {"X1.TXT", "x\xF0\x9F\x98\x80.txt", 0},   // x, U+1F600
        {"X2.TXT", "x\xF0\x9F\x98\x81.txt", 45},  // x, U+1F601: the same name on the disc
        {"CJK30.TXT", cjk30, 0},
        {"MIXED64.TXT", mixed64, 0},
        {"MIXED65.TXT", mixed65, 116},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZorAddFileToVcd(h, 0, c.iso, c.joliet.c_str(), file.c_str(), 0, 0, 0), c.expected) << c.iso;
    int32_t dir = -1;
    // 30 units in 90 bytes: the limit for directories has to count units too, as the refusal of
    // the 65-unit name on the next call shows from the other side.
    const std::string cjkDir = repeat("\xE6\xBC\xA2", 30);
    EXPECT_EQ(ZorAddDirToVcd(h, 0, "CJKDIR", cjkDir.c_str(), 0, &dir), 0u);
    EXPECT_EQ(ZorAddDirToVcd(h, 0, "LONGDIR", mixed65.c_str(), 0, &dir), 116u);
    std::string img = tmp_.File("names.iso");
    ASSERT_EQ(ZorFixUp(h, nullptr), 0u);
    ASSERT_EQ(ZorMount(h, 0, nullptr), 0u);
    ASSERT_EQ(ZorWriteVcd(h, img.c_str(), nullptr), 0u);
    ZorCloseVcd(h);

    // isoinfo prints what Latin-1 cannot show as '_', one per UCS-2 unit.
    auto listing = Shell("isoinfo -J -f -i " + img);
    ASSERT_EQ(listing.status, 0) << listing.output;
    // The names expected in the listing, one underscore per stored unit: 26 for the CJK file, 20
    // before the "a"s of the mixed one. The directory has no ";1".
    const std::string lines[] = {"/x_.txt;1", "/" + repeat("_", 26) + ".txt;1",
                                 "/" + repeat("_", 20) + repeat("a", 40) + ".txt;1", "/" + repeat("_", 30)};
    // The line break is part of the search, so a name that merely begins like the expected one
    // does not count.
    for (const std::string& line : lines)
        EXPECT_NE(listing.output.find(line + "\n"), std::string::npos) << line << "\n" << listing.output;
    // First and last occurrence are the same position only if the name stands there once, which
    // proves that the refused X2 left no record.
    EXPECT_EQ(listing.output.find("x_.txt"), listing.output.rfind("x_.txt")) << "written twice";

    std::string out = tmp_.File("names_out");
    // With UTF-8 as the local character set the extracted file names are the same bytes as the
    // literals above, so they can be opened by cjk30 and mixed64.
    auto x = Shell("xorriso -osirrox on -local_charset UTF-8 -indev " + img + " -extract / " + out);
    ASSERT_EQ(x.status, 0) << x.output;
    // The character outside UCS-2 comes back as a single underscore; the other names come back
    // unchanged. Each file was added from the same source, so one content fits all.
    for (const std::string& name : {std::string("x_.txt"), cjk30, mixed64}) {
        EXPECT_EQ(fixture::ReadAll(out + "/" + name), fixture::ReadAll(file)) << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(out + "/" + cjkDir));
}

// Volume dates are the local time of the computer with its offset from
// GMT, as the entry dates are: read in Tokyo, they name the same instant.
TEST_F(IsoTools, VolumeDatesCarryTheLocalOffset) {
    // Switches the process to Tokyo time for the scope of the test and puts the old setting back
    // in the destructor, which also runs when an ASSERT leaves the test early. Otherwise later
    // tests in the same process would write shifted dates.
    struct Zone {
        std::string before;
        bool had;
        Zone() : had(getenv("TZ") != nullptr) {
            // Copied into a string, because setenv may invalidate the pointer that getenv
            // returned. had keeps an unset variable apart from one set to an empty text.
            if (had) before = getenv("TZ");
            setenv("TZ", "Asia/Tokyo", 1);
            tzset();
        }
        ~Zone() {
            if (had) setenv("TZ", before.c_str(), 1);
            else unsetenv("TZ");
            tzset();
        }
    } tokyo;
    std::string img = Build("tokyo.iso", WithVolume(true));
    std::vector<uint8_t> raw = fixture::ReadAll(img);
    // The primary descriptor is sector 16, so 17 sectors are the least that the reads below need.
    ASSERT_GT(raw.size(), 17u * 2048);
    // Byte 813 of the descriptor starts the creation date: 16 digits down to hundredths of a
    // second, then one byte with the offset from GMT in quarter hours.
    const uint8_t* created = raw.data() + 16 * 2048 + 813;
    // 14:06:08.00 in Tokyo, nine hours ahead of 05:06:08 GMT.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(created), 16), "2021030414060800");
    EXPECT_EQ(created[16], 36);  // nine hours in quarters
    // pycdlib reads the date and its offset back to the instant that was set.
    std::string script = tmp_.File("dates.py");
    // The script subtracts 15 minutes per offset unit, 36 * 15 = 540 minutes here, from the local
    // time and prints seconds since 1970, one line for each of the two dates.
    std::ofstream(script) << "import pycdlib, sys, datetime\n"
                             "iso = pycdlib.PyCdlib(); iso.open(sys.argv[1])\n"
                             "for d in (iso.pvd.volume_creation_date, iso.pvd.volume_modification_date):\n"
                             "    local = datetime.datetime(d.year, d.month, d.dayofmonth, d.hour, d.minute, d.second)\n"
                             "    print(int((local - datetime.timedelta(minutes=15 * d.gmtoffset) -\n"
                             "               datetime.datetime(1970, 1, 1)).total_seconds()))\n";
    auto r = Shell("/usr/bin/python3 " + script + " " + img);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string t = std::to_string(fixture::kFixedTime);
    EXPECT_EQ(r.output, t + "\n" + t + "\n");
    // And the engine gives back the same instant.
    EngineHandle h = fixture::Engine();
    ASSERT_EQ(ZorCreateVcd(h, 333000, ZOR_VCD_MODE1, 0, tmp_.File("t.vcd").c_str(), nullptr), 0u);
    // Still under Tokyo time, so a conversion that shifted the value on its way in or out would
    // show in the comparison.
    SetVolume(h);
    VcdVolumeDescriptor back;
    ASSERT_EQ(ZorGetVcdVolumeDescriptor(h, &back), 0u);
    EXPECT_EQ(int64_t(uint32_t(back.creationTime)), fixture::kFixedTime);
    ZorCloseVcd(h);
}

TEST_F(IsoTools, OsirroxExtractsTheTreeWithAndWithoutJoliet) {
    std::string img = Build("joliet.iso", WithVolume(true));
    // The same image is read through both of its trees, since each has directory records of its
    // own that could be wrong independently.
    ExpectExtractMatches(img, true);
    ExpectExtractMatches(img, false);
    std::string plain = Build("plain.iso", WithVolume(false));
    ExpectExtractMatches(plain, false);
}

TEST_F(IsoTools, XorrisoReadsThePrimaryDescriptor) {
    std::string img = Build("joliet.iso", WithVolume(true));
    auto r = Shell("xorriso -indev " + img + " -pvd_info");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Volume Id    : ORV_TEST"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Publisher Id : PUBLISHER"), std::string::npos);
    // Here the expected clock time is that of GMT, so the test relies on running in a zone without
    // an offset; the Tokyo test covers the other case.
    EXPECT_NE(r.output.find("Creation Time: 2021030405060800"), std::string::npos);
    EXPECT_NE(r.output.find("Modif. Time  : 2021030405060800"), std::string::npos);
}

TEST_F(IsoTools, ImageMountedBehindEarlierTracksReadsWithDisplacement) {
    fixture::BuildOptions o = WithVolume(true);
    // Sector addresses in the image now count from 11400, while the file itself still begins at
    // block 0. The displacement of -11400 makes xorriso look for address 11420 at block 20;
    // without it the reads would land far behind the right place.
    o.startSector = 11400;
    std::string img = Build("moved.iso", o);
    ExpectExtractMatches(img, true, "-displacement -11400");
    ExpectExtractMatches(img, false, "-displacement -11400");
}

TEST_F(IsoTools, ElToritoCatalogReadsWithDumpetAndXorriso) {
    // Written before Build, so the boot image is an ordinary file of the tree as well, which the
    // catalog can name by path.
    fixture::WriteFile(src_ + "/boot/boot.img", 4 * 2048, 77);
    fixture::BuildOptions o;
    o.beforeFixUp = [](EngineHandle h) {
        ElToritoParams p;
        // Every field not set below has to be zero, as the structure is passed whole to the
        // engine.
        memset(&p, 0, sizeof p);
        strcpy(p.identifier, "ORV TEST");
        // 0x88 marks an entry as bootable in an El Torito catalog; the check for "Entry is not
        // bootable" further down depends on it for both entries.
        p.defaultEntry.bootIndicator = 0x88;
        p.defaultEntry.sectorCount = 4;
        strcpy(p.defaultEntry.imagePath, "\\BOOT\\BOOT.IMG");
        // One section with one entry follows the default entry. Being the only section, its header
        // must be written as the final one, which dumpet confirms.
        p.sectionCount = 1;
        p.sections[0].platformId = 0xEF;
        strcpy(p.sections[0].identifier, "EFI SECTION");
        p.entryCount = 1;
        p.entries[0].bootIndicator = 0x88;
        p.entries[0].sectorCount = 4;
        strcpy(p.entries[0].imagePath, "\\boot\\boot.img");  // directories without regard to case
        return ZorSetElTorito(h, &p);
    };
    std::string img = Build("boot.iso", o);
    // The boot image's sector, as the ISO tree has it.
    auto l = Shell("isoinfo -l -i " + img).output;
    std::smatch m;
    // Takes the extent from the ISO directory record, so the catalog's address is compared with
    // where the file really lies and not with a fixed number.
    ASSERT_TRUE(std::regex_search(l, m, std::regex(R"(\[ *(\d+) 00\]  BOOT\.IMG;1)"))) << l;
    std::string lba = m[1];

    auto d = Shell("dumpet -i " + img);
    ASSERT_EQ(d.status, 0) << d.output;
    EXPECT_NE(d.output.find("ID: \"ORV TEST\""), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("Key bytes: 0x55aa"), std::string::npos);
    EXPECT_NE(d.output.find("Final Section Header Entry"), std::string::npos);
    EXPECT_NE(d.output.find("PlatformId: 0xef (EFI)"), std::string::npos);
    // The blank after the number keeps an address such as 30 from matching 301.
    EXPECT_NE(d.output.find("Load LBA: " + lba + " "), std::string::npos) << d.output;
    EXPECT_EQ(d.output.find("Entry is not bootable"), std::string::npos);

    auto x = Shell("xorriso -indev " + img + " -report_el_torito plain");
    ASSERT_EQ(x.status, 0) << x.output;
    EXPECT_TRUE(std::regex_search(x.output, std::regex(R"(El Torito boot img : +1 +BIOS +y +none .* 4 +)" + lba)))
        << x.output;
    // The section's platform 0xEF is reported as UEFI, while the default entry on the line before
    // is BIOS.
    EXPECT_TRUE(std::regex_search(x.output, std::regex(R"(El Torito boot img : +2 +UEFI +y)"))) << x.output;
    EXPECT_NE(x.output.find("El Torito img path :   1  /boot/boot.img"), std::string::npos) << x.output;
    // Checks that adding a catalog has not disturbed the files: the tree, including the new boot
    // folder, must still extract unchanged.
    ExpectExtractMatches(img, true);
}

// Mode 2: every sector carries its subheader, every directory record its XA
// field; the data, unwrapped, reads as any image.
TEST_F(IsoTools, Mode2ImageHasSubheadersAndXaFieldsAndUnwrapsToTheTree) {
    fixture::BuildOptions o = WithVolume(true);
    o.mode1 = false;
    std::string img = Build("xa.bin", o);
    std::vector<uint8_t> raw = fixture::ReadAll(img);
    ASSERT_EQ(raw.size() % 2352, 0u);
    // A raw sector has 12 sync bytes and a 4-byte header, then the 4-byte subheader twice. The
    // submode is the third byte of each copy, at 18 and 22, and the 2048 data bytes start at 24.
    auto submode = [&](size_t sector) { return raw[sector * 2352 + 18]; };
    auto data = [&](size_t sector) { return raw.data() + sector * 2352 + 24; };
    for (size_t s = 0; s < raw.size() / 2352; ++s)
        ASSERT_EQ(raw[s * 2352 + 18], raw[s * 2352 + 22]) << "subheader copies differ in sector " << s;
    // Submode bits: 0x08 data, 0x01 end of record, 0x80 end of file. The system area is plain
    // data, each of the sectors 16 to 19 ends a record, and the last of them also ends the file,
    // giving 0x89.
    EXPECT_EQ(submode(0), 0x08);
    EXPECT_EQ(submode(16), 0x09);
    EXPECT_EQ(submode(17), 0x09);
    EXPECT_EQ(submode(18), 0x09);
    EXPECT_EQ(submode(19), 0x89);
    EXPECT_EQ(submode(raw.size() / 2352 - 1), 0x08);  // post-gap
    EXPECT_EQ(memcmp(data(16) + 1024, "CD-XA001", 8), 0);
    EXPECT_EQ(memcmp(data(16) + 1383, "ZOR322.0.472", 13), 0);

    // The root directory: its records and their XA fields.
    uint32_t root = data(16)[156 + 2] | data(16)[156 + 3] << 8 | data(16)[156 + 4] << 16;
    // root was put together from the low three bytes of the little-endian extent in the root's
    // record, which starts at byte 156 of the descriptor. It serves directly as a sector index
    // because this image starts at sector 0.
    const uint8_t* dir = data(root);
    EXPECT_EQ(submode(root), 0x89);  // one sector: the last of the directory
    // 33 fixed bytes and a one-byte name make 34, and the XA field adds 14.
    EXPECT_EQ(dir[0], 48);           // "." with the XA field
    int records = 0;
    // Each record begins with its own length; a zero there is the padding after the last one and
    // ends the walk.
    for (size_t at = 0; at < 2048 && dir[at]; at += dir[at], ++records) {
        const uint8_t* r = dir + at;
        // The XA field starts at an even offset, so a name of even length is followed by one pad
        // byte: a name of 11 gives 33 + 11 = 44, and one of 10 gives 33 + 10 + 1 = 44 as well.
        size_t xa = 33 + r[32] + ((r[32] & 1) ? 0 : 1);
        ASSERT_EQ(memcmp(r + xa + 6, "XA", 2), 0) << "record " << records;
        // Stored high byte first, unlike the extent and size below. Bit 2 of byte 25 marks a
        // directory and selects the value to expect.
        uint16_t attributes = uint16_t(r[xa + 4] << 8 | r[xa + 5]);
        EXPECT_EQ(attributes, (r[25] & 2) ? 0x8D55 : 0x0D55) << "record " << records;
        EXPECT_EQ(r[xa + 8], 1);  // file number
        if (!(r[25] & 2)) {
            uint32_t first = r[2] | r[3] << 8 | r[4] << 16, size = r[10] | r[11] << 8 | r[12] << 16;
            // Rounds by size - 1 so that a full sector does not spill over: 2048 bytes end in the
            // first sector, 2049 in the second. An empty file has no data sector to look at and is
            // left out below.
            uint32_t last = first + (size ? (size - 1) / 2048 : 0);
            if (size) {
                // A file of several sectors starts with plain data and carries the end marks only
                // on its last; one that fits a single sector has them on the first already.
                EXPECT_EQ(submode(first), size > 2048 ? 0x08 : 0x89);
                EXPECT_EQ(submode(last), 0x89);
            }
        }
    }
    // Guards against a walk that stopped early and so checked hardly anything.
    EXPECT_GT(records, 10);

    std::string flat = tmp_.File("xa_unwrapped.iso");
    // isoinfo and xorriso expect 2048-byte sectors, so the data parts are written out alone before
    // both trees are compared.
    fixture::WriteAll(flat, fixture::UnwrapMode2(raw));
    auto d = Shell("isoinfo -d -i " + flat);
    EXPECT_NE(d.output.find("Volume id: ORV_TEST"), std::string::npos) << d.output;
    ExpectExtractMatches(flat, true);
    ExpectExtractMatches(flat, false);
}

// Mode 2 with a system-area boot file: the file's sectors end with the
// end-of-record and end-of-file marks, the rest of the area is plain data;
// its bytes come back in the data of the first sectors.
TEST_F(IsoTools, Mode2BootFileEndsWithItsEndOfFileMarks) {
    std::string boot = tmp_.File("boot.bin");
    fixture::WriteFile(boot, 5000, 77);  // three sectors, the last partly filled
    fixture::BuildOptions o;
    o.mode1 = false;
    // Holds boot by reference, which works because Build has finished before the variable goes out
    // of scope.
    o.beforeFixUp = [&](EngineHandle h) { return ZorSetVcdBootFile(h, boot.c_str(), 0); };
    std::vector<uint8_t> raw = fixture::ReadAll(Build("boot.bin.img", o));
    ASSERT_GE(raw.size(), 16u * 2352);
    std::vector<uint8_t> want = fixture::ReadAll(boot);
    for (size_t s = 0; s < 16; ++s) {
        // 5000 bytes fill sectors 0 and 1 and 904 bytes of sector 2, so sector 2 is the last of
        // the file and carries the marks.
        uint8_t expected = s == 2 ? 0x89 : 0x08;
        EXPECT_EQ(raw[s * 2352 + 18], expected) << "sector " << s;
        EXPECT_EQ(raw[s * 2352 + 22], expected) << "sector " << s;
    }
    // Maps a file byte to its place in the raw image: byte 4100 is sector 2, offset 4, and so raw
    // byte 2 * 2352 + 24 + 4 = 4732.
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(raw[(i / 2048) * 2352 + 24 + i % 2048], want[i]) << "byte " << i;
}

// Fix-up and mount list every directory in several passes and keep what
// they found while the image is unchanged: every change made after a mount
// shows in the next image, read back by osirrox against the changed tree.
TEST_F(IsoTools, ChangesAfterAMountShowInTheNextImage) {
    using Change = std::function<void(EngineHandle, const std::string& disk, int32_t dir, int32_t gone)>;
    // Each change has to be made twice, on the disk tree and in the engine's image, as the test
    // ends by comparing the two. dir is the id of folder "d" and gone that of the folder inside
    // it.
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {
        {"a file added",
         [](EngineHandle h, const std::string& disk, int32_t dir, int32_t) {
             fixture::WriteFile(disk + "/c.txt", 300, 3);
             EXPECT_EQ(ZorAddFileToVcd(h, dir, "C.TXT", "c.txt", (disk + "/c.txt").c_str(), 0, 0, 0), 0u);
         }},
        {"a file deleted",
         [](EngineHandle h, const std::string& disk, int32_t dir, int32_t) {
             std::filesystem::remove(disk + "/a.txt");
             EXPECT_EQ(ZorDelFileFromVcd(h, dir, "a.txt"), 0u);
         }},
        {"a file replaced by a longer one",
         [](EngineHandle h, const std::string& disk, int32_t dir, int32_t) {
             // Grows from 200 to 5000 bytes, from one sector to three, so sizes and positions kept
             // from the first mount no longer fit.
             fixture::WriteFile(disk + "/b.txt", 5000, 4);
             EXPECT_EQ(ZorAddFileToVcd(h, dir, "B.TXT", "b.txt", (disk + "/b.txt").c_str(), 0,
                                       ZOR_VCD_REPLACE_ALWAYS, 0),
                       0u);
         }},
        {"a folder added",
         [](EngineHandle h, const std::string& disk, int32_t dir, int32_t) {
             fixture::WriteFile(disk + "/new/n.txt", 10, 5);
             int32_t id = -1;
             // Leaves only the lambda when it fails, so that no file is added under an invalid id;
             // the test itself goes on to the comparison.
             ASSERT_EQ(ZorAddDirToVcd(h, dir, "NEW", "new", 0, &id), 0u);
             EXPECT_EQ(ZorAddFileToVcd(h, id, "N.TXT", "n.txt", (disk + "/new/n.txt").c_str(), 0, 0, 0), 0u);
         }},
        {"a folder deleted",
         [](EngineHandle h, const std::string& disk, int32_t, int32_t gone) {
             std::filesystem::remove_all(disk + "/gone");
             // The folder still holds x.txt, so the call has to take the contents away along with
             // it.
             EXPECT_EQ(ZorDelDirFromVcd(h, gone), 0u);
         }},
    };
    EngineHandle h = fixture::Engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // root stands for the root of the image and disk for its folder "d", so that the two trees
        // line up in the diff.
        std::string root = tmp_.File("changed"), disk = root + "/d";
        // The case before has changed these files, so each one starts from a clean tree and a new
        // image.
        std::filesystem::remove_all(root);
        fixture::WriteFile(disk + "/a.txt", 100, 1);
        fixture::WriteFile(disk + "/b.txt", 200, 2);
        fixture::WriteFile(disk + "/gone/x.txt", 50, 6);
        std::string vcd = tmp_.File("changed.vcd"), img = tmp_.File("changed.iso");
        ASSERT_EQ(ZorCreateVcd(h, 333000, ZOR_VCD_MODE1 | ZOR_VCD_JOLIET, 0, vcd.c_str(), nullptr), 0u);
        int32_t dir = -1, gone = -1;
        ASSERT_EQ(ZorAddDirToVcd(h, 0, "D", "d", 0, &dir), 0u);
        EXPECT_EQ(ZorAddFileToVcd(h, dir, "A.TXT", "a.txt", (disk + "/a.txt").c_str(), 0, 0, 0), 0u);
        EXPECT_EQ(ZorAddFileToVcd(h, dir, "B.TXT", "b.txt", (disk + "/b.txt").c_str(), 0, 0, 0), 0u);
        ASSERT_EQ(ZorAddDirToVcd(h, dir, "GONE", "gone", 0, &gone), 0u);
        EXPECT_EQ(ZorAddFileToVcd(h, gone, "X.TXT", "x.txt", (disk + "/gone/x.txt").c_str(), 0, 0, 0), 0u);
        // This first round makes the engine list the directories and keep the results; without it
        // the change would meet nothing outdated and the test would prove little.
        ASSERT_EQ(ZorFixUp(h, nullptr), 0u);
        ASSERT_EQ(ZorMount(h, 0, nullptr), 0u);
        c.change(h, disk, dir, gone);
        // Fix-up and mount run again so that the write uses the changed tree, which it can only do
        // if the change discarded what was kept.
        ASSERT_EQ(ZorFixUp(h, nullptr), 0u);
        ASSERT_EQ(ZorMount(h, 0, nullptr), 0u);
        ASSERT_EQ(ZorWriteVcd(h, img.c_str(), nullptr), 0u);
        ZorCloseVcd(h);
        std::string out = tmp_.File("changed_out");
        std::filesystem::remove_all(out);
        // No ISO-only options here: the Joliet names are read, and they equal the lower-case names
        // on disk, so no mapped copy is needed.
        fixture::CommandResult r = Shell("xorriso -osirrox on -indev " + img + " -extract / " + out);
        ASSERT_EQ(r.status, 0) << r.output;
        fixture::CommandResult d = Shell("diff -r " + root + " " + out);
        EXPECT_EQ(d.status, 0) << d.output;
    }
}

}  // namespace

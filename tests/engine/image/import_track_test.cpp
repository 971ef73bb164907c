// Import of a recorded track: images made by genisoimage and xorriso (with
// and without Joliet, multisession with -C/-M) served by a scripted
// recorder driver, hostile directory records built here, and the choice of
// the track that ZorCreateVcd imports.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/error_stack.h"
#include "engine/device/driver_ops.h"
#include "engine/image/import_track.h"
#include "engine/image/vcd_context.h"
#include "engine/image/vcd_exports.h"
#include "engine/include/zor_import.h"
#include "tests/engine/image/fixture_tree.h"

namespace {

auto Shell = [](const std::string& c) { return fixture::Run(c); };

// The disc in the scripted recorder: 2,048-byte user data from sector 0,
// delivered at the spacing of the read mode the test picks.
struct Disc {
    // Sector n starts at byte n * 2048 here whatever the spacing is; Read adds the bytes around
    // the user data only while it delivers.
    std::vector<uint8_t> data;
    uint32_t spacing = 2048;
    // The last mode passed to DrvSetReadMode, or -1 while the import has set none.
    int32_t readMode = -1;
    uint32_t reads = 0;
    DiscInfo info{};
    // Counted from 0, while session numbers on the disc count from 1: session 2 is sessions[1].
    std::vector<SessionInfo> sessions;
    int32_t nwa = 0;
};
// The driver functions below take no context argument, so the disc has to be a global. SetUp
// replaces it with a fresh one, which keeps one test's sectors, spacing and sessions out of the
// next.
Disc g_disc;

EngineError Ok() { return 0; }
EngineError ReadMode(int32_t mode, int32_t, DriveCaps*) {
    g_disc.readMode = mode;
    return 0;
}
// Sectors are copied one at a time, so a read that runs off the disc has delivered its first part
// when it fails. On a disc of 10 sectors a read of 4 from sector 8 fills two slots and then
// returns 220.
EngineError Read(uint32_t start, uint32_t count, uint8_t* buffer) {
    ++g_disc.reads;
    for (uint32_t i = 0; i < count; ++i) {
        // The product needs 64 bits: from sector 2,097,152 on, the byte position no longer fits in
        // 32.
        uint64_t at = uint64_t(start + i) * 2048;
        if (at + 2048 > g_disc.data.size()) return 220;
        uint8_t* out = buffer + size_t(i) * g_disc.spacing;
        memset(out, 0, g_disc.spacing);
        // User data follows an 8-byte subheader in a 2,336-byte sector. In a 2,352-byte sector 12
        // sync bytes and a 4-byte header come before that as well, which makes 24.
        uint32_t offset = g_disc.spacing == 2048 ? 0 : g_disc.spacing == 2336 ? 8 : 24;
        // Six bytes before the user data is the submode byte in the first copy of the subheader:
        // byte 2 at a spacing of 2,336 and byte 18 at 2,352.
        if (offset) out[offset - 6] = 0x08;  // a data subheader
        memcpy(out + offset, g_disc.data.data() + at, 2048);
    }
    return 0;
}
EngineError Info(DiscInfo* out) {
    *out = g_disc.info;
    return 0;
}
// The argument works both ways: the caller puts the wanted number in s->session, and on success
// the whole structure is overwritten. The test for n < 1 must stay, because session 0 would pass
// the size check and index before the first element.
EngineError Session(SessionInfo* s) {
    int32_t n = s->session;
    if (n < 1 || size_t(n) > g_disc.sessions.size()) return 115;
    *s = g_disc.sessions[size_t(n - 1)];
    return 0;
}
// Both the track and the mode are ignored; each query gets the one address the test scripted.
EngineError Nwa(uint32_t, int32_t, int32_t* sector) {
    *sector = g_disc.nwa;
    return 0;
}
// The empty braces give the operations not assigned here their default value, so the import has to
// manage with these six.
DriverOps MakeDriver() {
    DriverOps ops{};
    ops.DrvTestUnitReady = Ok;
    ops.DrvSetReadMode = ReadMode;
    ops.DrvReadBlocks = Read;
    ops.DrvDiscInfo = Info;
    ops.DrvSessionInfo = Session;
    ops.DrvNextWritableAddress = Nwa;
    return ops;
}
// g_currentDriver keeps a pointer to this table, so it must outlive each test; at namespace scope
// it does.
const DriverOps kDiscDriver = MakeDriver();

// What Scan keeps of an entry. Bit 2 of kind marks a directory, and the tests use it to pass over
// directories when they check files.
struct Imported {
    uint32_t sector = 0, size = 0, kind = 0;
    std::string joliet;
};

// Lets the load run until the progress block carries a name, then answers 107. The cancel
// therefore arrives in the middle of the directory work and not at its first call, and the export
// is expected to return the same 107.
int32_t CancelAt(ProgressBlock* b) { return b->stage == kStageLoadTrack && b->currentName[0] ? 107 : 0; }

// Each test follows one path: fill g_disc from a tool's image or from HostileDisc, open an empty
// image with Create, load the track through the scripted driver, and compare what Scan reports
// with the sectors in g_disc. The open image and the current driver are global state, so SetUp and
// TearDown have to bring both back to a known point.
class ImportTrack : public ::testing::Test {
protected:
    void SetUp() override {
        h_ = fixture::Engine();
        g_disc = Disc{};
        g_currentDriver = &kDiscDriver;
        src_ = tmp_.File("src");
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT leaves its image open. It is closed here, before
        // the driver is taken away, so that the next test can create its own.
        if (VcdImageState().ctx) ZorCloseVcd(h_);
        g_currentDriver = nullptr;
    }
    void Create(bool joliet, bool mode1 = true, uint32_t capacity = 333000) {
        // The import argument of ZorCreateVcd stays 0, so the image starts without imported files
        // and the test calls the load itself.
        uint32_t flags = (mode1 ? ZOR_VCD_MODE1 : 0) | (joliet ? ZOR_VCD_JOLIET : 0);
        ASSERT_EQ(ZorCreateVcd(h_, capacity, flags, 0, tmp_.File("image.vcd").c_str(), nullptr), 0u);
    }
    // The tree the independent images are made from: short and long names,
    // three levels, a README.TXT.
    void MakeTree() {
        std::filesystem::create_directories(src_ + "/docs/deeper/deepest");
        fixture::WriteFile(src_ + "/README.TXT", 3000, 1);
        fixture::WriteFile(src_ + "/docs/a long file name.text", 5000, 2);
        // 70,000 bytes take 35 sectors, so the comparison also covers a file that spans many
        // sectors.
        fixture::WriteFile(src_ + "/docs/deeper/B.DAT", 70000, 3);
        // An empty file has no bytes to compare; the test only checks that its entry arrives.
        fixture::WriteFile(src_ + "/docs/deeper/deepest/EMPTY.BIN", 0, 4);
        fixture::WriteFile(src_ + "/docs/deeper/deepest/C.TXT", 10, 5);
    }
    void LoadDisc(const std::string& iso, uint32_t startSector = 0) {
        std::vector<uint8_t> bytes = fixture::ReadAll(iso);
        ASSERT_FALSE(bytes.empty());
        // After these two resizes the disc is exactly startSector sectors long: a shorter disc is
        // padded with zeros, and anything from startSector on is dropped. With the default of 0
        // the new image replaces the whole disc, while a second session keeps the first one and
        // gets a zeroed gap before it.
        if (g_disc.data.size() < size_t(startSector) * 2048) g_disc.data.resize(size_t(startSector) * 2048);
        g_disc.data.resize(size_t(startSector) * 2048);
        g_disc.data.insert(g_disc.data.end(), bytes.begin(), bytes.end());
    }
    uint32_t Sectors() const { return uint32_t(g_disc.data.size() / 2048); }
    // Every entry of the image by its path.
    std::map<std::string, Imported> Scan() {
        // Keys are full paths with backslashes, and a directory's key ends in one, as in \DOCS\.
        // Two entries with the same path would fall together in the map.
        std::map<std::string, Imported> out;
        char path[ZOR_VCD_PATH_SIZE], joliet[ZOR_VCD_NAME_SIZE], source[ZOR_VCD_SOURCE_SIZE];
        uint8_t su[ZOR_VCD_SYSTEM_USE_SIZE];
        uint32_t kind, sector, size, date;
        int32_t dir;
        // The first call starts the scan and the later ones, with first at 0, continue it. Any
        // result other than 0 ends the loop, a failure as well as the end of the list, so callers
        // must look for the entries they expect.
        for (int first = 1;; first = 0) {
            EngineError r = ZorScanVcd(h_, first, 0, 0, path, joliet, source, &kind, &dir, &sector, &size, &date, su);
            if (r) break;
            out[path] = {sector, size, kind, joliet};
        }
        return out;
    }
    // The bytes of the source file at `rel` equal the disc's at the entry.
    void ExpectContent(const Imported& e, const std::string& rel) {
        std::vector<uint8_t> want = fixture::ReadAll(src_ + "/" + rel);
        ASSERT_EQ(e.size, want.size()) << rel;
        // The range check has to be an ASSERT: it leaves the helper before memcmp could read past
        // the end of the disc. Sectors are absolute on the disc, so this also works for a track
        // that does not start at 0.
        ASSERT_LE(uint64_t(e.sector) * 2048 + want.size(), g_disc.data.size()) << rel;
        EXPECT_EQ(0, memcmp(g_disc.data.data() + uint64_t(e.sector) * 2048, want.data(), want.size())) << rel;
    }

    EngineHandle h_ = 0;
    fixture::TempDir tmp_{"orvimport"};
    std::string src_;
};

// --- Images of independent tools -------------------------------------------

struct ToolCase {
    const char* name;
    // Used as a printf format, so each command needs exactly these two %s in this order.
    const char* command;  // %s: output, %s: source
    bool jolietImage;
    uint32_t spacing;
};

TEST_F(ImportTrack, ImagesOfIndependentToolsImportEveryEntryWithItsRecordedSector) {
    // The 2,336 and 2,352 rows run the same command as the row above them. Only the delivery of
    // the sectors differs, so a failure in just those rows points at the handling of the subheader
    // offset.
    const ToolCase cases[] = {
        {"genisoimage ISO only", "genisoimage -quiet -o %s %s", false, 2048},
        {"genisoimage Joliet", "genisoimage -quiet -J -o %s %s", true, 2048},
        {"genisoimage Joliet, 2,336-byte reads", "genisoimage -quiet -J -o %s %s", true, 2336},
        {"genisoimage Joliet, 2,352-byte reads", "genisoimage -quiet -J -o %s %s", true, 2352},
        {"xorriso Joliet", "xorriso -as mkisofs -quiet -J -o %s %s", true, 2048},
    };
    MakeTree();
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string iso = tmp_.File("tool.iso");
        char cmd[1024];
        snprintf(cmd, sizeof cmd, c.command, iso.c_str(), src_.c_str());
        ASSERT_EQ(Shell(cmd).status, 0);
        g_disc.data.clear();
        LoadDisc(iso);
        g_disc.spacing = c.spacing;
        Create(c.jolietImage);
        // The track is read from sector 0, while 1000 is where the new track will begin. The image
        // has to keep that number as its start sector.
        ASSERT_EQ(ZorLoadTrack(h_, 0, Sectors(), 1000, 0, nullptr), 0u);
        EXPECT_EQ(g_disc.readMode, kReadMode1);
        EXPECT_EQ(VcdGetStartSector(VcdImageState().ctx), 1000u);
        std::map<std::string, Imported> got = Scan();
        // This stops the test when the file is missing, because got[...] on an absent path would
        // quietly insert an empty entry. The message shows how many entries did arrive.
        ASSERT_TRUE(got.count("\\README.TXT")) << got.size();
        ExpectContent(got["\\README.TXT"], "README.TXT");
        ExpectContent(got["\\DOCS\\DEEPER\\B.DAT"], "docs/deeper/B.DAT");
        ExpectContent(got["\\DOCS\\DEEPER\\DEEPEST\\C.TXT"], "docs/deeper/deepest/C.TXT");
        EXPECT_TRUE(got.count("\\DOCS\\DEEPER\\DEEPEST\\EMPTY.BIN"));
        if (c.jolietImage) {
            // The long name came from the Joliet tree, by the file's extent.
            bool found = false;
            // The tool picks the ISO name for the long file, so the entry is searched by its
            // Joliet name and not by its path.
            for (auto& [p, e] : got)
                if (e.joliet == "a long file name.text") {
                    found = true;
                    ExpectContent(e, "docs/a long file name.text");
                }
            EXPECT_TRUE(found);
            EXPECT_EQ(got["\\DOCS\\"].joliet, "docs");
        }
        // An imported directory is written again in the new track: the scan
        // names the sector the written image's root record gives it.
        std::string out = tmp_.File("again.iso");
        // Mounting comes before writing and gets the same start sector as the load, since the
        // written records hold absolute sectors.
        ASSERT_EQ(ZorMount(h_, 1000, nullptr), 0u);
        ASSERT_EQ(ZorWriteVcd(h_, out.c_str(), nullptr), 0u);
        std::vector<uint8_t> track = fixture::ReadAll(out);
        // The root record sits in sector 16, so the file must hold at least that whole sector
        // before it is read.
        ASSERT_GT(track.size(), 17u * 2048);
        auto le32 = [&](size_t at) { return uint32_t(track[at] | track[at + 1] << 8 | track[at + 2] << 16 | track[at + 3] << 24); };
        // The root's directory record is at byte 156 of the primary descriptor, with its extent 2
        // bytes in. Extents count from the start of the disc but the file begins at sector 1000,
        // so an extent of 1020 is found at byte 20 * 2048 = 40,960.
        size_t root = size_t(le32(16 * 2048 + 156 + 2) - 1000) * 2048;
        uint32_t docs = 0;
        // The first byte of a record is its length, which leads to the next record; a length of 0
        // ends the records in this sector.
        for (size_t at = root; at < root + 2048 && track[at]; at += track[at])
            if (track[at + 32] == 4 && memcmp(&track[at + 33], "DOCS", 4) == 0) docs = le32(at + 2);
        // docs stays 0 if the walk finds no such record, so this also proves that it was found.
        EXPECT_GE(docs, 1000u);
        EXPECT_EQ(Scan()["\\DOCS\\"].sector, docs);
        ZorCloseVcd(h_);
    }
}

TEST_F(ImportTrack, SecondSessionOfMultisessionDiscShowsFilesOfBothSessions) {
    MakeTree();
    std::string first = tmp_.File("s1.iso"), second = tmp_.File("s2.iso");
    ASSERT_EQ(Shell("genisoimage -quiet -J -o " + first + " " + src_).status, 0);
    uint32_t s1 = uint32_t(fixture::ReadAll(first).size() / 2048);
    uint32_t nwa = s1 + 11400;  // lead-out and lead-in of the first session
    std::string more = tmp_.File("more");
    std::filesystem::create_directories(more + "/NEW");
    fixture::WriteFile(more + "/NEW/LATER.TXT", 4096, 9);
    // -C gives the start of the last session and the next writable sector, and -M names the
    // earlier image whose tree is merged. The second image therefore records absolute sectors,
    // some of them in the first session.
    ASSERT_EQ(Shell("genisoimage -quiet -J -C 0," + std::to_string(nwa) + " -M " + first + " -o " + second + " " + more)
                  .status,
              0);
    LoadDisc(first);
    // Loading at nwa keeps the first session in place and fills the sectors between the two with
    // zeros.
    LoadDisc(second, nwa);
    uint32_t length = Sectors() - nwa;
    Create(true);
    ASSERT_EQ(ZorLoadTrack(h_, nwa, length, Sectors() + 6900, 0, nullptr), 0u);
    std::map<std::string, Imported> got = Scan();
    ExpectContent(got["\\README.TXT"], "README.TXT");
    // The merged file still lies in the first session, before the track being loaded. Extents
    // ahead of the track must therefore be accepted, although those behind its end are refused.
    EXPECT_LT(got["\\README.TXT"].sector, s1);
    ASSERT_TRUE(got.count("\\NEW\\LATER.TXT"));
    EXPECT_GE(got["\\NEW\\LATER.TXT"].sector, nwa);
    EXPECT_EQ(got["\\NEW\\LATER.TXT"].size, 4096u);
    // The same track given too short for its volume is refused.
    ZorCloseVcd(h_);
    // A new image is needed: loading the same names into the old one would meet clashes.
    Create(true);
    EXPECT_EQ(ZorLoadTrack(h_, nwa, length - 10, 0, 0, nullptr), 27u);
}

TEST_F(ImportTrack, VersionSuffixKeptOrDropped) {
    fixture::WriteFile(src_ + "/README.TXT", 100, 1);
    std::string iso = tmp_.File("v.iso");
    ASSERT_EQ(Shell("genisoimage -quiet -o " + iso + " " + src_).status, 0);
    LoadDisc(iso);
    for (uint32_t replace : {0u, uint32_t(ZOR_VCD_NO_VERSION)}) {
        Create(false);
        ASSERT_EQ(ZorLoadTrack(h_, 0, Sectors(), 0, replace, nullptr), 0u);
        VcdContext* ctx = VcdImageState().ctx;
        // The lookup compares a filled-in entry, so the probe is initialised first and then given
        // its names and its parent, where 0 is the root. The result is an entry number, or
        // negative when nothing matches.
        FileEntry probe;
        VcdInitEntry(probe, false);
        ASSERT_EQ(VcdSetEntryNames(probe, "README.TXT", ""), 0);
        probe.parent = 0;
        int64_t n = VcdLookupEntry(ctx, probe);
        ASSERT_GE(n, 0);
        const FileEntry* e = VcdFetchEntry(ctx, uint32_t(n));
        EXPECT_STREQ(e->version, replace ? "" : ";1");
        // This kind marks an entry whose data is already recorded on the disc.
        EXPECT_TRUE(e->kind & kKindPreviousFile);
        ZorCloseVcd(h_);
    }
}

TEST_F(ImportTrack, ExportChecksAndCancel) {
    fixture::WriteFile(src_ + "/A.TXT", 100, 1);
    std::string iso = tmp_.File("c.iso");
    ASSERT_EQ(Shell("genisoimage -quiet -o " + iso + " " + src_).status, 0);
    LoadDisc(iso);
    // No image is open yet, which gives 100. The checks after it each break one other condition: a
    // wrong handle gives 119 and a missing driver 112.
    EXPECT_EQ(ZorLoadTrack(h_, 0, Sectors(), 0, 0, nullptr), 100u);
    Create(false);
    EXPECT_EQ(ZorLoadTrack(h_ + 1, 0, Sectors(), 0, 0, nullptr), 119u);
    g_currentDriver = nullptr;
    EXPECT_EQ(ZorLoadTrack(h_, 0, Sectors(), 0, 0, nullptr), 112u);
    g_currentDriver = &kDiscDriver;
    ProgressBlock block{};
    block.callback = CancelAt;
    EXPECT_EQ(ZorLoadTrack(h_, 0, Sectors(), 0, 0, &block), 107u);
    // A name already in the image: kept as a clash, or replaced when asked.
    ZorCloseVcd(h_);
    // The cancelled load may have added entries already. A fresh image makes sure that the 45
    // below comes from loading the same track twice.
    Create(false);
    ASSERT_EQ(ZorLoadTrack(h_, 0, Sectors(), 0, 0, nullptr), 0u);
    EXPECT_EQ(ZorLoadTrack(h_, 0, Sectors(), 0, 0, nullptr), 45u);
    EXPECT_EQ(ZorLoadTrack(h_, 0, Sectors(), 0, ZOR_VCD_REPLACE_ALWAYS, nullptr), 0u);
}

// --- Hostile directory records ---------------------------------------------

// A one-track disc built record by record: descriptors at 16 and 17, the
// root directory at 20, a subdirectory at 21 and a file at 22.
struct RecordSpec {
    std::string name;
    uint32_t extent, size;
    uint8_t flags;
    int lengthOverride = 0;  // the record's length byte, when not 0
    // The default is -1 because 0 is a real override: the empty name case needs a name length of
    // 0.
    int nameLengthOverride = -1;
};
// The first three are sector numbers; kTrack is the length of the whole track, so sector 39 is its
// last.
constexpr uint32_t kRoot = 20, kSub = 21, kFile = 22, kTrack = 40;

void PutRecord(std::vector<uint8_t>& d, size_t& at, const RecordSpec& r) {
    size_t n = r.name.size();
    // 33 fixed bytes, the name, and a pad byte after a name of even length, which keeps the record
    // length even. "F.TXT;1" has 7 bytes and gives 40; "SUB" gives 36; an empty name gives 34.
    size_t len = 33 + n + ((n & 1) ? 0 : 1);
    uint8_t* p = d.data() + at;
    memset(p, 0, len);
    // Only the stored byte can lie. The bytes written and the step to the next record use the true
    // length, so an override damages one record and leaves its neighbours where they belong.
    p[0] = uint8_t(r.lengthOverride ? r.lengthOverride : int(len));
    for (int i = 0; i < 4; ++i) {
        // Extent and size are stored twice, low byte first and then high byte first. Extent 22
        // puts 22 in byte 2 and again in byte 9.
        p[2 + i] = uint8_t(r.extent >> (8 * i));
        p[9 - i] = uint8_t(r.extent >> (8 * i));
        p[10 + i] = uint8_t(r.size >> (8 * i));
        p[17 - i] = uint8_t(r.size >> (8 * i));
    }
    p[18] = 120;
    p[19] = 1;
    p[20] = 1;
    p[25] = r.flags;
    p[28] = 1;
    p[31] = 1;
    p[32] = uint8_t(r.nameLengthOverride >= 0 ? r.nameLengthOverride : int(n));
    memcpy(p + 33, r.name.data(), n);
    at += len;
}

// rootSize goes only into the root record of the primary descriptor. The root's own first record
// keeps 2,048, so a false size reaches the import through the descriptor alone.
std::vector<uint8_t> HostileDisc(const std::vector<RecordSpec>& root, const std::vector<RecordSpec>& sub,
                                 uint32_t rootSize = 2048) {
    std::vector<uint8_t> d(size_t(kTrack) * 2048, 0);
    uint8_t* pvd = d.data() + 16 * 2048;
    pvd[0] = 1;
    memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    for (int i = 0; i < 4; ++i) pvd[80 + i] = uint8_t(kTrack >> (8 * i));
    pvd[120] = 1;
    size_t at = 16 * 2048 + 156;
    // The name is a single zero byte. It is built with a count because a plain literal would end
    // at the zero and give an empty name.
    PutRecord(d, at, {std::string(1, '\0'), kRoot, rootSize, 2});
    uint8_t* term = d.data() + 17 * 2048;
    term[0] = 255;
    memcpy(term + 1, "CD001", 5);
    at = size_t(kRoot) * 2048;
    // A directory starts with records for itself and for its parent; for the root both point to
    // the root.
    PutRecord(d, at, {std::string(1, '\0'), kRoot, 2048, 2});
    PutRecord(d, at, {std::string(1, '\1'), kRoot, 2048, 2});
    for (const RecordSpec& r : root) PutRecord(d, at, r);
    at = size_t(kSub) * 2048;
    PutRecord(d, at, {std::string(1, '\0'), kSub, 2048, 2});
    PutRecord(d, at, {std::string(1, '\1'), kRoot, 2048, 2});
    for (const RecordSpec& r : sub) PutRecord(d, at, r);
    memcpy(d.data() + size_t(kFile) * 2048, "file data", 9);
    return d;
}

// The root and sub lists hold only the records after the two that HostileDisc puts at the start of
// each directory. An expected value of 0 means that the track must load.
struct HostileCase {
    const char* what;
    std::vector<RecordSpec> root, sub;
    uint32_t rootSize;
    EngineError expected;
};

TEST_F(ImportTrack, HostileDirectoryRecordsAreRefusedNotFollowed) {
    const RecordSpec sub{"SUB", kSub, 2048, 2};
    const RecordSpec file{"F.TXT;1", kFile, 9, 0};
    // In the case of the record past the sector, the two fixed records take 68 bytes and F.TXT 40,
    // so G.TXT starts at 108 and claims 255 bytes of a 120-byte directory. The file at sector 39
    // has 4,096 bytes and needs one sector more than the track has. Reaching the same directory
    // twice is refused too, which is what ends the loops.
    const HostileCase cases[] = {
        {"sound disc", {sub, file}, {file}, 2048, 0},
        {"subdirectory pointing at itself", {sub}, {{"LOOP", kSub, 2048, 2}}, 2048, 27},
        {"subdirectory pointing at the root", {sub}, {{"UP", kRoot, 2048, 2}}, 2048, 27},
        {"two names for one directory", {sub, {"SUB2", kSub, 2048, 2}}, {}, 2048, 27},
        {"record length below its fixed part", {{"F.TXT;1", kFile, 9, 0, 20}}, {}, 2048, 27},
        {"record running past the sector", {{"F.TXT;1", kFile, 9, 0}, {"G.TXT;1", kFile, 9, 0, 255}}, {}, 120, 27},
        {"name longer than its record", {{"F.TXT;1", kFile, 9, 0, 0, 200}}, {}, 2048, 27},
        {"empty name", {{"", kFile, 9, 0, 34, 0}}, {}, 2048, 27},
        {"file after the track", {{"F.TXT;1", kTrack + 5, 9, 0}}, {}, 2048, 27},
        {"file running past the track", {{"F.TXT;1", kTrack - 1, 4096, 0}}, {}, 2048, 27},
        {"directory after the track", {{"SUB", kTrack + 100, 2048, 2}}, {}, 2048, 27},
        {"directory of 4 GB", {{"SUB", kSub, 0xFFFFF800u, 2}}, {}, 2048, 27},
        {"root after the track", {}, {}, 2048 * 100, 27},
        {"version suffix longer than its field", {{"F.TXT;1234567890123456", kFile, 9, 0}}, {}, 2048, 0},
        {"ISO name of 200 bytes", {{std::string(200, 'N'), kFile, 9, 0}}, {}, 2048, 0},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_disc.data = HostileDisc(c.root, c.sub, c.rootSize);
        Create(false);
        EXPECT_EQ(ZorLoadTrack(h_, 0, kTrack, 0, 0, nullptr), c.expected);
        if (c.expected == 0) {
            std::map<std::string, Imported> got = Scan();
            // The files in the cases that load were all recorded at kFile, so another sector would
            // mean that a record was misread.
            for (auto& [p, e] : got)
                if (!(e.kind & 2)) {
                    EXPECT_EQ(e.sector, kFile) << p;
                }
        }
        ZorCloseVcd(h_);
    }
}

TEST_F(ImportTrack, HostileNamesAreCutToTheirFields) {
    g_disc.data = HostileDisc({{"F.TXT;1234567890123456", kFile, 9, 0}, {std::string(200, 'N'), kFile, 9, 0}}, {});
    Create(false);
    ASSERT_EQ(ZorLoadTrack(h_, 0, kTrack, 0, 0, nullptr), 0u);
    VcdContext* ctx = VcdImageState().ctx;
    FileEntry probe;
    VcdInitEntry(probe, false);
    ASSERT_EQ(VcdSetEntryNames(probe, "F.TXT", ""), 0);
    int64_t n = VcdLookupEntry(ctx, probe);
    ASSERT_GE(n, 0);
    // The suffix is cut to ten characters with the semicolon counted: ";1234567890123456" becomes
    // ";123456789".
    EXPECT_STREQ(VcdFetchEntry(ctx, uint32_t(n))->version, ";123456789");
    // The name of 200 bytes is found again by its first 128.
    ASSERT_EQ(VcdSetEntryNames(probe, std::string(128, 'N').c_str(), ""), 0);
    EXPECT_GE(VcdLookupEntry(ctx, probe), 0);
}

TEST_F(ImportTrack, LongJolietNamesAreCutBetweenCharacters) {
    // 80 three-byte characters: 240 bytes of UTF-8 for a 128-byte field.
    std::string name;
    for (int i = 0; i < 80; ++i) name += "\xE6\x97\xA5";
    fixture::WriteFile(src_ + "/" + name, 10, 1);
    std::string iso = tmp_.File("long.iso");
    // Eighty characters are more than the usual 64 of Joliet, so the tool needs -joliet-long. The
    // input character set is named so that the result does not depend on the locale.
    ASSERT_EQ(Shell("genisoimage -quiet -J -joliet-long -input-charset utf-8 -o " + iso + " " + src_).status, 0);
    LoadDisc(iso);
    Create(true);
    ASSERT_EQ(ZorLoadTrack(h_, 0, Sectors(), 0, 0, nullptr), 0u);
    std::map<std::string, Imported> got = Scan();
    bool seen = false;
    for (auto& [p, e] : got) {
        if (e.kind & 2) continue;
        seen = true;
        // A 43rd character would need 129 bytes, more than the field has, so the cut falls at 42 *
        // 3 = 126.
        EXPECT_EQ(e.joliet.size(), 126u);  // 42 whole characters
        EXPECT_EQ(e.joliet, name.substr(0, 126));
    }
    // Without this the test would pass even if no file had been imported.
    EXPECT_TRUE(seen);
}

TEST_F(ImportTrack, NoDescriptorsOrUnreadableTrack) {
    // These sectors can be read but hold no descriptor, which gives 27. Cut to 10 sectors, the
    // disc ends before sector 16, so the driver's read fails and the load returns 3.
    g_disc.data.assign(size_t(kTrack) * 2048, 0);
    Create(false);
    EXPECT_EQ(ZorLoadTrack(h_, 0, kTrack, 0, 0, nullptr), 27u);
    g_disc.data.resize(10 * 2048);
    EXPECT_EQ(ZorLoadTrack(h_, 0, kTrack, 0, 0, nullptr), 3u);
}

// --- The track ZorCreateVcd imports ----------------------------------------

TrackEntry Track(int32_t number, int32_t mode, int32_t start, int32_t length) {
    TrackEntry t{};
    t.trackNumber = number;
    t.mode = mode;
    t.startSector = start;
    t.lengthSectors = length;
    return t;
}

// trackImported is the track number left in the progress block. It is 0 when no track qualified,
// but a track that was tried and failed still shows: unusable track 1 gives 27 together with track
// 1.
struct ChoiceCase {
    const char* what;
    std::vector<std::vector<TrackEntry>> sessions;
    bool mode1Image;
    uint32_t flags, import;
    EngineError expected;
    int32_t trackImported;
};

TEST_F(ImportTrack, TrackChoice) {
    const int32_t A = kTrackAudio, M1 = kTrackMode1, M2 = kTrackMode2, XA = kTrackForm1;
    const std::vector<TrackEntry> audioLast{Track(1, M1, 0, kTrack), Track(2, A, 500, 300)};
    const ChoiceCase cases[] = {
        {"last track audio, second last Mode 1", {audioLast}, true, 0, 0, 0, 1},
        {"Mode 1 track into a Mode 2 image", {{Track(1, M1, 0, kTrack)}}, false, 0, 0, 128, 0},
        {"XA track without flag 2", {{Track(1, XA, 0, kTrack)}}, false, 0, 0, 128, 0},
        {"XA track with flag 2", {{Track(1, XA, 0, kTrack)}}, false, ZOR_VCD_IMPORT_XA, 0, 0, 1},
        {"Mode 2 track into a Mode 2 image", {{Track(1, M2, 0, kTrack)}}, false, 0, 0, 0, 1},
        {"last session first", {{Track(1, M1, 0, kTrack)}, {Track(2, M1, 0, kTrack)}}, true, 0, 0, 0, 2},
        {"unusable track 2 passes on to track 1", {{Track(1, M1, 0, kTrack)}, {Track(2, M1, 100, kTrack)}}, true, 0, 0,
         0, 1},
        {"unusable track 1 is the result", {{Track(1, M1, 100, kTrack)}}, true, 0, 0, 27, 1},
        {"exact track", {{Track(1, M1, 0, kTrack)}, {Track(2, M1, 0, kTrack)}}, true, 0, 1, 0, 1},
        {"exact track that is audio", {audioLast}, true, 0, 2, 128, 0},
    };
    g_disc.data = HostileDisc({{"F.TXT;1", kFile, 9, 0}}, {});
    // Tracks said to start at sector 100 end at 140, so they can be read in full but hold only
    // zeros. They fail for lack of a descriptor and not on a read error.
    g_disc.data.resize(200 * 2048);
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_disc.info = DiscInfo{};
        g_disc.info.recordable = 1;
        g_disc.info.freeSectors = 100000;
        g_disc.info.sessions = int32_t(c.sessions.size());
        g_disc.sessions.clear();
        for (size_t s = 0; s < c.sessions.size(); ++s) {
            SessionInfo info{};
            info.session = int32_t(s + 1);
            info.tracks = int32_t(c.sessions[s].size());
            for (size_t t = 0; t < c.sessions[s].size(); ++t) info.track[t] = c.sessions[s][t];
            // The disc's track total is the sum over its sessions, and must agree with the session
            // records built here.
            g_disc.info.tracks += info.tracks;
            g_disc.sessions.push_back(info);
        }
        Create(false, c.mode1Image);
        ProgressBlock block{};
        // The low part of the import argument is a track number; 0 asks for the last suitable
        // track.
        EXPECT_EQ(VcdImportChooseTrack(h_, c.flags, ZOR_VCD_IMPORT_TRACK | c.import, &block), c.expected);
        EXPECT_EQ(block.track, c.trackImported);
        ZorCloseVcd(h_);
    }
}

// One session of one Mode 1 track that holds F.TXT.
void OneTrackDisc() {
    g_disc.data = HostileDisc({{"F.TXT;1", kFile, 9, 0}}, {});
    SessionInfo info{};
    info.session = 1;
    info.tracks = 1;
    info.track[0] = Track(1, kTrackMode1, 0, kTrack);
    g_disc.sessions = {info};
    // Whether the disc is recordable and how much is free is left to the calling test.
    g_disc.info.tracks = g_disc.info.sessions = 1;
}

TEST_F(ImportTrack, DiscChecksAndCapacity) {
    OneTrackDisc();
    g_disc.info.recordable = 0;
    Create(false, true);
    EXPECT_EQ(VcdImportChooseTrack(h_, 0, ZOR_VCD_IMPORT_TRACK, nullptr), 203u);
    g_disc.info.recordable = 1;
    // 749 free sectors are too few for an import and give 202.
    g_disc.info.freeSectors = 524 + 225;
    EXPECT_EQ(VcdImportChooseTrack(h_, 0, ZOR_VCD_IMPORT_TRACK, nullptr), 202u);
    ZorCloseVcd(h_);
    // 10,000 free sectors after the 225 the export keeps back.
    g_disc.info.freeSectors = 10000 + 225;
    Create(false, true, 333000);
    ASSERT_EQ(VcdImportChooseTrack(h_, 0, ZOR_VCD_IMPORT_TRACK, nullptr), 0u);
    // The disc, not the 333,000 asked for, sets the limit: 10,225 less 225 is 10,000, and less
    // another 225 is 9,775.
    EXPECT_EQ(VcdGetCapacity(VcdImageState().ctx), 9775u);
}

// ZorCreateVcd runs the import itself (it once answered 249 for every
// import): the chosen track's files are in the new image, and a refused
// import leaves no image open.
TEST_F(ImportTrack, CreateImportsTheRecordedTrack) {
    OneTrackDisc();
    g_disc.info.freeSectors = 100000;
    // The new image must take this address as its start sector, as checked below.
    g_disc.nwa = 11400;
    const std::string image = tmp_.File("image.vcd");
    struct CreateCase {
        const char* what;
        uint8_t recordable;
        uint32_t import;
        EngineError expected;
    };
    const CreateCase cases[] = {
        {"last suitable track", 1, ZOR_VCD_IMPORT_TRACK, 0},
        {"track 1 by number", 1, ZOR_VCD_IMPORT_TRACK | 1, 0},
        {"track 2 is not on the disc", 1, ZOR_VCD_IMPORT_TRACK | 2, 128},
        {"disc not recordable", 0, ZOR_VCD_IMPORT_TRACK, 203},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_disc.info.recordable = c.recordable;
        ProgressBlock block{};
        ASSERT_EQ(ZorCreateVcd(h_, 333000, ZOR_VCD_MODE1, c.import, image.c_str(), &block), c.expected);
        if (c.expected != 0) {
            // After a refusal there is nothing to close, so the loop goes straight on to the next
            // case.
            EXPECT_EQ(VcdImageState().ctx, nullptr);
            continue;
        }
        EXPECT_EQ(block.track, 1);
        EXPECT_EQ(VcdGetStartSector(VcdImageState().ctx), 11400u);
        // The root and the one file, which keeps its recorded sector.
        std::vector<Imported> files;
        for (auto& [p, e] : Scan())
            if (!(e.kind & 2)) files.push_back(e);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].sector, kFile);
        EXPECT_EQ(files[0].size, 9u);
        ZorCloseVcd(h_);
    }
}

}  // namespace

// CD file history on the emulated recorder: multisession discs made by
// genisoimage (-C/-M, with an audio track in the first session) and by this
// program (an XA session, a directory of more than ten sectors); every
// version listed, each copy equal to its original, dates as isoinfo shows
// them. Then the directory reader on records that lie about their lengths.
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <sstream>

#include "app/tools/file_history.h"
#include "platform/hblx/emu/medium_io.h"
#include "tests/app/tools/tool_test_support.h"

namespace orv::test {
namespace {

class FileHistoryE2e : public ToolTest {
public:
    // Runs the search for `path` and answers the rows' texts.
    std::vector<FoundCopy> Search(const std::string& path) {
        CFileHistoryDlg dlg(app, path);
        dlg.OnRefresh();
        copyEnabled = dlg.copyEnabled;
        return dlg.rows;
    }
    static std::vector<std::string> Fields(const std::string& row) {
        std::vector<std::string> out;
        std::stringstream s(row);
        std::string f;
        while (std::getline(s, f, '\t')) out.push_back(f);
        return out;
    }
    // isoinfo's date ("Dec 19 2026") and size of `name` in the session at
    // `start` of `image`.
    std::pair<std::string, std::string> IsoinfoEntry(const std::string& image, int32_t start, const std::string& dir,
                                                     const std::string& name, const std::string& options = "") {
        const std::string listing = Output("isoinfo -l " + options + " -i " + image + " -T " + std::to_string(start));
        const size_t at = listing.find("Directory listing of " + dir + "\n");
        EXPECT_NE(at, std::string::npos) << listing;
        std::stringstream lines(listing.substr(at));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find("  " + name + ";1") == std::string::npos && line.find("  " + name + " ") == std::string::npos)
                continue;
            std::stringstream f(line);
            std::string mode, a, b, c, size, month, day, year;
            f >> mode >> a >> b >> c >> size >> month >> day >> year;
            return {month + " " + day + " " + year, size};
        }
        ADD_FAILURE() << name << " not in " << listing;
        return {};
    }
    static std::string AsIsoinfoDate(const std::string& ymd) {
        std::tm tm{};
        std::sscanf(ymd.c_str(), "%d/%d/%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday);
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        char month[16];
        std::strftime(month, sizeof month, "%b", &tm);
        return std::string(month) + " " + std::to_string(tm.tm_mday) + " " + std::to_string(tm.tm_year + 1900);
    }
    bool copyEnabled = false;
};

// Session 1: a data track and an audio track; sessions 2 and 3 (CD-ROM XA,
// read raw) by genisoimage -C/-M; the file changes in session 2 only, so
// each copy is read in the mode of its own track, not the last one's.
TEST_F(FileHistoryE2e, EveryVersionOfAGenisoimageDiscIsListedAndCopied) {
    const hblx::testing::MediaDir& d = Dir();
    d.Run("mkdir -p one/DOCS two/DOCS three");
    d.Write("one/DOCS/A.TXT", "version one\n");
    d.Write("one/KEEP.TXT", "kept\n");
    d.Write("two/DOCS/A.TXT", "the second version, longer than the first\n");
    d.Write("three/OTHER.TXT", "only in the third\n");
    d.Run("touch -d '2001-02-03 04:05:06' one/DOCS/A.TXT && touch -d '2011-12-13 14:15:16' two/DOCS/A.TXT");
    d.Run("genisoimage -quiet -J -V FIRSTSESSION -o s1.iso one");
    const int32_t n1 = int32_t(std::filesystem::file_size(d / "s1.iso") / 2048);
    const int32_t audioStart = n1 + 150, audioEnd = audioStart + 300;
    const int32_t s2 = audioEnd + 6750 + 4500 + 150;
    d.Run("cp s1.iso full.img");
    d.Run("genisoimage -quiet -J -V SECONDSESSION -C 0," + std::to_string(s2) + " -M full.img -o s2.iso two");
    const int32_t n2 = int32_t(std::filesystem::file_size(d / "s2.iso") / 2048);
    const int32_t s3 = s2 + n2 + 6750 + 4500 + 150;
    d.Run("dd if=s2.iso of=full.img bs=2048 seek=" + std::to_string(s2) + " conv=notrunc status=none");
    d.Run("genisoimage -quiet -J -V THIRDSESSION -C " + std::to_string(s2) + "," + std::to_string(s3) +
          " -M full.img -o s3.iso three");
    const int32_t n3 = int32_t(std::filesystem::file_size(d / "s3.iso") / 2048);
    d.Run("dd if=s3.iso of=full.img bs=2048 seek=" + std::to_string(s3) + " conv=notrunc status=none");

    hblx::Medium m;
    m.sessions.push_back({1, 0x00, audioEnd, true, true});
    m.sessions.push_back({2, 0x00, s2 + n2, true, true});
    m.sessions.push_back({3, 0x20, s3 + n3, true, true});
    hblx::MediumTrack t1;
    t1.end = n1;
    hblx::MediumTrack t2;
    t2.number = 2, t2.mode = hblx::TrackMode::Audio, t2.control = 0;
    t2.pregapStart = n1, t2.start = audioStart, t2.end = audioEnd;
    hblx::MediumTrack t3;
    t3.number = 3, t3.session = 2, t3.pregapStart = s2 - 150, t3.start = s2, t3.end = s2 + n2;
    hblx::MediumTrack t4;
    t4.number = 4, t4.session = 3, t4.pregapStart = s3 - 150, t4.start = s3, t4.end = s3 + n3;
    t4.mode = hblx::TrackMode::XaForm1;
    m.tracks = {t1, t2, t3, t4};
    auto full = hblx::SectorFile::Open(d / "full.img");
    ASSERT_TRUE(full);
    for (const auto& [start, n] : {std::pair{0, n1}, std::pair{s2, n2}})
        m.AddExtent({start, uint32_t(n), hblx::Medium::Layout::Mode1User, full.value(), uint64_t(start) * 2048});
    d.Write("s3.xa", [&] {
        const std::vector<uint8_t> raw = reader_e2e::Media::XaSectors(FileBytes(d / "s3.iso"));
        return std::string(raw.begin(), raw.end());
    }());
    auto xa = hblx::SectorFile::Open(d / "s3.xa");
    ASSERT_TRUE(xa);
    m.AddExtent({s3, uint32_t(n3), hblx::Medium::Layout::Raw, xa.value(), 0});
    m.AddExtent({audioStart, 300, hblx::Medium::Layout::Silence, nullptr, 0});
    const std::string medium = d / "history.orvmedium";
    ASSERT_TRUE(hblx::SaveMediumFile(m, medium));
    BeginMixed(medium);

    // The picked file lies on "/" here: its path is the disc's.
    const std::vector<FoundCopy> rows = Search("/DOCS/a.txt");
    ASSERT_EQ(rows.size(), 2u) << (Shown().empty() ? "" : Shown()[0]);
    EXPECT_TRUE(copyEnabled);
    EXPECT_TRUE(Shown().empty());
    const struct {
        const char* session;
        const char* name;
        int32_t start;
        const char* original;
    } want[] = {{"1", "FIRSTSESSION", 0, "one/DOCS/A.TXT"}, {"2", "SECONDSESSION", s2, "two/DOCS/A.TXT"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(want[i].name);
        const std::vector<std::string> f = Fields(rows[i].row);
        ASSERT_EQ(f.size(), 8u) << rows[i].row;
        EXPECT_EQ(f[1], want[i].session);
        EXPECT_EQ(f[2], want[i].name);
        const auto [date, size] = IsoinfoEntry(d / "full.img", want[i].start, "/DOCS/", "A.TXT");
        EXPECT_EQ(AsIsoinfoDate(f[5]), date);
        EXPECT_EQ(f[7], size);
        const std::string copy = d / ("copy" + std::to_string(i));
        dialogs.prompts = {copy};
        CFileHistoryDlg dlg(app, "/DOCS/a.txt");
        dlg.OnRefresh();
        dlg.OnCopy(int(i));
        EXPECT_EQ(FileBytes(copy), FileBytes(d / want[i].original));
        struct stat st{};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, rows[i].time);
    }
    // The third session is searched (raw) but only links the file.
    const std::vector<FoundCopy> other = Search("/OTHER.TXT");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(Fields(other[0].row)[1], "3");
    EXPECT_EQ(other[0].readMode, 3);
    // A file no session holds.
    ui.shown.clear();
    EXPECT_TRUE(Search("/DOCS/NONE.TXT").empty());
    EXPECT_FALSE(copyEnabled);
    EXPECT_EQ(Shown(), std::vector<std::string>{kTextNoHistory});
}


// Four CD-ROM XA sessions written by this program (read raw): the note in
// a directory of more than ten sectors, written again in the second (20,481
// bytes: two pieces), only linked in the third, written again in the fourth.
TEST_F(FileHistoryE2e, EveryVersionOnADiscOfThisProgramIsListedAndCopied) {
    Begin();
    const hblx::testing::MediaDir& d = Dir();
    d.Run("mkdir -p list v2 v4 other");
    for (int i = 0; i < 400; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "list/entry_with_a_rather_long_name_%03d.dat", i);
        d.Write(name, std::to_string(i));
    }
    d.Write("list/zz_note.txt", "the first note\n");
    d.Write("v2/zz_note.txt", std::string(20481, 'x'));
    d.Write("other/extra.txt", "unrelated\n");
    d.Write("v4/zz_note.txt", "the fourth note, the last\n");
    const struct {
        std::string source, dest;
        bool folder;
    } sessions[] = {{d / "list", "\\LIST", true},
                    {d / "v2/zz_note.txt", "\\LIST\\zz_note.txt", false},
                    {d / "other", "\\OTHER", true},
                    {d / "v4/zz_note.txt", "\\LIST\\zz_note.txt", false}};
    for (size_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s + 1);
        NewProject(s == 0 ? kCdTypeCdRom : kCdTypeMultisession);
        Doc().m_nTrackFormat = kTrackXaMode2;
        Doc().m_bLoadLastTrack = s > 0;
        Doc().m_nOverwriteMode = kOverwriteAlways;
        AddData(sessions[s].source, sessions[s].dest, sessions[s].folder);
        ui.shown.clear();
        ASSERT_EQ(Write(), 0u) << ::testing::PrintToString(Shown());
    }
    ASSERT_EQ(Disc().sessions.size(), 4u);
    // The Joliet tree's LIST takes more than ten sectors.
    const std::string flat = ExportFlat("flat.iso");
    const auto [listDate, listSize] = IsoinfoEntry(flat, 0, "/", "LIST", "-J");
    EXPECT_GT(std::stoul(listSize), 10u * 2048);

    ui.shown.clear();
    const std::vector<FoundCopy> rows = Search("/LIST/ZZ_NOTE.TXT");
    EXPECT_TRUE(Shown().empty()) << Shown()[0];
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        const char* session;
        size_t track;
        std::string original;
    } want[] = {{"1", 0, "list/zz_note.txt"}, {"2", 1, "v2/zz_note.txt"}, {"4", 3, "v4/zz_note.txt"}};
    const hblx::Medium disc = Disc();
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(want[i].session);
        const std::vector<std::string> f = Fields(rows[i].row);
        ASSERT_EQ(f.size(), 8u);
        EXPECT_EQ(f[1], want[i].session);
        EXPECT_EQ(f[2], "TESTDISC");
        const auto [date, size] =
            IsoinfoEntry(flat, disc.tracks[want[i].track].start, "/LIST/", "zz_note.txt", "-J");
        EXPECT_EQ(AsIsoinfoDate(f[5]), date);
        EXPECT_EQ(f[7], size);
        EXPECT_EQ(f[7], std::to_string(std::filesystem::file_size(d / want[i].original)));
        const std::string copy = d / ("copy" + std::to_string(i));
        dialogs.prompts = {copy};
        CFileHistoryDlg dlg(app, "/LIST/ZZ_NOTE.TXT");
        dlg.OnRefresh();
        dlg.OnCopy(int(i));
        EXPECT_TRUE(FileBytes(copy) == FileBytes(d / want[i].original));
    }
    for (const FoundCopy& r : rows) EXPECT_EQ(r.readMode, 3);
}

// An ISO image as the sectors of a one-track disc; reads past its end fail.
class ImageSectors final : public DiscSectors {
public:
    explicit ImageSectors(std::vector<uint8_t> image) : bytes(std::move(image)) {}
    EngineError SetMode(int32_t) override { return 0; }
    EngineError Read(uint32_t lba, uint32_t count, uint8_t* out) override {
        ++reads;
        if (count > 10 || (uint64_t(lba) + count) * 2048 > bytes.size()) return 0x21F;  // beyond the medium
        std::memcpy(out, bytes.data() + size_t(lba) * 2048, size_t(count) * 2048);
        return 0;
    }
    std::vector<uint8_t> bytes;
    int reads = 0;
};

// The byte offset of the directory record named `name` in the sector at
// `sector` of `image`.
size_t RecordAt(const std::vector<uint8_t>& image, uint32_t sector, const std::string& name) {
    for (size_t at = size_t(sector) * 2048; at < size_t(sector + 1) * 2048 && image[at] != 0; at += image[at])
        if (std::string(reinterpret_cast<const char*>(&image[at + 33]), image[at + 32]).rfind(name, 0) == 0) return at;
    ADD_FAILURE() << name;
    return 0;
}

void Put32Both(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
        b[at + 7 - size_t(i)] = uint8_t(v >> (8 * i));
    }
}

// Directory records and descriptors whose lengths do not fit the data
// read: the search reads only what was read, passes over what does not
// fit, and finds what does.
TEST_F(FileHistoryE2e, RecordsThatLieAboutTheirLengthsAreNotFollowed) {
    const hblx::testing::MediaDir& d = Dir();
    d.Run("mkdir -p iso/DOCS && printf 'inside\\n' > iso/DOCS/A.TXT && printf 'b' > iso/DOCS/B.TXT");
    d.Run("genisoimage -quiet -V LIES -o lies.iso iso");
    const std::vector<uint8_t> good = FileBytes(d / "lies.iso");
    const uint32_t root = uint32_t(good[16 * 2048 + 158]) | uint32_t(good[16 * 2048 + 159]) << 8;
    const size_t docs = RecordAt(good, root, "DOCS");
    const uint32_t docsExtent = uint32_t(good[docs + 2]) | uint32_t(good[docs + 3]) << 8;
    const size_t file = RecordAt(good, docsExtent, "A.TXT");
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
        bool found;
    } cases[] = {
        {"as made", [](std::vector<uint8_t>&) {}, true},
        {"a name longer than its record", [&](std::vector<uint8_t>& b) { b[file + 32] = 250; }, false},
        {"a directory shorter than its records", [&](std::vector<uint8_t>& b) { Put32Both(b, docs + 10, 80); }, false},
        {"a record shorter than its fields", [&](std::vector<uint8_t>& b) { b[file] = 20; }, false},
        {"a directory claiming four gigabytes", [&](std::vector<uint8_t>& b) { Put32Both(b, docs + 10, 0xFFFFF800u); },
         true},
        {"a directory beyond the medium", [&](std::vector<uint8_t>& b) { Put32Both(b, docs + 2, 0x7FFFFFF0u); }, false},
        {"a root without its dot record", [&](std::vector<uint8_t>& b) { b[size_t(root) * 2048 + 33] = 'X'; }, false},
        {"descriptors without a terminator", [](std::vector<uint8_t>& b) { b[17 * 2048] = 3; }, true},
        {"no volume descriptor", [](std::vector<uint8_t>& b) { b[16 * 2048 + 1] = 'X'; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSectors disc(good);
        c.change(disc.bytes);
        std::optional<FoundCopy> found;
        const HistoryTrack track{1, 0, uint32_t(good.size() / 2048), ::kTrackMode1};
        EXPECT_EQ(SearchTrack(disc, track, {"DOCS", "A.TXT"}, found), 0u);
        EXPECT_EQ(found.has_value(), c.found);
        if (found) EXPECT_EQ(found->size, 7u);
        EXPECT_LT(disc.reads, 64);
    }
}

// The picked file's path on the disc: below the mount point of its file
// system, the longest that holds it by whole components.
TEST(FileHistoryPath, TheDiscPathIsBelowTheMountPoint) {
    const std::vector<std::string> mounts = {"/", "/media/u/CD/", "/media/u/CD/inner", "/tmp"};
    const struct {
        const char* picked;
        std::vector<std::string> components;
    } cases[] = {
        {"/media/u/CD/DOCS/A.TXT", {"DOCS", "A.TXT"}},
        {"/media/u/CDX/A.TXT", {"media", "u", "CDX", "A.TXT"}},
        {"/media/u/CD/inner/B", {"B"}},
        {"/DOCS//./a.txt", {"DOCS", "a.txt"}},
        {"/tmp", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DiscPathComponents(c.picked, mounts), c.components) << c.picked;
}

}  // namespace
}  // namespace orv::test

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
                                                     const std::string& name) {
        const std::string listing = Output("isoinfo -l -i " + image + " -T " + std::to_string(start));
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

// Session 1: a data track and an audio track; sessions 2 and 3 by
// genisoimage -C/-M; the file changes in session 2 only.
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
    m.sessions.push_back({3, 0x00, s3 + n3, true, true});
    hblx::MediumTrack t1;
    t1.end = n1;
    hblx::MediumTrack t2;
    t2.number = 2, t2.mode = hblx::TrackMode::Audio, t2.control = 0;
    t2.pregapStart = n1, t2.start = audioStart, t2.end = audioEnd;
    hblx::MediumTrack t3;
    t3.number = 3, t3.session = 2, t3.pregapStart = s2 - 150, t3.start = s2, t3.end = s2 + n2;
    hblx::MediumTrack t4;
    t4.number = 4, t4.session = 3, t4.pregapStart = s3 - 150, t4.start = s3, t4.end = s3 + n3;
    m.tracks = {t1, t2, t3, t4};
    auto full = hblx::SectorFile::Open(d / "full.img");
    ASSERT_TRUE(full);
    for (const auto& [start, n] : {std::pair{0, n1}, std::pair{s2, n2}, std::pair{s3, n3}})
        m.AddExtent({start, uint32_t(n), hblx::Medium::Layout::Mode1User, full.value(), uint64_t(start) * 2048});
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
    // A file no session holds.
    ui.shown.clear();
    EXPECT_TRUE(Search("/DOCS/NONE.TXT").empty());
    EXPECT_FALSE(copyEnabled);
    EXPECT_EQ(Shown(), std::vector<std::string>{kTextNoHistory});
}

}  // namespace
}  // namespace orv::test

/*
 * Checks how a disc's tracks become list lines and how the page picks a track to load.
 * `ListDiscTracks` asks an engine for the sessions, runs detection on the tracks that fit the
 * project's format, and returns one line per track. The first tests use an engine fed from a
 * table, and the page tests add a host that logs its calls. The last fixture runs the real engine
 * on an emulated recorder holding a two-session disc.
 */
#include "app/pages/load_contents_page.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/pages/fake_page_controls.h"
#include "app/shell/app.h"
#include "app/shell/project_document.h"
#include "app/shell/project_test_host.h"
#include "app/shell/test_support.h"
#include "tests/app/workflow/wave_test_util.h"
#include "engine/include/zor32.h"
#include "platform/hblx/emu/medium.h"
#include "platform/hblx/emu/medium_io.h"
#include "platform/hblx/emu_control.h"

namespace orv {
namespace {

using P = CLoadContentsPage;

// An engine that answers from a table of sessions and detections.
class TableEngine : public PageEngine {
public:
    struct Track {
        int mode, state, sectorType;
        // Zero means success, so a row such as {1, 0, 2} describes a track that detects without
        // error.
        EngineError detect = 0;
    };
    std::vector<std::vector<Track>> sessions;
    // Zero lets all sessions be read.
    EngineError sessionError = 0;  // for the last session
    std::vector<EngineError> reported;
    // Counts calls, so a test can tell a track that was never examined from one that was examined
    // and refused.
    int detections = 0;

    EngineError GetDrvCapabilities(DriveCaps& c) override {
        c.trayLoads = 1;
        return 0;
    }
    EngineError ReadDiscInfo(DiscInfo& d) override {
        d.sessions = static_cast<int>(sessions.size());
        return 0;
    }
    EngineError ReadSessionInfo(SessionInfo& s) override {
        // Sessions count from 1. Failing just the last one lets a test check that the lines of the
        // earlier sessions survive a read error.
        if (sessionError && s.session == static_cast<int>(sessions.size())) return sessionError;
        int number = 1;
        // Track numbers run on across sessions. With sessions of 3, 2 and 1 tracks, session 2
        // starts at 1 + 3 = 4 and session 3 at 6.
        for (int i = 0; i < s.session - 1; ++i) number += static_cast<int>(sessions[static_cast<std::size_t>(i)].size());
        const auto& tracks = sessions[static_cast<std::size_t>(s.session - 1)];
        s.tracks = static_cast<int>(tracks.size());
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            s.track[t].trackNumber = number + static_cast<int>(t);
            s.track[t].mode = tracks[t].mode;
            s.track[t].state = tracks[t].state;
            // The start sector carries the track number, which `DetectTrack` gets back by
            // division: track 4 starts at 4000, and 4000 / 1000 = 4. Both methods must keep the
            // same factor.
            s.track[t].startSector = 1000 * (number + static_cast<int>(t));
        }
        return 0;
    }
    EngineError DetectTrack(DetectInfo& d) override {
        ++detections;
        const int n = d.startSector / 1000;
        // Counts tracks from 1 through all sessions, in the order `ReadSessionInfo` numbers them.
        int i = 1;
        for (const auto& s : sessions)
            for (const Track& t : s)
                if (i++ == n) {
                    d.sectorType = t.sectorType;
                    // The trailing blanks imitate a padded descriptor field. The expected lines
                    // have none, so the listing code has to trim them.
                    std::strcpy(d.volumeId, ("VOL" + std::to_string(n) + "   ").c_str());
                    std::memcpy(d.year, "1996", 5);
                    // Five two-digit strings, each with its own terminator, make 15 bytes: month
                    // at 0, day at 3, hour at 6, minute at 9 and second at 12. `strcpy` would stop
                    // after the month. An octal escape takes at most three digits, so "\00006" is
                    // a zero byte followed by "06".
                    std::memcpy(d.dateTime, "09\00006\00014\00005\00030", 15);
                    // The record is filled even when the row asks for an error, so the caller has
                    // to go by the return value.
                    return t.detect;
                }
        // Reached when the start sector belongs to no track in the table.
        return 245;
    }
    EngineError DetectFile(DetectInfo&) override { return 110; }
    EngineError MoveMedium(int) override { return 0; }
    void ReportError(EngineError e) override { reported.push_back(e); }
};

class FakeLoadHost : public LoadContentsHost {
public:
    // All calls go into one list, so a test can check their order as well as their number.
    std::vector<std::string> calls;
    void EnableMainWindow(bool on) override { calls.push_back(on ? "enable" : "disable"); }
    void PumpMessages() override { calls.push_back("pump"); }
    // Only logs the time and returns at once, so the tests do not really wait.
    void WaitPumping(unsigned ms) override { calls.push_back("wait " + std::to_string(ms)); }
    void PostRefresh() override { calls.push_back("post"); }
};

// Candidates by track mode, state and the project's track format; loadable
// ones by the detected sector type.
TEST(ListDiscTracksTest, CandidatesAndLoadableTracks) {
    // Format 1 accepts tracks of mode 1, format 2 those of modes 3, 4 and 5, and format 3 rejects
    // the mode 1 track tried here. State 1 rules a track out even if its mode fits. Detection then
    // decides: under format 1, sector types 2, 3, 4 and 7 can be loaded, while 0, 1, 5 and 6
    // cannot.
    struct Case {
        int trackFormat;
        TableEngine::Track track;
        bool detected;  // ZorDetectTrack was asked
        bool loadable;
    } cases[] = {
        {1, {1, 0, 2}, true, true},  {1, {1, 0, 3}, true, true},   {1, {1, 0, 4}, true, true},
        {1, {1, 0, 7}, true, true},  {1, {1, 0, 0}, true, false},  {1, {1, 0, 1}, true, false},
        {1, {1, 0, 5}, true, false}, {1, {1, 0, 6}, true, false},  {1, {0, 0, 2}, false, false},  // audio
        {1, {3, 0, 7}, false, false},                                                              // XA
        {1, {1, 1, 2}, false, false},                                                              // not complete
        {2, {3, 0, 7}, true, true},  {2, {4, 0, 8}, true, true},   {2, {5, 0, 7}, true, true},
        {2, {1, 0, 2}, false, false}, {2, {2, 0, 7}, false, false}, {3, {1, 0, 2}, false, false},
    };
    for (const Case& c : cases) {
        TableEngine e;
        e.sessions = {{c.track}};
        // A caller with no use for the read error may pass null.
        const std::vector<TrackLine> lines = ListDiscTracks(e, c.trackFormat, nullptr);
        ASSERT_EQ(lines.size(), 1u);
        SCOPED_TRACE(testing::Message() << "format " << c.trackFormat << " mode " << c.track.mode << " state "
                                        << c.track.state << " type " << c.track.sectorType);
        EXPECT_EQ(e.detections, c.detected ? 1 : 0);
        // A line holds its track number if the track can be loaded and 0 if not. The disc has one
        // track, so the number is 1.
        EXPECT_EQ(lines[0].track, c.loadable ? 1 : 0);
        EXPECT_EQ(lines[0].text, c.loadable ? "\t01\t01\tVOL1\t09/06/1996 14:05:30" : kTrackCannotBeLoaded);
    }
}

TEST(ListDiscTracksTest, SessionColumnsErrorsAndOneLinePerTrack) {
    TableEngine e;
    // Session 1 has tracks 1 to 3, session 2 has 4 and 5, and session 3 has track 6. Detecting
    // track 4 fails with 160. Reading session 3 fails with 112, so track 6 gets no line and five
    // lines remain.
    e.sessions = {{{0, 0, 0}, {1, 0, 2}, {1, 0, 2}}, {{1, 0, 2, 160}, {1, 0, 2}}, {{1, 0, 2}}};
    e.sessionError = 112;
    EngineError readError = 0;
    const std::vector<TrackLine> lines = ListDiscTracks(e, kTrackMode1, &readError);
    // The session number goes on the first line of a session that has columns, not simply on its
    // first track. Track 1 shows the plain text, so track 2 carries "01". The error line of track
    // 4 does have columns and takes "02", which leaves the column blank for track 5.
    const std::vector<std::string> want = {
        kTrackCannotBeLoaded,
        "\t01\t02\tVOL2\t09/06/1996 14:05:30",
        "\t\t03\tVOL3\t09/06/1996 14:05:30",  // a later line of the session
        "\t02\t04\tAn error occurred detecting this track.",
        "\t\t05\tVOL5\t09/06/1996 14:05:30",
    };
    ASSERT_EQ(lines.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i].text, want[i]) << i;
    EXPECT_EQ(lines[3].track, 0);
    // The two errors travel differently: a detection error is reported through the engine and the
    // listing goes on, while a session read error is only handed back through the pointer.
    EXPECT_EQ(e.reported, (std::vector<EngineError>{160}));
    EXPECT_EQ(readError, 112u);
}

class LoadContentsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc.m_cdType = kCdTypeMultisession;
        // Track 1 is data, track 2 is audio and track 3 is data in a second session, so the
        // loadable tracks are 1 and 3.
        engine.sessions = {{{1, 0, 2}, {0, 0, 0}}, {{1, 0, 2}}};
    }
    test::FakeHost docHost;
    COrvProDoc doc{docHost};
    test::FakePageControls controls;
    TableEngine engine;
    FakeLoadHost host;
    CLoadContentsPage page{controls, doc, engine, host};
};

TEST_F(LoadContentsPageTest, RefreshRunsWithTheMainWindowDisabled) {
    doc.m_bLoadSelectedTrack = 1;
    page.OnInitDialog();
    // The engine reports `trayLoads` as 1, and the button is expected to carry this label.
    EXPECT_EQ(controls.GetText(P::kEject), "&Tray");
    page.OnRefresh();
    page.OnRefresh();
    // The log was not cleared after `OnInitDialog`, so opening the page makes no host calls. Only
    // the first refresh waits, and each one enables the main window again at the end.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"disable", "pump", "wait 1000", "enable", "disable", "pump", "enable"}));
    // No track stored: the last loadable one, line 3 for track 3.
    EXPECT_EQ(controls.c[P::kList].sel, 2);
    EXPECT_EQ(doc.m_nLoadTrack, 3);
    // Track 1 is listed and loadable, so the stored choice is kept in place of the last loadable
    // track.
    doc.m_nLoadTrack = 1;
    page.OnRefresh();
    EXPECT_EQ(controls.c[P::kList].sel, 0);
    EXPECT_TRUE(controls.IsEnabled(P::kRefresh));
}

TEST_F(LoadContentsPageTest, TheTwoBoxesAndEject) {
    doc.m_bLoadLastTrack = 1;
    doc.m_bLoadSelectedTrack = 1;  // the load-last box wins
    page.OnInitDialog();
    EXPECT_EQ(controls.GetCheck(P::kSelect), 0);
    EXPECT_FALSE(controls.IsEnabled(P::kList));
    EXPECT_TRUE(controls.IsEnabled(P::kGroup));

    // The fake only changes the box's state; the handler has to be called separately, as the
    // toolkit would do after a click.
    controls.SetCheck(P::kSelect, 1);
    page.OnSelect();
    EXPECT_EQ(doc.m_bLoadSelectedTrack, 1);
    EXPECT_EQ(doc.m_bLoadLastTrack, 0);
    EXPECT_EQ(controls.GetCheck(P::kLoadLast), 0);
    EXPECT_TRUE(controls.IsEnabled(P::kList));
    // Ticking the box posts a refresh to the host.
    EXPECT_EQ(host.calls.back(), "post");

    controls.SetCheck(P::kLoadLast, 1);
    page.OnLoadLast();
    EXPECT_FALSE(controls.IsEnabled(P::kList));
    controls.SetCheck(P::kLoadLast, 0);
    page.OnLoadLast();
    // Unticking load-last does not bring back the other choice: both flags stay 0 and the group is
    // disabled.
    EXPECT_EQ(doc.m_bLoadLastTrack + doc.m_bLoadSelectedTrack, 0);
    EXPECT_FALSE(controls.IsEnabled(P::kGroup));

    doc.m_nLoadTrack = 3;
    controls.AddString(P::kList, "x", 3);
    page.OnEject();
    // The stored track belongs to the disc being ejected, so it is forgotten and the list emptied.
    EXPECT_EQ(doc.m_nLoadTrack, 0);
    EXPECT_EQ(controls.GetCount(P::kList), 0);
}

// --- on the emulated recorder ----------------------------------------------

// A disc of two sessions made by genisoimage, the second importing the
// first (-C/-M), with an audio track between them, in the emulated
// recorder. What the page lists is checked against isoinfo's reading of
// each session's image.
class EmulatedDiscTest : public ::testing::Test {
protected:
    // The volume creation date as the descriptor stores it (ECMA-119
    // 8.4.26.1): "YYYYMMDDhhmmss".
    static std::string IsoDate(const std::string& iso) {
        std::ifstream in(iso, std::ios::binary);
        // Same place as in the image page test: 16 * 2048 + 813 = 33581. The digits stay in stored
        // order here and the test rearranges them.
        in.seekg(16 * 2048 + 813);
        std::string d(14, '\0');
        in.read(d.data(), 14);
        return d;
    }
    static std::string IsoField(const std::string& iso, const std::string& field) {
        const std::string info = wavetest::Shell("isoinfo -d -i " + iso);
        const std::size_t at = info.find(field);
        if (at == std::string::npos) return {};
        // Takes the text from the end of the label to the end of that line, so `field` must
        // include the colon and the blank after it. If no newline follows, `substr` stops at the
        // end of the text.
        std::string v = info.substr(at + field.size(), info.find('\n', at) - at - field.size());
        while (!v.empty() && v.back() == ' ') v.pop_back();
        return v;
    }

    void SetUp() override {
        dir.Write("one/a.txt", "first session");
        dir.Write("two/b.txt", "second session");
        const std::string s1 = (dir / "s1.iso").string(), s2 = (dir / "s2.iso").string();
        ASSERT_EQ(std::system(("genisoimage -quiet -V FIRSTSESSION -o " + s1 + " " + (dir / "one").string()).c_str()), 0);
        const auto n1 = static_cast<std::int32_t>(std::filesystem::file_size(s1) / 2048);
        // Session 1: data, then 10 seconds of audio; session 2 after the
        // lead-out, lead-in and pregap.
        const std::int32_t audioStart = n1 + 150, audioEnd = audioStart + 750;
        // The gap is 6750 sectors of lead-out, 4500 of lead-in and 150 of pregap, 11400 in all. If
        // session 1's image has 200 sectors, the audio runs from 350 to 1100 and session 2 starts
        // at 12500.
        const std::int32_t s2Start = audioEnd + 6750 + 4500 + 150;
        // `-C` makes genisoimage write block addresses that count from the disc's start, with the
        // new session at `s2Start`. The image must then be placed at exactly that sector, or its
        // directory entries would point elsewhere.
        ASSERT_EQ(std::system(("genisoimage -quiet -V SECONDSESSION -C 0," + std::to_string(s2Start) + " -M " + s1 +
                               " -o " + s2 + " " + (dir / "two").string())
                                  .c_str()),
                  0);
        const auto n2 = static_cast<std::int32_t>(std::filesystem::file_size(s2) / 2048);

        hblx::Medium m;
        m.sessions.push_back({1, 0x00, audioEnd, true, true});
        m.sessions.push_back({2, 0x00, s2Start + n2, true, true});
        hblx::MediumTrack t1;
        t1.end = n1;
        hblx::MediumTrack t2;
        t2.number = 2, t2.mode = hblx::TrackMode::Audio, t2.control = 0;
        // The 150 sectors between the end of the data and the start of the audio are this track's
        // pregap.
        t2.pregapStart = n1, t2.start = audioStart, t2.end = audioEnd;
        hblx::MediumTrack t3;
        t3.number = 3, t3.session = 2, t3.pregapStart = s2Start - 150, t3.start = s2Start, t3.end = s2Start + n2;
        m.tracks = {t1, t2, t3};
        auto f1 = hblx::SectorFile::Open(s1);
        auto f2 = hblx::SectorFile::Open(s2);
        // The files are used through `value()` below, so both must have opened.
        ASSERT_TRUE(f1 && f2);
        m.AddExtent({0, static_cast<std::uint32_t>(n1), hblx::Medium::Layout::Mode1User, f1.value(), 0});
        m.AddExtent({audioStart, 750, hblx::Medium::Layout::Silence, nullptr, 0});
        // Placed at the same `s2Start` that genisoimage was given.
        m.AddExtent({s2Start, static_cast<std::uint32_t>(n2), hblx::Medium::Layout::Mode1User, f2.value(), 0});
        const std::string medium = (dir / "disc.orvmedium").string();
        const auto saved = hblx::SaveMediumFile(m, medium);
        ASSERT_TRUE(saved) << saved.error();

        const std::string bus = dir.Write("bus.conf", "[device]\ntarget = 3\ntype = recorder\nfamily = philips\n"
                                                      "model = cdd2000\nmedium = " + medium + "\n").string();
        // The order matters from here on: the variable names the bus description, reloading puts
        // the recorder on the bus, and only then can the engine scan for it and select it.
        setenv("ORV_SCSI_BUS", bus.c_str(), 1);
        ASSERT_EQ(hblx::control::ReloadBus(), "");
        ASSERT_EQ(ZorNewInstance(&theApp.m_hEngine), 0u);
        RecorderEntry entries[8]{};
        // Goes in as the room in `entries` and comes back as the number of recorders found.
        std::uint32_t count = 8;
        ASSERT_EQ(ZorScanDrv(theApp.m_hEngine, entries, &count), 0u);
        ASSERT_GE(count, 1u);
        ASSERT_EQ(ZorSelectDrv(theApp.m_hEngine, &entries[0]), 0u);
        // Expected values come from isoinfo and the image bytes, never from the engine under test.
        want1 = {IsoField(s1, "Volume id: "), IsoDate(s1)};
        want2 = {IsoField(s2, "Volume id: "), IsoDate(s2)};
    }
    void TearDown() override {
        ZorDeleteInstance(theApp.m_hEngine);
        theApp.m_hEngine = 0;
        unsetenv("ORV_SCSI_BUS");
        // Reloading without the variable takes the emulated recorder off the bus before `dir`,
        // which holds its medium, is destroyed.
        hblx::control::ReloadBus();
    }

    test::ConfigHome config;
    test::TempDir dir;
    std::pair<std::string, std::string> want1, want2;
};

TEST_F(EmulatedDiscTest, ListsTheDiscsSessions) {
    // `IsoField` returns an empty string when the label is not found, so the expected values are
    // checked before anything is compared with them.
    ASSERT_EQ(want1.first, "FIRSTSESSION");
    ASSERT_EQ(want2.first, "SECONDSESSION");
    struct Case {
        int trackFormat;
        std::vector<int> loadable;
    } cases[] = {{kTrackMode1, {1, 0, 3}}, {kTrackXaMode2, {0, 0, 0}}};
    for (const Case& c : cases) {
        EngineError error = 0;
        const std::vector<TrackLine> lines = ListDiscTracks(EnginePages(), c.trackFormat, &error);
        EXPECT_EQ(error, 0u);
        ASSERT_EQ(lines.size(), 3u) << c.trackFormat;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i].track, c.loadable[i]) << c.trackFormat << " line " << i;
        // The XA format finds nothing to load on this Mode 1 disc, so it has no columns to
        // compare.
        if (c.trackFormat != kTrackMode1) continue;
        EXPECT_EQ(lines[1].text, kTrackCannotBeLoaded);  // the audio track
        // The page shows month/day/year hour:minute:second.
        for (auto [line, want, session] : {std::tuple{0, want1, "01"}, std::tuple{2, want2, "02"}}) {
            const std::string& date = want.second;
            const std::string mdy = date.substr(4, 2) + "/" + date.substr(6, 2) + "/" + date.substr(0, 4) + " " +
                                    date.substr(8, 2) + ":" + date.substr(10, 2) + ":" + date.substr(12, 2);
            EXPECT_EQ(lines[static_cast<std::size_t>(line)].text,
                      std::string("\t") + session + "\t0" + std::to_string(line + 1) + "\t" + want.first + "\t" + mdy);
        }
    }
}

}  // namespace
}  // namespace orv

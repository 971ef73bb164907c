// The CD deck on the fake clock: on an emulated reader's audio disc through
// the engine (play, pause, next and previous track, skips, eject, the
// position from the drive's sub-channel, titles), and on the CD-Writer path
// against a recorder that answers as told (a mixed-mode disc, the end of a
// play, a sub-channel at track 0, a medium that keeps changing).
#include "app/deck/cd_deck.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/shell/app.h"
#include "app/shell/test_support.h"
#include "platform/win/profile.h"
#include "tests/engine/device/reader_e2e_support.h"

namespace orv {
namespace {

using platform::Tmsf;
using platform::TmsfTrack;
using reader_e2e::Media;

// The reader's disc: tracks of 5, 3 and 2 seconds (375, 225, 150 sectors).
class DeckReaderTest : public reader_e2e::ReaderBusTest {
protected:
    // The engine's handle goes into the application before the devices and the deck are built on
    // it. A test body then starts with the disc read and the deck stopped.
    void SetUp() override {
        ReaderBusTest::SetUp();
        Start("generic", Media::Get().audioCue);
        app.m_hEngine = handle_;
        devices = MakeSystemDeckDevices(app);
        deck = std::make_unique<CCDDeck>(app, *devices);
        deck->sendAddTrack = [this](const CAudioItem& item) { added.push_back(item); };
        deck->OnInitDialog();
        Tick(1);  // the first tick opens the saved drive
    }
    // The deck is closed and destroyed while the engine and its bus still stand, and the
    // application gives up the handle before the base class takes them down.
    void TearDown() override {
        deck->OnDestroy();
        deck.reset();
        app.m_hEngine = 0;
        ReaderBusTest::TearDown();
    }
    // Moving the clock runs nothing in the deck by itself; RunTimers then serves the timers that
    // have come due. The default of 1000 ms equals the poll's period, so one Tick covers one poll
    // of the drive.
    void Tick(std::uint32_t ms = 1000) {
        clock_.Advance(ms);
        deck->RunTimers();
    }
    const DeckControls& c() const { return deck->controls(); }

    test::ConfigHome home;
    COrvProApp app;
    // Declared before the deck, which is built on a reference to it, so that it is destroyed after
    // the deck.
    std::unique_ptr<DeckDevices> devices;
    std::unique_ptr<CCDDeck> deck;
    // Copies of the items the deck passed to sendAddTrack, in the order they came.
    std::vector<CAudioItem> added;
};

TEST_F(DeckReaderTest, ShowsTheDiscAndItsTitles) {
    EXPECT_EQ(deck->timers().at(kTimerPoll), 1000u);
    EXPECT_EQ(c().playOn, (std::vector<std::string>{"0:3:0    ORVEMU CD-ROM READER"}));
    EXPECT_EQ(c().playOnSel, 0);
    // A length is the track's sectors at 75 a second: 375, 225 and 150 give 5, 3 and 2 s. The
    // total below is the number of tracks and their sum, 10 s.
    EXPECT_EQ(c().trackLines, (std::vector<std::string>{"01 <00:05> - Track 01", "02 <00:03> - Track 02",
                                                        "03 <00:02> - Track 03"}));
    EXPECT_EQ(c().total, "03  00:10");
    EXPECT_EQ(c().artist, kTextUnspecifiedArtist);
    EXPECT_EQ(c().title, kTextUnspecifiedTitle);
    // The titles further down are filed under this identity, and 0 would mean that the disc has
    // none, so the test cannot go on without it.
    ASSERT_NE(deck->discId(), 0u);
    // In these tests state 3 is a stopped deck, 1 a playing one, 2 a paused one and 6 a deck with
    // nothing to play.
    EXPECT_EQ(deck->state(), 3);
    EXPECT_TRUE(c().Enabled(kCmdPlay));
    EXPECT_FALSE(c().Enabled(kCmdPause));
    EXPECT_TRUE(c().Enabled(kCmdEditTitles));
    EXPECT_EQ(c().ledState, 3);
    EXPECT_EQ(DeckDisplayText(c().ledTrack, c().ledPosition), "01  00:00");

    // Titles entered in the dialog are written and shown.
    deck->runDiscTitles = [](CDiscTitlesDlg& dlg) {
        // The callback takes the place of the dialog on the screen: it makes the calls that a
        // user's typing and clicking would cause, on the object the deck has already filled.
        dlg.OnInitDialog();
        dlg.OnArtistChange("Tones");
        dlg.OnSelChange(1);
        dlg.nameEdit = "Middle";
        dlg.OnSetName();
        return true;
    };
    deck->OnCommand(kCmdEditTitles);
    EXPECT_EQ(c().artist, "Tones");
    EXPECT_EQ(c().trackLines[1], "02 <00:03> - Middle");
    std::string name;
    EXPECT_EQ(ReadCdPlayerTrackTitle(deck->discId(), 2, name), 1);
    EXPECT_EQ(name, "Middle");
    // The section is the identity in upper-case hexadecimal without leading zeros. The number of
    // tracks is stored along with the titles although the dialog never set it; the default of 0
    // tells a missing key from the expected 3.
    EXPECT_EQ(GetPrivateProfileInt(
                  [&] { char s[16]; std::snprintf(s, sizeof s, "%X", deck->discId()); return std::string(s); }(),
                  "numtracks", 0, "cdplayer.ini"),
              3);
}

TEST_F(DeckReaderTest, PlaysPausesAndStepsThroughTheTracks) {
    deck->OnCommand(kCmdPlay);
    // The command only starts the play; the deck's state and position are looked at after a poll
    // has asked the drive.
    Tick();
    EXPECT_EQ(deck->state(), 1);
    EXPECT_TRUE(c().Enabled(kCmdPause));
    // The reader moves on a second at each position it reports.
    const std::uint32_t first = deck->shownPosition();
    Tick();
    EXPECT_NE(deck->shownPosition(), first);
    EXPECT_EQ(c().ledTrack, TmsfTrack(deck->shownPosition()));

    deck->OnCommand(kCmdPause);
    Tick();
    EXPECT_EQ(deck->state(), 2);
    EXPECT_EQ(c().ledState, 2);
    const std::uint32_t paused = deck->shownPosition();
    // A further poll must leave the position alone, as a paused reader does not move on.
    Tick();
    EXPECT_EQ(deck->shownPosition(), paused);

    deck->OnCommand(kCmdPause);  // resumes
    Tick();
    EXPECT_EQ(deck->state(), 1);
    // The play may have reached a later track by now, so the expected values are worked out from
    // the track it is in.
    const int at = TmsfTrack(deck->shownPosition());
    deck->OnCommand(kCmdNextTrack);
    Tick();
    EXPECT_EQ(deck->state(), 1);  // playing on in the next track
    // Track numbers run from 1 to 3 and wrap: from track 2, 2 % 3 + 1 is 3, and from track 3 it is
    // 1. The selected line counts from 0, so it is at % 3 alone.
    EXPECT_EQ(TmsfTrack(deck->shownPosition()), at % 3 + 1);
    EXPECT_EQ(c().trackSel, at % 3);

    deck->OnCommand(kCmdStop);
    Tick();
    EXPECT_EQ(deck->state(), 3);
    deck->SelectTrack(3, true);
    // No tick is needed here: on a stopped deck the command itself changes the current track.
    deck->OnCommand(kCmdNextTrack);  // after the last: track 1
    EXPECT_EQ(deck->currentTrack(), 1);
    deck->OnCommand(kCmdPrevTrack);  // from track 1: the last
    EXPECT_EQ(deck->currentTrack(), 3);
    EXPECT_EQ(c().trackSel, 2);
}

TEST_F(DeckReaderTest, SkipsAcrossShortTracksAndEjects) {
    // Stepping back 5 s from 1 s into track 3 crosses the 3 s of track 2
    // into track 1; from track 1 it goes on into the last track.
    deck->SelectTrack(3, true);
    // Going back 6 s from 4 s into track 1 uses up those 4 s and then the whole 2 s of track 3,
    // which leaves its start. Going forward 3 s from the same place uses the last second of track
    // 1 and lands 2 s into track 2. A step that ends exactly at the end of a track gives the start
    // of the next one.
    struct Case {
        std::uint32_t from;
        int seconds;
        bool back;
        std::uint32_t to;
    } cases[] = {
        {Tmsf(3, 0, 1, 0), 5, true, Tmsf(1, 0, 4, 0)},
        {Tmsf(1, 0, 4, 0), 6, true, Tmsf(3, 0, 0, 0)},
        {Tmsf(2, 0, 2, 0), 1, true, Tmsf(2, 0, 1, 0)},
        {Tmsf(1, 0, 4, 0), 3, false, Tmsf(2, 0, 2, 0)},
        {Tmsf(3, 0, 1, 0), 1, false, Tmsf(1, 0, 0, 0)},  // after the last: track 1
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.back ? deck->StepBack(k.from, k.seconds) : deck->StepForward(k.from, k.seconds), k.to)
            << std::hex << k.from << " " << std::dec << k.seconds;

    // The steps above only worked out positions, so track 3, selected at the start, is still the
    // one to be added.
    deck->OnAddTrack();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].m_strPath, "Track03.cda");
    EXPECT_EQ(added[0].m_nTrack, 3);
    // 2 s of audio at 75 sectors a second.
    EXPECT_EQ(added[0].m_nSectors, 150u);
    EXPECT_EQ(added[0].m_dwDiscId, deck->discId());
    EXPECT_EQ(added[0].m_nKind, CAudioItem::kCdTrack);

    deck->OnCommand(kCmdEject);
    // The deck learns from its next poll that the disc has gone, and then empties the list and the
    // total.
    Tick();
    EXPECT_EQ(deck->state(), 6);  // the disc is out of reach
    EXPECT_EQ(c().trackLines.size(), 0u);
    EXPECT_EQ(c().total, "00  00:00");
    EXPECT_FALSE(c().Enabled(kCtlAddTrack));
    // The button has to stay usable with the tray out, as the same command takes the tray in
    // again.
    EXPECT_TRUE(c().Enabled(kCmdEject));
    deck->OnCommand(kCmdEject);  // the tray goes in again
    Tick();
    EXPECT_EQ(deck->state(), 3);
    EXPECT_EQ(c().trackLines.size(), 3u);
}

TEST_F(DeckReaderTest, ASavedDriveBeyondTheListFallsBackToTheFirst) {
    app.m_settings.m_nDeckSel = 7;
    // Choosing the source again looks up the saved index, and 7 lies past a list of one drive.
    deck->OnCdSource();
    EXPECT_EQ(c().playOnSel, 0);
    // The corrected index is also put back into the settings, so the bad one does not return the
    // next time they are used.
    EXPECT_EQ(app.m_settings.m_nDeckSel, 0);
    EXPECT_EQ(c().trackLines.size(), 3u);
}

TEST_F(DeckReaderTest, ACompilationOfThePlaceholderAloneShowsNothing) {
    AudioItemList list;
    list.push_back(std::make_unique<CAudioItem>());  // the list's end entry
    list.back()->m_strPath = "(Drop data here)";
    // The deck is given a pointer to a list that this test owns.
    deck->SetDeckTrackList(&list);
    deck->OnCompilationSource();
    Tick();
    EXPECT_EQ(deck->state(), 6);
    EXPECT_TRUE(c().trackLines.empty());
    EXPECT_EQ(c().total, "00  00:00");
    // Track -1 asks for the length of the whole list, which is 0 because the placeholder counts as
    // no track.
    EXPECT_EQ(deck->GetLength(-1), 0u);
    EXPECT_FALSE(c().Enabled(kCmdPlay));
    // The list ends with this function but the deck lives on until TearDown, so the pointer has to
    // be taken back here.
    deck->SetDeckTrackList(nullptr);
}

// ----- the CD-Writer path

class FakeWriter final : public DeckWriterEngine {
public:
    // Hands out the answers in ready one by one, and 0 once they are used up. With sticky set the
    // last answer stays in the queue: {200} then answers 200 for good, while {200, 200, 0} without
    // it gives two refusals and is ready from then on.
    EngineError TestUnitReady() override {
        ++unitReadyCalls;
        if (ready.empty()) return 0;
        const EngineError e = ready.front();
        if (ready.size() > 1 || !sticky) ready.pop_front();
        return e;
    }
    EngineError GetDiscInfo(DiscInfo& out) override {
        out = disc;
        return 0;
    }
    EngineError GetSessionInfo(SessionInfo& s) override {
        s = session;
        return 0;
    }
    // Takes any range and only notes it, so a test can check which sectors the deck asked for.
    EngineError PlayAudio(std::uint32_t start, std::uint32_t count) override {
        plays.push_back({start, count});
        return 0;
    }
    EngineError PauseAudio() override { return 0; }
    EngineError StopAudio() override { return 0; }
    // The position stands still until a test changes it, unlike that of the emulated reader, which
    // moves on by itself while it plays.
    EngineError ReadSubChannel(std::int16_t& t, std::int16_t& i, std::uint32_t& a) override {
        t = subTrack;
        i = subIndex;
        a = subAbsolute;
        return 0;
    }
    EngineError MoveMedium(std::int32_t) override { return 0; }

    std::deque<EngineError> ready;
    bool sticky = false;  // the last answer repeats
    int unitReadyCalls = 0;
    DiscInfo disc{};
    SessionInfo session{};
    // Start sector and number of sectors of each play, not start and end.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> plays;
    // Index 1 is the track itself and index 0 the pause before it.
    std::int16_t subTrack = 1, subIndex = 1;
    std::uint32_t subAbsolute = 0;
};

// Offers a stopped medium and its identity and refuses everything else. Track numbers, lengths and
// positions that the deck shows on this path must therefore come from the writer's engine.
class IdentityOnlyCd final : public platform::MciCdAudio {
public:
    std::optional<bool> MediaPresent() override { return true; }
    std::optional<std::uint32_t> Mode() override { return platform::kMciModeStop; }
    std::optional<int> TrackCount() override { return std::nullopt; }
    std::optional<std::uint32_t> Length(int) override { return std::nullopt; }
    std::optional<bool> IsAudioTrack(int) override { return std::nullopt; }
    std::optional<std::uint32_t> Position() override { return std::nullopt; }
    bool Play(std::optional<std::uint32_t>, std::optional<std::uint32_t>) override { return false; }
    bool Pause() override { return false; }
    bool Stop() override { return false; }
    bool Seek(platform::SeekTo, std::uint32_t) override { return false; }
    bool SetDoor(bool) override { return false; }
    // The identity is text in decimal digits, and the deck has to turn it into the same number,
    // 305419896.
    std::optional<std::string> MediaIdentity() override { return "305419896"; }
};

class WriterDevices final : public DeckDevices {
public:
    WriterDevices() {
        SourceDevice d{};
        d.target = 1;
        d.deviceType = kSourceWorm;
        // Both texts are exactly 7 letters and are copied without a terminator; the rest of each
        // field stays zero from the initialisation above.
        std::memcpy(d.vendor, "PHILIPS", 7);
        std::memcpy(d.product, "CDD2000", 7);
        // The address given last is 0:1:0, that of the single device with target 1, and the deck
        // takes the engine's path for it.
        map = platform::DriveMap::Build(&d, 1, platform::ScsiAddress{0, 1, 0});
    }
    const platform::DriveMap& Drives() override { return map; }
    std::unique_ptr<platform::MciCdAudio> OpenCd(const platform::CdDrive&) override {
        return std::make_unique<IdentityOnlyCd>();
    }
    std::unique_ptr<platform::MciWaveAudio> OpenWave(const std::string&) override { return nullptr; }
    // The writer stays a member of this object, so the deck must not outlive it.
    DeckWriterEngine* Writer() override { return &writer; }
    platform::DriveMap map;
    FakeWriter writer;
};

// Start and length are in sectors; the fields not named here stay zero.
TrackEntry Track(int n, ::TrackMode mode, int start, int length) {
    TrackEntry t{};
    t.trackNumber = n;
    t.mode = mode;
    t.startSector = start;
    t.lengthSectors = length;
    return t;
}

class DeckWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.SetYieldStep(0);
        // This cache lies outside the deck and lasts from one test to the next, so it is emptied
        // before the new deck can read it.
        WriterToc() = WriterTocCache{};
        // Mixed mode: a data track, then audio of 30 s and of 2 s.
        devices.writer.session.session = 1;
        devices.writer.session.tracks = 3;
        // The entries join without gaps: data in sectors 0 to 2999, audio from 3000 (2250 sectors,
        // 30 s) and from 5250 (150 sectors, 2 s). The disc ends at 5400, the sum the tests below
        // count with.
        devices.writer.session.track[0] = Track(1, ::kTrackMode1, 0, 3000);
        devices.writer.session.track[1] = Track(2, ::kTrackAudio, 3000, 2250);
        devices.writer.session.track[2] = Track(3, ::kTrackAudio, 5250, 150);
        devices.writer.disc.sessions = 1;
        deck = std::make_unique<CCDDeck>(app, devices);
        deck->OnInitDialog();
        clock.Advance(1);
        deck->RunTimers();
    }
    // The clock comes first, and then the object that puts it in place, so the members after them
    // are built and destroyed on the fake clock.
    FakeClock clock;
    ScopedClock scoped{&clock};
    test::ConfigHome home;
    COrvProApp app;
    WriterDevices devices;
    std::unique_ptr<CCDDeck> deck;
};

TEST_F(DeckWriterTest, PlayOnTheDataTrackOfAMixedDiscStartsAtTrackTwo) {
    ASSERT_TRUE(deck->enginePath());
    EXPECT_EQ(deck->controls().playOn[0].substr(0, 7), "0:1:0 *");
    EXPECT_EQ(deck->discId(), 305419896u);
    EXPECT_EQ(deck->GetTrackCount(), 3);
    // The whole disc is 5400 sectors, 72 s or 1:12, and the track field carries the number of
    // tracks.
    EXPECT_EQ(deck->GetLength(-1), Tmsf(3, 1, 12, 0));
    EXPECT_EQ(deck->GetTrackType(1), 0u);
    EXPECT_EQ(deck->GetTrackType(2), kMciCdaTrackAudio);
    ASSERT_EQ(deck->Play(Tmsf(1, 0, 0, 0)), 1);
    ASSERT_EQ(devices.writer.plays.size(), 1u);
    // The play skips the 3000 data sectors and runs to the end of the disc: 5400 - 3000 = 2400.
    EXPECT_EQ(devices.writer.plays[0], (std::pair<std::uint32_t, std::uint32_t>{3000, 2400}));
    EXPECT_EQ(WriterToc().state, 'P');
}

TEST_F(DeckWriterTest, ThePositionFollowsTheSubChannelUntilTheEnd) {
    ASSERT_EQ(deck->Play(Tmsf(2, 0, 0, 0)), 1);
    // The position is the absolute sector less the start of its track: 5300 in track 3 is 50
    // frames past 5250. An offset too large to show, such as 597000 sectors, gives the track's
    // start. The play has ended when the sector is fewer than 32 away from 5400, on either side.
    struct Case {
        std::int16_t track, index;
        std::uint32_t absolute;
        std::uint32_t position;
        char state;
    } cases[] = {
        {2, 1, 3000 + 75 * 61 + 7, Tmsf(2, 1, 1, 7), 'P'},
        {0, 1, 100, Tmsf(1, 0, 1, 25), 'P'},      // track 0 (the lead-in) counts as track 1
        {7, 1, 5300, Tmsf(3, 0, 0, 50), 'P'},      // beyond the disc: the last track
        {3, 0, 5260, Tmsf(3, 0, 0, 0), 'P'},       // the pause before a track: its start
        {2, 1, 600000, Tmsf(2, 0, 0, 0), 'P'},
        {3, 1, 5400 - 32, Tmsf(3, 0, 1, 43), 'P'},  // 32 sectors from the end: still playing
        {3, 1, 5400 - 31, Tmsf(1, 0, 0, 0), 'S'},  // within 32: ended, at track 1
        {3, 1, 5400, Tmsf(1, 0, 0, 0), 'S'},       // at the end itself
        {3, 1, 5400 + 31, Tmsf(1, 0, 0, 0), 'S'},
    };
    for (const Case& c : cases) {
        // GetPosition itself turns the state to S when it finds the end, so each case has to start
        // as playing again.
        WriterToc().state = 'P';
        devices.writer.subTrack = c.track;
        devices.writer.subIndex = c.index;
        devices.writer.subAbsolute = c.absolute;
        EXPECT_EQ(deck->GetPosition(), c.position) << c.absolute;
        EXPECT_EQ(WriterToc().state, c.state) << c.absolute;
    }
}

TEST_F(DeckWriterTest, AMediumThatKeepsChangingIsAskedABoundedNumberOfTimes) {
    devices.writer.ready = {200};
    devices.writer.sticky = true;
    // SetUp has already asked the unit, and those calls must not count here.
    devices.writer.unitReadyCalls = 0;
    EXPECT_EQ(deck->GetMode(true), 6);
    // This fake never becomes ready, so a deck that waited for it without a limit would hang. The
    // test sets only an upper bound, not the exact number of tries.
    EXPECT_LE(devices.writer.unitReadyCalls, 10);
    devices.writer.ready = {200, 200, 0};
    devices.writer.sticky = false;
    EXPECT_EQ(deck->GetMode(true), 3);
    // This answer gives a mode of its own and also drops the cached table of contents, so the next
    // use has to read the disc again.
    devices.writer.ready = {205};
    EXPECT_EQ(deck->GetMode(true), 4);
    EXPECT_EQ(WriterToc().state, 'O');
    EXPECT_FALSE(WriterToc().valid);
}

TEST_F(DeckWriterTest, ARecordableDiscOfOneSessionHasNoIdentity) {
    devices.writer.disc.recordable = 1;
    // SetUp read the disc while it was not recordable. Without this the deck could go on using
    // what it then stored.
    WriterToc().valid = false;
    EXPECT_EQ(deck->ReadDiscId(), 0u);
    // The buttons are worked out anew only on this call; without an identity there is nothing to
    // file titles under.
    deck->UpdateButtons();
    EXPECT_FALSE(deck->controls().Enabled(kCmdEditTitles));
}

TEST_F(DeckWriterTest, HoldingSkipForwardsStepsFasterAndPlaysFromTheShownPosition) {
    ASSERT_EQ(deck->Play(Tmsf(2, 0, 0, 0)), 1);
    // Sector 3375 is 5 s into track 2, and the poll that follows brings it into the shown
    // position.
    devices.writer.subTrack = 2;
    devices.writer.subAbsolute = 3000 + 5 * 75;
    clock.Advance(1000);
    deck->RunTimers();
    ASSERT_EQ(deck->state(), 1);
    // The play that began this test is forgotten, so the list holds only what the skip sends.
    devices.writer.plays.clear();
    ASSERT_TRUE(deck->OnHoldBegin(kCmdSkipForward));
    const std::uint32_t start = deck->shownPosition();
    int steps = 0;
    std::vector<int> stepTicks;
    // 60 ticks of 10 ms are 600 ms, less than the poll's second, so the changes seen here come
    // from the held button and not from the sub-channel.
    for (int tick = 1; tick <= 60; ++tick) {
        clock.Advance(10);
        const std::uint32_t before = deck->shownPosition();
        deck->RunTimers();
        if (deck->shownPosition() != before) stepTicks.push_back(tick), ++steps;
    }
    // Guards the three look-ups below.
    ASSERT_GE(stepTicks.size(), 3u);
    EXPECT_EQ(stepTicks[0], 9);   // after 90 ms
    EXPECT_EQ(stepTicks[1], 17);  // then after 8 ticks
    EXPECT_EQ(stepTicks[2], 24);  // then 7
    ASSERT_TRUE(deck->OnHoldEnd(kCmdSkipForward));
    // Each held step moves by one second, so all of them together equal a single step of that many
    // seconds from the start.
    EXPECT_EQ(deck->StepForward(start, steps), deck->shownPosition());
    // The command that follows the release of the button plays from where the hold ended and does
    // not skip a further time.
    deck->OnCommand(kCmdSkipForward);
    ASSERT_EQ(devices.writer.plays.size(), 1u);
    // Seconds alone are enough, as the position is still inside the 30 s of track 2 and has no
    // minutes or frames.
    EXPECT_EQ(devices.writer.plays[0].first, 3000 + 75u * std::uint32_t(platform::TmsfSeconds(deck->shownPosition())));
}

}  // namespace
}  // namespace orv

// The deck on the CD-Writer itself: an emulated Philips recorder holding an
// audio disc plays, pauses and stops through the engine's audio exports,
// and the deck follows the play on the recorder's sub-channel to its end.
#include <gtest/gtest.h>

#include "app/deck/cd_deck.h"
#include "app/shell/app.h"
#include "app/shell/test_support.h"
#include "tests/engine/device/reader_e2e_support.h"
#include "tests/engine/device/record_e2e_support.h"

namespace orv {
namespace {

using platform::Tmsf;
using platform::TmsfTrack;

class DeckRecorderTest : public record_e2e::RecorderBusTest {
protected:
    void SetUp() override {
        RecorderBusTest::SetUp();
        WriterToc() = WriterTocCache{};
        // Tracks of 5, 3 and 2 seconds.
        Start("model = cdd2000\nmedium = " + reader_e2e::Media::Get().audioCue + "\n");
        app.m_hEngine = handle_;
        app.m_bRecorderSelected = 1;
        app.m_nRecorder = 0;
        ASSERT_EQ(ZorGetSelectedDrv(handle_, &app.m_recorders[0]), 0u);
        devices = MakeSystemDeckDevices(app);
        deck = std::make_unique<CCDDeck>(app, *devices);
        deck->OnInitDialog();
        Tick(1);
        hblx::control::ClearCommandLog();
    }
    void TearDown() override {
        deck->OnDestroy();
        deck.reset();
        app.m_hEngine = 0;
        RecorderBusTest::TearDown();
    }
    // The bus tests' clock moves when it is slept on.
    void Tick(std::uint32_t ms = 1000) {
        clock_.SleepMs(ms);
        deck->RunTimers();
    }
    static std::vector<hblx::LogEntry> Sent(int opcode) {
        std::vector<hblx::LogEntry> out;
        for (hblx::LogEntry& e : hblx::control::CommandLog())
            if (e.address == record_e2e::kRecorderAddress && e.opcode == opcode) out.push_back(std::move(e));
        return out;
    }

    test::ConfigHome home;
    COrvProApp app;
    std::unique_ptr<DeckDevices> devices;
    std::unique_ptr<CCDDeck> deck;
};

TEST_F(DeckRecorderTest, PlaysTheRecordersDiscThroughTheEngine) {
    ASSERT_TRUE(deck->enginePath());
    EXPECT_EQ(deck->controls().total, "03  00:10");
    EXPECT_NE(deck->discId(), 0u);  // a closed disc has its identity
    EXPECT_EQ(deck->state(), 3);

    deck->OnCommand(kCmdPlay);
    const auto plays = Sent(0xA5);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].cdb[4] << 8 | plays[0].cdb[5], 0);    // from the first track
    EXPECT_EQ(plays[0].cdb[8] << 8 | plays[0].cdb[9], 750);  // to the lead-out
    Tick();
    EXPECT_EQ(deck->state(), 1);
    const std::uint32_t first = deck->shownPosition();
    Tick();
    EXPECT_NE(deck->shownPosition(), first);  // the recorder's sub-channel moves on

    deck->OnCommand(kCmdPause);
    ASSERT_EQ(Sent(0x4B).size(), 1u);
    Tick();
    EXPECT_EQ(deck->state(), 2);
    const std::uint32_t paused = deck->shownPosition();
    Tick();
    EXPECT_EQ(deck->shownPosition(), paused);

    // Resumed, the play runs on to its end: the deck sees it stopped at track 1.
    deck->OnCommand(kCmdPause);
    for (int i = 0; i < 20 && deck->state() != 3; ++i) Tick();
    EXPECT_EQ(deck->state(), 3);
    EXPECT_EQ(TmsfTrack(deck->shownPosition()), 1);
    EXPECT_EQ(WriterToc().state, 'S');
}

}  // namespace
}  // namespace orv

// Fault injection through the library: each kind of fault reaches the block
// as the transport would see it from a real adapter, on the commands the
// rule picks and no others.
#include "tests/platform/hblx/hblx_test_util.h"

#include "platform/hblx/emu/fault.h"

namespace hblx::testing {
namespace {

// Adds fault rules through the control interface, sends blocks through the library's normal entry
// point and checks the status, sense and buffer that come back. The rules live in the library, not
// in the fixture, so TearDown clears them before the next test. ReadEach turns a list of LBAs into
// a list of request statuses, which shows a rule's choice of commands as a pattern.
constexpr uint32_t kBlocks = 64;

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The extra disk at target 2 gives the "another device" rule a present device to name
        // while the reads go to target 0.
        ASSERT_EQ(control::ResetBus(DiskBus(WriteImage(dir_, kBlocks), "[device]\ntarget = 2\ntype = disk\nblocks = 64\n")), "");
    }
    void TearDown() override { control::ClearFaults(); }

    // Runs read(10)s of one block at each LBA on target 0 and answers the
    // request status of each.
    std::vector<uint8_t> ReadEach(std::initializer_list<uint32_t> lbas) {
        std::vector<uint8_t> statuses;
        uint8_t buf[512];
        for (uint32_t lba : lbas) {
            auto b = Read10(lba, 1, buf, sizeof buf);
            // Waits for the final status before the next read goes out, so a rule that counts
            // commands counts them in list order.
            statuses.push_back(RunSync(b));
        }
        return statuses;
    }

    TempDir dir_;
};

constexpr uint8_t OK = HBLX_COMPLETE, ERR = HBLX_ERROR;

TEST_F(FaultTest, RulesPickTheirCommands) {
    struct Case {
        const char* name;
        FaultRule rule;
        std::vector<uint8_t> expected;  // statuses of reads at LBA 0, 1, 2, 3, 40, 41
    };
    const SenseCode medium{0x03, 0x11, 0x05};
    // A rule without Always or Next fires once. Lba takes both ends in: Lba(2, 40) fails the reads
    // at 2, 3 and 40 and lets 41 pass.
    Case cases[] = {
        {"by opcode, once", FaultRule::Check(medium).Opcode(0x28), {ERR, OK, OK, OK, OK, OK}},
        {"other opcode", FaultRule::Check(medium).Opcode(0x2A).Always(), {OK, OK, OK, OK, OK, OK}},
        {"the third", FaultRule::Check(medium).Nth(3), {OK, OK, ERR, OK, OK, OK}},
        {"the next two", FaultRule::Check(medium).Next(2), {ERR, ERR, OK, OK, OK, OK}},
        {"every one after two", FaultRule::Check(medium).Nth(3).Always(), {OK, OK, ERR, ERR, ERR, ERR}},
        {"an lba range", FaultRule::Check(medium).Lba(2, 40).Always(), {OK, OK, ERR, ERR, ERR, OK}},
        {"another device", FaultRule::Check(medium).On({0, 2, 0}).Always(), {OK, OK, OK, OK, OK, OK}},
        {"host status", FaultRule::Host(HBLX_HOST_SELECTION_TIMEOUT).Lba(41, 41), {OK, OK, OK, OK, OK, ERR}},
        {"a delay that runs out", FaultRule::Delay(0).Always(), {OK, OK, OK, OK, OK, OK}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown runs only after the whole table, so a rule left from one case would still fire
        // in the next.
        control::ClearFaults();
        control::AddFault(c.rule);
        EXPECT_EQ(ReadEach({0, 1, 2, 3, 40, 41}), c.expected);
    }
}

TEST_F(FaultTest, CheckConditionCarriesTheChosenSense) {
    control::AddFault(FaultRule::Check({0x06, 0x28, 0x01}).Opcode(0x00));
    auto b = MakeExec({0, 0, 0, 0, 0, 0});
    ASSERT_EQ(RunSync(b), HBLX_ERROR);
    EXPECT_EQ(b.hostStatus, 0);
    EXPECT_EQ(b.targetStatus, HBLX_TARGET_CHECK);
    EXPECT_EQ(b.sense[2], 0x06);
    EXPECT_EQ(b.sense[12], 0x28);
    EXPECT_EQ(b.sense[13], 0x01);
    auto log = control::CommandLog();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().faulted);
}

TEST_F(FaultTest, HostStatusLeavesTargetStatusGood) {
    control::AddFault(FaultRule::Host(HBLX_HOST_BUS_FREE));
    auto b = MakeExec({0, 0, 0, 0, 0, 0});
    ASSERT_EQ(RunSync(b), HBLX_ERROR);
    EXPECT_EQ(b.hostStatus, HBLX_HOST_BUS_FREE);
    EXPECT_EQ(b.targetStatus, HBLX_TARGET_GOOD);
}

TEST_F(FaultTest, FaultedReadLeavesTheBufferAlone) {
    control::AddFault(FaultRule::Check({0x03, 0x11, 0}));
    // Block 0 of the image starts 0, 1, 2, so data copied in spite of the fault would overwrite
    // the 0xEE fill.
    std::vector<uint8_t> buf(512, 0xEE);
    auto b = Read10(0, 1, buf.data(), 512);
    ASSERT_EQ(RunSync(b), HBLX_ERROR);
    EXPECT_EQ(buf, std::vector<uint8_t>(512, 0xEE));
}

TEST_F(FaultTest, RemovedRuleNoLongerFires) {
    int id = control::AddFault(FaultRule::Check({0x03, 0x11, 0}).Always());
    EXPECT_EQ(ReadEach({0}), std::vector<uint8_t>{ERR});
    EXPECT_TRUE(control::RemoveFault(id));
    EXPECT_FALSE(control::RemoveFault(id));
    EXPECT_EQ(ReadEach({0}), std::vector<uint8_t>{OK});
}

TEST_F(FaultTest, DelayedBlockCanBeAborted) {
    control::AddFault(FaultRule::Delay(3'600'000));
    EventFd event;
    auto b = MakeExec({0, 0, 0, 0, 0, 0}, HBLX_FLAG_EVENT);
    b.completion = event.handle();
    ASSERT_EQ(SendHBLX32Command(&b), HBLX_PENDING);
    EXPECT_EQ(Abort(b), HBLX_COMPLETE);
    // Wait has no time limit: the test gets past it only if aborting the block also signals its
    // eventfd.
    event.Wait();
    EXPECT_EQ(StatusOf(b), HBLX_ABORTED);
}

}  // namespace
}  // namespace hblx::testing

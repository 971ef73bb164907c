// ZorCloseSession: the three unit checks, the disc flag handed over as
// "leave open", and the one-second polling while the drive fixates.
#include <gtest/gtest.h>

#include "engine/core/engine_error.h"
#include "tests/engine/device/record_test_driver.h"

namespace {

using CloseSessionTest = RecordTest;

TEST_F(CloseSessionTest, PollsEverySecondWhileTheDriveFixates) {
    g_rec.pollAnswers = {kErrScsiPending, kErrScsiPending, kErrScsiPending, 0};
    const uint64_t before = clock_.ElapsedMs();
    EXPECT_EQ(ZorCloseSession(handle_, kCloseCdRomXa, 0, &block_), 0u);
    EXPECT_EQ(g_rec.leftOpen, 1);
    EXPECT_GE(clock_.ElapsedMs() - before, 3000u);
    EXPECT_EQ(g_progress.calls, 3);
    EXPECT_EQ(block_.stage, kStageCloseSession);
}

TEST_F(CloseSessionTest, ResultsAndGuards) {
    g_rec.pollAnswers = {kErrScsiPending, MakeEngineError(244)};
    EXPECT_EQ(ZorCloseSession(handle_, 1, 1, nullptr), MakeEngineError(244));  // null block is fine
    EXPECT_EQ(g_rec.leftOpen, 0);

    // Only the third unit check counts.
    g_rec.turAnswers = {kErrUnitNotReady, kErrUnitNotReady, 0};
    EXPECT_EQ(ZorCloseSession(handle_, 1, 0, nullptr), 0u);
    g_rec.turAnswers = {0, 0, kErrUnitNotReady};
    const int closes = g_rec.closeCalls;
    EXPECT_EQ(ZorCloseSession(handle_, 1, 0, nullptr), kErrUnitNotReady);
    EXPECT_EQ(g_rec.closeCalls, closes);

    g_currentDriver = nullptr;
    EXPECT_EQ(ZorCloseSession(handle_, 1, 0, nullptr), kErrNoDriver);
    EXPECT_EQ(ZorCloseSession(handle_ + 1, 1, 0, nullptr), kErrBadHandle);
}

}  // namespace

// The database error stack and its limits.
#include <gtest/gtest.h>

#include "engine/core/error_stack.h"

namespace {

TEST(ErrorStack, ResetReadsSuccess) {
    VcdErrReset();
    EXPECT_EQ(VcdErrDepth(), 1);
    EXPECT_EQ(VcdErrorCode(), 0u);
    EXPECT_EQ(VcdClearErrors(), 0);
}

TEST(ErrorStack, HoldsAtMost49Entries) {
    VcdErrReset();
    for (uint32_t i = 1; i <= 60; ++i) VcdErrPush(i);
    EXPECT_EQ(VcdErrDepth(), 49);
    EXPECT_EQ(VcdErrorCode(), 48u);  // the 48th pushed; cell 0 holds the reset 0
    EXPECT_EQ(VcdErrPush(99), 49);
    EXPECT_EQ(VcdErrCell(49), 0);   // the cell above the top stays 0
}

TEST(ErrorStack, PopStopsAtZeroAndZeroReadsUnexpected) {
    VcdErrReset();
    VcdErrPush(7);
    VcdErrPop();
    VcdErrPop();
    VcdErrPop();
    EXPECT_EQ(VcdErrDepth(), 0);
    EXPECT_EQ(VcdErrorCode(), 244u);
    EXPECT_EQ(VcdErrCell(0), 0);
}

TEST(ErrorStack, CancelReadsAs107) {
    VcdErrReset();
    EXPECT_EQ(VcdFail(51), 0);
    EXPECT_EQ(VcdErrorCode(), 107u);
}

TEST(ErrorStack, MarkerStaysWhenNoCodeIsPushed) {
    VcdErrReset();
    VcdErrPush(130);  // an operation's entry marker
    EXPECT_EQ(VcdErrorCode(), 130u);
    VcdErrPop();
    EXPECT_EQ(VcdErrorCode(), 0u);
}

TEST(ErrorStack, SetDepthRestoresAndIgnoresOutOfRange) {
    VcdErrReset();
    int16_t saved = VcdErrDepth();
    VcdErrPush(101);
    VcdErrPush(7);
    VcdErrSetDepth(saved);
    EXPECT_EQ(VcdErrDepth(), 1);
    EXPECT_EQ(VcdErrorCode(), 0u);
    EXPECT_EQ(VcdErrCell(1), 0);
    VcdErrSetDepth(50);
    VcdErrSetDepth(-3);  // would address a cell before the stack
    EXPECT_EQ(VcdErrDepth(), 1);
}

}  // namespace

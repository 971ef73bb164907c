// The order tree against a plain vector doing the same edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/image/order_tree.h"

namespace {

// Runs an OrderTree and a std::vector through the same random inserts and range erases, then
// compares them both ways: number by position, and position by number, with -1 for whatever is
// absent. A second test pins down refusals, growth and the return of removed numbers.
void ExpectSame(const OrderTree& t, const std::vector<uint32_t>& ref, uint32_t capacity) {
    ASSERT_EQ(t.Size(), ref.size());
    for (uint32_t i = 0; i < ref.size(); ++i) ASSERT_EQ(t.At(i), int32_t(ref[i])) << "position " << i;
    EXPECT_EQ(t.At(uint32_t(ref.size())), -1);
    for (uint32_t n = 0; n < capacity; ++n) {
        auto it = std::find(ref.begin(), ref.end(), n);
        int32_t want = it == ref.end() ? -1 : int32_t(it - ref.begin());
        ASSERT_EQ(t.PositionOf(n), want) << "number " << n;
    }
}

TEST(OrderTree, RandomInsertsAndRangeErasesMatchAVector) {
    const uint32_t capacity = 600;
    OrderTree t;
    t.Reset(capacity);
    std::vector<uint32_t> ref;
    std::mt19937 rng(7);
    for (int step = 0; step < 3000; ++step) {
        // Three draws in four insert; an empty reference forces an insert, which also keeps the
        // modulo by its size below from dividing by zero.
        if (rng() % 4 != 0 || ref.empty()) {
            uint32_t n = rng() % capacity;
            uint32_t pos = uint32_t(rng() % (ref.size() + 1));
            bool held = std::find(ref.begin(), ref.end(), n) != ref.end();
            ASSERT_EQ(t.InsertAt(n, pos), !held);
            if (!held) ref.insert(ref.begin() + pos, n);
        } else {
            uint32_t from = uint32_t(rng() % ref.size());
            // The end is exclusive: it may equal from, erasing nothing, or pass the end, as with
            // size 10, from 9, to 12, where only position 9 goes.
            uint32_t to = from + uint32_t(rng() % 4);
            t.EraseRange(from, to);
            ref.erase(ref.begin() + from, ref.begin() + std::min<size_t>(to, ref.size()));
        }
        if (step % 97 == 0) ExpectSame(t, ref, capacity);
    }
    ExpectSame(t, ref, capacity);
}

TEST(OrderTree, RefusesWhatItCannotHold) {
    OrderTree t;
    t.Reset(4);
    EXPECT_FALSE(t.InsertAt(4, 0));  // out of range
    EXPECT_FALSE(t.InsertAt(1, 1));  // past the end
    EXPECT_TRUE(t.InsertAt(1, 0));
    EXPECT_FALSE(t.InsertAt(1, 0));  // held already
    // Growing keeps the held 1, which the insert of 7 at the front then moves to position 1.
    t.Grow(8);
    EXPECT_TRUE(t.InsertAt(7, 0));
    EXPECT_EQ(t.PositionOf(1), 1);
    t.EraseRange(0, 99);
    EXPECT_EQ(t.Size(), 0u);
    EXPECT_EQ(t.PositionOf(7), -1);
    EXPECT_TRUE(t.InsertAt(7, 0));  // a removed number can come back
}

}  // namespace

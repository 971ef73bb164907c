// A sequence of small numbers (directory numbers) that answers both ways in
// O(log n): the number at a position and the position of a number. The
// directory tree's order is kept in one, so that a directory added in the
// middle does not shift every record behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class OrderTree {
public:
    // Numbers 0 .. capacity-1 may be held; each at most once.
    void Reset(uint32_t capacity);
    void Grow(uint32_t capacity);
    uint32_t Size() const { return root_ < 0 ? 0 : size_[size_t(root_)]; }
    bool Holds(uint32_t number) const { return number < held_.size() && held_[number]; }
    // -1 when the number is not held.
    int32_t PositionOf(uint32_t number) const;
    // -1 past the end.
    int32_t At(uint32_t position) const;
    // False when the number is held already, out of range, or position > Size().
    bool InsertAt(uint32_t number, uint32_t position);
    // Removes the numbers at positions [from, to).
    void EraseRange(uint32_t from, uint32_t to);

private:
    struct Pair {
        int32_t left, right;
    };
    int32_t Sz(int32_t n) const { return n < 0 ? 0 : int32_t(size_[size_t(n)]); }
    void Pull(int32_t n);
    Pair Split(int32_t n, uint32_t count);  // the first count numbers, the rest
    int32_t Merge(int32_t a, int32_t b);
    void Unhold(int32_t n);

    std::vector<int32_t> left_, right_, parent_;
    std::vector<uint32_t> size_, priority_;
    std::vector<bool> held_;
    int32_t root_ = -1;
};

// A treap keyed by position: every node is a number, its subtree size gives
// positions, and parent links give the position of a number by climbing.
#include "engine/image/order_tree.h"

namespace {
// A fixed mix of the number: the shape depends on nothing outside the tree.
uint32_t Priority(uint32_t n) {
    uint32_t x = n * 0x9E3779B1u + 0x7F4A7C15u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return x;
}
}  // namespace

// Empties the sequence and makes each number below capacity a detached single node of size 1, with
// its priority computed once here.
void OrderTree::Reset(uint32_t capacity) {
    left_.assign(capacity, -1);
    right_.assign(capacity, -1);
    parent_.assign(capacity, -1);
    size_.assign(capacity, 1);
    priority_.resize(capacity);
    for (uint32_t i = 0; i < capacity; ++i) priority_[i] = Priority(i);
    held_.assign(capacity, false);
    root_ = -1;
}

// Keeps the sequence as it stands and only appends detached nodes for the numbers from old up; a
// capacity that is not larger changes nothing.
void OrderTree::Grow(uint32_t capacity) {
    uint32_t old = uint32_t(held_.size());
    if (capacity <= old) return;
    left_.resize(capacity, -1);
    right_.resize(capacity, -1);
    parent_.resize(capacity, -1);
    size_.resize(capacity, 1);
    priority_.resize(capacity);
    for (uint32_t i = old; i < capacity; ++i) priority_[i] = Priority(i);
    held_.resize(capacity, false);
}

// Restores n's size and its children's parent links after a child changed. It leaves n's own
// parent alone, so Split and Merge set that to -1 themselves.
void OrderTree::Pull(int32_t n) {
    size_t i = size_t(n);
    size_[i] = uint32_t(1 + Sz(left_[i]) + Sz(right_[i]));
    if (left_[i] >= 0) parent_[size_t(left_[i])] = n;
    if (right_[i] >= 0) parent_[size_t(right_[i])] = n;
}

// Cuts by position, descending one side and reattaching what comes back. With count 3 and a left
// subtree of 1, that subtree and n are the first two numbers, so 3 - 1 - 1 = 1 more comes from the
// right. Both returned roots have parent -1, where the climb in PositionOf stops.
OrderTree::Pair OrderTree::Split(int32_t n, uint32_t count) {
    if (n < 0) return {-1, -1};
    size_t i = size_t(n);
    uint32_t leftSize = uint32_t(Sz(left_[i]));
    if (count <= leftSize) {
        Pair p = Split(left_[i], count);
        left_[i] = p.right;
        Pull(n);
        if (p.left >= 0) parent_[size_t(p.left)] = -1;
        parent_[i] = -1;
        return {p.left, n};
    }
    Pair p = Split(right_[i], count - leftSize - 1);
    right_[i] = p.left;
    Pull(n);
    if (p.right >= 0) parent_[size_t(p.right)] = -1;
    parent_[i] = -1;
    return {n, p.right};
}

// Every number of a comes before every number of b. The root with the higher priority stays on
// top, a on a tie, which keeps the heap order that bounds the expected depth.
int32_t OrderTree::Merge(int32_t a, int32_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    if (priority_[size_t(a)] >= priority_[size_t(b)]) {
        right_[size_t(a)] = Merge(right_[size_t(a)], b);
        Pull(a);
        parent_[size_t(a)] = -1;
        return a;
    }
    left_[size_t(b)] = Merge(a, left_[size_t(b)]);
    Pull(b);
    parent_[size_t(b)] = -1;
    return b;
}

int32_t OrderTree::PositionOf(uint32_t number) const {
    if (!Holds(number)) return -1;
    int32_t n = int32_t(number);
    int32_t pos = Sz(left_[size_t(n)]);
    // Climbing from a right child passes the parent and its left subtree, all of which come
    // earlier. With 1 number to the left of n and 2 to the left of its parent, the position is 1 +
    // 2 + 1 = 4.
    for (int32_t p = parent_[size_t(n)]; p >= 0; n = p, p = parent_[size_t(p)])
        if (right_[size_t(p)] == n) pos += Sz(left_[size_t(p)]) + 1;
    return pos;
}

int32_t OrderTree::At(uint32_t position) const {
    if (position >= Size()) return -1;
    int32_t n = root_;
    while (n >= 0) {
        uint32_t l = uint32_t(Sz(left_[size_t(n)]));
        if (position < l) {
            n = left_[size_t(n)];
        } else if (position == l) {
            return n;
        } else {
            position -= l + 1;
            n = right_[size_t(n)];
        }
    }
    return -1;
}

bool OrderTree::InsertAt(uint32_t number, uint32_t position) {
    if (number >= held_.size() || held_[number] || position > Size()) return false;
    int32_t n = int32_t(number);
    // Unhold leaves old links and sizes behind, so a number that was erased earlier must become a
    // single node again before it is merged.
    left_[number] = right_[number] = parent_[number] = -1;
    size_[number] = 1;
    held_[number] = true;
    Pair p = Split(root_, position);
    root_ = Merge(Merge(p.left, n), p.right);
    parent_[size_t(root_)] = -1;
    return true;
}

void OrderTree::Unhold(int32_t n) {
    if (n < 0) return;
    // The removed part is a subtree: walk it without recursion depth limits.
    std::vector<int32_t> stack{n};
    while (!stack.empty()) {
        int32_t m = stack.back();
        stack.pop_back();
        held_[size_t(m)] = false;
        if (left_[size_t(m)] >= 0) stack.push_back(left_[size_t(m)]);
        if (right_[size_t(m)] >= 0) stack.push_back(right_[size_t(m)]);
    }
}

void OrderTree::EraseRange(uint32_t from, uint32_t to) {
    uint32_t size = Size();
    if (to > size) to = size;
    if (from >= to) return;
    Pair a = Split(root_, from);
    // Counted within a.right, which starts at from: erasing [3, 6) of 10 numbers splits off 3,
    // then takes 3 of the remaining 7.
    Pair b = Split(a.right, to - from);
    Unhold(b.left);
    root_ = Merge(a.left, b.right);
    if (root_ >= 0) parent_[size_t(root_)] = -1;
}

// The image database's error stack (see error_stack.h).
#include "engine/core/error_stack.h"

#include <mutex>

#include "engine/core/engine_error.h"

namespace {

// Keeps a stack of one-byte error codes in a fixed array, with every access under one mutex. The
// depth counts the used cells, so the top is at g_depth - 1, and each change of depth writes a
// zero to the cell just above it. The mutex is not recursive, which is why VcdFail and
// VcdClearErrors call the locking functions without holding it.
std::mutex g_lock;
uint8_t g_cells[kVcdErrCells];
int16_t g_depth;

}  // namespace

int16_t VcdErrPush(uint32_t code) {
    std::lock_guard<std::mutex> hold(g_lock);
    // Keeps the last cell for the closing zero: at depth 49 a push is dropped.
    if (g_depth + 1 >= kVcdErrCells) return g_depth;
    ++g_depth;
    g_cells[g_depth - 1] = static_cast<uint8_t>(code);
    g_cells[g_depth] = 0;
    return g_depth;
}

void VcdErrPop() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_depth > 0) --g_depth;
    g_cells[g_depth] = 0;
}

void VcdErrReset() {
    std::lock_guard<std::mutex> hold(g_lock);
    // Depth 1 over a zero cell makes VcdErrorCode answer 0; depth 0 would make it answer 244.
    g_depth = 1;
    g_cells[0] = 0;
    g_cells[1] = 0;
}

int16_t VcdErrDepth() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_depth;
}

void VcdErrSetDepth(int n) {
    // A negative depth would address a cell before the stack.
    if (n < 0 || n >= kVcdErrCells) return;
    std::lock_guard<std::mutex> hold(g_lock);
    g_depth = static_cast<int16_t>(n);
    g_cells[n] = 0;
}

int VcdFail(uint32_t code) {
    VcdErrPush(code);
    return 0;
}

int VcdClearErrors() {
    VcdErrReset();
    return 0;
}

uint32_t VcdErrorCode() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_depth <= 0) return kErrUnexpected;
    uint8_t top = g_cells[g_depth - 1];
    return top == kErrDbCancelled ? kErrCancelled : top;
}

uint8_t VcdErrCell(int index) {
    if (index < 0 || index >= kVcdErrCells) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    return g_cells[index];
}

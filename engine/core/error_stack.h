// The image database's error stack: 50 one-byte cells and a depth. A
// database step pushes its entry marker, pops it on success and pushes the
// failure code on failure; the export reads VcdErrorCode.
//
// Process-wide. Guarded by a lock, although the engine's callers use it from
// one thread.
#pragma once

#include <cstdint>

constexpr int kVcdErrCells = 50;

// Returns the depth (unchanged when the stack is full).
int16_t VcdErrPush(uint32_t code);
void VcdErrPop();
void VcdErrReset();
int16_t VcdErrDepth();
// Values outside 0-49 are ignored.
void VcdErrSetDepth(int n);
// Pushes the code and returns 0: the way callbacks report a failure.
int VcdFail(uint32_t code);
// VcdErrReset; returns 0.
int VcdClearErrors();
// 244 at depth 0, 107 for a top of 51, else the top cell.
uint32_t VcdErrorCode();
// The cell at `index` (0-49), for callers that inspect the top.
uint8_t VcdErrCell(int index);

// Marks the engine's exported functions: C linkage, default visibility.
// Everything else in libzor32.so is hidden.
#pragma once

#define ZOR_API extern "C" __attribute__((visibility("default")))

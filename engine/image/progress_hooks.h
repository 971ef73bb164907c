// The image database's two process-wide hooks (progress, and an entry that
// already exists) and the handlers the image exports install in them.
// Used from the calling thread only.
#pragma once

#include <cstdint>

#include "engine/include/zor_progress.h"

struct VcdContext;

using VcdProgressHook = int32_t (*)(ProgressBlock* block);
using VcdDuplicateHook = int32_t (*)(void* data);

int VcdSetProgressHook(VcdProgressHook hook, ProgressBlock* block);
int VcdGetProgressHook(VcdProgressHook* hook, ProgressBlock** block);
int VcdSetDuplicateHook(VcdDuplicateHook hook, void* data);
// What the database calls; VcdNoOpHook (0) until the one-time setup
// connects them.
int32_t VcdCallProgressHook();
int32_t VcdCallDuplicateHook();
int32_t VcdNoOpHook();
// Connects the two calls to the installed hooks (the engine's setup).
void VcdConnectHooks();

int32_t VcdProgressForward(ProgressBlock* block);
int32_t VcdReplaceOnDuplicate(void* data);
void VcdCurrentName(const VcdContext* ctx, char out[251]);

// The replace flags of the import running now (0x20000 always, 0x40000
// when newer) and the entry it is adding.
constexpr uint32_t kReplaceAlways = 0x20000;
constexpr uint32_t kReplaceNewer = 0x40000;
void VcdSetReplaceFlags(uint32_t flags);
// The name of the entry being imported, shown in stage 6.
void VcdSetImportName(const char* name);

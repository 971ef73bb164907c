/*
 * Keeps the two hooks, their arguments and the import's settings in process-wide variables, and
 * holds the handlers that can be installed. The progress handler puts a name into the block and
 * passes it to the block's own callback, which can cancel. The duplicate handler settles a name
 * clash by updating the existing entry or leaving it, according to the replace flags, which must
 * therefore be set before the import starts.
 */
#include "engine/image/progress_hooks.h"

#include <cstring>

#include "engine/core/error_stack.h"
#include "engine/image/vcd_context.h"

namespace {
VcdProgressHook g_progress = nullptr;
ProgressBlock* g_block = nullptr;
VcdDuplicateHook g_duplicate = nullptr;
void* g_duplicateData = nullptr;
bool g_connected = false;
uint32_t g_replaceFlags = 0;
char g_importName[251] = {};
}  // namespace

int VcdSetProgressHook(VcdProgressHook hook, ProgressBlock* block) {
    g_progress = hook;
    g_block = block;
    return 0;
}
int VcdGetProgressHook(VcdProgressHook* hook, ProgressBlock** block) {
    if (hook) *hook = g_progress;
    if (block) *block = g_block;
    return 0;
}
int VcdSetDuplicateHook(VcdDuplicateHook hook, void* data) {
    g_duplicate = hook;
    g_duplicateData = data;
    return 0;
}
int32_t VcdNoOpHook() { return 0; }
void VcdConnectHooks() { g_connected = true; }

int32_t VcdCallProgressHook() {
    if (!g_connected || !g_progress) return VcdNoOpHook();
    return g_progress(g_block);
}
int32_t VcdCallDuplicateHook() {
    if (!g_connected || !g_duplicate) return VcdNoOpHook();
    return g_duplicate(g_duplicateData);
}

void VcdSetReplaceFlags(uint32_t flags) { g_replaceFlags = flags; }
void VcdSetImportName(const char* name) {
    strncpy(g_importName, name ? name : "", 250);
    g_importName[250] = 0;
}

void VcdCurrentName(const VcdContext* ctx, char out[251]) {
    out[0] = 0;
    if (!ctx) return;
    strncpy(out, ctx->entry.isoName, 250);
    out[250] = 0;
}

int32_t VcdProgressForward(ProgressBlock* block) {
    if (!block) return 0;
    char name[251];
    if (block->stage == kStageLoadTrack) memcpy(name, g_importName, sizeof name);
    else VcdCurrentName(VcdCurrentImage(), name);
    memcpy(block->currentName, name, sizeof name);
    // Only 107 from the callback cancels, as error 51 and -1; any other result lets the work go
    // on.
    if (block->callback && block->callback(block) == 107) {
        VcdFail(51);
        return -1;
    }
    return 0;
}

int32_t VcdReplaceOnDuplicate(void*) {
    VcdContext* ctx = VcdCurrentImage();
    if (!ctx) return -1;
    FileEntry adding = ctx->entry;  // the entry whose insertion met its name
    int16_t depth = VcdErrDepth();
    // Only a clash between non-directories is handled, recognised by 45 on top of the error stack.
    // The depth is tested first because depth - 1 is the index, and the cell is read before the
    // stack is reset.
    if ((adding.isoFlags & kIsoDirectory) || depth == 0 || VcdErrCell(depth - 1) != 45) return -1;
    VcdErrReset();
    bool always = g_replaceFlags & kReplaceAlways;
    if (!always && !(g_replaceFlags & kReplaceNewer)) return -1;
    int64_t existing = VcdLookupEntry(ctx, adding);
    if (existing < 0) {
        VcdErrPush(14);
        return -1;
    }
    const FileEntry* old = VcdFetchEntry(ctx, uint32_t(existing));
    if (!old) return -1;
    // The first differing byte decides, and equal dates do not count as newer: with kReplaceNewer
    // alone the existing entry then stays, and the result is still 0.
    bool newer = memcmp(adding.date, old->date, 7) > 0;  // byte by byte, unsigned
    if (newer || always) {
        FileEntry replacement = adding;
        // The replacement takes over the parent of the entry whose place it takes.
        replacement.parent = old->parent;
        ctx->entry = replacement;
        if (VcdUpdateEntry(ctx, uint32_t(existing)) < 0) return -1;
    } else {
        ctx->entry = adding;
    }
    return 0;
}

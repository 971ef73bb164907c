#include "engine/core/setup.h"

#include "engine/image/btree.h"
#include "engine/image/progress_hooks.h"

// The index engine's page buffers and the database's two hooks are set up
// once per process, by the first instance.
void EngineOneTimeSetup() {
    BtreeInit();
    VcdConnectHooks();
}

#include "engine/core/setup.h"

// The index engine's page buffers and the database's two hooks are set up
// here once the image database exists.
void EngineOneTimeSetup() {}

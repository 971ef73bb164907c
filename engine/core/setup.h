// The engine's one-time setup, run by the first instance creation of the
// process. Defined by the image database, which owns what it sets up.
#pragma once

void EngineOneTimeSetup();

// The emulated media loaders: a cue sheet (with a data file beside it that
// it may name), a medium description file, an ISO image. The first byte
// chooses the loader.
#include "fuzz/fuzz_input.h"
#include "platform/hblx/emu/medium_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::Clean();
    uint8_t which = data[0] % 3;
    ++data;
    --size;
    // A small track file the cue sheet or medium file can name.
    static const uint8_t track[2352 * 4] = {};
    fuzz::AsFile(track, sizeof track, "track.bin");
    switch (which) {
        case 0: hblx::LoadCue(fuzz::AsFile(data, size, "disc.cue")); break;
        case 1: hblx::LoadMediumFile(fuzz::AsFile(data, size, "disc.orvmedium")); break;
        default: hblx::LoadIso(fuzz::AsFile(data, size, "disc.iso")); break;
    }
    return 0;
}

// Seeds for the media and bus targets: an ISO image (argv[1]) saved again
// as the emulator's own medium file (argv[2]); with --bus, the embedded
// default bus file to argv[2].
#include <cstdio>
#include <cstring>

#include "platform/hblx/bus_config.h"
#include "platform/hblx/emu/medium_io.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: media_seeds ISO MEDIUM-FILE | media_seeds --bus FILE\n");
        return 2;
    }
    if (!strcmp(argv[1], "--bus")) {
        FILE* f = fopen(argv[2], "wb");
        if (!f) return 1;
        fwrite(hblx::kDefaultBusText.data(), 1, hblx::kDefaultBusText.size(), f);
        return fclose(f) == 0 ? 0 : 1;
    }
    auto m = hblx::LoadIso(argv[1]);
    if (!m) return 1;
    return hblx::SaveMediumFile(m.value(), argv[2]) ? 0 : 1;
}

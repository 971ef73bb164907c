// Builds an ISO 9660 image with Joliet names from a folder tree through the
// engine's exports, the way the main program does (create, add every folder
// and file, fix up, mount, write), for bench/iso_build_vs_peers.sh to time
// beside genisoimage and xorriso.
//
// Usage: iso_build_bench <folder> <output.iso> [<image database path>]
// The database's temporary files go beside the database path (default: the
// output's folder). Exit status 0 on success; otherwise the engine's code
// and message go to standard error.
#include <cstdio>
#include <string>

#include "engine/include/zor32.h"
#include "tests/engine/image/fixture_tree.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s <folder> <output.iso> [<image database path>]\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1], iso = argv[2];
    std::string database = argc > 3 ? argv[3] : iso + ".vcd";
    EngineHandle handle = 0;
    ZorNewInstance(&handle);  // without the SCSI library the image exports still work
    fixture::BuildOptions options;
    options.joliet = true;
    options.mode1 = true;
    EngineError r = fixture::BuildIsoFromFolder(handle, folder, database, iso, options);
    if (r) {
        char message[ZOR_ERROR_TEXT_SIZE] = {}, p1[ZOR_ERROR_TEXT_SIZE] = {}, p2[ZOR_ERROR_TEXT_SIZE] = {},
             p3[ZOR_ERROR_TEXT_SIZE] = {};
        ZorGetErrorInfo(handle, r, message, p1, p2, p3);
        fprintf(stderr, "engine error %u: %s %s %s %s\n", r, message, p1, p2, p3);
    }
    ZorDeleteInstance(handle);
    return r ? 1 : 0;
}

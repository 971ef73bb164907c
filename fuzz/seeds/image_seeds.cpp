// Seeds for the image database targets: saves the container of a small
// image built through the exports (Joliet, El Torito, a deleted file and a
// deleted folder, so that both free lists are in use) to argv[1].
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/include/zor32.h"

namespace {
void Write(const std::string& path, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    for (size_t i = 0; i < size; ++i) fputc(int(i * 131 % 251), f);
    fclose(f);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: image_seeds CONTAINER SOURCE-FOLDER\n");
        return 2;
    }
    std::string image = argv[1], src = argv[2];
    mkdir(src.c_str(), 0777);
    Write(src + "/boot.img", 4 * 512);
    Write(src + "/readme.txt", 5000);
    Write(src + "/table.bin", 70000);
    EngineHandle h = 0;
    ZorNewInstance(&h);
    if (ZorCreateVcd(h, 333000, ZOR_VCD_MODE1 | ZOR_VCD_JOLIET, 0, image.c_str(), nullptr)) return 1;
    int32_t boot = 0, data = 0, inner = 0;
    ZorAddDirToVcd(h, 0, "BOOT", "boot", 0, &boot);
    ZorAddDirToVcd(h, 0, "DATA", "data", 0, &data);
    ZorAddDirToVcd(h, data, "INNER", "inner", 0, &inner);
    ZorAddFileToVcd(h, boot, "BOOT.IMG", "boot.img", (src + "/boot.img").c_str(), 0, 0, 0);
    ZorAddFileToVcd(h, 0, "README.TXT", "readme.txt", (src + "/readme.txt").c_str(), 0, 0, 0);
    ZorAddFileToVcd(h, inner, "TABLE.BIN", "table.bin", (src + "/table.bin").c_str(), 0, 0, 0);
    ZorAddFileToVcd(h, 0, "GONE.TXT", "gone.txt", (src + "/readme.txt").c_str(), 0, 0, 0);
    ZorDelFileFromVcd(h, 0, "gone.txt");
    int32_t extra = 0;
    ZorAddDirToVcd(h, 0, "EXTRA", "extra", 0, &extra);
    ZorDelDirFromVcd(h, extra);
    ElToritoParams p;
    memset(&p, 0, sizeof p);
    strcpy(p.identifier, "SEED");
    p.defaultEntry.bootIndicator = 0x88;
    p.defaultEntry.sectorCount = 4;
    strcpy(p.defaultEntry.imagePath, "\\BOOT\\BOOT.IMG");
    ZorSetElTorito(h, &p);
    EngineError r = ZorSaveVcd(h);
    ZorCloseVcd(h);
    return r ? 1 : 0;
}

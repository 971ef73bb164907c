// The saved image container through the exports: open, count, walk every
// entry in two orders, lay out, close. A refused container must leave no
// image open and no temporary file behind.
#include <cstring>

#include "engine/include/zor32.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static EngineHandle h = [] {
        EngineHandle made = 0;
        ZorNewInstance(&made);
        return made;
    }();
    fuzz::Clean();
    std::string path = fuzz::AsFile(data, size, "image.vcd");
    if (ZorOpenVcd(h, path.c_str()) == 0) {
        uint32_t files = 0, previous = 0, dirs = 0, mode = 0, length = 0, capacity = 0;
        ZorInfoVcd(h, nullptr, &mode, &length, &capacity, &files, &previous, &dirs);
        char p[ZOR_VCD_PATH_SIZE], j[ZOR_VCD_NAME_SIZE], s[ZOR_VCD_SOURCE_SIZE];
        uint8_t su[ZOR_VCD_SYSTEM_USE_SIZE];
        uint32_t kind, sector, bytes, date;
        int32_t dir;
        for (int32_t order : {0, 3}) {
            int steps = 0;
            for (EngineError r = ZorScanVcd(h, 1, 0, order, p, j, s, &kind, &dir, &sector, &bytes, &date, su);
                 r == 0 && steps < 5000; r = ZorScanVcd(h, 0, 0, order, p, j, s, &kind, &dir, &sector, &bytes, &date, su))
                ++steps;
        }
        int32_t id = 0;
        ZorGetDirID(h, "\\A\\B", &id);
        ElToritoParams el;
        ZorGetElTorito(h, &el);
        VcdVolumeDescriptor vd;
        ZorGetVcdVolumeDescriptor(h, &vd);
        if (ZorFixUp(h, nullptr) == 0) ZorMount(h, 0, nullptr);
        ZorCloseVcd(h);
    } else if (ZorCloseVcd(h) != 100 || fuzz::Leftovers({"image.vcd"}) != 0) {
        abort();  // a refused open left an image or its files
    }
    return 0;
}

// kelpra's image reader: the verify mode and its listing over an image.
#include <sstream>

#include "fuzz/fuzz_input.h"
#include "tools/kelpra/boot_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Clean();
    std::string path = fuzz::AsFile(data, size, "image.iso");
    for (const char* mode : {"", "-M"}) {
        std::istringstream in;
        std::ostringstream out;
        const char* argv[] = {"kelpra", path.c_str(), mode};
        kelpra::RunKelpra(mode[0] ? 3 : 2, argv, in, out);
    }
    return 0;
}

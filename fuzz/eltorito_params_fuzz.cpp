// The El Torito parameter file (a private-profile file) and the profile
// reader under it.
#include "app/shell/eltorito_params.h"
#include "fuzz/fuzz_input.h"
#include "platform/win/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Clean();
    std::string path = fuzz::AsFile(data, size, "params.ini");
    ElToritoParams params;
    orv::ReadElToritoParamFile(path, params);
    orv::GetPrivateProfileString("Section", "Key", "default", path, 64);
    orv::GetPrivateProfileInt("Default", "SectorCount", 7, path);
    return 0;
}

// The folder browser's readers of lists it finds on the computer: a
// folder's ".hidden" file and the mount table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/wizard/browser/folder_contents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    orv::ParseHiddenNames(text);
    orv::ParseMediaMounts(text, {"/media/", "/run/media/", "/mnt/"});
    return 0;
}

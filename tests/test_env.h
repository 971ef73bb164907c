// The folders CTest names to every test program: ORV_SOURCE_DIR (the source
// tree) and ORV_BIN_DIR (the built programs and libraries).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvtest {

// The variable's value. A test program started by hand without it stops
// with a message that says what to set, instead of reading a null pointer.
inline std::string EnvDir(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        std::fprintf(stderr,
                     "%s is not set: run this test through ctest, or set ORV_SOURCE_DIR to the source "
                     "tree and ORV_BIN_DIR to the build's bin folder\n",
                     name);
        std::exit(2);
    }
    return value;
}

}  // namespace orvtest

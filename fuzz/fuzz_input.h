// What every fuzz target needs: the input as a file (most readers take a
// path), in a folder of the process's own that is emptied between runs.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzz {

inline const std::string& Folder() {
    // Never destroyed: the exit handler that removes the folder runs after
    // the destructors of statics.
    static const std::string& folder = *[] {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvfuzz.XXXXXX";
        if (!mkdtemp(tmpl.data())) abort();
        auto* made = new std::string(tmpl);
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return made;
    }();
    return folder;
}

// Writes the input to `name` in the folder and answers its path.
inline std::string AsFile(const uint8_t* data, size_t size, const std::string& name) {
    std::string path = Folder() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    return path;
}

// Empties the folder: a reader that leaves files behind is a finding, but
// one run must not see the last one's.
inline void Clean() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Folder(), ec)) std::filesystem::remove_all(e.path(), ec);
}

// Files left in the folder other than the given inputs.
inline size_t Leftovers(std::initializer_list<std::string> inputs) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Folder(), ec)) {
        bool input = false;
        for (const std::string& i : inputs) input = input || e.path().filename() == i;
        n += !input;
    }
    return n;
}

}  // namespace fuzz

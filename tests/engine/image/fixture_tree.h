// A throwaway folder tree for image tests, and the one function that builds
// an image file from a folder tree through the engine's exports (the path a
// caller takes: create, add folders and files, fix up, mount, write). The
// benchmarks call the same function.
//
// Names are mapped as the Joliet naming mode maps them: the ISO name is the
// upper-cased name with anything but letters, digits, '_' and one '.' turned
// into '_'; the Joliet name is the name itself.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "engine/include/zor32.h"

namespace fixture {

// 2021-03-04 05:06:08 UTC: even seconds, so the entry date keeps them.
constexpr int64_t kFixedTime = 1614834368;

class TempDir {
public:
    explicit TempDir(const char* tag = "orvlayout") {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + tag + ".XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void SetTime(const std::string& path, int64_t t = kFixedTime) {
    struct timeval tv[2] = {{time_t(t), 0}, {time_t(t), 0}};
    utimes(path.c_str(), tv);
}

// Byte i of a generated file: varies with the file, so swapped data shows.
inline uint8_t PatternByte(uint64_t i, uint32_t seed) { return uint8_t((i * 131 + seed * 7 + (i >> 11)) & 0xFF); }

inline void WriteFile(const std::string& path, uint64_t size, uint32_t seed, int64_t t = kFixedTime) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<uint8_t> data(size);
    for (uint64_t i = 0; i < size; ++i) data[i] = PatternByte(i, seed);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(size));
    SetTime(path, t);
}

inline std::string IsoName(const std::string& name, bool isDir) {
    std::string out;
    bool dot = false;
    for (size_t i = name.size(); i-- > 0;) {
        char c = name[i];
        if (c == '.' && !dot && !isDir) {
            dot = true;
            out += '.';
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            out += char(std::toupper(static_cast<unsigned char>(c)));
        } else {
            out += '_';
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// The fixture the outside-tool checks read: deep folders, a directory of
// more than 2,048 bytes of records, empty files, files around a sector and
// of about 1 MB, names whose ISO and Joliet orders differ.
inline void MakeStandardTree(const std::string& root) {
    WriteFile(root + "/empty.txt", 0, 1);
    WriteFile(root + "/s2047.bin", 2047, 2);
    WriteFile(root + "/s2048.bin", 2048, 3);
    WriteFile(root + "/s2049.bin", 2049, 4);
    WriteFile(root + "/big.dat", 1000003, 5);
    // ISO order APPLE, ZEBRA; Joliet order "Zebra.txt", "apple.txt".
    WriteFile(root + "/apple.txt", 10, 6);
    WriteFile(root + "/Zebra.txt", 20, 7);
    std::string deep = root;
    for (int d = 1; d <= 7; ++d) {
        deep += "/level" + std::to_string(d);
        WriteFile(deep + "/file" + std::to_string(d) + ".txt", 100 + d, 10 + d);
    }
    WriteFile(deep + "/empty_in_deep.txt", 0, 9);
    for (int i = 0; i < 90; ++i) {
        char name[64];
        snprintf(name, sizeof name, "/many/entry_number_%03d.txt", i);
        WriteFile(root + name, 17 + i, 100 + uint32_t(i));
    }
    WriteFile(root + "/Mixed Case Dir/inner file.txt", 33, 200);
    // Folders get their times last: adding files changes them.
    std::vector<std::string> dirs;
    for (auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_directory()) dirs.push_back(e.path().string());
    for (auto& d : dirs) SetTime(d);
    SetTime(root);
}

struct BuildOptions {
    bool joliet = true;
    bool mode1 = true;
    uint32_t startSector = 0;
    uint32_t capacity = 333000;
    // Runs after the files are added and before fix-up (volume descriptor,
    // El Torito, boot file).
    std::function<EngineError(EngineHandle)> beforeFixUp;
};

namespace detail {
inline EngineError AddFolder(EngineHandle h, const std::string& folder, int32_t dirId, const BuildOptions& o) {
    // The folder's listing tells folders from files (d_type) where the
    // file system says so: the add is then the one stat of a file.
    std::vector<std::pair<std::string, unsigned char>> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.emplace_back(e->d_name, e->d_type);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const auto& [n, type] : names) {
        std::string path = folder + "/" + n;
        bool isDir = type == DT_DIR;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat st {};
            if (stat(path.c_str(), &st) != 0) continue;
            isDir = S_ISDIR(st.st_mode);
        } else if (type != DT_DIR && type != DT_REG) {
            continue;
        }
        std::string iso = IsoName(n, isDir);
        const char* joliet = o.joliet ? n.c_str() : nullptr;
        if (isDir) {
            int32_t child = 0;
            // The main program passes the image name; the folder's date is
            // then the time of the call.
            if (EngineError r = ZorAddDirToVcd(h, dirId, iso.c_str(), joliet, 0, &child)) return r;
            // Directories added later go into this subtree or behind it,
            // so `child` stays this folder's position while it is filled.
            if (EngineError r = AddFolder(h, path, child, o)) return r;
        } else {
            if (EngineError r = ZorAddFileToVcd(h, dirId, iso.c_str(), joliet, path.c_str(), 0, 0, 0)) return r;
        }
    }
    return 0;
}
}  // namespace detail

// Builds `outputIso` from the tree under `folder`, with the image's
// database beside `imagePath`, and closes the image again.
inline EngineError BuildIsoFromFolder(EngineHandle h, const std::string& folder, const std::string& imagePath,
                                      const std::string& outputIso, const BuildOptions& o = {}) {
    uint32_t flags = (o.mode1 ? ZOR_VCD_MODE1 : 0) | (o.joliet ? ZOR_VCD_JOLIET : 0);
    if (EngineError r = ZorCreateVcd(h, o.capacity, flags, 0, imagePath.c_str(), nullptr)) return r;
    EngineError r = detail::AddFolder(h, folder, 0, o);
    if (!r && o.beforeFixUp) r = o.beforeFixUp(h);
    if (!r) r = ZorFixUp(h, nullptr);
    if (!r) r = ZorMount(h, o.startSector, nullptr);
    if (!r) r = ZorWriteVcd(h, outputIso.c_str(), nullptr);
    ZorCloseVcd(h);
    return r;
}

// The engine instance the tests of one program share.
inline EngineHandle Engine() {
    static EngineHandle handle = [] {
        EngineHandle h = 0;
        ZorNewInstance(&h);  // a missing SCSI library leaves the handle live
        return h;
    }();
    return handle;
}

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and error
};
inline CommandResult Run(const std::string& command) {
    CommandResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The 2,048 data bytes of every 2,352-byte sector of a Mode 2 image.
inline std::vector<uint8_t> UnwrapMode2(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out;
    out.reserve(raw.size() / 2352 * 2048);
    for (size_t at = 0; at + 2352 <= raw.size(); at += 2352)
        out.insert(out.end(), raw.begin() + long(at + 24), raw.begin() + long(at + 24 + 2048));
    return out;
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

}  // namespace fixture

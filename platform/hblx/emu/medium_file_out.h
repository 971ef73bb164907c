// An output file for the medium's writers: written under a temporary name
// beside the target and renamed over it only when complete, so that a
// failed export or save leaves what was there before.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "platform/hblx/emu/result.h"

namespace hblx {

class FileOut {
public:
    static Result<FileOut> Create(const std::string& path);
    FileOut(FileOut&& o) noexcept : f_(o.f_), path_(std::move(o.path_)), temp_(std::move(o.temp_)) { o.f_ = nullptr; }
    FileOut(const FileOut&) = delete;
    ~FileOut();

    bool Write(std::span<const uint8_t> bytes);
    bool Write(std::string_view text) { return Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); }
    Status Commit();

private:
    FileOut(std::FILE* f, std::string path, std::string temp) : f_(f), path_(std::move(path)), temp_(std::move(temp)) {}
    std::FILE* f_;
    std::string path_;
    std::string temp_;
    bool failed_ = false;
};

}  // namespace hblx

// Throwaway environments for the settings, profile and shell tests: a
// temporary folder that $XDG_CONFIG_HOME points into, and a message
// interface that records every box and answers from a script.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/workflow/ui_services.h"

namespace orv::test {

// Owns one folder on disk and deletes it with its contents at the end of its life. Copying is
// disabled because two owners would both delete the same folder.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvtest.XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of
        // tmpl, and path_ can be set only afterwards.
        if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~TempDir() {
        // The error_code overload reports failure through ec, so a failed delete does not throw
        // out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Parent folders are created first, so name may contain subfolders such as "a/b.txt". Binary
    // mode keeps line endings as given.
    std::filesystem::path Write(const std::string& name, const std::string& text) const {
        const std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path path_;
};

// Points $XDG_CONFIG_HOME at a fresh folder for the test's lifetime.
class ConfigHome {
public:
    ConfigHome() {
        // The value is copied because setenv may invalidate the pointer from getenv. hadOld_ tells
        // an unset variable from one set to an empty string.
        if (const char* old = getenv("XDG_CONFIG_HOME")) old_ = old, hadOld_ = true;
        setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
    }
    // The body runs before dir_ is destroyed, so the variable stops naming the folder before the
    // folder is deleted.
    ~ConfigHome() {
        if (hadOld_) setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
    std::string old_;
    bool hadOld_ = false;
};

// Registers itself as the UI services while it lives. The destructor installs null, not an earlier
// object, so lifetimes of two instances should not overlap.
class RecordingUi final : public UiServices {
public:
    RecordingUi() { InstallUiServices(this); }
    ~RecordingUi() override { InstallUiServices(nullptr); }

    // Answers are used up from the front, one a box. Once they run out, the default result for the
    // request's buttons is returned, so a test scripts only the boxes it cares about.
    MsgResult MessageBox(const MessageRequest& request) override {
        shown.push_back(request);
        if (answers.empty()) return DefaultMessageResult(request.buttons);
        const MsgResult answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<MessageRequest> shown;
    std::deque<MsgResult> answers;
};

}  // namespace orv::test

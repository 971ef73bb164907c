// What the write tests share: an emulated Philips recorder on the real
// interface library with a live engine, the main program's application
// object over it with a project of the test's making, scripted message
// boxes and dialogs, and the helpers that make source trees and Wave files
// and read what the disc holds through outside tools.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/framework/dialog_services.h"
#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/wave_info.h"
#include "app/workflow/write_project.h"
#include "engine/include/zor_recorder.h"
#include "tests/app/shell/test_support.h"
#include "tests/engine/device/record_e2e_support.h"

namespace orv::test {

// Answers each dialog from its script, in order; a dialog without a
// scripted answer runs its window step.
class ScriptedDialogs : public DialogServices {
public:
    ScriptedDialogs() { InstallDialogServices(this); }
    ~ScriptedDialogs() override { InstallDialogServices(nullptr); }
    int DoModal(unsigned id, const std::function<int()>& show) override {
        ids.push_back(id);
        auto it = answers.find(id);
        if (it != answers.end() && !it->second.empty()) {
            const int a = it->second.front();
            it->second.pop_front();
            return a;
        }
        return show();
    }
    // File prompts answer from `prompts`, then no file.
    std::optional<std::string> PromptFileName(const FilePrompt&) override {
        if (prompts.empty()) return std::nullopt;
        std::string answer = prompts.front();
        prompts.pop_front();
        return answer;
    }
    std::map<unsigned, std::deque<int>> answers;
    std::deque<std::string> prompts;
    std::vector<unsigned> ids;
};

inline std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using record_e2e::WaveSamples;

// Members are public: table cases set up their projects through them.
class WriteTest : public record_e2e::RecorderBusTest {
public:
    void TearDown() override {
        app.m_hEngine = 0;
        record_e2e::RecorderBusTest::TearDown();
    }

    // The recorder with a blank disc (or `keys`), and a CD-ROM project
    // written track at once on the fly without a test, into a temporary
    // folder of the test's own.
    void Begin(const std::string& keys = "model = cdd2000\n", const std::string& moreDevices = "") {
        Start(keys, moreDevices);
        app.m_hEngine = handle_;
        app.m_bRecorderSelected = 1;
        app.m_driveCaps = DriveCaps{};
        ASSERT_EQ(ZorGetDrvCapabilities(handle_, &app.m_driveCaps), 0u);
        temp = dir_ / "tmp";
        std::filesystem::create_directories(temp);
        NewProject(kCdTypeCdRom);
    }
    void NewProject(int cdType) {
        COrvProDoc& d = Doc();
        d.m_dataItems.clear();
        d.m_audioItems.clear();
        d.m_cdType = cdType;
        d.m_bTestBeforeWrite = 0;
        d.m_bWriteOnTheFly = 1;
        d.m_bIsoImageOnly = 0;
        d.m_bDiscAtOnce = 0;
        d.m_nFileNameMode = kFileNamesJoliet;
        d.m_nTrackFormat = cdType == kCdTypeCdExtra ? kTrackXaMode2 : kTrackMode1;
        d.m_bCloseSession = 1;
        d.m_bCloseDisc = 0;
        d.m_bLoadLastTrack = 0;
        d.m_nSpeedCode = 2;
        d.m_nCountdown = -1;
        d.m_strExcludeList.clear();
        d.m_strTempDirSetting = temp;
        d.m_strVolumeId = "TESTDISC";
        app.m_nDataSectors = 0;
        app.m_nAudioSectors = 0;
        app.m_nDataFiles = -1;
        app.m_nDataDirs = -1;
        app.m_nSourceReader = -1;
    }
    COrvProDoc& Doc() { return app.Document()->Project(); }
    const hblx::testing::MediaDir& Dir() const { return dir_; }

    void AddData(const std::string& source, const std::string& dest, bool folder = true) {
        CListItem* item = Doc().AddDataItem();
        item->m_strSource = source;
        item->m_strDest = dest;
        item->m_nKind = folder ? CListItem::kFolder : CListItem::kFile;
        app.m_nDataSectors += int(std::max<uint64_t>(1, TreeBytes(source) / 2048 + 1));
    }
    void AddWave(const std::string& path) {
        CAudioItem* item = Doc().AddAudioItem();
        item->m_nKind = CAudioItem::kWave;
        item->m_strPath = path;
        item->m_nSectors = GetWaveSectors(path);
        app.m_nAudioSectors += int(item->m_nSectors);
    }
    // The lists end with their trailing entries, as the sheet keeps them.
    void CloseLists() {
        Doc().AddDataItem();
        Doc().AddAudioItem();
    }
    EngineError Write() {
        CloseLists();
        return WriteProject(app);
    }

    static uint64_t TreeBytes(const std::string& path) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return std::filesystem::file_size(path, ec);
        uint64_t n = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) n += it->file_size(ec);
        return n;
    }

    // A folder of files with known contents.
    std::string Tree(const std::string& name, int files = 3) {
        const std::string root = dir_ / name;
        std::filesystem::create_directories(root + "/sub");
        for (int i = 0; i < files; ++i) {
            std::string body;
            for (int k = 0; k < 3000 * (i + 1); ++k) body += char('a' + (k * 7 + i) % 26);
            std::ofstream(root + "/file" + std::to_string(i) + ".txt") << body;
        }
        std::ofstream(root + "/sub/deep.dat") << std::string(70000, 'q');
        return root;
    }

    // A stereo 16-bit 44.1 kHz Wave file of `frames` frames, made by sox.
    std::string CdWave(const std::string& name, int hertz, int frames) {
        dir_.Run("sox -D -r 44100 -c 2 -n -b 16 -e signed-integer " + name + " synth " + std::to_string(frames) +
                 "s sine " + std::to_string(hertz));
        return dir_ / name;
    }

    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (const MessageRequest& m : ui.shown) out.push_back(m.text);
        return out;
    }
    bool WasShown(const std::string& text) const {
        for (const MessageRequest& m : ui.shown)
            if (m.text == text) return true;
        return false;
    }
    // Tracks on the disc; 0 when the recorder never saved one.
    size_t DiscTracks() const { return std::filesystem::exists(savePath_) ? Disc().tracks.size() : 0; }
    // Commands of one opcode the recorder got since the last check.
    static size_t SentCount(int opcode) { return Sent(opcode).size(); }

    RecordingUi ui;
    ScriptedDialogs dialogs;
    COrvProApp app;
    std::string temp;
};

}  // namespace orv::test

// What the disc tool tests share: the emulated recorder holding a disc
// made by outside tools (an ISO 9660 track from genisoimage, then two
// tracks of sox tones), the application object over it, scripted message
// boxes, dialogs and Read Error answers.
#pragma once

#include <deque>
#include <string>

#include "app/workflow/report_engine_error.h"
#include "tests/app/workflow/write_test_support.h"
#include "tests/engine/device/reader_e2e_support.h"

namespace orv::test {

class ToolTest : public WriteTest {
public:
    void TearDown() override {
        InstallEngineErrorReporting({});
        WriteTest::TearDown();
    }
    static const reader_e2e::Media& Media() { return reader_e2e::Media::Get(); }
    // The recorder with the mixed disc: data track 1, audio tracks 2 and 3.
    void BeginMixed(const std::string& cue = Media().mixedCue) {
        Begin("model = cdd2000\nmedium = " + cue + "\n");
        InstallEngineErrorReporting(Reporting());
    }
    EngineErrorReporting Reporting() {
        EngineErrorReporting r;
        r.engine = handle_;
        r.readErrorDialog = [this](const std::string& text, bool skip) {
            readErrors.push_back(text);
            skipOffered.push_back(skip);
            hblx::control::ClearFaults();
            if (readErrorAnswers.empty()) return kReadErrorAbortAll;
            const int a = readErrorAnswers.front();
            readErrorAnswers.pop_front();
            return a;
        };
        r.sourceReadActive = [this] { return app.m_bSourceReadActive != 0; };
        return r;
    }
    std::deque<int> readErrorAnswers;
    std::vector<std::string> readErrors;
    std::vector<bool> skipOffered;
};

}  // namespace orv::test

// A wizard run without a display: the sheet over an application object of
// the test's, its six pages over fake controls, a browser whose selection
// the test sets, and a sheet window that keeps the wizard buttons in the
// flow's navigator and ends the run when the logic presses Cancel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/workflow/progress_dialogs.h"
#include "app/workflow/progress_dlg.h"
#include "app/wizard/wizard_command.h"
#include "engine/core/clock.h"
#include "tests/app/pages/fake_page_controls.h"
#include "tests/app/shell/test_support.h"
#include "tests/app/workflow/wave_test_util.h"

namespace orv::test {

class FakeSheetWindow : public WizardSheetWindow {
public:
    void SetWizardButtons(int flags) override {
        buttons = flags;
        if (flow) flow->Navigator().SetButtons(flags);
    }
    void EnableCancel(bool on) override { cancelEnabled = on; }
    void PressCancel() override {
        ++cancelPresses;
        if (flow) flow->Cancel();
    }
    void PressFinish() override {}
    WizardFlow* flow = nullptr;
    int buttons = 0;
    bool cancelEnabled = true;
    int cancelPresses = 0;
};

class FakeBrowser : public WizardBrowser {
public:
    void Fill() override { ++fills; }
    int GetSelectedPaths(std::vector<std::string>& paths) override {
        paths.insert(paths.end(), selected.begin(), selected.end());
        return static_cast<int>(selected.size());
    }
    void ClearSelection() override { selected.clear(); }
    std::string SelectedTreePath() override { return tree; }
    void FocusTree() override {}
    void FocusFileList() override {}
    std::vector<std::string> selected;
    std::string tree;
    int fills = 0;
};

class FakeDataWindow : public WizDataPageWindow {
public:
    void RowsChanged() override {}
    void FocusChosenList() override {}
};

class FakeAudioWindow : public WizAudioPageWindow {
public:
    void RowsChanged() override {}
    std::optional<std::vector<std::string>> RunAddWaveDialog() override { return chosen; }
    void SetDeckTrackList(const AudioItemList& tracks) override { deckTracks = tracks.size(); }
    std::optional<std::vector<std::string>> chosen;
    std::size_t deckTracks = 0;
};

class FakeFinishHost : public ProjectPathHost {
public:
    std::optional<std::string> BrowseForProject(const std::string&) override { return browsed; }
    bool SaveProject(const std::string& path) override {
        saved.push_back(path);
        return save ? save(path) : true;
    }
    std::function<bool(const std::string& path)> save;  // the program's save, when set
    bool ChecksBeforeWrite(bool audio) override {
        checked.push_back(audio);
        return checks ? checks(audio) : checksPass;
    }
    std::function<bool(bool audio)> checks;  // the program's checks, when set
    std::optional<std::string> browsed;
    std::vector<std::string> saved;
    std::vector<bool> checked;
    bool checksPass = true;
};

// Each message pump of a progress dialog lets `msPerPump` pass on the fake
// clock, so that the speed tests measure what the test chooses. The speed
// test pumps once per piece it reads (30,576 bytes).
class TimedPump : public ProgressWindowFactory {
public:
    TimedPump(FakeClock& clock, std::uint32_t msPerPump) : m_clock(clock), m_ms(msPerPump) {
        InstallProgressWindowFactory(this);
    }
    ~TimedPump() override { InstallProgressWindowFactory(nullptr); }
    std::unique_ptr<ProgressWindow> Create(unsigned, ProgressModel&) override { return nullptr; }
    std::unique_ptr<ProgressDlgWindow> CreateProgressDlg(CProgressDlg&) override {
        ++dialogs;
        return nullptr;
    }
    void PumpMessages() override {
        ++pumps;
        m_clock.Advance(m_ms);
    }
    void EnableMainWindow(bool) override {}
    int dialogs = 0;
    int pumps = 0;

private:
    FakeClock& m_clock;
    std::uint32_t m_ms;
};

// One run of the wizard over fake windows.
struct WizardSheetHolder {
    std::optional<COrvWiz> owned;
};

struct WizardRun : WizardSheetHolder {
    explicit WizardRun(COrvProApp& app) : WizardRun(&app, nullptr) {}
    // Over a sheet the Wizard command made.
    explicit WizardRun(COrvWiz& s) : WizardRun(nullptr, &s) {}
    WizardRun(COrvProApp* app, COrvWiz* s)
        : sheet(s ? *s : owned.emplace(*app)),
          pages(sheet, {&c[0], &c[1], &c[2], &c[3], &c[4], &c[5]}, dataWindow, audioWindow, finish) {
        sheet.SetWindow(&window);
        window.flow = &pages.flow;
        pages.page2.SetBrowser(&browser);
    }
    void Start() { pages.flow.Start(); }
    int Page() const { return pages.flow.CurrentId(); }
    // "B" Back, "N" Next, "F" Finish, "f" a disabled Finish.
    std::string Buttons() {
        WizardNavigator& n = pages.flow.Navigator();
        std::string s;
        if (n.BackEnabled()) s += 'B';
        if (n.NextEnabled()) s += 'N';
        if (n.ShowsFinish()) s += n.FinishEnabled() ? 'F' : 'f';
        return s;
    }
    std::vector<std::string> DataSources() const {
        std::vector<std::string> out;
        for (const auto& i : sheet.m_dataItems) out.push_back(i->m_strSource);
        return out;
    }
    std::vector<std::string> ChosenRows() const {
        std::vector<std::string> out;
        for (const ListRow& r : pages.page2.m_list.m_rows.rows) out.push_back(r.text[0]);
        return out;
    }
    std::vector<std::string> TrackRows() const {
        std::vector<std::string> out;
        for (const ListRow& r : pages.page5.m_list.m_rows.rows) out.push_back(r.text[0]);
        return out;
    }

    COrvWiz& sheet;
    FakePageControls c[6];
    FakeSheetWindow window;
    FakeBrowser browser;
    FakeDataWindow dataWindow;
    FakeAudioWindow audioWindow;
    FakeFinishHost finish;
    WizardPageSet pages;
};

// A PCM Wave file of CD format holding `seconds` of silence.
inline std::string CdWaveFile(const TempDir& dir, const std::string& name, int seconds) {
    using namespace wavetest;
    const Bytes data(static_cast<std::size_t>(seconds) * 44100 * 4, 0);
    Bytes body;
    Chunk(body, "fmt ", PcmFmt(1, 2, 44100, 16));
    Chunk(body, "data", data);
    const std::string path = (dir / name).string();
    WriteAll(path, Riff(body));
    return path;
}

// A CD track file: the disc identity at offset 24, the length at 32.
inline std::string CdaFile(const TempDir& dir, const std::string& name, std::uint32_t discId, std::uint32_t sectors) {
    wavetest::Bytes b(44, 0);
    for (int i = 0; i < 4; ++i) {
        b[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(discId >> (8 * i));
        b[32 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sectors >> (8 * i));
    }
    const std::string path = (dir / name).string();
    wavetest::WriteAll(path, b);
    return path;
}

}  // namespace orv::test

// The write's windows on a real display (Xvfb): a project written onto the
// emulated recorder with the wxWidgets progress dialog up. A timer of the
// toolkit fires while the engine records, which shows that the callbacks
// keep the window responsive; it reads the dialog's texts and presses its
// Cancel button as a user would, and the write stops as cancelled.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/wx.h>

#include <string>
#include <vector>

#include "app/workflow/progress_dialogs.h"
#include "app/workflow/write_strings.h"
#include "app/workflow/write_windows_wx.h"
#include "tests/app/workflow/write_test_support.h"

namespace orv::test {
namespace {

std::vector<std::string> Texts(wxWindow* w) {
    std::vector<std::string> out;
    for (wxWindow* child : w->GetChildren())
        if (auto* t = dynamic_cast<wxStaticText*>(child)) out.push_back(std::string(t->GetLabel().utf8_str()));
    return out;
}

class WriteWindowsGui : public WriteTest {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "write_windows_gui_test";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv));
        wxTheApp->CallOnInit();
    }
    void SetUp() override {
        WriteTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "orvpro");
        frame->Show();
        InstallWriteWindows([this] { return static_cast<wxWindow*>(frame); });
    }
    void TearDown() override {
        InstallProgressWindowFactory(nullptr);
        frame->Destroy();
        wxTheApp->ProcessIdle();
        WriteTest::TearDown();
    }
    wxFrame* frame = nullptr;
};

TEST_F(WriteWindowsGui, ProgressDialogStaysResponsiveAndItsCancelStopsTheWrite) {
    Begin();
    NewProject(kCdTypeCdRom);
    Dir().Run("head -c 6000000 /dev/urandom > big.bin");
    AddData(Dir() / "big.bin", "\\big.bin", false);

    bool sawWriting = false, mainDisabled = false, pressed = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxWindow* dlg = wxWindow::FindWindowById(int(kIddWriteProgressDlg));
        if (!dlg || pressed) return;
        const std::vector<std::string> texts = Texts(dlg);
        if (std::find(texts.begin(), texts.end(), kTextWritingOnCd) == texts.end()) return;
        sawWriting = true;
        mainDisabled = !frame->IsEnabled();
        auto* cancel = dynamic_cast<wxButton*>(dlg->FindWindow(wxID_CANCEL));
        ASSERT_NE(cancel, nullptr);
        if (!cancel->IsEnabled()) return;
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(cancel);
        cancel->GetEventHandler()->ProcessEvent(click);
        pressed = true;
    });
    timer.Start(5);
    const EngineError result = Write();
    timer.Stop();

    EXPECT_TRUE(sawWriting);
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(result, 107u);
    EXPECT_EQ(Shown(), std::vector<std::string>{"Operation cancelled. (Code 107-00-00-00)"});
    EXPECT_TRUE(frame->IsEnabled());
    wxTheApp->ProcessIdle();
    EXPECT_EQ(wxWindow::FindWindowById(int(kIddWriteProgressDlg)), nullptr);
}

}  // namespace
}  // namespace orv::test

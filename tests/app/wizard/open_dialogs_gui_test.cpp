// The Add Wave and Select dialogs as the toolkit shows them (Xvfb): the
// caption and the accept button of the native file chooser carry the
// program's texts once the dialog opens, and a Save dialog of the same
// base keeps its own caption.
#include <gtest/gtest.h>
#include <wx/wx.h>

#include <string>

#include "app/wizard/open_dialogs_wx.h"

namespace orv {
namespace {

class OpenDialogsGui : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "open_dialogs_gui_test";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv));
        wxTheApp->CallOnInit();
    }
};

const char kWaveFilter[] = "Wave Audio Files (*.wav)|*.WAV|CD Audio Track (*.cda)|*.CDA|";

TEST_F(OpenDialogsGui, TextsAreSetWhenTheDialogOpens) {
    struct Case {
        std::unique_ptr<CFileDialog> dlg;
        std::string caption, ok;
    };
    Case cases[2];
    cases[0] = {std::make_unique<COpenWav>(true, ".WAV", "", OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT, kWaveFilter, nullptr),
                "Add Wave", "_Add Wave"};
    cases[1] = {std::make_unique<CHistSel>(true, "", "", OFN_HIDEREADONLY, "All Files (*.*)|*.*||", nullptr), "Select",
                "Select"};
    for (Case& c : cases) {
        EXPECT_NE(c.dlg->GetCaption(), c.caption);
        EXPECT_NE(c.dlg->GetOkText(), c.ok);
        EXPECT_TRUE(c.dlg->OnInitDialog());
        EXPECT_EQ(c.dlg->GetCaption(), c.caption);
        EXPECT_EQ(c.dlg->GetOkText(), c.ok);
        // The filter reaches the chooser without the trailing separators.
        EXPECT_FALSE(c.dlg->GetWildcard().EndsWith("|"));
    }
}

TEST_F(OpenDialogsGui, FrameworkDialogKeepsItsCaption) {
    CFileDialog save(false, "ORV", "x", OFN_OVERWRITEPROMPT, "Orvale Pro 95 Files (*.orv)|*.ORV||", nullptr);
    save.OnInitDialog();
    EXPECT_EQ(save.GetCaption(), "Save As");
}

}  // namespace
}  // namespace orv

/*
 * Walks the file names page through its handlers and checks what each one stores in the document
 * and whether it asks for a recount through the global flag in theApp.
 */
#include "app/pages/file_names_page.h"

#include <gtest/gtest.h>

#include "app/pages/fake_page_controls.h"
#include "app/shell/app.h"
#include "app/shell/project_document.h"
#include "app/shell/project_test_host.h"
#include "app/shell/test_support.h"

namespace orv {
namespace {

TEST(FileNamesPageTest, ModeExcludeListAndItsErrors) {
    test::FakeHost docHost;
    COrvProDoc doc{docHost};
    test::FakePageControls controls;
    // Catches message boxes so their text and icon can be checked.
    test::RecordingUi ui;
    CFileNamesPage page{controls, doc};
    doc.m_strExcludeList = "*.bak";
    page.OnInitDialog();
    EXPECT_EQ(controls.GetRadio(CFileNamesPage::kFirstMode), kFileNamesJoliet);  // a new project's mode
    EXPECT_EQ(controls.GetText(CFileNamesPage::kExclude), "*.bak");

    theApp.m_bRecount = 0;
    // Index 0 of the group is the ISO 9660 mode.
    controls.SetRadio(CFileNamesPage::kFirstMode, 0);
    page.OnModeClicked();
    EXPECT_EQ(doc.m_nFileNameMode, kFileNamesIso9660);
    EXPECT_EQ(theApp.m_bRecount, 0);  // a mode alone starts no recount

    controls.SetText(CFileNamesPage::kExclude, "*.tmp\r\n/data/old\r\nbad?line");
    page.OnExcludeChanged();
    EXPECT_EQ(theApp.m_bRecount, 1);
    // Cleared so that the zero below shows that leaving the field only checks the list; the
    // recount was already requested when the text changed.
    theApp.m_bRecount = 0;
    page.OnExcludeKillFocus();
    ASSERT_EQ(ui.shown.size(), 1u);
    // Lines count from 1, and the two valid lines before the bad one are counted too.
    EXPECT_EQ(ui.shown[0].text, "Error at line 3 in the exclude file list.");
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Stop);
    EXPECT_EQ(doc.m_strExcludeList, "*.tmp\r\n/data/old\r\nbad?line");  // kept as typed
    EXPECT_EQ(theApp.m_bRecount, 0);

    controls.SetText(CFileNamesPage::kExclude, "");
    page.OnExcludeChanged();
    page.OnExcludeKillFocus();
    EXPECT_EQ(doc.m_strExcludeList, "");
    EXPECT_EQ(theApp.m_bRecount, 1);
    EXPECT_TRUE(doc.IsModified());
}

}  // namespace
}  // namespace orv

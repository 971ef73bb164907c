// The folder browser's windows on a real display (Xvfb): the tree of "My
// Computer" with the drives, a folder selected as a user selects it, its
// real file names and the desktop's icons in the file list once the
// worker has filled it, a double click on a folder row, and the names
// screen readers get.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>
#include <wx/wx.h>

#include <set>
#include <string>
#include <thread>

#include "app/shell/test_support.h"
#include "app/wizard/wizard_browser_wx.h"

namespace orv {
namespace {

// Keeps the last value of a call, not how often it came, so a check sees what the page was told
// after the latest selection.
class RecordingPage : public WizardBrowserPage {
public:
    bool add = false;
    int side = 0;
    std::string pattern;
    void EnableAdd(bool on) override { add = on; }
    void EnableRemove(bool) override {}
    void SetFocusSide(int s) override { side = s; }
    void SetTreePattern(const std::string& path) override { pattern = path; }
};

// Reads the name from the widget's ATK object, where screen readers find it. A missing object or
// name becomes an empty string, so the comparison fails instead of building a string from null.
std::string AccessibleName(wxWindow* w) {
    AtkObject* acc = gtk_widget_get_accessible(w->GetHandle());
    const char* name = acc ? atk_object_get_name(acc) : nullptr;
    return name ? name : "";
}

class BrowserGui : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The arguments are static because wxWidgets keeps using them after this function returns.
        // The app object is set before wxEntryStart so that this one is initialised. No main loop
        // is started, which is why the tests have to run the events themselves.
        static int argc = 1;
        static char name[] = "folder_browser_gui_test";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv));
        wxTheApp->CallOnInit();
    }
    void SetUp() override {
        ASSERT_TRUE(CreateWizardBrowser);
        home.Write("Letters/to ann.txt", "hello");
        home.Write("Letters/b.odt", "b");
        home.Write("Music/song.wav", "w");
        home.Write("README", "r");
        home.Write(".hidden", "h");
        // HOME has to point to the temporary folder before the browser is created and filled,
        // since the test looks for that folder among the drives.
        setenv("HOME", home.Path().c_str(), 1);
        frame = new wxFrame(nullptr, wxID_ANY, "browser");
        browser = CreateWizardBrowser(frame, page, WizardBrowserSettings{true, ""});
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(browser->TreeWindow(), 1, wxEXPAND);
        sizer->Add(browser->FileListWindow(), 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->SetSize(600, 400);
        frame->Show();
        browser->Fill();
        tree = dynamic_cast<wxTreeCtrl*>(browser->TreeWindow());
        list = dynamic_cast<wxListCtrl*>(browser->FileListWindow());
        ASSERT_TRUE(tree && list);
    }
    // The browser goes first, while its page and the frame that holds its windows still exist.
    // Destroy only schedules the frame for deletion; the idle pass carries it out before the next
    // test.
    void TearDown() override {
        browser.reset();
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }

    // Looks at direct children only and returns an invalid item when no text matches, so callers
    // check IsOk.
    wxTreeItemId Child(const wxTreeItemId& parent, const wxString& text) {
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(parent, cookie); c.IsOk(); c = tree->GetNextChild(parent, cookie))
            if (tree->GetItemText(c) == text) return c;
        return {};
    }
    // A set drops order and duplicates; the order is checked apart, by row index.
    std::set<std::string> Rows() {
        std::set<std::string> out;
        for (long i = 0; i < list->GetItemCount(); ++i) out.insert(std::string(list->GetItemText(i, 0).utf8_str()));
        return out;
    }
    // Runs the event loop until the worker's rows are in.
    void WaitForRows(std::size_t count) {
        // Bounded by a number of turns, not by time. If the rows never come, the loop just ends
        // and the caller's own check fails. It also ends at once when the list already has this
        // many rows, so the count should differ from that of the folder shown before, as 3 and
        // then 2 do here.
        for (long spins = 0; spins < 50000000 && static_cast<std::size_t>(list->GetItemCount()) != count; ++spins) {
            wxTheApp->ProcessPendingEvents();
            std::this_thread::yield();
        }
        // One more pass handles events still queued when the count is reached, such as the end of
        // the fill, on which the tree gets its folders.
        wxTheApp->ProcessPendingEvents();
    }

    test::TempDir home;
    RecordingPage page;
    wxFrame* frame = nullptr;
    std::unique_ptr<WizardBrowserWindows> browser;
    wxTreeCtrl* tree = nullptr;
    wxListCtrl* list = nullptr;
};

TEST_F(BrowserGui, ShowsTheDrivesThenAFolderWithItsRealNamesAndIcons) {
    const wxTreeItemId root = tree->GetRootItem();
    EXPECT_EQ(tree->GetItemText(root), "My Computer");
    EXPECT_TRUE(tree->IsExpanded(root));
    const wxString homeText = wxString::FromUTF8("(" + home.Path().string() + ")");
    const wxTreeItemId homeItem = Child(root, homeText);
    ASSERT_TRUE(homeItem.IsOk());
    ASSERT_TRUE(Child(root, "(/)").IsOk());
    // There is no wait before this check: the drives must be in the list when Fill returns.
    EXPECT_TRUE(Rows().count(std::string(homeText.utf8_str())));
    EXPECT_EQ(AccessibleName(tree), "Folder tree");
    EXPECT_EQ(AccessibleName(list), "File list");
    EXPECT_EQ(list->GetColumnCount(), 2);

    tree->SelectItem(homeItem);
    WaitForRows(3);
    // The folder holds four entries, but ".hidden" must not be listed, hence the wait for 3 rows.
    EXPECT_EQ(Rows(), (std::set<std::string>{"Letters", "Music", "README"}));
    // The page gets the real path, not the text in parentheses that the tree shows.
    EXPECT_EQ(page.pattern, home.Path().string());
    EXPECT_EQ(browser->SelectedTreePath(), home.Path().string());
    EXPECT_EQ(list->GetItemText(0, 0), "Letters");  // folders first
    EXPECT_EQ(list->GetItemText(2, 0), "README");
    EXPECT_FALSE(list->GetItemText(2, 1).empty());  // its size
    for (long i = 0; i < list->GetItemCount(); ++i) {
        wxListItem info;
        info.SetId(i);
        // GetItem fills in only what the mask asks for. An index of -1 would mean a row without an
        // icon; the others must lead to a valid bitmap in the small image list.
        info.SetMask(wxLIST_MASK_IMAGE);
        ASSERT_TRUE(list->GetItem(info));
        ASSERT_GE(info.GetImage(), 0) << i;
        EXPECT_TRUE(list->GetImageList(wxIMAGE_LIST_SMALL)->GetBitmap(info.GetImage()).IsOk());
    }
    // The folder's folders went into the tree when its fill was done.
    EXPECT_TRUE(Child(homeItem, "Letters").IsOk());
    EXPECT_TRUE(Child(homeItem, "Music").IsOk());

    // A double click on "Letters" opens it in the tree and lists it.
    list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    std::vector<std::string> paths;
    EXPECT_EQ(browser->GetSelectedPaths(paths), 1);
    EXPECT_EQ(paths, std::vector<std::string>{home.Path().string() + "/Letters"});
    // Selecting a row does not activate it, so the event of a double click is built by hand and
    // handled at once. Index 0 is "Letters", as checked above.
    wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, list->GetId());
    activated.SetEventObject(list);
    activated.m_itemIndex = 0;
    list->GetEventHandler()->ProcessEvent(activated);
    WaitForRows(2);
    EXPECT_EQ(Rows(), (std::set<std::string>{"to ann.txt", "b.odt"}));
    // The tree's selection must follow the list, so that both windows and the page's pattern name
    // the same folder.
    EXPECT_EQ(tree->GetItemText(tree->GetSelection()), "Letters");
    EXPECT_EQ(page.pattern, home.Path().string() + "/Letters");

    browser->ClearSelection();
    paths.clear();
    EXPECT_EQ(browser->GetSelectedPaths(paths), 0);
}

}  // namespace
}  // namespace orv

// The wizard's folder browser driven as its windows drive it: the tree of
// "My Computer", its drives and folders, the file list filled on its
// worker, clicks, double clicks and drags, over a throwaway home folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/shell/test_support.h"
#include "app/wizard/browser/folder_browser.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Drives a FolderBrowser without real windows: fakes for the tree, the file list and the wizard
// page record what the browser asks of them, and the tests call its event handlers directly. A
// selection starts a fill of the list, whose wakes are counted under a lock; Pump then calls
// OnFillDelivered until no fill is running. Rows are therefore complete only after Pump, which the
// fixture's Select and DoubleClickRow call themselves. The last test needs none of this and checks
// the paths of FolderTreeModel alone.
class FakeWindows : public BrowserWindows {
public:
    FolderBrowser* browser = nullptr;
    std::vector<TreeItem> inserted;
    std::vector<int> selected;
    int focused = -1;
    int top = 0;

    void TreeReset() override { inserted.clear(); }
    void TreeItemInserted(TreeItem item) override { inserted.push_back(item); }
    // Passes the browser's own selection straight back to it as a selection change, so a folder
    // opened from the list takes the same path as a click in the tree. The browser pointer must be
    // set before this can be called.
    void SelectTreeItem(TreeItem item) override { browser->OnTreeSelChanged(item); }
    void RowsChanged() override {}
    void SetListRedraw(bool) override {}
    std::vector<int> SelectedRows() const override { return selected; }
    int FocusedRow() const override { return focused; }
    int TopRow() const override { return top; }
    void SelectAndFocusRow(int row) override { selected = {row}, focused = row; }
    void ClearRowSelection() override { selected.clear(), focused = -1; }
    // Counts instead of setting a flag, so a wake that comes before Pump starts to wait is not
    // lost. The lock guards the count against a fill that runs on another thread.
    void WakeForFill() override {
        std::lock_guard<std::mutex> hold(lock);
        ++wakes;
        cv.notify_all();
    }
    // Hands the fill's rows to the browser until the fill is done, as the
    // window's event loop does.
    void Pump() {
        // Several wakes may be answered by one delivery, since seen jumps to the current count. A
        // wake left over from an earlier fill costs only one extra delivery, because the loop ends
        // on FillRunning and not on the count.
        while (browser->FillRunning()) {
            {
                std::unique_lock<std::mutex> hold(lock);
                cv.wait(hold, [this] { return wakes > seen; });
                seen = wakes;
            }
            // Called after the lock is released: WakeForFill takes the same mutex, so holding it
            // here would block a fill that wants to report more rows.
            browser->OnFillDelivered();
        }
    }

private:
    std::mutex lock;
    std::condition_variable cv;
    int wakes = 0, seen = 0;
};

class FakePage : public WizardBrowserPage {
public:
    // Remove starts enabled so that a later false can only come from a call of EnableRemove.
    // Likewise side starts at 0, which is neither the tree's 1 nor the list's 2.
    bool add = false, remove = true;
    int side = 0;
    std::vector<std::string> folders;
    void EnableAdd(bool e) override { add = e; }
    void EnableRemove(bool e) override { remove = e; }
    void SetFocusSide(int s) override { side = s; }
    // Keeps each path in order of arrival, so a test can check the latest folder as well as that
    // none was reported.
    void SetTreePattern(const std::string& path) override { folders.push_back(path); }
};

class BrowserFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("home/Documents/letter.txt", "dear");
        dir.Write("home/Documents/Old/a.txt", "a");
        dir.Write("home/Music/song.wav", std::string(44, 'w'));
        dir.Write("home/music/other.wav", "w");  // differs from Music only in case
        dir.Write("home/notes.txt", "n");
        dir.Write("home/.bashrc", "hidden");
        dir.Write("home/.cache/x", "hidden");
        // An empty mount table leaves just two drives, "/" and the home folder, whatever is
        // mounted on the machine that runs the test.
        dir.Write("mounts", "");
        fs::create_directories(dir / "media");
        home = (dir / "home").string();
        browser = std::make_unique<FolderBrowser>(windows, page, "",
                                                  DriveSources{(dir / "mounts").string(), home, {(dir / "media/").string()}});
        // Set before Fill, so that the fake can already reach the browser if filling calls back
        // into it.
        windows.browser = browser.get();
        browser->Fill();
    }

    std::vector<std::string> RowNames() const {
        std::vector<std::string> out;
        for (const FileRow& r : browser->Rows()) out.push_back(r.name);
        return out;
    }
    // Looks a drive up by its shown text, the root in parentheses, and gives kNoTreeItem when
    // there is no such drive.
    TreeItem Drive(const std::string& root) const {
        return browser->Tree().FindChild(browser->RootItem(), "(" + root + ")");
    }
    void Select(TreeItem item) {
        browser->OnTreeSelChanged(item);
        windows.Pump();
    }
    // Turns a name into a row index by exact comparison, then selects that row and double clicks
    // it. The name must be in the current list, so the folder holding it has to be opened first.
    // For a file no fill starts and Pump returns at once.
    void DoubleClickRow(const std::string& name) {
        const auto& rows = browser->Rows();
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const FileRow& r) { return r.name == name; });
        ASSERT_NE(it, rows.end()) << name;
        windows.selected = {static_cast<int>(it - rows.begin())};
        browser->OnListDoubleClick();
        windows.Pump();
    }

    TempDir dir;
    std::string home;
    FakeWindows windows;
    FakePage page;
    // Declared last and so destroyed first: the browser holds on to the windows and the page,
    // which must outlive it.
    std::unique_ptr<FolderBrowser> browser;
};

TEST_F(BrowserFixture, StartsWithMyComputerAndTheDrivesAsTreeItemsAndRows) {
    const FolderTreeModel& tree = browser->Tree();
    EXPECT_EQ(tree.Node(browser->RootItem()).text, "My Computer");
    EXPECT_EQ(tree.GetItemPath(browser->RootItem()), "My Computer");
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"(/)", "(" + home + ")"}));
    ASSERT_NE(Drive(home), kNoTreeItem);
    EXPECT_EQ(tree.GetItemPath(Drive(home)), home);
    EXPECT_EQ(tree.GetItemPath(Drive("/")), "/");
    // One notice for each of the two drives; the root item adds none to the count.
    EXPECT_EQ(windows.inserted.size(), 2u);
    EXPECT_FALSE(tree.AddEnabled(browser->RootItem()));
    EXPECT_TRUE(tree.AddEnabled(Drive(home)));
    // Filling the tree selects nothing, so the path stays empty until the first selection change.
    EXPECT_EQ(browser->SelectedTreePath(), "");
    Select(browser->RootItem());
    EXPECT_EQ(browser->SelectedTreePath(), "My Computer");
    EXPECT_TRUE(page.folders.empty());  // the root is no folder to add
    EXPECT_FALSE(page.add);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"(/)", "(" + home + ")"}));
}

TEST_F(BrowserFixture, SelectingAFolderListsItAndPutsItsFoldersInTheTree) {
    Select(Drive(home));
    EXPECT_EQ(page.folders, std::vector<std::string>{home});
    EXPECT_TRUE(page.add);
    // Folders first, names without regard to case, hidden names never.
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Documents", "Music", "music", "notes.txt"}));
    const FolderTreeModel& tree = browser->Tree();
    std::vector<std::string> children;
    for (TreeItem c : tree.Node(Drive(home)).children) children.push_back(tree.Node(c).text);
    EXPECT_EQ(children, (std::vector<std::string>{"Documents", "Music", "music"}));
    // Documents holds the folder Old and can be expanded, while Music holds only a file. The tree
    // knows this before either of them has been opened.
    EXPECT_TRUE(tree.Node(tree.FindChild(Drive(home), "Documents")).hasChildren);
    EXPECT_FALSE(tree.Node(tree.FindChild(Drive(home), "Music")).hasChildren);

    // Expanding it now inserts nothing twice.
    const std::size_t before = windows.inserted.size();
    browser->OnTreeExpanding(Drive(home));
    EXPECT_EQ(windows.inserted.size(), before);
}

TEST_F(BrowserFixture, DoubleClickingAFolderRowOpensThatFolderNotOneThatDiffersInCase) {
    Select(Drive(home));
    // Both Music and music are rows here, so a lookup that ignored case could open the wrong one.
    // The listed file tells them apart: other.wav is in music, song.wav in Music.
    DoubleClickRow("music");
    EXPECT_EQ(browser->Tree().GetItemPath(browser->SelectedItem()), home + "/music");
    EXPECT_EQ(RowNames(), std::vector<std::string>{"other.wav"});
    EXPECT_EQ(browser->Rows()[0].fullPath, home + "/music/other.wav");

    Select(Drive(home));
    DoubleClickRow("Documents");
    DoubleClickRow("Old");
    EXPECT_EQ(page.folders.back(), home + "/Documents/Old");
    EXPECT_EQ(RowNames(), std::vector<std::string>{"a.txt"});
    DoubleClickRow("a.txt");  // a file opens nothing
    EXPECT_EQ(page.folders.back(), home + "/Documents/Old");
}

TEST_F(BrowserFixture, RapidTreeChangesLeaveOnlyTheLastFolderInTheList) {
    // Enough files that a fill of Music is likely to be still under way when the selection moves
    // on.
    for (int i = 0; i < 10000; ++i) std::ofstream(dir / "home/Music" / ("t" + std::to_string(i) + ".wav")) << i;
    Select(Drive(home));
    const TreeItem music = browser->Tree().FindChild(Drive(home), "Music");
    const TreeItem docs = browser->Tree().FindChild(Drive(home), "Documents");
    for (int i = 0; i < 40; ++i) {
        const TreeItem item = i % 2 ? docs : music;
        browser->OnTreeSelChanged(item);
        // Deliveries come at every third change without Pump, so rows of an abandoned fill may be
        // waiting when the next folder is selected. The check below allows rows of the current
        // item only, even while its list is still partial.
        if (i % 3 == 0) browser->OnFillDelivered();  // some batches arrive in between
        for (const FileRow& r : browser->Rows()) ASSERT_EQ(r.treeItem, item) << r.fullPath;
    }
    // The loop ends on Documents at i = 39, so this is a real change of folder. The list must then
    // hold the 10000 new files and song.wav, 10001 rows with nothing left over or doubled.
    browser->OnTreeSelChanged(music);
    windows.Pump();
    EXPECT_EQ(browser->Rows().size(), 10001u);
    for (const FileRow& r : browser->Rows()) ASSERT_EQ(r.treeItem, music);
    EXPECT_EQ(browser->Rows().front().name, "song.wav");  // sorted once at the end
}

TEST_F(BrowserFixture, AddFollowsTheFocusedRowAndTheTopRowIsTakenWhenNoneIs) {
    // Drive rows are never added from the list.
    windows.selected = {0};
    windows.focused = 0;
    browser->OnListClick();
    EXPECT_FALSE(page.add);

    Select(Drive(home));
    // With folders first, the rows are Documents, Music, music and notes.txt, so row 3 is the
    // file: files can be added as well as folders.
    windows.selected = {3};
    windows.focused = 3;
    browser->OnListClick();
    EXPECT_TRUE(page.add);

    windows.selected.clear();
    windows.focused = -1;
    // With no row focused the browser falls back on the top visible row and selects it. Row 2 is
    // music, and GetSelectedPaths then returns that folder's path.
    windows.top = 2;
    browser->OnListClick();
    EXPECT_TRUE(page.add);
    EXPECT_EQ(windows.selected, std::vector<int>{2});
    EXPECT_EQ(browser->GetSelectedPaths(), std::vector<std::string>{home + "/music"});

    browser->OnListFocus();
    EXPECT_EQ(page.side, 2);
    EXPECT_FALSE(page.remove);
    browser->OnTreeFocus();
    EXPECT_EQ(page.side, 1);
}

TEST_F(BrowserFixture, DragsCarryTheWholePathsAndKeepTheCursorForDrives) {
    Select(Drive(home));
    const TreeItem docs = browser->Tree().FindChild(Drive(home), "Documents");
    struct Case {
        TreeItem item;
        std::string path;
        bool defaultCursor;
    } cases[] = {
        {browser->RootItem(), "My Computer", false},
        {Drive(home), home, false},
        {docs, home + "/Documents", true},
    };
    for (const Case& c : cases) {
        const BrowserDrag d = browser->BeginTreeDrag(c.item);
        EXPECT_EQ(d.mode, 0);
        EXPECT_EQ(d.defaultCursor, c.defaultCursor) << c.path;
        EXPECT_EQ(DropFilesPaths(d.block), std::vector<std::string>{c.path});
        // The block is a 20-byte header, the path with its terminating zero, and one more zero
        // that ends the list. For "My Computer", 11 bytes long, that makes 20 + 11 + 2 = 33.
        EXPECT_EQ(d.block.size(), 20 + c.path.size() + 2);
    }

    windows.selected = {0, 3};
    const BrowserDrag rows = browser->BeginListDrag();
    EXPECT_EQ(rows.mode, 1);
    EXPECT_TRUE(rows.defaultCursor);
    EXPECT_EQ(DropFilesPaths(rows.block), (std::vector<std::string>{home + "/Documents", home + "/notes.txt"}));
    // Ending a list drag clears the row selection.
    browser->EndDrag(rows);
    EXPECT_TRUE(windows.selected.empty());

    Select(browser->RootItem());
    windows.selected = {1};
    EXPECT_FALSE(browser->BeginListDrag().defaultCursor);  // a drive row
    // With no row selected there is nothing to drag, which shows as an empty block.
    windows.selected.clear();
    EXPECT_TRUE(browser->BeginListDrag().block.empty());
}

TEST(FolderTreeModel, ItemPathsAreWholeAndRefusedWhenTheImageCannotRecordThem) {
    FolderTreeModel tree;
    const TreeItem root = tree.InsertRoot();
    CFolderEntry drive;
    // A drive's name is its full path and the display text only decorates it. Item paths start
    // from that name, so neither the root's "My Computer" nor the parentheses get into them.
    drive.m_name = "/home/ann";
    drive.m_displayText = "(/home/ann)";
    drive.m_isDrive = drive.m_isDirectory = true;
    const TreeItem d = tree.InsertItem(root, drive);
    auto folder = [](std::string name) {
        CFolderEntry e;
        e.m_name = std::move(name);
        e.m_isDirectory = true;
        return e;
    };
    // "/home/ann/" takes 10 bytes, so this name of kMaxSourcePath - 10 bytes brings the whole path
    // to exactly the limit.
    const std::string nearly(kMaxSourcePath - std::string("/home/ann/").size(), 'x');
    struct Case {
        std::string name;
        bool inserted;
        std::string path;
    } cases[] = {
        {"MY.DIR", true, "/home/ann/MY.DIR"},
        {"with space", true, "/home/ann/with space"},
        {nearly, true, "/home/ann/" + nearly},     // exactly what the image records
        {nearly + "y", false, ""},                 // one more: refused, not cut to the one above
    };
    for (const Case& c : cases) {
        const TreeItem item = tree.InsertItem(d, folder(c.name));
        EXPECT_EQ(item != kNoTreeItem, c.inserted) << c.name.size();
        if (item != kNoTreeItem) { EXPECT_EQ(tree.GetItemPath(item), c.path); }
    }
    CFolderEntry file;
    file.m_name = "file.txt";
    EXPECT_EQ(tree.InsertItem(d, file), kNoTreeItem);  // files are rows only
    EXPECT_EQ(tree.GetItemPath(12345), "");
    const TreeItem myDir = tree.FindChild(d, "MY.DIR");
    EXPECT_EQ(tree.FindChild(d, "my.dir"), kNoTreeItem);
    // Deep chains: every level adds its name, the whole stays bounded.
    TreeItem deep = myDir;
    std::string want = "/home/ann/MY.DIR";
    // Each level adds the 4 bytes of "/abc". The loop stops when another level would pass
    // kMaxSourcePath, so the insert after it must be refused.
    while (want.size() + 4 <= kMaxSourcePath) {
        deep = tree.InsertItem(deep, folder("abc"));
        want += "/abc";
        ASSERT_EQ(tree.GetItemPath(deep), want);
    }
    EXPECT_EQ(tree.InsertItem(deep, folder("abc")), kNoTreeItem);
}

}  // namespace
}  // namespace orv

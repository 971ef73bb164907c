/*
 * Checks the data track page against real files in a temporary folder. Adding a source creates a
 * document item and a list row at the same position, and both sides end in a trailing entry that
 * is not data. A recount walks the sources and writes sizes into the items, after which the totals
 * go to the fake host as texts and to theApp as numbers. Several tests compare rows with items,
 * because deleting and reparenting address an item by its row's position. OnCreate must run before
 * anything is added.
 */
#include "app/pages/data_track_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/shell/app.h"
#include "app/shell/format_helpers.h"
#include "app/shell/project_test_host.h"
#include "app/shell/test_support.h"

namespace orv {
namespace {

class FakeDataHost : public DataListHost {
public:
    bool hasWindow = true;
    // Stands for the dialog's answer: no value means it was cancelled, while an empty text is a
    // real answer.
    std::optional<std::string> typed;
    // Records the folder the list offered as the starting text of the dialog.
    std::string proposal;
    std::array<std::string, 3> totals;
    bool PageHasWindow() override { return hasWindow; }
    bool ListVisible() override { return true; }
    // The order is size, files, folders.
    void ShowTotals(const std::string& s, const std::string& f, const std::string& d) override { totals = {s, f, d}; }
    void RowsChanged() override {}
    std::optional<std::string> RunReparentingDialog(const std::string& p) override {
        proposal = p;
        return typed;
    }
};

class DataTrackPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // theApp is shared by all tests in the program, so exclusions and counts from an earlier
        // test must be cleared here.
        theApp.m_excludeList.clear();
        theApp.m_nDataFiles = theApp.m_nDataDirs = theApp.m_nDataSectors = 0;
        doc.m_cdType = kCdTypeCdRom;
    }
    std::string File(const std::string& name, std::size_t bytes) {
        return dir.Write(name, std::string(bytes, 'x')).string();
    }
    // Does what the page does when a source is dropped: choose the position, add the item, then
    // the row. The source has to be set before AddItem, which builds the row from the item.
    void Add(const std::string& path) {
        CListItem* item = doc.AddDataItem(RowForNewItem(page.m_list.GetFocusedRow(), doc.m_dataItems.size()));
        item->m_strSource = path;
        page.m_list.AddItem(*item, true);
    }
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (const ListRow& r : page.m_list.m_rows.rows) out.push_back(r.text[0]);
        return out;
    }
    // The document's side of Names(), for checking that both hold the same order.
    std::vector<std::string> DocSources() {
        std::vector<std::string> out;
        for (const auto& i : doc.m_dataItems) out.push_back(i->m_strSource);
        return out;
    }

    test::TempDir dir;
    test::FakeHost docHost;
    COrvProDoc doc{docHost};
    FakeDataHost host;
    CDataTrackPage page{doc, host};
};

TEST_F(DataTrackPageTest, EmptyProjectShowsTheDropRowAndZeroTotals) {
    page.OnCreate();
    page.OnSetActive();
    EXPECT_EQ(Names(), (std::vector<std::string>{kDropDataHere}));
    EXPECT_EQ(DocSources(), (std::vector<std::string>{kDropDataHere}));
    EXPECT_EQ(host.totals, (std::array<std::string, 3>{"0 bytes", "0", "0"}));
    EXPECT_EQ(theApp.m_nDataSectors, 0);
}

// Rows and items stay in step, new ones going before the focused row and,
// with no row focused, before the end row.
TEST_F(DataTrackPageTest, InsertionFollowsOneRule) {
    page.OnCreate();
    const std::string a = File("a.txt", 10), b = File("b.txt", 20), c = File("c.txt", 30);
    page.m_list.m_rows.ClearStates();  // nothing focused
    Add(a);
    Add(b);  // the end row kept the focus: after a
    page.m_list.m_rows.ClearStates();
    page.m_list.m_rows.SelectAndFocus(0);
    // With a focused at row 0, c takes row 0 and pushes a to row 1. The focus stays with a, which
    // is why row 1 is focused at the end.
    Add(c);  // before a
    page.OnSetActive();
    EXPECT_EQ(Names(), (std::vector<std::string>{c, a, b, kEndOfList}));
    // The trailing entry in the document keeps the drop text, while the list shows the end-of-list
    // text as soon as there is a real row.
    EXPECT_EQ(DocSources(), (std::vector<std::string>{c, a, b, kDropDataHere}));
    EXPECT_EQ(page.m_list.m_rows.FocusedRow(), 1);
    EXPECT_EQ(doc.m_dataItems[0]->m_strDest, BuildCdPath(c));
    EXPECT_EQ(host.totals[0], "60 bytes");
}

TEST_F(DataTrackPageTest, TotalsCountFilesFoldersAndSectors) {
    page.OnCreate();
    File("tree/one.bin", 3000);
    File("tree/sub/two.bin", 2000);
    File("tree/~ORV~PRO.ISO", 999999);  // the program's own temporary files are not data
    File("tree/skip.bak", 5000);
    // Set before the folder is walked, since the patterns are applied while counting.
    doc.m_strExcludeList = "*.bak";
    Add((dir / "tree").string());
    // Asks OnSetActive to walk the sources again instead of reusing the stored totals.
    theApp.m_bRecount = 1;
    page.OnSetActive();
    // Only one.bin and two.bin count: 3000 + 2000.
    EXPECT_EQ(page.m_list.m_totalBytes, 5000u);
    // 5000 / 2048 is 2.44, and a part of a sector takes a whole one.
    EXPECT_EQ(theApp.m_nDataSectors, 3);  // 5,000 bytes
    // 5000 / 1024 is 4.88, cut to 4.8 and not rounded to 4.9. The one folder is sub; the added
    // folder itself is not counted.
    EXPECT_EQ(host.totals, (std::array<std::string, 3>{"4.8KB", "2", "1"}));
    EXPECT_EQ(doc.m_dataItems[0]->m_nKind, CListItem::kFolder);
    EXPECT_EQ(page.m_list.m_rows.rows[0].text[CListView::kType], "File Folder");
}

// Sizes beyond 32 bits neither turn negative nor wrap the sector count
// under what the disc can hold.
TEST_F(DataTrackPageTest, LargeProjectsStayLarge) {
    struct Case {
        std::uint64_t bytes;
        std::int32_t sectors;
    } cases[] = {
        {0, 0}, {1, 1}, {2048, 1}, {5000, 3},
        {3ull << 30, 1572864},                     // 3 GiB: past the signed 32-bit range
        {(4ull << 30) + 4096, 2097154},            // past 4 GiB: no wrap to 2 sectors
        {1ull << 50, INT32_MAX},                   // held, not wrapped
    };
    // One sector holds 2048 bytes, so 4 GiB + 4096 gives 2097152 + 2. 2^50 bytes would need 2^39
    // sectors, so the result stops at the largest 32-bit value.
    for (const Case& c : cases) EXPECT_EQ(DataSectorsFor(c.bytes), c.sectors) << c.bytes;

    page.OnCreate();
    for (std::uint64_t size : {3ull << 30, 2ull << 30}) {
        // The last index is that of the trailing entry, so the new item goes in front of it. With
        // an empty list, size() - 1 would wrap round.
        CListItem* item = doc.AddDataItem(doc.m_dataItems.size() - 1);
        item->m_strSource = "/big";
        item->m_nSize = size;
        // A row is added by hand as well, because rows and items must stay equal in number.
        page.m_list.m_rows.Insert(0, "/big", kImageFile);
    }
    // False keeps the sizes set above; a recount would look for "/big" on the disk.
    page.m_list.RefreshTotals(false);
    EXPECT_EQ(host.totals[0], "5GB");
    // 5 GiB / 2048 = 2621440, while the byte sum no longer fits into 32 bits.
    EXPECT_EQ(theApp.m_nDataSectors, 2621440);
}

// Counted from the files themselves: sparse files of 3 GiB and 2 GiB + 1
// byte in a folder, and a 4 GiB one added alone. Every total stays 64-bit
// from the walk to the sector count.
TEST_F(DataTrackPageTest, RecountedTotalsPastFourGiB) {
    // A 64-bit constant, so the products below are computed in 64 bits too.
    const std::uint64_t gib = 1ull << 30;
    for (auto [name, size] : {std::pair{"big/one.bin", 3 * gib}, std::pair{"big/two.bin", 2 * gib + 1},
                              std::pair{"four.bin", 4 * gib}}) {
        dir.Write(name, "");
        // Growing an empty file sets its length without writing gigabytes of data.
        std::filesystem::resize_file(dir / name, size);
    }
    page.OnCreate();
    Add((dir / "big").string());
    Add((dir / "four.bin").string());
    theApp.m_nDataFiles = theApp.m_nDataDirs = -1;  // unknown after opening a project
    // True forces the walk, which replaces the unknown counts of -1.
    page.m_list.RefreshTotals(true);
    EXPECT_EQ(doc.m_dataItems[0]->m_nSize, 5 * gib + 1);
    EXPECT_EQ(doc.m_dataItems[1]->m_nSize, 4 * gib);
    EXPECT_EQ(page.m_list.m_totalBytes, 9 * gib + 1);
    // 9 GiB are 4718592 sectors, and the single extra byte takes one more.
    EXPECT_EQ(theApp.m_nDataSectors, 4718593);
    EXPECT_EQ(host.totals, (std::array<std::string, 3>{FormatByteSize(std::int64_t(9 * gib + 1)), "3", "0"}));
    EXPECT_EQ(page.m_list.m_rows.rows[1].text[CListView::kSize], FormatByteSize(std::int64_t(4 * gib)));
}

TEST_F(DataTrackPageTest, DeleteSkipsTheEndRowAndDeleteAllKeepsTheTrailingEntry) {
    page.OnCreate();
    const std::string a = File("a", 1), b = File("b", 2), c = File("c", 3);
    Add(a);
    Add(b);
    Add(c);
    // Refers to the list's own rows, so the flags set here are what DeleteSelected sees.
    auto& rows = page.m_list.m_rows.rows;
    // Selects a, c and the end row. Only a and c may go: removing the end row or its document
    // entry would leave nothing to insert before.
    rows[0].selected = rows[2].selected = rows[3].selected = true;  // the end row too
    page.m_list.DeleteSelected();
    EXPECT_EQ(Names(), (std::vector<std::string>{b, kEndOfList}));
    EXPECT_EQ(DocSources(), (std::vector<std::string>{b, kDropDataHere}));
    // The focus ends up on the end row, so the next source added goes after b.
    EXPECT_EQ(page.m_list.m_rows.FocusedRow(), 1);

    page.m_list.DeleteAll();
    EXPECT_EQ(Names(), (std::vector<std::string>{kDropDataHere}));
    EXPECT_EQ(DocSources(), (std::vector<std::string>{kDropDataHere}));
    EXPECT_EQ(host.totals[0], "0 bytes");
}

TEST_F(DataTrackPageTest, Reparenting) {
    page.OnCreate();
    struct Item {
        const char* dest;
        std::uint32_t kind;
    };
    // Two files in one folder, a file in another and a folder, which covers each way the proposal
    // is made.
    const Item items[] = {{"\\DOCS\\A.TXT", CListItem::kFile}, {"\\DOCS\\B.TXT", CListItem::kFile},
                          {"\\OTHER\\C.TXT", CListItem::kFile}, {"\\PICS", CListItem::kFolder}};
    for (const Item& i : items) {
        CListItem* item = doc.AddDataItem(doc.m_dataItems.size() - 1);
        *item = {"/x", i.dest, i.kind, "", 0, 0};
        // Goes in front of the end row, in step with the item added just above.
        ListRow& row = page.m_list.m_rows.Insert(page.m_list.m_rows.Count() - 1, "/x", kImageFile);
        row.text[CListView::kDestination] = i.dest;
    }
    auto& rows = page.m_list.m_rows.rows;
    // Replaces the whole selection, so no case inherits rows from the one before.
    auto select = [&](std::initializer_list<int> which) {
        page.m_list.m_rows.ClearStates();
        for (int w : which) rows[static_cast<std::size_t>(w)].selected = true;
    };

    // For a single file the folder that holds it is offered. Moving it to the root must give
    // "\A.TXT", without a doubled backslash.
    select({0});
    host.typed = "\\";
    EXPECT_TRUE(page.m_list.Reparent());
    EXPECT_EQ(host.proposal, "\\DOCS");
    EXPECT_EQ(doc.m_dataItems[0]->m_strDest, "\\A.TXT");
    EXPECT_EQ(rows[0].text[CListView::kDestination], "\\A.TXT");

    // B.TXT and C.TXT lie in different folders, so there is no common one to offer and the
    // proposal is empty.
    select({1, 2});
    host.typed = "\\NEW";
    std::string result;
    EXPECT_TRUE(page.m_list.Reparent(&result));
    EXPECT_EQ(host.proposal, "");  // two folders
    EXPECT_EQ(doc.m_dataItems[1]->m_strDest, "\\NEW\\B.TXT");
    EXPECT_EQ(doc.m_dataItems[2]->m_strDest, "\\NEW\\C.TXT");
    // The optional result receives the folder that was chosen.
    EXPECT_EQ(result, "\\NEW");

    // For a folder its own path is offered, not its parent, and the answer replaces the whole
    // destination. An empty answer becomes the root.
    select({3});
    host.typed = "";
    EXPECT_TRUE(page.m_list.Reparent());
    EXPECT_EQ(host.proposal, "\\PICS");
    EXPECT_EQ(doc.m_dataItems[3]->m_strDest, "\\");

    // Cancelling returns false and leaves the destination as it was.
    host.typed.reset();
    EXPECT_FALSE(page.m_list.Reparent());
    EXPECT_EQ(doc.m_dataItems[3]->m_strDest, "\\");
}

TEST_F(DataTrackPageTest, MissingSourceStillGetsItsRow) {
    page.OnCreate();
    Add("/no/such/file");
    const ListRow& row = page.m_list.m_rows.rows[0];
    // A source that can't be read still has to keep its row, or every later row would point at the
    // wrong item. It gets no image, a size of zero and no date.
    EXPECT_EQ(row.image, kImageNone);
    EXPECT_EQ(row.text[CListView::kType], "File");
    EXPECT_EQ(row.text[CListView::kSize], "0 bytes");
    EXPECT_EQ(row.text[CListView::kModified], "");
    // The search ignores case.
    EXPECT_EQ(page.m_list.FindRowByName("/NO/SUCH/FILE"), 0);
}

}  // namespace
}  // namespace orv

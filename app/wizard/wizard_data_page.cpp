/*
 * Keeps the list of files and folders chosen for a data CD, with its totals, and tests the source
 * speed before the wizard moves on. Add and drop both pass through AddPath, which puts an item
 * into the sheet's list and lets CWizListView::AddItem measure it and insert its row. The callers
 * then refresh totals and buttons once for the whole batch. The last item and last row are a
 * placeholder, so an index below it means the same entry in both lists. m_bChanged links edits to
 * the speed test in OnWizardNext.
 */
#include "app/wizard/wizard_data_page.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "app/framework/string_table.h"
#include "app/framework/wizard_navigator.h"
#include "app/shell/app.h"
#include "app/shell/format_helpers.h"
#include "app/workflow/folder_walk.h"
#include "app/workflow/progress_dlg.h"
#include "app/workflow/ui_services.h"

namespace orv {
namespace {

// The longest path the image holds (its path fields keep a terminator).
constexpr std::size_t kMaxImagePath = 260;

// Follows symbolic links. folder is written on success alone, so callers set it to false
// beforehand.
bool StatPath(const std::string& path, bool* folder) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (folder) *folder = S_ISDIR(st.st_mode);
    return true;
}

// Adds the item's files and folders to the application's running totals but overwrites the item's
// own size. A second call for the same item counts it twice unless the totals were zeroed in
// between.
std::uint64_t CountInto(COrvProApp& app, CListItem& item) {
    WalkTotals t;
    WalkFolder(app, item.m_strSource, kWalkCountOnly, t);
    // Stops at the largest int instead of wrapping: 2147483640 plus 10 gives 2147483647.
    const auto add = [](int& total, std::uint64_t n) {
        total = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(total) + n,
                                                          std::numeric_limits<int>::max()));
    };
    add(app.m_nDataFiles, t.files);
    add(app.m_nDataDirs, t.folders);
    item.m_nSize = t.bytes;
    return t.bytes;
}

}  // namespace

// --- the chosen-items list ---------------------------------------------------

void CWizListView::AddItem(std::size_t index) {
    // The sheet's item must exist with its source set before this call; an index past the end is
    // ignored.
    if (index >= m_sheet.m_dataItems.size()) return;
    CListItem& item = *m_sheet.m_dataItems[index];
    bool folder = false;
    StatPath(item.m_strSource, &folder);
    item.m_nSize = 0;
    CountInto(m_sheet.App(), item);
    item.m_nKind = folder ? CListItem::kFolder : CListItem::kFile;
    item.m_strDest = BuildCdPath(item.m_strSource, folder);
    // The row goes where its item went, so rows and items keep one order.
    m_rows.Insert(static_cast<int>(index), item.m_strSource, folder ? kImageFolder : kImageFile);
    m_window.RowsChanged();
}

// Pass recount after a removal, since the file and folder totals otherwise only grow; it walks
// every chosen source again. After additions false is enough, because AddItem has counted the new
// items already.
void CWizListView::RefreshTotals(bool recount, PageControls& c) {
    COrvProApp& app = m_sheet.App();
    auto& items = m_sheet.m_dataItems;
    // The trailing placeholder is no chosen item and is left out of the sums.
    const std::size_t chosen = items.empty() ? 0 : items.size() - 1;
    if (recount) {
        app.m_nDataFiles = 0;
        app.m_nDataDirs = 0;
        for (std::size_t i = 0; i < chosen; ++i) CountInto(app, *items[i]);
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < chosen; ++i) sum += items[i]->m_nSize;
    m_totalBytes = sum;
    // Rounds the sum up to whole blocks of 2048 bytes: 2049 bytes give (2049 + 2047) / 2048 = 2,
    // and 0 bytes give 0.
    app.m_nDataSectors = static_cast<int>(std::min<std::uint64_t>((sum + 2047) / 2048, std::numeric_limits<int>::max()));
    std::string size;
    // The last row changes its text with the list: the end mark below items, the empty-list text
    // when it stands alone.
    if (m_rows.Count() > 1) {
        m_rows.rows.back().text[0] = LoadString(kStrEndOfList);
        size = FormatByteSize(static_cast<std::int64_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::int64_t>::max())));
    } else {
        if (!m_rows.rows.empty()) m_rows.rows[0].text[0] = kEmptyList;
        size = "0 bytes";
    }
    c.SetText(IDC_WIZ_TOTAL_SIZE, size);
    c.SetText(IDC_WIZ_TOTAL_FILES, std::to_string(app.m_nDataFiles));
    c.SetText(IDC_WIZ_TOTAL_DIRS, std::to_string(app.m_nDataDirs));
    m_window.RowsChanged();
}

// Compares the whole text, letter case included; AddPath uses it to refuse a source that is listed
// already.
int CWizListView::FindRow(const std::string& text) const {
    for (int i = 0; i < m_rows.Count(); ++i)
        if (m_rows.rows[static_cast<std::size_t>(i)].text[0] == text) return i;
    return -1;
}

bool CWizListView::ItemRowSelected() const { return m_rows.FirstSelected(m_rows.Count() - 1) >= 0; }

// --- the page ----------------------------------------------------------------

void COrvWizPage2::OnCreate() {
    m_list.m_rows.rows.clear();
    if (!m_sheet.m_dataItems.empty()) {
        // The end row goes in first and each item is inserted above it: with items A and B the
        // rows grow from end to A, end and then A, B, end.
        m_list.m_rows.Insert(0, LoadString(kStrEndOfList), kImageNone);
        m_list.m_rows.SelectAndFocus(0);
        for (std::size_t i = 0; i + 1 < m_sheet.m_dataItems.size(); ++i) m_list.AddItem(i);
        SetWizardButtons(m_list.m_rows.Count() >= 2 ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK);
        m_c.Enable(IDC_WIZ_REMOVE, false);
    } else {
        // An empty sheet list gets its placeholder item together with the placeholder row, so both
        // start with one entry.
        CListItem* placeholder = m_sheet.AddDataItem();
        placeholder->m_strSource = kEmptyList;
        m_list.m_rows.Insert(0, kEmptyList, kImageNone);
        m_list.m_rows.SelectAndFocus(0);
    }
    m_window.RowsChanged();
}

void COrvWizPage2::OnInitDialog() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    // Recounting from zero drops what the AddItem calls in OnCreate added, which would otherwise
    // stay on top of any earlier totals.
    m_list.RefreshTotals(true, m_c);
    if (m_pBrowser) m_pBrowser->Fill();
    m_c.Enable(IDC_WIZ_ADD, false);
}

// Two rows are one item and the end row, the least that Next accepts.
void COrvWizPage2::OfferNextForRows() {
    SetWizardButtons(m_list.m_rows.Count() >= 2 ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK);
}

void COrvWizPage2::OnSetActive() {
    if (m_list.m_rows.Count() < 2) {
        m_list.m_rows.ClearStates();
        m_list.m_rows.SelectAndFocus(0);
    }
    OfferNextForRows();
    m_c.Enable(IDC_WIZ_ADD, false);
    m_c.Enable(IDC_WIZ_REMOVE, false);
    m_nFocusSide = kFocusSideTree;
    m_window.RowsChanged();
}

void COrvWizPage2::OnCommand(int id) {
    if (id == IDC_WIZ_ADD) OnAdd();
    else if (id == IDC_WIZ_REMOVE) OnRemove();
}

// Every refusal comes before the sheet's list is touched, so there is nothing to undo. Totals are
// left to the caller.
bool COrvWizPage2::AddPath(const std::string& source, std::size_t at) {
    bool folder = false;
    if (source.empty() || !StatPath(source, &folder)) return false;
    if (m_list.FindRow(source) >= 0) return false;
    // A place on the CD the image cannot hold would only fail the write.
    if (BuildCdPath(source, folder).size() > kMaxImagePath) return false;
    m_sheet.AddDataItem(at)->m_strSource = source;
    m_list.AddItem(at);
    m_bChanged = true;
    return true;
}

void COrvWizPage2::OnAdd() {
    WizardSheetWindow* w = m_sheet.Window();
    if (w) w->BeginWaitCursor();
    std::vector<std::string> selected;
    // The paths come from the first source that has any: the browser's selection, then a pattern
    // set earlier through SetTreePattern, then the folder selected in the tree.
    if (m_pBrowser && m_pBrowser->GetSelectedPaths(selected) > 0) {
        m_pattern = std::move(selected);
    } else if (m_pattern.empty() && m_pBrowser) {
        const std::string tree = m_pBrowser->SelectedTreePath();
        if (!tree.empty()) m_pattern = {tree};
    }
    if (!m_pattern.empty()) {
        auto at = static_cast<std::size_t>(RowForNewItem(m_list.GetFocusedRow(), m_list.m_rows.rows.size()));
        // The position moves on only for accepted paths, which keeps their order without gaps:
        // from row 2, with the second of three paths refused, the first lands in row 2 and the
        // third in row 3.
        for (const std::string& path : m_pattern)
            if (AddPath(path, at)) ++at;
        m_list.RefreshTotals(false, m_c);
        OfferNextForRows();
    }
    // Emptied so that the next Add does not take the same paths again.
    m_pattern.clear();
    if (m_pBrowser) {
        if (m_nFocusSide == kFocusSideFileList) m_pBrowser->FocusFileList();
        else m_pBrowser->FocusTree();
    }
    if (w) w->EndWaitCursor();
}

void COrvWizPage2::OnRemove() {
    ListRows& rows = m_list.m_rows;
    // Rows and items share their order, so a row's index is its item's.
    const int before = rows.Count();
    rows.DeleteSelected([this](std::size_t index) { m_sheet.RemoveDataItem(index); });
    // The row count tells whether anything was deleted; with nothing selected, no new speed test
    // becomes due.
    if (rows.Count() != before) m_bChanged = true;
    m_list.RefreshTotals(true, m_c);
    if (rows.Count() < 2) {
        rows.ClearStates();
        rows.SelectAndFocus(0);
        m_c.Enable(IDC_WIZ_REMOVE, false);
    }
    OfferNextForRows();
    m_window.RowsChanged();
    m_window.FocusChosenList();
}

// Takes the dropped paths directly and leaves m_pattern alone. Each path is looked up before
// conversion because MakeLongDisplayPath needs to know whether it is a folder; AddPath then checks
// the converted path again.
void COrvWizPage2::OnDropFiles(const std::vector<std::string>& paths) {
    auto at = static_cast<std::size_t>(RowForNewItem(m_list.GetFocusedRow(), m_list.m_rows.rows.size()));
    for (const std::string& path : paths) {
        if (path.empty() || path == " " || path == kMyComputer) continue;
        bool folder = false;
        if (!StatPath(path, &folder)) continue;
        const std::string source = m_sheet.m_bShellInfo ? MakeLongDisplayPath(path, folder) : path;
        if (AddPath(source, at)) ++at;
    }
    m_list.RefreshTotals(false, m_c);
    OfferNextForRows();
    if (m_pBrowser) m_pBrowser->ClearSelection();
    UpdateRemoveButton();
}

void COrvWizPage2::OnChosenListKeyDelete(bool ctrl) {
    if (!ctrl) OnRemove();
}

void COrvWizPage2::OnChosenListFocus() {
    m_c.Enable(IDC_WIZ_ADD, false);
    UpdateRemoveButton();
}

void COrvWizPage2::UpdateRemoveButton() { m_c.Enable(IDC_WIZ_REMOVE, m_list.ItemRowSelected()); }

// The speed test runs only after the list has changed; otherwise Next keeps the speed code already
// in the sheet. While it runs the buttons and Cancel are off, so a path that stays in the wizard
// must turn them back on, and each outcome must hide the progress box.
int COrvWizPage2::OnWizardNext() {
    if (m_bChanged) {
        WizardSheetWindow* w = m_sheet.Window();
        SetWizardButtons(0);
        if (w) w->EnableCancel(false);
        CProgressDlg* progress = m_sheet.ShowProgress();
        progress->SetLine2(LoadString(kStrSpeedTestRunning));
        const int code = m_sheet.ChooseSpeedByTest(*progress);
        // m_bChanged stays set here, so the next press of Next tests again.
        if (code == -1) {
            SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
            if (w) w->EnableCancel(true);
            m_sheet.HideProgress();
            return -1;
        }
        if (code == 0) {
            // Too slow to write on the fly: the wizard ends.
            m_sheet.HideProgress();
            if (w) w->PressCancel();
            return -1;
        }
        m_sheet.m_nSpeedCode = code;
        m_sheet.HideProgress();
        if (m_sheet.m_bNetworkItems)
            ShowMessage(LoadString(kStrNetworkItems), {}, MsgButtons::Ok, MsgIcon::Information);
        m_bChanged = false;
        SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
        if (w) w->EnableCancel(true);
    }
    return kIddWizPage3;
}

}  // namespace orv

/*
 * Shows the project's data items as list rows, item i in row i, with one trailing entry after the
 * last of both. Adding an item or recounting runs CountItem, which adds to the file and folder
 * counts in theApp. RefreshTotals sums the item sizes, stores the sector count in theApp and
 * passes the totals to the host. On activation the page parses the exclude list before it
 * refreshes, so that a recount runs with the current list.
 */
#include "app/pages/data_track_page.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <limits>

#include "app/shell/app.h"
#include "app/shell/format_helpers.h"
#include "app/workflow/folder_walk.h"

namespace orv {

namespace {

constexpr HelpEntry kHelp[] = {{1073, 1055}, {1062, 1055}, {1074, 1060}, {1063, 1060},
                               {1075, 1061}, {1064, 1061}, {1028, 1070}};

std::size_t ItemCount(const COrvProDoc& doc) {
    // Leaves out the trailing item; an empty list is tested first because the unsigned subtraction
    // would wrap.
    return doc.m_dataItems.empty() ? 0 : doc.m_dataItems.size() - 1;
}

// The runtime's "%c" of the local time.
std::string FormatModified(std::time_t t) {
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    char text[128];
    // strftime returns 0 when the text does not fit, which gives an empty string here.
    const std::size_t n = std::strftime(text, sizeof text, "%c", &local);
    return std::string(text, n);
}

}  // namespace

std::int32_t DataSectorsFor(std::uint64_t bytes) {
    // Rounds up: 2048 bytes take one sector, 2049 take two and 0 take none. Adding the remainder
    // test after the division avoids the overflow that adding 2047 first could cause near the top
    // of the range.
    const std::uint64_t sectors = bytes / 2048 + (bytes % 2048 != 0);
    return static_cast<std::int32_t>(std::min<std::uint64_t>(sectors, std::numeric_limits<std::int32_t>::max()));
}

// Ignores case and returns the first match. The end row is searched as well.
int CListView::FindRowByName(const std::string& text) {
    for (int i = 0; i < m_rows.Count(); ++i)
        if (strcasecmp(m_rows.rows[static_cast<std::size_t>(i)].text[kName].c_str(), text.c_str()) == 0) return i;
    return -1;
}

// Adds to the running counts and does not replace them, so a full recount has to zero them first.
void CListView::CountItem(CListItem& item) {
    const WalkTotals t = CountDataItem(theApp, item);
    AddCount(theApp.m_nDataFiles, t.files);
    AddCount(theApp.m_nDataDirs, t.folders);
}

void CListView::AddItem(CListItem& item, bool setDest) {
    struct stat st {};
    // A source that is gone still gets its row, as a "File" without image or date. stat follows
    // symbolic links, so a link to a folder counts as a folder.
    const bool exists = ::stat(item.m_strSource.c_str(), &st) == 0;
    const bool folder = exists && S_ISDIR(st.st_mode);
    int image = kImageNone;
    std::string type = "File", date;
    if (exists) {
        image = folder ? kImageFolder : kImageFile;
        type = folder ? "File Folder" : "File";
        date = FormatModified(st.st_mtime);
    }
    CountItem(item);
    item.m_nKind = folder ? CListItem::kFolder : CListItem::kFile;
    // Populate passes false, which keeps the destination already stored in the project.
    if (setDest) item.m_strDest = BuildCdPath(item.m_strSource, folder);

    // Before the focused row (before the end row without one); the row that
    // had the focus keeps it, so repeated additions keep their order.
    const auto at = static_cast<int>(RowForNewItem(m_rows.FocusedRow(), m_rows.rows.size()));
    // Comes after the insertion point is worked out, because that depends on the focus.
    m_rows.ClearStates();
    ListRow& row = m_rows.Insert(at, item.m_strSource, image);
    row.text[kSize] = FormatByteSize(static_cast<std::int64_t>(item.m_nSize));
    row.text[kType] = type;
    row.text[kModified] = date;
    row.text[kDestination] = item.m_strDest;
    m_rows.SelectAndFocus(at + 1);
}

void CListView::RefreshTotals(bool recount) {
    m_host.BeginWaitCursor();
    // Without a recount the file and folder counts stand, and the loop below only adds up the
    // sizes already stored in the items.
    if (recount) theApp.m_nDataFiles = theApp.m_nDataDirs = 0;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < ItemCount(m_doc); ++i) {
        CListItem& item = *m_doc.m_dataItems[i];
        if (recount) {
            CountItem(item);
            if (i < m_rows.rows.size())
                m_rows.rows[i].text[kSize] = FormatByteSize(static_cast<std::int64_t>(item.m_nSize));
        }
        total += item.m_nSize;
    }
    m_totalBytes = total;
    // Set even when the page has no window; only the end row's text and the shown totals depend on
    // one.
    theApp.m_nDataSectors = DataSectorsFor(total);
    if (m_host.PageHasWindow() && !m_rows.rows.empty()) {
        std::string size = "0 bytes";
        if (m_rows.Count() > 1) {
            m_rows.rows.back().text[kName] = kEndOfList;
            size = FormatByteSize(static_cast<std::int64_t>(total));
        } else {
            m_rows.rows.back().text[kName] = kDropDataHere;
        }
        m_host.ShowTotals(size, std::to_string(theApp.m_nDataFiles), std::to_string(theApp.m_nDataDirs));
    }
    m_host.RowsChanged();
    m_host.EndWaitCursor();
}

void CListView::DeleteSelected() {
    m_rows.DeleteSelected([this](std::size_t i) { m_doc.RemoveDataItem(i); });
    // Recounts because nothing subtracts the files and folders of a removed item from the counts.
    RefreshTotals(true);
}

void CListView::DeleteAll() {
    if (m_rows.rows.empty()) return;
    m_rows.KeepEndRow();
    m_doc.RemoveAllDataItems();
    RefreshTotals(true);
}

void CListView::SwapRows(int a, int b) {
    m_rows.Swap(a, b);
    m_rows.ClearStates();
    m_rows.SelectAndFocus(b);
    // A new order changes neither counts nor sizes, so no recount is needed.
    RefreshTotals(false);
}

bool CListView::Reparent(std::string* result) {
    const std::size_t items = std::min<std::size_t>(ItemCount(m_doc), m_rows.rows.size() ? m_rows.rows.size() - 1 : 0);
    // The folder the selected items go into, when they all agree.
    std::optional<std::string> proposal;
    for (std::size_t i = 0; i < items; ++i) {
        if (!m_rows.rows[i].selected) continue;
        std::string dest = m_rows.rows[i].text[kDestination];
        // A folder's destination is its own path on the disc, while a file's ends in its name.
        // Files at "\Docs\a.txt" and "\Docs\b.txt" therefore propose "\Docs"; adding one from
        // "\Music" makes the proposal empty.
        if (m_doc.m_dataItems[i]->m_nKind != CListItem::kFolder) {
            const std::size_t cut = dest.rfind('\\');
            dest = cut == std::string::npos ? std::string() : dest.substr(0, cut);
        }
        if (!proposal) {
            proposal = dest;
        } else if (*proposal != dest) {
            proposal = std::string();
            break;
        }
    }
    const std::optional<std::string> typed = m_host.RunReparentingDialog(proposal.value_or(""));
    // Cancelling leaves every destination as it was.
    if (!typed) return false;
    for (std::size_t i = 0; i < items; ++i) {
        if (!m_rows.rows[i].selected) continue;
        CListItem& item = *m_doc.m_dataItems[i];
        std::string dest;
        if (item.m_nKind == CListItem::kFolder) {
            // A folder takes the typed path itself as its destination, without its old name, and
            // an empty path means the root.
            dest = typed->empty() ? "\\" : *typed;
        } else {
            const std::size_t cut = item.m_strDest.rfind('\\');
            const std::string name = cut == std::string::npos ? "\\" + item.m_strDest : item.m_strDest.substr(cut);
            // Typing "\Backup" moves "\Docs\a.txt" to "\Backup\a.txt". The name keeps its leading
            // backslash, so a typed "\" is left out to avoid a double one.
            dest = *typed == "\\" ? name : *typed + name;
        }
        item.m_strDest = dest;
        m_rows.rows[i].text[kDestination] = dest;
    }
    if (result) *result = *typed;
    m_host.RowsChanged();
    return true;
}

void CListView::Populate() {
    m_rows.rows.clear();
    if (!m_doc.m_dataItems.empty()) {
        m_rows.Insert(0, kEndOfList, kImageNone);
        // AddItem inserts before the focused row, so focus on the end row keeps the document's
        // order.
        m_rows.SelectAndFocus(0);
        for (std::size_t i = 0; i < ItemCount(m_doc); ++i) AddItem(*m_doc.m_dataItems[i], false);
    } else {
        CListItem* trailing = m_doc.AddDataItem();
        trailing->m_strSource = kDropDataHere;
        m_rows.Insert(0, kDropDataHere, kImageNone);
    }
}

void CDataTrackPage::OnCreate() {
    m_list.Populate();
    // Populate has already counted the items through AddItem. The flag makes the first activation
    // zero those counts and start again, so nothing is counted twice.
    theApp.m_bRecount = 1;
}

void CDataTrackPage::OnSetActive() {
    // A bad line was reported on the File Names page; the lines before it apply.
    ParseExcludeList(m_doc.m_strExcludeList, theApp.m_excludeList);
    m_list.RefreshTotals(theApp.m_bRecount != 0);
    // Later activations reuse the stored sizes until the flag is set again.
    theApp.m_bRecount = 0;
}

std::span<const HelpEntry> CDataTrackPage::HelpTable() const { return kHelp; }

}  // namespace orv

/*
 * Keeps the rows of the audio list parallel to the document's audio items: row i shows item i, and
 * both end in a trailing entry that is no track. Populate builds the rows from the document, and
 * the Add methods insert through AddRow, which leaves the document alone. RefreshTotals renumbers
 * the rows, sums the item lengths and stores the sector count in theApp, so deletions and moves
 * finish by calling it.
 */
#include "app/pages/audio_tracks_page.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "app/pages/cd_titles.h"
#include "app/pages/data_track_page.h"
#include "app/shell/app.h"

namespace orv {

namespace {

constexpr HelpEntry kHelp[] = {{1073, 1081}, {1056, 1081}, {1074, 1082}, {1054, 1082},
                               {1065, 1083}, {1055, 1083}, {1027, 1084}};

// About two seconds at 75 sectors a second; RefreshTotals adds it once per track unless the
// project is disc-at-once.
constexpr std::uint32_t kTrackGapSectors = 152;

std::string Numbered(int position, const std::string& title) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d - ", position);
    return number + title;
}

}  // namespace

std::string FormatTrackLength(std::uint64_t sectors) {
    char text[32];
    // 4500 sectors make a minute, so 13,575 gives 3 minutes with 75 left over, shown as "3:01".
    // Part seconds are dropped, and minutes run on past 59.
    std::snprintf(text, sizeof text, "%llu:%02u", static_cast<unsigned long long>(sectors / 4500),
                  static_cast<unsigned>((sectors % 4500) / 75));
    return text;
}

void CListAudio::AddRow(const std::string& title, int image, std::uint32_t sectors, const char* type) {
    const auto at = static_cast<int>(RowForNewItem(m_rows.FocusedRow(), m_rows.rows.size()));
    const bool numbered = !m_rows.rows.empty();
    // Rows below the new one keep their old numbers until RefreshTotals runs.
    ListRow& row = m_rows.Insert(at, numbered ? Numbered(at + 1, title) : title, image);
    row.title = title;
    row.text[kLength] = FormatTrackLength(sectors);
    row.text[kType] = type;
    m_rows.ClearStates();
    // The row pushed down by the insertion gets the focus, so the next addition lands after this
    // one and a batch keeps its order.
    m_rows.SelectAndFocus(at + 1);
    m_host.RowsChanged();
}

void CListAudio::AddWaveItem(const std::string& path, std::uint32_t sectors) {
    AddRow(path, kImageWave, sectors, "Wave Sound");
}

void CListAudio::AddCdTrackItem(const std::string& path, std::uint32_t discId, std::uint32_t sectors) {
    const std::string digits = TrackDigitsOf(path);
    const int track = TrackNumberFromPath(path);
    AddRow(FormatCdTrackTitle(LookupCdTitles(discId, track, digits)), kImageCdTrack, sectors,
           "CD Audio Track");
}

void CListAudio::AddDeckTrackItem(const CAudioItem& item) {
    char digits[16];
    // The digits come from the item's track number instead of its path, so track 5 gives "05".
    std::snprintf(digits, sizeof digits, "%02d", item.m_nTrack);
    AddRow(FormatCdTrackTitle(LookupCdTitles(item.m_dwDiscId, item.m_nTrack, digits)), kImageCdTrack,
           item.m_nSectors, "CD Audio Track");
}

void CListAudio::RefreshTotals() {
    // On this early return theApp.m_nAudioSectors keeps its former value too.
    if (!m_host.PageHasWindow() || m_rows.rows.empty()) return;
    const int tracks = m_rows.Count() - 1;
    if (tracks > 0) {
        m_rows.rows.back().text[kTrack] = kEndOfList;
        for (int i = 0; i < tracks; ++i) {
            ListRow& row = m_rows.rows[static_cast<std::size_t>(i)];
            row.text[kTrack] = Numbered(i + 1, row.title);
        }
    }
    std::uint64_t sum = 0, total = 0;
    // The trailing item is left out; the test for an empty list keeps the unsigned subtraction
    // from wrapping.
    const std::size_t items = m_doc.m_audioItems.empty() ? 0 : m_doc.m_audioItems.size() - 1;
    for (std::size_t i = 0; i < items; ++i) {
        sum += m_doc.m_audioItems[i]->m_nSectors;
        // Two tracks of 4500 sectors give a sum of 9000 and a total of 9304, shown as "2:00" and
        // "2:04". With disc-at-once both are 9000.
        total += m_doc.m_audioItems[i]->m_nSectors + (m_doc.m_bDiscAtOnce ? 0 : kTrackGapSectors);
    }
    theApp.m_nAudioSectors = static_cast<int>(std::min<std::uint64_t>(total, std::numeric_limits<int>::max()));
    if (tracks > 0) {
        m_host.ShowTotals(FormatTrackLength(sum), FormatTrackLength(total), std::to_string(tracks));
    } else {
        m_rows.rows[0].text[kTrack] = kDropAudioHere;
        if (m_host.PageVisible()) m_host.ShowTotals({}, {}, {});
    }
    m_host.RowsChanged();
}

void CListAudio::RefreshCdTitles() {
    const std::size_t items = m_doc.m_audioItems.empty() ? 0 : m_doc.m_audioItems.size() - 1;
    for (std::size_t i = 0; i < items && i + 1 < m_rows.rows.size(); ++i) {
        const CAudioItem& item = *m_doc.m_audioItems[i];
        if (item.m_nKind != CAudioItem::kCdTrack) continue;
        // An item without a track number takes it from its path.
        const int track = item.m_nTrack > 0 ? item.m_nTrack : TrackNumberFromPath(item.m_strPath);
        char digits[16];
        std::snprintf(digits, sizeof digits, "%02d", track);
        const std::string fromPath = TrackDigitsOf(item.m_strPath);
        m_rows.rows[i].title = FormatCdTrackTitle(
            LookupCdTitles(item.m_dwDiscId, track, fromPath.empty() ? std::string(digits) : fromPath));
        m_rows.rows[i].text[kTrack] = Numbered(track, m_rows.rows[i].title);
    }
}

void CListAudio::DeleteSelected() {
    // Each deleted row takes the document item of the same index with it, which keeps the two
    // lists matched.
    m_rows.DeleteSelected([this](std::size_t i) { m_doc.RemoveAudioItem(i); });
    RefreshTotals();
}

void CListAudio::DeleteAll() {
    if (m_rows.rows.empty()) return;
    m_rows.KeepEndRow();
    // The items go first, so that the totals count what is left.
    m_doc.RemoveAllAudioItems();
    RefreshTotals();
}

void CListAudio::SwapRows(int a, int b) {
    // Moves rows only; the document's items are not swapped here.
    m_rows.Swap(a, b);
    m_rows.ClearStates();
    m_rows.SelectAndFocus(b);
    RefreshTotals();
}

void CListAudio::Populate() {
    m_rows.rows.clear();
    if (!m_doc.m_audioItems.empty()) {
        m_rows.Insert(0, kEndOfList, kImageNone);
        // Focus on the end row makes the additions below go in front of it.
        m_rows.SelectAndFocus(0);
        for (std::size_t i = 0; i + 1 < m_doc.m_audioItems.size(); ++i) {
            const CAudioItem& item = *m_doc.m_audioItems[i];
            if (item.m_nKind == CAudioItem::kWave) AddWaveItem(item.m_strPath, item.m_nSectors);
            else AddCdTrackItem(item.m_strPath, item.m_dwDiscId, item.m_nSectors);
        }
    } else {
        // An empty project still gets its trailing item, since the item counts above subtract one
        // for it.
        m_doc.AddAudioItem()->m_strPath = kDropDataHere;
        m_rows.Insert(0, kDropAudioHere, kImageNone);
    }
}

std::span<const HelpEntry> CAudioTracksPage::HelpTable() const { return kHelp; }

}  // namespace orv

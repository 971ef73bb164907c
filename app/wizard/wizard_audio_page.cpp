/*
 * Keeps the track rows, the sheet's audio items, the totals and the wizard buttons in step. Rows
 * and items run in parallel, one per track and then an end entry, so the same index means the same
 * track in both and the track count is the row count less one. AddFile and AddCdTrack put the item
 * into the sheet, then the row into the list, and finish with AfterChange; OnRemove drops both
 * together. OnCreate has to come before these, since it makes the end entry they count on.
 */
#include "app/wizard/wizard_audio_page.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "app/framework/string_table.h"
#include "app/framework/wizard_navigator.h"
#include "app/pages/audio_tracks_page.h"
#include "app/pages/cd_titles.h"
#include "app/shell/app.h"
#include "app/shell/format_helpers.h"
#include "app/workflow/ui_services.h"
#include "app/workflow/wave_info.h"

namespace orv {
namespace {

constexpr std::uint32_t kTrackGapSectors = 152;
constexpr unsigned kStrWaveSound = 205, kStrCdAudioTrack = 206;

// Position 3 and title "Intro" give "03 - Intro".
std::string Numbered(int position, const std::string& title) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d - ", position);
    return number + title;
}

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

void TooManyTracks() {
    ShowMessage(LoadString(kStrTooManyTracks), {}, MsgButtons::Ok, MsgIcon::Information);
}

}  // namespace

bool IsAudioFileName(const std::string& path) {
    // The extension of the file's own name, not of a folder on its way.
    const std::string ext = PathExtension(path).substr(0, 4);
    // The cut to four characters lets longer extensions through: ".WAVE" is compared as ".WAV".
    return ext == ".CDA" || ext == ".WAV";
}

// --- the track list ----------------------------------------------------------

void WizAudioView::InsertRow(int index, const std::string& name, int icon, const std::string& length,
                             const std::string& type) {
    const bool numbered = !m_rows.rows.empty();
    ListRow& row = m_rows.Insert(index, numbered ? Numbered(index + 1, name) : name, icon);
    // The title stays without its number, because RefreshTotals builds the numbered text from it
    // again after each change.
    row.title = name;
    row.text[kLength] = length;
    row.text[kType] = type;
}

void WizAudioView::InsertSelected(const std::string& name, int icon, std::uint32_t sectors, const std::string& type) {
    const int at = m_rows.FocusedRow();
    InsertRow(at, name, icon, FormatTrackLength(sectors), type);
    m_rows.ClearStates();
    // The row that had the focus has moved down by one and gets it back, so further tracks follow
    // in the order they were added: with the end row at 2, the first goes to 2 and the next to 3.
    m_rows.SelectAndFocus(at + 1);
    m_window.RowsChanged();
}

void WizAudioView::AddWaveRow(const std::string& path, std::uint32_t sectors) {
    std::string type = LoadString(kStrWaveSound);
    WaveFormatInfo info{};
    // On any other result the row keeps the plain type text, so a file whose format cannot be read
    // is still listed.
    if (ReadWaveInfo(path, info) == 1) type += " " + FormatWaveFormat(info);
    InsertSelected(path, kImageWave, sectors, type);
}

void WizAudioView::AddCdTrackRow(const std::string& path, std::uint32_t discId, std::uint32_t sectors) {
    const CdTrackTitles titles = LookupCdTitles(discId, TrackNumberFromPath(path), TrackDigitsOf(path));
    InsertSelected(FormatCdTrackTitle(titles), kImageCdTrack, sectors, LoadString(kStrCdAudioTrack));
}

void WizAudioView::RefreshTotals(PageControls& c) {
    const int tracks = m_rows.Count() - 1;
    if (tracks > 0) {
        // The end row may still show the empty-list text that OnCreate gave it; the first track
        // replaces it.
        m_rows.rows.back().text[kTrack] = LoadString(kStrEndOfList);
        // Numbers follow the order after insertions and removals.
        for (int i = 0; i < tracks; ++i) {
            ListRow& row = m_rows.rows[static_cast<std::size_t>(i)];
            row.text[kTrack] = Numbered(i + 1, row.title);
        }
        std::uint64_t sum = 0;
        const auto& items = m_sheet.m_audioItems;
        // The last item is the end entry and is not counted. Both this bound and the gap count
        // below need that entry to be there: size() - 1 on an empty list would wrap.
        for (std::size_t i = 0; i + 1 < items.size(); ++i) sum += items[i]->m_nSectors;
        // Each track adds one gap: two tracks of 1000 and 2000 sectors give a total of 3000 and a
        // playing time of 3000 + 2 * 152 = 3304.
        const std::uint64_t playing = sum + kTrackGapSectors * static_cast<std::uint64_t>(items.size() - 1);
        m_sheet.App().m_nAudioSectors =
            static_cast<int>(std::min<std::uint64_t>(playing, std::numeric_limits<int>::max()));
        c.SetText(IDC_WIZ_TOTAL_TIME, FormatTrackLength(sum));
        c.SetText(IDC_WIZ_PLAYING_TIME, FormatTrackLength(playing));
        c.SetText(IDC_WIZ_TOTAL_TRACKS, std::to_string(tracks));
    } else {
        if (!m_rows.rows.empty()) m_rows.rows[0].text[kTrack] = kEmptyList;
        for (int id : {IDC_WIZ_TOTAL_TIME, IDC_WIZ_PLAYING_TIME, IDC_WIZ_TOTAL_TRACKS}) c.SetText(id, {});
    }
    m_window.RowsChanged();
}

// --- the page ----------------------------------------------------------------

void COrvWizPage5::OnCreate() {
    m_list.m_rows.rows.clear();
    if (!m_sheet.m_audioItems.empty()) {
        m_list.m_rows.Insert(0, LoadString(kStrEndOfList), kImageNone);
        // Rows go before the focused one, so the end row stays last.
        m_list.m_rows.SelectAndFocus(0);
        // Only rows are added here, as the items already exist. The loop stops before the end
        // entry, whose row was inserted above.
        for (std::size_t i = 0; i + 1 < m_sheet.m_audioItems.size(); ++i) {
            const CAudioItem& item = *m_sheet.m_audioItems[i];
            if (item.m_nKind != CAudioItem::kCdTrack) m_list.AddWaveRow(item.m_strPath, item.m_nSectors);
            else m_list.AddCdTrackRow(item.m_strPath, item.m_dwDiscId, item.m_nSectors);
        }
        ShowRowButtons();
    } else {
        // A sheet without items gets its end entry together with the end row, so the two lists
        // match from the start.
        m_sheet.AddAudioItem()->m_strPath = kEmptyList;
        m_list.m_rows.Insert(0, kEmptyList, kImageNone);
        m_list.m_rows.SelectAndFocus(0);
    }
    m_window.RowsChanged();
}

void COrvWizPage5::OnInitDialog() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    m_c.Enable(IDC_WIZ_AUDIO_REMOVE, false);
    m_list.RefreshTotals(m_c);
}

void COrvWizPage5::UpdateRemoveForFocus() {
    const ListRows& rows = m_list.m_rows;
    // Only a track can be removed: with three rows, focus on row 0 or 1 enables the button and
    // focus on row 2, the end row, does not.
    m_c.Enable(IDC_WIZ_AUDIO_REMOVE, rows.Count() > 1 && rows.FocusedRow() < rows.Count() - 1);
}

void COrvWizPage5::OnSetActive() {
    if (m_list.m_rows.Count() < 2) {
        m_list.m_rows.ClearStates();
        m_list.m_rows.SelectAndFocus(0);
        SetWizardButtons(PSWIZB_BACK);
    } else {
        SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    }
    UpdateRemoveForFocus();
    m_window.RowsChanged();
}

void COrvWizPage5::OnCommand(int id) {
    switch (id) {
    case IDC_WIZ_ADD_WAVE: OnAddWave(); break;
    case IDC_WIZ_AUDIO_REMOVE: OnRemove(); break;
    case IDC_WIZ_CD_DECK: m_window.ShowDeck(m_sheet.m_audioItems); break;
    default: break;
    }
}

bool COrvWizPage5::RoomFor(std::size_t more) const {
    // Needs the end row to be present; without it Count() - 1 is negative and the cast gives a
    // huge number.
    const auto tracks = static_cast<std::size_t>(m_list.m_rows.Count() - 1);
    return tracks + more <= kWizardMaxAudioEntries - 1;
}

void COrvWizPage5::OnAddWave() {
    const auto chosen = m_window.RunAddWaveDialog();
    if (chosen) {
        // The whole choice is counted, even names that IsAudioFileName would pass over, and when
        // it does not fit nothing is added.
        if (!RoomFor(chosen->size())) {
            TooManyTracks();
        } else {
            for (const std::string& path : *chosen)
                if (IsAudioFileName(path)) AddFile(m_sheet.m_bShellInfo ? MakeLongDisplayPath(path, false) : path);
        }
    }
    m_c.Enable(IDC_WIZ_AUDIO_REMOVE, false);
}

std::size_t COrvWizPage5::InsertIndex() const {
    return static_cast<std::size_t>(RowForNewItem(m_list.GetFocusedRow(), m_list.m_rows.rows.size()));
}

// With only the end row left it is the one chosen, and there is nothing to
// remove or write.
void COrvWizPage5::ShowRowButtons() {
    const bool tracks = m_list.m_rows.Count() >= 2;
    if (!tracks) {
        m_list.m_rows.ClearStates();
        m_list.m_rows.SelectAndFocus(0);
    }
    m_c.Enable(IDC_WIZ_AUDIO_REMOVE, tracks);
    SetWizardButtons(tracks ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK);
}

void COrvWizPage5::AfterChange() {
    m_list.RefreshTotals(m_c);
    ShowRowButtons();
    m_window.SetDeckTrackList(m_sheet.m_audioItems);
}

void COrvWizPage5::AddFile(const std::string& path) {
    // Checked before anything is inserted or the wait cursor starts, so returning here leaves the
    // lists alike and no cursor to restore.
    if (m_sheet.GetAudioItemCount() >= kWizardMaxAudioEntries) {
        TooManyTracks();
        return;
    }
    WizardSheetWindow* w = m_sheet.Window();
    if (w) w->BeginWaitCursor();
    if (!path.empty()) {
        // Taken before the row goes in, because InsertSelected moves the focus on which this index
        // depends.
        const std::size_t at = InsertIndex();
        if (!IsCdaPath(path)) {
            // A file that is not a usable Wave file is added with length 0.
            const std::uint32_t sectors = GetWaveSectors(path);
            CAudioItem* item = m_sheet.AddAudioItem(at);
            item->m_nKind = CAudioItem::kWave;
            item->m_strPath = path;
            item->m_nTrack = -1;
            item->m_nSectors = sectors;
            m_list.AddWaveRow(path, sectors);
        } else {
            CAudioItem* item = m_sheet.AddAudioItem(at);
            // The header is read into an item already in the sheet. When that fails the item is
            // taken out again at the same index; no row was added for it, so rows and items still
            // match.
            if (ReadCdaHeader(path, *item)) {
                m_list.AddCdTrackRow(item->m_strPath, item->m_dwDiscId, item->m_nSectors);
            } else {
                m_sheet.RemoveAudioItem(at);
            }
        }
    }
    AfterChange();
    if (w) w->EndWaitCursor();
}

void COrvWizPage5::AddCdTrack(const CAudioItem& from) {
    if (m_sheet.GetAudioItemCount() >= kWizardMaxAudioEntries) {
        TooManyTracks();
        return;
    }
    CAudioItem* item = m_sheet.AddAudioItem(InsertIndex());
    item->m_nKind = CAudioItem::kCdTrack;
    item->m_strPath = from.m_strPath;
    // Worked out from the path, not copied from the given item's own track number.
    item->m_nTrack = TrackNumberFromPath(from.m_strPath);
    item->m_nSectors = from.m_nSectors;
    item->m_dwDiscId = from.m_dwDiscId;
    m_list.AddCdTrackRow(item->m_strPath, item->m_dwDiscId, item->m_nSectors);
    AfterChange();
}

void COrvWizPage5::OnRemove() {
    ListRows& rows = m_list.m_rows;
    // A row and its item share an index, which is what lets the callback drop the matching item
    // for a deleted row.
    rows.DeleteSelected([this](std::size_t index) { m_sheet.RemoveAudioItem(index); });
    m_list.RefreshTotals(m_c);
    if (rows.Count() < 2) {
        rows.ClearStates();
        rows.SelectAndFocus(0);
        m_c.Enable(IDC_WIZ_AUDIO_REMOVE, false);
        SetWizardButtons(PSWIZB_BACK);
    } else {
        SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
        // After a deletion the focus may be on the end row, so Remove goes by the focus here,
        // where ShowRowButtons would go by the track count alone.
        UpdateRemoveForFocus();
    }
    m_window.SetDeckTrackList(m_sheet.m_audioItems);
}

void COrvWizPage5::OnDropFiles(const std::vector<std::string>& paths) {
    // As in OnAddWave, all paths count towards the limit before unsuitable ones are passed over,
    // and a drop that is too large is refused whole.
    if (!RoomFor(paths.size())) {
        TooManyTracks();
        return;
    }
    for (const std::string& path : paths)
        if (IsAudioFileName(path) && Exists(path))
            AddFile(m_sheet.m_bShellInfo ? MakeLongDisplayPath(path, false) : path);
    // AddFile leaves Remove enabled whenever there is a track; this sets it by the focused row
    // instead.
    UpdateRemoveForFocus();
}

void COrvWizPage5::OnListKeyDelete(bool ctrl) {
    if (!ctrl) OnRemove();
}

void COrvWizPage5::OnListMouseDown(int hitRow) {
    const int rows = m_list.m_rows.Count();
    // With four rows, a hit on 0 to 2 enables Remove, while 3 (the end row) or -1 disables it.
    // When only the end row is left the button stays as it was.
    if (rows > 1) m_c.Enable(IDC_WIZ_AUDIO_REMOVE, hitRow >= 0 && hitRow < rows - 1);
}

}  // namespace orv

// The wizard's audio page (page 5) and its track list (WizAudioView):
// Wave files from the Add Wave dialog or dropped on the list, and tracks
// of audio CDs from the CD deck or dropped as ".cda" files, numbered in
// order with their length and kind, and the totals of tracks, time and
// playing time.
//
// The rows mirror the sheet's audio items, then the end row; every change
// is made to the sheet's list first and inserted before the focused row.
// At most 99 tracks. Toolkit-free; the dialog and the deck come in through
// WizAudioPageWindow.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/pages/list_rows.h"
#include "app/wizard/wizard_pages.h"

namespace orv {

enum WizardAudioControls : int {
    IDC_WIZ_TRACK_LIST = 7970,
    IDC_WIZ_AUDIO_REMOVE = 1095,
    IDC_WIZ_ADD_WAVE = 1101,
    IDC_WIZ_CD_DECK = 1120,
    IDC_WIZ_TOTAL_TRACKS = 1115,
    IDC_WIZ_TOTAL_TIME = 1116,
    IDC_WIZ_PLAYING_TIME = 1117,
};

// The file name's extension begins with ".cda" or ".wav" (letter case
// ignored).
bool IsAudioFileName(const std::string& path);

class WizAudioPageWindow {
public:
    virtual ~WizAudioPageWindow() = default;
    virtual void RowsChanged() = 0;
    // The Add Wave dialog; the chosen files, or nothing when cancelled.
    virtual std::optional<std::vector<std::string>> RunAddWaveDialog() = 0;
    // The CD deck, given the sheet's tracks; false when there is none.
    virtual bool ShowDeck(const AudioItemList& tracks) { (void)tracks; return false; }
    virtual void SetDeckTrackList(const AudioItemList& tracks) { (void)tracks; }
};

class WizAudioView {
public:
    enum Column { kTrack, kLength, kType };

    WizAudioView(COrvWiz& sheet, WizAudioPageWindow& window) : m_sheet(sheet), m_window(window) {}

    ListRows m_rows{3};

    void InsertRow(int index, const std::string& name, int icon, const std::string& length, const std::string& type);
    void AddWaveRow(const std::string& path, std::uint32_t sectors);
    void AddCdTrackRow(const std::string& path, std::uint32_t discId, std::uint32_t sectors);
    int GetFocusedRow() const { return m_rows.FocusedRow(); }
    void RefreshTotals(PageControls& c);

private:
    void InsertSelected(const std::string& name, int icon, std::uint32_t sectors, const std::string& type);
    COrvWiz& m_sheet;
    WizAudioPageWindow& m_window;
};

class COrvWizPage5 : public CWizardPage {
public:
    COrvWizPage5(COrvWiz& sheet, PageControls& c, WizAudioPageWindow& window)
        : CWizardPage(sheet, c, kIddWizPage5), m_list(sheet, window), m_window(window) {}

    void OnCreate() override;
    void OnInitDialog() override;
    void OnSetActive() override;
    int OnWizardNext() override { return kIddWizPage6; }
    int OnWizardBack() override { return kIddWizPage1; }
    void OnCommand(int id) override;

    void OnAddWave();
    void OnRemove();
    void OnDropFiles(const std::vector<std::string>& paths);
    void OnListKeyDelete(bool ctrl);
    // A mouse button went down over the list; hitRow -1 for none.
    void OnListMouseDown(int hitRow);

    void AddFile(const std::string& path);
    void AddCdTrack(const CAudioItem& item);

    WizAudioView m_list;

private:
    std::size_t InsertIndex() const;
    void AfterChange();
    void ShowRowButtons();
    void UpdateRemoveForFocus();
    bool RoomFor(std::size_t more) const;
    WizAudioPageWindow& m_window;
};

}  // namespace orv

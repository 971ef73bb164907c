// The audio track list (CListAudio) and the Audio Tracks page around it:
// one row per audio item in the document's order, numbered by position,
// then the end row; the total time, the playing time on the disc and the
// track count above it.
//
// Each row keeps its title apart from its number, so renumbering writes
// the number by value and a list of 100 rows or more stays readable.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/pages/list_rows.h"
#include "app/pages/page_controls.h"
#include "app/shell/app_list_commands.h"
#include "app/shell/project_document.h"

namespace orv {

inline constexpr const char* kDropAudioHere = "Drag & drop audio tracks here.";

// "%d:%02d" of a length in sectors (75 a second).
std::string FormatTrackLength(std::uint64_t sectors);

class AudioListHost {
public:
    virtual ~AudioListHost() = default;
    virtual bool PageHasWindow() = 0;
    virtual bool PageVisible() = 0;
    virtual void ShowTotals(const std::string& total, const std::string& playing,
                            const std::string& count) = 0;
    virtual void RowsChanged() = 0;
};

class CListAudio : public AudioListControl, public CommandList {
public:
    enum Column { kTrack, kLength, kType };

    CListAudio(COrvProDoc& doc, AudioListHost& host) : m_doc(doc), m_host(host) {}

    ListRows m_rows{3};

    // AudioListControl
    int GetFocusedRow() override { return m_rows.FocusedRow(); }
    void AddWaveItem(const std::string& path, std::uint32_t sectors) override;
    void AddCdTrackItem(const std::string& path, std::uint32_t discId, std::uint32_t sectors) override;
    void AddDeckTrackItem(const CAudioItem& item);

    // CommandList
    bool IsVisible() override { return m_host.PageVisible(); }
    int GetItemCount() override { return m_rows.Count(); }
    int GetSelectedCount() override { return m_rows.SelectedCount(); }
    void DeleteSelected() override;
    void DeleteAll() override;
    void SwapRows(int a, int b) override;
    bool Reparent() override { return false; }
    void RefreshTotals(bool) override { RefreshTotals(); }
    void RefreshCdTitles() override;

    void RefreshTotals();
    void Populate();

private:
    void AddRow(const std::string& title, int image, std::uint32_t sectors, const char* type);

    COrvProDoc& m_doc;
    AudioListHost& m_host;
};

class CAudioTracksPage {
public:
    CAudioTracksPage(COrvProDoc& doc, AudioListHost& host) : m_list(doc, host) {}

    void OnCreate() { m_list.Populate(); }
    void OnSetActive() { m_list.RefreshTotals(); }
    std::span<const HelpEntry> HelpTable() const;

    CListAudio m_list;
};

}  // namespace orv

/*
 * Moves artist, disc and track titles between a profile file and strings, and holds the state of
 * the dialog that edits them. The dialog works on its own copies: SetData takes them, OnInitDialog
 * then builds the visible lines, and the edit handlers change the copies without writing the file.
 * Lines, lengths and names share one index, the track number less one.
 */
#include "app/deck/disc_titles.h"

#include <cstdio>

#include "platform/win/mci.h"
#include "platform/win/profile.h"

namespace orv {
namespace {

constexpr const char* kTitleFile = "CDPLAYER.INI";
constexpr std::size_t kValueChars = 254;  // a 255-character buffer with its zero

// No leading zeros are added: identity 0x0A0B1C reads section "a0b1c" and writes "A0B1C".
std::string Section(std::uint32_t identity, bool upper) {
    char text[16];
    std::snprintf(text, sizeof text, upper ? "%X" : "%x", identity);
    return text;
}

}  // namespace

int ReadCdPlayerTitles(std::uint32_t identity, std::string& artist, std::string& title) {
    const std::string section = Section(identity, false);
    artist = GetPrivateProfileString(section, "artist", kTextUnspecifiedArtist, kTitleFile, kValueChars);
    title = GetPrivateProfileString(section, "title", kTextUnspecifiedTitle, kTitleFile, kValueChars);
    return !artist.empty() || !title.empty() ? 1 : 0;
}

int ReadCdPlayerTrackTitle(std::uint32_t identity, int n, std::string& title) {
    // With an empty default, a missing key and an empty value look the same, and both answer 0.
    title = GetPrivateProfileString(Section(identity, false), std::to_string(n - 1), "", kTitleFile, kValueChars);
    return title.empty() ? 0 : 1;
}

bool PutCdPlayerEntry(std::uint32_t identity, const std::string& key, const std::string& value) {
    return WritePrivateProfileString(Section(identity, true), key.c_str(), value.c_str(), kTitleFile);
}

std::string DeckTrackLine(int number, std::uint32_t lengthTmsf, const std::string& name) {
    char text[32];
    // Track 3 of 4 minutes 5 seconds starts "03 <04:05> - ". The name is appended outside the
    // fixed buffer, so its length is not cut there.
    std::snprintf(text, sizeof text, "%02d <%02d:%02d> - ", number, platform::TmsfMinutes(lengthTmsf),
                  platform::TmsfSeconds(lengthTmsf));
    return text + name;
}

void CDiscTitlesDlg::SetData(const std::string& artist, const std::string& title,
                             const std::vector<std::uint32_t>& lengths, const std::vector<std::string>& names) {
    m_artist = artist;
    m_title = title;
    m_lengths = lengths;
    m_names = names;
    // Missing names become empty and surplus ones are dropped, so each line has a name to index.
    m_names.resize(m_lengths.size());
}

void CDiscTitlesDlg::OnInitDialog() {
    okEnabled = false;
    lines.clear();
    for (std::size_t i = 0; i < m_lengths.size(); ++i) lines.push_back(DeckTrackLine(int(i) + 1, m_lengths[i], m_names[i]));
    selected = lines.empty() ? -1 : 0;
    nameEdit = lines.empty() ? std::string() : m_names[0];
}

void CDiscTitlesDlg::OnSelChange(int index) {
    if (index < 0 || index >= int(lines.size())) return;
    selected = index;
    nameEdit = m_names[std::size_t(index)];
    nameSelectedAll = false;
}

void CDiscTitlesDlg::OnSetName() {
    if (selected < 0 || selected >= int(lines.size())) return;
    const std::size_t i = std::size_t(selected);
    m_names[i] = nameEdit;
    lines[i] = DeckTrackLine(selected + 1, m_lengths[i], nameEdit);
    okEnabled = true;
    // Moves on to the next track, from the last back to the first: with three tracks, index 2 goes
    // to 0. OnSelChange replaces nameEdit and clears nameSelectedAll, so the name is stored before
    // it and the flag set after it.
    OnSelChange(selected + 1 < int(lines.size()) ? selected + 1 : 0);
    nameSelectedAll = true;
}

void CDiscTitlesDlg::OnArtistChange(const std::string& text) {
    m_artist = text;
    okEnabled = true;
}

void CDiscTitlesDlg::OnTitleChange(const std::string& text) {
    m_title = text;
    okEnabled = true;
}

}  // namespace orv

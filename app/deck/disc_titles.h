// Disc titles of the CD deck: artist, disc title and track titles of an
// audio CD in the CD Player's title file "CDPLAYER.INI", and the model of
// the Disc Titles dialog that edits them.
//
// A disc's section is its identity in hexadecimal: read in lower case and
// written in upper case, which reach the same section since profile names
// are compared without case. Track n's title is the key "n-1".
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

inline constexpr unsigned kIddDiscTitles = 179;
inline constexpr const char* kTextUnspecifiedArtist = "Unspecified Artist";  // string 231
inline constexpr const char* kTextUnspecifiedTitle = "Unspecified Title";    // string 232

// 1 when either value was found or defaulted (with the defaults, always).
int ReadCdPlayerTitles(std::uint32_t identity, std::string& artist, std::string& title);
// 1 when track n (from 1) has a title that is not empty.
int ReadCdPlayerTrackTitle(std::uint32_t identity, int n, std::string& title);
// Writes one key of the identity's section; false when the file cannot be written.
bool PutCdPlayerEntry(std::uint32_t identity, const std::string& key, const std::string& value);

// "%02d <%02d:%02d> - %s": number, the length's minutes and seconds, name.
std::string DeckTrackLine(int number, std::uint32_t lengthTmsf, const std::string& name);

// The Disc Titles dialog: what its controls show and what its buttons do.
class CDiscTitlesDlg {
public:
    static constexpr int kIdSetName = 1120;
    static constexpr int kIdCancel = 2;

    void SetData(const std::string& artist, const std::string& title, const std::vector<std::uint32_t>& lengths,
                 const std::vector<std::string>& names);
    void OnInitDialog();
    void OnSelChange(int index);
    void OnSetName();
    void OnArtistChange(const std::string& text);
    void OnTitleChange(const std::string& text);
    // The default button while the track-name edit has the focus, and after.
    int DefaultButton() const { return m_nameFocused ? kIdSetName : kIdCancel; }
    void OnNameFocus(bool focused) { m_nameFocused = focused; }

    const std::string& artist() const { return m_artist; }
    const std::string& title() const { return m_title; }
    const std::vector<std::string>& names() const { return m_names; }

    // The controls.
    std::vector<std::string> lines;
    int selected = -1;
    std::string nameEdit;
    bool nameSelectedAll = false;  // the edit's text is selected, ready to be typed over
    bool okEnabled = false;

private:
    std::string m_artist, m_title;
    std::vector<std::uint32_t> m_lengths;
    std::vector<std::string> m_names;
    bool m_nameFocused = false;
};

}  // namespace orv

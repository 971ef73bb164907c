// The Sleeve page: the jewel-case sleeve of a project (title and fonts, the
// list printed under the title, the style, the picture, background,
// borders and folding lines), with read-only previews of the generated
// lists. Also the texts that the page previews and the printing lists:
// the audio tracks, the project's data and the disc's earlier sessions.
//
// The page keeps a project's stored custom-list choice, and a picture path
// typed into its edit is the project's picture as much as a browsed one.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "app/pages/page_base.h"
#include "app/pages/page_engine.h"
#include "app/shell/project_types.h"

namespace orv {

class COrvProDoc;
class CAudioItem;

// Bit 1: the CD type's sleeve can list audio tracks; bit 2: data.
inline constexpr std::array<int, 8> kSleeveListFlags = {2, 2, 1, 0, 3, 1, 0, 3};
bool SleeveListsAudio(int cdType);
bool SleeveListsData(int cdType);

// The title of an audio-CD track as the sleeve shows it, with the artist
// and the disc title as the two boxes ask.
std::string SleeveCdTrackTitle(const CAudioItem& item, bool artist, bool cdTitle);
// The name a Wave track is listed by: after the last '/' of its path.
std::string SleeveWaveName(const std::string& path);
// "%02d/%02d/%04d " of month, day and year of a time in local time.
std::string SleeveDate(std::uint32_t t);
// A data item's path as listed: the source path, a '/' more for a folder.
std::string SleeveDataPath(const std::string& source, bool folder);

std::string MakeAudioText(const COrvProDoc& doc);
// The earlier sessions of the disc in the recorder into m_strPrevSessions.
void MakeDiscText(COrvProDoc& doc, PageEngine& engine);
std::string MakeDataText(COrvProDoc& doc, bool readDisc, PageEngine& engine);

class SleevePageHost {
public:
    virtual ~SleevePageHost() = default;
    // The font dialog on a copy of the font and colour; true on OK.
    virtual bool ChooseFont(LogFont& font, COLORREF& colour, int& sizeTenths) = 0;
    virtual std::optional<std::string> PromptBitmap(const std::string& initial) = 0;
    // The Background dialog on kind, path and colour; true on OK.
    virtual bool RunBackgroundDialog(int& kind, std::string& path, COLORREF& colour) = 0;
    virtual void ShowPreview(unsigned bitmapResource) = 0;
};

class CJewelPage : public CPropertyPageLogic {
public:
    static constexpr int kTitle = 1006, kTitleFont = 1117, kFirstSource = 1107, kDataSource = 1108,
                         kCustomSource = 1109, kListFont = 1118, kAudioText = 1128, kDataText = 1127,
                         kCustom = 1114, kArtist = 1026, kCdTitle = 1027, kAllTracks = 1029,
                         kCurrent = 1028, kBitmapLabel = 1122, kBitmap = 1111, kBrowse = 1112,
                         kStyle = 1115, kPreview = 1120, kBorders = 1116, kFoldingLines = 1121,
                         kBackground = 1123;

    CJewelPage(PageControls& controls, COrvProDoc& doc, PageEngine& engine, SleevePageHost& host)
        : CPropertyPageLogic(controls), m_doc(doc), m_engine(engine), m_host(host) {}

    void OnInitDialog();
    void OnSetActive();
    void OnListSource();
    void OnAllTracks();
    void OnCurrent();
    void OnArtist();
    void OnCdTitle();
    void OnFoldingLines();
    void OnBorders();
    void OnTitleChanged();
    void OnCustomChanged();
    void OnBitmapChanged();
    void OnStyleSelected();
    void OnTitleFont();
    void OnListFont();
    void OnBrowse();
    void OnBackground();
    std::span<const HelpEntry> HelpTable() const override;

    std::string m_strTitle;
    int m_nListSource = -1;
    int m_nStyle = -1;
    std::string m_strCustom;
    int m_bArtist = 0;
    int m_bAllTracks = 0;
    int m_bBorders = 0;
    int m_bCdTitle = 0;
    int m_bCurrent = 0;
    std::string m_strBitmap;
    int m_bFoldingLines = 0;
    std::string m_strDataText;
    std::string m_strAudioText;

protected:
    void DoDataExchange(CDataExchange& dx) override;

private:
    void ShowListControls();
    void ApplyStyle();
    void SetFlag(int COrvProDoc::*field, int value);
    void ChooseFont(LogFont COrvProDoc::*font, COLORREF COrvProDoc::*colour, int COrvProDoc::*size);

    COrvProDoc& m_doc;
    PageEngine& m_engine;
    SleevePageHost& m_host;
};

}  // namespace orv

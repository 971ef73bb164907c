/*
 * Builds the track and file lists of a sleeve and keeps the jewel-case page and the document in
 * step. Handlers first pull the controls into the page's members with UpdateData(true), copy what
 * changed to the document, and push members back where a text was rebuilt. A push without that
 * pull would overwrite what the user has typed. The disc is read only when the all-tracks box is
 * handled; other rebuilds reuse the text kept in m_strPrevSessions.
 */
#include "app/sleeve/sleeve_page.h"

#include <cstdio>
#include <ctime>

#include "app/framework/string_table.h"
#include "app/pages/cd_titles.h"
#include "app/pages/load_contents_page.h"
#include "app/shell/format_helpers.h"
#include "app/shell/project_document.h"

namespace orv {

namespace {

constexpr HelpEntry kHelp[] = {
    {1006, 3080}, {1117, 3080}, {1107, 3081}, {1108, 3081}, {1109, 3081}, {1118, 3081},
    {1128, 3082}, {1127, 3082}, {1028, 3083}, {1029, 3084}, {1114, 3082}, {1026, 3085},
    {1027, 3086}, {1122, 3087}, {1111, 3087}, {1112, 3087}, {1123, 3088}, {1115, 3089},
    {1120, 3089}, {1116, 3090}, {1121, 3091},
};

// Bit 0 allows an audio list and bit 1 a data list, so 3 allows both. A type outside the table
// allows neither.
int ListFlags(int cdType) {
    return cdType >= 0 && cdType < static_cast<int>(kSleeveListFlags.size())
               ? kSleeveListFlags[static_cast<std::size_t>(cdType)]
               : 0;
}

std::string Quoted2(const std::string& a, const std::string& b) { return "\"" + a + "\" - \"" + b + "\""; }

std::string LengthText(std::uint32_t sectors) {
    // A second holds 75 sectors and the remainder is dropped: 20000 sectors are 266 seconds, shown
    // as 4:26.
    const unsigned s = sectors / 75;
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u", s / 60, s % 60);
    return text;
}

}  // namespace

bool SleeveListsAudio(int cdType) { return ListFlags(cdType) & 1; }
bool SleeveListsData(int cdType) { return ListFlags(cdType) & 2; }

std::string SleeveCdTrackTitle(const CAudioItem& item, bool artist, bool cdTitle) {
    // The item's own track number wins; the path is consulted only when that number is not
    // positive.
    const int track = item.m_nTrack > 0 ? item.m_nTrack : TrackNumberFromPath(item.m_strPath);
    std::string digits = TrackDigitsOf(item.m_strPath);
    // The lookup also wants the digits as text. When the path yields none, they are made from the
    // number, 7 becoming "07".
    if (digits.empty()) {
        char d[16];
        std::snprintf(d, sizeof d, "%02d", track);
        digits = d;
    }
    const CdTrackTitles t = LookupCdTitles(item.m_dwDiscId, track, digits);
    if (artist && cdTitle) return FormatCdTrackTitle(t);
    if (artist) return Quoted2(t.track, t.artist);
    if (cdTitle) return Quoted2(t.track, t.disc);
    return t.track;
}

std::string SleeveWaveName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SleeveDate(std::uint32_t t) {
    const std::time_t time = t;
    std::tm local{};
    if (!localtime_r(&time, &local)) return {};
    char text[32];
    // Months count from 0 and years from 1900 in tm. The last day of 1999 gives "12/31/1999 ",
    // with the trailing space; a time that cannot be converted gives an empty text.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d ", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
    return text;
}

std::string SleeveDataPath(const std::string& source, bool folder) {
    // A folder ends in exactly one added slash unless it already has one; an empty folder source
    // becomes "/".
    return folder && (source.empty() || source.back() != '/') ? source + "/" : source;
}

std::string MakeAudioText(const COrvProDoc& doc) {
    std::string text;
    for (std::size_t i = 0; i + 1 < doc.m_audioItems.size(); ++i) {
        const CAudioItem& item = *doc.m_audioItems[i];
        const std::string title = item.m_nKind == CAudioItem::kWave
                                      ? SleeveWaveName(item.m_strPath)
                                      : SleeveCdTrackTitle(item, doc.m_bListArtist, doc.m_bListCdTitle);
        char number[16];
        std::snprintf(number, sizeof number, "%02d - ", static_cast<int>(i + 1));
        text += number + title + "\t" + LengthText(item.m_nSectors) + "\r\n";
    }
    return text;
}

void MakeDiscText(COrvProDoc& doc, PageEngine& engine) {
    // Cleared before the first engine call, so a disc that cannot be read leaves no text from an
    // earlier one.
    doc.m_strPrevSessions.clear();
    DiscInfo disc{};
    if (engine.ReadDiscInfo(disc)) return;
    for (int s = 1; s <= disc.sessions && s <= kMaxDiscSessions; ++s) {
        SessionInfo session{};
        session.session = s;
        // A session that fails ends the scan, but lines gathered from earlier sessions stay.
        if (engine.ReadSessionInfo(session)) break;
        // The track count comes from the engine, so it is also held to the size of the session's
        // track array.
        for (int t = 0; t < std::min(session.tracks, kMaxSessionTracks); ++t) {
            const TrackEntry& entry = session.track[t];
            if (!IsCandidateTrack(entry, doc.m_nTrackFormat)) continue;
            DetectInfo info = DetectInfoFor(entry);
            if (const EngineError e = engine.DetectTrack(info)) {
                // A failing track is reported and passed over; the remaining tracks are still
                // examined.
                engine.ReportError(e);
                continue;
            }
            if (IsLoadableSectorType(info.sectorType))
                doc.m_strPrevSessions += DetectedVolume(info) + "\t" + DetectedDate(info, false) + "\r\n";
        }
    }
}

std::string MakeDataText(COrvProDoc& doc, bool readDisc, PageEngine& engine) {
    std::string text;
    if (doc.m_bListAllTracks) {
        // Without readDisc the text of the last disc scan is used again, which spares the drive.
        if (readDisc) MakeDiscText(doc, engine);
        text += doc.m_strPrevSessions;
    }
    // As in MakeAudioText the last entry is not listed, and an empty list must not wrap to a huge
    // count.
    const std::size_t items = doc.m_dataItems.empty() ? 0 : doc.m_dataItems.size() - 1;
    // The volume line needs only one listed item, while the file lines below also need
    // m_bListCurrent.
    if (items > 0) text += doc.m_strVolumeId + "\t" + SleeveDate(doc.m_tCreation) + " \r\n";
    if (doc.m_bListCurrent)
        for (std::size_t i = 0; i < items; ++i) {
            const CListItem& item = *doc.m_dataItems[i];
            text += SleeveDataPath(item.m_strSource, item.m_nKind == CListItem::kFolder) + "\t" +
                    FormatByteSize(static_cast<std::int64_t>(item.m_nSize)) + "\r\n";
        }
    return text;
}

std::span<const HelpEntry> CJewelPage::HelpTable() const { return kHelp; }

void CJewelPage::DoDataExchange(CDataExchange& dx) {
    DDX_Text(dx, kTitle, m_strTitle);
    // The radio index is the list source used throughout the page: 0 audio, 1 data, 2 custom, -1
    // none chosen.
    DDX_Radio(dx, kFirstSource, m_nListSource);
    if (dx.m_bSaveAndValidate) m_nStyle = m_c.GetCurSel(kStyle);
    else m_c.SetCurSel(kStyle, m_nStyle);
    DDX_Text(dx, kCustom, m_strCustom);
    DDX_Check(dx, kArtist, m_bArtist);
    DDX_Check(dx, kAllTracks, m_bAllTracks);
    DDX_Check(dx, kBorders, m_bBorders);
    DDX_Check(dx, kCdTitle, m_bCdTitle);
    DDX_Check(dx, kCurrent, m_bCurrent);
    DDX_Text(dx, kBitmap, m_strBitmap);
    DDX_Check(dx, kFoldingLines, m_bFoldingLines);
    DDX_Text(dx, kDataText, m_strDataText);
    DDX_Text(dx, kAudioText, m_strAudioText);
}

// Relies on m_nListSource being current, so callers pull or set it first. With -1 all three groups
// are hidden.
void CJewelPage::ShowListControls() {
    for (int id : {kArtist, kCdTitle, kAudioText}) m_c.Show(id, m_nListSource == 0);
    for (int id : {kAllTracks, kCurrent, kDataText}) m_c.Show(id, m_nListSource == 1);
    m_c.Show(kCustom, m_nListSource == 2);
}

void CJewelPage::OnInitDialog() {
    m_strTitle = m_doc.m_strSleeveTitle;
    m_strCustom = m_doc.m_strCustomList;
    m_strBitmap = m_doc.m_strSleeveBitmap;
    m_nStyle = m_doc.m_nSleeveStyle;
    // The list is emptied and filled in table order because its selection serves directly as the
    // index into kSleeveStyles.
    m_c.ResetContent(kStyle);
    for (const SleeveLayout& s : kSleeveStyles) m_c.AddString(kStyle, LoadString(s.nameString));
    m_c.Enable(kFirstSource, SleeveListsAudio(m_doc.m_cdType));
    m_c.Enable(kDataSource, SleeveListsData(m_doc.m_cdType));
    m_bCurrent = m_doc.m_bListCurrent;
    m_bAllTracks = m_doc.m_bListAllTracks;
    m_bArtist = m_doc.m_bListArtist;
    m_bCdTitle = m_doc.m_bListCdTitle;
    m_bFoldingLines = m_doc.m_bFoldingLines;
    m_bBorders = m_doc.m_bBorders;
    // A stored custom list stays chosen.
    if (m_doc.m_bCustomList) m_nListSource = 2;
    else if (SleeveListsAudio(m_doc.m_cdType)) m_nListSource = 0;
    else if (SleeveListsData(m_doc.m_cdType)) m_nListSource = 1;
    else m_nListSource = -1;
    // This push must come before ApplyStyle, which starts by pulling the controls and would
    // otherwise replace the values just loaded with the controls' old contents.
    UpdateData(false);
    ApplyStyle();
}

void CJewelPage::ApplyStyle() {
    UpdateData(true);
    // The selection may be no valid style, for instance -1 with nothing selected. The document's
    // style, or else 0, replaces it before it is used as an index.
    if (!ValidSleeveStyle(m_nStyle)) m_nStyle = ValidSleeveStyle(m_doc.m_nSleeveStyle) ? m_doc.m_nSleeveStyle : 0;
    const SleeveLayout& layout = kSleeveStyles[static_cast<std::size_t>(m_nStyle)];
    m_doc.m_nSleeveStyle = m_nStyle;
    m_doc.m_sleeveLayout = layout;
    m_host.ShowPreview(layout.previewBitmap);
    // The picture controls are usable only if the layout has a place for a picture on the front or
    // the back.
    const bool bitmap = !layout.frontBitmap.IsNone() || !layout.backBitmap.IsNone();
    for (int id : {kBitmapLabel, kBitmap, kBrowse}) m_c.Enable(id, bitmap);
    ShowListControls();
    UpdateData(false);
}

void CJewelPage::OnSetActive() {
    UpdateData(true);
    // Both texts are rebuilt from the document at each activation, without touching the disc.
    m_strDataText = MakeDataText(m_doc, false, m_engine);
    m_strAudioText = MakeAudioText(m_doc);
    UpdateData(false);
}

void CJewelPage::OnListSource() {
    UpdateData(true);
    const int custom = m_nListSource == 2;
    // Switching between audio and data leaves this flag alone, so only entering or leaving the
    // custom list marks the document modified.
    if (m_doc.m_bCustomList != custom) {
        m_doc.m_bCustomList = custom;
        m_doc.SetModifiedFlag();
    }
    ShowListControls();
}

void CJewelPage::SetFlag(int COrvProDoc::*field, int value) {
    // An unchanged value returns early, so it does not mark the document modified.
    if (m_doc.*field == value) return;
    m_doc.*field = value;
    m_doc.SetModifiedFlag();
}

void CJewelPage::OnAllTracks() {
    UpdateData(true);
    // The flag must be stored first: MakeDataText tests it, and with the box cleared it skips the
    // disc read requested below.
    SetFlag(&COrvProDoc::m_bListAllTracks, m_bAllTracks);
    m_strDataText = MakeDataText(m_doc, true, m_engine);
    UpdateData(false);
}

void CJewelPage::OnCurrent() {
    UpdateData(true);
    SetFlag(&COrvProDoc::m_bListCurrent, m_bCurrent);
    m_strDataText = MakeDataText(m_doc, false, m_engine);
    UpdateData(false);
}

void CJewelPage::OnArtist() {
    UpdateData(true);
    SetFlag(&COrvProDoc::m_bListArtist, m_bArtist);
    m_strAudioText = MakeAudioText(m_doc);
    UpdateData(false);
}

void CJewelPage::OnCdTitle() {
    UpdateData(true);
    SetFlag(&COrvProDoc::m_bListCdTitle, m_bCdTitle);
    m_strAudioText = MakeAudioText(m_doc);
    UpdateData(false);
}

void CJewelPage::OnFoldingLines() {
    UpdateData(true);
    SetFlag(&COrvProDoc::m_bFoldingLines, m_bFoldingLines);
}

void CJewelPage::OnBorders() {
    UpdateData(true);
    SetFlag(&COrvProDoc::m_bBorders, m_bBorders);
}

void CJewelPage::OnTitleChanged() {
    UpdateData(true);
    m_doc.m_strSleeveTitle = m_strTitle;
    m_doc.SetModifiedFlag();
}

void CJewelPage::OnCustomChanged() {
    UpdateData(true);
    m_doc.m_strCustomList = m_strCustom;
    m_doc.SetModifiedFlag();
}

void CJewelPage::OnBitmapChanged() {
    UpdateData(true);
    m_doc.m_strSleeveBitmap = m_strBitmap;
    m_doc.SetModifiedFlag();
}

void CJewelPage::OnStyleSelected() { ApplyStyle(); }

void CJewelPage::ChooseFont(LogFont COrvProDoc::*font, COLORREF COrvProDoc::*colour, int COrvProDoc::*size) {
    // The dialog works on copies, so cancelling leaves font, colour and size untouched. The member
    // pointers let the title and the list share this code.
    LogFont f = m_doc.*font;
    COLORREF c = m_doc.*colour;
    int tenths = m_doc.*size;
    if (!m_host.ChooseFont(f, c, tenths)) return;
    m_doc.*font = f;
    m_doc.*colour = c;
    m_doc.*size = tenths;
}

void CJewelPage::OnTitleFont() { ChooseFont(&COrvProDoc::m_lfTitle, &COrvProDoc::m_clrTitle, &COrvProDoc::m_nTitleSize); }
void CJewelPage::OnListFont() { ChooseFont(&COrvProDoc::m_lfList, &COrvProDoc::m_clrList, &COrvProDoc::m_nListSize); }

void CJewelPage::OnBrowse() {
    // Pulled first so that the prompt starts from the path now in the edit box.
    UpdateData(true);
    const std::optional<std::string> path = m_host.PromptBitmap(m_strBitmap);
    if (!path) return;
    m_strBitmap = m_doc.m_strSleeveBitmap = *path;
    m_c.SetText(kBitmap, *path);
    m_doc.SetModifiedFlag();
}

void CJewelPage::OnBackground() {
    int kind = m_doc.m_nBackgroundKind;
    std::string path = m_doc.m_strBackgroundBitmap;
    COLORREF colour = m_doc.m_clrBackground;
    if (!m_host.RunBackgroundDialog(kind, path, colour)) return;
    // An invalid kind keeps the previous one, while the path and colour are still taken over.
    if (ValidBackgroundKind(kind)) m_doc.m_nBackgroundKind = kind;
    m_doc.m_strBackgroundBitmap = path;
    m_doc.m_clrBackground = colour;
    m_doc.SetModifiedFlag();
}

}  // namespace orv

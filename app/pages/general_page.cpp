/*
 * Keeps the General page, the project and the recorder's capabilities in step. Free functions work
 * out which controls are enabled and what the session and speed lists hold, and the page class
 * applies their results to the controls. A handler first reads the controls with UpdateData(true),
 * stores its change in the project, reruns the rules where other controls depend on it, and writes
 * the members back if it changed them. The speed and session lists are outside the data exchange,
 * so their handlers read the selection directly.
 */
#include "app/pages/general_page.h"

#include <algorithm>
#include <array>

#include "app/shell/app.h"
#include "app/shell/format_helpers.h"
#include "app/shell/project_document.h"

namespace orv {

using namespace general_ids;

namespace {

constexpr const char* kMode1 = "CD-ROM (Mode1)";
constexpr const char* kXaMode2 = "CD-ROM XA (Mode2)";
constexpr const char* kAudio = "Audio";
constexpr const char* kLeaveOpen = "Leave Open";
constexpr const char* kCdi = "CD-i";

constexpr std::array<const char*, 5> kCountdownTexts = {
    "Immediately", "After 10 seconds", "After 30 seconds", "After 60 seconds", "Do not start"};
constexpr std::array<const char*, 3> kTemplateSpeeds = {"1x", "2x", "4x"};

// Write-speed bits in list order with their entries.
struct SpeedBit {
    // Serves both as the mask in the drive's writeSpeeds and as the project's m_nSpeedCode. It is
    // not the multiplier: 4x has the value 8.
    std::int32_t bit;
    const char* text;
};
// Must stay in ascending order of speed, because the searches for a lower speed walk down the
// indices and OnSpeedTest names its starting points by index.
constexpr std::array<SpeedBit, 4> kSpeeds = {{{1, "1x"}, {2, "2x"}, {8, "4x"}, {0x20, "6x"}}};

constexpr HelpEntry kHelp[] = {
    {1055, 1000}, {1074, 1002}, {1018, 1002}, {1031, 1003}, {1014, 1003}, {1011, 1003},
    {1034, 1004}, {1019, 1004}, {1030, 1004}, {1015, 1005}, {1020, 1006}, {1035, 1006},
    {1021, 1006}, {1050, 1007}, {1016, 1007}, {1022, 1008}, {1033, 1009},
};

bool WritesData(int cdType) {
    return cdType == kCdTypeMultisession || cdType == kCdTypeCdRom ||
           cdType == kCdTypeMixedMode || cdType == kCdTypeCdExtra;
}

int FindEntry(const std::vector<std::string>& entries, const char* text) {
    const auto it = std::find(entries.begin(), entries.end(), text);
    return it == entries.end() ? -1 : static_cast<int>(it - entries.begin());
}

std::vector<std::string> ListEntries(PageControls& c, int id) {
    std::vector<std::string> entries;
    for (int i = 0, n = c.GetCount(id); i < n; ++i) entries.push_back(c.GetLBText(id, i));
    return entries;
}

}  // namespace

// Works from the state alone and touches no control. Disc at Once needs a closed session and a
// drive that can do it, and while its box is ticked Close Disc is locked. For example, a CD-ROM
// project with close, canDao and dao all true gets Disc at Once enabled and Close Disc disabled.
// No id is listed twice, so the order of the pairs does not matter.
std::vector<std::pair<int, bool>> GeneralEnables(const GeneralState& s) {
    std::vector<std::pair<int, bool>> e = {
        {kCloseDisc, !s.iso && !s.dao && s.close},
        {kDiscAtOnce, !s.iso && s.cdType != kCdTypeCdExtra && s.cdType != kCdTypeCopy &&
                          s.canDao && s.close},
        {kCountdownLabel, s.test},
        {kCountdown, s.test},
    };
    if (WritesData(s.cdType)) {
        // Mixed Mode and CD Extra write data too, but cannot be sent to an image file only.
        const bool isoAllowed = s.cdType == kCdTypeMultisession || s.cdType == kCdTypeCdRom;
        e.insert(e.end(), {{kIsoFile, s.iso},
                           {kIsoFileButton, s.iso},
                           {kSpeedTest, !s.iso},
                           {kOnTheFly, !s.iso},
                           {kSpeedLabel, !s.iso},
                           {kSpeed, !s.iso},
                           {kTestBeforeWrite, !s.iso && s.canTest},
                           {kIsoOnly, isoAllowed}});
    } else {
        e.insert(e.end(), {{kIsoFile, false},
                           {kIsoFileButton, false},
                           {kSpeedTest, false},
                           {kOnTheFly, false},
                           {kIsoOnly, false},
                           {kSpeedLabel, true},
                           {kSpeed, true},
                           {kTestBeforeWrite, s.canTest}});
    }
    const bool notCopy = s.cdType != kCdTypeCopy;
    e.insert(e.end(), {{kSessionType, notCopy},
                       {kSessionLabel, notCopy},
                       {kTempDir, notCopy},
                       {kTempDirLabel, notCopy}});
    return e;
}

// The entries are in the order of the track format numbers, which start at 1, so format 2 selects
// index 1, "CD-ROM XA (Mode2)". OnSessionType turns the index back with sel + 1, so reordering the
// entries would store wrong formats. For audio the selection shows whether the session is closed
// instead.
SessionTypeList SessionTypesFor(int cdType, int trackFormat, bool closeSession) {
    switch (cdType) {
    case kCdTypeMultisession:
    case kCdTypeCdRom:
    case kCdTypeMixedMode: return {{kMode1, kXaMode2}, trackFormat - 1};
    case kCdTypeAudio: return {{kAudio, kLeaveOpen}, closeSession ? 0 : 1};
    case kCdTypeMixedFromImage:
    case kCdTypeFromImage: return {{kMode1, kXaMode2, kAudio, kCdi}, trackFormat - 1};
    case kCdTypeCdExtra: return {{kXaMode2}, 0};
    // Other types, such as a disc copy, get an empty list with nothing selected.
    default: return {};
    }
}

// Picks the entry without changing the project's speed. With writeSpeeds 11 (1 + 2 + 8) the
// entries are 1x, 2x and 4x; speed code 0x20 starts at index 3, finds no "6x" in the list, steps
// down and selects "4x" at index 2. An unknown code, or one with nothing lower on offer, leaves
// the first entry selected.
SpeedList BuildSpeedList(std::vector<std::string> current, bool recorderSelected,
                         std::int32_t writeSpeeds, int speedCode) {
    SpeedList list{std::move(current), 0};
    if (recorderSelected) {
        list.entries.clear();
        for (const SpeedBit& s : kSpeeds)
            if (writeSpeeds & s.bit) list.entries.emplace_back(s.text);
    }
    // The project's speed, else the next lower one the list offers.
    int from = -1;
    for (std::size_t i = 0; i < kSpeeds.size(); ++i)
        if (kSpeeds[i].bit == speedCode) from = static_cast<int>(i);
    for (int i = from; i >= 0; --i)
        if (const int at = FindEntry(list.entries, kSpeeds[static_cast<std::size_t>(i)].text); at >= 0) {
            list.selected = at;
            break;
        }
    // Index 0 would not exist in an empty list.
    if (list.entries.empty()) list.selected = -1;
    return list;
}

// The first character is enough because the four texts start with different digits: "4x" gives 8.
int SpeedCodeOfEntry(const std::string& entry) {
    if (entry.empty()) return 0;
    for (const SpeedBit& s : kSpeeds)
        if (s.text[0] == entry[0]) return s.bit;
    return 0;
}

std::span<const HelpEntry> CGeneralPage::HelpTable() const { return kHelp; }

void CGeneralPage::DoDataExchange(CDataExchange& dx) {
    DDX_Text(dx, kTempDir, m_strTempDir);
    DDX_Check(dx, kCloseDisc, m_bCloseDisc);
    DDX_Text(dx, kIsoFile, m_strIsoFile);
    // The countdown is exchanged as a list index by hand, in both directions; OnInitDialog and
    // OnCountdown translate it to and from the seconds table.
    if (dx.m_bSaveAndValidate) m_nCountdownIndex = m_c.GetCurSel(kCountdown);
    else m_c.SetCurSel(kCountdown, m_nCountdownIndex);
    DDX_Check(dx, kTestBeforeWrite, m_bTestBeforeWrite);
    DDX_Check(dx, kDiscAtOnce, m_bDiscAtOnce);
    DDX_Check(dx, kOnTheFly, m_bWriteOnTheFly);
    DDX_Check(dx, kIsoOnly, m_bIsoOnly);
    DDX_Text(dx, kCdTypeName, m_strCdTypeName);
}

// The boxes come from the page's members and the rest from the project and the drive, so the
// members must be current before the rules run. The values are given in the order in which
// GeneralState declares its fields.
GeneralState CGeneralPage::State() const {
    const DriveIdentity& id = theApp.m_driveCaps.identity;
    return {m_doc.m_cdType,      m_bIsoOnly != 0, m_doc.m_bCloseSession != 0, m_bDiscAtOnce != 0,
            id.discAtOnce != 0, id.testWrite != 0, m_bTestBeforeWrite != 0};
}

void CGeneralPage::ApplyRules() {
    for (const auto& [id, on] : GeneralEnables(State())) m_c.Enable(id, on);
}

void CGeneralPage::FillSessionTypes() {
    m_c.ResetContent(kSessionType);
    const SessionTypeList list = SessionTypesFor(m_doc.m_cdType, m_doc.m_nTrackFormat, m_doc.m_bCloseSession);
    for (const std::string& e : list.entries) m_c.AddString(kSessionType, e);
    m_c.SetCurSel(kSessionType, list.selected);
}

// Fills the lists first, then the members from the project, and sends the members to the controls
// last.
void CGeneralPage::OnInitDialog() {
    // The template's own entries.
    m_c.ResetContent(kTempDir);
    m_c.AddString(kTempDir, kDefaultTempDirText);
    m_c.ResetContent(kCountdown);
    for (const char* t : kCountdownTexts) m_c.AddString(kCountdown, t);
    m_c.ResetContent(kSpeed);
    for (const char* t : kTemplateSpeeds) m_c.AddString(kSpeed, t);

    m_strCdTypeName = theApp.m_strCdTypeName;
    m_c.SetText(kCdTypeName, m_strCdTypeName);
    FillSessionTypes();
    // Must come before FillSpeedList and the testWrite check below, which both read the
    // capabilities this call refreshes.
    m_host.RefreshDriveCaps();
    m_strTempDir = m_doc.m_strTempDirSetting;
    m_c.SetText(kTempDir, m_strTempDir);
    FillSpeedList();
    m_bWriteOnTheFly = m_doc.m_bWriteOnTheFly;
    // A drive that cannot test write clears the setting in the project too, not just on the page.
    if (!theApp.m_driveCaps.identity.testWrite) m_doc.m_bTestBeforeWrite = 0;
    m_bTestBeforeWrite = m_doc.m_bTestBeforeWrite;
    const auto at = std::find(kCountdownValues.begin(), kCountdownValues.end(), m_doc.m_nCountdown);
    // A countdown that is not in the table selects nothing.
    m_nCountdownIndex = at == kCountdownValues.end() ? -1 : static_cast<int>(at - kCountdownValues.begin());
    // Disc at Once implies closing the disc, so the box is ticked even when the project's own
    // m_bCloseDisc is 0.
    m_bCloseDisc = m_doc.m_bDiscAtOnce || m_doc.m_bCloseDisc;
    m_bDiscAtOnce = m_doc.m_bDiscAtOnce;
    m_bIsoOnly = m_doc.m_bIsoImageOnly;
    m_strIsoFile = m_doc.m_strIsoFile;
    // Has to follow the assignments above, since State() reads the box members.
    ApplyRules();
    UpdateData(false);
}

// The controls are read first so that the later UpdateData(false) writes back what they showed,
// not older member values. The session list is rebuilt because it depends on the project's CD
// type, track format and session setting.
void CGeneralPage::OnSetActive() {
    UpdateData(true);
    FillSessionTypes();
    ApplyRules();
    UpdateData(false);
    FillSpeedList();
}

// The present entries go in as input, so without a recorder the list is kept and only its
// selection moves.
void CGeneralPage::FillSpeedList() {
    const SpeedList list = BuildSpeedList(ListEntries(m_c, kSpeed), theApp.m_bRecorderSelected != 0,
                                          theApp.m_driveCaps.identity.writeSpeeds, m_doc.m_nSpeedCode);
    if (theApp.m_bRecorderSelected) {
        m_c.ResetContent(kSpeed);
        for (const std::string& e : list.entries) m_c.AddString(kSpeed, e);
    }
    m_c.SetCurSel(kSpeed, list.selected);
    m_c.Enable(kSpeed, !m_bIsoOnly);
}

// Turns the recommended multiplier into an index in kSpeeds and walks down to the first speed the
// drive offers. With an answer of 6 and writeSpeeds 11, index 3 (0x20) is not offered and index 2
// (8) is, so 4x is selected and stored as speed code 8. A speed found this way also turns on
// writing on the fly.
void CGeneralPage::OnSpeedTest() {
    UpdateData(true);
    const std::optional<int> answer = m_host.RunSpeedTest();
    if (!answer) return;
    int start;
    switch (*answer) {
    case 6: start = 3; break;
    case 4: start = 2; break;
    case 2: start = 1; break;
    case 1: start = 0; break;
    // Starting at -1 skips the search, so an answer of 0 turns writing on the fly off, as does a
    // drive that offers nothing at or below the answer.
    case 0: start = -1; break;
    default: return;  // 3, 5: nothing changes
    }
    const std::int32_t offered = theApp.m_driveCaps.identity.writeSpeeds;
    const std::vector<std::string> entries = ListEntries(m_c, kSpeed);
    int found = -1;
    for (int i = start; i >= 0 && found < 0; --i)
        if (offered & kSpeeds[static_cast<std::size_t>(i)].bit) found = i;
    if (found >= 0) {
        const SpeedBit& s = kSpeeds[static_cast<std::size_t>(found)];
        m_c.SetCurSel(kSpeed, FindEntry(entries, s.text));
        m_doc.m_nSpeedCode = s.bit;
        m_bWriteOnTheFly = m_doc.m_bWriteOnTheFly = 1;
    } else {
        m_c.SetCurSel(kSpeed, entries.empty() ? -1 : 0);
        m_bWriteOnTheFly = m_doc.m_bWriteOnTheFly = 0;
    }
    m_doc.SetModifiedFlag();
    UpdateData(false);
}

void CGeneralPage::OnTestBeforeWrite() {
    UpdateData(true);
    m_doc.m_bTestBeforeWrite = m_bTestBeforeWrite;
    // The countdown and its label depend on this box alone, so they are switched here without
    // running all the rules.
    m_c.Enable(kCountdownLabel, m_bTestBeforeWrite);
    m_c.Enable(kCountdown, m_bTestBeforeWrite);
    m_doc.SetModifiedFlag();
}

void CGeneralPage::OnWriteOnTheFly() {
    UpdateData(true);
    m_doc.m_bWriteOnTheFly = m_bWriteOnTheFly;
    m_doc.SetModifiedFlag();
}

namespace {
// The working folder always comes from the check: an existing writable
// folder with its trailing '/', else the system's temporary folder.
std::string CheckedTempDir(std::string text) {
    // CheckTempDir changes its argument; taking text by value keeps the caller's string, which is
    // stored as the setting, unaltered.
    CheckTempDir(text);
    return text;
}
}  // namespace

// Two values are kept: m_strTempDirSetting is the text shown in the box at the next start of the
// page, m_strTempDir the folder that passed the check. Here both come from the first 255
// characters.
void CGeneralPage::OnTempDirKillFocus() {
    UpdateData(true);
    std::string text = m_strTempDir.substr(0, 255);
    m_doc.m_strTempDirSetting = text;
    m_doc.m_strTempDir = CheckedTempDir(text);
}

void CGeneralPage::OnTempDirEdited() {
    UpdateData(true);
    m_doc.m_strTempDirSetting = m_strTempDir;
    // Runs at each edit, so a half-typed path already gives m_strTempDir a checked folder while
    // the setting keeps the typed text.
    m_doc.m_strTempDir = CheckedTempDir(m_strTempDir.substr(0, 255));
    m_doc.SetModifiedFlag();
}

void CGeneralPage::OnTempDirListChosen() {
    // Takes entry 0 without asking which one was chosen; OnInitDialog puts just the default text
    // in the list. An empty list gives an empty setting.
    const std::string first = m_c.GetCount(kTempDir) > 0 ? m_c.GetLBText(kTempDir, 0) : std::string();
    m_strTempDir = first;
    m_doc.m_strTempDirSetting = first;
    m_doc.m_strTempDir = CheckedTempDir(first);
    m_doc.SetModifiedFlag();
}

void CGeneralPage::OnCloseDisc() {
    UpdateData(true);
    m_doc.m_bCloseDisc = m_bCloseDisc;
    m_doc.SetModifiedFlag();
}

void CGeneralPage::OnCountdown() {
    UpdateData(true);
    // The index is -1 when nothing is selected; the project then keeps its countdown.
    if (m_nCountdownIndex >= 0 && m_nCountdownIndex < static_cast<int>(kCountdownValues.size()))
        m_doc.m_nCountdown = kCountdownValues[static_cast<std::size_t>(m_nCountdownIndex)];
    m_doc.SetModifiedFlag();
}

// Both ticking and unticking the box clear writing on the fly, Close Disc and Disc at Once, in the
// project and in the members. Unticking therefore does not bring earlier choices back.
void CGeneralPage::OnIsoOnly() {
    UpdateData(true);
    m_doc.m_bIsoImageOnly = m_bIsoOnly;
    m_doc.m_bWriteOnTheFly = m_doc.m_bCloseDisc = m_doc.m_bDiscAtOnce = 0;
    m_bWriteOnTheFly = m_bCloseDisc = m_bDiscAtOnce = 0;
    ApplyRules();
    m_doc.SetModifiedFlag();
    UpdateData(false);
}

void CGeneralPage::OnIsoFileChanged() {
    UpdateData(true);
    m_doc.m_strIsoFile = m_strIsoFile;
    m_doc.SetModifiedFlag();
}

void CGeneralPage::OnIsoFileButton() {
    const std::optional<std::string> path = m_host.PromptIsoFile();
    if (!path) return;
    m_strIsoFile = *path;
    // Only this control is written, so the other members need not be current.
    m_c.SetText(kIsoFile, *path);
    m_doc.m_strIsoFile = *path;
    m_doc.SetModifiedFlag();
}

void CGeneralPage::OnSpeedSelected() {
    const int sel = m_c.GetCurSel(kSpeed);
    if (sel < 0) return;
    // Code 0 stands for an entry that matches no known speed and leaves the project's speed alone.
    if (const int code = SpeedCodeOfEntry(m_c.GetLBText(kSpeed, sel))) m_doc.m_nSpeedCode = code;
    m_doc.SetModifiedFlag();
}

void CGeneralPage::OnSessionType() {
    UpdateData(true);
    const int sel = m_c.GetCurSel(kSessionType);
    if (m_doc.m_cdType == kCdTypeAudio) {
        // An audio CD keeps its audio track format whichever entry is chosen.
        if (sel == 1) {
            // Leaving the session open rules out closing the disc and Disc at Once, so all three
            // are cleared together. Choosing "Audio" again restores only the session flag.
            m_doc.m_bCloseSession = m_doc.m_bDiscAtOnce = m_doc.m_bCloseDisc = 0;
            m_bCloseDisc = m_bDiscAtOnce = 0;
        } else if (sel == 0) {
            m_doc.m_bCloseSession = 1;
        }
    } else if (m_doc.m_cdType == kCdTypeCdExtra) {
        // The list has a single entry here, so its index 0 must not go through sel + 1, which
        // would give format 1.
        m_doc.m_nTrackFormat = kTrackXaMode2;
    } else if (sel >= 0) {
        m_doc.m_nTrackFormat = sel + 1;
    }
    ApplyRules();
    m_doc.SetModifiedFlag();
    UpdateData(false);
}

void CGeneralPage::OnDiscAtOnce() {
    UpdateData(true);
    m_doc.m_bDiscAtOnce = m_bDiscAtOnce;
    // Ticking the box shows Close Disc as ticked but leaves the project's own value alone. If that
    // value is 0, the box goes to 1 now and back to 0 when Disc at Once is unticked.
    m_bCloseDisc = m_bDiscAtOnce ? 1 : m_doc.m_bCloseDisc;
    ApplyRules();
    m_doc.SetModifiedFlag();
    UpdateData(false);
}

}  // namespace orv

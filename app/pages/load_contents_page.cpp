/*
 * Keeps the document's load settings in step with the page's controls and fills the track list
 * from the disc. ListDiscTracks walks sessions and tracks through the engine and gives each line a
 * text and a track number. OnRefresh stores that number as the entry's item data, and
 * OnListSelection reads it back into the document. The last-track and select-track checks exclude
 * each other, and ApplyRules enables the other controls from their state.
 */
#include "app/pages/load_contents_page.h"

#include <cstdio>

#include "app/shell/project_document.h"

namespace orv {

namespace {

constexpr HelpEntry kHelp[] = {{1052, 1015}, {1051, 1016}, {1043, 1016}, {1044, 1016},
                               {1045, 1016}, {1046, 1016}, {1012, 1016}, {1013, 1016},
                               {1009, 1016}, {1057, 1017}, {1059, 1018}, {1060, 1019}};

std::string TwoDigits(long n) {
    char text[24];
    std::snprintf(text, sizeof text, "%02ld", n);
    return text;
}

}  // namespace

std::vector<TrackLine> ListDiscTracks(PageEngine& engine, int trackFormat, EngineError* readError) {
    std::vector<TrackLine> lines;
    if (readError) *readError = 0;
    DiscInfo disc{};
    if (const EngineError e = engine.ReadDiscInfo(disc)) {
        if (readError) *readError = e;
        return lines;
    }
    for (int s = 1; s <= disc.sessions && s <= kMaxDiscSessions; ++s) {
        SessionInfo session{};
        session.session = s;
        if (const EngineError e = engine.ReadSessionInfo(session)) {
            if (readError) *readError = e;
            // Lines of the sessions read so far are still returned, along with the error.
            break;
        }
        bool sessionShown = false;
        const int tracks = std::min(session.tracks, kMaxSessionTracks);
        for (int t = 0; t < tracks; ++t) {
            const TrackEntry& entry = session.track[t];
            TrackLine line;
            DetectInfo info = DetectInfoFor(entry);
            EngineError detect = 0;
            bool loadable = false;
            // Only candidates are probed. Any other track keeps detect at 0 and loadable at false,
            // which leads to the "cannot be loaded" text below.
            if (IsCandidateTrack(entry, trackFormat)) {
                detect = engine.DetectTrack(info);
                loadable = detect == 0 && IsLoadableSectorType(info.sectorType);
            }
            if (detect) engine.ReportError(detect);
            if (!detect && !loadable) {
                line.text = kTrackCannotBeLoaded;
            } else {
                // The session number appears only on the first line of a session that has columns:
                // "\t01\t01\t" is followed by "\t\t02\t". A track that cannot be loaded does not
                // use it up.
                line.text = "\t" + (sessionShown ? std::string() : TwoDigits(s)) + "\t" +
                            TwoDigits(entry.trackNumber) + "\t";
                sessionShown = true;
                if (detect) {
                    line.text += kTrackDetectError;
                } else {
                    line.text += DetectedVolume(info) + "\t" + DetectedDate(info);
                    // Set only after a successful detection, so lines with an error or an
                    // unloadable track keep 0.
                    line.track = entry.trackNumber;
                }
            }
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::span<const HelpEntry> CLoadContentsPage::HelpTable() const { return kHelp; }

void CLoadContentsPage::DoDataExchange(CDataExchange& dx) {
    DDX_Check(dx, kSelect, m_bSelectTrack);
    DDX_Check(dx, kLoadLast, m_bLoadLast);
    DDX_Radio(dx, kFirstOverwrite, m_nOverwrite);
}

void CLoadContentsPage::ApplyRules() {
    // Reads the controls, not the members, so callers must bring the checks up to date first.
    const bool select = m_c.GetCheck(kSelect) != 0;
    for (int id : {kFrame, 1043, 1044, 1045, 1046, kList, kRefresh, kEject}) m_c.Enable(id, select);
    const bool either = select || m_c.GetCheck(kLoadLast) != 0;
    for (int id : {kGroup, kFirstOverwrite, 1059, 1060}) m_c.Enable(id, either);
}

void CLoadContentsPage::OnInitDialog() {
    m_engine.GetDrvCapabilities(m_caps);
    m_c.SetText(kEject, m_caps.trayLoads == 1 ? "&Tray" : "Ejec&t");
    m_bFirstRefresh = true;
    m_bLoadLast = m_doc.m_bLoadLastTrack;
    // The last-track setting wins if the document has both set.
    m_bSelectTrack = m_bLoadLast ? 0 : m_doc.m_bLoadSelectedTrack;
    m_nOverwrite = m_doc.m_nOverwriteMode;
    UpdateData(false);
    ApplyRules();
}

void CLoadContentsPage::OnSetActive() {
    if (m_doc.m_bLoadSelectedTrack) m_host.PostRefresh();
}

void CLoadContentsPage::OnLoadLast() {
    UpdateData(true);
    m_doc.m_bLoadLastTrack = m_bLoadLast;
    // The other choice has to be cleared in the document, the member and the control alike, before
    // ApplyRules looks at the checks.
    m_doc.m_bLoadSelectedTrack = m_bSelectTrack = 0;
    m_c.SetCheck(kSelect, 0);
    ApplyRules();
    m_c.SetCurSel(kList, -1);
    m_doc.SetModifiedFlag();
}

void CLoadContentsPage::OnSelect() {
    UpdateData(true);
    m_doc.m_bLoadSelectedTrack = m_bSelectTrack;
    m_doc.m_bLoadLastTrack = m_bLoadLast = 0;
    m_c.SetCheck(kLoadLast, 0);
    ApplyRules();
    if (m_bSelectTrack) m_host.PostRefresh();
    m_doc.SetModifiedFlag();
}

void CLoadContentsPage::OnListSelection() {
    const int sel = m_c.GetCurSel(kList);
    // No selection stores 0, and so does a line without a loadable track, whose item data is 0.
    m_doc.m_nLoadTrack = sel >= 0 ? static_cast<int>(m_c.GetItemData(kList, sel)) : 0;
    m_doc.SetModifiedFlag();
}

void CLoadContentsPage::OnOverwrite() {
    UpdateData(true);
    if (ValidOverwriteMode(m_nOverwrite)) m_doc.m_nOverwriteMode = m_nOverwrite;
    m_doc.SetModifiedFlag();
}

void CLoadContentsPage::OnEject() {
    m_c.ResetContent(kList);
    m_doc.m_nLoadTrack = 0;
    m_host.BeginWaitCursor();
    m_engine.MoveMedium(0);
    m_host.EndWaitCursor();
    m_doc.SetModifiedFlag();
}

void CLoadContentsPage::OnRefresh() {
    // The message pumping below can deliver another refresh while this one is still running; the
    // flag turns it away.
    if (m_bRefreshing) return;
    m_bRefreshing = true;
    m_host.EnableMainWindow(false);
    UpdateData(true);
    m_c.Enable(kRefresh, false);
    m_c.Enable(kEject, false);
    m_c.ResetContent(kList);
    m_host.PumpMessages();
    if (m_bFirstRefresh) {
        m_host.WaitPumping(1000);
        m_bFirstRefresh = false;
    }
    m_host.BeginWaitCursor();
    EngineError error = 0;
    const std::vector<TrackLine> lines = ListDiscTracks(m_engine, m_doc.m_nTrackFormat, &error);
    m_host.EndWaitCursor();
    for (const TrackLine& l : lines) m_c.AddString(kList, l.text, l.track);
    if (error) m_engine.ReportError(error);
    if (m_c.GetCheck(kSelect)) {
        // Line n - 1 shows track n.
        const int stored = m_doc.m_nLoadTrack;
        // A stored track 3 with five lines selects index 2; with two lines it is out of range and
        // the search below runs instead.
        if (stored > 0 && stored <= static_cast<int>(lines.size())) {
            m_c.SetCurSel(kList, stored - 1);
        } else {
            // Searches from the end, so the last loadable track becomes the default and is stored
            // in the document. With none, nothing is selected and the stored number stays.
            for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i)
                if (lines[static_cast<std::size_t>(i)].track) {
                    m_c.SetCurSel(kList, i);
                    m_doc.m_nLoadTrack = lines[static_cast<std::size_t>(i)].track;
                    break;
                }
        }
    }
    m_c.Enable(kRefresh, true);
    m_c.Enable(kEject, true);
    m_doc.SetModifiedFlag();
    UpdateData(false);
    m_host.EnableMainWindow(true);
    m_bRefreshing = false;
}

}  // namespace orv

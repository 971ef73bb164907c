// The Load Contents page of a Multisession CD-ROM project: which track of
// the disc in the recorder the new session builds on (none, the last
// complete one, or one picked from the list of the disc's tracks) and how
// files already on the disc are treated.
//
// A refresh reads the disc with the main window disabled, so that no menu
// command (New, Open) can remove the page while the refresh runs.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/pages/page_base.h"
#include "app/pages/page_engine.h"

namespace orv {

class COrvProDoc;

inline constexpr const char* kTrackCannotBeLoaded = "(Track cannot be loaded)";
inline constexpr const char* kTrackDetectError = "An error occurred detecting this track.";

// One line of the track list: its text and the loadable track's number (0 for none).
struct TrackLine {
    std::string text;
    int track = 0;
};

// Every track of the disc in track order; reading stops at the first
// engine error of the disc or a session read, which `readError` answers.
// Detection errors are reported through the engine and the walk goes on.
std::vector<TrackLine> ListDiscTracks(PageEngine& engine, int trackFormat, EngineError* readError);

class LoadContentsHost {
public:
    virtual ~LoadContentsHost() = default;
    virtual void EnableMainWindow(bool on) = 0;
    virtual void PumpMessages() = 0;
    // Waits, letting window messages run.
    virtual void WaitPumping(unsigned ms) = 0;
    virtual void PostRefresh() = 0;
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
};

class CLoadContentsPage : public CPropertyPageLogic {
public:
    static constexpr int kLoadLast = 1052, kSelect = 1051, kFrame = 1053, kList = 1009,
                         kRefresh = 1012, kEject = 1013, kGroup = 1058, kFirstOverwrite = 1057;

    CLoadContentsPage(PageControls& controls, COrvProDoc& doc, PageEngine& engine, LoadContentsHost& host)
        : CPropertyPageLogic(controls), m_doc(doc), m_engine(engine), m_host(host) {}

    void OnInitDialog();
    void OnSetActive();
    void OnLoadLast();
    void OnSelect();
    void OnListSelection();
    void OnOverwrite();
    void OnEject();
    void OnRefresh();
    std::span<const HelpEntry> HelpTable() const override;

    DriveCaps m_caps{};
    bool m_bFirstRefresh = true;
    int m_bSelectTrack = 0;
    int m_bLoadLast = 0;
    int m_nOverwrite = -1;

protected:
    void DoDataExchange(CDataExchange& dx) override;

private:
    void ApplyRules();

    COrvProDoc& m_doc;
    PageEngine& m_engine;
    LoadContentsHost& m_host;
    bool m_bRefreshing = false;
};

}  // namespace orv

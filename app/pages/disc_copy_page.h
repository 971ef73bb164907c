// The Disc Copy page of a CD copy project and its copy run: the source
// drives a disc can be copied from, the source disc's table of contents
// with the exact length and pregap of every track found by probing reads,
// and the copy itself, session by session and track by track, with the
// same test pass, speed steps and countdown as a write.
//
// Toolkit-free: the page window shows the lists and texts kept here and
// hands the user's choice of source back. Source drives are the SCSI CD
// readers and the other recorders the scan finds; a recorder is read as
// the engine's selected recorder, the user's recorder selected again after
// every read. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/include/zor_source.h"
#include "engine/include/zor_types.h"

namespace orv {

class COrvProApp;

inline constexpr unsigned kIddDiscCopyPage = 151;

class CDiscCopyPage {
public:
    explicit CDiscCopyPage(COrvProApp& app) : m_app(app) {}

    struct Line {
        std::string text;
        int data = 0;
    };

    void OnInitDialog() { FillSourceList(); }
    void FillSourceList();
    // Choosing line `index` of the source list (Refresh chooses it again).
    void OnSelectSource(int index);
    EngineError ReadSourceToc();
    EngineError RunCopy();
    EngineError CopyTracks(int test, int session);
    EngineError CloseCopiedSession(int closeType, int closeDisc);
    EngineError ReadSourceBlocks(std::uint32_t start, std::uint32_t count, std::uint8_t* buffer, std::int16_t retries,
                                 std::int16_t timeoutSeconds);

    // What the page shows.
    std::vector<Line> m_sourceLines;
    std::vector<Line> m_contentLines;
    int m_nSource = -1;  // the chosen line
    std::string m_strProduct, m_strMedia, m_strType, m_strSize;
    bool m_bRefreshEnabled = false;
    // The source disc: its tracks, then a sentinel at the end of its data.
    SourceToc m_toc{};
    int m_nSessions = 0;

private:
    // While it lives the source recorder is the engine's selected recorder.
    class SourceSelection {
    public:
        SourceSelection(COrvProApp& app, const SourceDevice& source);
        ~SourceSelection() { Restore(); }
        SourceSelection(const SourceSelection&) = delete;
        SourceSelection& operator=(const SourceSelection&) = delete;
        EngineError Result() const { return m_result; }
        // Selects the user's recorder again; its result.
        EngineError Restore();

    private:
        COrvProApp& m_app;
        RecorderEntry m_user{};
        bool m_remembered = false;
        bool m_restored = false;
        EngineError m_result = 0;
    };

    bool SourceIsRecorder() const;
    EngineError ReadRecorderToc();
    EngineError ProbeSourceToc(SourceDevice& device, std::vector<std::uint8_t>& buffer);
    void SetSourceReadMode(SourceDevice& device, const TrackEntry& track);
    void ResetSourceReadMode(SourceDevice& device);
    const TrackEntry& Next(int i) const { return m_toc.track[i + 1]; }
    int GapOf(int mode, int nextMode) const;

    COrvProApp& m_app;
    std::array<SourceDevice, 16> m_devices{};
    std::uint32_t m_nDevices = 0;
    int m_nDevice = -1;
};

// The page the sheet shows now (null without one); Write! of a CD copy
// project runs its copy.
void SetCurrentDiscCopyPage(CDiscCopyPage* page);
// The copy of the page on the sheet; 0 and nothing done without one.
EngineError RunDiscCopy();

}  // namespace orv

// The Read Error dialog's data and answers, and its installation as the
// dialog that ReportEngineError shows for read errors.
//
// The dialog shows the formatted error under a fixed heading and ends with
// the code of the button pressed: Retry 4, Restart Track 1086, Skip Track
// 1087 (6900 while the audio write reads its source tracks, so that the
// write leaves that track out) and Abort All 2. Skip Track may be disabled;
// Restart Track never is. User-interface thread only.
#pragma once

#include <functional>
#include <string>

#include "app/workflow/report_engine_error.h"

namespace orv {

inline constexpr unsigned kIddReadError = 169;

enum class ReadErrorButton { Retry, RestartTrack, SkipTrack, AbortAll };

class ReadErrorChoices {
public:
    ReadErrorChoices(std::string text, bool skipEnabled, bool sourceReadActive)
        : m_text(std::move(text)), m_bSkipEnabled(skipEnabled), m_bSourceReadActive(sourceReadActive) {}

    const std::string& Text() const { return m_text; }
    bool SkipEnabled() const { return m_bSkipEnabled; }
    // The end code for a button; Skip Track while it is disabled answers
    // nothing (0) and the dialog stays.
    int EndCode(ReadErrorButton button) const;

private:
    std::string m_text;
    bool m_bSkipEnabled;
    bool m_bSourceReadActive;
};

// Runs the dialog window over the choices and answers its end code.
using ReadErrorRunner = std::function<int(ReadErrorChoices&)>;

// Makes the window `run` the Read Error dialog of ReportEngineError, with
// the engine's handle for its texts and for unlocking the medium while the
// dialog is up. Dialog 169 goes through the dialog services; a dialog that
// is not run (or is closed) answers Abort All.
void InstallReadErrorDialog(EngineHandle engine, std::function<bool()> sourceReadActive, ReadErrorRunner run);

}  // namespace orv

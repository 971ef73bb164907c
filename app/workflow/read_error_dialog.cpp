/*
 * Turns a Read Error button into an end code, and wraps the caller's window in the callback that
 * ReportEngineError runs for read errors. The callback gathers the text and the skip state into
 * ReadErrorChoices, runs the window inside DoModalDialog, and passes on one of the dialog's own
 * codes or Abort All.
 */
#include "app/workflow/read_error_dialog.h"

#include "app/framework/dialog_services.h"
#include "engine/include/zor_recorder.h"

namespace orv {

int ReadErrorChoices::EndCode(ReadErrorButton button) const {
    switch (button) {
    case ReadErrorButton::Retry: return kReadErrorRetry;
    case ReadErrorButton::RestartTrack: return kReadErrorRestartTrack;
    case ReadErrorButton::SkipTrack:
        // 0 is no end code: the window takes it as a press without effect.
        if (!m_bSkipEnabled) return 0;
        return m_bSourceReadActive ? kReadErrorSkipTrackReading : kReadErrorSkipTrack;
    case ReadErrorButton::AbortAll: break;
    }
    return kReadErrorAbortAll;
}

void InstallReadErrorDialog(EngineHandle engine, std::function<bool()> sourceReadActive, ReadErrorRunner run) {
    EngineErrorReporting r;
    r.engine = engine;
    r.sourceReadActive = sourceReadActive;
    r.lockMedium = [engine](bool lock) { ZorLockMedium(engine, lock ? 1 : 0); };
    r.readErrorDialog = [sourceReadActive, run](const std::string& text, bool skip) {
        // The source state is asked once, as the dialog opens, so Skip Track keeps one meaning,
        // 1087 or 6900, while it is up.
        ReadErrorChoices choices(text, skip, sourceReadActive && sourceReadActive());
        const int end = DoModalDialog(kIddReadError, [&] { return run ? run(choices) : kReadErrorAbortAll; });
        // The dialog's own codes only; a window closed some other way aborts.
        switch (end) {
        case kReadErrorRetry:
        case kReadErrorRestartTrack:
        case kReadErrorSkipTrack:
        case kReadErrorSkipTrackReading: return end;
        default: return kReadErrorAbortAll;
        }
    };
    InstallEngineErrorReporting(std::move(r));
}

}  // namespace orv

// The main program's one way of telling the user about an EngineError.
//
// The engine code picks one of the program's own messages, the engine's
// parameter texts (file names, sector numbers) fill it, and the code's four
// bytes follow as "(Code 175-00-00-00)". The text goes to a message box with
// the caller's buttons and icon, or to the Read Error dialog, and the button
// the user pressed comes back so that callers can offer Retry.
//
// A step that has already shown its own message returns kErrorAlreadyShown,
// a value no engine result can take, so that the engine's own code 1 ("Data
// Base Out of memory.") is still reported. Runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/include/zor_types.h"

namespace orv {

// Status byte 0xFF: the transport never reports a status above 20.
inline constexpr EngineError kErrorAlreadyShown = 0x0000FFFFu;

// Styles: the original message-box flags (buttons | icon | task-modal) ...
inline constexpr int kMbOk = 0x0;
inline constexpr int kMbOkCancel = 0x1;
inline constexpr int kMbAbortRetryIgnore = 0x2;
inline constexpr int kMbYesNoCancel = 0x3;
inline constexpr int kMbYesNo = 0x4;
inline constexpr int kMbRetryCancel = 0x5;
inline constexpr int kMbIconStop = 0x10;
inline constexpr int kMbIconQuestion = 0x20;
inline constexpr int kMbIconWarning = 0x30;
inline constexpr int kMbIconInformation = 0x40;
inline constexpr int kMbTaskModal = 0x2000;
// ... or one of the two that ask for the Read Error dialog: Skip Track
// enabled only while the audio write reads source tracks, or always.
inline constexpr int kReadErrorStyleWhileReading = 96;
inline constexpr int kReadErrorStyleSkip = 97;

// End codes of the Read Error dialog.
inline constexpr int kReadErrorRetry = 4;
inline constexpr int kReadErrorAbortAll = 2;
inline constexpr int kReadErrorRestartTrack = 1086;
inline constexpr int kReadErrorSkipTrack = 1087;
inline constexpr int kReadErrorSkipTrackReading = 6900;  // while source tracks are read

// What the report needs of the rest of the program; the application installs
// it at start-up. Each part may be left empty: no medium lock, Skip Track
// not "while reading", and a missing dialog answers Abort All.
struct EngineErrorReporting {
    EngineHandle engine = 0;
    std::function<bool()> sourceReadActive;  // the audio write reads source tracks
    std::function<void(bool lock)> lockMedium;
    // Runs the Read Error dialog with the text (Restart Track always
    // enabled) and answers its end code.
    std::function<int(const std::string& text, bool skipTrackEnabled)> readErrorDialog;
};

void InstallEngineErrorReporting(EngineErrorReporting reporting);

// The message for a code, parameters filled and code bytes appended, as the
// report shows it; the SCSI interface library's reason for a failed start,
// when it gave one, follows on the next line.
std::string EngineErrorText(EngineError code);
// String-table number of the message for a code, given its engine parameters.
int EngineErrorStringId(EngineError code, const std::string& parameter1,
                        const std::string& parameter2);

// Shows the report; answers the button pressed or the dialog's end code, and
// 1 (OK) at once for kErrorAlreadyShown.
int ReportEngineError(EngineError code, int style = kMbOk);

}  // namespace orv

// The write of a project: its pre-checks by CD type, then an optional test
// pass (repeated at a lower speed after a buffer underrun) and the real
// pass, each building the image when the project has data, recording track
// at once or disc at once, closing the session and handling the medium;
// then the clean-up and the one report of the outcome.
//
// WriteProject serves every CD type but the copy (the Disc Copy page runs
// that). It shows its own messages and answers the EngineError of the
// write: 0 on success, and 0 also when the user declined to write after a
// test. User-interface thread only; re-entrance comes only through the
// messages the progress callbacks pump, while the main window is disabled.
#pragma once

#include "engine/include/zor_types.h"

namespace orv {

class COrvProApp;
struct WriteRunState;

inline constexpr int kAfterTestNone = 0;
inline constexpr int kAfterTestStop = 1;
inline constexpr int kAfterTestAgain = 2;
inline constexpr int kAfterTestWrite = 3;

// The program installs the General page's speed list refresh, run when the
// user takes a lower speed after a test.
void InstallSpeedListRefresh(void (*refresh)());
// The beep before "Write successfully completed.".
void InstallMessageBeep(void (*beep)());
void BeepAfterWrite();

EngineError WriteProject(COrvProApp& app);
EngineError WriteProject();

int AskAfterTest(COrvProApp& app, EngineError result, int testPending);

// The medium handling after a pass: a recorder that must reload a written
// disc ejects it (and once more when its tray loads by command).
void HandleMediumAfterWrite(COrvProApp& app, WriteRunState& run);

}  // namespace orv

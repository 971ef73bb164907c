// The write's windows on wxWidgets: the write progress dialog (stage texts,
// bar, elapsed and remaining time, the recorder's buffer gauge, Cancel),
// the Action dialog of image building, the write countdown and the ISO
// target dialog. The logic of each is toolkit-free; these windows show it
// and hand the user's presses back.
#pragma once

#include <functional>

class wxWindow;

namespace orv {

// Installs the windows, with `mainWindow()` as the window the write
// disables while a progress dialog is up.
void InstallWriteWindows(std::function<wxWindow*()> mainWindow);

}  // namespace orv

// The disc tools' windows on wxWidgets: the Disc Info and Tools sheet with
// its two pages, Close Session, Track Information, Track Compare, Track
// Read and CD File History. The logic of each is toolkit-free; these windows show it and hand
// the user's presses back.
#pragma once

#include <functional>

class wxWindow;

namespace orv {

// Installs the windows and the menu commands' bodies, with `mainWindow()`
// as the windows' owner.
void InstallDiscToolWindows(std::function<wxWindow*()> mainWindow);
// The CD File History window and its Select dialog.
void InstallFileHistoryWindow(std::function<wxWindow*()> mainWindow);

}  // namespace orv

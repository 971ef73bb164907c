// The project wizard's window: a wizard-mode sheet with the six pages on
// wxWidgets, relaying the user's clicks, keys and drops to the pages'
// logic (wizard_pages.h, wizard_data_page.h, wizard_audio_page.h).
#pragma once

class wxWindow;

namespace orv {

class COrvWiz;

// Runs the sheet over `sheet` modally; true when it ended with Finish.
bool RunWizardSheet(wxWindow* parent, COrvWiz& sheet);

// The application's Wizard command, with its sheet over `parent`.
void OnWizardCommand(wxWindow* parent);

}  // namespace orv

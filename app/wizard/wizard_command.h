// The Wizard command: a fresh project, the wizard sheet with its six pages
// run modally, then the write of the project the answers made.
//
// WizardPageSet is one run's six pages and their flow, which the window
// sheet and tests build alike. A project that fails to write, or whose
// write is cancelled, stays open for the user to mend and write again; a
// written one makes way for a fresh project. User-interface thread only.
#pragma once

#include <array>
#include <functional>

#include "app/wizard/wizard_audio_page.h"
#include "app/wizard/wizard_data_page.h"
#include "app/wizard/wizard_flow.h"
#include "app/wizard/wizard_pages.h"
#include "engine/include/zor_types.h"

namespace orv {

struct WizardPageSet {
    // controls: pages 1 to 6 in order.
    WizardPageSet(COrvWiz& sheet, const std::array<PageControls*, 6>& controls, WizDataPageWindow& data,
                  WizAudioPageWindow& audio, ProjectPathHost& finish);

    COrvWizPage1 page1;
    COrvWizPage2 page2;
    COrvWizPage3 page3;
    COrvWizPage4 page4;
    COrvWizPage5 page5;
    COrvWizPage6 page6;
    WizardFlow flow;
};

// The checks before the wizard writes; false when one failed (its message
// was shown).
bool WizardChecksBeforeWrite(COrvProApp& app, bool audio);

struct WizardCommandHooks {
    // Runs the sheet modally; true when it ended with Finish.
    std::function<bool(COrvWiz& sheet)> runSheet;
    // The write of the project; WriteProject when not set.
    std::function<EngineError()> write;
};

void OnWizard(COrvProApp& app, const WizardCommandHooks& hooks);

}  // namespace orv

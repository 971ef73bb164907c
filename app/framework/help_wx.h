// The program's help: a help book of its own (orvpro.hhp with its HTML
// topics) shown in the toolkit's help viewer, and context help in dialogs.
// Topic numbers name pages "topic<N>.html"; a number without a page shows
// the contents. User-interface thread only.
#pragma once

#include <utility>
#include <vector>

#include <wx/window.h>

namespace orv {

// Control id → help topic number.
using HelpTable = std::vector<std::pair<int, unsigned>>;

// The book beside the program (help/ next to it, or share/orvpro/help
// of its installation); false when there is none.
bool InitHelp();
void ShowHelpContents();
void ShowHelpOnHelp();
void ShowHelpTopic(unsigned topic);
// Click-a-control help: the next click on a control asks for its help.
void EnterContextHelp(wxWindow* window);

// The help key: asks the focused control (or `window` when nothing in
// it has the focus) for its topic; the request rises through its parents.
void HelpOnFocus(wxWindow* window);

// F1 on the focused control, Shift+F1 or the question-mark button and a
// click, and the right button's "What's This?" show the control's topic;
// a control without one shows the contents.
void AttachContextHelp(wxWindow* dialog, HelpTable table);

}  // namespace orv

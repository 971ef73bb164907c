// The CD deck's window and its Disc Titles dialog: what CCDDeck decides,
// shown in wxWidgets controls, and the user's actions passed back to it.
#pragma once

#include <functional>

#include <wx/window.h>

#include "app/shell/list_item.h"
#include "app/shell/project_document.h"

namespace orv {

// Opens the deck when none is open, owned by `owner`, playing `list` as its
// compilation; tracks the user adds go to `addTrack`.
void ShowDeck(wxWindow* owner, const AudioItemList* list, std::function<void(const CAudioItem&)> addTrack);
// Closes the open deck (refused while it reads a track).
void CloseDeck();
bool DeckOpen();
// The project's audio list changed, or its CD type.
void SetDeckTrackList(const AudioItemList* list);
void SetDeckCompilationAllowed(bool allowed);

}  // namespace orv

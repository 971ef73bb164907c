// What the main window does with a track the CD deck sends: it becomes a
// new row of the open project's audio list, before the focused row.
#pragma once

#include <functional>

#include "app/shell/list_item.h"
#include "app/shell/project_document.h"

namespace orv {

// Copies what it keeps of `item` (which lives only for the call), then
// recounts the totals and gives the deck the list again. Without the
// project's audio list nothing happens. No track limit applies here: the
// write refuses more than 99 tracks later. Answers 1 in every case.
int AddDeckTrackToProject(COrvProDoc& doc, const CAudioItem& item, const std::function<void()>& refreshTotals,
                          const std::function<void(const AudioItemList*)>& setDeckTrackList);

// CD types whose projects hold audio tracks: the deck may play them as a
// compilation.
bool CdTypeHasAudio(int cdType);

}  // namespace orv

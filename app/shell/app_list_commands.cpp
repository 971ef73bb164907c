/*
 * Decides what is enabled from row counts, focus and project settings, and changes nothing itself.
 * VisibleList finds the list and its kind, which ListCommandEnabled takes as arguments;
 * PasteEnabled does that lookup on its own. WriteEnabled needs no list, only the conditions it is
 * given.
 */
#include "app/shell/app_list_commands.h"

namespace orv {

CommandList* VisibleList(ProjectLists* lists, bool* isData) {
    if (!lists) return nullptr;
    if (CommandList* data = lists->DataList(); data && data->IsVisible()) {
        if (isData) *isData = true;
        return data;
    }
    if (CommandList* audio = lists->AudioList(); audio && audio->IsVisible()) {
        if (isData) *isData = false;
        return audio;
    }
    return nullptr;
}

bool ListCommandEnabled(ListCommand command, CommandList& list, bool isData) {
    const int rows = list.GetItemCount();
    const int focused = list.GetFocusedRow();
    // With 4 rows the items are 0 to 2, the end row is 3 and no focus reads as 4, so one
    // comparison excludes both.
    const bool focusOnItem = focused >= 0 && focused < rows - 1;  // not the end row, not none
    switch (command) {
    case ListCommand::Delete: return rows > 1 && list.GetSelectedCount() > 0 && focusOnItem;
    case ListCommand::Reparenting:
        return isData && rows > 1 && list.GetSelectedCount() > 0 && focusOnItem;
    case ListCommand::DeleteAll:
    case ListCommand::RefreshTotals: return rows != 1;
    case ListCommand::MoveUp: return focused != 0 && focusOnItem;
    // The last item is at rows - 2: of 4 rows, row 2 cannot move down, as it would change places
    // with the end row.
    case ListCommand::MoveDown: return focusOnItem && rows - focused != 2;
    }
    return false;
}

bool PasteEnabled(bool projectOpen, bool clipboardHasFiles, ProjectLists* lists) {
    if (!projectOpen || !clipboardHasFiles) return false;
    bool isData = false;
    CommandList* list = VisibleList(lists, &isData);
    if (!list) return false;
    // 99 rows hold 98 tracks and allow a paste; 100 rows do not. The number of files on the
    // clipboard is not considered.
    return isData || list->GetItemCount() - 1 < 99;
}

bool WriteEnabled(const WriteConditions& c) {
    // A count of 1 is the trailing entry alone, which is nothing to write.
    const bool data = c.dataItems > 1;
    const bool audio = c.audioItems > 1;
    const bool rec = c.recorderSelected;
    switch (c.cdType) {
    case 0:
    case 1: return data && (!c.isoImageOnly || !c.isoFile.empty()) && rec;
    case 2: return audio && rec;
    case 3: return rec && c.copySourceSet;
    case 4:
    case 7: return data && audio && rec;
    case 5: return audio && rec && !c.imageFile.empty();
    case 6: return rec && !c.imageFile.empty();
    default: return false;
    }
}

}  // namespace orv

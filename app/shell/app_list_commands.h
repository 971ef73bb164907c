// The application's list commands (Delete, Delete All, Move Up, Move Down,
// Reparenting, Refresh Totals, Paste) and when Write! may run: which list
// they act on and when each is enabled, over a small model of the project
// sheet's lists.
//
// Row counts include the list's end row, the trailing entry that new items
// go before; "items" means a count above 1, and the end row never moves.
#pragma once

#include <string>
#include <vector>

namespace orv {

enum class ListCommand { Delete, DeleteAll, MoveUp, MoveDown, Reparenting, RefreshTotals };

// One list of the project sheet, as the commands see it.
class CommandList {
public:
    virtual ~CommandList() = default;
    virtual bool IsVisible() = 0;
    virtual int GetItemCount() = 0;       // rows, the end row included
    virtual int GetSelectedCount() = 0;
    // The focused row, or the row count when none has the focus.
    virtual int GetFocusedRow() = 0;

    virtual void DeleteSelected() = 0;
    virtual void DeleteAll() = 0;
    virtual void SwapRows(int i, int j) = 0;
    virtual bool Reparent() = 0;          // data list: true when changed
    virtual void RefreshTotals(bool recount) = 0;
    virtual void RefreshCdTitles() = 0;   // audio list
};

// The lists the sheet has for the CD type; null where it has none.
class ProjectLists {
public:
    virtual ~ProjectLists() = default;
    virtual CommandList* DataList() = 0;
    virtual CommandList* AudioList() = 0;
};

// The visible list a command acts on: the data list first, then the audio
// list; null when neither is visible.
CommandList* VisibleList(ProjectLists* lists, bool* isData = nullptr);

// Whether the command is enabled on that list (Reparenting on the data list
// only).
bool ListCommandEnabled(ListCommand command, CommandList& list, bool isData);

// Paste: a file list on the clipboard, a project, and the data list visible
// or the audio list visible with fewer than 99 tracks besides its end row.
bool PasteEnabled(bool projectOpen, bool clipboardHasFiles, ProjectLists* lists);

// Write!, by CD type.
struct WriteConditions {
    int cdType = -1;
    std::size_t dataItems = 0;    // counts include the trailing entry
    std::size_t audioItems = 0;
    bool isoImageOnly = false;
    std::string isoFile;
    std::string imageFile;
    bool recorderSelected = false;
    bool copySourceSet = false;
};
bool WriteEnabled(const WriteConditions& c);

}  // namespace orv

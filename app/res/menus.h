// The main menu (128): top-level menus and their items. Id 0 is a
// separator; the recent-file entries are put in place of their item.
#pragma once

#include <iterator>

#include "app/res/resource.h"

namespace orv::res {

// A separator has null text as well as id 0, so code that walks a table must test id before it
// reads text. In text, & marks the mnemonic letter and a tab parts the label from the name of its
// key.
struct MenuItemDef {
    unsigned id;
    const char* text;
    bool checkable = false;
};

// items is a bare pointer to the first row, so count has to carry the length. It includes
// separators: the File menu counts 14 rows for 10 entries with an id.
struct MenuDef {
    const char* title;
    const MenuItemDef* items;
    unsigned count;
};

inline constexpr MenuItemDef kFileMenu[] = {
    {ID_WIZARD, "Orvale &Wizard..."},
    {0, nullptr},
    {ID_FILE_NEW, "&New...\tCtrl+N"},
    {ID_FILE_OPEN, "&Open...\tCtrl+O"},
    {ID_FILE_SAVE, "&Save\tCtrl+S"},
    {ID_FILE_SAVE_AS, "Save &As..."},
    {0, nullptr},
    {ID_FILE_PRINT, "&Print..."},
    {ID_FILE_PRINT_PREVIEW, "Print Pre&view"},
    {ID_FILE_PRINT_SETUP, "P&rint Setup..."},
    {0, nullptr},
    {ID_FILE_MRU_FILE1, "Recent File"},
    {0, nullptr},
    {ID_APP_EXIT, "E&xit"},
};

inline constexpr MenuItemDef kEditMenu[] = {
    {ID_EDIT_PASTE, "&Paste"},
    {0, nullptr},
    {ID_DELETE, "&Delete"},
    {ID_DELETE_ALL, "Delete &All"},
    {0, nullptr},
    {ID_MOVE_UP, "&Move Up"},
    {ID_MOVE_DOWN, "M&ove Down"},
    {0, nullptr},
    {ID_REPARENTING, "Reparentin&g..."},
    {ID_REFRESH_TOTALS, "&Refresh Totals"},
};

inline constexpr MenuItemDef kRecorderMenu[] = {
    {ID_SELECT_CDWRITER, "&Select CD-Writer..."},
    {ID_DISC_INFO, "Disc &Info and Tools"},
    {ID_EJECT_TRAY, "&Eject / Tray"},
    {ID_CD_FILE_HISTORY, "CD &File History..."},
    {0, nullptr},
    {ID_WRITE, "&Write !"},
};

inline constexpr MenuItemDef kViewMenu[] = {
    {ID_VIEW_TOOLBAR, "&Toolbar", true},
    {ID_VIEW_STATUS_BAR, "&Status Bar", true},
    {0, nullptr},
    {ID_CD_DECK, "&CD Deck", true},
};

inline constexpr MenuItemDef kHelpMenu[] = {
    {ID_HELP_TOPICS, "&Help Topics"},
    {ID_HELP_USING, "How to &Use Help"},
    {0, nullptr},
    {ID_APP_ABOUT, "&About Orvale Pro 95"},
};

inline constexpr MenuDef kMainMenu[] = {
    {"&File", kFileMenu, std::size(kFileMenu)},
    {"&Edit", kEditMenu, std::size(kEditMenu)},
    {"&CD-Writer", kRecorderMenu, std::size(kRecorderMenu)},
    {"&View", kViewMenu, std::size(kViewMenu)},
    {"&Help", kHelpMenu, std::size(kHelpMenu)},
};

// Accelerators beyond the menu texts' own: key, Ctrl/Shift, command.
struct AccelDef {
    int flags;  // 1 Ctrl, 2 Shift
    int key;    // a letter, or one of the codes below
    unsigned id;
};
// The codes are negative so that they cannot equal the character code of a letter in the key
// field.
inline constexpr int kKeyInsert = -1;
inline constexpr int kKeyF1 = -2;
// Ctrl+N, Ctrl+O and Ctrl+S are not repeated here, since the File menu texts name them. One
// command may have several keys: Paste answers to Ctrl+V and to Shift+Insert.
inline constexpr AccelDef kAccelerators[] = {
    {1, 'W', ID_WRITE},
    {1, 'V', ID_EDIT_PASTE},
    {2, kKeyInsert, ID_EDIT_PASTE},
    {1, 'P', ID_FILE_PRINT},
    {0, kKeyF1, ID_HELP_TOPICS},
    {2, kKeyF1, ID_CONTEXT_HELP},
    {1, 'C', ID_EDIT_COPY},
    {1, 'X', ID_EDIT_CUT},
    {1, 'Z', ID_EDIT_UNDO},
};

// The toolbar (bitmap 128): 0 is a separator.
inline constexpr unsigned kToolbarButtons[] = {
    ID_WIZARD, 0, ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_FILE_PRINT_DIRECT,
    ID_FILE_PRINT_PREVIEW, 0, ID_SELECT_CDWRITER, ID_DISC_INFO, ID_EJECT_TRAY, 0, ID_WRITE, 0,
    ID_DELETE, ID_DELETE_ALL, 0, ID_MOVE_UP, ID_MOVE_DOWN, ID_REFRESH_TOTALS, 0, ID_CD_DECK, 0,
    ID_HELP_TOPICS, ID_CONTEXT_HELP,
};
// The 26 entries are 18 buttons and 8 separators. Adding or dropping either stops the build until
// this number is changed too.
static_assert(std::size(kToolbarButtons) == 26);

}  // namespace orv::res

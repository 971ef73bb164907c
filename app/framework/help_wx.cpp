/*
 * Loads the HTML help book on first use and turns help requests into pages. The Show functions end
 * in ShowPage, which calls InitHelp if no viewer exists yet. In a dialog with context help, F1 and
 * Shift+F1 lead to wxEVT_HELP events, whose control id is looked up in the dialog's table; the
 * right-button menu looks it up directly.
 */
#include "app/framework/help_wx.h"

#include <algorithm>
#include <memory>

#include <wx/cshelp.h>
#include <wx/filename.h>
#include <wx/html/helpctrl.h>
#include <wx/menu.h>
#include <wx/stdpaths.h>

namespace orv {
namespace {

constexpr const char* kBook = "orvpro.hhp";

// Both members are set together by InitHelp; a null viewer means no book is loaded.
struct HelpBook {
    std::unique_ptr<wxHtmlHelpController> viewer;
    wxString folder;
};

HelpBook& Book() {
    static HelpBook book;
    return book;
}

wxString FindBook() {
    const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    const wxString candidates[] = {
        exe.GetPath() + "/help",
        exe.GetPath() + "/../share/orvpro/help",
    };
    // The first folder holding the book wins. The added slash makes wxFileName read the whole name
    // as a folder, so GetPath returns all of it.
    for (const wxString& dir : candidates)
        if (wxFileName::FileExists(dir + "/" + kBook)) return wxFileName(dir + "/").GetPath();
    return {};
}

void ShowPage(const wxString& page) {
    HelpBook& b = Book();
    // Without a book the request ends silently.
    if (!b.viewer && !InitHelp()) return;
    if (!page.empty() && wxFileName::FileExists(b.folder + "/" + page)) b.viewer->Display(page);
    else b.viewer->DisplayContents();
}

// Gives 0 for a control without an entry, which ShowHelpTopic turns into the contents page.
unsigned TopicOf(const HelpTable& table, int id) {
    const auto it = std::find_if(table.begin(), table.end(), [id](const auto& e) { return e.first == id; });
    return it == table.end() ? 0 : it->second;
}

}  // namespace

bool InitHelp() {
    HelpBook& b = Book();
    if (b.viewer) return true;
    const wxString folder = FindBook();
    if (folder.empty()) return false;
    auto viewer = std::make_unique<wxHtmlHelpController>(wxHF_DEFAULT_STYLE);
    viewer->SetTitleFormat("Orvale Pro 95 Help: %s");
    // The viewer is stored only once the book is in it, so after a failure the next request tries
    // again.
    if (!viewer->AddBook(wxFileName(folder, kBook))) return false;
    b.viewer = std::move(viewer);
    b.folder = folder;
    return true;
}

void ShowHelpContents() { ShowPage({}); }

void ShowHelpOnHelp() { ShowPage("using_help.html"); }

void ShowHelpTopic(unsigned topic) { ShowPage(topic ? wxString::Format("topic%u.html", topic) : wxString()); }

// Passing true starts the mode from the constructor, so the local object is enough.
void EnterContextHelp(wxWindow* window) { wxContextHelp help(window, true); }

void HelpOnFocus(wxWindow* window) {
    wxWindow* focus = wxWindow::FindFocus();
    if (!focus) focus = window;
    // The event carries the focused control's id, and the dialog's handler still sees that id
    // after the event has risen to it.
    wxHelpEvent help(wxEVT_HELP, focus->GetId(), wxGetMousePosition(), wxHelpEvent::Origin_Keyboard);
    help.SetEventObject(focus);
    focus->GetEventHandler()->ProcessEvent(help);
}

void AttachContextHelp(wxWindow* dialog, HelpTable table) {
    // The handlers outlive this call, so they share ownership of the table.
    auto shared = std::make_shared<HelpTable>(std::move(table));
    dialog->Bind(wxEVT_HELP, [shared](wxHelpEvent& e) { ShowHelpTopic(TopicOf(*shared, e.GetId())); });
    dialog->Bind(wxEVT_CHAR_HOOK, [dialog](wxKeyEvent& e) {
        // The hook sees keys before the focused control does; without Skip the other keys would be
        // swallowed.
        if (e.GetKeyCode() != WXK_F1 || e.ControlDown() || e.AltDown()) {
            e.Skip();
            return;
        }
        if (e.ShiftDown()) {
            EnterContextHelp(dialog);
            return;
        }
        HelpOnFocus(dialog);
    });
    dialog->Bind(wxEVT_CONTEXT_MENU, [dialog, shared](wxContextMenuEvent& e) {
        const int id = e.GetId();
        wxMenu menu;
        const int whatsThis = wxWindow::NewControlId();
        menu.Append(whatsThis, "What's This?");
        menu.Bind(wxEVT_MENU, [shared, id](wxCommandEvent&) { ShowHelpTopic(TopicOf(*shared, id)); }, whatsThis);
        // PopupMenu returns after the menu has closed, so the local menu is still there when its
        // handler runs.
        dialog->PopupMenu(&menu);
    });
}

}  // namespace orv

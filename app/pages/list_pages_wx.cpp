// The Data Track and Audio Tracks page windows: a report list in virtual
// mode that shows the logic's rows, hands the user's selection back to
// them before every command, and takes files dropped from a file manager.
#include <array>

#include <wx/artprov.h>
#include <wx/dnd.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include "app/pages/audio_tracks_page.h"
#include "app/pages/data_track_page.h"
#include "app/pages/page_windows_wx.h"
#include "app/pages/rows_list_wx.h"
#include "app/res/resource.h"
#include "app/shell/app.h"
#include "app/shell/naming_dialogs_wx.h"

namespace orv {

namespace {

// The context menu's commands by id; texts come from the menu bar.
void ShowListMenu(wxWindow* owner, const std::vector<unsigned>& ids) {
    wxMenu menu;
    wxMenuBar* bar = nullptr;
    // The labels come from the frame's menu bar. If the owner is not inside a wxFrame, or the bar
    // has no text for an id, the id's number is shown instead.
    if (auto* frame = dynamic_cast<wxFrame*>(wxGetTopLevelParent(owner))) bar = frame->GetMenuBar();
    for (unsigned id : ids) {
        // Id 0 marks a separator, not a command.
        if (id == 0) {
            menu.AppendSeparator();
            continue;
        }
        const wxString text = bar ? bar->GetLabel(static_cast<int>(id)) : wxString();
        // The CD deck command alone is made checkable, so that the menu can show a tick for it.
        menu.Append(static_cast<int>(id), text.empty() ? wxString::Format("%u", id) : text, wxEmptyString,
                    id == res::ID_CD_DECK ? wxITEM_CHECK : wxITEM_NORMAL);
    }
    // PopupMenu returns only once the menu has closed, so a menu on the stack lives long enough.
    owner->PopupMenu(&menu);
}

// The common body of the two list pages: the totals row, the list and
// its drop target and context menu.
struct TotalDef {
    // The caption's id is used just to create its text, while the value's id is also the key under
    // which ShowTotals later finds the control.
    int labelId;
    const char* label;
    int valueId;
    const char* initial;
};

// Creates the totals row above and the list below, and returns the list so that the page can push
// rows to it. The totals start with their initial texts until the page's logic calls ShowTotals.
RowsListCtrl* BuildListPage(WxPage& page, WxPageControls& controls, ListRows& rows, int listId, const char* name,
                            std::initializer_list<ColumnDef> columns, std::initializer_list<TotalDef> totals,
                            std::function<void(std::vector<std::string>)> onDrop,
                            std::initializer_list<unsigned> menu) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (const TotalDef& t : totals) {
        row->Add(new wxStaticText(&page, t.labelId, wxString::FromUTF8(t.label)), 0, wxRIGHT, 4);
        auto* value = new wxStaticText(&page, t.valueId, wxString::FromUTF8(t.initial));
        // Only the values are registered with the page's controls; the captions never change after
        // this.
        controls.Add(t.valueId, value);
        row->Add(value, 0, wxRIGHT, 16);
    }
    top->Add(row, 0, wxALL, 8);
    auto* list = new RowsListCtrl(&page, listId, rows, columns);
    list->SetName(name);
    // Proportion 1 gives the list all the height that the totals row leaves.
    top->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    page.SetSizer(top);
    // The window takes ownership of the drop target. The lambda keeps its own copy of onDrop,
    // since it runs long after this function has returned.
    list->SetDropTarget(new FileDrop([list, onDrop](std::vector<std::string> p) {
        // Brings the user's current selection into the logic's rows before the files are added, so
        // the project code sees what is selected on screen.
        list->Pull();
        onDrop(std::move(p));
    }));
    // Copied into a vector because the array behind an initializer_list ends with the caller's
    // statement, while the menu handler needs the ids later.
    std::vector<unsigned> ids(menu);
    list->Bind(wxEVT_CONTEXT_MENU, [list, &page, ids](wxContextMenuEvent&) {
        // The menu's commands act on the logic's rows, so the selection has to be there before the
        // menu opens.
        list->Pull();
        ShowListMenu(&page, ids);
    });
    return list;
}

// Connects the data list's logic to its window. A user action goes through Pull into the rows of
// m_page.m_list and then to the logic or the project; a change comes back through RowsChanged,
// which pushes the rows to the screen. Totals take their own way through ShowTotals.
class DataTrackPageWindow final : public WxListPage, private DataListHost {
public:
    DataTrackPageWindow(wxWindow* parent, COrvProDoc& doc) : WxListPage(parent), m_page(doc, *this), m_doc(doc) {
        // BuildListPage takes a reference to the rows inside m_page, which the initializer list
        // has already constructed.
        m_list = BuildListPage(*this, m_controls, m_page.m_list.m_rows, 6969, "Data Track list",
                               {{"Name", 200, false}, {"Size", 57, true}, {"Type", 100, false},
                                {"Modified", 110, false}, {"Destination", 110, false}},
                               {{1073, "Total size:", 1062, "0 bytes"}, {1075, "Total files:", 1064, "0"},
                                {1074, "Total dir.:", 1063, "0"}},
                               [this](std::vector<std::string> p) { m_doc.AddDroppedDataFiles(p); },
                               {res::ID_SELECT_CDWRITER, res::ID_DISC_INFO, res::ID_EJECT_TRAY, 0, res::ID_WRITE,
                                res::ID_EDIT_PASTE, res::ID_DELETE, res::ID_DELETE_ALL, 0, res::ID_MOVE_UP,
                                res::ID_MOVE_DOWN, res::ID_REPARENTING, res::ID_REFRESH_TOTALS});
        // Runs after the list and totals exist, because the logic may call the host functions
        // below. The Push that follows shows the rows even if OnCreate reported no change.
        m_page.OnCreate();
        m_list->Push();
    }
    void OnSetActive() override { m_page.OnSetActive(); }
    std::span<const HelpEntry> Help() const override { return m_page.HelpTable(); }
    // The pointer leads into this window's own m_page and is valid only as long as the window.
    CListView* DataList() override { return &m_page.m_list; }

private:
    bool PageHasWindow() override { return true; }
    // IsShownOnScreen also looks at the parents, so a page hidden behind another one counts as not
    // visible.
    bool ListVisible() override { return IsShownOnScreen(); }
    void ShowTotals(const std::string& size, const std::string& files, const std::string& dirs) override {
        m_controls.SetText(1062, size);
        m_controls.SetText(1064, files);
        m_controls.SetText(1063, dirs);
        // The texts change in width, so the row is laid out again to keep the totals from
        // overlapping.
        Layout();
    }
    void RowsChanged() override {
        // m_list is null until BuildListPage returns, so a call that arrives earlier is ignored.
        if (m_list) m_list->Push();
    }
    std::optional<std::string> RunReparentingDialog(const std::string& proposal) override {
        // The dialog works on a copy, so a cancel returns nothing and leaves the caller's proposal
        // untouched.
        std::string path = proposal;
        CReparentingDlg dlg(wxGetTopLevelParent(this), path);
        if (dlg.ShowModal() != wxID_OK) return std::nullopt;
        return path;
    }
    // wxWidgets counts nested busy cursors, so each call needs its matching EndWaitCursor or the
    // wait cursor stays.
    void BeginWaitCursor() override { wxBeginBusyCursor(); }
    void EndWaitCursor() override { wxEndBusyCursor(); }

    CDataTrackPage m_page;
    COrvProDoc& m_doc;
    RowsListCtrl* m_list = nullptr;
};

// Follows the same pattern as the data page, with rows that go through Pull and Push, but its host
// has neither a wait cursor nor a reparenting dialog.
class AudioTracksPageWindow final : public WxListPage, private AudioListHost {
public:
    AudioTracksPageWindow(wxWindow* parent, COrvProDoc& doc) : WxListPage(parent), m_page(doc, *this), m_doc(doc) {
        m_list = BuildListPage(*this, m_controls, m_page.m_list.m_rows, 6970, "Audio Tracks list",
                               {{"Track", 310, false}, {"Length", 57, true}, {"Type", 100, false}},
                               {{1074, "Total time:", 1054, ""}, {1065, "Playing time:", 1055, ""},
                                {1073, "Total tracks:", 1056, ""}},
                               [this](std::vector<std::string> p) {
                                   m_doc.AddDroppedAudioFiles(p);
                                   // Dropped tracks change the times and the count, so the totals
                                   // are refreshed once the project has taken the files.
                                   m_page.m_list.RefreshTotals();
                               },
                               {res::ID_SELECT_CDWRITER, res::ID_DISC_INFO, res::ID_EJECT_TRAY, 0, res::ID_WRITE,
                                res::ID_EDIT_PASTE, res::ID_DELETE, res::ID_DELETE_ALL, 0, res::ID_MOVE_UP,
                                res::ID_MOVE_DOWN, res::ID_REFRESH_TOTALS, 0, res::ID_CD_DECK});
        m_page.OnCreate();
        m_list->Push();
    }
    void OnSetActive() override { m_page.OnSetActive(); }
    std::span<const HelpEntry> Help() const override { return m_page.HelpTable(); }
    CListAudio* AudioList() override { return &m_page.m_list; }

private:
    bool PageHasWindow() override { return true; }
    bool PageVisible() override { return IsShownOnScreen(); }
    void ShowTotals(const std::string& total, const std::string& playing, const std::string& count) override {
        // Control ids are looked up in this page's own m_controls, so 1055 can be the playing time
        // here and the CD type name on the General page.
        m_controls.SetText(1054, total);
        m_controls.SetText(1055, playing);
        m_controls.SetText(1056, count);
        Layout();
    }
    void RowsChanged() override {
        // Guards the time before the list exists, as on the data page.
        if (m_list) m_list->Push();
    }

    CAudioTracksPage m_page;
    COrvProDoc& m_doc;
    RowsListCtrl* m_list = nullptr;
};

}  // namespace

// The parent window owns the page and deletes it with its other children, so the caller must not
// delete it while the parent lives.
WxListPage* CreateDataTrackPage(wxWindow* parent, COrvProDoc& doc) { return new DataTrackPageWindow(parent, doc); }
WxListPage* CreateAudioTracksPage(wxWindow* parent, COrvProDoc& doc) { return new AudioTracksPageWindow(parent, doc); }

}  // namespace orv

// The wizard's folder browser on screen: the folder tree (control 7970)
// and the file list (control 7971) over FolderBrowser, with the desktop's
// icons, and the drag source both use. The file list is virtual: its rows
// live in the model, and a row's icon is looked up once, when it is first
// drawn. For screen readers the tree is named "Folder tree" and describes
// its selected path; the file list is named "File list" and describes its
// row count and first rows.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <wx/artprov.h>
#include <wx/dnd.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include <map>
#include <mutex>

#include "app/framework/accessible_wx.h"
#include "app/wizard/browser/folder_browser.h"
#include "app/wizard/wizard_browser_wx.h"

namespace orv {
namespace {

constexpr int kIdFolderTree = 7970;
constexpr int kIdFileList = 7971;
constexpr const char* kTextName = "Name";  // string 120
constexpr const char* kTextSize = "Size";  // string 121

// A name as the user reads it; one that is not UTF-8 is shown as the
// desktop shows it, its path untouched.
wxString Shown(const std::string& text) {
    // FromUTF8 gives an empty string for bytes that are not UTF-8, so an empty result from a text
    // that is not empty means the conversion failed. The display form may hold replacement
    // characters, so it must not be turned back into a path.
    wxString shown = wxString::FromUTF8(text);
    if (shown.empty() && !text.empty()) {
        gchar* display = g_filename_display_name(text.c_str());
        shown = wxString::FromUTF8(display);
        g_free(display);
    }
    return shown;
}

// A window that has gone or has no GTK widget yet is passed over, so callers may hand in a member
// that its destroy event has set to null.
void SetAccessibleDescription(wxWindow* window, const wxString& text) {
    if (!window || !window->GetHandle()) return;
    if (AtkObject* acc = gtk_widget_get_accessible(window->GetHandle())) atk_object_set_description(acc, text.utf8_str());
}

// The icons of one window: the desktop's icon theme (by the names it gives
// a file's content type) or, without the desktop, the toolkit's own.
class IconCache {
public:
    // The image list is made here, but the window that gets it through AssignImageList deletes it;
    // the cache keeps a bare pointer, usable as long as that window lives. The numbers handed out
    // index this one list, so an icon number from the tree's cache means nothing in the file list.
    explicit IconCache(bool desktop) : m_desktop(desktop), m_list(new wxImageList(16, 16, true, 8)) {}
    wxImageList* List() const { return m_list; }  // the window takes it

    int Computer() { return Named({"computer"}, wxART_HARDDISK); }
    int Folder(bool open) { return open ? Named({"folder-open"}, wxART_FOLDER_OPEN) : Named({"folder"}, wxART_FOLDER); }
    // The root is compared as plain text: "/" is the hard disk, the folder GLib reports as home is
    // the home, and anything else is shown as a removable medium.
    int Drive(const std::string& root) {
        if (root == "/") return Named({"drive-harddisk"}, wxART_HARDDISK);
        if (const char* home = g_get_home_dir(); home && root == home) return Named({"user-home", "folder"}, wxART_GO_HOME);
        return Named({"drive-removable-media", "media-removable"}, wxART_REMOVABLE);
    }
    // The type is guessed from the name alone, with no data passed, so no file is opened while the
    // list draws. Each type is resolved once: "a.txt" and "b.txt" share one entry in m_byType.
    int ForFile(const std::string& name) {
        if (!m_desktop) return Named({}, wxART_NORMAL_FILE);
        gboolean uncertain = FALSE;
        gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
        // A copy, because `type` is freed before the entry is stored at the end.
        const std::string key = type ? type : "";
        const auto it = m_byType.find(key);
        if (it != m_byType.end()) {
            g_free(type);
            return it->second;
        }
        std::vector<std::string> names;
        if (type) {
            // The names belong to the icon, so they are copied before its reference is dropped. An
            // icon that is not themed adds none and leaves the choice to the generic name below.
            if (GIcon* icon = g_content_type_get_icon(type)) {
                if (G_IS_THEMED_ICON(icon))
                    for (const gchar* const* n = g_themed_icon_get_names(G_THEMED_ICON(icon)); n && *n; ++n) names.emplace_back(*n);
                g_object_unref(icon);
            }
            g_free(type);
        }
        // Names are tried in order, so the generic one wins only when none of the type's own can
        // be drawn. The toolkit's file icon is the last resort.
        names.emplace_back("text-x-generic");
        int index = -1;
        for (const std::string& n : names)
            if ((index = Add(wxString::FromUTF8(n))) >= 0) break;
        if (index < 0) index = Named({}, wxART_NORMAL_FILE);
        return m_byType[key] = index;
    }

private:
    // The key joins the fallback and the first theme name. Names after the first are not part of
    // it: two calls with the same fallback and first name must pass the same list, or the second
    // gets the icon found for the first.
    int Named(std::initializer_list<const char*> themeNames, const wxArtID& fallback) {
        const std::string key = std::string(fallback.utf8_str()) + (themeNames.size() ? *themeNames.begin() : "");
        const auto it = m_byName.find(key);
        if (it != m_byName.end()) return it->second;
        int index = -1;
        if (m_desktop)
            for (const char* n : themeNames)
                if ((index = Add(wxString::FromUTF8(n))) >= 0) break;
        if (index < 0) index = Add(fallback);
        // Stored even when it is -1, so that missing artwork is not searched for again on the next
        // draw.
        return m_byName[key] = index;
    }
    // Returns the image's index in the list, or -1 when there is no such bitmap, which callers
    // take as the sign to try the next name. The list is made for 16 by 16 images, so other sizes
    // are scaled first.
    int Add(const wxArtID& id) {
        const wxBitmap bmp = wxArtProvider::GetBitmap(id, wxART_LIST, wxSize(16, 16));
        if (!bmp.IsOk()) return -1;
        if (bmp.GetWidth() == 16 && bmp.GetHeight() == 16) return m_list->Add(bmp);
        return m_list->Add(wxBitmap(bmp.ConvertToImage().Rescale(16, 16, wxIMAGE_QUALITY_HIGH)));
    }

    bool m_desktop;
    wxImageList* m_list;
    std::map<std::string, int> m_byName;
    std::map<std::string, int> m_byType;
};

// The drop source: the system's drag cursors, or for a drive and "My
// Computer" the cursor as it is; the dragged item's icon as drag image.
class CDragImage final : public wxDropSource {
public:
    CDragImage(wxDataObject& data, wxWindow* source, const wxIcon& image, bool defaultCursor)
        : wxDropSource(data, source, image, image, image), m_defaultCursor(defaultCursor) {}
    // True tells the toolkit that the cursor has been dealt with, so it leaves it as it is; false
    // asks for its default drag cursors.
    bool GiveFeedback(wxDragResult) override { return !m_defaultCursor; }

private:
    bool m_defaultCursor;
};

// Offers the block's paths as the desktop's file list. "My Computer" is
// no file here, so a drag of it alone offers nothing.
void RunDrag(wxWindow* source, const BrowserDrag& drag, const wxIcon& image) {
    wxFileDataObject data;
    int files = 0;
    for (const std::string& p : DropFilesPaths(drag.block)) {
        if (p.empty() || p[0] != '/') continue;
        // Converted with the file name encoding and not with Shown, whose text is only for reading
        // and may no longer name the file.
        data.AddFile(wxString(p.c_str(), *wxConvFileName));
        ++files;
    }
    if (files == 0) return;
    CDragImage dropSource(data, source, image, drag.defaultCursor);
    // Returns only when the drag is over, so what follows RunDrag acts on a finished drag. With
    // copy only, the target is not offered a move of the user's files.
    dropSource.DoDragDrop(wxDrag_CopyOnly);
}

class Browser;

// The model's item behind a tree item.
struct ItemTag final : wxTreeItemData {
    // The tree control owns the tag and deletes it together with its item.
    explicit ItemTag(TreeItem i) : item(i) {}
    TreeItem item;
};

class CFolderTree final : public wxTreeCtrl {
public:
    CFolderTree(wxWindow* parent, Browser* owner, bool desktop);
    // Null once the Browser is gone. The parent may keep the window longer, so the event handlers
    // test this before they reach for the model.
    Browser* m_owner;
    IconCache m_icons;
    std::vector<wxTreeItemId> m_ids;  // by model item
    // Set while TreeReset empties and rebuilds the tree, so that selection events raised on the
    // way do not make the model list a folder.
    bool m_resetting = false;

    TreeItem ItemOf(const wxTreeItemId& id) const;
};

class CWizFileList final : public wxListCtrl {
public:
    CWizFileList(wxWindow* parent, Browser* owner, bool desktop);
    Browser* m_owner;
    // Mutable because OnGetItemImage is const but adds an icon to the cache when a row is first
    // drawn.
    mutable IconCache m_icons;
    // How many SetListRedraw(false) calls still wait for their SetListRedraw(true).
    int m_frozen = 0;
    // True while a deferred OnListClick is queued, so that further events of the same click do not
    // queue another.
    bool m_clickPending = false;

private:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;
    void Layout2();
};

// Owns the model but not the two windows, which belong to `parent`; either side may go first. A
// window that dies clears its pointer here, and a dying Browser clears the windows' m_owner. Calls
// from the model therefore test the window pointer, and events from the windows test the owner.
class Browser final : public WizardBrowserWindows, public BrowserWindows {
public:
    Browser(wxWindow* parent, WizardBrowserPage& page, const WizardBrowserSettings& settings)
        : m_tree(new CFolderTree(parent, this, settings.shellInfo)),
          m_list(new CWizFileList(parent, this, settings.shellInfo)),
          m_browser(std::make_unique<FolderBrowser>(*this, page, settings.recorderRoot)) {
        m_tree->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
            e.Skip();
            // Destroy events of child windows travel up to this handler too, so the window is
            // compared before the pointer is cleared.
            if (e.GetWindow() == m_tree) m_tree = nullptr;
        });
        m_list->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
            e.Skip();
            if (e.GetWindow() != m_list) return;
            // The fill's worker reads m_list in WakeForFill, so it is cleared under the lock. The
            // tree's pointer is not touched by the worker and needs none.
            std::lock_guard<std::mutex> hold(m_wakeLock);
            m_list = nullptr;
        });
    }
    // The model must go first: while it waits, a worker may still call WakeForFill, which needs
    // m_list and the lock. Then the windows lose their owner, so that events and deferred calls
    // still to come do nothing.
    ~Browser() override {
        m_browser.reset();  // stops the fill and waits for its workers
        if (m_tree) m_tree->m_owner = nullptr;
        if (m_list) m_list->m_owner = nullptr;
    }

    FolderBrowser& Model() { return *m_browser; }
    CFolderTree* Tree() { return m_tree; }
    CWizFileList* List() { return m_list; }

    // WizardBrowserWindows
    wxWindow* TreeWindow() override { return m_tree; }
    wxWindow* FileListWindow() override { return m_list; }
    void Fill() override {
        wxBusyCursor wait;
        m_browser->Fill();
        // Id 0 is the root. Expanding it raises the expanding event, so the model hears of it just
        // as if the user had opened it.
        if (m_tree && !m_tree->m_ids.empty()) m_tree->Expand(m_tree->m_ids[0]);
    }
    // Appends to `paths` without clearing it, and returns the number added, not the new size.
    int GetSelectedPaths(std::vector<std::string>& paths) override {
        const std::vector<std::string> selected = m_browser->GetSelectedPaths();
        paths.insert(paths.end(), selected.begin(), selected.end());
        return static_cast<int>(selected.size());
    }
    void ClearSelection() override { m_browser->ClearSelection(); }
    std::string SelectedTreePath() override { return m_browser->SelectedTreePath(); }
    void FocusTree() override {
        if (m_tree) m_tree->SetFocus();
    }
    void FocusFileList() override {
        if (m_list) m_list->SetFocus();
    }

    // BrowserWindows
    void TreeReset() override {
        if (!m_tree) return;
        m_tree->m_resetting = true;
        m_tree->DeleteAllItems();
        const int icon = m_tree->m_icons.Computer();
        // The root is taken to be model item 0. The assignment also drops the ids of the old tree,
        // which DeleteAllItems has made invalid.
        m_tree->m_ids.assign(1, m_tree->AddRoot(Shown(kMyComputer), icon, icon, new ItemTag(0)));
        m_tree->SetItemHasChildren(m_tree->m_ids[0], true);
        m_tree->m_resetting = false;
    }
    void TreeItemInserted(TreeItem item) override {
        if (!m_tree) return;
        const FolderTreeModel& model = m_browser->Tree();
        const FolderNode& node = model.Node(item);
        // The parent must have reached the tree first; an item without a parent, or with one that
        // has no id here, is left out.
        if (node.parent < 0 || static_cast<std::size_t>(node.parent) >= m_tree->m_ids.size()) return;
        const wxTreeItemId parent = m_tree->m_ids[static_cast<std::size_t>(node.parent)];
        const int icon = node.isDrive ? m_tree->m_icons.Drive(node.root) : m_tree->m_icons.Folder(false);
        const int open = node.isDrive ? icon : m_tree->m_icons.Folder(true);
        // The model already holds the item, so IndexOf gives its place among its siblings and the
        // tree keeps the model's order.
        const wxTreeItemId id = m_tree->InsertItem(parent, static_cast<std::size_t>(model.IndexOf(item)), Shown(node.text),
                                                   icon, open, new ItemTag(item));
        m_tree->SetItemHasChildren(id, node.hasChildren);
        m_tree->SetItemHasChildren(parent, true);
        // Ids are looked up by model item number. Item 7 arriving at a vector of 5 grows it to 8;
        // the slots passed over hold invalid ids, which SelectTreeItem catches with IsOk.
        if (m_tree->m_ids.size() <= static_cast<std::size_t>(item)) m_tree->m_ids.resize(static_cast<std::size_t>(item) + 1);
        m_tree->m_ids[static_cast<std::size_t>(item)] = id;
    }
    void SelectTreeItem(TreeItem item) override {
        if (!m_tree || item < 0 || static_cast<std::size_t>(item) >= m_tree->m_ids.size()) return;
        const wxTreeItemId id = m_tree->m_ids[static_cast<std::size_t>(item)];
        if (!id.IsOk()) return;
        m_tree->EnsureVisible(id);
        // Selecting raises the selection event, which lists the folder through TreeSelected;
        // expanding then raises its own event, in which the model is asked for the children.
        m_tree->SelectItem(id);
        m_tree->Expand(id);
        m_tree->SetFocus();
    }
    void RowsChanged() override {
        if (!m_list) return;
        const auto& rows = m_browser->Rows();
        // A virtual list is told only the count. The repaint is asked for as well, since a new
        // order or new texts can come with the same count.
        m_list->SetItemCount(static_cast<long>(rows.size()));
        m_list->Refresh();
        wxString seen = wxString::Format("%zu rows", rows.size());
        // At most 50 names go into the description, so that a large folder does not build a huge
        // text. Two rows "a" and "b" give "2 rows: a, b".
        for (std::size_t i = 0; i < rows.size() && i < 50; ++i) seen += (i ? ", " : ": ") + Shown(rows[i].name);
        SetAccessibleDescription(m_list, seen);
    }
    // Calls may nest: off, off, on, on freezes at the first and thaws at the last, with m_frozen
    // going 1, 2, 1, 0. An "on" without an "off" before it is ignored.
    void SetListRedraw(bool on) override {
        if (!m_list) return;
        if (!on && m_list->m_frozen++ == 0) m_list->Freeze();
        if (on && m_list->m_frozen > 0 && --m_list->m_frozen == 0) m_list->Thaw();
    }
    std::vector<int> SelectedRows() const override {
        std::vector<int> out;
        if (!m_list) return out;
        // The search starts at -1, before the first row, and goes on from each hit, which gives
        // the rows in ascending order.
        for (long i = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
             i = m_list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            out.push_back(static_cast<int>(i));
        return out;
    }
    int FocusedRow() const override {
        return m_list ? static_cast<int>(m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED)) : -1;
    }
    int TopRow() const override { return m_list ? static_cast<int>(m_list->GetTopItem()) : 0; }
    void SelectAndFocusRow(int row) override {
        if (m_list) m_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
    void ClearRowSelection() override {
        if (!m_list) return;
        // The selected rows are collected before the first is changed, so the search is not
        // disturbed. The focus is taken away separately, because the focused row need not be a
        // selected one.
        for (int i : SelectedRows()) m_list->SetItemState(i, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        const int focused = FocusedRow();
        if (focused >= 0) m_list->SetItemState(focused, 0, wxLIST_STATE_FOCUSED);
    }
    void WakeForFill() override {
        // Held through CallAfter, so that the list cannot be marked as gone between the test and
        // the queuing. The call itself runs later on the user-interface thread, without the lock.
        std::lock_guard<std::mutex> hold(m_wakeLock);
        if (m_list)
            m_list->CallAfter([list = m_list] {
                // The Browser may have been destroyed while this call was waiting in the queue.
                if (list->m_owner) list->m_owner->Model().OnFillDelivered();
            });
    }

    // The item the tree shows after the user's action.
    void TreeSelected(TreeItem item) {
        wxBusyCursor wait;
        // The model goes first, as the description is read from the path it holds as selected.
        m_browser->OnTreeSelChanged(item);
        SetAccessibleDescription(m_tree, Shown(m_browser->SelectedTreePath()));
    }

private:
    CFolderTree* m_tree;
    CWizFileList* m_list;
    std::mutex m_wakeLock;  // m_list as the fill's worker sees it
    // Declared last, so that the two windows exist before the model is given this object to call.
    std::unique_ptr<FolderBrowser> m_browser;
};

CFolderTree::CFolderTree(wxWindow* parent, Browser* owner, bool desktop)
    : wxTreeCtrl(parent, kIdFolderTree, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE | wxBORDER_SUNKEN | wxTAB_TRAVERSAL),
      m_owner(owner),
      m_icons(desktop) {
    AssignImageList(m_icons.List());
    SetAccessibleName(this, "Folder tree");
    Bind(wxEVT_TREE_ITEM_EXPANDING, [this](wxTreeEvent& e) {
        const TreeItem item = ItemOf(e.GetItem());
        if (!m_owner || item == kNoTreeItem) return;
        wxBusyCursor wait;
        // The model's answer arrives as one TreeItemInserted per child, so painting waits until
        // they are all in.
        Freeze();
        m_owner->Model().OnTreeExpanding(item);
        // A folder that was marked as having subfolders but yields none loses its expand button
        // here.
        if (!ItemHasChildren(e.GetItem()) || GetChildrenCount(e.GetItem(), false) == 0)
            SetItemHasChildren(e.GetItem(), GetChildrenCount(e.GetItem(), false) > 0);
        Thaw();
    });
    Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& e) {
        const TreeItem item = ItemOf(e.GetItem());
        if (m_owner && !m_resetting && item != kNoTreeItem) m_owner->TreeSelected(item);
    });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        if (m_owner) m_owner->Model().OnTreeFocus();
    });
    Bind(wxEVT_TREE_BEGIN_DRAG, [this](wxTreeEvent& e) {
        const TreeItem item = ItemOf(e.GetItem());
        if (!m_owner || item == kNoTreeItem) return;
        Browser* owner = m_owner;
        const BrowserDrag drag = owner->Model().BeginTreeDrag(item);
        const int image = GetItemImage(e.GetItem());
        SetItemDropHighlight(e.GetItem(), true);
        RunDrag(this, drag, image >= 0 ? m_icons.List()->GetIcon(image) : wxNullIcon);
        // The drag runs its own event loop, in which the Browser may go away; the model is touched
        // again only if the owner is still set.
        if (!m_owner) return;
        SetItemDropHighlight(e.GetItem(), false);
        owner->Model().EndDrag(drag);
    });
}

// Gives kNoTreeItem for an invalid id or an item without a tag, which the handlers take as nothing
// to do.
TreeItem CFolderTree::ItemOf(const wxTreeItemId& id) const {
    const auto* tag = id.IsOk() ? dynamic_cast<const ItemTag*>(GetItemData(id)) : nullptr;
    return tag ? tag->item : kNoTreeItem;
}

CWizFileList::CWizFileList(wxWindow* parent, Browser* owner, bool desktop)
    : wxListCtrl(parent, kIdFileList, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN),
      m_owner(owner),
      m_icons(desktop) {
    AssignImageList(m_icons.List(), wxIMAGE_LIST_SMALL);
    InsertColumn(0, kTextName);
    InsertColumn(1, kTextSize);
    SetAccessibleName(this, "File list");
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        Layout2();
    });
    Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
        if (m_owner) m_owner->Model().OnListDoubleClick();
    });
    // A click settles the selection through several events; Add follows
    // once they are all in.
    for (const auto type : {wxEVT_LIST_ITEM_SELECTED, wxEVT_LIST_ITEM_DESELECTED, wxEVT_LIST_ITEM_FOCUSED})
        Bind(type, [this](wxListEvent& e) {
            e.Skip();
            // A click that deselects one row, then selects and focuses another raises three
            // events. Only the first queues a call, so the model hears of one click.
            if (m_clickPending) return;
            m_clickPending = true;
            CallAfter([this] {
                // Cleared before the model runs, so that selection changes made during its
                // handling can queue a call of their own.
                m_clickPending = false;
                if (m_owner) m_owner->Model().OnListClick();
            });
        });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        if (m_owner) m_owner->Model().OnListFocus();
    });
    Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) {
        if (m_owner) m_owner->Model().OnColumnClick(e.GetColumn());
    });
    Bind(wxEVT_LIST_BEGIN_DRAG, [this](wxListEvent&) {
        if (!m_owner) return;
        Browser* owner = m_owner;
        const BrowserDrag drag = owner->Model().BeginListDrag();
        // With no path to drag, neither the drag nor EndDrag takes place, so the selection stays.
        if (drag.block.empty()) return;
        const std::vector<int> rows = owner->SelectedRows();
        // The first selected row lends its icon, which is looked up now if the row has not been
        // drawn yet.
        const int image = rows.empty() ? -1 : OnGetItemImage(rows.front());
        RunDrag(this, drag, image >= 0 ? m_icons.List()->GetIcon(image) : wxNullIcon);
        if (m_owner) owner->Model().EndDrag(drag);
    });
}

// The name gets two thirds of the width and the size the rest less 4 pixels: 300 gives 200 and 96.
// In a very narrow window the second width would fall below zero, so it is held at 0.
void CWizFileList::Layout2() {
    const int width = GetClientSize().GetWidth();
    if (width <= 0) return;
    SetColumnWidth(0, width * 2 / 3);
    SetColumnWidth(1, std::max(0, width - width * 2 / 3 - 4));
}

wxString CWizFileList::OnGetItemText(long item, long column) const {
    if (!m_owner) return {};
    const auto& rows = m_owner->Model().Rows();
    // The control keeps its own count until RowsChanged sets the new one, so it may ask for a row
    // the model has already dropped.
    if (item < 0 || static_cast<std::size_t>(item) >= rows.size()) return {};
    const FileRow& r = rows[static_cast<std::size_t>(item)];
    return column == 0 ? Shown(r.name) : column == 1 ? wxString::FromUTF8(r.sizeText) : wxString();
}

int CWizFileList::OnGetItemImage(long item) const {
    if (!m_owner) return -1;
    auto& rows = m_owner->Model().Rows();
    if (item < 0 || static_cast<std::size_t>(item) >= rows.size()) return -1;
    FileRow& r = rows[static_cast<std::size_t>(item)];
    // A negative icon means not looked up yet. The index found is kept in the model's row and
    // holds for this window's image list only.
    if (r.icon < 0)
        r.icon = r.isDrive ? m_icons.Drive(r.fullPath) : r.isFolder ? m_icons.Folder(false) : m_icons.ForFile(r.name);
    return r.icon;
}

}  // namespace

// The caller owns the returned object, while the windows belong to `parent`. The model keeps a
// reference to `page`, so the page must outlive the result.
std::unique_ptr<WizardBrowserWindows> CreateWizardBrowser(wxWindow* parent, WizardBrowserPage& page,
                                                          const WizardBrowserSettings& settings) {
    return std::make_unique<Browser>(parent, page, settings);
}

}  // namespace orv

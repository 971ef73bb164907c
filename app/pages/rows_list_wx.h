// A report list in virtual mode that shows ListRows and hands the user's
// selection and focus back to them, and a drop target for files from a
// file manager; the project sheet's lists and the wizard's use both.
#pragma once

#include <wx/artprov.h>
#include <wx/dnd.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/pages/list_rows.h"

namespace orv {

struct ColumnDef {
    const char* header;
    int width;
    bool right;
};

class RowsListCtrl final : public wxListCtrl {
public:
    RowsListCtrl(wxWindow* parent, int id, ListRows& rows, std::initializer_list<ColumnDef> columns,
                 long extraStyle = 0)
        : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                     wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_THEME | extraStyle),
          m_rows(rows) {
        int i = 0;
        for (const ColumnDef& c : columns)
            InsertColumn(i++, wxString::FromUTF8(c.header), c.right ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT, c.width);
        m_images.Create(16, 16, false, 4);
        for (const char* art : {wxART_FOLDER, wxART_NORMAL_FILE, wxART_NORMAL_FILE, wxART_CDROM})
            m_images.Add(wxArtProvider::GetBitmap(art, wxART_LIST, wxSize(16, 16)));
        SetImageList(&m_images, wxIMAGE_LIST_SMALL);
        // The rows follow the user's selection as it changes, so that every
        // reader of the rows (commands, drops, paste) sees it.
        for (const auto& type : FollowedEvents()) Bind(type, &RowsListCtrl::OnSelectionChange, this);
    }
    // The list's own windows go in its base's destructor and send selection
    // events then, when the rows (the page's) are gone already.
    ~RowsListCtrl() override {
        for (const auto& type : FollowedEvents()) Unbind(type, &RowsListCtrl::OnSelectionChange, this);
    }

    // The control's selection and focus into the rows.
    void Pull() {
        for (int i = 0; i < m_rows.Count() && i < GetItemCount(); ++i) {
            ListRow& r = m_rows.rows[static_cast<std::size_t>(i)];
            const long state = GetItemState(i, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            r.selected = state & wxLIST_STATE_SELECTED;
            r.focused = state & wxLIST_STATE_FOCUSED;
        }
    }
    // The rows' texts and states onto the control.
    void Push() {
        m_pushing = true;
        SetItemCount(m_rows.Count());
        for (int i = 0; i < m_rows.Count(); ++i) {
            const ListRow& r = m_rows.rows[static_cast<std::size_t>(i)];
            SetItemState(i, (r.selected ? wxLIST_STATE_SELECTED : 0) | (r.focused ? wxLIST_STATE_FOCUSED : 0),
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            if (r.focused) EnsureVisible(i);
        }
        m_pushing = false;
        Refresh();
    }

private:
    // The events by which the rows follow the user's selection.
    static std::array<wxEventTypeTag<wxListEvent>, 3> FollowedEvents() {
        return {wxEVT_LIST_ITEM_SELECTED, wxEVT_LIST_ITEM_DESELECTED, wxEVT_LIST_ITEM_FOCUSED};
    }
    void OnSelectionChange(wxListEvent& e) {
        e.Skip();
        if (!m_pushing) Pull();
    }

    wxString OnGetItemText(long item, long column) const override {
        if (item < 0 || item >= m_rows.Count()) return {};
        const ListRow& r = m_rows.rows[static_cast<std::size_t>(item)];
        return column >= 0 && static_cast<std::size_t>(column) < r.text.size()
                   ? wxString::FromUTF8(r.text[static_cast<std::size_t>(column)])
                   : wxString();
    }
    int OnGetItemImage(long item) const override {
        return item >= 0 && item < m_rows.Count() ? m_rows.rows[static_cast<std::size_t>(item)].image : -1;
    }

    ListRows& m_rows;
    wxImageList m_images;
    bool m_pushing = false;
};

class FileDrop final : public wxFileDropTarget {
public:
    explicit FileDrop(std::function<void(std::vector<std::string>)> fn) : m_fn(std::move(fn)) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<std::string> paths;
        for (const wxString& n : names) paths.emplace_back(n.utf8_str());
        m_fn(std::move(paths));
        return true;
    }

private:
    std::function<void(std::vector<std::string>)> m_fn;
};

}  // namespace orv

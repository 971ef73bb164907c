/*
 * Implements the page logic's control interface over wx windows and gives pages the builders for
 * those windows. Each builder creates a control, registers it under its number in m_controls and
 * binds its event through Guarded. Setters that could raise events hold a Guard on m_updating, and
 * Guarded asks Updating() before it runs a handler, so values written by the logic do not come
 * back as user input. List entries keep their numeric data in m_data, side by side with the
 * strings in the control.
 */
#include "app/pages/page_window_wx.h"

#include <wx/cshelp.h>
#include <wx/menu.h>

#include "app/framework/help_wx.h"
namespace orv {

namespace {
// The page logic keeps its texts in UTF-8; wxString converts at this border in both directions.
wxString Wx(const std::string& s) { return wxString::FromUTF8(s); }
std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }
}  // namespace

wxWindow* WxPageControls::Find(int id) const {
    const auto it = m_windows.find(id);
    // Numbers without a window give null, which the callers take as "do nothing" or answer with a
    // default.
    return it == m_windows.end() ? nullptr : it->second;
}

std::string WxPageControls::GetText(int id) {
    wxWindow* w = Find(id);
    // Text fields and combo boxes answer with their content, other windows with their label. The
    // cast of a null window is null too, so an unknown number ends at the empty string.
    if (auto* t = dynamic_cast<wxTextEntry*>(w)) return Utf8(t->GetValue());
    if (w) return Utf8(w->GetLabel());
    return {};
}

void WxPageControls::SetText(int id, const std::string& text) {
    Guard g(m_updating);
    wxWindow* w = Find(id);
    if (auto* t = dynamic_cast<wxTextEntry*>(w)) {
        // ChangeValue sends no text event, unlike SetValue. Skipping an equal text leaves the
        // user's caret and selection where they are.
        if (t->GetValue() != Wx(text)) t->ChangeValue(Wx(text));
    } else if (w) {
        w->SetLabel(Wx(text));
    }
}

int WxPageControls::GetCheck(int id) {
    auto* c = dynamic_cast<wxCheckBox*>(Find(id));
    return c && c->GetValue() ? 1 : 0;
}

void WxPageControls::SetCheck(int id, int check) {
    Guard g(m_updating);
    if (auto* c = dynamic_cast<wxCheckBox*>(Find(id))) c->SetValue(check != 0);
}

int WxPageControls::GetRadio(int firstId) {
    // A group is found by the number of its first button, and the answer is the position within
    // the group: the second of three buttons gives 1.
    const auto it = m_radios.find(firstId);
    if (it == m_radios.end()) return -1;
    for (std::size_t i = 0; i < it->second.size(); ++i)
        if (it->second[i]->GetValue()) return static_cast<int>(i);
    return -1;
}

void WxPageControls::SetRadio(int firstId, int index) {
    Guard g(m_updating);
    const auto it = m_radios.find(firstId);
    if (it == m_radios.end()) return;
    for (std::size_t i = 0; i < it->second.size(); ++i) it->second[i]->SetValue(static_cast<int>(i) == index);
}

void WxPageControls::LimitText(int id, std::size_t chars) {
    if (auto* t = dynamic_cast<wxTextEntry*>(Find(id))) t->SetMaxLength(static_cast<unsigned long>(chars));
}

void WxPageControls::SetFocus(int id) {
    if (wxWindow* w = Find(id)) w->SetFocus();
}

void WxPageControls::Enable(int id, bool on) {
    if (wxWindow* w = Find(id)) w->Enable(on);
    const auto it = m_radios.find(id);
    // When the number has no window of its own but names a radio group, the whole group is
    // switched at once.
    if (it != m_radios.end() && !Find(id))
        for (wxRadioButton* r : it->second) r->Enable(on);
}

bool WxPageControls::IsEnabled(int id) {
    wxWindow* w = Find(id);
    return w && w->IsEnabled();
}

void WxPageControls::Show(int id, bool on) {
    if (wxWindow* w = Find(id)) {
        w->Show(on);
        // A hidden window takes no room in its sizer, so the parent is laid out again to close or
        // open the gap.
        if (w->GetParent()) w->GetParent()->Layout();
    }
}

void WxPageControls::ResetContent(int id) {
    Guard g(m_updating);
    if (auto* c = dynamic_cast<wxItemContainer*>(Find(id))) c->Clear();
    // Must be emptied together with the control, or later entries would get the data of earlier
    // ones.
    m_data[id].clear();
}

void WxPageControls::AddString(int id, const std::string& text, long data) {
    Guard g(m_updating);
    if (auto* c = dynamic_cast<wxItemContainer*>(Find(id))) {
        // The track list's columns are tab stops; a list box shows them as gaps.
        wxString shown = Wx(text);
        shown.Replace("\t", "    ");
        c->Append(shown);
        // The position in m_data has to equal the position in the control. That holds because
        // entries are appended and the builders below create the boxes without a sort style.
        m_data[id].push_back(data);
    }
}

int WxPageControls::GetCount(int id) {
    auto* c = dynamic_cast<wxItemContainer*>(Find(id));
    return c ? static_cast<int>(c->GetCount()) : 0;
}

std::string WxPageControls::GetLBText(int id, int index) {
    auto* c = dynamic_cast<wxItemContainer*>(Find(id));
    if (!c || index < 0 || index >= static_cast<int>(c->GetCount())) return {};
    return Utf8(c->GetString(static_cast<unsigned>(index)));
}

long WxPageControls::GetItemData(int id, int index) {
    // An unknown number gets an empty vector here, so the answer is 0, the same as for an index
    // out of range.
    const std::vector<long>& d = m_data[id];
    return index >= 0 && index < static_cast<int>(d.size()) ? d[static_cast<std::size_t>(index)] : 0;
}

int WxPageControls::GetCurSel(int id) {
    auto* c = dynamic_cast<wxItemContainerImmutable*>(Find(id));
    return c ? c->GetSelection() : -1;
}

void WxPageControls::SetCurSel(int id, int index) {
    Guard g(m_updating);
    wxWindow* w = Find(id);
    if (auto* box = dynamic_cast<wxComboBox*>(w)) {
        // A combo's selection also sets its text, which the logic keeps.
        const wxString text = box->GetValue();
        // An index out of range, -1 included, leaves the combo's selection alone.
        if (index >= 0 && index < static_cast<int>(box->GetCount())) box->SetSelection(index);
        box->ChangeValue(text);
        return;
    }
    if (auto* c = dynamic_cast<wxItemContainerImmutable*>(w)) {
        // For list boxes and choices an index out of range clears the selection instead;
        // OnLoadLast relies on this when it passes -1.
        if (index >= 0 && index < static_cast<int>(c->GetCount())) c->SetSelection(index);
        else if (auto* l = dynamic_cast<wxListBox*>(w)) l->SetSelection(wxNOT_FOUND);
        else if (auto* ch = dynamic_cast<wxChoice*>(w)) ch->SetSelection(wxNOT_FOUND);
    }
}

// --- pages ---------------------------------------------------------------------

WxPage::WxPage(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    SetExtraStyle(GetExtraStyle() | wxWS_EX_CONTEXTHELP);
    // The controls' numbers are not commands: their update events stop
    // here, so that the frame's command route does not disable them. The
    // page's context menus still ask the route.
    Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) {
        if (wxDynamicCast(e.GetEventObject(), wxMenu)) e.Skip();
    });
    // The help key asks for the focused control, a click on the help
    // button for the one under the pointer; a control without a topic
    // leaves the event to the window, which shows the contents.
    Bind(wxEVT_HELP, [this](wxHelpEvent& e) {
        wxWindow* w = e.GetOrigin() == wxHelpEvent::Origin_Keyboard ? wxDynamicCast(e.GetEventObject(), wxWindow)
                                                                    : wxFindWindowAtPoint(e.GetPosition());
        // With no window under the pointer, the event's own number is looked up.
        const int topic = HelpTopicFor(Help(), w ? w->GetId() : e.GetId());
        if (topic) ShowHelpTopic(static_cast<unsigned>(topic));
        else e.Skip();
    });
}

WxPage::~WxPage() = default;

void WxPage::Guarded(wxEvent& e, const std::function<void()>& fn) {
    // Skipped first, so that wx goes on with its own handling even when the page's handler is
    // empty or held back.
    e.Skip();
    if (fn && !m_controls.Updating()) fn();
}

wxStaticText* WxPage::Label(int id, const char* text) {
    auto* s = new wxStaticText(this, id, wxString::FromUTF8(text));
    // Labels created with wxID_ANY, which is negative, are not registered and cannot be reached by
    // number.
    if (id > 0) m_controls.Add(id, s);
    return s;
}

wxTextCtrl* WxPage::Edit(int id, long style, std::function<void()> onChange) {
    // The parent page owns the control, as with all windows made here, and deletes it. The handler
    // is bound only after construction and is captured by value, since it outlives this call.
    auto* t = new wxTextCtrl(this, id, {}, wxDefaultPosition, wxDefaultSize, style);
    m_controls.Add(id, t);
    t->Bind(wxEVT_TEXT, [this, onChange](wxCommandEvent& e) { Guarded(e, onChange); });
    return t;
}

wxCheckBox* WxPage::Check(int id, const char* text, std::function<void()> onClick) {
    auto* c = new wxCheckBox(this, id, wxString::FromUTF8(text));
    m_controls.Add(id, c);
    c->Bind(wxEVT_CHECKBOX, [this, onClick](wxCommandEvent& e) { Guarded(e, onClick); });
    return c;
}

wxButton* WxPage::Button(int id, const char* text, std::function<void()> onClick) {
    auto* b = new wxButton(this, id, wxString::FromUTF8(text));
    m_controls.Add(id, b);
    b->Bind(wxEVT_BUTTON, [this, onClick](wxCommandEvent& e) { Guarded(e, onClick); });
    return b;
}

wxChoice* WxPage::DropList(int id, std::function<void()> onSelect) {
    auto* c = new wxChoice(this, id);
    m_controls.Add(id, c);
    c->Bind(wxEVT_CHOICE, [this, onSelect](wxCommandEvent& e) { Guarded(e, onSelect); });
    return c;
}

wxComboBox* WxPage::Combo(int id, std::function<void()> onEdit, std::function<void()> onSelect) {
    auto* c = new wxComboBox(this, id);
    m_controls.Add(id, c);
    // Typing and picking an entry have separate handlers, so a page can react to each in its own
    // way.
    c->Bind(wxEVT_TEXT, [this, onEdit](wxCommandEvent& e) { Guarded(e, onEdit); });
    c->Bind(wxEVT_COMBOBOX, [this, onSelect](wxCommandEvent& e) { Guarded(e, onSelect); });
    return c;
}

wxListBox* WxPage::List(int id, std::function<void()> onSelect) {
    auto* l = new wxListBox(this, id);
    m_controls.Add(id, l);
    l->Bind(wxEVT_LISTBOX, [this, onSelect](wxCommandEvent& e) { Guarded(e, onSelect); });
    return l;
}

std::vector<wxRadioButton*> WxPage::Radios(std::initializer_list<std::pair<int, const char*>> buttons,
                                           std::function<void()> onClick) {
    std::vector<wxRadioButton*> out;
    for (const auto& [id, text] : buttons) {
        // wxRB_GROUP on the first button alone starts a new group; the buttons after it join that
        // group and exclude each other.
        auto* r = new wxRadioButton(this, id, wxString::FromUTF8(text), wxDefaultPosition, wxDefaultSize,
                                    out.empty() ? wxRB_GROUP : 0);
        r->Bind(wxEVT_RADIOBUTTON, [this, onClick](wxCommandEvent& e) { Guarded(e, onClick); });
        out.push_back(r);
    }
    // The list must not be empty, as its first number becomes the key that GetRadio and SetRadio
    // look up.
    m_controls.AddRadioGroup(buttons.begin()->first, out);
    return out;
}

void WxPage::OnKillFocus(wxWindow* w, std::function<void()> fn) {
    w->Bind(wxEVT_KILL_FOCUS, [this, fn](wxFocusEvent& e) {
        // wx needs focus events passed on for the control's native handling.
        e.Skip();
        // After the focus has moved, as the original's message came.
        CallAfter([this, fn] {
            // Tested when the delayed call runs, not when the focus leaves. Unlike in Guarded, fn
            // is not tested for being empty, so callers must pass a real function.
            if (!m_controls.Updating()) fn();
        });
    });
}

wxFlexGridSizer* WxPage::Grid() {
    // Two columns, with gaps of 6 between rows and 10 between columns. Spare width goes to the
    // second column.
    auto* g = new wxFlexGridSizer(2, 6, 10);
    g->AddGrowableCol(1, 1);
    return g;
}


}  // namespace orv

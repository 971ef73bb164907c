// The window side of the project sheet's pages: a page panel whose
// controls carry the numbers the pages' logic uses, reached through
// PageControls, and small helpers that build the controls.
#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/button.h>

#include <functional>
#include <map>
#include <span>
#include <vector>

#include "app/pages/page_controls.h"

namespace orv {

class WxPageControls : public PageControls {
public:
    void Add(int id, wxWindow* w) { m_windows[id] = w; }
    void AddRadioGroup(int firstId, std::vector<wxRadioButton*> buttons) { m_radios[firstId] = std::move(buttons); }
    wxWindow* Find(int id) const;
    // While the logic sets values, the controls' change events are not
    // handed back to it.
    bool Updating() const { return m_updating > 0; }

    std::string GetText(int id) override;
    void SetText(int id, const std::string& text) override;
    int GetCheck(int id) override;
    void SetCheck(int id, int check) override;
    int GetRadio(int firstId) override;
    void SetRadio(int firstId, int index) override;
    void LimitText(int id, std::size_t chars) override;
    void SetFocus(int id) override;
    void Enable(int id, bool on) override;
    bool IsEnabled(int id) override;
    void Show(int id, bool on) override;
    void ResetContent(int id) override;
    void AddString(int id, const std::string& text, long data) override;
    int GetCount(int id) override;
    std::string GetLBText(int id, int index) override;
    long GetItemData(int id, int index) override;
    int GetCurSel(int id) override;
    void SetCurSel(int id, int index) override;

private:
    struct Guard {
        int& n;
        explicit Guard(int& c) : n(++c) {}
        ~Guard() { --n; }
    };
    std::map<int, wxWindow*> m_windows;
    std::map<int, std::vector<wxRadioButton*>> m_radios;
    std::map<int, std::vector<long>> m_data;
    int m_updating = 0;
};

// A page of the sheet. Builders put each control under its number into the
// page's controls; the handlers given are not called while the logic sets
// values.
class WxPage : public wxPanel {
public:
    explicit WxPage(wxWindow* parent);
    ~WxPage() override;

    virtual void OnSetActive() {}
    // A new recorder was chosen.
    virtual void OnRecorderChanged() {}
    virtual std::span<const HelpEntry> Help() const = 0;

    WxPageControls m_controls;

protected:
    wxStaticText* Label(int id, const char* text);
    wxTextCtrl* Edit(int id, long style = 0, std::function<void()> onChange = {});
    wxCheckBox* Check(int id, const char* text, std::function<void()> onClick);
    wxButton* Button(int id, const char* text, std::function<void()> onClick);
    wxChoice* DropList(int id, std::function<void()> onSelect);
    wxComboBox* Combo(int id, std::function<void()> onEdit, std::function<void()> onSelect);
    wxListBox* List(int id, std::function<void()> onSelect);
    std::vector<wxRadioButton*> Radios(std::initializer_list<std::pair<int, const char*>> buttons,
                                       std::function<void()> onClick);
    void OnKillFocus(wxWindow* w, std::function<void()> fn);
    // Labelled rows of a two-column grid.
    wxFlexGridSizer* Grid();
    // The label first, so that it comes before its control in the tab
    // order and to assistive tools.
    template <class MakeControl>
    void Row(wxFlexGridSizer* grid, int labelId, const char* label, MakeControl make) {
        grid->Add(Label(labelId, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(make(), 1, wxEXPAND);
    }

private:
    void Guarded(wxEvent& e, const std::function<void()>& fn);
};

}  // namespace orv

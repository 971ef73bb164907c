// Page controls as a map of plain values, for driving the pages' logic
// without a display. A text control honours its length limit as an edit
// control does.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/pages/page_controls.h"

namespace orv::test {

// Setting a value here does not call the page back, so a test changes the control and then calls
// the page's handler itself. Looking up an id creates its entry, so an untouched control reads as
// empty, enabled and shown.
class FakePageControls : public PageControls {
public:
    struct Control {
        std::string text;
        int check = 0;
        bool enabled = true;
        bool shown = true;
        // 0 means no limit.
        std::size_t limit = 0;
        std::vector<std::pair<std::string, long>> entries;
        // -1 means nothing is selected.
        int sel = -1;
    };
    std::map<int, Control> c;
    std::map<int, int> radio;  // first id -> checked index
    // Keeps every call in order, not just the last one.
    std::vector<int> focusCalls;

    std::string GetText(int id) override { return c[id].text; }
    void SetText(int id, const std::string& text) override {
        Control& k = c[id];
        // With a limit of 3, "abcd" is stored as "abc".
        k.text = k.limit && text.size() > k.limit ? text.substr(0, k.limit) : text;
    }
    // What the user types: the edit control cuts at its limit.
    void Type(int id, const std::string& text) { SetText(id, text); }
    int GetCheck(int id) override { return c[id].check; }
    void SetCheck(int id, int check) override { c[id].check = check; }
    // A group that was never set gives -1; testing with count first avoids creating an entry that
    // would read as 0.
    int GetRadio(int firstId) override { return radio.count(firstId) ? radio[firstId] : -1; }
    void SetRadio(int firstId, int index) override { radio[firstId] = index; }
    // Applies to later SetText calls only; text already stored is not shortened.
    void LimitText(int id, std::size_t chars) override { c[id].limit = chars; }
    void SetFocus(int id) override { focusCalls.push_back(id); }
    void Enable(int id, bool on) override { c[id].enabled = on; }
    bool IsEnabled(int id) override { return c[id].enabled; }
    void Show(int id, bool on) override { c[id].shown = on; }
    void ResetContent(int id) override {
        c[id].entries.clear();
        // The old index would point into entries that are gone.
        c[id].sel = -1;
    }
    void AddString(int id, const std::string& text, long data) override { c[id].entries.emplace_back(text, data); }
    int GetCount(int id) override { return static_cast<int>(c[id].entries.size()); }
    std::string GetLBText(int id, int index) override {
        return index >= 0 && index < GetCount(id) ? c[id].entries[static_cast<std::size_t>(index)].first : "";
    }
    long GetItemData(int id, int index) override {
        return index >= 0 && index < GetCount(id) ? c[id].entries[static_cast<std::size_t>(index)].second : 0;
    }
    int GetCurSel(int id) override { return c[id].sel; }
    // An index past the last entry clears the selection, and -1 passes through unchanged.
    void SetCurSel(int id, int index) override { c[id].sel = index < GetCount(id) ? index : -1; }

    std::vector<std::string> Entries(int id) {
        std::vector<std::string> out;
        for (auto& e : c[id].entries) out.push_back(e.first);
        return out;
    }
    // Gives "" when nothing is selected, since GetLBText checks the index.
    std::string Selected(int id) { return GetLBText(id, c[id].sel); }
};

}  // namespace orv::test

// The controls of a property page as its toolkit-free logic sees them: the
// data exchange's texts, checks and radio groups, plus enabling, showing
// and the entries of list and combo boxes. The page windows implement it
// over their wx controls; tests use a map of fake controls.
//
// Also the per-page table of context help (control id to help topic).
#pragma once

#include <span>
#include <string>

#include "app/framework/ddx.h"

namespace orv {

class PageControls : public DialogControls {
public:
    virtual void Enable(int id, bool on) = 0;
    virtual bool IsEnabled(int id) = 0;
    virtual void Show(int id, bool on) = 0;
    // List boxes, drop-down lists and combo boxes.
    virtual void ResetContent(int id) = 0;
    virtual void AddString(int id, const std::string& text, long data = 0) = 0;
    virtual int GetCount(int id) = 0;
    virtual std::string GetLBText(int id, int index) = 0;
    virtual long GetItemData(int id, int index) = 0;
    virtual int GetCurSel(int id) = 0;
    virtual void SetCurSel(int id, int index) = 0;  // -1: no selection
};

struct HelpEntry {
    int control;
    int topic;
};

// Help topic of a control, 0 when the table has none.
inline int HelpTopicFor(std::span<const HelpEntry> table, int control) {
    for (const HelpEntry& e : table)
        if (e.control == control) return e.topic;
    return 0;
}

}  // namespace orv

// Page flow of a property sheet in wizard mode: which page Back and Next
// lead to, given what the current page answers, and which of the Back,
// Next and Finish buttons the page asked for.
//
// A page answers Back or Next with -1 (stay), 0 (the neighbouring page: for
// Back the page shown before this one) or a page's identifier (go there).
#pragma once

#include <vector>

namespace orv {

inline constexpr int PSWIZB_BACK = 0x1;
inline constexpr int PSWIZB_NEXT = 0x2;
inline constexpr int PSWIZB_FINISH = 0x4;
inline constexpr int PSWIZB_DISABLEDFINISH = 0x8;

class WizardNavigator {
public:
    // Identifiers of the pages in order.
    explicit WizardNavigator(std::vector<int> pageIds) : m_pageIds(std::move(pageIds)) {}

    int Current() const { return m_current; }
    int PageCount() const { return static_cast<int>(m_pageIds.size()); }
    // The page to show after Next or Back with the page's answer; -1 none.
    int NextTarget(int answer) const;
    int BackTarget(int answer) const;
    // Moves; false when the answer keeps the page.
    bool Next(int answer);
    bool Back(int answer);
    bool SetActivePage(int index);

    // What SetWizardButtons asked for.
    void SetButtons(int flags) { m_buttons = flags; }
    bool BackEnabled() const { return m_buttons & PSWIZB_BACK; }
    bool NextEnabled() const { return m_buttons & PSWIZB_NEXT; }
    // The Next button turns into Finish.
    bool ShowsFinish() const { return m_buttons & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH); }
    bool FinishEnabled() const { return m_buttons & PSWIZB_FINISH; }

private:
    int IndexOfId(int id) const;

    std::vector<int> m_pageIds;
    std::vector<int> m_history;
    int m_current = 0;
    int m_buttons = PSWIZB_NEXT;
};

}  // namespace orv

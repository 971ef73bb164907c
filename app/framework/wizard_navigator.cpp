/*
 * Tracks the current page and a history of the pages left through Next. Next and Back first turn
 * the page's answer into a target index and change nothing when it is negative, which includes an
 * unknown identifier. SetActivePage moves without touching the history.
 */
#include "app/framework/wizard_navigator.h"

namespace orv {

int WizardNavigator::IndexOfId(int id) const {
    for (int i = 0; i < PageCount(); ++i)
        if (m_pageIds[static_cast<std::size_t>(i)] == id) return i;
    return -1;
}

int WizardNavigator::NextTarget(int answer) const {
    if (answer == -1) return -1;
    if (answer == 0) return m_current + 1 < PageCount() ? m_current + 1 : -1;
    return IndexOfId(answer);
}

int WizardNavigator::BackTarget(int answer) const {
    if (answer == -1) return -1;
    if (answer == 0) {
        // After a jump from page 0 to page 3, Back returns to 0, not to 2.
        if (!m_history.empty()) return m_history.back();
        return m_current > 0 ? m_current - 1 : -1;
    }
    return IndexOfId(answer);
}

bool WizardNavigator::Next(int answer) {
    const int target = NextTarget(answer);
    if (target < 0) return false;
    m_history.push_back(m_current);
    m_current = target;
    return true;
}

bool WizardNavigator::Back(int answer) {
    const int target = BackTarget(answer);
    if (target < 0) return false;
    // Going back forgets the pages that led past the target.
    while (!m_history.empty() && m_history.back() != target) m_history.pop_back();
    // With history 0, 2 and target 0, the loop drops 2 and this drops 0. A target that is not in
    // the history empties it.
    if (!m_history.empty()) m_history.pop_back();
    m_current = target;
    return true;
}

bool WizardNavigator::SetActivePage(int index) {
    if (index < 0 || index >= PageCount()) return false;
    m_current = index;
    return true;
}

}  // namespace orv

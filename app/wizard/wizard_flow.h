// The wizard sheet's run over its pages, toolkit-free: which page shows,
// the pages' steps in the framework's order (made, first shown, shown),
// Back, Next and Finish with the pages' answers, and how the run ended.
// The window shows the current page and its buttons; tests press them.
#pragma once

#include <vector>

#include "app/framework/wizard_navigator.h"
#include "app/wizard/wizard_pages.h"

namespace orv {

enum class WizardEnd { Running, Finished, Cancelled };

class WizardFlow {
public:
    explicit WizardFlow(std::vector<CWizardPage*> pages);

    // Shows the first page.
    void Start();
    // The buttons; false when the page stays (or the run has ended).
    bool Next();
    bool Back();
    bool Finish();
    void Cancel() { m_end = WizardEnd::Cancelled; }

    WizardEnd End() const { return m_end; }
    CWizardPage& Current() { return *m_pages[static_cast<std::size_t>(m_nav.Current())]; }
    int CurrentId() const { return m_ids[static_cast<std::size_t>(m_nav.Current())]; }
    WizardNavigator& Navigator() { return m_nav; }
    bool Created(int index) const { return m_created[static_cast<std::size_t>(index)]; }

private:
    void Activate();
    std::vector<CWizardPage*> m_pages;
    std::vector<int> m_ids;
    std::vector<bool> m_created;
    WizardNavigator m_nav;
    WizardEnd m_end = WizardEnd::Running;
};

}  // namespace orv

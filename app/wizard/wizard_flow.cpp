/*
 * Moves the wizard from page to page and records how the run ended. Next and Back ask the current
 * page for an answer, WizardNavigator turns it into a page, and Activate shows that page. Once
 * m_end leaves Running, the buttons do nothing.
 */
#include "app/wizard/wizard_flow.h"

namespace orv {
namespace {

std::vector<int> IdsOf(const std::vector<CWizardPage*>& pages) {
    std::vector<int> ids;
    for (const CWizardPage* p : pages) ids.push_back(p->DialogId());
    return ids;
}

}  // namespace

// Members initialise in the header's order, so m_ids and m_created read m_pages, not the
// moved-from argument.
WizardFlow::WizardFlow(std::vector<CWizardPage*> pages)
    : m_pages(std::move(pages)), m_ids(IdsOf(m_pages)), m_created(m_pages.size(), false), m_nav(m_ids) {}

void WizardFlow::Start() {
    m_nav.SetActivePage(0);
    Activate();
}

void WizardFlow::Activate() {
    const auto index = static_cast<std::size_t>(m_nav.Current());
    CWizardPage& page = *m_pages[index];
    // Creation and first showing happen once for each page; a return visit runs OnSetActive alone.
    if (!m_created[index]) {
        m_created[index] = true;
        page.OnCreate();
        page.OnInitDialog();
    }
    page.OnSetActive();
}

bool WizardFlow::Next() {
    if (m_end != WizardEnd::Running || !m_nav.NextEnabled()) return false;
    const int answer = Current().OnWizardNext();
    // The page may have ended the run (a Cancel pressed for the user).
    if (m_end != WizardEnd::Running || !m_nav.Next(answer)) return false;
    Activate();
    return true;
}

bool WizardFlow::Back() {
    if (m_end != WizardEnd::Running || !m_nav.BackEnabled()) return false;
    const int answer = Current().OnWizardBack();
    if (m_end != WizardEnd::Running || !m_nav.Back(answer)) return false;
    Activate();
    return true;
}

bool WizardFlow::Finish() {
    if (m_end != WizardEnd::Running || !m_nav.FinishEnabled()) return false;
    // The page can end the run from inside this call, and Finished must not overwrite that.
    if (!Current().OnWizardFinish() || m_end != WizardEnd::Running) return false;
    m_end = WizardEnd::Finished;
    return true;
}

}  // namespace orv

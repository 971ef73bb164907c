// The wizard's data page (page 2): the folder browser on the left, the
// chosen items (CWizListView) on the right, the Add and Remove buttons and
// the totals; leaving it forward runs the source speed test that fixes the
// writing speed of the data CD.
//
// The chosen list mirrors the sheet's data items: one row per item in the
// same order, then the end row for the trailing placeholder. Every change
// is made to the sheet's list first. Paths are held at any length; an item
// whose place on the CD would be longer than the image can hold is
// refused, as are paths that do not exist. Toolkit-free: the browser comes
// in through WizardBrowser, the window through WizDataPageWindow.
#pragma once

#include <string>
#include <vector>

#include "app/pages/list_rows.h"
#include "app/wizard/wizard_browser_iface.h"
#include "app/wizard/wizard_pages.h"

namespace orv {

enum WizardDataControls : int {
    IDC_WIZ_CHOSEN_LIST = 7969,
    IDC_WIZ_ADD = 1095,
    IDC_WIZ_REMOVE = 1096,
    IDC_WIZ_TOTAL_SIZE = 1121,
    IDC_WIZ_TOTAL_DIRS = 1122,
    IDC_WIZ_TOTAL_FILES = 1123,
};

inline constexpr unsigned kStrNetworkItems = 372;
inline constexpr unsigned kStrSpeedTestRunning = 378;

// What the page's logic asks of its window.
class WizDataPageWindow {
public:
    virtual ~WizDataPageWindow() = default;
    // The chosen list's rows changed: show them again.
    virtual void RowsChanged() = 0;
    virtual void FocusChosenList() = 0;
};

class CWizListView {
public:
    CWizListView(COrvWiz& sheet, WizDataPageWindow& window) : m_sheet(sheet), m_window(window) {}

    ListRows m_rows{1};

    // Completes the sheet's item at `index` (kind, size, destination) and
    // inserts its row there.
    void AddItem(std::size_t index);
    void RefreshTotals(bool recount, PageControls& c);
    int FindRow(const std::string& text) const;
    int GetFocusedRow() const { return m_rows.FocusedRow(); }
    // Whether a row other than the end row is selected.
    bool ItemRowSelected() const;
    // The bytes of the chosen items at the last totals.
    std::uint64_t m_totalBytes = 0;

private:
    COrvWiz& m_sheet;
    WizDataPageWindow& m_window;
};

class COrvWizPage2 : public CWizardPage, public WizardBrowserPage {
public:
    COrvWizPage2(COrvWiz& sheet, PageControls& c, WizDataPageWindow& window)
        : CWizardPage(sheet, c, kIddWizPage2), m_list(sheet, window), m_window(window) {}

    // The folder browser; none takes items by drop only.
    void SetBrowser(WizardBrowser* browser) { m_pBrowser = browser; }

    void OnCreate() override;
    void OnInitDialog() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    int OnWizardBack() override { return kIddWizPage1; }
    void OnCommand(int id) override;

    void OnAdd();
    void OnRemove();
    void OnDropFiles(const std::vector<std::string>& paths);
    // The chosen list: Delete pressed, focus gained, a click or key that
    // may have changed its selection.
    void OnChosenListKeyDelete(bool ctrl);
    void OnChosenListFocus();
    void UpdateRemoveButton();

    // WizardBrowserPage
    void EnableAdd(bool on) override { m_c.Enable(IDC_WIZ_ADD, on); }
    void EnableRemove(bool on) override { m_c.Enable(IDC_WIZ_REMOVE, on); }
    void SetFocusSide(int side) override { m_nFocusSide = side; }
    void SetTreePattern(const std::string& path) override { m_pattern = {path}; }

    CWizListView m_list;
    std::vector<std::string> m_pattern;  // the paths Add will take
    int m_nFocusSide = kFocusSideTree;
    bool m_bChanged = false;

private:
    // Adds a new item for the path before `at`; false when it is refused.
    bool AddPath(const std::string& source, std::size_t at);
    void OfferNextForRows();

    WizDataPageWindow& m_window;
    WizardBrowser* m_pBrowser = nullptr;
};

}  // namespace orv

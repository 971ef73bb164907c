// The folder browser's windows as the data page's window makes them: the
// tree and the file list, children of the page, which the page places on
// its frames.
//
// CreateWizardBrowser is defined by the folder browser's window code,
// which the program links in as objects (its *_wx.cpp files). The page
// holds a weak reference to it, so that a program built without the
// browser still runs: its data page then takes items by drop only.
#pragma once

#include <memory>

#include "app/wizard/wizard_browser_iface.h"

class wxWindow;

namespace orv {

class WizardBrowserWindows : public WizardBrowser {
public:
    virtual wxWindow* TreeWindow() = 0;
    virtual wxWindow* FileListWindow() = 0;
};

std::unique_ptr<WizardBrowserWindows> CreateWizardBrowser(wxWindow* parent, WizardBrowserPage& page,
                                                          const WizardBrowserSettings& settings)
    __attribute__((weak));

}  // namespace orv

// The common part of the project sheet's pages: data exchange over the
// page's controls and the page's help table.
#pragma once

#include <span>

#include "app/pages/page_controls.h"

namespace orv {

class CPropertyPageLogic {
public:
    explicit CPropertyPageLogic(PageControls& controls) : m_c(controls) {}
    virtual ~CPropertyPageLogic() = default;

    // False when a check failed while taking the values.
    bool UpdateData(bool saveAndValidate) {
        CDataExchange dx(m_c, saveAndValidate);
        DoDataExchange(dx);
        return !dx.m_bFailed;
    }
    virtual std::span<const HelpEntry> HelpTable() const = 0;

protected:
    virtual void DoDataExchange(CDataExchange& dx) = 0;
    PageControls& m_c;
};

}  // namespace orv

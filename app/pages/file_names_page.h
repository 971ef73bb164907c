// The File Names page: the project's file-name mode and its exclude list.
// A bad exclude line is reported when the edit loses the focus; every edit
// asks the Data Track page to recount at its next activation.
#pragma once

#include <span>
#include <string>

#include "app/pages/page_base.h"

namespace orv {

class COrvProDoc;

inline constexpr unsigned kStrExcludeError = 262;

class CFileNamesPage : public CPropertyPageLogic {
public:
    static constexpr int kFirstMode = 1036, kExclude = 1014;

    CFileNamesPage(PageControls& controls, COrvProDoc& doc) : CPropertyPageLogic(controls), m_doc(doc) {}

    void OnInitDialog();
    void OnModeClicked();
    void OnExcludeChanged();
    void OnExcludeKillFocus();
    std::span<const HelpEntry> HelpTable() const override;

    std::string m_strExclude;
    int m_nMode = -1;

protected:
    void DoDataExchange(CDataExchange& dx) override;

private:
    COrvProDoc& m_doc;
};

}  // namespace orv

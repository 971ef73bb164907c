// The project sheet: a notebook of the pages the project's CD type needs,
// filling the main view. It gives the application its two lists for the
// list commands and takes files dropped anywhere on it.
#pragma once

#include <wx/notebook.h>

#include <string>
#include <vector>

#include "app/shell/app_list_commands.h"

namespace orv {

class COrvProDoc;
class DataListControl;
class AudioListControl;
class WxPage;
class WxListPage;

class CProjectSheet final : public wxNotebook, public ProjectLists {
public:
    CProjectSheet(wxWindow* parent, COrvProDoc& doc);
    ~CProjectSheet() override;

    // ProjectLists
    CommandList* DataList() override;
    CommandList* AudioList() override;

    DataListControl* DataListCtrl();
    AudioListControl* AudioListCtrl();
    void HandleDrop(const std::vector<std::string>& paths);
    // The speeds of the General page follow a newly chosen recorder.
    void OnRecorderChanged();

private:
    COrvProDoc& m_doc;
    std::vector<WxPage*> m_pages;
    WxListPage* m_dataPage = nullptr;
    WxListPage* m_audioPage = nullptr;
};

}  // namespace orv

// The page windows of the project sheet, one factory per page. Each page
// window owns its toolkit-free logic and hands the user's actions to it.
#pragma once

#include "app/pages/page_window_wx.h"

namespace orv {

class COrvProDoc;
class CListView;
class CListAudio;

WxPage* CreateGeneralPage(wxWindow* parent, COrvProDoc& doc);
WxPage* CreateFileNamesPage(wxWindow* parent, COrvProDoc& doc);
WxPage* CreateVolumeInfoPage(wxWindow* parent, COrvProDoc& doc);
WxPage* CreateImageFilePage(wxWindow* parent, COrvProDoc& doc);
WxPage* CreateLoadContentsPage(wxWindow* parent, COrvProDoc& doc);

// The two list pages also give their lists to the sheet.
class WxListPage : public WxPage {
public:
    using WxPage::WxPage;
    virtual CListView* DataList() { return nullptr; }
    virtual CListAudio* AudioList() { return nullptr; }
};
WxListPage* CreateDataTrackPage(wxWindow* parent, COrvProDoc& doc);
WxListPage* CreateAudioTracksPage(wxWindow* parent, COrvProDoc& doc);

}  // namespace orv

// The Disc Copy page window of the project sheet.
#pragma once

#include "app/pages/page_window_wx.h"

namespace orv {

class COrvProDoc;

WxPage* CreateDiscCopyPage(wxWindow* parent, COrvProDoc& doc);

}  // namespace orv

// The main frame with its menu, toolbar and status bar, and the main view
// inside it, which paints the gradient and hosts the welcome box while no
// project is open.
#pragma once

#include <functional>

#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>

#include "app/framework/frame_wnd_wx.h"
#include "app/shell/app_document.h"

namespace orv {

class CWelcomeDlg;
class CProjectSheet;

class COrvProView : public wxWindow, public CCmdTarget, public ProjectViewHooks {
public:
    explicit COrvProView(wxWindow* parent);

    // ProjectViewHooks: the project sheet of the pages.
    bool DestroyProjectSheet() override;
    DataListControl* SheetDataList() override;
    AudioListControl* SheetAudioList() override;
    CProjectSheet* Sheet() { return m_pSheet; }
    void UpdateAllViews() override { Refresh(); }
    void BeginWaitCursor() override { wxBeginBusyCursor(); }
    void EndWaitCursor() override { wxEndBusyCursor(); }

private:
    void OnPaint(wxPaintEvent& event);
    void UpdateWelcome();
    bool m_welcomePending = false;
    CProjectSheet* m_pSheet = nullptr;
};

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    COrvProView* View() { return m_view; }
    void SetRecorderPane(const wxString& text);
    void RebuildRecentFiles();

private:
    void BuildMenus();
    void BuildToolbar();
    void StorePosition();

    COrvProView* m_view = nullptr;
    wxToolBar* m_toolbar = nullptr;
    wxStatusBar* m_status = nullptr;
    wxMenu* m_fileMenu = nullptr;
    size_t m_recentPos = 0;
    size_t m_recentShown = 0;
};

}  // namespace orv

/*
 * Builds the notebook of pages that the project's CD type calls for and passes sheet-wide events
 * on to them. The constructor creates the windows in the order given by PagesForCdType and keeps
 * them in m_pages, whose indexes match the tabs, so a tab number picks the page to notify. The
 * data and audio pages are also kept apart for the list accessors and may each be null. Files
 * dropped on a page reach HandleDrop, which picks the target by CD type and gives the paths to the
 * document.
 */
#include "app/pages/project_sheet_wx.h"

#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <cstring>
#include <memory>

#include "app/framework/frame_wnd_wx.h"
#include "app/pages/audio_tracks_page.h"
#include "app/pages/data_track_page.h"
#include "app/pages/disc_copy_page_wx.h"
#include "app/pages/page_windows_wx.h"
#include "app/pages/sheet_layout.h"
#include "app/res/menus.h"
#include "app/shell/app.h"
#include "app/shell/project_document.h"
#include "app/sleeve/sleeve_page_wx.h"

namespace orv {

namespace {

const char* TitleOf(PageKind k) {
    switch (k) {
    case PageKind::Sleeve: return "Sleeve";
    case PageKind::General: return "General";
    case PageKind::FileNames: return "File Names";
    case PageKind::ImageFile: return "Image File";
    case PageKind::VolumeInfo: return "Volume Info";
    case PageKind::DataTrack: return "Data Track";
    case PageKind::LoadContents: return "Load Contents";
    case PageKind::AudioTracks: return "Audio Tracks";
    case PageKind::DiscCopy: return "Disc Copy";
    }
    // Reached only by a value outside the enum, since the switch has no default.
    return "";
}

class SheetFileDrop final : public wxFileDropTarget {
public:
    explicit SheetFileDrop(CProjectSheet& sheet) : m_sheet(sheet) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<std::string> paths;
        for (const wxString& n : names) paths.emplace_back(n.utf8_str());
        m_sheet.HandleDrop(paths);
        return true;
    }

private:
    CProjectSheet& m_sheet;
};

}  // namespace

CProjectSheet::CProjectSheet(wxWindow* parent, COrvProDoc& doc)
    : wxNotebook(parent, wxID_ANY, wxDefaultPosition, parent->GetClientSize()), m_doc(doc) {
    SetName("Project sheet");
    const SheetLayout layout = PagesForCdType(doc.m_cdType, doc.m_bLoadContentsPage != 0);
    // Cleared before the loop, so the Disc Copy page is created with the flag already at 0.
    if (doc.m_cdType == kCdTypeCopy) theApp.m_bCopySourceSet = 0;
    for (PageKind kind : layout.pages) {
        WxPage* page = nullptr;
        switch (kind) {
        case PageKind::Sleeve: page = CreateSleevePage(this, doc); break;
        case PageKind::General: page = CreateGeneralPage(this, doc); break;
        case PageKind::FileNames: page = CreateFileNamesPage(this, doc); break;
        case PageKind::ImageFile: page = CreateImageFilePage(this, doc); break;
        case PageKind::VolumeInfo: page = CreateVolumeInfoPage(this, doc); break;
        case PageKind::DataTrack: page = m_dataPage = CreateDataTrackPage(this, doc); break;
        case PageKind::LoadContents: page = CreateLoadContentsPage(this, doc); break;
        case PageKind::AudioTracks: page = m_audioPage = CreateAudioTracksPage(this, doc); break;
        case PageKind::DiscCopy: page = CreateDiscCopyPage(this, doc); break;
        }
        // Skipped in both m_pages and the notebook, which keeps their indexes equal.
        if (!page) continue;
        m_pages.push_back(page);
        // The window takes ownership of its drop target, so each page needs one of its own.
        page->SetDropTarget(new SheetFileDrop(*this));
        AddPage(page, TitleOf(kind));
    }
    // Bound after the pages are added, so a selection change during AddPage does not activate a
    // page early.
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
        e.Skip();
        const int sel = e.GetSelection();
        if (sel >= 0 && sel < static_cast<int>(m_pages.size())) m_pages[static_cast<std::size_t>(sel)]->OnSetActive();
    });
    // Ctrl+Tab and Ctrl+Page Down go to the next page, with Shift or Page Up
    // to the one before, wherever the focus is on the sheet.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        if (e.GetModifiers() & wxMOD_CONTROL) {
            if (key == WXK_TAB || key == WXK_PAGEDOWN || key == WXK_PAGEUP) {
                // Shift matters only with Tab; Page Down goes forward either way. Returning
                // without Skip keeps the key from the focused control.
                AdvanceSelection(key == WXK_PAGEDOWN || (key == WXK_TAB && !e.ShiftDown()));
                return;
            }
        }
        e.Skip();
    });
    theApp.SetProjectLists(this);
    if (layout.active >= 0 && layout.active < static_cast<int>(m_pages.size())) {
        // ChangeSelection sends no page-changed event, unlike SetSelection, so OnSetActive has to
        // be called by hand for the first page.
        ChangeSelection(static_cast<std::size_t>(layout.active));
        m_pages[static_cast<std::size_t>(layout.active)]->OnSetActive();
    }
}

// The pages are destroyed later, in the base's destructor, so the application must let go of the
// lists here.
CProjectSheet::~CProjectSheet() { theApp.SetProjectLists(nullptr); }

CommandList* CProjectSheet::DataList() { return m_dataPage ? m_dataPage->DataList() : nullptr; }
CommandList* CProjectSheet::AudioList() { return m_audioPage ? m_audioPage->AudioList() : nullptr; }
DataListControl* CProjectSheet::DataListCtrl() { return m_dataPage ? m_dataPage->DataList() : nullptr; }
AudioListControl* CProjectSheet::AudioListCtrl() { return m_audioPage ? m_audioPage->AudioList() : nullptr; }

void CProjectSheet::OnRecorderChanged() {
    for (WxPage* p : m_pages) p->OnRecorderChanged();
}

void CProjectSheet::HandleDrop(const std::vector<std::string>& paths) {
    // A mixed mode project has six pages, so its drops go to 6 - 2 = 4, the Data Track page, just
    // before Audio Tracks.
    const SheetDrop d = DropTargetFor(m_doc.m_cdType, static_cast<int>(m_pages.size()));
    if (d.page < 0) return;
    // SetSelection sends the page-changed event, so the target page gets OnSetActive before the
    // files are added.
    if (GetSelection() != d.page) SetSelection(static_cast<std::size_t>(d.page));
    if (d.audio) {
        m_doc.AddDroppedAudioFiles(paths);
        if (m_audioPage && m_audioPage->AudioList()) m_audioPage->AudioList()->RefreshTotals();
    } else {
        m_doc.AddDroppedDataFiles(paths);
    }
}

}  // namespace orv

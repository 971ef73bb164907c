/*
 * Builds the main window and its view, and moves the view between three states: gradient, welcome
 * box and project sheet. Painting drives these changes: OnPaint queues UpdateWelcome, which makes
 * the sheet once a project is open or otherwise tends the welcome box. DestroyProjectSheet drops
 * the sheet and repaints, which starts the cycle again. The frame sets up menus, toolbar, status
 * bar and command handlers, and keeps its own rectangle in the application's settings. Hooks that
 * point into the view are installed during construction and cleared in the frame's destructor.
 */
#include "app/shell/main_frame_wx.h"

#include <cstring>
#include <memory>
#include <utility>

#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/wx.h>

#include "app/deck/cd_deck_wx.h"
#include "app/deck/deck_add_track.h"
#include "app/framework/accessible_wx.h"
#include "app/framework/help_wx.h"
#include "app/framework/string_table.h"
#include "app/res/menus.h"
#include "app/res/resource.h"
#include "app/shell/app.h"
#include "app/shell/app_gradient.h"
#include "app/shell/art_wx.h"
#include "app/shell/dialogs_wx.h"
#include "app/shell/select_writer.h"
#include "app/shell/window_handle_wx.h"
#include "app/framework/recent_file_list.h"
#include "app/framework/res_ids.h"
#include "app/pages/project_sheet_wx.h"
#include "app/sleeve/sleeve_page_wx.h"
#include "app/wizard/wizard_sheet_wx.h"

namespace orv {
using WelcomeHandle = WxWindowHandle<CWelcomeDlg>;

// --- view --------------------------------------------------------------------

COrvProView::COrvProView(wxWindow* parent) : wxWindow(parent, wxID_ANY) {
    // The view paints every pixel itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &COrvProView::OnPaint, this);
    // The sheet is no sizer's child, so it is fitted to the client area by hand here and again
    // when it is made.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        if (m_pSheet) m_pSheet->SetSize(GetClientSize());
        Refresh(false);
        e.Skip();
    });
    // The view has nothing to type into, so focus given to it is passed on to the sheet.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        if (m_pSheet) m_pSheet->SetFocus();
        e.Skip();
    });
    // The sleeve's two pages.
    COrvProDoc& doc = theApp.Document()->Project();
    // These handlers keep a reference to the project object itself, so that object must stay in
    // place as long as the view does.
    OnCommand(res::ID_FILE_PRINT, [this, &doc] { PrintSleeve(this, doc, true); });
    OnCommand(res::ID_FILE_PRINT_DIRECT, [this, &doc] { PrintSleeve(this, doc, false); });
    OnCommand(res::ID_FILE_PRINT_PREVIEW, [this, &doc] { PreviewSleeve(this, doc); });
    // The hook captures this view. The frame's destructor installs an empty set so that no later
    // recorder change calls into a view that is gone.
    InstallSelectWriterCommandHooks({{}, [this] {
        if (m_pSheet) m_pSheet->OnRecorderChanged();
    }});
    // Handlers alone would leave the print commands available with no project; this ties all three
    // to an open one.
    for (unsigned id : {res::ID_FILE_PRINT, res::ID_FILE_PRINT_DIRECT, res::ID_FILE_PRINT_PREVIEW})
        OnUpdateCommandUi(id, [](CCmdUI& ui) { ui.Enable(theApp.ProjectOpen()); });
}

bool COrvProView::DestroyProjectSheet() {
    // False tells the caller that there was no sheet to remove.
    if (!m_pSheet) return false;
    // The sheet may be in the middle of one of its own handlers: it goes
    // when the toolkit is idle, its lists at once.
    CProjectSheet* sheet = std::exchange(m_pSheet, nullptr);
    // The sheet lives on until idle time, so it is hidden now. The member is already null, so
    // paint, size and focus events that arrive in between no longer reach it.
    sheet->Hide();
    theApp.SetProjectLists(nullptr);
    wxTheApp->ScheduleForDestruction(sheet);
    // The repaint finds no sheet, draws the gradient and queues UpdateWelcome, which decides what
    // comes next.
    Refresh();
    return true;
}

DataListControl* COrvProView::SheetDataList() { return m_pSheet ? m_pSheet->DataListCtrl() : nullptr; }
AudioListControl* COrvProView::SheetAudioList() { return m_pSheet ? m_pSheet->AudioListCtrl() : nullptr; }

void COrvProView::OnPaint(wxPaintEvent&) {
    // The paint context is made before any early return, since a paint handler has to create one
    // even when it draws nothing.
    wxAutoBufferedPaintDC dc(this);
    // The first drawing ends the quiet first project: later New commands
    // ask for the CD type.
    theApp.m_bNoCdTypePrompt = 0;
    // With a sheet in place there is no gradient to draw and no welcome box to manage.
    if (m_pSheet) return;
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    // Each band gives two rectangles in one colour, one along the bottom and one along the right.
    for (const GradientBand& b : GradientBands(size.x, size.y)) {
        dc.SetBrush(wxBrush(wxColour(b.red, b.green, b.blue)));
        dc.DrawRectangle(b.bottomX, b.bottomY, b.bottomW, b.bottomH);
        dc.DrawRectangle(b.rightX, b.rightY, b.rightW, b.rightH);
    }
    // Windows are not made inside a paint: the welcome box follows after.
    if (!m_welcomePending) {
        // Several paints may come before the queued call runs; the flag lets them share one call.
        // UpdateWelcome clears it first, so a later paint can queue again.
        m_welcomePending = true;
        CallAfter([this] { UpdateWelcome(); });
    }
}

// Brings the child windows in line with the application's state. An open project removes the
// welcome box and gets a sheet if it has none. Without a project, the box is made when nothing
// stands in its way, and an existing box is centred again or removed once a start action is
// chosen.
void COrvProView::UpdateWelcome() {
    m_welcomePending = false;
    auto* welcome = static_cast<WelcomeHandle*>(theApp.m_pWelcomeDlg.get());
    if (theApp.ProjectOpen()) {
        theApp.m_pWelcomeDlg.reset();
        // The start action has served its purpose once a project is open. Left set, it would keep
        // the welcome box from coming back after the project closes.
        theApp.m_nStartAction = kStartNone;
        // A sheet that already exists is kept, so repeated calls do not build a second one over
        // it.
        if (!m_pSheet) {
            m_pSheet = new CProjectSheet(this, theApp.Document()->Project());
            m_pSheet->SetSize(GetClientSize());
            m_pSheet->Show();
        }
        return;
    }
    // The box waits until the splash is gone and no start action is pending; a later paint tries
    // again.
    if (!welcome && !theApp.m_bSplash && theApp.m_nStartAction == kStartNone) {
        auto* dlg = new CWelcomeDlg(this);
        theApp.m_pWelcomeDlg = std::make_unique<WelcomeHandle>(dlg);
        dlg->CentreOn(this);
        dlg->Show();
        // Draws the box at once instead of waiting for the event loop to get to its paint event.
        dlg->Update();
        return;
    }
    // The handle can be there while its window is not, so both are tested before the box is moved.
    if (welcome && welcome->Get()) welcome->Get()->CentreOn(this);
    if (welcome && theApp.m_nStartAction > 0) theApp.m_pWelcomeDlg.reset();
}

// --- frame -------------------------------------------------------------------

namespace {

// The main window's command that a key stroke gives (its menu items' keys
// and its accelerator table), or 0.
unsigned AcceleratorCommand(wxWindow* top, const wxKeyEvent& e) {
    // Keeps Ctrl, Shift and Alt, so that other modifier bits cannot spoil the exact comparisons
    // below.
    const int mods = e.GetModifiers() & (wxMOD_CONTROL | wxMOD_SHIFT | wxMOD_ALT);
    // Without Ctrl, F1 and Insert are the two keys looked up. Ordinary typing leaves here, before
    // the table and the menus are searched on each key stroke.
    if (!(mods & wxMOD_CONTROL) && e.GetKeyCode() != WXK_F1 && e.GetKeyCode() != WXK_INSERT) return 0;
    const int code = e.GetKeyCode();
    const int flags = (mods & wxMOD_CONTROL ? wxACCEL_CTRL : 0) | (mods & wxMOD_SHIFT ? wxACCEL_SHIFT : 0) |
                      (mods & wxMOD_ALT ? wxACCEL_ALT : 0);
    // The table is searched before the menus, so its command wins when both define the same keys.
    for (const res::AccelDef& a : res::kAccelerators) {
        const int key = a.key == res::kKeyInsert ? WXK_INSERT : a.key == res::kKeyF1 ? WXK_F1 : a.key;
        // In the table, bit 1 is Ctrl and bit 2 is Shift: flags 3 with key 'S' needs Ctrl+Shift+S.
        // Alt is never part of `want`, so a stroke with Alt can match a menu item but no table
        // entry.
        const int want = (a.flags & 1 ? wxACCEL_CTRL : 0) | (a.flags & 2 ? wxACCEL_SHIFT : 0);
        if (want == flags && key == code) return a.id;
    }
    auto* frame = dynamic_cast<wxFrame*>(top);
    wxMenuBar* bar = frame ? frame->GetMenuBar() : nullptr;
    for (std::size_t m = 0; bar && m < bar->GetMenuCount(); ++m)
        for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems()) {
            // GetAccel makes a new object that the caller owns, or gives null for an item without
            // a key.
            std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
            if (accel && accel->GetFlags() == flags && accel->GetKeyCode() == code)
                return static_cast<unsigned>(item->GetId());
        }
    return 0;
}

}  // namespace

CMainFrame::CMainFrame() {
    // A stored position is used when it can be seen on a display that is
    // connected now; otherwise the toolkit places the window.
    const bool loaded = LoadSettings(theApp.m_settings, theApp.Host()->Settings());
    std::vector<Rect> displays;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxRect d = wxDisplay(i).GetGeometry();
        // The toolkit gives position and size, while Rect holds edges: x 1920 with width 1280
        // becomes left 1920, right 3200.
        displays.push_back({d.x, d.y, d.x + d.width, d.y + d.height});
    }
    const Rect& r = theApp.m_settings.m_rcMainWnd;
    // Both conditions are needed: without loaded settings the rectangle means nothing, and a
    // loaded one may lie on a display that is no longer there.
    const bool placed = loaded && WindowRectOnDisplays(r, displays);
    const wxPoint pos = placed ? wxPoint(r.left, r.top) : wxDefaultPosition;
    const wxSize size = placed ? wxSize(r.right - r.left, r.bottom - r.top) : wxSize(760, 560);
    // The base was default-constructed, so the native window comes into being here. Everything
    // below that needs a parent window has to follow this call.
    Create(nullptr, wxID_ANY, wxString::FromUTF8(LoadString(57344)), pos, size);
    SetIcon(ProgramIcon());
    SetMinSize(wxSize(theApp.m_sizeMinFrame.first, theApp.m_sizeMinFrame.second));

    BuildMenus();
    BuildToolbar();
    m_status = new CStatusBar(this);
    m_status->SetFieldsCount(2);
    SetStatusBar(m_status);
    const wxString pane = wxString::FromUTF8(LoadString(res::ID_INDICATOR_RECORDER));
    // The first field takes the width that is left over; the second is as wide as its initial text
    // plus 16 pixels.
    const int widths[2] = {-1, m_status->GetTextExtent(pane).x + 16};
    m_status->SetStatusWidths(2, widths);
    m_status->SetStatusText(wxString::FromUTF8(LoadString(kStrReady)), 0);
    m_status->SetStatusText(pane, 1);
    // Menu and toolbar help goes to field 0, which leaves the recorder text in field 1 alone.
    SetStatusBarPane(0);

    m_view = new COrvProView(this);
    // From here the document reaches the sheet and its lists through the view. The destructor
    // takes the hooks back.
    theApp.Document()->SetViewHooks(m_view);
    // The view has to exist before it can be named as a command target, so this follows its
    // creation.
    Route().SetTargets({m_view, theApp.Document(), &theApp});

    Route().OnCommand(res::ID_VIEW_TOOLBAR, [this] {
        // Showing or hiding the bar does not lay the frame out again by itself. The size event
        // makes the view take up the freed space or give it back.
        m_toolbar->Show(!m_toolbar->IsShown());
        SendSizeEvent();
    });
    Route().OnUpdateCommandUi(res::ID_VIEW_TOOLBAR, [this](CCmdUI& ui) { ui.Enable(); ui.SetCheck(m_toolbar->IsShown()); });
    Route().OnCommand(res::ID_VIEW_STATUS_BAR, [this] {
        m_status->Show(!m_status->IsShown());
        SendSizeEvent();
    });
    Route().OnUpdateCommandUi(res::ID_VIEW_STATUS_BAR, [this](CCmdUI& ui) { ui.Enable(); ui.SetCheck(m_status->IsShown()); });

    // The CD deck opens and closes from here and sends its tracks here.
    Route().OnCommand(res::ID_CD_DECK, [this] {
        // One command serves both ways: an open deck is closed, and nothing else happens.
        if (DeckOpen()) {
            CloseDeck();
            return;
        }
        COrvProDoc& doc = theApp.Document()->Project();
        // The project is looked up again for each track sent. The totals are refreshed through a
        // queued menu event, so that work runs after the deck's call has returned.
        ShowDeck(this, &doc.m_audioItems, [this](const CAudioItem& item) {
            AddDeckTrackToProject(
                theApp.Document()->Project(), item,
                [this] { GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, int(res::ID_REFRESH_TOTALS))); },
                [](const AudioItemList* list) { SetDeckTrackList(list); });
        });
        // Set after the deck is shown, from the CD type the project has now. Later changes of type
        // arrive through the document's deckSource hook below.
        SetDeckCompilationAllowed(CdTypeHasAudio(doc.m_cdType));
    });
    Route().OnUpdateCommandUi(res::ID_CD_DECK, [](CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(DeckOpen());
    });
    // These two hooks capture nothing, so they hold no pointer to this window.
    theApp.Document()->deckTrackList = [](const AudioItemList* list) { SetDeckTrackList(list); };
    theApp.Document()->deckSource = [](int cdType) { SetDeckCompilationAllowed(CdTypeHasAudio(cdType)); };

    // Help: the book's contents, help on help, and click-a-control help;
    // F1 in the main window shows the contents.
    const auto always = [](CCmdUI& ui) { ui.Enable(); };
    Route().OnCommand(res::ID_HELP_TOPICS, [] { ShowHelpContents(); });
    Route().OnUpdateCommandUi(res::ID_HELP_TOPICS, always);
    Route().OnCommand(res::ID_HELP_USING, [] { ShowHelpOnHelp(); });
    Route().OnUpdateCommandUi(res::ID_HELP_USING, always);
    Route().OnCommand(res::ID_CONTEXT_HELP, [this] { EnterContextHelp(this); });
    Route().OnUpdateCommandUi(res::ID_CONTEXT_HELP, always);
    Bind(wxEVT_HELP, [](wxHelpEvent&) { ShowHelpContents(); });

    // The project wizard is the application's command, so that the welcome
    // box's choice reaches it too.
    theApp.OnCommand(res::ID_WIZARD, [this] { OnWizardCommand(this); });
    theApp.OnUpdateCommandUi(res::ID_WIZARD, [](CCmdUI& ui) { ui.Enable(!theApp.m_bSplash); });

    // The window's accelerators come first, whichever control has the focus:
    // a focused native list claims Ctrl+N and Ctrl+P as cursor keys before
    // the menus see them. The editing keys stay with a text field. As from a
    // menu, only an enabled command runs, queued, as it may remove the
    // control that has the focus.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        // F1 asks the focused control for its topic first; the event rises
        // to this window, which shows the contents, when none has one.
        if (key == WXK_F1 && !e.HasAnyModifiers()) {
            HelpOnFocus(this);
            return;
        }
        // The range test must come before strchr: key code 0 would match the string's terminator,
        // and codes from 128 up are not characters of this set. With a text field focused, Ctrl+C
        // therefore stays with the field.
        const bool editing = dynamic_cast<wxTextEntry*>(wxWindow::FindFocus()) &&
                             ((key > 0 && key < 128 && std::strchr("ACVXZ", key)) || key == WXK_INSERT);
        if (const unsigned command = editing ? 0 : AcceleratorCommand(this, e)) {
            // Asks the command's own update handler for its state, as a menu does before it opens.
            CCmdUI ui(command);
            Route().UpdateCommandUi(ui);
            if (ui.m_bEnabled) GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, static_cast<int>(command)));
            // A key that belongs to a command ends here even when the command is disabled; passing
            // it on would let a focused list act on it as a cursor key.
            return;
        }
        e.Skip();
    });

    // Moves and sizes are both recorded as they happen, so the settings hold the last normal
    // rectangle even if the window is later closed maximized or minimized.
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) { StorePosition(); e.Skip(); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) { StorePosition(); e.Skip(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        // A modified project is offered for saving first.
        if (e.CanVeto() && !theApp.Document()->SaveModified()) {
            // SaveModified returned false, so the window stays open. A close that cannot be vetoed
            // skips the question.
            e.Veto();
            return;
        }
        // The welcome box is a child of the view, so it is let go while its parent still exists.
        theApp.m_pWelcomeDlg.reset();
        Destroy();
    });
}

CMainFrame::~CMainFrame() {
    // Hooks that lead to the view are withdrawn first, before the base class destroys the child
    // windows and before the application is told that the frame is gone.
    InstallSelectWriterCommandHooks({});
    theApp.Document()->SetViewHooks(nullptr);
    theApp.OnMainFrameDestroy();
}

void CMainFrame::StorePosition() {
    // Only the normal state's rectangle is kept.
    if (IsIconized() || IsMaximized()) return;
    const wxRect r = GetRect();
    // Stored as edges, which the constructor turns back into a position and a size.
    theApp.m_settings.m_rcMainWnd = {r.x, r.y, r.x + r.width, r.y + r.height};
}

// Builds the menu bar and the accelerator table from the resource tables. AcceleratorCommand reads
// the same table, so both must translate flags and keys alike.
void CMainFrame::BuildMenus() {
    auto* bar = new wxMenuBar;
    for (const res::MenuDef& m : res::kMainMenu) {
        auto* menu = new wxMenu;
        for (unsigned i = 0; i < m.count; ++i) {
            const res::MenuItemDef& item = m.items[i];
            if (item.id == 0) {
                menu->AppendSeparator();
            } else if (item.id == res::ID_FILE_MRU_FILE1) {
                // The placeholder entry is not added. Its menu and position are remembered, and
                // RebuildRecentFiles puts the real entries there.
                m_fileMenu = menu;
                m_recentPos = menu->GetMenuItemCount();
            } else {
                menu->Append(static_cast<int>(item.id), wxString::FromUTF8(item.text), PromptText(item.id),
                             item.checkable ? wxITEM_CHECK : wxITEM_NORMAL);
            }
        }
        bar->Append(menu, wxString::FromUTF8(m.title));
    }
    SetMenuBar(bar);

    std::vector<wxAcceleratorEntry> entries;
    for (const res::AccelDef& a : res::kAccelerators) {
        int flags = (a.flags & 1 ? wxACCEL_CTRL : 0) | (a.flags & 2 ? wxACCEL_SHIFT : 0);
        const int key = a.key == res::kKeyInsert ? WXK_INSERT : a.key == res::kKeyF1 ? WXK_F1 : a.key;
        // An entry without modifiers needs wxACCEL_NORMAL, which stands for a plain key.
        entries.emplace_back(flags ? flags : wxACCEL_NORMAL, key, static_cast<int>(a.id));
    }
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
    RebuildRecentFiles();
}

// Replaces the recent-file entries in the File menu. The old ones are removed by identifier,
// counting up from ID_FILE_MRU_FILE1, so m_recentShown must equal the number now in the menu.
void CMainFrame::RebuildRecentFiles() {
    if (!m_fileMenu) return;
    for (size_t i = 0; i < m_recentShown; ++i)
        m_fileMenu->Destroy(static_cast<int>(res::ID_FILE_MRU_FILE1 + i));
    m_recentShown = 0;
    const CRecentFileList* list = theApp.RecentFiles();
    // Leaving here is consistent: the old entries are gone and the count is already 0.
    if (!list) return;
    for (const std::string& f : list->Files()) {
        const auto id = static_cast<int>(res::ID_FILE_MRU_FILE1 + m_recentShown);
        // Position and identifier grow together: with m_recentPos 5, the first two files go in at
        // 5 and 6 with the first two identifiers of the range.
        m_fileMenu->Insert(m_recentPos + m_recentShown, id,
                           wxString::FromUTF8(CRecentFileList::MenuText(m_recentShown, f)),
                           PromptText(res::ID_FILE_MRU_FILE1));
        ++m_recentShown;
    }
}

void CMainFrame::BuildToolbar() {
    m_toolbar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
    m_toolbar->SetToolBitmapSize(wxSize(16, 16));
    for (unsigned id : res::kToolbarButtons) {
        if (id == 0) {
            m_toolbar->AddSeparator();
            continue;
        }
        // The deck button is a check item because its update handler sets a check mark; the others
        // are plain buttons.
        m_toolbar->AddTool(static_cast<int>(id), TooltipText(id), ToolbarImage(id), TooltipText(id),
                           id == res::ID_CD_DECK ? wxITEM_CHECK : wxITEM_NORMAL);
        m_toolbar->SetToolLongHelp(static_cast<int>(id), PromptText(id));
    }
    // The tools added above do not appear until the toolbar is realized, so this comes last.
    m_toolbar->Realize();
}

// Ignored until the constructor has made the status bar.
void CMainFrame::SetRecorderPane(const wxString& text) {
    if (m_status) m_status->SetStatusText(text, 1);
}

}  // namespace orv

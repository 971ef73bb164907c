/*
 * Builds three dialogs from sizers and string-table texts and hands the user's choices to the
 * application object. Controls are created as children of their dialog, which destroys them, so
 * the member pointers need no delete. The welcome box reports by storing theApp.m_nStartAction and
 * hiding itself, while the CD type box ends modally with wxID_OK once its CdTypeChoices accepts
 * the focused item. In that box the list index doubles as the CD type, and ShowFocused keeps
 * caption and description in step with the focus. The about box asks the engine for its details
 * when a double click with a key held down calls for them.
 */
#include "app/shell/dialogs_wx.h"

#include <wx/cshelp.h>
#include <wx/imaglist.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/utils.h>
#include <wx/wx.h>

#include "app/framework/help_wx.h"
#include "app/framework/string_table.h"
#include "app/res/resource.h"
#include "app/shell/app.h"
#include "app/shell/app_about.h"
#include "app/shell/art_wx.h"
#include "engine/include/zor32.h"

namespace orv {
namespace {

// The table's texts are UTF-8 and are decoded as such whatever the current locale;
// wxString::FromUTF8 gives an empty string for invalid bytes.
wxString Text(unsigned id) { return wxString::FromUTF8(LoadString(id)); }

constexpr unsigned kStrAboutName = 61500, kStrAboutVersion = 61501, kStrAboutRights = 61502;
constexpr unsigned kStrWelcomeWizard = 61520, kStrWelcomeNew = 61521, kStrWelcomeOpen = 61522;
constexpr unsigned kStrWelcomeTitle = 61523, kStrWelcomeSlogan = 61524;
constexpr unsigned kStrWelcomeNewText = 61525, kStrWelcomeOpenText = 61526;

// Queries the engine when called, so OnDoubleClick shows the recorders as they are at that moment
// rather than at start-up.
std::string EngineDetails() {
    char name[12] = {};
    char system[ZOR_VERSION_TEXT_SIZE] = {};
    char module[ZOR_VERSION_TEXT_SIZE] = {};
    EngineVersion v;
    ZorGetVersion(name, &v.major, &v.minor, &v.build, system, module);
    // strnlen stops at the array's 12 bytes, so a name that fills it without a terminating zero is
    // still read within bounds.
    v.name.assign(name, strnlen(name, sizeof name));
    v.modulePath = module;
    std::vector<RecorderEntry> table(64);
    // Goes in as the table's capacity and is then read as the number of entries. A non-zero result
    // empties the recorder list, but the version details are still built.
    uint32_t count = 64;
    if (ZorListDrv(theApp.m_hEngine, table.data(), &count) != 0) count = 0;
    // The minimum keeps the table at its 64 filled slots at most: a reported count of 70 would
    // otherwise add blank entries.
    table.resize(std::min<uint32_t>(count, 64));
    // The virtual device driver does not exist on this platform.
    return BuildAboutDetails(v, table, std::nullopt);
}

}  // namespace

// --- about box ---------------------------------------------------------------

CAboutDlg::CAboutDlg(wxWindow* parent, bool splash)
    : wxDialog(parent, res::IDD_ABOUTBOX, "About " + Text(kStrAboutName), wxDefaultPosition,
               wxDefaultSize, splash ? (wxBORDER_RAISED | wxSTAY_ON_TOP) : wxDEFAULT_DIALOG_STYLE),
      m_bSplash(splash) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, WelcomeImage(0, 48)), 0, wxALL, 10);
    auto* texts = new wxBoxSizer(wxVERTICAL);
    auto* name = new wxStaticText(this, wxID_ANY, Text(kStrAboutName));
    name->SetFont(name->GetFont().Bold().Scaled(1.6f));
    texts->Add(name, 0, wxBOTTOM, 4);
    texts->Add(new wxStaticText(this, wxID_ANY, Text(kStrAboutVersion)), 0, wxBOTTOM, 4);
    texts->Add(new wxStaticText(this, wxID_ANY, Text(kStrAboutRights)));
    row->Add(texts, 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    top->Add(row, 0, wxEXPAND);
    m_details = new wxTextCtrl(this, res::IDC_ABOUT_DETAILS, {}, wxDefaultPosition, wxSize(420, 140),
                               wxTE_MULTILINE | wxTE_READONLY);
    // Hidden before the fit, so the sizer reserves no room for it until OnDoubleClick shows it and
    // fits again.
    m_details->Hide();
    top->Add(m_details, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    top->Add(ok, 0, wxALIGN_RIGHT | wxALL, 10);
    // Also ahead of the fit, which keeps an empty strip from showing where the splash has no
    // button.
    if (splash) ok->Hide();
    SetSizerAndFit(top);
    Bind(wxEVT_LEFT_DCLICK, &CAboutDlg::OnDoubleClick, this);
    // Mouse events do not travel from a child to its parent, so a double click on a text or the
    // picture would be lost without this. The loop has to follow the creation of the children.
    for (wxWindow* child : GetChildren()) child->Bind(wxEVT_LEFT_DCLICK, &CAboutDlg::OnDoubleClick, this);
}

void CAboutDlg::OnDoubleClick(wxMouseEvent& event) {
    // Skipped before the early return, so the control under the pointer still gets its own
    // double-click handling, such as selecting a word in the details.
    event.Skip();
    if (m_bSplash || !wxGetKeyState(wxKeyCode('I'))) return;
    wxString text = wxString::FromUTF8(EngineDetails());
    text.Replace("\r\n", "\n");
    m_details->SetValue(text);
    m_details->Show();
    // The sizer counts the control now that it is shown, so the dialog grows around it.
    Fit();
}

// --- welcome box -------------------------------------------------------------

CWelcomeDlg::CWelcomeDlg(wxWindow* parent)
    : wxDialog(parent, res::IDD_WELCOME, {}, wxDefaultPosition, wxDefaultSize, wxBORDER_RAISED) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* title = new wxStaticText(this, res::IDC_WELCOME_STATIC2, Text(kStrWelcomeTitle));
    title->SetFont(title->GetFont().Bold().Scaled(1.5f));
    top->Add(title, 0, wxALL, 12);
    // One row for each start choice; image is the index for WelcomeImage and action the value
    // Choose stores. A row added here also needs its help number in the AttachContextHelp call
    // below.
    const struct { int id; unsigned label; unsigned text; int image; int action; } rows[] = {
        {res::IDC_WELCOME_WIZARD, kStrWelcomeWizard, kStrWelcomeSlogan, 0, kStartWizard},
        {res::IDC_WELCOME_NEW, kStrWelcomeNew, kStrWelcomeNewText, 1, kStartNewProject},
        {res::IDC_WELCOME_OPEN, kStrWelcomeOpen, kStrWelcomeOpenText, 2, kStartOpenProject},
    };
    for (const auto& r : rows) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        line->Add(new wxStaticBitmap(this, wxID_ANY, WelcomeImage(r.image, 32)), 0, wxRIGHT, 10);
        auto* button = new wxButton(this, r.id, Text(r.label), wxDefaultPosition, wxSize(150, -1));
        line->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
        const int id = r.id == res::IDC_WELCOME_WIZARD ? res::IDC_WELCOME_STATIC1 : wxID_ANY;
        line->Add(new wxStaticText(this, id, Text(r.text)), 0, wxALIGN_CENTER_VERTICAL);
        top->Add(line, 0, wxLEFT | wxRIGHT | wxBOTTOM, 12);
        // Copied because the handler runs long after rows has gone out of scope; a captured
        // reference to r would dangle.
        const int action = r.action;
        button->Bind(wxEVT_BUTTON, [this, action](wxCommandEvent&) { Choose(action); });
        // The wizard is a command of its own; while nobody handles it the
        // button that would start it is off too.
        if (r.action == kStartWizard) {
            // The command's state is asked for once, while the box is built, so a later change
            // does not reach the button.
            CCmdUI ui(res::ID_WIZARD);
            theApp.UpdateCommandUi(ui);
            button->Enable(ui.m_bEnabled);
        }
    }
    SetSizerAndFit(top);
    AttachContextHelp(this, {{res::IDC_WELCOME_WIZARD, 3120}, {res::IDC_WELCOME_NEW, 3121},
                             {res::IDC_WELCOME_OPEN, 3122}});
    // Esc leaves the box open; closing it ends the program.
    Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
        // An Esc that is not skipped never gets to wxDialog, which would take it as Cancel. The
        // other keys have to be skipped, or Tab and Enter would stop working in the box.
        if (e.GetKeyCode() != WXK_ESCAPE) e.Skip();
    });
    // The handler neither skips the event nor destroys the box, so the box stays if the main
    // window declines to close.
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) {
        if (wxWindow* main = wxTheApp->GetTopWindow()) main->Close();
    });
    // The menu accelerators work while the box has the focus.
    if (auto* frame = wxDynamicCast(wxGetTopLevelParent(parent), wxFrame)) {
        // An accelerator table belongs to one window, so the box needs the frame's table set on
        // itself.
        if (const wxAcceleratorTable* table = frame->GetAcceleratorTable(); table && table->IsOk())
            SetAcceleratorTable(*table);
        // Accelerators pressed here arrive as menu events of the box, while their handlers sit in
        // the frame. The captured pointer relies on the frame outliving the box, which holds
        // because the frame is the box's parent or an ancestor of it.
        Bind(wxEVT_MENU, [frame](wxCommandEvent& e) { frame->GetEventHandler()->ProcessEvent(e); });
    }
}

// Works in screen coordinates, as a dialog is placed on the screen and not within its parent. A
// view at x 100 and 800 wide with a box 400 wide gives 100 + 400 / 2 = 300. A box larger than the
// view sticks out equally on both sides.
void CWelcomeDlg::CentreOn(wxWindow* view) {
    const wxRect r = view->GetScreenRect();
    const wxSize s = GetSize();
    Move(r.x + (r.width - s.x) / 2, r.y + (r.height - s.y) / 2);
}

// The action is stored first, so whatever the redraw triggers already finds it. Hide leaves the
// object alive, which lets the button's handler return into a valid dialog.
void CWelcomeDlg::Choose(int action) {
    theApp.m_nStartAction = action;
    Hide();
    if (theApp.Host()) theApp.Host()->RedrawMainWindow();
}

// --- CD Type dialog ------------------------------------------------------------

CCdTypeDlg::CCdTypeDlg(wxWindow* parent)
    : wxDialog(parent, res::IDD_CD_TYPE, Text(kStrCdTypeCaption)), m_choices(theApp) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_list = new wxListCtrl(this, res::IDC_CD_TYPE_LIST, wxDefaultPosition, wxDefaultSize,
                            wxLC_ICON | wxLC_SINGLE_SEL | wxLC_AUTOARRANGE);
    auto* images = new wxImageList(32, 32, true, 8);
    // Added in type order, so that image index, item index and CD type are the same number;
    // InsertItem below and the focus handling rely on that.
    for (int t = 0; t < kCdTypeCount; ++t) images->Add(CdTypeImage(t));
    // AssignImageList passes ownership to the list, which deletes the images; SetImageList would
    // leave that to this class.
    m_list->AssignImageList(images, wxIMAGE_LIST_NORMAL);
    // The list is sized from its texts in the font in use, so that every
    // name shows whole: four columns of two icons.
    int widest = 0;
    for (int t = 0; t < kCdTypeCount; ++t) {
        const wxString name = wxString::FromUTF8(CdTypeName(t));
        m_list->InsertItem(t, name, t);
        widest = std::max(widest, m_list->GetTextExtent(name).x);
    }
    const int line = m_list->GetCharHeight();
    // With a line height of 16 and a widest name of 90, a cell is 90 + 32 = 122 and the list asks
    // for 4 * 122 + 32 = 520 by 2 * (32 + 48) + 16 = 176. Names narrower than the picture count as
    // 32.
    const int cell = std::max(widest, 32) + 2 * line;
    m_list->SetMinSize(wxSize(4 * cell + 2 * line, 2 * (32 + 3 * line) + line));
    top->Add(m_list, 1, wxEXPAND | wxALL, 10);

    auto* frameSizer = new wxStaticBoxSizer(wxVERTICAL, this, " ");
    m_frame = frameSizer->GetStaticBox();
    m_frame->SetId(res::IDC_CD_TYPE_FRAME);
    m_description = new wxStaticText(m_frame, res::IDC_CD_TYPE_DESCRIPTION, {});
    m_description->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    // Room for the longest description, wrapped to the list's width.
    m_wrapWidth = m_list->GetMinSize().x - 3 * line;
    // Each description is tried in the label itself and the greatest wrapped height kept, so the
    // dialog need not change size as the focus moves. The last text tried stays in the label until
    // ShowFocused replaces it.
    int tallest = 0;
    for (int t = 0; t < kCdTypeCount; ++t) {
        m_description->SetLabel(wxString::FromUTF8(CdTypeDescription(t)));
        m_description->Wrap(m_wrapWidth);
        tallest = std::max(tallest, m_description->GetBestSize().y);
    }
    m_description->SetMinSize(wxSize(m_wrapWidth, tallest));
    frameSizer->Add(m_description, 0, wxEXPAND | wxALL, line / 2);
    top->Add(frameSizer, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxContextHelpButton(this), 0, wxALIGN_CENTER_VERTICAL);
    buttons->Add(CreateButtonSizer(wxOK | wxCANCEL), 1, wxEXPAND);
    top->Add(buttons, 0, wxEXPAND | wxALL, 10);
    AttachContextHelp(this, {{res::IDC_CD_TYPE_FRAME, 3001}, {res::IDC_CD_TYPE_DESCRIPTION, 3001},
                             {res::IDC_CD_TYPE_LIST, 3000}});

    // Gives the type to preselect. Selection and focus are set together below because ShowFocused
    // and OnOk read the focus, not the selection.
    const int chosen = m_choices.OnOpen();
    m_list->EnsureVisible(7);
    m_list->EnsureVisible(0);
    m_list->SetItemState(chosen, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_list->EnsureVisible(chosen);
    // Called directly, since the list's events are bound further down, and before the fit, so that
    // the first caption and description are in place when the dialog is measured.
    ShowFocused();
    SetSizerAndFit(top);
    m_list->SetFocus();

    m_list->Bind(wxEVT_LIST_ITEM_FOCUSED, [this](wxListEvent&) { ShowFocused(); });
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { ShowFocused(); });
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OnOk(); });
    // Replaces wxDialog's own handling of OK, which would close the box even when OnOk refuses the
    // choice.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
}

// OnFocusChanged has to come first, as the caption and description are then read from m_choices.
// With no item focused GetNextItem answers -1, which is passed on unchanged.
void CCdTypeDlg::ShowFocused() {
    m_choices.OnFocusChanged(static_cast<int>(m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED)));
    m_frame->SetLabel(wxString::FromUTF8(m_choices.FrameCaption()));
    m_description->SetLabel(wxString::FromUTF8(m_choices.Description()));
    // Wrap puts line breaks into the current label, so it must be repeated after each SetLabel.
    m_description->Wrap(m_wrapWidth);
}

// Serves the OK button and the activation of an item alike. When m_choices refuses the focused
// item the dialog stays open.
void CCdTypeDlg::OnOk() {
    if (m_choices.OnOk(static_cast<int>(m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED))))
        EndModal(wxID_OK);
}

}  // namespace orv

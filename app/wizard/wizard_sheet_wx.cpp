/*
 * Builds the wizard's dialog with wxWidgets: six page windows in a book without tabs, and the
 * Back, Next, Finish and Cancel buttons below it. The page windows hold controls and pass user
 * events to the page logic in WizardPageSet, which calls back through the interfaces that the
 * data, audio and finish pages implement. The order of construction matters: the windows come
 * first, then the logic that refers to them, then each page's Build, and last the start of the
 * flow. The COrvWiz sheet belongs to the caller and must outlive the dialog, which is registered
 * as its window from the end of the constructor until the destructor.
 */
#include "app/wizard/wizard_sheet_wx.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/simplebook.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/wx.h>

#include <memory>

#include "app/deck/cd_deck_wx.h"
#include "app/framework/accessible_wx.h"
#include "app/framework/file_dialog_wx.h"
#include "app/framework/help_wx.h"
#include "app/framework/res_ids.h"
#include "app/framework/string_table.h"
#include "app/pages/page_window_wx.h"
#include "app/pages/rows_list_wx.h"
#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "app/shell/art_wx.h"
#include "app/wizard/open_dialogs_wx.h"
#include "app/wizard/wizard_browser_wx.h"
#include "app/wizard/wizard_command.h"

namespace orv {
namespace {

constexpr unsigned kStrProjectFilter = 349, kStrProjectExt = 350, kStrWaveExt = 181, kStrWaveFilter = 209;
// In pixels; the two pages with lists are wider and wrap their introductions at 560 instead.
constexpr int kTextWidth = 430;

// The texts are UTF-8 and some hold curly apostrophes. Building a wxString directly from the bytes
// would go by the current locale and could garble them.
wxString U(const std::string& s) { return wxString::FromUTF8(s); }

// A page: the wizard's picture on the left, the page's own controls on
// the right. Its controls are built once the pages' logic exists.
class WizPageWindow : public WxPage {
public:
    WizPageWindow(wxWindow* parent, const wxBitmap& art) : WxPage(parent) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticBitmap(this, wxID_ANY, art), 0, wxALL, 10);
        // Build fills this sizer later. Its proportion of 1 gives the controls all the width that
        // the picture leaves over.
        m_body = new wxBoxSizer(wxVERTICAL);
        row->Add(m_body, 1, wxEXPAND | wxALL, 10);
        SetSizer(row);
    }
    // A list sends events while its windows go, after this page's own
    // part is gone: the handlers below are off by then.
    ~WizPageWindow() override { *m_alive = false; }
    std::span<const HelpEntry> Help() const override { return {}; }
    virtual void Build(WizardPageSet& pages) = 0;

protected:
    // Use this for events that a child window may still send while it is being destroyed. The
    // page's own members go first and the child windows only in the wxWindow base, so a plain
    // handler could run on members that no longer exist. Once the flag is false the event is
    // skipped on to the default handling.
    template <class Event, class Fn>
    void BindWhileAlive(wxWindow* w, const wxEventTypeTag<Event>& type, Fn fn) {
        // The handler copies the shared_ptr and does not reach the flag through the page, so it
        // can still read the flag after the page's members are gone.
        w->Bind(type, [alive = m_alive, fn](Event& e) {
            if (*alive) fn(e);
            else e.Skip();
        });
    }
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    wxStaticText* Text(const char* text, int width = kTextWidth) {
        auto* t = new wxStaticText(this, wxID_ANY, U(text));
        // Breaks the text at a pixel width before the sizer measures it; an unwrapped paragraph
        // would ask for the width of one very long line.
        t->Wrap(width);
        m_body->Add(t, 0, wxBOTTOM, 10);
        return t;
    }
    void AddRadios(const std::vector<wxRadioButton*>& radios) {
        for (wxRadioButton* r : radios) m_body->Add(r, 0, wxLEFT | wxBOTTOM, 6);
    }
    wxBoxSizer* m_body = nullptr;
};

wxBitmap Art(const wxArtID& id) { return wxArtProvider::GetBitmap(id, wxART_OTHER, wxSize(64, 64)); }

class Page1Window final : public WizPageWindow {
public:
    explicit Page1Window(wxWindow* parent) : WizPageWindow(parent, WelcomeImage(0, 64)) {}
    void Build(WizardPageSet& pages) override {
        Text("Select Audio CD if you want to make a CD containing music. This type of CD can be played back on any "
             "home or car CD player.");
        Text("Select Data CD if you want to make a CD containing data files from your computer. This type of CD can "
             "be read back on any computer’s CD-ROM drive.");
        COrvWizPage1* page = &pages.page1;
        // Both buttons share one callback, which passes the Audio CD id whichever was clicked. The
        // id therefore tells the logic that the choice changed, not what it is. The callback
        // captures the page pointer by value, because it runs after Build has returned.
        AddRadios(Radios({{IDC_WIZ_AUDIO_CD, "&Audio CD"}, {IDC_WIZ_DATA_CD, "&Data CD"}},
                         [page] { page->OnCommand(IDC_WIZ_AUDIO_CD); }));
    }
};

// One class serves both the test question and the session question, as they differ only in
// picture, texts and the two choices. SetLogic must run before Build, because Build copies the
// logic pointer into the radio callback and a later change would not reach it.
class QuestionPageWindow final : public WizPageWindow {
public:
    QuestionPageWindow(wxWindow* parent, const wxBitmap& art, std::vector<const char*> texts,
                       std::pair<int, const char*> first, std::pair<int, const char*> second)
        : WizPageWindow(parent, art), m_texts(std::move(texts)), m_first(first), m_second(second) {}
    void SetLogic(CWizardPage* page) { m_page = page; }
    void Build(WizardPageSet&) override {
        for (const char* t : m_texts) Text(t);
        CWizardPage* page = m_page;
        // The first button's id stands for the pair, as on the first page.
        const int id = m_first.first;
        AddRadios(Radios({m_first, m_second}, [page, id] { page->OnCommand(id); }));
    }

private:
    std::vector<const char*> m_texts;
    std::pair<int, const char*> m_first, m_second;
    CWizardPage* m_page = nullptr;
};

// Besides showing the final choices, this window is the logic's ProjectPathHost: it asks for a
// file name, saves the document and runs the checks before a write, so the page logic needs no
// toolkit code for them.
class Page4Window final : public WizPageWindow, public ProjectPathHost {
public:
    Page4Window(wxWindow* parent, COrvWiz& sheet) : WizPageWindow(parent, WelcomeImage(2, 64)), m_sheet(sheet) {}
    void Build(WizardPageSet& pages) override {
        COrvWizPage4* page = &pages.page4;
        Text("All the information to write this CD has been collected.");
        Text("You can write now, but you can also save the files and recording settings you have selected in a CD "
             "Project. This information is saved in a file with the .ORV extension.");
        // The three buttons are created in one call although the path row is laid out between the
        // second and the third. They share a callback that passes the id of the first.
        const auto radios = Radios({{IDC_WIZ_WRITE, "&Write the CD, don’t save the CD Project"},
                                    {IDC_WIZ_WRITE_SAVE, "Write the CD and &save the CD Project as:"},
                                    {IDC_WIZ_PLACE, "Place me in the CD &Project, I’ll write the CD later"}},
                                   [page] { page->OnCommand(IDC_WIZ_WRITE); });
        m_body->Add(radios[0], 0, wxLEFT | wxBOTTOM, 6);
        m_body->Add(radios[1], 0, wxLEFT | wxBOTTOM, 6);
        // The row sits under the "save as" choice it belongs to, and its indent of 24 against 6
        // for the buttons shows this.
        auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
        wxTextCtrl* edit = Edit(IDC_WIZ_PROJECT_PATH, 0, [page] { page->OnEditChange(IDC_WIZ_PROJECT_PATH); });
        SetAccessibleName(edit, "Project file path");
        pathRow->Add(edit, 1, wxRIGHT, 6);
        pathRow->Add(Button(IDC_WIZ_BROWSE, "B&rowse...", [page] { page->OnCommand(IDC_WIZ_BROWSE); }));
        m_body->Add(pathRow, 0, wxEXPAND | wxLEFT | wxBOTTOM, 24);
        m_body->Add(radios[2], 0, wxLEFT | wxBOTTOM, 6);
        Text("Click Finish to close the Orvale Wizard and proceed.");
    }

    std::optional<std::string> BrowseForProject(const std::string& current) override {
        // The leading false asks for a save dialog, as in the MFC class of the same name; the
        // add-wave dialog passes true to open files.
        CFileDialog dlg(false, LoadString(kStrProjectExt), current, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        LoadString(kStrProjectFilter), this);
        // An empty optional means the user cancelled, which the caller can tell apart from any
        // path.
        if (dlg.ShowModal() != wxID_OK) return std::nullopt;
        return dlg.GetPathName();
    }
    bool SaveProject(const std::string& path) override { return m_sheet.App().Document()->DoSave(path); }
    bool ChecksBeforeWrite(bool audio) override { return WizardChecksBeforeWrite(m_sheet.App(), audio); }

private:
    COrvWiz& m_sheet;
};

// The data page, with the file browser on the left and the chosen items on the right. The rows
// belong to the page logic: RowsChanged pushes them into the list control, and handlers that
// depend on the list call Pull before they call the logic, so that it works with the list's
// present state, such as its selection. A new handler must keep that order.
class Page2Window final : public WizPageWindow, public WizDataPageWindow {
public:
    Page2Window(wxWindow* parent, COrvWiz& sheet) : WizPageWindow(parent, Art(wxART_HARDDISK)), m_sheet(sheet) {}
    void Build(WizardPageSet& pages) override {
        COrvWizPage2* page = &pages.page2;
        Text("Select the directories and files you would like to copy to the CD from the list on the left.", 560);
        auto* columns = new wxBoxSizer(wxHORIZONTAL);

        // Controls in a static box sizer take the box itself as their parent, the way wxWidgets
        // recommends; that is why GetStaticBox is passed here and for the list on the right.
        auto* left = new wxStaticBoxSizer(wxHORIZONTAL, this, "Files/dirs. on this computer:");
        WizardBrowserSettings settings;
        settings.shellInfo = m_sheet.m_bShellInfo != 0;
        settings.recorderRoot = m_sheet.m_strRecorderRoot;
        // The factory may be unset, and it may also return null. Both leave m_browser empty and
        // lead to the text below, in which case SetBrowser is not called.
        if (CreateWizardBrowser) m_browser = CreateWizardBrowser(left->GetStaticBox(), *page, settings);
        if (m_browser) {
            left->Add(m_browser->TreeWindow(), 1, wxEXPAND | wxALL, 2);
            left->Add(m_browser->FileListWindow(), 1, wxEXPAND | wxALL, 2);
            // The logic only borrows the browser; this window keeps it in m_browser.
            page->SetBrowser(m_browser.get());
        } else {
            // Without the browser the page takes what is dropped on it.
            left->Add(new wxStaticText(left->GetStaticBox(), wxID_ANY, "Drop files and folders on the list."), 1,
                      wxALL, 6);
        }
        // The two boxes share the width 3 to 2 and the button column keeps its own size, so of 500
        // pixels left for them the browser gets 300 and the list 200, unless a minimum size
        // demands more.
        columns->Add(left, 3, wxEXPAND | wxRIGHT, 6);

        auto* buttons = new wxBoxSizer(wxVERTICAL);
        // m_list is created further down. The handler captures this and not the list pointer, so
        // it reads the member at the time of the click, when it is set.
        buttons->Add(Button(IDC_WIZ_ADD, "&Add", [this, page] {
            m_list->Pull();
            page->OnCommand(IDC_WIZ_ADD);
        }), 0, wxBOTTOM, 6);
        buttons->Add(Button(IDC_WIZ_REMOVE, "&Remove", [this, page] {
            m_list->Pull();
            page->OnCommand(IDC_WIZ_REMOVE);
        }));
        columns->Add(buttons, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);

        auto* right = new wxStaticBoxSizer(wxVERTICAL, this, "Files/dirs. to write on the CD:");
        m_list = new RowsListCtrl(right->GetStaticBox(), IDC_WIZ_CHOSEN_LIST, page->m_list.m_rows, {{"", 600, false}},
                                  wxLC_NO_HEADER);
        // The list has no header and its caption belongs to the surrounding box, so a screen
        // reader needs the name given here.
        SetAccessibleName(m_list, "Files/dirs. to write on the CD");
        right->Add(m_list, 1, wxEXPAND | wxALL, 2);
        columns->Add(right, 2, wxEXPAND);
        m_body->Add(columns, 1, wxEXPAND | wxBOTTOM, 8);

        auto* totals = new wxBoxSizer(wxHORIZONTAL);
        for (const auto& [label, id] : {std::pair{"Total files:", IDC_WIZ_TOTAL_FILES},
                                        std::pair{"Total dir.:", IDC_WIZ_TOTAL_DIRS},
                                        std::pair{"Total size:", IDC_WIZ_TOTAL_SIZE}}) {
            totals->Add(new wxStaticText(this, wxID_ANY, label), 0, wxRIGHT, 4);
            // The value starts empty, so it gets a fixed width; otherwise the layout would reserve
            // no room for the number.
            auto* value = new wxStaticText(this, id, "", wxDefaultPosition, wxSize(90, -1));
            // Registered by id because the logic is handed m_controls and not the windows
            // themselves.
            m_controls.Add(id, value);
            totals->Add(value, 0, wxRIGHT, 12);
        }
        m_body->Add(totals);

        // wxWidgets takes ownership of the drop target and deletes it with the list.
        m_list->SetDropTarget(new FileDrop([this, page](std::vector<std::string> paths) {
            m_list->Pull();
            page->OnDropFiles(paths);
        }));
        // One column twice the list's width, so that long paths scroll sideways.
        BindWhileAlive(m_list, wxEVT_SIZE, [this](wxSizeEvent& e) {
            // Skipping lets the list control do its own resizing as well. A width of 300 then
            // gives a column of 600.
            e.Skip();
            m_list->SetColumnWidth(0, 2 * e.GetSize().x);
        });
        BindWhileAlive(m_list, wxEVT_SET_FOCUS, [this, page](wxFocusEvent& e) {
            // The control must see the focus event too, so it is skipped on before the logic runs.
            e.Skip();
            m_list->Pull();
            page->OnChosenListFocus();
        });
        // Both directions matter: the Remove button has to follow when the last selected row is
        // deselected as well as when a row is selected.
        for (const auto type : {wxEVT_LIST_ITEM_SELECTED, wxEVT_LIST_ITEM_DESELECTED})
            BindWhileAlive(m_list, type, [this, page](wxListEvent& e) {
                e.Skip();
                m_list->Pull();
                page->UpdateRemoveButton();
            });
        BindWhileAlive(m_list, wxEVT_LIST_KEY_DOWN, [this, page](wxListEvent& e) {
            // Other keys go on to the control; Delete is handled here and not passed on.
            if (e.GetKeyCode() != WXK_DELETE) return e.Skip();
            m_list->Pull();
            // A wxListEvent carries no modifier keys, so the state of Ctrl is asked from the
            // keyboard directly.
            page->OnChosenListKeyDelete(wxGetKeyState(WXK_CONTROL));
        });
    }
    void RowsChanged() override {
        // The logic exists before Build creates the list, so a call that comes earlier finds no
        // control and is ignored.
        if (m_list) m_list->Push();
    }
    void FocusChosenList() override {
        if (m_list) m_list->SetFocus();
    }

private:
    COrvWiz& m_sheet;
    std::unique_ptr<WizardBrowserWindows> m_browser;
    RowsListCtrl* m_list = nullptr;
};

// The audio page works like the data page, with the logic owning the rows and Pull and Push moving
// state between them and the control. It also opens the CD deck and the wave file dialog for the
// logic.
class Page5Window final : public WizPageWindow, public WizAudioPageWindow {
public:
    Page5Window(wxWindow* parent, COrvWiz& sheet) : WizPageWindow(parent, CdTypeImage(kCdTypeAudio)), m_sheet(sheet) {}
    void Build(WizardPageSet& pages) override {
        COrvWizPage5* page = &pages.page5;
        Text("Create a list of the tracks that you want to record. If you want to select wave files from your hard "
             "disk drive, click on the Add Wave button. If you want to select songs from an existing music CD, click "
             "on the CD Deck button.",
             560);
        // These widths hold until the first size event, which replaces them with shares of the
        // actual width.
        m_list = new RowsListCtrl(this, IDC_WIZ_TRACK_LIST, page->m_list.m_rows,
                                  {{"Track", 310, false}, {"Length", 57, true}, {"Type", 200, false}},
                                  0);
        SetAccessibleName(m_list, "Tracks to write on the CD");
        m_body->Add(m_list, 1, wxEXPAND | wxBOTTOM, 8);

        auto* totals = new wxBoxSizer(wxHORIZONTAL);
        for (const auto& [label, id] : {std::pair{"Total tracks:", IDC_WIZ_TOTAL_TRACKS},
                                        std::pair{"Total time:", IDC_WIZ_TOTAL_TIME},
                                        std::pair{"Playing time:", IDC_WIZ_PLAYING_TIME}}) {
            totals->Add(new wxStaticText(this, wxID_ANY, label), 0, wxRIGHT, 4);
            // Fixed width for the same reason as on the data page: the text is empty when the page
            // is laid out.
            auto* value = new wxStaticText(this, id, "", wxDefaultPosition, wxSize(60, -1));
            m_controls.Add(id, value);
            totals->Add(value, 0, wxRIGHT, 12);
        }
        m_body->Add(totals, 0, wxBOTTOM, 8);
        auto* notice = new wxStaticText(this, wxID_ANY,
                                        "If you are making a disc for sale or distribution with music recorded by "
                                        "others, make sure that you have the legal right to do so.");
        notice->Wrap(560);
        m_body->Add(notice, 0, wxBOTTOM, 8);

        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(Button(IDC_WIZ_CD_DECK, "CD &Deck...", [page] { page->OnCommand(IDC_WIZ_CD_DECK); }), 0,
                     wxRIGHT, 6);
        buttons->Add(Button(IDC_WIZ_ADD_WAVE, "&Add Wave...", [this, page] {
            m_list->Pull();
            page->OnCommand(IDC_WIZ_ADD_WAVE);
        }), 0, wxRIGHT, 6);
        buttons->Add(Button(IDC_WIZ_AUDIO_REMOVE, "&Remove", [this, page] {
            m_list->Pull();
            page->OnCommand(IDC_WIZ_AUDIO_REMOVE);
        }));
        m_body->Add(buttons);

        // Dropped files go the same way as the buttons: first the rows are brought up to date,
        // then the logic decides.
        m_list->SetDropTarget(new FileDrop([this, page](std::vector<std::string> paths) {
            m_list->Pull();
            page->OnDropFiles(paths);
        }));
        // The columns share the list's width: about a third, a sixth and a half.
        BindWhileAlive(m_list, wxEVT_SIZE, [this](wxSizeEvent& e) {
            e.Skip();
            // The shares are 35, 15 and 50 percent of the width less 2 pixels. At 400 pixels the
            // columns get 139, 59 and 199, together 397; the division rounds down, so the sum
            // never exceeds the 398 available.
            const int w = e.GetSize().x;
            m_list->SetColumnWidth(0, (35 * w - 70) / 100);
            m_list->SetColumnWidth(1, (15 * w - 30) / 100);
            m_list->SetColumnWidth(2, 50 * (w - 2) / 100);
        });
        BindWhileAlive(m_list, wxEVT_LEFT_DOWN, [this, page](wxMouseEvent& e) {
            e.Skip();
            int flags = 0;
            // HitTest gives wxNOT_FOUND, which is -1, for a click below the rows, so the logic has
            // to expect a negative index. The flags are required by the call but not used.
            page->OnListMouseDown(static_cast<int>(m_list->HitTest(e.GetPosition(), flags)));
        });
        BindWhileAlive(m_list, wxEVT_LIST_KEY_DOWN, [this, page](wxListEvent& e) {
            if (e.GetKeyCode() != WXK_DELETE) return e.Skip();
            m_list->Pull();
            page->OnListKeyDelete(wxGetKeyState(WXK_CONTROL));
        });
    }
    void RowsChanged() override {
        // Guards against a call before Build, as on the data page.
        if (m_list) m_list->Push();
    }
    // The deck sends its tracks to the sheet, which hands them to the page.
    bool ShowDeck(const AudioItemList& tracks) override {
        // An open deck is closed before the new one appears, so the new deck starts with the given
        // tracks and callback.
        if (DeckOpen()) CloseDeck();
        // The callback holds the sheet and not this page, since the sheet outlives the dialog and
        // finds the page itself in OnAddCdTrack.
        COrvWiz* sheet = &m_sheet;
        ::orv::ShowDeck(wxGetTopLevelParent(this), &tracks, [sheet](const CAudioItem& item) { sheet->OnAddCdTrack(&item); });
        return true;
    }
    // The qualified name is needed: inside this class the plain one would find this member
    // function and not the free function.
    void SetDeckTrackList(const AudioItemList& tracks) override { ::orv::SetDeckTrackList(&tracks); }
    std::optional<std::vector<std::string>> RunAddWaveDialog() override {
        COpenWav dlg(true, LoadString(kStrWaveExt), "", OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                     LoadString(kStrWaveFilter), this);
        // Cancelling gives an empty optional, while an accepted dialog can return several paths
        // because multiple selection is on.
        if (dlg.ShowModal() != wxID_OK) return std::nullopt;
        return dlg.GetPathNames();
    }

private:
    COrvWiz& m_sheet;
    RowsListCtrl* m_list = nullptr;
};

// Dialog and WizardSheetWindow in one. The buttons never change the page themselves: they ask the
// flow, and only if it agrees does the book turn or the dialog close. In the other direction the
// sheet's logic sets the buttons and can end the wizard through the interface methods.
class WizardSheetDialog final : public wxDialog, public WizardSheetWindow {
public:
    WizardSheetDialog(wxWindow* parent, COrvWiz& sheet)
        : wxDialog(parent, wxID_ANY, U(LoadString(kStrWizardProgressCaption)), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          m_sheet(sheet) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        // A simplebook shows no tabs, so the user can change pages only through the buttons and
        // thus through the flow.
        m_book = new wxSimplebook(this);
        // The book is the parent of the page windows and destroys them, so the plain pointers here
        // own nothing.
        auto* p1 = new Page1Window(m_book);
        auto* p2 = new Page2Window(m_book, sheet);
        auto* p3 = new QuestionPageWindow(
            m_book, WelcomeImage(1, 64),
            {"Why test before writing?  This test will simulate the entire writing process to CD, to include turning "
             "the laser on at low power so that nothing actually gets written on the disc.",
             "This is the most reliable test for determining if your entire system throughput is fast enough to keep "
             "up with the writing process.  You should perform this test the first few times you write to disc."},
            {IDC_WIZ_PERFORM_TEST, "Perform the &test"}, {IDC_WIZ_NO_TEST, "&Do not perform the test"});
        auto* p4 = new Page4Window(m_book, sheet);
        auto* p5 = new Page5Window(m_book, sheet);
        auto* p6 = new QuestionPageWindow(
            m_book, CdTypeImage(kCdTypeMultisession),
            {"Select Close the Session if you will not be adding any more tracks at a later time.  You will be able "
             "to play the CD on any home or car CD player.",
             "Select Leave the Session Open if you want to add additional tracks at a later time.  You will be able "
             "to listen to the CD only by playing it in the CD-Writer."},
            {IDC_WIZ_CLOSE_SESSION, "&Close the Session"}, {IDC_WIZ_LEAVE_OPEN, "&Leave the Session open"});
        // The order is that of the flow: the navigator's current index is used directly as the
        // book's page index.
        m_windows = {p1, p2, p3, p4, p5, p6};
        // The set receives the addresses of the windows' control tables and references to pages
        // two, five and four as hosts, so these windows must already exist. The tables are filled
        // only later, by Build.
        m_pages = std::make_unique<WizardPageSet>(
            sheet,
            std::array<PageControls*, 6>{&p1->m_controls, &p2->m_controls, &p3->m_controls, &p4->m_controls,
                                         &p5->m_controls, &p6->m_controls},
            *p2, *p5, *p4);
        // The two question pages get their logic before the loop below, as their Build copies the
        // pointer.
        p3->SetLogic(&m_pages->page3);
        p6->SetLogic(&m_pages->page6);
        for (WizPageWindow* w : m_windows) {
            // Every page is built before the sizer is fitted, so that the dialog's size takes in
            // the controls of all six.
            w->Build(*m_pages);
            m_book->AddPage(w, wxString());
        }
        top->Add(m_book, 1, wxEXPAND);
        top->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        m_back = new wxButton(this, wxID_BACKWARD, U(LoadString(kStrWizardBack)));
        m_next = new wxButton(this, wxID_FORWARD, U(LoadString(kStrWizardNext)));
        m_finish = new wxButton(this, wxID_OK, U(LoadString(kStrWizardFinish)));
        m_cancel = new wxButton(this, wxID_CANCEL, "Cancel");
        for (wxButton* b : {m_back, m_next, m_finish}) buttons->Add(b, 0, wxRIGHT, 4);
        buttons->Add(m_cancel, 0, wxLEFT, 8);
        top->Add(buttons, 0, wxEXPAND | wxALL, 10);
        SetSizerAndFit(top);
        // Fitting has set the smallest size that holds the content; this raises the opening size
        // to at least 900 by 540. Content 1000 pixels wide keeps its 1000.
        SetSize(wxSize(std::max(GetSize().x, 900), std::max(GetSize().y, 540)));
        CentreOnParent();

        m_back->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            // The flow returns false when it did not move, and the page on show then stays.
            if (m_pages->flow.Back()) ShowCurrent();
        });
        m_next->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (m_pages->flow.Next()) ShowCurrent();
        });
        // The button has the id wxID_OK, for which wxDialog would close by itself. The handler
        // does not skip the event, so the dialog stays open when the flow refuses to finish.
        m_finish->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (m_pages->flow.Finish()) PressFinish();
        });
        m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressCancel(); });
        // The close box and Escape are the Cancel button, while it is enabled.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            // A close that cannot be vetoed must go through even while Cancel is disabled.
            if (m_cancel->IsEnabled() || !e.CanVeto()) PressCancel();
            else e.Veto();
        });
        // Turns off the dialog's built-in Escape handling, so that the key hook below alone
        // decides, by the state of the Cancel button.
        SetEscapeId(wxID_NONE);
        Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
            // The hook sees the key before the control with the focus does; with Cancel disabled,
            // Escape passes on like any other key.
            if (e.GetKeyCode() == WXK_ESCAPE && m_cancel->IsEnabled()) PressCancel();
            else e.Skip();
        });

        // The help key and "What's This?" on any of the pages' controls tell
        // about the wizard.
        AttachContextHelp(this, {{IDC_WIZ_AUDIO_CD, 3120}, {IDC_WIZ_DATA_CD, 3120}, {IDC_WIZ_CHOSEN_LIST, 3120},
                                 {IDC_WIZ_ADD, 3120}, {IDC_WIZ_REMOVE, 3120}, {IDC_WIZ_PERFORM_TEST, 3120},
                                 {IDC_WIZ_NO_TEST, 3120}, {IDC_WIZ_WRITE, 3120}, {IDC_WIZ_WRITE_SAVE, 3120},
                                 {IDC_WIZ_PLACE, 3120}, {IDC_WIZ_PROJECT_PATH, 3120}, {IDC_WIZ_BROWSE, 3120},
                                 {IDC_WIZ_TRACK_LIST, 3120}, {IDC_WIZ_ADD_WAVE, 3120}, {IDC_WIZ_CD_DECK, 3120},
                                 {IDC_WIZ_CLOSE_SESSION, 3120}, {IDC_WIZ_LEAVE_OPEN, 3120}});
        // Registered only now, because SetWizardButtons uses m_pages and all the buttons, and
        // starting the flow on the next line may lead to that call.
        m_sheet.SetWindow(this);
        m_pages->flow.Start();
        ShowCurrent();
    }
    ~WizardSheetDialog() override {
        // The deck played the sheet's tracks, which go with it.
        if (DeckOpen()) CloseDeck();
        // The sheet outlives the dialog and would otherwise keep a dangling pointer. The members
        // still exist while this body runs.
        m_sheet.SetWindow(nullptr);
    }

    bool Finished() const { return m_pages->flow.End() == WizardEnd::Finished; }

    void SetWizardButtons(int flags) override {
        // The navigator keeps the flags and derives the button states from them, so it must be
        // updated before it is asked.
        WizardNavigator& nav = m_pages->flow.Navigator();
        nav.SetButtons(flags);
        m_back->Enable(nav.BackEnabled());
        m_next->Enable(nav.NextEnabled());
        // Next and Finish take turns: exactly one of them is visible at a time.
        m_next->Show(!nav.ShowsFinish());
        m_finish->Show(nav.ShowsFinish());
        m_finish->Enable(nav.FinishEnabled());
        // Hiding or showing a button does not move its neighbours; the new layout closes the gap.
        Layout();
    }
    void EnableCancel(bool on) override { m_cancel->Enable(on); }
    // Pressed for the user, it ends the run even while the button is
    // disabled.
    void PressCancel() override {
        // The flow is told first, so its end state is settled when the modal loop returns.
        // EndModal is valid only while the dialog is modal, hence the test.
        m_pages->flow.Cancel();
        if (IsModal()) EndModal(wxID_CANCEL);
    }
    // Only closes the dialog. The Finish button calls flow.Finish beforehand, and Finished goes by
    // the flow's end state and not by this return code.
    void PressFinish() override {
        if (IsModal()) EndModal(wxID_OK);
    }
    // wxWidgets counts nested busy cursors, so each begin needs its matching end.
    void BeginWaitCursor() override { wxBeginBusyCursor(); }
    void EndWaitCursor() override { wxEndBusyCursor(); }

private:
    void ShowCurrent() {
        // A step may have ended the wizard, and then there is no page to turn to.
        if (m_pages->flow.End() != WizardEnd::Running) return;
        // Unlike SetSelection, ChangeSelection sends no page-change events, so turning the page
        // cannot set off further handlers.
        m_book->ChangeSelection(static_cast<std::size_t>(m_pages->flow.Navigator().Current()));
    }

    COrvWiz& m_sheet;
    wxSimplebook* m_book = nullptr;
    std::vector<WizPageWindow*> m_windows;
    std::unique_ptr<WizardPageSet> m_pages;
    wxButton *m_back = nullptr, *m_next = nullptr, *m_finish = nullptr, *m_cancel = nullptr;
};

}  // namespace

bool RunWizardSheet(wxWindow* parent, COrvWiz& sheet) {
    WizardSheetDialog dlg(parent, sheet);
    // The modal result is ignored; the flow knows how the wizard ended, and the answer is read
    // before dlg is destroyed.
    dlg.ShowModal();
    return dlg.Finished();
}

void OnWizardCommand(wxWindow* parent) {
    WizardCommandHooks hooks;
    // The command logic receives the dialog as a function, which keeps wxWidgets out of it. The
    // parent pointer is copied into the lambda.
    hooks.runSheet = [parent](COrvWiz& sheet) { return RunWizardSheet(parent, sheet); };
    OnWizard(theApp, hooks);
}

}  // namespace orv

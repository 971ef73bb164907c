/*
 * Puts the deck and its Disc Titles dialog on the screen with wxWidgets, while the state stays in
 * the models CCDDeck and CDiscTitlesDlg. A user action goes to the model, and Sync then copies the
 * model's state back into the widgets. A 10 ms timer also runs the deck's timers and synchronises,
 * which brings in changes that no click caused. At most one deck is open, held in g_deck and
 * mirrored in theApp.m_pDeck; apart from ShowDeck, the functions at the end do nothing without it.
 */
#include "app/deck/cd_deck_wx.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <memory>

#include "app/deck/cd_deck.h"
#include "app/framework/accessible_wx.h"
#include "app/shell/app.h"
#include "app/tools/track_reader.h"

namespace orv {
namespace {

wxString U(const std::string& s) { return wxString::FromUTF8(s); }

// The button images: the usual transport symbols, drawn.
wxBitmap Glyph(int command, int width) {
    wxBitmap bitmap(width, 16);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    // The symbols are laid out in a cell 16 pixels wide, centred in wider buttons: width 32 gives
    // x = 8, so the Play triangle runs from 13 to 20; width 16 gives x = 0.
    const int x = (width - 16) / 2;
    // `left` is the left edge whichever way the triangle points, and the caller has already added
    // x to it. Each is 5 wide, so two drawn 5 apart touch.
    auto tri = [&](int left, bool right) {
        wxPoint p[3] = {right ? wxPoint(left, 3) : wxPoint(left + 5, 3), right ? wxPoint(left, 13) : wxPoint(left + 5, 13),
                        right ? wxPoint(left + 5, 8) : wxPoint(left, 8)};
        dc.DrawPolygon(3, p);
    };
    switch (command) {
    case kCmdPlay: {
        wxPoint p[3] = {{x + 5, 2}, {x + 5, 14}, {x + 12, 8}};
        dc.DrawPolygon(3, p);
        break;
    }
    case kCmdPause: dc.DrawRectangle(x + 4, 3, 3, 10); dc.DrawRectangle(x + 9, 3, 3, 10); break;
    case kCmdStop: dc.DrawRectangle(x + 4, 4, 8, 8); break;
    case kCmdPrevTrack: dc.DrawRectangle(x + 2, 3, 2, 10); tri(x + 4, false); tri(x + 9, false); break;
    case kCmdSkipBack: tri(x + 3, false); tri(x + 8, false); break;
    case kCmdSkipForward: tri(x + 3, true); tri(x + 8, true); break;
    case kCmdNextTrack: tri(x + 2, true); tri(x + 7, true); dc.DrawRectangle(x + 12, 3, 2, 10); break;
    case kCmdEject: {
        wxPoint p[3] = {{x + 3, 9}, {x + 13, 9}, {x + 8, 3}};
        dc.DrawPolygon(3, p);
        dc.DrawRectangle(x + 3, 11, 11, 2);
        break;
    }
    case kCmdEditTitles:
        // The black brush set above would fill the page and hide its three lines, at y = 5, 8 and
        // 11.
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawRectangle(x + 3, 2, 10, 12);
        for (int y = 5; y <= 11; y += 3) dc.DrawLine(x + 5, y, x + 11, y);
        break;
    default: break;
    }
    // A bitmap must be out of the memory DC before it is used elsewhere, here by the button that
    // receives it.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// The Disc Titles dialog (179).
class CDiscTitlesWnd : public wxDialog {
public:
    // Artist and title are read from the model here, once; later they travel only from the fields
    // to the model.
    CDiscTitlesWnd(wxWindow* parent, CDiscTitlesDlg& model)
        : wxDialog(parent, int(kIddDiscTitles), "Disc Titles"), m(model) {
        auto* grid = new wxFlexGridSizer(2, 6, 8);
        grid->AddGrowableCol(1);
        grid->Add(new wxStaticText(this, wxID_ANY, "&Artist:"), 0, wxALIGN_CENTER_VERTICAL);
        m_artist = new wxTextCtrl(this, wxID_ANY, U(m.artist()), wxDefaultPosition, wxSize(260, -1));
        grid->Add(m_artist, 1, wxEXPAND);
        grid->Add(new wxStaticText(this, wxID_ANY, "CD &Title:"), 0, wxALIGN_CENTER_VERTICAL);
        m_title = new wxTextCtrl(this, wxID_ANY, U(m.title()));
        grid->Add(m_title, 1, wxEXPAND);
        grid->Add(new wxStaticText(this, wxID_ANY, "T&rack List:"), 0, wxALIGN_TOP);
        m_list = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(260, 140));
        grid->Add(m_list, 1, wxEXPAND);
        grid->Add(new wxStaticText(this, wxID_ANY, "Track &Name:"), 0, wxALIGN_CENTER_VERTICAL);
        auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
        // Without wxTE_PROCESS_ENTER the field would send no wxEVT_TEXT_ENTER, and Enter would not
        // reach SetName.
        m_name = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
        nameRow->Add(m_name, 1, wxRIGHT, 6);
        m_setName = new wxButton(this, CDiscTitlesDlg::kIdSetName, "&Set Name");
        nameRow->Add(m_setName);
        grid->Add(nameRow, 1, wxEXPAND);
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(grid, 1, wxEXPAND | wxALL, 10);
        top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
        SetSizerAndFit(top);

        m.OnInitDialog();
        Show();
        // Bound only after the fields are filled and OnInitDialog has run, so none of that set-up
        // comes back to the model as a user's edit. The Sync at the end then shows the lines,
        // selection and OK state.
        m_artist->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { m.OnArtistChange(m_artist->GetValue().utf8_string()); Sync(); });
        m_title->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { m.OnTitleChange(m_title->GetValue().utf8_string()); Sync(); });
        m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { m.OnSelChange(m_list->GetSelection()); Sync(); });
        // Makes Enter in this field stand for Set Name instead of OK. Skip lets the control do its
        // own focus handling, which it needs to show the caret.
        m_name->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { m.OnNameFocus(true); m_setName->SetDefault(); e.Skip(); });
        m_name->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) { m.OnNameFocus(false); e.Skip(); });
        m_name->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { SetName(); });
        m_setName->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SetName(); });
        Sync();
    }

private:
    // Typing a name is not reported to the model, so the text is handed over here, before
    // OnSetName uses it. Selecting comes last because Sync may replace the text, and the selection
    // would go with it.
    void SetName() {
        m.nameEdit = m_name->GetValue().utf8_string();
        m.OnSetName();
        Sync();
        m_name->SetFocus();
        if (m.nameSelectedAll) m_name->SelectAll();
    }
    // Rebuilds the list only when the number of lines differs; otherwise just the changed lines
    // are rewritten, so renaming one track does not disturb the rest. A negative m.selected leaves
    // the list's selection alone.
    void Sync() {
        if (int(m_list->GetCount()) != int(m.lines.size())) {
            m_list->Clear();
            for (const std::string& l : m.lines) m_list->Append(U(l));
        }
        for (std::size_t i = 0; i < m.lines.size(); ++i)
            if (m_list->GetString(unsigned(i)) != U(m.lines[i])) m_list->SetString(unsigned(i), U(m.lines[i]));
        if (m.selected >= 0) m_list->SetSelection(m.selected);
        // ChangeValue sends no text event, unlike SetValue. The comparison keeps the caret where
        // it is when the text already matches.
        if (m_name->GetValue() != U(m.nameEdit)) m_name->ChangeValue(U(m.nameEdit));
        FindWindow(wxID_OK)->Enable(m.okEnabled);
    }

    // The caller's object, which must outlive the dialog. Edits reach it while the dialog is open,
    // so Cancel rolls nothing back here; the caller only learns of it from the false that
    // runDiscTitles returns.
    CDiscTitlesDlg& m;
    wxTextCtrl* m_artist;
    wxTextCtrl* m_title;
    wxListBox* m_list;
    wxTextCtrl* m_name;
    wxButton* m_setName;
};

class CCDDeckWnd;
// The open deck, or null. It does not own the window: wxWidgets deletes it after Destroy or along
// with its parent. ShowDeck sets it only once the constructor has returned.
CCDDeckWnd* g_deck = nullptr;

// The deck window (166).
class CCDDeckWnd : public wxDialog {
public:
    CCDDeckWnd(wxWindow* parent, wxWindow* owner, const AudioItemList* list,
               std::function<void(const CAudioItem&)> addTrack)
        : wxDialog(parent, int(kIddCdDeck), kTextDeckCaption, wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX),
          m_devices(MakeSystemDeckDevices(theApp)),
          m_deck(theApp, *m_devices),
          m_owner(owner) {
        // The list and the callbacks are in place before OnInitDialog starts the deck, and so are
        // the widgets. The widgets stay blank until the first timer tick calls Sync.
        m_deck.SetDeckTrackList(list);
        m_deck.sendAddTrack = std::move(addTrack);
        // Setting this callback is what allows Read Track to be enabled at all. The inner function
        // lets the reader disable this window and enable it again.
        m_deck.readTrack = [this](const std::string& drive, int track) {
            ReadDeckTrack(theApp, drive, track, [this](bool on) { Enable(on); });
        };
        m_deck.beep = [] { wxBell(); };
        m_deck.runDiscTitles = [this](CDiscTitlesDlg& model) {
            // ShowModal runs its own event loop, in which the deck's timer goes on ticking, so
            // RunTimers is still called while the titles are edited.
            CDiscTitlesWnd dlg(this, model);
            dlg.CentreOnParent();
            return dlg.ShowModal() == wxID_OK;
        };
        Build();
        const Rect& r = theApp.m_settings.m_rcDeck;
        // Equal left and right edges mean that no position has been stored, and the default
        // placement stays. Only the corner is restored; the size comes from the sizer.
        if (r.right != r.left) Move(r.left, r.top);
        m_deck.OnInitDialog();
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            m_deck.RunTimers();
            Sync();
        });
        // This is only the beat at which due timers are looked for: each deck timer has its own
        // period, and fires at the first tick after that has passed.
        m_timer.Start(10);
        Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
            // Stored at every move, so closing has no position left to save.
            const wxRect w = GetRect();
            theApp.m_settings.m_rcDeck = {w.x, w.y, w.x + w.width, w.y + w.height};
            e.Skip();
        });
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            // An ordinary close is refused while OnClose returns false. A forced one, as from
            // CloseDeck, cannot be vetoed and skips OnClose altogether.
            if (e.CanVeto() && !m_deck.OnClose()) {
                e.Veto();
                return;
            }
            if (m_owner) m_owner->SetFocus();
            // The timer stops first so that no tick reaches a deck that is shut down. The pointers
            // are cleared before Destroy because that deletes the window later, and ShowDeck may
            // be called in between.
            m_timer.Stop();
            m_deck.OnDestroy();
            g_deck = nullptr;
            theApp.m_pDeck = nullptr;
            Destroy();
        });
        // For a modeless dialog the wxDialog default would merely hide the window. Going through
        // Close runs the handler above, with its busy check and clean-up.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_CANCEL);
    }

    // Also covers a window deleted with its parent, without a close event. After a normal close
    // OnDestroy runs here a second time, so it has to bear being repeated.
    ~CCDDeckWnd() override {
        m_timer.Stop();
        m_deck.OnDestroy();
        // By now g_deck may already point to a newer deck, which must keep its entry.
        if (g_deck == this) {
            g_deck = nullptr;
            theApp.m_pDeck = nullptr;
        }
    }

    CCDDeck& deck() { return m_deck; }
    void Sync();

private:
    void Build();
    wxBitmapButton* ToolButton(wxWindow* parent, int command, int width);

    // Declared before m_deck, which is built with a reference to it and must be destroyed first.
    std::unique_ptr<DeckDevices> m_devices;
    CCDDeck m_deck;
    wxWindow* m_owner;
    wxTimer m_timer;
    wxStaticText* m_led = nullptr;
    wxStaticText* m_artist = nullptr;
    wxStaticText* m_title = nullptr;
    wxStaticText* m_total = nullptr;
    wxChoice* m_tracks = nullptr;
    wxChoice* m_playOn = nullptr;
    wxRadioButton* m_cd = nullptr;
    wxRadioButton* m_compilation = nullptr;
    wxButton* m_addTrack = nullptr;
    wxButton* m_readTrack = nullptr;
    std::map<int, wxBitmapButton*> m_buttons;
    // The controls as last shown, against which Sync compares the display and the labels.
    DeckControls m_shown;
    // Forces the first Sync to set everything. A fresh m_shown equals untouched controls (ledState
    // 6 in both), so comparing alone would skip the display.
    bool m_first = true;
};

wxBitmapButton* CCDDeckWnd::ToolButton(wxWindow* parent, int command, int width) {
    auto* b = new wxBitmapButton(parent, command, Glyph(command, width), wxDefaultPosition, wxDefaultSize,
                                 wxBU_EXACTFIT);
    b->SetToolTip(DeckCommandText(command));
    // The button has only a picture, so the tool tip text also serves as the name that screen
    // readers speak.
    SetAccessibleName(b, DeckCommandText(command));
    b->Bind(wxEVT_BUTTON, [this, command](wxCommandEvent&) {
        m_deck.OnCommand(command);
        Sync();
    });
    if (command == kCmdSkipBack || command == kCmdSkipForward) {
        // Holding the button moves the display; the click that ends the
        // hold plays from where it shows.
        b->Bind(wxEVT_LEFT_DOWN, [this, command](wxMouseEvent& e) {
            m_deck.OnHoldBegin(command);
            // Without Skip the button would not see the press and would send no click.
            e.Skip();
        });
        b->Bind(wxEVT_LEFT_UP, [this, command](wxMouseEvent& e) {
            // Runs before the click's OnCommand, since the button makes its click from the release
            // that Skip passes on. The moved display shows at the next timer tick.
            m_deck.OnHoldEnd(command);
            e.Skip();
        });
    }
    m_buttons[command] = b;
    return b;
}

// Creates the widgets empty; Sync gives them their content and enabled state. The order of
// creation is also the Tab order.
void CCDDeckWnd::Build() {
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* upper = new wxBoxSizer(wxHORIZONTAL);
    // wxST_NO_AUTORESIZE keeps the display at its size when SetLabel changes the text.
    m_led = new wxStaticText(this, kCtlDisplay, "00  00:00", wxDefaultPosition, wxSize(150, 40),
                             wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    m_led->SetBackgroundColour(*wxBLACK);
    m_led->SetForegroundColour(*wxBLACK);
    m_led->SetFont(wxFont(wxFontInfo(20).Family(wxFONTFAMILY_SWISS)));
    upper->Add(m_led, 0, wxALL, 6);
    auto* info = new wxFlexGridSizer(2, 4, 6);
    info->AddGrowableCol(1);
    info->Add(new wxStaticText(this, wxID_ANY, "Artist:"));
    m_artist = new wxStaticText(this, kCtlArtist, "", wxDefaultPosition, wxSize(240, -1), wxST_ELLIPSIZE_END);
    info->Add(m_artist, 1, wxEXPAND);
    info->Add(new wxStaticText(this, wxID_ANY, "Title:"));
    m_title = new wxStaticText(this, kCtlTitle, "", wxDefaultPosition, wxSize(240, -1), wxST_ELLIPSIZE_END);
    info->Add(m_title, 1, wxEXPAND);
    upper->Add(info, 1, wxEXPAND | wxALL, 6);
    top->Add(upper, 0, wxEXPAND);

    auto* bars = new wxBoxSizer(wxHORIZONTAL);
    bars->Add(ToolButton(this, kCmdPlay, 32), 0, wxRIGHT, 8);
    for (int c : {kCmdPause, kCmdStop, kCmdPrevTrack, kCmdSkipBack, kCmdSkipForward, kCmdNextTrack, kCmdEject})
        bars->Add(ToolButton(this, c, 16));
    bars->AddSpacer(8);
    bars->Add(ToolButton(this, kCmdEditTitles, 16));
    top->Add(bars, 0, wxLEFT | wxRIGHT, 6);

    // Four columns, filled row by row: track list and total in the first row, drive list and the
    // two source buttons in the second.
    auto* grid = new wxFlexGridSizer(4, 6, 6);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, "Trac&k:"), 0, wxALIGN_CENTER_VERTICAL);
    m_tracks = new wxChoice(this, kCtlTrackList, wxDefaultPosition, wxSize(240, -1));
    grid->Add(m_tracks, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Total:"), 0, wxALIGN_CENTER_VERTICAL);
    m_total = new wxStaticText(this, kCtlTotal, "00  00:00");
    grid->Add(m_total, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(this, wxID_ANY, "P&lay on:"), 0, wxALIGN_CENTER_VERTICAL);
    m_playOn = new wxChoice(this, kCtlPlayOn, wxDefaultPosition, wxSize(240, -1));
    grid->Add(m_playOn, 1, wxEXPAND);
    // wxRB_GROUP starts the pair, and the next radio button created joins it, so m_compilation has
    // to follow directly.
    m_cd = new wxRadioButton(this, kCtlCd, "C&D", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    grid->Add(m_cd, 0, wxALIGN_CENTER_VERTICAL);
    m_compilation = new wxRadioButton(this, kCtlCompilation, "C&ompilation");
    grid->Add(m_compilation, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(grid, 0, wxEXPAND | wxALL, 6);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_addTrack = new wxButton(this, kCtlAddTrack, "&Add Track");
    m_readTrack = new wxButton(this, kCtlReadTrack, "&Read Track To Hard Disk...");
    buttons->Add(m_addTrack, 0, wxRIGHT, 6);
    buttons->Add(m_readTrack, 0, wxRIGHT, 6);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_CANCEL, "Close"));
    top->Add(buttons, 0, wxEXPAND | wxALL, 6);
    SetSizerAndFit(top);

    // The deck decides what a choice leads to. The Sync after it sets the list to the deck's
    // trackSel, even where that is not the line the user picked.
    m_tracks->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        m_deck.OnTrackListSelect(m_tracks->GetSelection());
        Sync();
    });
    m_playOn->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        m_deck.OnPlayOnChanged(m_playOn->GetSelection());
        Sync();
    });
    m_cd->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        m_deck.OnCdSource();
        Sync();
    });
    m_compilation->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        m_deck.OnCompilationSource();
        Sync();
    });
    m_addTrack->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_deck.OnAddTrack();
        Sync();
    });
    m_readTrack->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_deck.OnReadTrack();
        Sync();
    });
}

// Compares with the widget itself, not with m_shown, because the user can change the selection
// without the deck following. Refilling only on a difference spares the list being cleared at
// every tick. Clear also drops the selection, so that is compared last; -1 selects nothing, and
// SetSelection sends no event back.
void SetChoice(wxChoice* choice, const std::vector<std::string>& lines, int sel) {
    bool same = int(choice->GetCount()) == int(lines.size());
    for (std::size_t i = 0; same && i < lines.size(); ++i) same = choice->GetString(unsigned(i)) == U(lines[i]);
    if (!same) {
        choice->Clear();
        for (const std::string& l : lines) choice->Append(U(l));
    }
    if (choice->GetSelection() != sel) choice->SetSelection(sel);
}

// Only what changed is set again: the window is synchronised many times
// a second.
void CCDDeckWnd::Sync() {
    const DeckControls& c = m_deck.controls();
    const bool first = m_first;
    m_first = false;
    if (first || c.ledState != m_shown.ledState || c.ledTrack != m_shown.ledTrack ||
        c.ledPosition != m_shown.ledPosition) {
        const int s = c.ledState;
        // States 1 and 3 light the digits, 2 dims them to half green, and any other turns them
        // black on black.
        m_led->SetForegroundColour(s == 1 || s == 3 ? wxColour(0, 255, 0) : s == 2 ? wxColour(0, 127, 0) : *wxBLACK);
        const wxString text = U(DeckDisplayText(c.ledTrack, c.ledPosition));
        m_led->SetLabel(text);
        // A change of state alone, such as 1 to 2, leaves the text as it was, so the new colour
        // needs a repaint of its own.
        m_led->Refresh();
        // Black digits on black are not read either.
        SetAccessibleName(m_led, s == 1 || s == 2 || s == 3 ? text : wxString());
    }
    if (first || c.artist != m_shown.artist) m_artist->SetLabel(U(c.artist));
    if (first || c.title != m_shown.title) m_title->SetLabel(U(c.title));
    if (first || c.total != m_shown.total) m_total->SetLabel(U(c.total));
    SetChoice(m_tracks, c.trackLines, c.trackSel);
    SetChoice(m_playOn, c.playOn, c.playOnSel);
    // Checked against the button, which a click has already switched, so a source the deck did not
    // take over is put back. Both are set to keep exactly one on.
    if (m_cd->GetValue() != c.cdChecked) {
        m_cd->SetValue(c.cdChecked);
        m_compilation->SetValue(!c.cdChecked);
    }
    // Commands and controls share one map of ids. An id missing from it counts as disabled.
    for (auto& [command, button] : m_buttons) button->Enable(c.Enabled(command));
    m_tracks->Enable(c.Enabled(kCtlTrackList));
    m_playOn->Enable(c.Enabled(kCtlPlayOn));
    m_cd->Enable(c.Enabled(kCtlCd));
    m_compilation->Enable(c.Enabled(kCtlCompilation));
    m_addTrack->Enable(c.Enabled(kCtlAddTrack));
    m_readTrack->Enable(c.Enabled(kCtlReadTrack));
    m_shown = c;
}

}  // namespace

// With a deck already open the call has no effect, and its list and callback are dropped;
// SetDeckTrackList is the way to change the list then. The owner is both the parent and the window
// that gets the focus back.
void ShowDeck(wxWindow* owner, const AudioItemList* list, std::function<void(const CAudioItem&)> addTrack) {
    if (!g_deck) {
        g_deck = new CCDDeckWnd(owner, owner, list, std::move(addTrack));
        theApp.m_pDeck = g_deck;
        g_deck->Show();
    }
}

void CloseDeck() {
    // The forced close cannot be refused, so busy is asked first. A busy deck stays open, which
    // the caller can tell from DeckOpen.
    if (g_deck && !g_deck->deck().busy()) g_deck->Close(true);
}

bool DeckOpen() { return g_deck != nullptr; }

void SetDeckTrackList(const AudioItemList* list) {
    // Needs no Sync, as the next timer tick shows the result.
    if (g_deck) g_deck->deck().SetDeckTrackList(list);
}

void SetDeckCompilationAllowed(bool allowed) {
    // Without a deck the setting is not remembered for one opened later.
    if (!g_deck) return;
    g_deck->deck().SetCompilationAllowed(allowed);
    g_deck->Sync();
}

}  // namespace orv

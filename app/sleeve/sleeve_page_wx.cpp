/*
 * Builds the page from toolkit controls and leaves their meaning to CJewelPage. A control's event
 * runs a lambda that calls a page method, and the page calls back through SleevePageHost when it
 * needs a dialog or the preview drawn. The controls carry the page's own numbers, which link the
 * two sides. Dialogs work on copies and write their results back only on OK. The page is
 * initialised last, when its controls exist.
 */
#include "app/sleeve/sleeve_page_wx.h"

#include <wx/colordlg.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/fontdlg.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>

#include "app/framework/dialog_services.h"
#include "app/pages/page_window_wx.h"
#include "app/shell/project_document.h"
#include "app/sleeve/sleeve_page.h"

namespace orv {

namespace {

// Red sits in the lowest byte and blue in the third, so 0x0000FF is pure red and 0xFF0000 pure
// blue. FromWx packs them in the same order and drops alpha.
wxColour ToWx(COLORREF c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
COLORREF FromWx(const wxColour& c) { return COLORREF(c.Red()) | COLORREF(c.Green()) << 8 | COLORREF(c.Blue()) << 16; }

std::optional<std::string> PromptBitmapFile(const std::string& initial) {
    FilePrompt p;
    p.filter = "Bitmap file (*.bmp)|*.BMP|All Files  (*.*)|*.*";
    p.defaultExt = "BMP";
    p.initialPath = initial;
    return GetDialogServices().PromptFileName(p);
}

// Edits a private copy of the background settings, so the caller sees no change until it reads
// Kind, Path and Colour after OK. The kinds are 0 for none, 1 for a solid colour and 2 for a tiled
// bitmap.
class CBackgroundDlg final : public wxDialog {
public:
    CBackgroundDlg(wxWindow* parent, int kind, const std::string& path, COLORREF colour)
        : wxDialog(parent, wxID_ANY, "Background"), m_colour(colour) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        // wxRB_GROUP starts a new group here, and the next two buttons join it by being created
        // right after, so just one of the three is on.
        m_none = new wxRadioButton(this, 1107, "&None", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
        m_solid = new wxRadioButton(this, 1108, "&Solid color:");
        m_tile = new wxRadioButton(this, 1127, "&Tile bitmap:");
        auto* solid = new wxBoxSizer(wxHORIZONTAL);
        m_swatch = new wxPanel(this, 1117, wxDefaultPosition, wxSize(40, 20), wxBORDER_SIMPLE);
        m_colourButton = new wxButton(this, 1113, "&Color..");
        solid->Add(m_solid, 0, wxALIGN_CENTER_VERTICAL);
        solid->Add(m_swatch, 0, wxLEFT, 6);
        solid->Add(m_colourButton, 0, wxLEFT, 6);
        auto* tile = new wxBoxSizer(wxHORIZONTAL);
        m_path = new wxTextCtrl(this, 1128, wxString::FromUTF8(path), wxDefaultPosition, wxSize(260, -1));
        m_browse = new wxButton(this, 1112, "&Browse..");
        tile->Add(m_tile, 0, wxALIGN_CENTER_VERTICAL);
        tile->Add(m_path, 1, wxLEFT, 6);
        tile->Add(m_browse, 0, wxLEFT, 6);
        top->Add(m_none, 0, wxALL, 8);
        top->Add(solid, 0, wxLEFT | wxRIGHT, 8);
        top->Add(tile, 0, wxEXPAND | wxALL, 8);
        top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
        SetSizerAndFit(top);
        (kind == 1 ? m_solid : kind == 2 ? m_tile : m_none)->SetValue(true);
        // Picking a button only changes which controls are usable. The colour and the typed path
        // stay, so switching back and forth loses nothing, and Path returns the text even when
        // None is chosen.
        for (wxRadioButton* r : {m_none, m_solid, m_tile}) r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { Rules(); });
        m_colourButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            wxColourData data;
            data.SetColour(ToWx(m_colour));
            wxColourDialog dlg(this, &data);
            if (dlg.ShowModal() == wxID_OK) m_colour = FromWx(dlg.GetColourData().GetColour());
            Rules();
        });
        m_browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (auto p = PromptBitmapFile(std::string(m_path->GetValue().utf8_str()))) m_path->SetValue(wxString::FromUTF8(*p));
        });
        // Setting a radio button from code sends no event, so the starting state has to be applied
        // by hand once the controls exist.
        Rules();
    }
    int Kind() const { return m_solid->GetValue() ? 1 : m_tile->GetValue() ? 2 : 0; }
    std::string Path() const { return std::string(m_path->GetValue().utf8_str()); }
    COLORREF Colour() const { return m_colour; }

private:
    void Rules() {
        const int k = Kind();
        m_swatch->Enable(k == 1);
        m_colourButton->Enable(k == 1);
        m_path->Enable(k == 2);
        m_browse->Enable(k == 2);
        // Without a solid colour the swatch takes the dialog's own background and looks empty,
        // while m_colour keeps the choice. The Refresh is needed because a new background colour
        // may not show until the panel is repainted.
        m_swatch->SetBackgroundColour(k == 1 ? ToWx(m_colour) : GetBackgroundColour());
        m_swatch->Refresh();
    }
    wxRadioButton *m_none, *m_solid, *m_tile;
    wxPanel* m_swatch;
    wxButton *m_colourButton, *m_browse;
    wxTextCtrl* m_path;
    COLORREF m_colour;
};

class SleevePageWindow final : public WxPage, private SleevePageHost {
public:
    using P = CJewelPage;
    // The window hands itself to the page as host before it is fully built. CJewelPage's
    // constructor only stores that reference and calls nothing on it.
    SleevePageWindow(wxWindow* parent, COrvProDoc& doc) : WxPage(parent), m_page(m_controls, doc, EnginePages(), *this) {
        auto* top = new wxBoxSizer(wxHORIZONTAL);
        auto* left = new wxBoxSizer(wxVERTICAL);
        auto* title = new wxStaticBoxSizer(wxHORIZONTAL, this, "&Title");
        wxTextCtrl* titleEdit = Edit(P::kTitle, wxTE_MULTILINE, [this] { m_page.OnTitleChanged(); });
        titleEdit->SetName("Sleeve title");
        title->Add(titleEdit, 1, wxEXPAND | wxALL, 4);
        title->Add(Button(P::kTitleFont, "F&ont...", [this] { m_page.OnTitleFont(); }), 0, wxALL, 4);
        left->Add(title, 0, wxEXPAND | wxALL, 6);

        auto* list = new wxStaticBoxSizer(wxVERTICAL, this, "List");
        auto* sources = new wxBoxSizer(wxHORIZONTAL);
        for (wxRadioButton* r : Radios({{P::kFirstSource, "Aud&io"}, {P::kDataSource, "&Data"}, {P::kCustomSource, "C&ustom"}},
                                       [this] { m_page.OnListSource(); }))
            sources->Add(r, 0, wxRIGHT, 10);
        sources->Add(Button(P::kListFont, "Fo&nt...", [this] { m_page.OnListFont(); }), 0, wxLEFT, 10);
        list->Add(sources, 0, wxALL, 4);
        // Audio and Data are enabled one by one, by their own numbers.
        m_controls.Add(P::kFirstSource, FindWindow(P::kFirstSource));
        m_controls.Add(P::kDataSource, FindWindow(P::kDataSource));
        wxTextCtrl* audio = Edit(P::kAudioText, wxTE_MULTILINE | wxTE_READONLY);
        wxTextCtrl* data = Edit(P::kDataText, wxTE_MULTILINE | wxTE_READONLY);
        wxTextCtrl* custom = Edit(P::kCustom, wxTE_MULTILINE, [this] { m_page.OnCustomChanged(); });
        audio->SetName("Audio list");
        data->SetName("Data list");
        custom->SetName("Custom list");
        for (wxTextCtrl* t : {audio, data, custom}) list->Add(t, 1, wxEXPAND | wxALL, 4);
        auto* boxes = new wxBoxSizer(wxHORIZONTAL);
        boxes->Add(Check(P::kArtist, "Include Artist", [this] { m_page.OnArtist(); }), 0, wxRIGHT, 8);
        boxes->Add(Check(P::kCdTitle, "Include CD Title", [this] { m_page.OnCdTitle(); }), 0, wxRIGHT, 8);
        boxes->Add(Check(P::kAllTracks, "All tracks", [this] { m_page.OnAllTracks(); }), 0, wxRIGHT, 8);
        boxes->Add(Check(P::kCurrent, "Current", [this] { m_page.OnCurrent(); }));
        list->Add(boxes, 0, wxALL, 4);
        left->Add(list, 1, wxEXPAND | wxALL, 6);
        top->Add(left, 3, wxEXPAND);

        auto* graphics = new wxStaticBoxSizer(wxVERTICAL, this, "Graphics");
        auto* bitmap = new wxBoxSizer(wxHORIZONTAL);
        bitmap->Add(Label(P::kBitmapLabel, "Bit&map:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        wxTextCtrl* path = Edit(P::kBitmap, 0, [this] { m_page.OnBitmapChanged(); });
        path->SetName("Bitmap:");
        bitmap->Add(path, 1);
        bitmap->Add(Button(P::kBrowse, "&Browse...", [this] { m_page.OnBrowse(); }), 0, wxLEFT, 4);
        graphics->Add(bitmap, 0, wxEXPAND | wxALL, 4);
        wxChoice* style = DropList(P::kStyle, [this] { m_page.OnStyleSelected(); });
        style->SetName("Sleeve style");
        graphics->Add(style, 0, wxEXPAND | wxALL, 4);
        m_preview = new wxStaticBitmap(this, P::kPreview, wxNullBitmap, wxDefaultPosition, wxSize(120, 60));
        graphics->Add(m_preview, 0, wxALL, 4);
        graphics->Add(Check(P::kBorders, "&Print borders", [this] { m_page.OnBorders(); }), 0, wxALL, 4);
        graphics->Add(Check(P::kFoldingLines, "Print folding &lines", [this] { m_page.OnFoldingLines(); }), 0, wxALL, 4);
        graphics->Add(Button(P::kBackground, "Bac&kground...", [this] { m_page.OnBackground(); }), 0, wxALL, 4);
        top->Add(graphics, 2, wxEXPAND | wxALL, 6);
        SetSizer(top);
        // These calls must follow the last control made: either may set controls by number or ask
        // for the preview, and ShowPreview uses m_preview without a null test.
        m_page.OnInitDialog();
        m_page.OnSetActive();
    }
    void OnSetActive() override { m_page.OnSetActive(); }
    std::span<const HelpEntry> Help() const override { return m_page.HelpTable(); }

private:
    // Sizes are tenths of a point, while the dialog works in whole points: 120 opens as 12, and
    // 105 opens as 10 and comes back as 100 after OK. On Cancel the three arguments stay as they
    // were.
    bool ChooseFont(LogFont& font, COLORREF& colour, int& sizeTenths) override {
        wxFontData data;
        // The lower bound of 1 keeps a stored size below 10 tenths from asking for a font of zero
        // points.
        wxFont f(wxFontInfo(std::max(1, sizeTenths / 10))
                     .FaceName(wxString::FromUTF8(font.lfFaceName))
                     .Bold(font.lfWeight >= 600)
                     .Italic(font.lfItalic != 0)
                     .Underlined(font.lfUnderline != 0));
        data.SetInitialFont(f);
        data.SetColour(ToWx(colour));
        data.EnableEffects(true);
        wxFontDialog dlg(wxGetTopLevelParent(this), data);
        if (dlg.ShowModal() != wxID_OK) return false;
        const wxFont chosen = dlg.GetFontData().GetChosenFont();
        font.lfFaceName = std::string(chosen.GetFaceName().utf8_str()).substr(0, LogFont::kMaxFaceName);
        // Only two weights come back, 700 and 400. A stored 600 counts as bold on the way in, so
        // it leaves as 700 if the choice is not altered.
        font.lfWeight = chosen.GetWeight() >= wxFONTWEIGHT_BOLD ? 700 : 400;
        font.lfItalic = chosen.GetStyle() == wxFONTSTYLE_ITALIC;
        font.lfUnderline = chosen.GetUnderlined();
        sizeTenths = chosen.GetPointSize() * 10;
        colour = FromWx(dlg.GetFontData().GetColour());
        return true;
    }
    std::optional<std::string> PromptBitmap(const std::string& initial) override { return PromptBitmapFile(initial); }
    bool RunBackgroundDialog(int& kind, std::string& path, COLORREF& colour) override {
        CBackgroundDlg dlg(wxGetTopLevelParent(this), kind, path, colour);
        if (dlg.ShowModal() != wxID_OK) return false;
        kind = dlg.Kind();
        path = dlg.Path();
        colour = dlg.Colour();
        return true;
    }
    // Three style numbers place a grey box in the right half: 178 at the lower right, 179 in the
    // middle, 180 over nearly all of it. With any other number just the outline and the dividing
    // line are drawn.
    void ShowPreview(unsigned style) override {
        // The style's picture: its panels and where the picture sits.
        wxBitmap bmp(120, 60);
        wxMemoryDC dc(bmp);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(0, 0, 120, 60);
        dc.DrawLine(60, 0, 60, 60);
        dc.SetBrush(*wxLIGHT_GREY_BRUSH);
        if (style == 178) dc.DrawRectangle(80, 35, 38, 23);
        if (style == 179) dc.DrawRectangle(75, 15, 30, 30);
        if (style == 180) dc.DrawRectangle(62, 2, 56, 56);
        // The bitmap has to leave the DC before it is handed over, since wxWidgets does not allow
        // a bitmap selected into a DC to be used elsewhere.
        dc.SelectObject(wxNullBitmap);
        m_preview->SetBitmap(bmp);
    }

    CJewelPage m_page;
    wxStaticBitmap* m_preview = nullptr;
};

}  // namespace

// The parent owns the window, as with other wxWidgets children, so the returned pointer is not the
// caller's to free. The document is held by reference and has to outlive the page.
WxPage* CreateSleevePage(wxWindow* parent, COrvProDoc& doc) { return new SleevePageWindow(parent, doc); }

}  // namespace orv

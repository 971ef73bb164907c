/*
 * Shows the disc copy page as a wxWidgets window around a CDiscCopyPage, which holds the device
 * list and the texts. The constructor fills the drop list from it and registers it as the current
 * page, and the destructor unregisters it. Choosing a source and pressing Refresh both go through
 * Choose, which runs the read and then copies the resulting texts into the labels.
 */
#include "app/pages/disc_copy_page_wx.h"

#include <wx/choice.h>
#include <wx/stattext.h>

#include "app/pages/disc_copy_page.h"
#include "app/shell/app.h"

namespace orv {
namespace {

// Control numbers of dialog 151.
constexpr int kIdcSources = 1027, kIdcRefresh = 1011, kIdcProduct = 1036, kIdcMedia = 1039, kIdcType = 1038,
              kIdcSize = 1037;

constexpr HelpEntry kHelp[] = {{kIdcSources, 1300}, {kIdcRefresh, 1301}};

class DiscCopyPageWindow final : public WxPage {
public:
    DiscCopyPageWindow(wxWindow* parent) : WxPage(parent), m_logic(theApp) {
        SetName("Disc Copy");
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(new wxStaticText(this, wxID_ANY, "&Source:"), 0, wxLEFT | wxTOP, 10);
        // A drop list: it takes the keys of the program's accelerators
        // (Ctrl+N) as a list view would not.
        m_sources = new wxChoice(this, kIdcSources);
        m_sources->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { Choose(m_sources->GetSelection()); });
        top->Add(m_sources, 0, wxEXPAND | wxALL, 10);
        auto* grid = new wxFlexGridSizer(2, 4, 12);
        auto row = [&](const char* label, wxStaticText*& value, int id) {
            grid->Add(new wxStaticText(this, wxID_ANY, label));
            value = new wxStaticText(this, id, "", wxDefaultPosition, wxSize(320, -1), wxST_NO_AUTORESIZE);
            grid->Add(value);
        };
        row("Product:", m_product, kIdcProduct);
        row("Type:", m_type, kIdcType);
        row("Media:", m_media, kIdcMedia);
        row("Size:", m_size, kIdcSize);
        top->Add(grid, 0, wxALL, 10);
        m_refresh = new wxButton(this, kIdcRefresh, "&Refresh");
        // Chooses the current line again, which rereads the disc. After a failed read the line is
        // -1 and Choose returns at once.
        m_refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Choose(m_logic.m_nSource); });
        top->Add(m_refresh, 0, wxALL, 10);
        SetSizer(top);

        m_logic.OnInitDialog();
        // Appended in the order of m_sourceLines, so the selection index can be passed to
        // OnSelectSource unchanged.
        for (const CDiscCopyPage::Line& line : m_logic.m_sourceLines) m_sources->Append(wxString::FromUTF8(line.text));
        m_refresh->Enable(false);
        // The pointer leads into this window, so the destructor has to clear it before m_logic is
        // gone.
        SetCurrentDiscCopyPage(&m_logic);
    }
    ~DiscCopyPageWindow() override { SetCurrentDiscCopyPage(nullptr); }
    std::span<const HelpEntry> Help() const override { return kHelp; }

private:
    void Choose(int line) {
        if (line < 0) return;
        // The read runs on this thread, and the busy cursor lasts until Choose returns.
        wxBusyCursor busy;
        m_logic.OnSelectSource(line);
        m_product->SetLabel(wxString::FromUTF8(m_logic.m_strProduct));
        m_type->SetLabel(wxString::FromUTF8(m_logic.m_strType));
        m_media->SetLabel(wxString::FromUTF8(m_logic.m_strMedia));
        m_size->SetLabel(wxString::FromUTF8(m_logic.m_strSize));
        m_refresh->Enable(m_logic.m_bRefreshEnabled);
        // A source that could not be read loses its selection, so the list agrees with the page's
        // -1.
        if (m_logic.m_nSource < 0) m_sources->SetSelection(wxNOT_FOUND);
    }

    CDiscCopyPage m_logic;
    wxChoice* m_sources;
    wxStaticText *m_product, *m_type, *m_media, *m_size;
    wxButton* m_refresh;
};

}  // namespace

WxPage* CreateDiscCopyPage(wxWindow* parent, COrvProDoc&) { return new DiscCopyPageWindow(parent); }

}  // namespace orv

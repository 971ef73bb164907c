// The File Names, Volume Info, Image File and Load Contents page windows.
#include <wx/statbox.h>
#include <wx/time.h>
#include <wx/utils.h>

#include "app/framework/dialog_services.h"
#include "app/pages/file_names_page.h"
#include "app/pages/image_file_page.h"
#include "app/pages/load_contents_page.h"
#include "app/pages/page_windows_wx.h"
#include "app/pages/volume_info_page.h"
#include "app/shell/app.h"

namespace orv {

namespace {

// The logic object gets m_controls by reference; that member belongs to the base class, so it
// exists before m_page is constructed.
class FileNamesPageWindow final : public WxPage {
public:
    FileNamesPageWindow(wxWindow* parent, COrvProDoc& doc) : WxPage(parent), m_page(m_controls, doc) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        // The ampersand in each text marks the access key of the button, for example 9 in the
        // first.
        for (wxRadioButton* r : Radios({{1036, "ISO &9660 level 1 compliant DOS names (8+3 restricted character set), and file version"},
                                        {1037, "&DOS file names (8+3)"},
                                        {1023, "&Joliet: DOS (8+3) and Windows 95 (up to 64 characters). Unicode character set"},
                                        {1024, "&Ostrel: Windows 95 long filenames only, up to 128 characters"}},
                                       [this] { m_page.OnModeClicked(); }))
            top->Add(r, 0, wxLEFT | wxTOP, 8);
        top->Add(Label(1074, "One exclude entry per line (use Ctrl+Enter to start a new line)"), 0, wxLEFT | wxTOP, 8);
        // The only item in the sizer with a proportion of 1, so it takes the spare height when the
        // page grows.
        wxTextCtrl* exclude = Edit(CFileNamesPage::kExclude, wxTE_MULTILINE, [this] { m_page.OnExcludeChanged(); });
        exclude->SetName("Exclude list");
        // Each change goes to the logic at once; leaving the field is reported separately, through
        // its own handler.
        OnKillFocus(exclude, [this] { m_page.OnExcludeKillFocus(); });
        top->Add(exclude, 1, wxEXPAND | wxALL, 8);
        top->Add(Label(1065, "c:\\windows\\*.bmp\nc:\\temp\n*.bak"), 0, wxLEFT | wxBOTTOM, 8);
        SetSizer(top);
        // Must come after the controls are built, since the logic reaches them by number through
        // m_controls.
        m_page.OnInitDialog();
    }
    std::span<const HelpEntry> Help() const override { return m_page.HelpTable(); }

private:
    CFileNamesPage m_page;
};

// Builds its rows from the tables VolumeFields and VolumeDates, so the numbers of the edit fields
// come from the logic's side and only the labels are given here.
class VolumeInfoPageWindow final : public WxPage {
public:
    // The settings go in as well as the document, because an accepted identifier is also stored
    // there as the default for later use.
    VolumeInfoPageWindow(wxWindow* parent, COrvProDoc& doc)
        : WxPage(parent), m_page(m_controls, doc, theApp.m_settings) {
        static constexpr const char* kLabels[] = {"Volume name:", "System name:", "Volume Set name:",
                                                  "Publisher:", "Data Preparer:", "Application:",
                                                  "Copyright:", "Abstract:", "Bibliographic:"};
        // Matched by index with kLabels and VolumeFields: row 0 puts label 1074 beside field 1002.
        // A row added to or moved in one of them must be added or moved in all three.
        static constexpr int kLabelIds[] = {1074, 1065, 1066, 1072, 1075, 1076, 1068, 1069, 1070};
        auto* grid = Grid();
        for (std::size_t i = 0; i < VolumeFields().size(); ++i) {
            // Copied into a local so that the handlers capture the number by value; they are
            // called long after the loop has ended.
            const int id = VolumeFields()[i].control;
            // The field is made inside a lambda because Row creates the label first and only then
            // calls it. An Edit created beforehand would come before its label in the tab order.
            Row(grid, kLabelIds[i], kLabels[i], [this, id] { return Edit(id, 0, [this, id] { m_page.OnIdentifierEdited(id); }); });
        }
        static constexpr const char* kDateLabels[] = {"Creation:", "Modification:", "Expiration:", "Effective:"};
        // In the order of VolumeDates, where expiration (1018) comes before effective (1019);
        // hence 1081 stands before 1080.
        static constexpr int kDateLabelIds[] = {1078, 1079, 1081, 1080};
        for (std::size_t i = 0; i < VolumeDates().size(); ++i) {
            const int id = VolumeDates()[i].control;
            Row(grid, kDateLabelIds[i], kDateLabels[i], [this, id] {
                wxTextCtrl* t = Edit(id, 0, [this, id] { m_page.OnDateEdited(id); });
                // A half-typed date is no reason to complain, so the format is checked with a
                // message only when the field loses the focus.
                OnKillFocus(t, [this, id] { m_page.OnDateKillFocus(id); });
                return t;
            });
        }
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(grid, 1, wxEXPAND | wxALL, 8);
        SetSizer(top);
        m_page.OnInitDialog();
    }
    std::span<const HelpEntry> Help() const override { return m_page.HelpTable(); }

private:
    CVolumeInfoPage m_page;
};

// The constructor only builds the controls. The logic is told of the page through OnSetActive,
// which the sheet calls each time the page becomes the active one.
class ImageFilePageWindow final : public WxPage {
public:
    ImageFilePageWindow(wxWindow* parent, COrvProDoc& doc) : WxPage(parent), m_page(m_controls, doc, EnginePages()) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* path = new wxBoxSizer(wxHORIZONTAL);
        path->Add(Label(1073, "&Image file name:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        wxTextCtrl* edit = Edit(CImageFilePage::kPath, 0, [this] { m_page.OnPathEdited(); });
        edit->SetName("Image file name:");
        path->Add(edit, 1);
        path->Add(Button(CImageFilePage::kBrowse, "&Browse...", [this] { Browse(); }), 0, wxLEFT, 6);
        top->Add(path, 0, wxEXPAND | wxALL, 8);
        top->Add(Button(CImageFilePage::kRefresh, "&Refresh", [this] { m_page.Detect(); }), 0, wxLEFT, 8);
        auto* grid = Grid();
        // The three value labels start empty and carry the logic's numbers, so that it can fill
        // them in through m_controls.
        Row(grid, 1065, "Data Content:", [this] { return Label(CImageFilePage::kContent, ""); });
        Row(grid, 1066, "Volume Name:", [this] { return Label(CImageFilePage::kVolume, ""); });
        Row(grid, 1067, "Creation Date:", [this] { return Label(CImageFilePage::kDate, ""); });
        auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Image file Info");
        box->Add(grid, 0, wxEXPAND | wxALL, 6);
        top->Add(box, 0, wxEXPAND | wxALL, 8);
        SetSizer(top);
    }
    void OnSetActive() override { m_page.OnSetActive(); }
    std::span<const HelpEntry> Help() const override { return m_page.HelpTable(); }

private:
    // The prompt lives in the window class, while the logic receives just its result. That result
    // is passed on unexamined, so OnBrowse has to deal with a cancelled prompt too.
    void Browse() {
        FilePrompt p;
        // Pairs of description and pattern separated by bars, so this offers two choices.
        p.filter = "ISO file (*.iso)|*.ISO|All Files  (*.*)|*.*";
        p.defaultExt = "ISO";
        m_page.OnBrowse(GetDialogServices().PromptFileName(p));
    }
    CImageFilePage m_page;
};

// Besides building the page, this window serves as the logic's host: it supplies the waiting,
// event handling, cursor and main window control that the logic asks for through LoadContentsHost.
// That base is constructed before m_page, so the reference passed to it is valid.
class LoadContentsPageWindow final : public WxPage, private LoadContentsHost {
public:
    LoadContentsPageWindow(wxWindow* parent, COrvProDoc& doc)
        : WxPage(parent), m_page(m_controls, doc, EnginePages(), *this) {
        using P = CLoadContentsPage;
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(Check(P::kLoadLast, "&Load the last complete track, if present", [this] { m_page.OnLoadLast(); }), 0, wxALL, 8);
        top->Add(Check(P::kSelect, "&Select the track to load", [this] { m_page.OnSelect(); }), 0, wxLEFT | wxRIGHT, 8);
        auto* heads = new wxBoxSizer(wxHORIZONTAL);
        heads->Add(Label(1043, "Sess."), 0, wxRIGHT, 12);
        heads->Add(Label(1044, "Track"), 0, wxRIGHT, 12);
        heads->Add(Label(1045, "Volume name"), 0, wxRIGHT, 60);
        heads->Add(Label(1046, "Creation date"));
        top->Add(heads, 0, wxLEFT | wxTOP, 12);
        wxListBox* list = List(P::kList, [this] { m_page.OnListSelection(); });
        list->SetName("Tracks");
        top->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
        // The list is entered under a second number, so whatever the logic does to kFrame, such as
        // hiding or disabling it, acts on the list.
        m_controls.Add(P::kFrame, list);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(Button(P::kRefresh, "&Refresh", [this] { m_page.OnRefresh(); }));
        buttons->Add(Button(P::kEject, "Ejec&t", [this] { m_page.OnEject(); }), 0, wxLEFT, 6);
        top->Add(buttons, 0, wxALL, 8);
        auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Loading options");
        // The sizer creates this box itself and no builder enters it, so it is added by hand for
        // the logic to reach.
        m_controls.Add(P::kGroup, group->GetStaticBox());
        for (wxRadioButton* r : Radios({{P::kFirstOverwrite, "&Never \"overwrite\" files on disc with files in Data Track list."},
                                        {1059, "&Always \"overwrite\" files on disc with files in Data Track list."},
                                        {1060, "\"&Overwrite\" files on disc only if files in Data Track list are newer."}},
                                       [this] { m_page.OnOverwrite(); }))
            group->Add(r, 0, wxALL, 3);
        top->Add(group, 0, wxEXPAND | wxALL, 8);
        SetSizer(top);
        // Last, because the logic may address the frame and group numbers added above as well as
        // the ordinary controls.
        m_page.OnInitDialog();
    }
    void OnSetActive() override { m_page.OnSetActive(); }
    std::span<const HelpEntry> Help() const override { return m_page.HelpTable(); }

private:
    // Acts on the whole top-level window, not just this page, so menus and other pages are covered
    // too. A call with false needs a later one with true, or the window stays disabled.
    void EnableMainWindow(bool on) override {
        if (wxWindow* top = wxGetTopLevelParent(this)) top->Enable(on);
    }
    // Does nothing when a yield is already running, so a call from a handler started by one does
    // not nest.
    void PumpMessages() override { wxYieldIfNeeded(); }
    // Keeps the window responsive during a wait by handling events between short sleeps. The wait
    // can run over: with 50 ms the sleeps end near 20, 40 and 60, so it returns after about 60 ms
    // or later if a handler is slow. With 0 it returns without handling events.
    void WaitPumping(unsigned ms) override {
        const wxLongLong end = wxGetLocalTimeMillis() + ms;
        while (wxGetLocalTimeMillis() < end) {
            wxYieldIfNeeded();
            wxMilliSleep(20);
        }
    }
    // Queued rather than called, so the refresh runs from the event loop after the current handler
    // has returned, not inside the logic's own call.
    void PostRefresh() override {
        CallAfter([this] { m_page.OnRefresh(); });
    }
    // Busy cursors are counted, so each begin needs its own end before the normal cursor returns.
    void BeginWaitCursor() override { wxBeginBusyCursor(); }
    void EndWaitCursor() override { wxEndBusyCursor(); }

    CLoadContentsPage m_page;
};

}  // namespace

// The parent window owns and deletes what these factories return, so callers must not delete it.
WxPage* CreateFileNamesPage(wxWindow* parent, COrvProDoc& doc) { return new FileNamesPageWindow(parent, doc); }
WxPage* CreateVolumeInfoPage(wxWindow* parent, COrvProDoc& doc) { return new VolumeInfoPageWindow(parent, doc); }
WxPage* CreateImageFilePage(wxWindow* parent, COrvProDoc& doc) { return new ImageFilePageWindow(parent, doc); }
WxPage* CreateLoadContentsPage(wxWindow* parent, COrvProDoc& doc) { return new LoadContentsPageWindow(parent, doc); }

}  // namespace orv

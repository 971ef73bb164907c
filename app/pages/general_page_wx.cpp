/*
 * Builds the General page's controls and connects each user action to a handler of CGeneralPage,
 * which holds the logic. The window is also the host that the logic calls for the drive's
 * capabilities, the speed test and the file prompt. Control therefore runs from a wx event into
 * m_page and, where needed, back into the private overrides here.
 */
#include <wx/filedlg.h>
#include <wx/statbox.h>

#include "app/framework/dialog_services.h"
#include "app/pages/general_page.h"
#include "app/pages/page_engine.h"
#include "app/pages/page_windows_wx.h"
#include "app/shell/app.h"
#include "app/workflow/folder_walk.h"

namespace orv {

namespace {

using namespace general_ids;

class GeneralPageWindow final : public WxPage, private GeneralPageHost {
public:
    // m_page receives *this before the window is fully built; its constructor only stores the
    // reference, and the first calls back come from OnInitDialog at the end.
    GeneralPageWindow(wxWindow* parent, COrvProDoc& doc) : WxPage(parent), m_page(m_controls, doc, *this) {
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(Label(kCdTypeName, ""), 0, wxALL, 8);

        auto* grid = Grid();
        // The list is created inside the lambda, so it comes into being when Row calls it and not
        // while the arguments are evaluated.
        Row(grid, kSpeedLabel, "Writing &speed:", [this] { return DropList(kSpeed, [this] { m_page.OnSpeedSelected(); }); });
        Row(grid, kSessionLabel, "Sessi&on type:", [this] { return DropList(kSessionType, [this] { m_page.OnSessionType(); }); });
        Row(grid, kTempDirLabel, "Te&mporary directory:", [this] {
            // Typing and choosing from the list have separate handlers, because a choice takes the
            // list's first entry while typing takes the text.
            wxComboBox* temp = Combo(kTempDir, [this] { m_page.OnTempDirEdited(); }, [this] { m_page.OnTempDirListChosen(); });
            OnKillFocus(temp, [this] { m_page.OnTempDirKillFocus(); });
            return temp;
        });
        top->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

        auto* boxes = new wxBoxSizer(wxVERTICAL);
        boxes->Add(Check(kTestBeforeWrite, "&Test before writing", [this] { m_page.OnTestBeforeWrite(); }), 0, wxTOP, 6);
        auto* countdown = new wxBoxSizer(wxHORIZONTAL);
        countdown->Add(Label(kCountdownLabel, "Start &writing if test completes OK (or set a lower speed and test again):"),
                       0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        countdown->Add(DropList(kCountdown, [this] { m_page.OnCountdown(); }));
        boxes->Add(countdown, 0, wxLEFT | wxTOP, 6);
        boxes->Add(Check(kOnTheFly, "W&rite on the fly (directly to the CD)", [this] { m_page.OnWriteOnTheFly(); }), 0, wxTOP, 6);
        boxes->Add(Check(kCloseDisc, "C&lose disc", [this] { m_page.OnCloseDisc(); }), 0, wxTOP, 6);
        boxes->Add(Check(kDiscAtOnce, "&Disc at Once", [this] { m_page.OnDiscAtOnce(); }), 0, wxTOP, 6);
        auto* iso = new wxBoxSizer(wxHORIZONTAL);
        iso->Add(Check(kIsoOnly, "Write real &ISO image only to:", [this] { m_page.OnIsoOnly(); }), 0, wxALIGN_CENTER_VERTICAL);
        iso->Add(Edit(kIsoFile, 0, [this] { m_page.OnIsoFileChanged(); }), 1, wxLEFT, 6);
        iso->Add(Button(kIsoFileButton, "ISO &File...", [this] { m_page.OnIsoFileButton(); }), 0, wxLEFT, 6);
        boxes->Add(iso, 0, wxEXPAND | wxTOP, 6);
        boxes->Add(Button(kSpeedTest, "S&peed Test...", [this] { m_page.OnSpeedTest(); }), 0, wxTOP, 10);
        top->Add(boxes, 0, wxEXPAND | wxALL, 8);
        SetSizer(top);
        // Must stay last: it fills and enables the controls by id, so they have to exist by now.
        m_page.OnInitDialog();
    }
    void OnSetActive() override { m_page.OnSetActive(); }
    void OnRecorderChanged() override {
        // The speed list is built from theApp.m_driveCaps, so the new recorder's values must be
        // fetched first.
        RefreshDriveCaps();
        m_page.FillSpeedList();
    }
    std::span<const HelpEntry> Help() const override { return m_page.HelpTable(); }

private:
    void RefreshDriveCaps() override {
        // The engine fills a local record, so a failed call, or no selected recorder, leaves the
        // previous capabilities untouched.
        DriveCaps caps{};
        if (theApp.m_bRecorderSelected && EnginePages().GetDrvCapabilities(caps) == 0) theApp.m_driveCaps = caps;
    }
    std::optional<int> RunSpeedTest() override {
        // The orv:: prefix is needed because this member hides the free function of the same name.
        // A negative answer becomes "nothing", which makes CGeneralPage::OnSpeedTest return
        // without a change.
        const int answer = orv::RunSpeedTest(theApp, false);
        if (answer < 0) return std::nullopt;
        return answer;
    }
    std::optional<std::string> PromptIsoFile() override {
        FilePrompt p;
        // Asks for a file to save, so the image need not exist yet.
        p.open = false;
        p.filter = "ISO file (*.iso)|*.ISO|All Files  (*.*)|*.*";
        p.defaultExt = "ISO";
        return GetDialogServices().PromptFileName(p);
    }

    CGeneralPage m_page;
};

}  // namespace

WxPage* CreateGeneralPage(wxWindow* parent, COrvProDoc& doc) { return new GeneralPageWindow(parent, doc); }

}  // namespace orv

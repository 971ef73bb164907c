/*
 * Shows the dialogs for a substitute name and for a new parent folder, and connects them to the
 * code that asks for them. In the naming dialog, each change of the text is tested against the
 * naming rules and undone if it does not fit. The parent-folder dialog tests its text once, on OK.
 * Both write to the caller's object just before they close with a positive result, so a cancel
 * leaves it as it was.
 */
#include "app/shell/naming_dialogs_wx.h"

#include <wx/cshelp.h>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "app/framework/dialog_services.h"
#include "app/framework/help_wx.h"
#include "app/framework/string_table.h"
#include "app/res/resource.h"
#include "app/shell/add_item_to_image.h"
#include "app/workflow/ui_services.h"

namespace orv {
namespace {

constexpr unsigned kStrNamingCaption = 61640, kStrOriginalName = 61641, kStrSubstituteName = 61642;
constexpr unsigned kStrYes = 61643, kStrYesToAll = 61644;
constexpr unsigned kStrReparentingCaption = 61645, kStrNewParent = 61646;
constexpr unsigned kStrCancelButton = 61453;
constexpr unsigned kStrBadParent = 314;

wxString Text(unsigned id) { return wxString::FromUTF8(LoadString(id)); }

// The edit's limit counts characters; an Ostrel name is held to the bytes
// the image stores as well.
bool SubstituteFits(int mode, std::string_view text) {
    // CompliantNamingAcceptsEdit lets any text pass in the long-name mode, so that mode needs the
    // second test. Seventy characters of two bytes each are within a limit of 128 characters but
    // take 140 bytes, and are refused.
    if (!CompliantNamingAcceptsEdit(mode, text)) return false;
    return mode != kFileNamesLong || MakeCompliantName(text, {}, mode).conforms;
}

}  // namespace

// --- Compliant Naming ----------------------------------------------------------

CCompliantNamingDlg::CCompliantNamingDlg(wxWindow* parent, int mode, CompliantNamingPrompt& prompt)
    : wxDialog(parent, res::IDD_COMPLIANT_NAMING, Text(kStrNamingCaption)),
      m_nMode(static_cast<std::int16_t>(mode)),
      m_prompt(prompt) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, res::IDC_NAMING_MESSAGE, wxString::FromUTF8(prompt.message)), 0,
             wxALL, 10);

    auto* grid = new wxFlexGridSizer(2, 8, 8);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, Text(kStrOriginalName)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(this, res::IDC_NAMING_GIVEN, wxString::FromUTF8(prompt.givenName),
                               wxDefaultPosition, wxSize(360, -1), wxST_ELLIPSIZE_MIDDLE),
              1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(this, wxID_ANY, Text(kStrSubstituteName)), 0, wxALIGN_CENTER_VERTICAL);
    m_substitute = new wxTextCtrl(this, res::IDC_NAMING_SUBSTITUTE, wxString::FromUTF8(prompt.substitute),
                                  wxDefaultPosition, wxSize(360, -1));
    // A limit of 0 means that the mode has none, and the field is left unrestricted.
    if (const size_t limit = CompliantNamingEditLimit(mode)) m_substitute->SetMaxLength(static_cast<unsigned long>(limit));
    grid->Add(m_substitute, 1, wxEXPAND);
    top->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* yes = new wxButton(this, res::IDC_NAMING_YES, Text(kStrYes));
    auto* yesToAll = new wxButton(this, res::IDC_NAMING_YES_TO_ALL, Text(kStrYesToAll));
    auto* cancel = new wxButton(this, wxID_CANCEL, Text(kStrCancelButton));
    buttons->Add(yes, 0, wxRIGHT, 8);
    buttons->Add(yesToAll, 0, wxRIGHT, 8);
    buttons->Add(cancel, 0, wxRIGHT, 8);
    buttons->Add(new wxContextHelpButton(this));
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
    // The window takes its size from the sizer, so all controls must be in it by now.
    SetSizerAndFit(top);
    yes->SetDefault();
    // The given name and the substitute with their labels, and the two Yes buttons.
    AttachContextHelp(this, {{res::IDC_NAMING_GIVEN, 1236}, {res::IDC_NAMING_MESSAGE, 1236},
                             {res::IDC_NAMING_SUBSTITUTE, 1237}, {res::IDC_NAMING_YES, 1238},
                             {res::IDC_NAMING_YES_TO_ALL, 1239}});

    // The starting text is the first state to fall back on. It is recorded before the change
    // handler is bound, so a first refused edit has something to restore.
    m_previous = m_substitute->GetValue();
    m_substitute->SetFocus();
    m_substitute->SelectAll();
    m_substitute->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnSubstituteChanged(); });
    // The two Yes buttons differ in the result alone. Cancel has no handler here and is left to
    // the dialog's own treatment of wxID_CANCEL, which bypasses End.
    yes->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(kNamingResultYes); });
    yesToAll->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(kNamingResultYesToAll); });
}

// Runs after the control has already changed, so a refused edit is undone by putting back the last
// accepted text. This covers a paste as well as a single key.
void CCompliantNamingDlg::OnSubstituteChanged() {
    if (m_bRestoring) return;
    const wxString now = m_substitute->GetValue();
    // An accepted text becomes the one the next refusal goes back to.
    if (SubstituteFits(m_nMode, std::string(now.utf8_str()))) {
        m_previous = now;
        return;
    }
    // A character the rules refuse does not get in.
    const long at = m_substitute->GetInsertionPoint();
    // ChangeValue sends no text event of its own; the flag also stops this handler from running
    // within itself should one arrive.
    m_bRestoring = true;
    m_substitute->ChangeValue(m_previous);
    m_bRestoring = false;
    // Puts the caret back where it was before one typed character: typed at 5, the caret stood at
    // 6 and returns to 5. The bounds keep it within the restored text, which may be shorter or
    // empty.
    m_substitute->SetInsertionPoint(std::min<long>(std::max(0L, at - 1), m_substitute->GetLastPosition()));
    wxBell();
}

// The text is handed over before the modal loop ends, so it is there when ShowModal returns to the
// caller.
void CCompliantNamingDlg::End(int result) {
    m_prompt.substitute = std::string(m_substitute->GetValue().utf8_str());
    EndModal(result);
}

// --- Reparenting ---------------------------------------------------------------

CReparentingDlg::CReparentingDlg(wxWindow* parent, std::string& text)
    : wxDialog(parent, res::IDD_REPARENTING, Text(kStrReparentingCaption)), m_text(text) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, Text(kStrNewParent)), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    m_edit = new wxTextCtrl(this, res::IDC_REPARENT_TEXT, wxString::FromUTF8(text), wxDefaultPosition,
                            wxSize(340, -1));
    top->Add(m_edit, 0, wxEXPAND | wxALL, 10);
    top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(top);
    m_edit->SetFocus();
    // The handler does not skip the event, so the dialog's own OK handling does not run and the
    // window stays open until OnOk ends it.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
}

void CReparentingDlg::OnOk() {
    // CheckReparentText may rewrite its argument, so it works on a copy and m_text stays unchanged
    // until the text has passed.
    std::string text(m_edit->GetValue().utf8_str());
    if (!CheckReparentText(text)) {
        ShowMessage(LoadString(kStrBadParent), {}, MsgButtons::Ok, MsgIcon::Information);
        // The message took the focus; it goes back to the text that needs correcting.
        m_edit->SetFocus();
        return;
    }
    m_edit->ChangeValue(wxString::FromUTF8(text));
    m_text = std::move(text);
    EndModal(wxID_OK);
}

bool RunReparentingDialog(wxWindow* parent, std::string& text) {
    // The dialog is made inside the callback, so it exists only if the dialog services run it. Its
    // toolkit result is turned into the identifiers those services use.
    return DoModalDialog(res::IDD_REPARENTING, [&] {
               CReparentingDlg dlg(parent, text);
               dlg.CentreOnParent();
               return dlg.ShowModal() == wxID_OK ? kIdOk : kIdCancel;
           }) == kIdOk;
}

void InstallNamingDialogs(std::function<wxWindow*()> parent) {
    InstallCompliantNamingDialog([parent](int mode, CompliantNamingPrompt& prompt) {
        // The parent is asked for at each prompt, as the window may have changed since
        // installation. An empty function gives a dialog without a parent.
        CCompliantNamingDlg dlg(parent ? parent() : nullptr, mode, prompt);
        dlg.CentreOnParent();
        const int end = dlg.ShowModal();
        // Results other than the two Yes values, such as closing the window, become kIdCancel, so
        // the image building never sees a toolkit identifier.
        return end == kNamingResultYes || end == kNamingResultYesToAll ? end : kIdCancel;
    });
}

}  // namespace orv

/*
 * Builds the Read Error window and connects it to the error reporting. A button press goes through
 * Press to ReadErrorChoices::EndCode, and a nonzero code ends the modal loop and becomes the
 * runner's answer. InstallReadErrorDialogWindow supplies that runner, which makes a new dialog for
 * each error.
 */
#include "app/workflow/read_error_dialog_wx.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/framework/string_table.h"
#include "app/res/resource.h"

namespace orv {
namespace {

constexpr unsigned kStrCaption = 61650, kStrHeading = 61651;
constexpr unsigned kStrRetry = 61652, kStrRestart = 61653, kStrSkip = 61654, kStrAbortAll = 61655;

wxString Text(unsigned id) { return wxString::FromUTF8(LoadString(id)); }

}  // namespace

// Keeps a reference to the choices, so they must outlive the dialog; the runner below ensures this
// by holding the dialog on its own stack while the caller holds the choices.
CReadErrorDlg::CReadErrorDlg(wxWindow* parent, ReadErrorChoices& choices)
    : wxDialog(parent, res::IDD_READ_ERROR, Text(kStrCaption)), m_choices(choices) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, Text(kStrHeading)), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    auto* message = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(choices.Text()), wxDefaultPosition,
                                     wxSize(420, -1));
    message->Wrap(420);
    top->Add(message, 0, wxEXPAND | wxALL, 10);

    const struct { unsigned label; ReadErrorButton button; int id; } buttons[] = {
        {kStrRetry, ReadErrorButton::Retry, wxID_ANY},
        {kStrRestart, ReadErrorButton::RestartTrack, res::IDC_READ_ERROR_RESTART},
        {kStrSkip, ReadErrorButton::SkipTrack, res::IDC_READ_ERROR_SKIP},
        {kStrAbortAll, ReadErrorButton::AbortAll, wxID_ANY},
    };
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (const auto& b : buttons) {
        auto* button = new wxButton(this, b.id, Text(b.label));
        // Copied for the handler, which runs after the constructor has returned and the buttons
        // array is gone.
        const ReadErrorButton which = b.button;
        button->Bind(wxEVT_BUTTON, [this, which](wxCommandEvent&) { Press(which); });
        if (which == ReadErrorButton::SkipTrack) button->Enable(choices.SkipEnabled());
        if (which == ReadErrorButton::Retry) button->SetDefault();
        // Esc and the close box abort, as the old dialog's cancel did.
        if (which == ReadErrorButton::AbortAll) SetEscapeId(button->GetId());
        row->Add(button, 0, wxLEFT, 8);
    }
    top->Add(row, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(top);
}

void CReadErrorDlg::Press(ReadErrorButton button) {
    // Code 0, from a disabled Skip Track, leaves the dialog open.
    if (const int end = m_choices.EndCode(button)) EndModal(end);
}

void InstallReadErrorDialogWindow(EngineHandle engine, std::function<bool()> sourceReadActive,
                                  std::function<wxWindow*()> parent) {
    InstallReadErrorDialog(engine, std::move(sourceReadActive), [parent](ReadErrorChoices& choices) {
        // The parent is asked for at each error rather than at installation; without a callback
        // the dialog gets a null parent.
        CReadErrorDlg dlg(parent ? parent() : nullptr, choices);
        dlg.CentreOnParent();
        return dlg.ShowModal();
    });
}

}  // namespace orv

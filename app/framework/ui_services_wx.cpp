#include "app/framework/ui_services_wx.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/wx.h>

#include "app/framework/string_table.h"

namespace orv {
namespace {

constexpr unsigned kStrAppTitle = 57344;

long IconStyle(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Information: return wxICON_INFORMATION;
    case MsgIcon::Warning: return wxICON_WARNING;
    case MsgIcon::Question: return wxICON_QUESTION;
    case MsgIcon::Stop: return wxICON_ERROR;
    case MsgIcon::None: break;
    }
    return 0;
}

// A box answers the window the user is in: the newest modal dialog on
// screen, else the main window. Over the main window, a box would raise it
// above the dialog it belongs to.
wxWindow* BoxParent() {
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
        auto* dlg = dynamic_cast<wxDialog*>(*it);
        if (dlg && dlg->IsShown() && dlg->IsModal()) return dlg;
    }
    return wxTheApp->GetTopWindow();
}

}  // namespace

MsgResult WxUiServices::MessageBox(const MessageRequest& r) {
    const wxString caption = wxString::FromUTF8(r.caption.empty() ? LoadString(kStrAppTitle) : r.caption);
    wxWindow* parent = r.taskModal ? nullptr : BoxParent();
    long style = IconStyle(r.icon) | wxCENTRE;
    // The toolkit's box knows OK, OK/Cancel, Yes/No and Yes/No/Cancel; the
    // two other sets relabel those buttons and map the answers back.
    switch (r.buttons) {
    case MsgButtons::Ok: style |= wxOK; break;
    case MsgButtons::OkCancel:
    case MsgButtons::RetryCancel: style |= wxOK | wxCANCEL; break;
    case MsgButtons::YesNo: style |= wxYES_NO; break;
    case MsgButtons::YesNoCancel:
    case MsgButtons::AbortRetryIgnore: style |= wxYES_NO | wxCANCEL; break;
    }
    wxMessageDialog box(parent, wxString::FromUTF8(r.text), caption, style);
    if (r.buttons == MsgButtons::RetryCancel) box.SetOKCancelLabels("&Retry", "Cancel");
    if (r.buttons == MsgButtons::AbortRetryIgnore) box.SetYesNoCancelLabels("&Abort", "&Retry", "&Ignore");
    const int answer = box.ShowModal();
    switch (r.buttons) {
    case MsgButtons::RetryCancel: return answer == wxID_OK ? kMsgRetry : kMsgCancel;
    case MsgButtons::AbortRetryIgnore:
        return answer == wxID_YES ? kMsgAbort : answer == wxID_NO ? kMsgRetry : kMsgIgnore;
    default: break;
    }
    switch (answer) {
    case wxID_OK: return kMsgOk;
    case wxID_YES: return kMsgYes;
    case wxID_NO: return kMsgNo;
    default: return r.buttons == MsgButtons::Ok ? kMsgOk : kMsgCancel;
    }
}

std::optional<std::string> WxPromptFileName(const FilePrompt& p) {
    wxString dir, name;
    if (!p.initialPath.empty()) {
        wxFileName fn(wxString::FromUTF8(p.initialPath));
        dir = fn.GetPath();
        name = fn.GetFullName();
    }
    const long style = p.open ? (wxFD_OPEN | wxFD_FILE_MUST_EXIST) : (wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    // The framework's captions of the two prompts.
    const wxString caption = p.open ? "Open" : "Save As";
    wxFileDialog dlg(wxTheApp->GetTopWindow(), caption, dir, name, wxString::FromUTF8(p.filter), style);
    if (dlg.ShowModal() != wxID_OK) return std::nullopt;
    return std::string(dlg.GetPath().utf8_str());
}

WxServicesInstaller::WxServicesInstaller() {
    InstallUiServices(&m_ui);
    InstallDialogServices(&m_dialogs);
}

WxServicesInstaller::~WxServicesInstaller() {
    InstallUiServices(nullptr);
    InstallDialogServices(nullptr);
}

}  // namespace orv

/*
 * Fits the framework's file-dialog arguments to wxFileDialog and reaches its GTK widget for the
 * button label and caption. ShowModal runs OnInitDialog first, so a derived dialog can change its
 * texts before the user sees them. Once the dialog has closed, GetPathNames reads the choice and
 * completes a save name, and GetPathName takes the first of those.
 */
#include "app/framework/file_dialog_wx.h"

#include <gtk/gtk.h>
#include <wx/filename.h>

namespace orv {
namespace {

// OFN_HIDEREADONLY and OFN_PATHMUSTEXIST are not translated, so passing them changes nothing.
long Style(bool open, unsigned flags) {
    long style = open ? wxFD_OPEN : wxFD_SAVE;
    if (flags & OFN_OVERWRITEPROMPT) style |= wxFD_OVERWRITE_PROMPT;
    if (flags & OFN_ALLOWMULTISELECT) style |= wxFD_MULTIPLE;
    if (flags & OFN_FILEMUSTEXIST) style |= wxFD_FILE_MUST_EXIST;
    return style;
}

// GTK marks the key with '_' where the program's texts use '&'.
std::string ToGtkMnemonic(const std::string& text) {
    // "R&&D &Save_as" becomes "R&D _Save__as": a doubled '&' is a literal one, and a literal '_'
    // is doubled so that GTK does not take it for a key mark.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (c == '&') {
            out += '_';
        } else if (c == '_') {
            out += "__";
        } else {
            out += c;
        }
    }
    return out;
}

GtkWidget* AcceptButton(const wxFileDialog& dlg) {
    GtkWidget* w = dlg.GetHandle();
    // The native handle need not be a GtkDialog; callers must be ready for null.
    if (!w || !GTK_IS_DIALOG(w)) return nullptr;
    return gtk_dialog_get_widget_for_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
}

}  // namespace

wxString FilterToWildcard(const std::string& filter) {
    // wxWidgets expects pairs of text and pattern, so the closing bars would leave an incomplete
    // pair at the end.
    std::string s = filter;
    while (!s.empty() && s.back() == '|') s.pop_back();
    return wxString::FromUTF8(s);
}

CFileDialog::CFileDialog(bool open, const std::string& defaultExt, const std::string& fileName, unsigned flags,
                         const std::string& filter, wxWindow* parent)
    : wxFileDialog(parent, open ? "Open" : "Save As", wxString(), wxString::FromUTF8(fileName),
                   FilterToWildcard(filter), Style(open, flags)),
      m_bOpen(open),
      m_strDefExt(defaultExt) {
    // wxFileName::SetExt takes an extension without its dot, so ".orv" is kept as "orv".
    if (!m_strDefExt.empty() && m_strDefExt.front() == '.') m_strDefExt.erase(0, 1);
}

int CFileDialog::ShowModal() {
    OnInitDialog();
    return wxFileDialog::ShowModal();
}

std::vector<std::string> CFileDialog::GetPathNames() const {
    wxArrayString paths;
    // GetPath is not meant for a dialog with wxFD_MULTIPLE, which has to be asked through
    // GetPaths.
    if (HasFlag(wxFD_MULTIPLE)) {
        GetPaths(paths);
    } else {
        paths.Add(GetPath());
    }
    std::vector<std::string> out;
    for (const wxString& p : paths) {
        if (p.empty()) continue;
        wxFileName fn(p);
        // With "orv" as default, a save under "plan" gives "plan.orv" while "plan.txt" stays; an
        // opened file's name is never altered.
        if (!m_bOpen && !m_strDefExt.empty() && !fn.HasExt()) fn.SetExt(wxString::FromUTF8(m_strDefExt));
        out.emplace_back(fn.GetFullPath().utf8_str());
    }
    return out;
}

std::string CFileDialog::GetPathName() const {
    const auto paths = GetPathNames();
    return paths.empty() ? std::string() : paths.front();
}

void CFileDialog::SetOkText(const std::string& text) {
    if (GtkWidget* b = AcceptButton(*this); b && GTK_IS_BUTTON(b))
        gtk_button_set_label(GTK_BUTTON(b), ToGtkMnemonic(text).c_str());
}

std::string CFileDialog::GetOkText() const {
    GtkWidget* b = AcceptButton(*this);
    if (!b || !GTK_IS_BUTTON(b)) return {};
    const char* label = gtk_button_get_label(GTK_BUTTON(b));
    return label ? label : "";
}

std::string CFileDialog::GetCaption() const {
    GtkWidget* w = GetHandle();
    // Without a GTK window to ask, the title wxWidgets holds is the answer.
    if (!w || !GTK_IS_WINDOW(w)) return std::string(GetTitle().utf8_str());
    const char* title = gtk_window_get_title(GTK_WINDOW(w));
    return title ? title : "";
}

}  // namespace orv

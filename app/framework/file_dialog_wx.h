// The framework's file dialog over the toolkit's native one, taking the
// arguments the program's callers give it: open or save, a default
// extension, a file name, flags and a filter in the "text|pattern|...||"
// form. Specialisations change its texts in OnInitDialog, which runs just
// before the dialog is shown, on its frame window.
#pragma once

#include <wx/filedlg.h>

#include <string>
#include <vector>

namespace orv {

// Flags, in the original platform's numbering that callers pass.
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;
inline constexpr unsigned OFN_HIDEREADONLY = 0x4;
inline constexpr unsigned OFN_ALLOWMULTISELECT = 0x200;
inline constexpr unsigned OFN_PATHMUSTEXIST = 0x800;
inline constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;

// "A|*.a|B|*.b||" as the toolkit's wildcard "A|*.a|B|*.b".
wxString FilterToWildcard(const std::string& filter);

class CFileDialog : public wxFileDialog {
public:
    CFileDialog(bool open, const std::string& defaultExt, const std::string& fileName, unsigned flags,
                const std::string& filter, wxWindow* parent);

    int ShowModal() override;
    // Runs before the dialog shows; answers true.
    virtual bool OnInitDialog() { return true; }

    // The chosen files; a save adds the default extension to a name that
    // has none.
    std::vector<std::string> GetPathNames() const;
    std::string GetPathName() const;

    // The text of the button that accepts the choice ('&' marks the key).
    void SetOkText(const std::string& text);
    std::string GetOkText() const;
    // The caption the window shows.
    std::string GetCaption() const;

private:
    bool m_bOpen;
    std::string m_strDefExt;
};

}  // namespace orv

/*
 * Puts the program's texts on the two file dialogs: each runs the framework's OnInitDialog first,
 * then sets its own title and OK label over the result.
 */
#include "app/wizard/open_dialogs_wx.h"

#include "app/wizard/open_dialogs.h"

namespace orv {
namespace {

void Apply(CFileDialog& dlg, const FileDialogTexts& texts) {
    if (texts.caption) dlg.SetTitle(wxString::FromUTF8(*texts.caption));
    dlg.SetOkText(texts.okLabel);
}

}  // namespace

bool COpenWav::OnInitDialog() {
    CFileDialog::OnInitDialog();
    Apply(*this, OpenWavTexts());
    return true;
}

bool CHistSel::OnInitDialog() {
    CFileDialog::OnInitDialog();
    Apply(*this, HistSelTexts());
    return true;
}

}  // namespace orv

// Add Wave (COpenWav) and Select (CHistSel): the framework's file dialog
// with the program's texts on its caption and on its OK button. Callers
// choose the filter, flags and file name as for the framework's dialog.
#pragma once

#include "app/framework/file_dialog_wx.h"

namespace orv {

class COpenWav : public CFileDialog {
public:
    using CFileDialog::CFileDialog;
    bool OnInitDialog() override;
};

class CHistSel : public CFileDialog {
public:
    using CFileDialog::CFileDialog;
    bool OnInitDialog() override;
};

}  // namespace orv

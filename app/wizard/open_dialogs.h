// The texts of the two specialised file-open dialogs: Add Wave, with which
// the wizard's audio page picks Wave and CD track files, and Select, with
// which the CD file history picks a file on the disc. Both dialogs are the
// framework's file dialog with other texts; the rule for those texts lives
// here, toolkit-free, and the windows (open_dialogs_wx.h) apply it when
// they open.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orv {

inline constexpr unsigned kStrAddWaveCaption = 383;
inline constexpr unsigned kStrAddWaveButton = 384;
inline constexpr unsigned kStrSelect = 391;

struct FileDialogTexts {
    std::optional<std::string> caption;  // none: the framework's caption stays
    std::string okLabel;
};

using StringLoader = std::function<std::string(unsigned id)>;

// The string table's texts unless a loader is given.
FileDialogTexts OpenWavTexts(const StringLoader& load = {});
FileDialogTexts HistSelTexts(const StringLoader& load = {});

}  // namespace orv

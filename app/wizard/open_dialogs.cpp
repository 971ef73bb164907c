#include "app/wizard/open_dialogs.h"

#include "app/framework/string_table.h"

namespace orv {
namespace {

std::string Load(const StringLoader& load, unsigned id) { return load ? load(id) : LoadString(id); }

}  // namespace

FileDialogTexts OpenWavTexts(const StringLoader& load) {
    FileDialogTexts texts;
    // An empty caption text keeps the framework's own caption; the button
    // is relabelled regardless.
    std::string caption = Load(load, kStrAddWaveCaption);
    if (!caption.empty()) texts.caption = std::move(caption);
    texts.okLabel = Load(load, kStrAddWaveButton);
    return texts;
}

FileDialogTexts HistSelTexts(const StringLoader& load) {
    std::string select = Load(load, kStrSelect);
    return FileDialogTexts{select, select};
}

}  // namespace orv

// The texts the Add Wave and Select dialogs put on their caption and their
// OK button, from the string table and from a table where the caption text
// is missing.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/wizard/open_dialogs.h"

namespace orv {
namespace {

StringLoader TableOf(std::map<unsigned, std::string> texts) {
    return [texts](unsigned id) {
        auto it = texts.find(id);
        return it == texts.end() ? std::string() : it->second;
    };
}

TEST(OpenDialogTexts, BuiltInStrings) {
    const FileDialogTexts wav = OpenWavTexts();
    EXPECT_EQ(wav.caption, std::optional<std::string>("Add Wave"));
    EXPECT_EQ(wav.okLabel, "&Add Wave");
    const FileDialogTexts sel = HistSelTexts();
    EXPECT_EQ(sel.caption, std::optional<std::string>("Select"));
    EXPECT_EQ(sel.okLabel, "Select");
}

TEST(OpenDialogTexts, EmptyCaptionTextKeepsTheFrameworkCaption) {
    struct Case {
        std::map<unsigned, std::string> table;
        std::optional<std::string> caption;
        std::string ok;
    };
    const Case cases[] = {
        {{{383, ""}, {384, "&Add Wave"}}, std::nullopt, "&Add Wave"},
        {{{384, "&Hinzufügen"}}, std::nullopt, "&Hinzufügen"},
        {{{383, "Wave hinzufügen"}, {384, "&Hinzufügen"}}, "Wave hinzufügen", "&Hinzufügen"},
    };
    for (const Case& c : cases) {
        const FileDialogTexts t = OpenWavTexts(TableOf(c.table));
        EXPECT_EQ(t.caption, c.caption);
        EXPECT_EQ(t.okLabel, c.ok);
    }
    // The Select dialog sets its caption from its one text, empty or not.
    EXPECT_EQ(HistSelTexts(TableOf({})).caption, std::optional<std::string>(""));
}

}  // namespace
}  // namespace orv

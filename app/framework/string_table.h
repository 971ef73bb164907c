// The program's string table, looked up by number, as the resources of the
// original program were. The texts are built in (app/res/strings.inc); there
// is no separate language library.
//
// Also the framework's small formatting helpers that fill "%1" and "%2"
// placeholders and split a string into its '\n'-separated sub-strings.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Empty when the number has no string.
std::string LoadString(unsigned id);
bool HasString(unsigned id);

// Replaces every "%1" (and "%2") of the text.
std::string FormatString1(std::string_view text, std::string_view arg1);
std::string FormatString2(std::string_view text, std::string_view arg1, std::string_view arg2);

// Sub-string `index` of a '\n'-separated string; empty past the end.
std::string ExtractSubString(std::string_view text, int index);

}  // namespace orv

// The rules a name must meet before it goes into the virtual CD image, and
// the project's exclude list.
//
// MakeCompliantName checks a name on the CD against the project's file-name
// mode and proposes a substitute; the Compliant Naming and Reparenting
// dialogs use the checks below, which know nothing of windows. The exclude
// list holds name patterns ("*.TMP") and absolute paths ("/TMP",
// "/DATA/*.BAK"), compared without regard to case. Paths on the CD keep the
// backslash form; paths on the computer are POSIX paths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/project_types.h"

namespace orv {

struct CompliantNames {
    bool conforms = true;
    std::string shortSubstitute;  // the whole short path with its name part mended
    std::string longSubstitute;   // the whole long path with its name part mended
};

// Checks the name parts (after the last backslash) of the image name and of
// the long name; an empty path is not examined. Mode 0: ISO 9660 level 1
// (12 characters, one '.', at position 8 at most). Mode 2: a long name of at
// most 64 UCS-2 characters, as Joliet stores it. Mode 3: an image name of at
// most 128 bytes. Mode 1 and everything else conform. Cuts never split a
// UTF-8 character.
CompliantNames MakeCompliantName(std::string_view shortPath, std::string_view longPath,
                                 int mode);

// Parsed exclude entries in order (at most 199), upper-cased.
using ExcludeList = std::vector<std::string>;

// 0, or the 1-based number of the first bad entry; `list` then holds the
// entries before it. Lines end at CR or LF; empty lines vanish.
int ParseExcludeList(std::string_view text, ExcludeList& list);
// Whether a path on the computer is excluded; with `foldersOnly` only the
// absolute entries apply.
bool IsExcludedPath(const ExcludeList& list, std::string_view path, bool foldersOnly);
// '*' matches any run of characters, taken at the first occurrence of what
// follows it (no backtracking). An empty pattern or name matches nothing.
bool MatchWildcard(std::string_view pattern, std::string_view name);

// ISO 9660 character sets; an empty text passes.
bool IsIsoDChars(std::string_view text);
bool IsIsoAChars(std::string_view text);
bool IsIsoFileIdChars(std::string_view text);

// The nine texts of the primary volume descriptor, in the project's order.
struct VolumeDescriptorTexts {
    std::string_view volumeId, volumeSetId, systemId, publisherId, preparerId,
        applicationId, copyrightFile, abstractFile, biblioFile;
};
// True when the texts fit the mode (every mode but 0 passes); otherwise shows
// string 281 and answers false.
bool CheckVolumeDescriptorChars(const VolumeDescriptorTexts& texts, int mode);

// Whether `name` may name a folder: the rules of the file systems the CD's
// names must also hold on (no < > : " / \ | ? *, no control characters,
// not "." or "..", no reserved device name).
bool IsValidFolderName(std::string_view name);
// The 8.3 name the original's file system gave a folder of that name: the
// upper-cased name when it is one already, else six characters, "~1" and
// three characters of the extension.
std::string SystemShortName(std::string_view name);

// Gives the short name for the long CD path up to a component (e.g.
// "\NEW\LONGFOLDER") from its candidate ("\LONGFO~1"); the write passes the
// short-name table's mapping here.
using ShortNameMapper =
    std::function<std::string(const std::string& longPath, const std::string& candidate)>;

// Normalises `path` in place (a leading backslash, no trailing one) and
// checks each component with IsValidFolderName. With `shortPath`, also
// builds the 8.3 form, each component that is not 8.3 already passed
// through `mapper` (or taken as its candidate without one).
bool GetShortDirPath(std::string& path, std::string* shortPath = nullptr,
                     const ShortNameMapper& mapper = {});

// Reparenting dialog, OK: the text normalised when it names a valid folder
// path of at most 299 characters; false asks the dialog to show string 314
// and stay open.
bool CheckReparentText(std::string& text);

// Compliant Naming dialog.
// What the dialog shows for names that do not conform: the mode's message,
// the given name and the name part of the substitute to confirm or edit.
struct CompliantNamingPrompt {
    std::string message;
    std::string givenName;
    std::string substitute;
};
CompliantNamingPrompt MakeCompliantNamingPrompt(int mode, std::string_view imageName,
                                                std::string_view longName,
                                                const CompliantNames& names);
// Yes or Yes to All: the edited text replaces the name part of the
// substitute the prompt showed (the long one in mode 2, else the short one).
void ApplyEditedSubstitute(int mode, std::string_view edited, CompliantNames& names);
// Length limit of the substitute edit in the mode (12, 64, 128; 0 none).
size_t CompliantNamingEditLimit(int mode);
// Whether an edited substitute may stand; false puts the previous text back.
bool CompliantNamingAcceptsEdit(int mode, std::string_view text);
// Help topics of the dialog's controls (the labels share their control's).
inline constexpr int kHelpNamingGivenName = 1236;
inline constexpr int kHelpNamingSubstitute = 1237;
inline constexpr int kHelpNamingYes = 1238;
inline constexpr int kHelpNamingYesToAll = 1239;
// End codes: Yes 0, Yes to All 1012.
inline constexpr int kNamingResultYes = 0;
inline constexpr int kNamingResultYesToAll = 1012;

}  // namespace orv

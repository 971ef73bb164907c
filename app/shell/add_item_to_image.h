// Adds one file or folder of the project to the virtual CD image under the
// project's file-name rules.
//
// A name that does not conform gets a substitute, which the user confirms or
// edits in the Compliant Naming dialog (unless Yes to All was chosen during
// this write); a renamed file that clashes with an entry already in the
// image brings the dialog back for another name. Names of any length are
// held; a path longer than the image can walk is refused before the engine
// sees it. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "app/shell/naming_rules.h"
#include "engine/include/zor_types.h"

namespace orv {

class COrvProApp;

inline constexpr unsigned kIddCompliantNaming = 163;
inline constexpr unsigned kStrRenamedFilePresent = 222;
inline constexpr int kItemFile = 1;

// Runs the Compliant Naming dialog in the mode over the prompt; the edited
// substitute comes back in prompt.substitute. Answers kNamingResultYes,
// kNamingResultYesToAll or kIdCancel.
using CompliantNamingRunner = std::function<int(int mode, CompliantNamingPrompt& prompt)>;
// The program installs its window at start-up; without one every prompt is
// cancelled.
void InstallCompliantNamingDialog(CompliantNamingRunner runner);

// imageName and longName are paths on the CD whose name parts are checked;
// itemKind kItemFile adds a file from sourcePath, any other value a folder
// whose identifier goes to *newDirId. Answers the engine's result, 107 when
// the user cancelled, 0 when an existing entry was kept, and 116 for a path
// the image cannot hold.
EngineError AddItemToImage(COrvProApp& app, int32_t dirId, std::string_view imageName,
                           std::string_view longName, std::string_view sourcePath, uint32_t kind,
                           uint32_t replace, uint32_t attributes, int32_t* newDirId, int itemKind);

}  // namespace orv

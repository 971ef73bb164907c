// The numbers the framework itself uses: its commands and its own strings.
// The program's resource numbers (app/res/resource.h) agree with these.
#pragma once

namespace orv {

// These command numbers lie outside the stock range wxID_LOWEST to wxID_HIGHEST, whose update
// events CFrameWnd leaves to the toolkit.
inline constexpr unsigned kIdFileNew = 57600;
inline constexpr unsigned kIdFileOpen = 57601;
// CDocument's constructor binds this number and the next to its save steps.
inline constexpr unsigned kIdFileSave = 57603;
inline constexpr unsigned kIdFileSaveAs = 57604;
// First and last of a run, both included: 57631 - 57616 + 1 = 16 numbers.
inline constexpr unsigned kIdFileMruFirst = 57616;
inline constexpr unsigned kIdFileMruLast = 57631;
inline constexpr unsigned kIdAppExit = 57665;

// From here on the numbers are keys for LoadString, which gives an empty text for one the table
// lacks.
inline constexpr unsigned kStrUntitled = 61440;
inline constexpr unsigned kStrAskToSave = 61441;
// FileFilter puts "|*" after this text as its pattern.
inline constexpr unsigned kStrAllFilesFilter = 61442;
inline constexpr unsigned kStrCannotOpen = 61443;
inline constexpr unsigned kStrCannotSave = 61444;
inline constexpr unsigned kStrFileDamaged = 61445;
inline constexpr unsigned kStrParseInt = 61446;
inline constexpr unsigned kStrParseIntRange = 61447;
inline constexpr unsigned kStrMaxChars = 61448;
inline constexpr unsigned kStrReady = 61449;
inline constexpr unsigned kStrWizardBack = 61450;
inline constexpr unsigned kStrWizardNext = 61451;
inline constexpr unsigned kStrWizardFinish = 61452;
inline constexpr unsigned kStrCancel = 61453;
inline constexpr unsigned kStrOk = 61454;
inline constexpr unsigned kStrApply = 61455;

}  // namespace orv

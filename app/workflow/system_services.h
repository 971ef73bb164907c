// The system services the write, the disc copy and the disc tools call:
// holding background tasks off the recorder while a disc is written
// (nested), the Auto Insert warning before a write, the media identity of
// an audio CD in a drive, and the table that keeps the short names of the
// image's folders unique while an image is built.
//
// On this platform the hold is the desktop's screen saver only (the virtual
// device driver and the System Agent do not exist), a CD drive is reached
// by its SCSI address rather than a drive letter, and the identity is
// computed from the drive's table of contents through the engine.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/include/zor_source.h"
#include "engine/include/zor_types.h"

namespace orv {

class COrvProApp;

inline constexpr unsigned kStrAutoInsertOn = 322;
inline constexpr const char* kTextAutoInsertOn =
    "Auto Insert Notification is turned on for one or more of the CD units on your SCSI bus. You "
    "should turn it off before proceeding with writing. See the online help for instructions. "
    "Proceed anyway?";

// Only the outermost pair acts; a resume without a suspend does nothing.
void SuspendBackgroundTasks(COrvProApp& app);
void ResumeBackgroundTasks(COrvProApp& app);
// Whether the screen saver is held now.
bool BackgroundTasksSuspended();

// 1 go on with the write, 0 cancel it.
int CheckAutoInsertNotification();

// The identity of the audio CD in the reader (or, with a null device, in
// the selected recorder); 0 when the drive has no readable disc.
std::uint32_t GetCdIdentity(EngineHandle engine, const SourceDevice* reader);

// Short names of the folders created while an image is built.
// The table holds at most 10,000 bytes of pairs; once full, new folders get
// numbered names that cannot clash (and are not remembered).
void InitShortNameTable();
// The short name ("\" and an 8.3 name) for the long path, from the
// candidate the naming rules gave; isoLevel1 numbers with "_" for "~".
std::string MapShortName(const std::string& longPath, const std::string& candidate, bool isoLevel1);
void FreeShortNameTable();

}  // namespace orv

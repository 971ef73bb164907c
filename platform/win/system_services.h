// What the write and the disc tools need of the desktop and the file
// system while a disc is written: keeping the screen saver away, the free
// space of a folder's file system, the process priority, and the identity
// of an audio CD.
//
// The screen saver is held through the desktop's D-Bus interface
// (org.freedesktop.ScreenSaver on the session bus); without a session bus,
// or without a desktop that offers the interface, holding it does nothing.
// The virtual device driver and the System Agent of the original platform
// have no counterpart here and report themselves absent; so does the
// CD-ROM Auto Insert Notification, whose check always finds it off.
// Thread-safe only where stated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::platform {

// Asks the desktop not to start its screen saver until Release. One hold at
// a time; a second Hold while holding does nothing. Answers whether the
// desktop took the hold.
class ScreenSaverHold {
public:
    ScreenSaverHold() = default;
    ~ScreenSaverHold() { Release(); }
    ScreenSaverHold(const ScreenSaverHold&) = delete;
    ScreenSaverHold& operator=(const ScreenSaverHold&) = delete;

    bool Hold(const std::string& application, const std::string& reason);
    void Release();
    bool Holding() const { return m_cookie.has_value(); }

private:
    std::optional<std::uint32_t> m_cookie;
};

// The programs the original paused while it wrote: absent here.
inline bool VirtualDeviceDriverPresent() { return false; }
inline bool SystemAgentPresent() { return false; }
// The desktop mounts discs on its own rules, which a write does not disturb
// on this platform: the setting counts as off.
inline bool AutoInsertNotificationOn() { return false; }

// Free bytes for an unprivileged user in the file system of `path` (or of
// its nearest existing parent folder); nothing when none can be read.
std::optional<std::uint64_t> FreeDiskBytes(const std::string& path);

// Raises the process's scheduling priority for a recording where the
// system allows it and puts the saved one back when it ends.
class HighPriority {
public:
    HighPriority();
    ~HighPriority();
    HighPriority(const HighPriority&) = delete;
    HighPriority& operator=(const HighPriority&) = delete;

private:
    int m_saved = 0;
    bool m_raised = false;
};

// The media identity of an audio CD from its table of contents: the start
// of each track in frames (75 a second, the 150 frames of the first pregap
// included) and the start of the lead-out. The sum of each track's start
// as minutes << 16 | seconds << 8 | frames, plus the disc's length in
// frames for discs of fewer than three tracks. 0 for a disc without tracks.
std::uint32_t CdIdentityFromToc(const std::vector<std::uint32_t>& trackStartFrames,
                                std::uint32_t leadOutFrame);

}  // namespace orv::platform

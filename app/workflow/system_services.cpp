/*
 * Supports disc writing with a nested screen saver hold, the Auto Insert question, an identity
 * computed from a disc's tracks, and short folder names. The hold and the short name table are
 * shared state of this file, while the nesting depth lives in the application object. A caller of
 * MapShortName first opens the table with InitShortNameTable and drops it afterwards with
 * FreeShortNameTable.
 */
#include "app/workflow/system_services.h"

#include <strings.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "app/shell/app.h"
#include "app/workflow/ui_services.h"
#include "engine/include/zor_recorder.h"
#include "platform/win/system_services.h"

namespace orv {
namespace {

platform::ScreenSaverHold g_screenSaver;

// The pairs of long path and short name given so far. The used count, not the vector's own size,
// enforces the byte limit.
struct ShortNameTable {
    static constexpr std::size_t kBytes = 10000;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t used = 1;  // the empty string after the last pair
    long counter = 1;
    bool open = false;
} g_names;

// Compares without regard to letter case; the sizes are checked first because strncasecmp is given
// just one length.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Everything before the last backslash; a path without one has an empty parent, so such paths
// count as siblings.
std::string ParentOf(const std::string& path) {
    const std::size_t at = path.find_last_of('\\');
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

// "~1" becomes "~2", "~9" becomes "10": the digits before the first '.'
// (or the end) counted up; the carry turns a '~' it reaches into the digit
// it carries.
std::string CountUp(std::string name) {
    std::size_t end = name.find('.');
    if (end == std::string::npos) end = name.size();
    // Runs from the last digit to the left and stops at the first character that needs no carry:
    // "\ABC~19.TXT" becomes "\ABC~20.TXT", and "\ABC~9" becomes "\ABC10".
    for (std::size_t i = end; i-- > 0;) {
        char& c = name[i];
        if (c == '9') {
            c = '0';
            continue;
        }
        c = c == '~' ? '1' : char(c + 1);
        return name;
    }
    return name;
}

// Builds a name from the first two characters after the backslash and a running number, without
// the extension: "\LONGNAME.TXT" with counter 1 gives "\LO~00001", or "\LO_00001" for isoLevel1.
// The remainder keeps the number at five digits, so the name never exceeds eight characters.
std::string Numbered(const std::string& candidate, bool isoLevel1) {
    const std::string name = candidate.size() > 1 ? candidate.substr(1) : candidate;
    char text[32];
    std::snprintf(text, sizeof text, "\\%c%c%c%05ld", name.size() > 0 ? name[0] : '_',
                  name.size() > 1 ? name[1] : '_', isoLevel1 ? '_' : '~', g_names.counter % 100000);
    ++g_names.counter;
    return text;
}

}  // namespace

void SuspendBackgroundTasks(COrvProApp& app) {
    // The depth goes up even when the hold is already there, so that each suspend can be matched
    // by one resume.
    if (app.m_nSuspendDepth++ != 0) return;
    g_screenSaver.Hold("Orvale Pro 95", "Writing a CD");
}

void ResumeBackgroundTasks(COrvProApp& app) {
    // Stops an unmatched resume from taking the depth below zero, which would make the next
    // suspend miss its hold.
    if (app.m_nSuspendDepth == 0) return;
    if (--app.m_nSuspendDepth != 0) return;
    g_screenSaver.Release();
}

bool BackgroundTasksSuspended() { return g_screenSaver.Holding(); }

int CheckAutoInsertNotification() {
    // The question is asked only when the driver is absent and the notification is on; otherwise
    // the write goes on at once.
    if (platform::VirtualDeviceDriverPresent() || !platform::AutoInsertNotificationOn()) return 1;
    return ShowMessage(kTextAutoInsertOn, {}, MsgButtons::OkCancel, MsgIcon::Information) == kMsgOk ? 1 : 0;
}

std::uint32_t GetCdIdentity(EngineHandle engine, const SourceDevice* reader) {
    std::vector<std::uint32_t> starts;
    std::uint32_t leadOut = 0;
    if (reader) {
        // The engine call takes a pointer it could write through, so it gets a copy and the
        // caller's device stays const.
        SourceDevice device = *reader;
        SourceToc toc{};
        if (ZorReadTOCSCSIDevices(engine, &device, &toc) != 0) return 0;
        // The count comes from the drive, so it is held between 0 and the size of the track array
        // before it is used as a loop limit.
        const int n = toc.tracks < 0 ? 0 : toc.tracks > kMaxSessionTracks ? kMaxSessionTracks : toc.tracks;
        for (int i = 0; i < n; ++i) {
            if (toc.track[i].trackNumber == 0) continue;
            starts.push_back(std::uint32_t(toc.track[i].startSector) + 150);
            // Overwritten for each track, so the end of the last one counts. A single track at
            // sector 0 with 1000 sectors gives a start of 150 and a lead-out of 1150.
            leadOut = std::uint32_t(toc.track[i].startSector + toc.track[i].lengthSectors) + 150;
        }
    } else {
        DiscInfo disc{};
        if (ZorDiscInfo(engine, &disc) != 0) return 0;
        for (int s = 1; s <= disc.sessions && s <= 99; ++s) {
            SessionInfo info{};
            info.session = s;
            // One session that cannot be read makes the whole identity 0, rather than an identity
            // from part of the tracks.
            if (ZorSessionInfo(engine, &info) != 0) return 0;
            const int n = info.tracks < 0 ? 0 : info.tracks > kMaxSessionTracks ? kMaxSessionTracks : info.tracks;
            for (int i = 0; i < n; ++i) {
                starts.push_back(std::uint32_t(info.track[i].startSector) + 150);
                leadOut = std::uint32_t(info.track[i].startSector + info.track[i].lengthSectors) + 150;
            }
        }
    }
    return platform::CdIdentityFromToc(starts, leadOut);
}

void InitShortNameTable() {
    g_names = ShortNameTable{};
    g_names.open = true;
}

std::string MapShortName(const std::string& longPath, const std::string& candidate, bool isoLevel1) {
    // A path seen before gets the same short name again, whatever candidate comes with it.
    for (const auto& [stored, shortName] : g_names.pairs)
        if (SameText(stored, longPath)) return shortName;
    std::string name = candidate;
    const std::string parent = ParentOf(longPath);
    // After a change of name the search starts over from the first pair, since the new name may
    // match one already passed. If a folder beside this one holds "\LONGFI~1", the name becomes
    // "\LONGFI~2" and is checked again.
    for (bool again = true; again;) {
        again = false;
        for (const auto& [stored, shortName] : g_names.pairs) {
            if (!SameText(shortName, name)) continue;
            if (SameText(ParentOf(stored), parent)) {
                name = name.find('~') != std::string::npos ? CountUp(name) : Numbered(name, isoLevel1);
                again = true;
            }
            break;
        }
    }
    // Each string counts with one byte for its end: a path of 20 characters and a name of 9 take
    // 31 bytes.
    const std::size_t bytes = longPath.size() + 1 + name.size() + 1;
    // While the table is closed it has no pairs, so the candidate comes back unchanged and is not
    // remembered.
    if (!g_names.open) return name;
    // No room to remember it: a numbered name nothing else can have.
    if (g_names.used + bytes > ShortNameTable::kBytes) return Numbered(candidate, isoLevel1);
    g_names.used += bytes;
    g_names.pairs.emplace_back(longPath, name);
    return name;
}

void FreeShortNameTable() {
    // Also closes the table and sets the counter back to 1, so the numbering of the next image
    // starts anew.
    g_names = ShortNameTable{};
}

}  // namespace orv

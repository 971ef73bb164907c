/*
 * Reaches the session's screen saver service over D-Bus, measures free disk space, raises the
 * process priority for the lifetime of an object and computes a CD's identity number. Hold keeps
 * the cookie it gets from the service, and Release hands that cookie back; the other parts share
 * no state with them.
 */
#include "platform/win/system_services.h"

#include <dbus/dbus.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>

namespace orv::platform {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kObject = "/org/freedesktop/ScreenSaver";
// Both calls block, so this is the longest the caller waits for a reply.
constexpr int kCallTimeoutMs = 2000;

// The session bus, or null when the session has none. Each call opens a
// private connection, so that nothing outlives the hold.
DBusConnection* OpenSessionBus() {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    // libdbus by default ends the process when a bus connection is lost.
    if (bus) dbus_connection_set_exit_on_disconnect(bus, false);
    return bus;
}

// A private connection has to be closed before its last reference is dropped.
void CloseBus(DBusConnection* bus) {
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

}  // namespace

bool ScreenSaverHold::Hold(const std::string& application, const std::string& reason) {
    // A second Hold keeps the first cookie and sends nothing.
    if (m_cookie) return true;
    DBusConnection* bus = OpenSessionBus();
    if (!bus) return false;
    bool held = false;
    if (DBusMessage* call = dbus_message_new_method_call(kService, kObject, kService, "Inhibit")) {
        const char* app = application.c_str();
        const char* why = reason.c_str();
        dbus_message_append_args(call, DBUS_TYPE_STRING, &app, DBUS_TYPE_STRING, &why, DBUS_TYPE_INVALID);
        DBusError error;
        dbus_error_init(&error);
        if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kCallTimeoutMs, &error)) {
            dbus_uint32_t cookie = 0;
            // Fails when the reply does not hold a 32-bit number; m_cookie then stays empty and
            // Hold returns false.
            if (dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
                m_cookie = cookie;
                held = true;
            }
            dbus_message_unref(reply);
        }
        dbus_error_free(&error);
        dbus_message_unref(call);
    }
    CloseBus(bus);
    return held;
}

void ScreenSaverHold::Release() {
    if (!m_cookie) return;
    const dbus_uint32_t cookie = *m_cookie;
    // Cleared before the call, so a failed release is not repeated and a later Hold asks afresh.
    m_cookie.reset();
    DBusConnection* bus = OpenSessionBus();
    if (!bus) return;
    if (DBusMessage* call = dbus_message_new_method_call(kService, kObject, kService, "UnInhibit")) {
        dbus_message_append_args(call, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
        DBusError error;
        dbus_error_init(&error);
        if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kCallTimeoutMs, &error))
            dbus_message_unref(reply);
        dbus_error_free(&error);
        dbus_message_unref(call);
    }
    CloseBus(bus);
}

std::optional<std::uint64_t> FreeDiskBytes(const std::string& path) {
    std::filesystem::path p = path.empty() ? std::filesystem::current_path() : std::filesystem::path(path);
    std::error_code ec;
    // The file to be written may not exist yet, so the search climbs to the nearest folder that
    // does. The root is its own parent, which ends the climb.
    while (!p.empty() && !std::filesystem::exists(p, ec)) {
        const std::filesystem::path parent = p.parent_path();
        if (parent == p) break;
        p = parent;
    }
    struct statvfs vfs {};
    if (p.empty() || statvfs(p.c_str(), &vfs) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast comes
    // first so that the product is computed in 64 bits.
    return std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
}

HighPriority::HighPriority() {
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure apart.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, 0);
    if (now == -1 && errno != 0) return;
    m_saved = now;
    // A lower nice value needs the right to raise priority; without it the
    // recording runs at the normal priority.
    m_raised = setpriority(PRIO_PROCESS, 0, now - 10) == 0;
}

HighPriority::~HighPriority() {
    if (m_raised) setpriority(PRIO_PROCESS, 0, m_saved);
}

std::uint32_t CdIdentityFromToc(const std::vector<std::uint32_t>& trackStartFrames, std::uint32_t leadOutFrame) {
    if (trackStartFrames.empty()) return 0;
    std::uint32_t id = 0;
    for (const std::uint32_t f : trackStartFrames) {
        // A CD has 75 frames a second. Frame 20000 is 4 minutes, 26 seconds and 50 frames, which
        // adds 0x041A32.
        const std::uint32_t minutes = f / (60 * 75), seconds = (f / 75) % 60, frames = f % 75;
        id += (minutes << 16) + (seconds << 8) + frames;
    }
    // One or two start times tell discs apart poorly, so the playing length in frames is added.
    // Starts 150 and 20000 sum to 269362; a lead-out at 50150 adds 50000 and gives 319362.
    if (trackStartFrames.size() < 3 && leadOutFrame > trackStartFrames.front())
        id += leadOutFrame - trackStartFrames.front();
    return id;
}

}  // namespace orv::platform

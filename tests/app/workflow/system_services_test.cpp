// The system services of a write: the screen saver held over the desktop's
// D-Bus interface (against a private bus with a stand-in desktop), nested
// suspensions, the short names of the image's folders, the identity of an
// audio CD, free space and the Auto Insert check.
#include "app/workflow/system_services.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/shell/app.h"
#include "platform/win/system_services.h"
#include "tests/app/shell/test_support.h"

// POSIX leaves this declaration to the program. It is passed on so that the daemon starts with the
// test's own environment.
extern char** environ;

namespace orv {
namespace {

// A private session bus and a stand-in desktop that answers Inhibit with
// cookie 42 and records the cookies given back.
class PrivateDesktop {
public:
    // Order matters: the daemon must have printed its address before the variable is set, and the
    // name must be owned before the serving thread starts. A test creates this object first, so
    // the code it runs finds the bus through the environment.
    PrivateDesktop() {
        // The daemon prints its address once it listens.
        int ready[2];
        if (pipe(ready) != 0) return;
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // The write end becomes descriptor 3 in the child, matching "--print-address=3" below.
        posix_spawn_file_actions_adddup2(&files, ready[1], 3);
        const std::string arg = "--address=unix:path=" + (dir_ / "bus").string();
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3", arg.c_str(),
                              nullptr};
        const int spawned = posix_spawnp(&daemon_, "dbus-daemon", &files, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&files);
        // The parent gives up its copy of the write end. Otherwise the read below would never see
        // end of file if the daemon died without printing.
        close(ready[1]);
        if (spawned != 0) {
            close(ready[0]);
            ADD_FAILURE() << "dbus-daemon did not start";
            return;
        }
        // Reads byte by byte up to the newline. The daemon keeps running with the pipe open, so
        // waiting for end of file would hang.
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n') address_ += c;
        close(ready[0]);
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        DBusError error;
        dbus_error_init(&error);
        // A private connection isn't shared with other D-Bus users in this process, and libdbus
        // requires its owner to close it, as the destructor does.
        bus_ = dbus_connection_open_private(address_.c_str(), &error);
        if (bus_ && dbus_bus_register(bus_, &error))
            dbus_bus_request_name(bus_, "org.freedesktop.ScreenSaver", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
        EXPECT_FALSE(dbus_error_is_set(&error)) << error.message;
        dbus_error_free(&error);
        if (bus_) thread_ = std::thread([this] { Serve(); });
    }
    ~PrivateDesktop() {
        stop_ = true;
        // The thread must have ended before the connection is closed, since Serve() uses it until
        // it sees stop_.
        if (thread_.joinable()) thread_.join();
        if (bus_) {
            dbus_connection_close(bus_);
            dbus_connection_unref(bus_);
        }
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            // Collects the ended daemon, so no zombie process is left and its socket is out of use
            // before the folder is removed.
            waitpid(daemon_, nullptr, 0);
        }
    }
    int Inhibits() {
        std::lock_guard lock(mutex_);
        return inhibits_;
    }
    std::vector<uint32_t> Released() {
        std::lock_guard lock(mutex_);
        return released_;
    }

private:
    void Serve() {
        while (!stop_) {
            // Waits at most 20 ms for traffic, so stop_ is noticed soon even on a silent bus.
            dbus_connection_read_write(bus_, 20);
            while (DBusMessage* m = dbus_connection_pop_message(bus_)) {
                if (dbus_message_is_method_call(m, "org.freedesktop.ScreenSaver", "Inhibit")) {
                    DBusMessage* reply = dbus_message_new_method_return(m);
                    const dbus_uint32_t cookie = 42;
                    dbus_message_append_args(reply, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
                    {
                        // Counted before the reply is sent: a caller that has its cookie can
                        // already see the call in Inhibits().
                        std::lock_guard lock(mutex_);
                        ++inhibits_;
                    }
                    dbus_connection_send(bus_, reply, nullptr);
                    dbus_message_unref(reply);
                } else if (dbus_message_is_method_call(m, "org.freedesktop.ScreenSaver", "UnInhibit")) {
                    dbus_uint32_t cookie = 0;
                    dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
                    {
                        // Recorded before the reply for the same reason, so a caller that waited
                        // for the answer finds its cookie in Released().
                        std::lock_guard lock(mutex_);
                        released_.push_back(cookie);
                    }
                    DBusMessage* reply = dbus_message_new_method_return(m);
                    dbus_connection_send(bus_, reply, nullptr);
                    dbus_message_unref(reply);
                }
                // A popped message belongs to whoever popped it, so it is released here whether or
                // not it was one of the two calls.
                dbus_message_unref(m);
            }
            dbus_connection_flush(bus_);
        }
    }

    // Declared first and therefore destroyed last, after the destructor has stopped the daemon
    // whose socket lies in it.
    test::TempDir dir_;
    std::string address_;
    pid_t daemon_ = 0;
    DBusConnection* bus_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    int inhibits_ = 0;
    std::vector<uint32_t> released_;
};

// Depth goes 1, 2, 1, 0. The first resume must not give the cookie back; the second does, so the
// desktop sees one Inhibit and one UnInhibit.
TEST(ScreenSaver, NestedSuspensionsHoldItOnceUntilTheOutermostResume) {
    PrivateDesktop desktop;
    COrvProApp app;
    SuspendBackgroundTasks(app);
    SuspendBackgroundTasks(app);
    EXPECT_TRUE(BackgroundTasksSuspended());
    ResumeBackgroundTasks(app);
    EXPECT_TRUE(BackgroundTasksSuspended());
    EXPECT_TRUE(desktop.Released().empty());
    ResumeBackgroundTasks(app);
    EXPECT_FALSE(BackgroundTasksSuspended());
    EXPECT_EQ(desktop.Inhibits(), 1);
    EXPECT_EQ(desktop.Released(), std::vector<uint32_t>{42});
    ResumeBackgroundTasks(app);  // one too many does nothing
    // The depth stays at 0 and doesn't go to -1, which would make the next suspension count as
    // none.
    EXPECT_EQ(app.m_nSuspendDepth, 0);
}

TEST(ScreenSaver, WithoutASessionBusNothingIsHeld) {
    const char* old = getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    test::TempDir dir;
    // Points to a socket that does not exist in a fresh folder, so connecting fails whatever bus
    // the machine has.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "none").string()).c_str(), 1);
    platform::ScreenSaverHold hold;
    EXPECT_FALSE(hold.Hold("test", "no bus"));
    EXPECT_FALSE(hold.Holding());
    if (old) setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(ShortNames, ClashesUnderOneParentCountUpAndOtherParentsKeepTheirName) {
    // The table is shared by the calls that follow, so each test starts it afresh and frees it at
    // its end.
    InitShortNameTable();
    EXPECT_EQ(MapShortName("\\DOCS\\LONGFOLDER", "\\LONGFO~1", false), "\\LONGFO~1");
    EXPECT_EQ(MapShortName("\\DOCS\\LONGFOLDER", "\\OTHER~1", false), "\\LONGFO~1");  // remembered
    // The parent is matched without regard to case: "\docs" and "\DOCS" are one folder, so "~1" is
    // taken and "~2" comes out.
    EXPECT_EQ(MapShortName("\\docs\\LONGFOLDERS", "\\LONGFO~1", false), "\\LONGFO~2");
    EXPECT_EQ(MapShortName("\\DATA\\LONGFOLDER", "\\LONGFO~1", false), "\\LONGFO~1");
    // Without a tilde: two letters, "~" ("_" in ISO 9660 level 1) and a number.
    EXPECT_EQ(MapShortName("\\DOCS\\PLAIN2", "\\PLAIN", false), "\\PLAIN");
    // "\PLAIN" is already taken and has no number to raise, so it shrinks to "PL", and the flag
    // chooses "_" for "~".
    EXPECT_EQ(MapShortName("\\DOCS\\PLAIN3", "\\PLAIN", true), "\\PL_00001");
    // "~9" carries into "10".
    EXPECT_EQ(MapShortName("\\DOCS\\NINE", "\\NINEFO~9", false), "\\NINEFO~9");
    // The extra digit takes the place of the tilde, which keeps the name at 8 characters.
    EXPECT_EQ(MapShortName("\\DOCS\\NINES", "\\NINEFO~9", false), "\\NINEFO10");
    FreeShortNameTable();
}

TEST(ShortNames, AFullTableStillGivesNamesThatDoNotClash) {
    InitShortNameTable();
    std::set<std::string> names;
    // Far more pairs than 10,000 bytes hold.
    for (int i = 0; i < 2000; ++i) {
        // Each long name is new but asks for the same short name under the same parent, so every
        // call after the first is a clash.
        const std::string got = MapShortName("\\PARENT\\A LONG FOLDER NAME " + std::to_string(i), "\\ALONGF~1", false);
        EXPECT_TRUE(names.insert(got).second) << got << " twice";
    }
    FreeShortNameTable();
}

// Each start is packed as minute, second, frame with 75 frames to a second: 14270 is 3 * 4500 + 10
// * 75 + 20. The two-track disc adds its length, 22500 - 150 = 22350, for 222050 in all.
TEST(CdIdentity, SumsTheTrackStartsAndAddsTheLengthOfShortDiscs) {
    // Tracks at 00:02:00 and 03:10:20 (frames 150 and 14270), lead-out at
    // 05:00:00 (22500 frames).
    EXPECT_EQ(platform::CdIdentityFromToc({150, 14270}, 22500),
              (0u << 16 | 2u << 8 | 0u) + (3u << 16 | 10u << 8 | 20u) + (22500u - 150u));
    // Frame 20000 is 04:26:50. With three tracks the lead-out no longer counts, so the sum is of
    // the starts alone.
    EXPECT_EQ(platform::CdIdentityFromToc({150, 14270, 20000}, 22500),
              (0u << 16 | 2u << 8) + (3u << 16 | 10u << 8 | 20u) + (4u << 16 | 26u << 8 | 50u));
    EXPECT_EQ(platform::CdIdentityFromToc({}, 0), 0u);
}

TEST(FreeSpace, AgreesWithStatForAFolderAndItsMissingChild) {
    test::TempDir dir;
    const auto bytes = platform::FreeDiskBytes(dir.Path().string());
    ASSERT_TRUE(bytes.has_value());
    const std::string out = (dir / "stat.out").string();
    // Prints the free blocks open to ordinary users and the block size, an independent figure to
    // compare with.
    ASSERT_EQ(std::system(("stat -f -c '%a %S' '" + dir.Path().string() + "' > '" + out + "'").c_str()), 0);
    unsigned long long blocks = 0, size = 0;
    std::ifstream(out) >> blocks >> size;
    const double want = double(blocks) * double(size);
    // One percent plus 16 MiB of slack, because the disk can change between the two readings.
    EXPECT_NEAR(double(*bytes), want, want * 0.01 + 16 * 1048576.0);
    // Neither "not" nor "yet" exists, so the figure has to come from the disk of an existing
    // folder above them.
    const auto child = platform::FreeDiskBytes((dir / "not" / "yet").string());
    ASSERT_TRUE(child.has_value());
    // Other programs write to the same disk between the two calls.
    EXPECT_NEAR(double(*child), double(*bytes), want * 0.01 + 16 * 1048576.0);
}

TEST(AutoInsert, CountsAsOffWithoutAQuestion) {
    test::RecordingUi ui;
    // The answer 1 must come without a message box, which the empty recorder confirms.
    EXPECT_EQ(CheckAutoInsertNotification(), 1);
    EXPECT_TRUE(ui.shown.empty());
}

}  // namespace
}  // namespace orv

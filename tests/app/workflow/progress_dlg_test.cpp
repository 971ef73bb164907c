// The general progress dialog: its lines cut to the window's width, its
// percent and bar, the main window disabled while it is up, and its icon
// animation, whose thread draws a frame only after 200 ms and is stopped
// before the window goes.
#include "app/workflow/progress_dlg.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/workflow/progress_dialogs.h"
#include "engine/core/clock.h"

namespace orv {
namespace {

// Each case is checked against the rule: the first W characters, a blank, then the rest of the
// text. A rest longer than W shrinks to its last W - 4 characters plus "...". With W = 10 and 21
// letters, the rest is 11 long, so its last 6, "PQRSTU", are kept before the dots.
TEST(FitProgressLineTest, LongLinesKeepTheirHeadAndTail) {
    struct Case {
        const char* text;
        int width;
        const char* shown;
    } cases[] = {
        {"", 10, ""},
        {"abcdefghij", 10, "abcdefghij"},                       // exactly W: unchanged
        {"abcdefghijk", 10, "abcdefghij k"},                    // W + 1: W, a blank, one
        {"abcdefghijKLMNOPQRST", 10, "abcdefghij KLMNOPQRST"},  // a rest of W stays whole
        {"abcdefghijKLMNOPQRSTU", 10, "abcdefghij PQRSTU..."},  // longer: its last W - 4
        {"/home/user/a/very/long/path/file.txt", 8, "/home/us .txt..."},
        {"/home/user/a/very/long/path/file.txt", 4, "/hom ..."},
        // Below 4 the tail would be a negative count: none at all.
        {"abcdefghijkl", 3, "abc ..."},
        {"abcdef", 0, " ..."},
        {"abcdef", -5, " ..."},
        // Characters, not bytes.
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 5,
         "\u00e9\u00e9\u00e9\u00e9\u00e9 \u00e9..."},
        {"\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9"},
    };
    for (const Case& c : cases) EXPECT_EQ(FitProgressLine(c.text, c.width), c.shown) << c.text << " at " << c.width;
}

// A window that keeps what it was shown and the frames posted to it.
class FakeDlgWindow : public ProgressDlgWindow {
public:
    // Lives in the factory, not in the window, so the test can still read it after the dialog has
    // destroyed the window. The mutex is needed because frames are posted from the animation
    // thread while the test thread waits or reads.
    struct Log {
        std::mutex m;
        std::condition_variable changed;
        std::vector<int> frames;
        std::vector<std::uint32_t> ticks;
        bool destroyed = false;
        bool drawnAfterDestroy = false;
        std::string line1;
        int shows = 0;
    };
    FakeDlgWindow(Log& log, int width, int frames) : log_(log), width_(width), frames_(frames) {}
    // Sets the flag under the lock, so a frame posted from another thread is clearly before or
    // after the destruction.
    ~FakeDlgWindow() override {
        std::lock_guard lock(log_.m);
        log_.destroyed = true;
    }
    int LineWidthChars() override { return width_; }
    void Show(const CProgressDlg& d) override {
        std::lock_guard lock(log_.m);
        log_.line1 = d.Line1();
        ++log_.shows;
    }
    int FrameCount() override { return frames_; }
    void PostFrame(int frame) override {
        std::lock_guard lock(log_.m);
        // A frame that arrives after the destructor has run is recorded here and not asserted,
        // since the test checks the flag later on its own thread.
        if (log_.destroyed) log_.drawnAfterDestroy = true;
        log_.frames.push_back(frame);
        // The tick is stored next to its frame under one lock, so ticks[i] belongs to frames[i].
        log_.ticks.push_back(GetClock().TickMs());
        log_.changed.notify_all();
    }

private:
    Log& log_;
    int width_, frames_;
};

class FakeFactory : public ProgressWindowFactory {
public:
    // The fake registers itself for its own lifetime. A test declares it before the dialog, so the
    // dialog and its window are gone before the factory is taken out again.
    FakeFactory() { InstallProgressWindowFactory(this); }
    ~FakeFactory() override { InstallProgressWindowFactory(nullptr); }
    std::unique_ptr<ProgressWindow> Create(unsigned, ProgressModel&) override { return nullptr; }
    std::unique_ptr<ProgressDlgWindow> CreateProgressDlg(CProgressDlg&) override {
        return std::make_unique<FakeDlgWindow>(log, width, frames);
    }
    void PumpMessages() override { ++pumps; }
    void EnableMainWindow(bool enable) override { mainEnabled.push_back(enable); }

    // Handed by reference to the window that CreateProgressDlg makes, so it has to outlive the
    // dialog.
    FakeDlgWindow::Log log;
    int width = 12;
    // Zero images by default, which leaves the icon animation out of tests that don't set it.
    int frames = 0;
    int pumps = 0;
    std::vector<bool> mainEnabled;
};

TEST(ProgressDlgTest, LinesFitTheWindowAndThePercentFollowsTheTotal) {
    FakeFactory windows;
    {
        CProgressDlg dlg(0, "Testing source speed");
        EXPECT_EQ(dlg.Caption(), "Testing source speed");
        EXPECT_EQ(dlg.LineWidth(), 12);
        EXPECT_EQ(windows.mainEnabled, std::vector<bool>{false});
        // "/media/cdrom" is exactly the 12 characters of the window. The remaining
        // "/folder/file.dat" has 16, so its last 8, "file.dat", follow with the dots.
        dlg.SetLine1("/media/cdrom/folder/file.dat");
        EXPECT_EQ(dlg.Line1(), "/media/cdrom file.dat...");
        EXPECT_EQ(windows.log.line1, dlg.Line1());
        dlg.SetLine2("short");
        EXPECT_EQ(dlg.Line2(), "short");

        struct Step {
            std::int64_t percent;
            const char* text;
            int bar;
        } steps[] = {{0, "0%", 0}, {42, "42%", 42}, {99, "99%", 99}, {100, "100%", 100}, {250, "100%", 100}};
        for (const Step& s : steps) {
            // The count is taken before the call, so the check below proves one message pump per
            // SetPercent, even when the value is clamped as 250 is to 100.
            const int pumped = windows.pumps;
            dlg.SetPercent(s.percent);
            EXPECT_EQ(dlg.PercentText(), s.text);
            EXPECT_EQ(dlg.Bar(), s.bar);
            EXPECT_EQ(windows.pumps, pumped + 1);
        }
        // No total yet: the percent stays.
        dlg.SetPercent(7);
        dlg.SetProgress(5000);
        EXPECT_EQ(dlg.PercentText(), "7%");
        // 1310720 of 5242880 is a quarter, hence 25%.
        dlg.SetTotal(5242880);
        dlg.SetProgress(1310720);
        EXPECT_EQ(dlg.PercentText(), "25%");
        // Totals past 32 bits.
        dlg.SetTotal(8ull << 30);
        // 6 GiB of 8 GiB: neither value fits in 32 bits, so a truncated count would not give 75%.
        dlg.SetProgress(6ull << 30);
        EXPECT_EQ(dlg.PercentText(), "75%");
    }
    // Read after the inner scope has closed: false came from the dialog's constructor, true from
    // its end.
    EXPECT_EQ(windows.mainEnabled, (std::vector<bool>{false, true}));
    EXPECT_TRUE(windows.log.destroyed);
}

// No factory is installed here, so there is no window to ask for a width and the dialog falls back
// to 60 characters.
TEST(ProgressDlgTest, WithoutAWindowTheDialogStillCounts) {
    CProgressDlg dlg(0, "");
    EXPECT_EQ(dlg.LineWidth(), 60);
    dlg.SetTotal(4);
    dlg.SetProgress(3);
    EXPECT_EQ(dlg.PercentText(), "75%");
}

// Waits (without sleeping) until the window holds `n` frames.
void WaitForFrames(FakeDlgWindow::Log& log, std::size_t n) {
    std::unique_lock lock(log.m);
    // The predicate is checked under the lock before waiting, so frames posted earlier are not
    // missed. PostFrame wakes it after each new one.
    log.changed.wait(lock, [&] { return log.frames.size() >= n; });
}

TEST(ProgressDlgTest, TheAnimationStepsEvery200MsAndStopsBeforeTheWindowGoes) {
    FakeClock clock(1000);
    // Put in place before the dialog starts its thread, because PostFrame takes its ticks from
    // GetClock().
    ScopedClock installed(&clock);
    FakeFactory windows;
    windows.frames = 3;
    {
        CProgressDlg dlg(0, "");
        EXPECT_TRUE(dlg.Animating());
        WaitForFrames(windows.log, 8);
    }
    std::lock_guard lock(windows.log.m);
    EXPECT_FALSE(windows.log.drawnAfterDestroy);
    // More than 8 frames may have come in before the dialog went, so just the first 8 are
    // compared. With 3 images they wrap from 2 back to 0.
    const std::vector<int> first(windows.log.frames.begin(), windows.log.frames.begin() + 8);
    EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1}));
    // The gap must exceed 200 ms strictly: ticks 1000 and 1201 would pass, 1000 and 1200 would
    // not. All frames are checked, not just the first 8.
    for (std::size_t i = 1; i < windows.log.ticks.size(); ++i)
        EXPECT_GT(windows.log.ticks[i] - windows.log.ticks[i - 1], 200u) << "frame " << i;
}

TEST(ProgressDlgTest, WithoutImagesTheAnimationThreadEndsAtOnce) {
    std::vector<int> drawn;
    // With an image count of 0 the callback must not run, which the empty vector shows once Stop()
    // has returned.
    IconAnimation none(0, [&](int f) { drawn.push_back(f); });
    none.Stop();
    EXPECT_TRUE(drawn.empty());
    // Stopped twice, and by its destructor: harmless.
    none.Stop();
}

}  // namespace
}  // namespace orv

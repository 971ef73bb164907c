// The write progress and Action dialogs as the engine's callbacks drive
// them: the texts of each stage, the track value of audio writes, percent
// and times, Cancel, the verify mismatch question, and the dialog pointer
// in the caller's part of the block.
#include "app/workflow/progress_dialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/shell/project_types.h"
#include "app/workflow/write_strings.h"
#include "engine/core/clock.h"
#include "tests/app/shell/test_support.h"

namespace orv {
namespace {

// The progress callbacks are called as the engine would call them, and each state the dialog shows
// is kept as a copy to compare. A test fills the shared block, calls the callback and looks at the
// newest copy; the dialog lives on between calls through a pointer kept with the block. The
// callback's answer steers the engine: 0 goes on, 107 reports a cancel and -1 asks for another
// read after a mismatch. Destroying or closing the dialog clears that pointer, and this has to
// happen while the fake windows still exist.
struct Shown {
    unsigned dialog;
    std::string caption, label, status, percent, processed, total, item;
    bool cancelEnabled;
};

// Windows that record what they were told to show, and a Cancel press the
// test schedules.
class FakeWindows : public ProgressWindowFactory {
public:
    // Installed for the lifetime of the object, so dialogs created meanwhile get the recording
    // windows below.
    FakeWindows() { InstallProgressWindowFactory(this); }
    ~FakeWindows() override { InstallProgressWindowFactory(nullptr); }

    class Window : public ProgressWindow {
    public:
        // Open windows are counted here and in the destructor, so a count of 0 afterwards proves
        // that the dialog was really destroyed.
        explicit Window(FakeWindows& owner) : owner_(owner) { ++owner_.open; }
        ~Window() override { --owner_.open; }
        void Show(const ProgressModel& m) override {
            // Copies the model's texts, so later changes to the model leave the earlier records as
            // they were.
            owner_.shown.push_back({m.DialogId(), m.caption, m.label, m.status, m.percent, m.processed, m.total,
                                    m.item, m.cancelEnabled});
        }

    private:
        FakeWindows& owner_;
    };
    std::unique_ptr<ProgressWindow> Create(unsigned, ProgressModel&) override {
        return std::make_unique<Window>(*this);
    }
    void PumpMessages() override { ++pumps; }
    void EnableMainWindow(bool enable) override { mainEnabled.push_back(enable); }

    std::vector<Shown> shown;
    std::vector<bool> mainEnabled;
    int open = 0;
    int pumps = 0;
};

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClock(&clock);
        block.callback = &OnWriteProgress;
    }
    void TearDown() override {
        // The dialog goes first, while the clock is still installed and the factory its window
        // refers to is alive. Some tests have already closed theirs, so this also runs with no
        // dialog left.
        DestroyProgressDialog(block);
        SetClock(nullptr);
    }
    // Sets only stage, counts and path. Whatever else a test put in the block, such as the error,
    // the current name or the track counter, carries over from call to call. A path too long for
    // the block is cut and still terminated.
    int32_t Call(int32_t stage, uint32_t done, uint32_t total, const char* path = "") {
        block.stage = stage;
        block.done = done;
        block.total = total;
        std::snprintf(block.path, sizeof block.path, "%s", path);
        return OnWriteProgress(&block);
    }
    // Needs at least one recorded Show, since back() on an empty vector is undefined.
    const Shown& Last() { return windows.shown.back(); }

    FakeClock clock;
    FakeWindows windows;
    test::RecordingUi ui;
    // Zeroed at the start, so the first callback finds no dialog and creates one.
    ProgressBlock block{};
};

TEST_F(ProgressTest, TestWriteStartsInitialisingThenShowsTestedSectors) {
    SetProgressCdType(kCdTypeCdRom);
    EXPECT_EQ(Call(kStageTestWrite, 0, 1024, "\\tmp\\~ORV~PRO.ISO"), 0);
    ASSERT_NE(ProgressDialogOf(block), nullptr);
    // Opening the dialog disables the main window once; destroying it enables the window again.
    EXPECT_EQ(windows.mainEnabled, std::vector<bool>{false});
    EXPECT_EQ(Last().caption, "CD-Writing in Progress");
    EXPECT_EQ(Last().status, "Initializing, please wait...");
    // Cancel stays off during the opening call and comes on with the first real progress.
    EXPECT_FALSE(Last().cancelEnabled);
    EXPECT_EQ(Last().label, "Processed:");
    EXPECT_EQ(Last().percent, "0%");
    EXPECT_EQ(Last().item, "~ORV~PRO.ISO");

    EXPECT_EQ(Call(kStageTestWrite, 256, 1024), 0);
    EXPECT_EQ(Last().label, "Tested:");
    EXPECT_EQ(Last().status, "Testing speed on CD...");
    EXPECT_TRUE(Last().cancelEnabled);
    // Data sectors hold 2048 bytes, so 256 of them are 524,288 bytes, shown as 0.5MB.
    EXPECT_EQ(Last().processed, "0.5MB (256)");
    EXPECT_EQ(Last().total, "2.0MB (1024)");
    EXPECT_EQ(Last().percent, "25%");
    // A quarter done after 3 s: 9 s to go.
    clock.Advance(3000);
    // The same counts again, so only the clock has moved: 3000 ms for 256 sectors leaves 3000 *
    // 768 / 256 = 9000 ms.
    Call(kStageTestWrite, 256, 1024);
    EXPECT_EQ(ProgressDialogOf(block)->elapsedMs, 3000u);
    EXPECT_EQ(ProgressDialogOf(block)->remainingMs, 9000);

    DestroyProgressDialog(block);
    EXPECT_EQ(ProgressDialogOf(block), nullptr);
    EXPECT_EQ(windows.open, 0);
    EXPECT_EQ(windows.mainEnabled.back(), true);
}

TEST_F(ProgressTest, EachStageSetsItsTexts) {
    SetProgressCdType(kCdTypeAudio);
    // Takes up the opening call, so the first row below already shows the texts of its own stage.
    Call(kStageStart, 0, 0);
    struct Case {
        int32_t stage;
        const char* label;
        const char* status;
        bool cancel;
    } cases[] = {
        {kStageWrite, "Written:", "Writing on CD...", true},
        {kStageCompare, "Verified:", "Comparing track. Please wait...", true},
        {kStageGenerateImage, "Written:", "Generating  ISO 9660 image file...", true},
        {kStageConvertWave, "Converted:", "Converting .WAV file to CD Audio format...", true},
        {kStageReadSource, "Converted:", "Reading...", true},
        {kStageCloseSession, "Converted:", "Reading...", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        Call(c.stage, 10, 300);
        EXPECT_EQ(Last().label, c.label);
        EXPECT_EQ(Last().status, c.status);
        EXPECT_EQ(Last().cancelEnabled, c.cancel);
    }
    // Record 0 is the start call and 1 the write, so 2 is the compare stage.
    EXPECT_EQ(windows.shown[2].caption, "Track Compare in Progress");
    // Audio sector counts show as minutes and seconds.
    Call(kStageWrite, 4500, 9000);
    EXPECT_EQ(Last().processed, "01:00 (4500)");
    std::strcpy(block.currentName, "TRACK.ISO");
    Call(kStageFixUp, 0, 0);
    EXPECT_EQ(Last().status, "Fixing up TRACK.ISO");
    Call(kStageMount, 0, 0);
    EXPECT_EQ(Last().status, "Mounting TRACK.ISO");
    Call(kStageReadSource, 3, 12);
    // Reading a source shows the bare count, with neither megabytes nor minutes.
    EXPECT_EQ(Last().total, "12");
    Call(kStageWrite, 400, 300);
    // 400 of 300 is 133%: the percentage is not held at 100.
    EXPECT_EQ(Last().percent, "133%");
}

TEST_F(ProgressTest, AudioWriteWithoutPathShowsTheTrackOfTheCount) {
    SetProgressCdType(kCdTypeAudio);
    // The high 16 bits hold the number of tracks and the low 16 bits the current one.
    SetTrackCounter(block, (3u << 16) | 2);
    Call(kStageWrite, 0, 300);
    Call(kStageWrite, 10, 300);
    EXPECT_EQ(Last().item, "02 of 03");
    // A path takes precedence over the track counter, and its folder is cut off at either kind of
    // slash.
    Call(kStageWrite, 10, 300, "\\music\\song.wav");
    EXPECT_EQ(Last().item, "song.wav");
    Call(kStageWrite, 10, 300, "/home/user/music/other.wav");
    EXPECT_EQ(Last().item, "other.wav");
}

TEST_F(ProgressTest, CancelAnswers107AndDisablesTheButton) {
    SetProgressCdType(kCdTypeCdRom);
    Call(kStageWrite, 0, 100);
    // The press is only remembered; the engine learns of it from the answer to the next callback.
    ProgressDialogOf(block)->PressCancel();
    EXPECT_EQ(Call(kStageWrite, 5, 100), 107);
    EXPECT_FALSE(Last().cancelEnabled);
}

TEST_F(ProgressTest, VerifyMismatchRetryReadsAgain) {
    SetProgressCdType(kCdTypeCdRom);
    Call(kStageCompare, 0, 100);
    block.error = 133;
    // The answers are used in order: Retry gives -1 to read again, Cancel gives 0.
    ui.answers = {kMsgRetry, kMsgCancel};
    EXPECT_EQ(Call(kStageVerifyMismatch, 5, 100), -1);
    EXPECT_EQ(Call(kStageVerifyMismatch, 5, 100), 0);
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].buttons, MsgButtons::RetryCancel);
}

TEST_F(ProgressTest, ActionDialogAddsFilesCancelsAndIsGoneAfterClosing) {
    block.callback = &OnImageProgress;
    ShowActionDialog(kTextAddingFilesTitle, block);
    EXPECT_EQ(Last().dialog, kIddActionDlg);
    EXPECT_EQ(Last().caption, "Adding files to CD image...");
    EXPECT_EQ(Last().item, "Initializing, please wait...");
    EXPECT_FALSE(Last().cancelEnabled);
    // Set by hand, because Call goes through the write callback and not this one.
    block.stage = kStageAddFiles;
    std::strcpy(block.currentName, "/data/a.txt");
    EXPECT_EQ(OnImageProgress(&block), 0);
    EXPECT_EQ(Last().label, "Adding:");
    // Here the name is shown with its whole path, unlike in the write dialog.
    EXPECT_EQ(Last().item, "/data/a.txt");
    EXPECT_TRUE(Last().cancelEnabled);
    ProgressDialogOf(block)->PressCancel();
    EXPECT_EQ(OnImageProgress(&block), 107);
    EXPECT_FALSE(Last().cancelEnabled);

    // Closing clears the pointer: a later callback finds no dialog rather
    // than the freed one.
    CloseActionDialog(block);
    EXPECT_EQ(ProgressDialogOf(block), nullptr);
    EXPECT_EQ(windows.open, 0);
    // The answer is 0 again and not 107, as the remembered cancel went with the dialog.
    EXPECT_EQ(OnImageProgress(&block), 0);
}

}  // namespace
}  // namespace orv

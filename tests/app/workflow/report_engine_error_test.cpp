// ReportEngineError over a scripted message interface, with the engine's own
// texts and parameters: the message per code, the code bytes, the buttons,
// and the Read Error dialog around an unlocked medium.
#include "app/workflow/report_engine_error.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/shell/test_support.h"
#include "engine/core/error_params.h"

namespace orv {
namespace {

// Packs the four bytes of an engine error with the code lowest, then status, asc and ascq.
// Code(201, 0, 0x3A, 0x01) is shown as "201-00-3a-01": the code in decimal, the other three as two
// hex digits. Each argument must fit in a byte, as nothing is masked and a larger one would spill
// into its neighbour.
constexpr EngineError Code(uint32_t c, uint32_t status = 0, uint32_t asc = 0, uint32_t ascq = 0) {
    return c | status << 8 | asc << 16 | ascq << 24;
}

class ReportEngineErrorTest : public ::testing::Test {
protected:
    // The error parameters are global state, so they are cleared before and after each test.
    // Otherwise a path or sector left by one test would show up in the next one's message.
    void SetUp() override { ErrParamsClear(); }
    void TearDown() override {
        // An empty reporting structure drops callbacks that may capture the fixture, before the
        // fixture is gone.
        InstallEngineErrorReporting({});
        ErrParamsClear();
    }
    // Takes the message boxes in place of a user: it keeps text, buttons and icon in shown, and
    // gives back what a test puts in answers.
    test::RecordingUi ui;
};

// The table pins the whole text for each code, the code bytes included. Several codes share one
// message, such as 4 and 33. Others change with their parameters: code 28 has three forms, with no
// path, with a disk path, and with both a disk path and an image name. Code 220 chooses its
// message by the status byte, where 17 is printed as hex 11.
TEST_F(ReportEngineErrorTest, MessagePerCode) {
    struct Case {
        EngineError code;
        const char* diskPath;
        const char* imageName;
        uint32_t sector;
        std::string expected;
    } cases[] = {
        {Code(0), "", "", 0, "Operation generic error. Contact technical support. (Code 0-00-00-00)"},
        {Code(107), "", "", 0, "Operation cancelled. (Code 107-00-00-00)"},
        {Code(51), "", "", 0, "Operation cancelled. (Code 51-00-00-00)"},
        // The engine's code 1 is a real failure, not "already shown".
        {Code(1), "", "", 0, "Virtual CD database error. (Code 1-00-00-00)"},
        {Code(4), "", "", 0,
         "Error writing the virtual CD database structures. The temporary drive may be full. "
         "(Code 4-00-00-00)"},
        {Code(33), "", "", 0,
         "Error writing the virtual CD database structures. The temporary drive may be full. "
         "(Code 33-00-00-00)"},
        {Code(27), "", "", 0,
         "The track cannot be loaded. Be sure you have not changed the CD. (Code 27-00-00-00)"},
        {Code(28), "", "", 0, "Error accessing file in virtual CD. (Code 28-00-00-00)"},
        {Code(28), "/data/a.txt", "", 0, "Error accessing file  /data/a.txt (Code 28-00-00-00)"},
        {Code(28), "/data/a.txt", "\\A.TXT", 0,
         "Error accessing file  \\A.TXT  (it is supposed to be in  /data/a.txt). "
         "(Code 28-00-00-00)"},
        {Code(48), "/data/a.txt", "", 0,
         "Sharing violation on file  /data/a.txt  Make sure it is not open in another "
         "application or being used by someone via network. (Code 48-00-00-00)"},
        {Code(49), "", "", 0, "El Torito bootable CD definition file not found. (Code 49-00-00-00)"},
        {Code(127), "", "", 0, "El Torito bootable CD definition file not found. (Code 127-00-00-00)"},
        {Code(50), "", "", 0, "Virtual CD database error. (Code 50-00-00-00)"},
        {Code(100), "", "", 0, "Toolkit or virtual CD error. (Code 100-00-00-00)"},
        {Code(102), "/x/missing.wav", "", 0,
         "The file  /x/missing.wav  is not found or not accessible. (Code 102-00-00-00)"},
        {Code(108), "", "", 0, "Error writing the output file   (Code 108-00-00-00)"},
        {Code(133), "", "", 4242, "Verify failed at sector 4242. (Code 133-00-00-00)"},
        {Code(138), "", "\\DIR\\F.TXT", 0,
         "The file  \\DIR\\F.TXT  is not found in the internal data base. (Code 138-00-00-00)"},
        {Code(140), "", "", 0, "CD-Writer error. (Code 140-00-00-00)"},
        {Code(146), "", "", 0,
         "CD-Writer not ready or in the process of becoming ready. Please wait a moment and try "
         "again. (Code 146-00-00-00)"},
        {Code(245), "", "", 0,
         "Low on memory to complete the operation. Try closing any open applications (other than "
         "Orvale Pro 95). (Code 245-00-00-00)"},
        {Code(250), "", "", 0, "The requested function is not supported. (Code 250-00-00-00)"},
        {Code(255), "", "", 0, "CD-Writer error. (Code 255-00-00-00)"},
        {Code(160), "", "", 0, "Reading error. (Code 160-00-00-00)"},
        {Code(161), "", "", 0, "Writing error. (Code 161-00-00-00)"},
        {Code(175), "", "", 12345, "Buffer underrun at sector 12345. (Code 175-00-00-00)"},
        {Code(200), "", "", 0, "Recordable media error. (Code 200-00-00-00)"},
        {Code(201, 0, 0x3A, 0x01), "", "", 0, "No disc in the CD-Writer. (Code 201-00-3a-01)"},
        {Code(212), "", "", 0,
         "The total number of tracks exceeds 99. A disc may not contain more than 99 tracks. "
         "Please remove some tracks from the list. (Code 212-00-00-00)"},
        {Code(221), "", "", 0,
         "The current CD is not recordable. Please insert a recordable CD into the current CD-R "
         "unit. (Code 221-00-00-00)"},
        {Code(220, 17), "", "", 0,
         "SCSI initialization failed. In order to run this program you must have WNHBLX32.DLL "
         "installed and started. (Code 220-11-00-00)"},
        {Code(220, 3), "", "", 0,
         "CD-Writer not ready or in the process of becoming ready. Please wait a moment and try "
         "again. (Code 220-03-00-00)"},
        {Code(220, 1), "", "", 0, "SCSI communication error. (Code 220-01-00-00)"},
        {Code(222, 0, 0x47), "", "", 0, "SCSI communication error. (Code 222-00-47-00)"},
        {Code(230), "", "", 0,
         "Operation generic error. Contact technical support. (Code 230-00-00-00)"},
        {Code(240), "", "", 0,
         "Operation generic error. Contact technical support. (Code 240-00-00-00)"},
        {Code(241), "", "", 0, "CD-Writer error. (Code 241-00-00-00)"},
    };
    for (const Case& c : cases) {
        // The parameters are set afresh for each case, empty strings and zero sectors too, so a
        // case can't pass on values from the one before.
        ErrParamsClear();
        ErrParamSetDiskPath(c.diskPath);
        ErrParamSetImageName(c.imageName);
        ErrParamSetSector(c.sector);
        ui.shown.clear();
        EXPECT_EQ(ReportEngineError(c.code, kMbOk), kMsgOk);
        // Must stop the test on failure, because the next lines read shown[0]. The code is
        // streamed to tell which case broke.
        ASSERT_EQ(ui.shown.size(), 1u) << c.code;
        EXPECT_EQ(ui.shown[0].text, c.expected) << c.code;
        EXPECT_EQ(ui.shown[0].buttons, MsgButtons::Ok);
        // The style is a plain kMbOk with no icon bits, so no icon may be added by the message
        // itself.
        EXPECT_EQ(ui.shown[0].icon, MsgIcon::None);
    }
}

TEST_F(ReportEngineErrorTest, ParameterTextsAreNotFormats) {
    // The path carries "%s", "%n" and "%d". If the finished text were run through a formatter
    // again, these would read or write through arguments that are not there; here they must come
    // out unchanged.
    ErrParamSetDiskPath("/tmp/100%s%n%d");
    EXPECT_EQ(EngineErrorText(Code(102)),
              "The file  /tmp/100%s%n%d  is not found or not accessible. (Code 102-00-00-00)");
}

// The interface library's own reason for a failed start goes below the
// stored message, which stays as it is; no reason, no extra line.
TEST_F(ReportEngineErrorTest, InterfaceReasonFollowsTheStoredMessage) {
    // The status byte 17 is what marks the failed start, and it appears as 11 in the code bytes.
    const std::string stored =
        "SCSI initialization failed. In order to run this program you must have WNHBLX32.DLL "
        "installed and started. (Code 220-11-00-00)";
    // Kept in a named string because the table below holds plain pointers into it.
    const std::string reason = "/home/ann/.config/orvpro/scsi-bus.conf:7: targets must be 8 or 16";
    struct Case {
        EngineError code;
        const char* reason;
        std::string expected;
    } cases[] = {
        {Code(220, 17), reason.c_str(), stored + "\n" + reason},
        {Code(220, 17), "", stored},
        // Only the failed start carries it.
        {Code(220, 1), reason.c_str(), "SCSI communication error. (Code 220-01-00-00)"},
        // Outside text: shown as it is, never read as a format.
        {Code(220, 17), "x.conf:1: %s%n", stored + "\nx.conf:1: %s%n"},
    };
    for (const Case& c : cases) {
        // Set for each case, the empty one too, so the reason from the case before doesn't carry
        // over into "no extra line".
        ErrParamSetInterfaceReason(c.reason);
        ui.shown.clear();
        ReportEngineError(c.code, kMbOk | kMbIconStop);
        ASSERT_EQ(ui.shown.size(), 1u) << c.code;
        EXPECT_EQ(ui.shown[0].text, c.expected) << c.code;
        // The stop icon is asked for in the style here, and must arrive with or without a reason
        // line.
        EXPECT_EQ(ui.shown[0].icon, MsgIcon::Stop);
    }
}

TEST_F(ReportEngineErrorTest, AlreadyShownShowsNothing) {
    // The answer is OK although the style offers Retry and Cancel, so a caller must not expect one
    // of its own two buttons for this code.
    EXPECT_EQ(ReportEngineError(kErrorAlreadyShown, kMbRetryCancel), kMsgOk);
    EXPECT_TRUE(ui.shown.empty());
}

// Each style combines button bits and icon bits, and both parts must be recognised separately. The
// retry style appears twice with different answers, which shows that the result follows the user's
// choice and not the style.
TEST_F(ReportEngineErrorTest, ButtonsIconsAndTheAnswer) {
    struct Case {
        int style;
        MsgButtons buttons;
        MsgIcon icon;
        MsgResult answer;
    } cases[] = {
        {kMbRetryCancel | kMbIconInformation, MsgButtons::RetryCancel, MsgIcon::Information,
         kMsgRetry},
        {kMbRetryCancel | kMbIconInformation, MsgButtons::RetryCancel, MsgIcon::Information,
         kMsgCancel},
        {kMbOkCancel | kMbIconStop, MsgButtons::OkCancel, MsgIcon::Stop, kMsgCancel},
        {kMbYesNo | kMbIconQuestion, MsgButtons::YesNo, MsgIcon::Question, kMsgNo},
        {kMbAbortRetryIgnore | kMbIconWarning, MsgButtons::AbortRetryIgnore, MsgIcon::Warning,
         kMsgIgnore},
    };
    for (const Case& c : cases) {
        ui.shown.clear();
        // One scripted answer per call. It must come back unchanged from ReportEngineError.
        ui.answers = {c.answer};
        EXPECT_EQ(ReportEngineError(Code(146), c.style), c.answer);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].buttons, c.buttons);
        EXPECT_EQ(ui.shown[0].icon, c.icon);
        // None of the styles in the table has the task-modal bit, so the box must not be task
        // modal. The call after the loop adds the bit and expects the opposite.
        EXPECT_FALSE(ui.shown[0].taskModal);
    }
    ReportEngineError(Code(146), kMbOk | kMbTaskModal);
    // The recorder was not cleared after the last case, so back() picks the box just shown.
    EXPECT_TRUE(ui.shown.back().taskModal);
}

// Adds reporting callbacks that write into one event list, so that the order between the medium
// lock and the dialog can be checked. The base fixture's TearDown removes them again.
class ReadErrorDialogTest : public ReportEngineErrorTest {
protected:
    void Install(bool reading) {
        EngineErrorReporting r;
        r.engine = 1234;
        // The flag is captured by value, as the parameter is gone by the time the callback runs.
        r.sourceReadActive = [reading] { return reading; };
        r.lockMedium = [this](bool lock) { events.push_back(lock ? "lock" : "unlock"); };
        // Notes what it was asked to show and ends at once with endCode, in place of a user
        // pressing a button.
        r.readErrorDialog = [this](const std::string& text, bool skip) {
            events.push_back(std::string("dialog skip=") + (skip ? "on" : "off"));
            dialogText = text;
            return endCode;
        };
        InstallEngineErrorReporting(std::move(r));
    }
    std::vector<std::string> events;
    std::string dialogText;
    // The default is a real end code, so a test that only looks at the events still gets a
    // recognisable answer.
    int endCode = kReadErrorRestartTrack;
};

// The lock must be released before the dialog and taken again after it, whichever style is used
// and whether or not a read is active. Skip is on for the skip style in both states, but for the
// while-reading style just when a read is active.
TEST_F(ReadErrorDialogTest, MediumUnlockedWhileTheDialogShows) {
    struct Case {
        int style;
        bool reading;
        const char* dialog;
    } cases[] = {
        {kReadErrorStyleSkip, false, "dialog skip=on"},
        {kReadErrorStyleSkip, true, "dialog skip=on"},
        {kReadErrorStyleWhileReading, false, "dialog skip=off"},
        {kReadErrorStyleWhileReading, true, "dialog skip=on"},
    };
    for (const Case& c : cases) {
        // Installed again for each case, because the reading flag is fixed when the callback is
        // made.
        Install(c.reading);
        // The list would otherwise still hold the three events of the previous case, and the exact
        // comparison would fail.
        events.clear();
        EXPECT_EQ(ReportEngineError(Code(160, 0, 0x11, 0x05), c.style), kReadErrorRestartTrack);
        // Comparing the whole list also rules out a second unlock or a missing relock.
        EXPECT_EQ(events, (std::vector<std::string>{"unlock", c.dialog, "lock"}));
        EXPECT_EQ(dialogText, "Reading error. (Code 160-00-11-05)");
    }
    EXPECT_TRUE(ui.shown.empty());  // no message box besides the dialog
}

TEST_F(ReadErrorDialogTest, AnswersTheDialogsEndCode) {
    Install(true);
    // Three end codes that differ from the fixture's default, so a fixed answer could not pass.
    // Code 175 is used here to show that the style leads to the dialog, not the code 160 alone.
    for (int end : {kReadErrorRetry, kReadErrorAbortAll, kReadErrorSkipTrackReading}) {
        endCode = end;
        EXPECT_EQ(ReportEngineError(Code(175), kReadErrorStyleSkip), end);
    }
}

// Install() is not called, so no dialog callback exists. The answer must be abort, and no ordinary
// message box may appear in its place.
TEST_F(ReadErrorDialogTest, WithoutADialogAbortsAll) {
    EXPECT_EQ(ReportEngineError(Code(160), kReadErrorStyleSkip), kReadErrorAbortAll);
    EXPECT_TRUE(ui.shown.empty());
}

}  // namespace
}  // namespace orv

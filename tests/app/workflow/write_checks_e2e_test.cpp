// What a write tells the user before and during its passes, on an emulated
// recorder whose disc earlier writes prepared: each check's message with
// its exact text and what the write does after the answer, and the faults
// of the old workflow (a CD Extra's audio written before its exclude list
// was read, sessions closed over nothing, arrays filled past 99 tracks,
// unbounded temporary folders).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/workflow/progress_dialogs.h"
#include "app/workflow/report_engine_error.h"
#include "app/workflow/write_checks.h"
#include "app/workflow/write_countdown.h"
#include "app/workflow/write_strings.h"
#include "app/shell/format_helpers.h"
#include "tests/app/workflow/write_test_support.h"

namespace orv::test {
namespace {

// Runs whole writes against an emulated recorder and compares the messages shown, the code
// returned and the tracks on the disc. The starting state comes from a real write through the same
// workflow, whose messages and logged commands are then cleared so that they don't mix with those
// under test. The table rows share one test body: prepare the disc, build the project by callback,
// queue the answers, write once and compare. The tests after the table cover what a row can't
// express: return codes, repeated writes, an injected drive fault, and a cancel coming from the
// progress window.
constexpr const char* kCancelledText = "Operation cancelled. (Code 107-00-00-00)";

enum class DiscState { Blank, ClosedData, ClosedXa, OpenData, ClosedAudio };

// The members are public because the lambdas in the case table call them from outside the class.
class WriteChecksE2e : public WriteTest {
public:
    // A disc in the state, written by the workflow itself.
    void Prepare(DiscState state) {
        Begin();
        if (state == DiscState::Blank) return;
        if (state == DiscState::ClosedAudio) {
            NewProject(kCdTypeAudio);
            // One CD sector holds 588 stereo samples (44100 / 75), so 300 * 588 asks for 300
            // sectors, or 4 seconds of audio.
            AddWave(CdWave("prep.wav", 440, 300 * 588));
        } else {
            AddData(Tree("prep", 1), "\\PREP");
            // ClosedData and OpenData both record Mode 1 and differ only in whether the session is
            // closed. ClosedXa alone uses XA Mode 2, which the IncompatibleTracks case needs.
            Doc().m_nTrackFormat = state == DiscState::ClosedXa ? kTrackXaMode2 : kTrackMode1;
            Doc().m_bCloseSession = state == DiscState::OpenData ? 0 : 1;
        }
        // A failed ASSERT returns from Prepare alone and the calling test still runs on, so the
        // first failure in the output is the one to read.
        ASSERT_EQ(Write(), 0u);
        // The preparing write has shown messages and sent commands of its own; without these
        // resets they would be compared as part of the test. Blank returns earlier and clears
        // nothing.
        ui.shown.clear();
        NewProject(kCdTypeCdRom);
        hblx::control::ClearCommandLog();
    }
    // Starts a new project, so callers set their document options after this call.
    void DataProject(int type = kCdTypeCdRom) {
        NewProject(type);
        AddData(Tree("data", 1), "\\DATA");
    }
};

struct MessageCase {
    const char* name;
    DiscState disc;
    std::function<void(WriteChecksE2e&)> project;
    std::string text;             // the message under test
    std::deque<MsgResult> answers;
    // Messages expected after the tested one, in order; empty when the tested message is the last.
    std::vector<std::string> after;  // what follows it
    // Compared as an increase over the count taken before the write: 0 on a disc that already
    // holds one track expects one track, not none.
    size_t tracksAfter;           // tracks on the disc afterwards
};

class MessageCases : public WriteChecksE2e, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageCases, ShowsItsTextAndStopsOrGoesOnAsAnswered) {
    const MessageCase& c = GetParam();
    Prepare(c.disc);
    // Counted after Prepare, so the tracks of the preparing write are part of the baseline.
    const size_t before = DiscTracks();
    c.project(*this);
    ui.answers = c.answers;
    Write();
    std::vector<std::string> want{c.text};
    want.insert(want.end(), c.after.begin(), c.after.end());
    // The whole list is compared, so an additional message or a different order fails the case
    // too.
    EXPECT_EQ(Shown(), want);
    EXPECT_EQ(DiscTracks(), before + c.tracksAfter);
}

// Used both for the item's path and for the expected message, so the two agree whatever the
// system's temporary folder is.
std::string MissingWave() { return (std::filesystem::temp_directory_path() / "no-such-track.wav").string(); }

const MessageCase kMessageCases[] = {
    {"NotBlankForDiscAtOnce", DiscState::ClosedData,
     [](WriteChecksE2e& t) { t.DataProject();
         t.Doc().m_bDiscAtOnce = 1; }, kTextNotBlank, {kMsgCancel},
     {kCancelledText}, 0},
    {"OpenSession", DiscState::OpenData, [](WriteChecksE2e& t) { t.DataProject(); }, kTextOpenSession, {},
     {kCancelledText}, 0},
    {"IncompatibleTracks", DiscState::ClosedXa, [](WriteChecksE2e& t) { t.DataProject(); }, kTextIncompatibleTracks,
     {}, {kCancelledText}, 0},
    {"ClosedAudioBeforeData", DiscState::ClosedAudio, [](WriteChecksE2e& t) { t.DataProject(); },
     kTextClosedAudioWriteAnyway, {kMsgCancel}, {kCancelledText}, 0},
    {"ClosedAudioBeforeAudio", DiscState::ClosedAudio,
     [](WriteChecksE2e& t) {
         t.NewProject(kCdTypeAudio);
         t.AddWave(t.CdWave("more.wav", 330, 300 * 588));
     },
     kTextClosedAudioContinue, {kMsgCancel}, {kCancelledText}, 0},
    {"AudioAfterData", DiscState::ClosedData,
     [](WriteChecksE2e& t) {
         t.NewProject(kCdTypeAudio);
         t.AddWave(t.CdWave("more.wav", 330, 300 * 588));
     },
     kTextCannotAddAudio, {}, {kCancelledText}, 0},
    {"MixedModeNeedsABlankDisc", DiscState::ClosedData,
     [](WriteChecksE2e& t) {
         t.DataProject(kCdTypeMixedMode);
         t.AddWave(t.CdWave("more.wav", 330, 300 * 588));
     },
     kTextInsertBlank, {}, {kCancelledText}, 0},
    {"AudioDiscAtOnceNeedsABlankDisc", DiscState::ClosedAudio,
     [](WriteChecksE2e& t) {
         t.NewProject(kCdTypeAudio);
         t.Doc().m_bDiscAtOnce = 1;
         t.AddWave(t.CdWave("more.wav", 330, 300 * 588));
     },
     kTextNotBlank, {}, {kCancelledText}, 0},
    {"WaveFileMissing", DiscState::Blank,
     [](WriteChecksE2e& t) {
         t.NewProject(kCdTypeAudio);
         // The item is filled in by hand because there is no file to take a length from; 300
         // sectors give it 4 seconds.
         CAudioItem* item = t.Doc().AddAudioItem();
         item->m_strPath = MissingWave();
         item->m_nSectors = 300;
     },
     "The file '" + MissingWave() + "', required by this project, is not found.", {}, {kCancelledText}, 0},
    {"NoData", DiscState::Blank, [](WriteChecksE2e& t) { t.NewProject(kCdTypeCdRom); }, kTextNoData, {kMsgCancel},
     {kCancelledText}, 0},
    {"DiscTooSmall", DiscState::Blank,
     [](WriteChecksE2e& t) {
         t.DataProject();
         // 400000 sectors of 2048 bytes are about 819 MB, or nearly 89 minutes at 75 sectors a
         // second.
         t.app.m_nDataSectors = 400000;
     },
     kTextDiscTooSmall, {}, {}, 0},
    {"TemporaryFolderTooSmall", DiscState::Blank,
     [](WriteChecksE2e& t) {
         t.DataProject();
         t.app.m_nDataFiles = 0x7FFFFFFF;  // an estimate of 4 TB
         // With no folders the estimate comes from the file count alone: 2147483647 files at 2048
         // bytes each are about 4 TB.
         t.app.m_nDataDirs = 0;
     },
     kTextTempTooSmall, {}, {}, 0},
    {"IsoFileExists", DiscState::Blank,
     [](WriteChecksE2e& t) {
         t.DataProject();
         t.Doc().m_bIsoImageOnly = 1;
         t.Doc().m_strIsoFile = t.temp + "/out.iso";
         // The unnamed stream is destroyed at the end of this statement, so the file is closed and
         // on disk before the write looks for it.
         std::ofstream(t.Doc().m_strIsoFile) << "kept";
     },
     kTextIsoExists, {kMsgNo}, {kCancelledText}, 0},
    {"ImageNotPreparedForTheDisc", DiscState::Blank,
     [](WriteChecksE2e& t) {
         t.NewProject(kCdTypeFromImage);
         t.Doc().m_strImageFile = t.Dir().Iso("other.iso", "OTHER");
     },
     kTextImageNotPrepared, {kMsgCancel}, {kCancelledText}, 0},
    {"BadExcludeLine", DiscState::Blank,
     [](WriteChecksE2e& t) {
         t.DataProject();
         t.Doc().m_strExcludeList = "*.TMP\r\nSUB/*.BAK";
     },
     "Error at line 2 in the exclude file list.", {}, {}, 0},
    // The CD Extra's audio session waits for its image: nothing is written.
    {"BadExcludeLineOfACdExtra", DiscState::Blank,
     [](WriteChecksE2e& t) {
         t.DataProject(kCdTypeCdExtra);
         // 300 sectors are only 4 seconds, yet the expected notice says 1 minute: the length is
         // rounded up.
         t.AddWave(t.CdWave("x.wav", 330, 300 * 588));
         t.Doc().m_strExcludeList = "*.TMP\nA:B";
     },
     std::string("This project will use 1 minute(s) of audio.\n\n") + kTextAudioNotice, {},
     {"Error at line 2 in the exclude file list."}, 0},
    {"NoFileReachesTheImage", DiscState::Blank,
     [](WriteChecksE2e& t) {
         t.DataProject();
         // The project does have data, but these patterns leave none of it, and the expected
         // message is the one an empty project gets.
         t.Doc().m_strExcludeList = "*.TXT\n*.DAT";
     },
     kTextNoData, {kMsgCancel}, {kCancelledText}, 0},
};

// gtest builds the test names from the row names, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, MessageCases, ::testing::ValuesIn(kMessageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteChecksE2e, AnUnusableTemporaryFolderOffersTheSystemOne) {
    Prepare(DiscState::Blank);
    for (const std::string& setting : {std::string("/no/such/folder"), "/" + std::string(300, 'x')}) {
        // The length, 15 or 301, tells the two rounds apart in a failure report.
        SCOPED_TRACE(setting.size());
        ui.shown.clear();
        DataProject();
        Doc().m_strTempDirSetting = setting;
        ui.answers = {kMsgCancel};
        EXPECT_EQ(Write(), 107u);
        const std::vector<std::string> want{
            "The temporary directory  " + setting + "  is invalid. Use  " + SystemTempPath() + "  instead?",
            kCancelledText};
        EXPECT_EQ(Shown(), want);
    }
    // OK writes through the system's folder.
    ui.shown.clear();
    DataProject();
    Doc().m_strTempDirSetting = "/no/such/folder";
    EXPECT_EQ(Write(), 0u);
    // The setting itself still names the bad folder; the folder actually used is kept in a
    // separate field.
    EXPECT_EQ(Doc().m_strTempDir, SystemTempPath());
    EXPECT_EQ(Shown().back(), kTextWriteCompleted);
}

TEST_F(WriteChecksE2e, NamingModeOfThePreviousSessionMustMatch) {
    struct Case {
        int first, second;
        // The message follows the mode already on the disc, not the new project's: long names
        // first and Joliet second gives the Ostrel text.
        const char* text;
    } cases[] = {
        {kFileNamesLong, kFileNamesJoliet, kTextOstrelInserted},
        {kFileNamesJoliet, kFileNamesLong, kTextJolietInserted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Prepare(DiscState::Blank);
        DataProject();
        Doc().m_nFileNameMode = c.first;
        ASSERT_EQ(Write(), 0u);
        ui.shown.clear();
        DataProject(kCdTypeMultisession);
        Doc().m_bLoadLastTrack = 1;
        Doc().m_nFileNameMode = c.second;
        // This result goes with exactly one message; no second one with an error code may follow.
        EXPECT_EQ(Write(), kErrorAlreadyShown);
        EXPECT_EQ(Shown(), std::vector<std::string>{c.text});
        EXPECT_EQ(DiscTracks(), 1u);
    }
}

TEST_F(WriteChecksE2e, NothingWrittenMeansNoSessionIsClosed) {
    Prepare(DiscState::Blank);
    DataProject();
    // The first write to the drive fails: no sector reached the disc.
    hblx::control::AddFault(
        hblx::FaultRule::Check({0x03, 0x0C, 0x00}).On(record_e2e::kRecorderAddress).Opcode(0x2A).Nth(1));
    EXPECT_NE(Write(), 0u);
    // Prepare did not clear the log for a blank disc, but a count of zero holds for everything
    // logged so far.
    EXPECT_EQ(SentCount(0xE9), 0u);
    ASSERT_EQ(Shown().size(), 1u);
    // Only the presence of an error code is checked, not its number.
    EXPECT_NE(Shown()[0].find("(Code "), std::string::npos);
    EXPECT_EQ(DiscTracks(), 0u);
}

TEST_F(WriteChecksE2e, MoreThanNinetyNineTracksAreRefusedBeforeAnythingIsWritten) {
    Prepare(DiscState::Blank);
    NewProject(kCdTypeAudio);
    Doc().m_bDiscAtOnce = 1;
    const std::string wav = CdWave("t.wav", 440, 300 * 588);
    for (int i = 0; i < 100; ++i) AddWave(wav);
    // Set after the loop so that adding the waves can't replace it.
    app.m_nAudioSectors = 300;  // the space check is not what is under test
    EXPECT_EQ(Write(), 212u);
    EXPECT_EQ(Shown().back(),
              "The total number of tracks exceeds 99. A disc may not contain more than 99 tracks. Please remove some "
              "tracks from the list. (Code 212-00-00-00)");
    EXPECT_EQ(DiscTracks(), 0u);
}

// Presses Cancel in the write progress dialog once the test has tested
// something.
class CancellingWindows : public ProgressWindowFactory {
public:
    // The object is the installed factory for as long as it lives, so the write has to run inside
    // its scope.
    CancellingWindows() { InstallProgressWindowFactory(this); }
    ~CancellingWindows() override { InstallProgressWindowFactory(nullptr); }
    class Window : public ProgressWindow {
    public:
        explicit Window(ProgressModel& m) : model_(m) {}
        void Show(const ProgressModel& m) override {
            // Waiting for a processed text lets the test pass make progress first. The label check
            // keeps the cancel out of the write pass that follows a Yes.
            if (m.label == kTextTested && !m.processed.empty()) model_.PressCancel();
        }

    private:
        // Show gets a const model, so the cancel goes through this reference taken in Create; the
        // model must outlive the window.
        ProgressModel& model_;
    };
    std::unique_ptr<ProgressWindow> Create(unsigned, ProgressModel& m) override {
        return std::make_unique<Window>(m);
    }
    void PumpMessages() override {}
    void EnableMainWindow(bool) override {}
};

TEST_F(WriteChecksE2e, CancelDuringTheTestAsksWhetherToWriteNow) {
    for (const MsgResult answer : {kMsgNo, kMsgYes}) {
        SCOPED_TRACE(answer);
        // Needed here because Prepare returns before its own clearing when the disc is blank.
        ui.shown.clear();
        Prepare(DiscState::Blank);
        DataProject();
        // Enough sectors for the test to report some before it ends.
        dir_.Run("head -c 3000000 /dev/urandom > big.bin");
        AddData(dir_ / "big.bin", "\\big.bin", false);
        Doc().m_bTestBeforeWrite = 1;
        ui.answers = {answer};
        EngineError result = 0;
        {
            // The inner block removes the factory before the checks, while the result declared
            // outside it stays available.
            CancellingWindows windows;
            result = Write();
        }
        const std::vector<std::string> shown = Shown();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0], kTextTestCancelled);
        if (answer == kMsgNo) {
            EXPECT_EQ(result, 107u);
            EXPECT_EQ(shown, (std::vector<std::string>{kTextTestCancelled, kCancelledText}));
            EXPECT_EQ(DiscTracks(), 0u);
        } else {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(shown, (std::vector<std::string>{kTextTestCancelled, kTextWriteCompleted}));
            EXPECT_EQ(DiscTracks(), 1u);
        }
    }
}

}  // namespace
}  // namespace orv::test

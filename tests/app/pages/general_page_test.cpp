/*
 * Tests the general page at two levels. GeneralEnables and BuildSpeedList are plain functions
 * checked with tables, and the page itself is driven through fake controls and a fake host. A page
 * test describes the recorder in theApp, opens the page for a CD type, changes a control, calls
 * the matching handler, and then looks at both the document and the controls. The recorder has to
 * be set up before the page is opened, because opening already adjusts settings to what it can do.
 */
#include "app/pages/general_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/pages/fake_page_controls.h"
#include "app/shell/app.h"
#include "app/shell/format_helpers.h"
#include "app/shell/project_document.h"
#include "app/shell/project_test_host.h"

namespace orv {
namespace {

using namespace general_ids;

class FakeGeneralHost : public GeneralPageHost {
public:
    // Empty means the test gave no answer, which is different from an answer of 0.
    std::optional<int> speedAnswer;
    std::optional<std::string> isoAnswer;
    int capsRefreshed = 0;
    void RefreshDriveCaps() override { ++capsRefreshed; }
    std::optional<int> RunSpeedTest() override { return speedAnswer; }
    std::optional<std::string> PromptIsoFile() override { return isoAnswer; }
};

class GeneralPageTest : public ::testing::Test {
protected:
    // Clears the recorder in the shared theApp, so a test that does not call Recorder runs without
    // one.
    void SetUp() override {
        theApp.m_driveCaps = {};
        theApp.m_bRecorderSelected = 0;
    }
    // Has to be called before Open to affect the page's first state.
    void Recorder(std::int32_t speeds, bool canDao, bool canTest) {
        theApp.m_bRecorderSelected = 1;
        theApp.m_driveCaps.identity.writeSpeeds = speeds;
        theApp.m_driveCaps.identity.discAtOnce = canDao;
        theApp.m_driveCaps.identity.testWrite = canTest;
    }
    // Builds a new page on the same document and controls, so whatever an earlier Open left in
    // them is still there. An audio project also needs its track format set, as the type alone
    // does not change it. The returned reference is valid until the next Open.
    CGeneralPage& Open(int cdType) {
        doc.m_cdType = cdType;
        if (cdType == kCdTypeAudio) doc.m_nTrackFormat = kTrackAudio;
        page = std::make_unique<CGeneralPage>(controls, doc, host);
        page->OnInitDialog();
        return *page;
    }
    // An untouched control counts as enabled, so a false result means the page disabled it.
    bool On(int id) { return controls.c[id].enabled; }

    test::FakeHost docHost;
    COrvProDoc doc{docHost};
    test::FakePageControls controls;
    FakeGeneralHost host;
    // Declared last, so the page is destroyed before the controls, document and host it was given.
    std::unique_ptr<CGeneralPage> page;
};

// The enabling rules over CD type, ISO-only, close, disc at once and the
// recorder's two capabilities.
TEST(GeneralEnablesTest, Matrix) {
    // The first five rows vary the flags for type 1, the others mostly the type. Close disc needs
    // close on with ISO-only and disc at once off. Disc at once needs close and a recorder that
    // can do it, and is refused for types 3 and 7. For example, row four has disc at once on, so
    // close disc is locked while disc at once stays available.
    struct Case {
        int cdType;
        bool iso, close, dao, canDao, canTest;
        // expected: close disc, disc at once, ISO file, speed list, test, ISO-only, session list, temp dir
        bool closeDisc, discAtOnce, isoFile, speed, test, isoOnly, session, tempDir;
    } cases[] = {
        {1, false, true, false, true, true, /**/ true, true, false, true, true, true, true, true},
        {1, true, true, false, true, true, /**/ false, false, true, false, false, true, true, true},
        {1, false, false, false, true, true, /**/ false, false, false, true, true, true, true, true},
        {1, false, true, true, true, true, /**/ false, true, false, true, true, true, true, true},
        {1, false, true, false, false, false, /**/ true, false, false, true, false, true, true, true},
        {0, false, true, false, true, true, /**/ true, true, false, true, true, true, true, true},
        {4, false, true, false, true, true, /**/ true, true, false, true, true, false, true, true},
        {7, false, true, false, true, true, /**/ true, false, false, true, true, false, true, true},
        {2, false, true, false, true, true, /**/ true, true, false, true, true, false, true, true},
        {2, false, true, false, true, false, /**/ true, true, false, true, false, false, true, true},
        {3, false, true, false, true, true, /**/ true, false, false, true, true, false, false, false},
        {5, false, true, false, true, true, /**/ true, true, false, true, true, false, true, true},
        {6, false, false, false, true, true, /**/ false, false, false, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        std::map<int, bool> e;
        // The last input is test before writing, held at true here. The returned pairs go into a
        // map, where an id that was not returned would read as false.
        for (auto [id, on] : GeneralEnables({c.cdType, c.iso, c.close, c.dao, c.canDao, c.canTest, true}))
            e[id] = on;
        SCOPED_TRACE(testing::Message() << "type " << c.cdType << " iso " << c.iso << " close " << c.close
                                        << " dao " << c.dao << " canDao " << c.canDao << " canTest " << c.canTest);
        EXPECT_EQ(e[kCloseDisc], c.closeDisc);
        EXPECT_EQ(e[kDiscAtOnce], c.discAtOnce);
        EXPECT_EQ(e[kIsoFile], c.isoFile);
        EXPECT_EQ(e[kIsoFileButton], c.isoFile);
        EXPECT_EQ(e[kSpeed], c.speed);
        // The speed test needs an active speed list and is also off for types 2, 3, 5 and 6;
        // writing on the fly follows it exactly.
        EXPECT_EQ(e[kSpeedTest], c.speed && c.cdType != 2 && c.cdType != 3 && c.cdType != 5 && c.cdType != 6);
        EXPECT_EQ(e[kOnTheFly], e[kSpeedTest]);
        EXPECT_EQ(e[kTestBeforeWrite], c.test);
        EXPECT_EQ(e[kIsoOnly], c.isoOnly);
        EXPECT_EQ(e[kSessionType], c.session);
        EXPECT_EQ(e[kTempDir], c.tempDir);
    }
    // The countdown follows test before writing alone.
    for (bool test : {false, true})
        for (auto [id, on] : GeneralEnables({1, false, true, false, true, true, test}))
            if (id == kCountdown || id == kCountdownLabel) EXPECT_EQ(on, test);
}

TEST(BuildSpeedListTest, MasksAndProjectSpeeds) {
    const std::vector<std::string> templ = {"1x", "2x", "4x"};
    // The mask adds 1 for 1x, 2 for 2x, 8 for 4x and 32 for 6x, so 11 offers up to 4x and 43
    // offers all four. Project codes use the same values. A speed that is not offered falls to the
    // next lower one: mask 11 with code 32 selects 4x.
    struct Case {
        bool recorder;
        std::int32_t mask;
        int code;
        std::vector<std::string> entries;
        const char* selected;
    } cases[] = {
        {true, 1, 2, {"1x"}, "1x"},
        {true, 3, 2, {"1x", "2x"}, "2x"},
        {true, 3, 32, {"1x", "2x"}, "2x"},  // 6x, else 4x, else 2x
        {true, 11, 8, {"1x", "2x", "4x"}, "4x"},
        {true, 11, 32, {"1x", "2x", "4x"}, "4x"},
        {true, 43, 32, {"1x", "2x", "4x", "6x"}, "6x"},
        {true, 43, 1, {"1x", "2x", "4x", "6x"}, "1x"},
        {true, 43, 16, {"1x", "2x", "4x", "6x"}, "1x"},  // not a list speed: the first entry
        {true, 0x20, 2, {"6x"}, "6x"},                    // nothing lower: the first entry
        {false, 43, 32, templ, "4x"},                     // no recorder: the template stays
        {false, 0, 2, templ, "2x"},
    };
    for (const Case& c : cases) {
        const SpeedList list = BuildSpeedList(templ, c.recorder, c.mask, c.code);
        EXPECT_EQ(list.entries, c.entries) << c.mask;
        // Stops here if nothing is selected, as -1 would be a bad index below.
        ASSERT_GE(list.selected, 0) << c.mask;
        EXPECT_EQ(list.entries[static_cast<std::size_t>(list.selected)], c.selected) << c.mask << "/" << c.code;
    }
    // A recorder that reports no speeds leaves nothing to select.
    EXPECT_EQ(BuildSpeedList(templ, true, 0, 2).selected, -1);
    EXPECT_EQ(SpeedCodeOfEntry("6x"), 32);
    EXPECT_EQ(SpeedCodeOfEntry("4x"), 8);
}

TEST_F(GeneralPageTest, RecorderWithoutTestWriteClearsTheProjectsTest) {
    Recorder(3, true, false);
    doc.m_bTestBeforeWrite = 1;
    Open(kCdTypeCdRom);
    // Opening the page already changes the document: a setting the recorder can't carry out is
    // cleared, not just greyed.
    EXPECT_EQ(doc.m_bTestBeforeWrite, 0);
    EXPECT_FALSE(On(kTestBeforeWrite));
    // The countdown depends on test before writing, which has just been switched off.
    EXPECT_FALSE(On(kCountdown));
    EXPECT_EQ(host.capsRefreshed, 1);
    EXPECT_EQ(controls.Entries(kSpeed), (std::vector<std::string>{"1x", "2x"}));
}

TEST_F(GeneralPageTest, IsoOnlyClearsWriteSettingsAndUncheckingRestoresNone) {
    Recorder(11, true, true);
    doc.m_bWriteOnTheFly = doc.m_bCloseDisc = doc.m_bDiscAtOnce = 1;
    Open(kCdTypeCdRom);
    // The fake box does not notify the page, hence the explicit call to the handler.
    controls.SetCheck(kIsoOnly, 1);
    page->OnIsoOnly();
    EXPECT_EQ(doc.m_bIsoImageOnly, 1);
    // The sum of the three flags is 0 only if each of them is 0.
    EXPECT_EQ(doc.m_bWriteOnTheFly + doc.m_bCloseDisc + doc.m_bDiscAtOnce, 0);
    EXPECT_TRUE(On(kIsoFile));
    EXPECT_FALSE(On(kSpeed));
    controls.SetCheck(kIsoOnly, 0);
    page->OnIsoOnly();
    // Unchecking makes the controls available again, but the cleared settings stay off and have to
    // be chosen anew.
    EXPECT_EQ(doc.m_bWriteOnTheFly + doc.m_bCloseDisc + doc.m_bDiscAtOnce, 0);
    EXPECT_TRUE(On(kSpeed));
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(GeneralPageTest, DiscAtOnceShowsCloseDiscCheckedAndDisabled) {
    Recorder(11, true, true);
    doc.m_bCloseDisc = 0;
    Open(kCdTypeCdRom);
    controls.SetCheck(kDiscAtOnce, 1);
    page->OnDiscAtOnce();
    // What is shown and what is stored differ on purpose: the box is checked because disc at once
    // implies closing, while the document keeps its own 0.
    EXPECT_EQ(controls.GetCheck(kCloseDisc), 1);
    EXPECT_FALSE(On(kCloseDisc));
    EXPECT_EQ(doc.m_bCloseDisc, 0);
    EXPECT_EQ(doc.m_bDiscAtOnce, 1);
}

// An audio CD keeps track format 3 whichever session type is chosen.
TEST_F(GeneralPageTest, AudioSessionTypesKeepTheAudioTrackFormat) {
    Recorder(11, true, true);
    doc.m_bDiscAtOnce = doc.m_bCloseDisc = 1;
    Open(kCdTypeAudio);
    EXPECT_EQ(controls.Entries(kSessionType), (std::vector<std::string>{"Audio", "Leave Open"}));
    EXPECT_EQ(controls.c[kSessionType].sel, 0);
    // Entry 1, "Leave Open", clears close session, and with it disc at once and close disc, which
    // can't apply to an open session.
    controls.SetCurSel(kSessionType, 1);
    page->OnSessionType();
    EXPECT_EQ(doc.m_nTrackFormat, kTrackAudio);
    EXPECT_EQ(doc.m_bCloseSession + doc.m_bDiscAtOnce + doc.m_bCloseDisc, 0);
    EXPECT_FALSE(On(kCloseDisc));
    EXPECT_FALSE(On(kDiscAtOnce));
    controls.SetCurSel(kSessionType, 0);
    page->OnSessionType();
    EXPECT_EQ(doc.m_nTrackFormat, kTrackAudio);
    // Going back to "Audio" closes the session again, which makes disc at once available.
    EXPECT_EQ(doc.m_bCloseSession, 1);
    EXPECT_TRUE(On(kDiscAtOnce));
}

TEST_F(GeneralPageTest, SessionTypesSetTheTrackFormat) {
    Open(kCdTypeFromImage);
    EXPECT_EQ(controls.Entries(kSessionType).size(), 4u);
    // The entry's position selects the track format; the fourth is CD-i.
    controls.SetCurSel(kSessionType, 3);
    page->OnSessionType();
    EXPECT_EQ(doc.m_nTrackFormat, kTrackCdi);
    Open(kCdTypeCdExtra);
    EXPECT_EQ(controls.Entries(kSessionType), (std::vector<std::string>{"CD-ROM XA (Mode2)"}));
    // There is one entry and the test selects nothing, so the handler works with the selection
    // made on opening.
    page->OnSessionType();
    EXPECT_EQ(doc.m_nTrackFormat, kTrackXaMode2);
    Open(kCdTypeCopy);
    // Copying a disc offers no session type, so the list is empty and disabled.
    EXPECT_TRUE(controls.Entries(kSessionType).empty());
    EXPECT_FALSE(On(kSessionType));
}

TEST_F(GeneralPageTest, SpeedTestAnswers) {
    // An answer is a speed, and the page takes the fastest offered one that does not exceed it.
    // Answer 6 with mask 11 gives 4x and code 8; answer 4 with mask 3 gives 2x and code 2. An
    // answer of 0 turns writing on the fly off and selects the first entry, but keeps the code.
    // The answers 3 and 5, and no answer, change nothing.
    struct Case {
        std::optional<int> answer;
        std::int32_t mask;
        int code;             // the project's code afterwards
        int onTheFly;         // -1: unchanged
        const char* selected;
    } cases[] = {
        {6, 43, 32, 1, "6x"}, {6, 11, 8, 1, "4x"}, {4, 3, 2, 1, "2x"}, {1, 3, 1, 1, "1x"},
        {2, 0x20, 2, 0, "6x"},  // nothing offered on the way down: first entry, code kept
        {0, 43, 2, 0, "1x"},    {3, 43, 2, -1, "2x"}, {5, 43, 2, -1, "2x"}, {std::nullopt, 43, 2, -1, "2x"},
    };
    for (const Case& c : cases) {
        Recorder(c.mask, true, true);
        // Both settings are put back in every round, since the handler changes the document.
        doc.m_nSpeedCode = 2;
        doc.m_bWriteOnTheFly = 1;
        Open(kCdTypeCdRom);
        // Read after Open, because opening the page may itself adjust the flag.
        const int before = doc.m_bWriteOnTheFly;
        host.speedAnswer = c.answer;
        page->OnSpeedTest();
        SCOPED_TRACE(testing::Message() << "answer " << c.answer.value_or(-1) << " mask " << c.mask);
        EXPECT_EQ(doc.m_nSpeedCode, c.code);
        EXPECT_EQ(doc.m_bWriteOnTheFly, c.onTheFly < 0 ? before : c.onTheFly);
        EXPECT_EQ(controls.Selected(kSpeed), c.selected);
    }
}

// The working folder always goes through the check: a folder that exists
// keeps its value with a trailing '/'; the list entry's text and a bad
// folder give the system's temporary folder.
TEST_F(GeneralPageTest, TemporaryFolderGoesThroughTheCheck) {
    Open(kCdTypeCdRom);
    const std::string dir = ::testing::TempDir();
    // Removes trailing slashes, so that the slash expected below must have been added by the page.
    std::string here = dir;
    while (!here.empty() && here.back() == '/') here.pop_back();
    controls.SetText(kTempDir, here);
    page->OnTempDirEdited();
    // The setting keeps the text as typed, while the working folder holds the checked path.
    EXPECT_EQ(doc.m_strTempDirSetting, here);
    EXPECT_EQ(doc.m_strTempDir, here + "/");
    EXPECT_TRUE(doc.IsModified());

    page->OnTempDirListChosen();
    EXPECT_EQ(doc.m_strTempDirSetting, kDefaultTempDirText);
    EXPECT_EQ(doc.m_strTempDir, SystemTempPath());

    controls.SetText(kTempDir, "/no/such/folder");
    // Cleared so the last check can tell that leaving the field does not mark the project as
    // modified, even though the bad folder was replaced.
    doc.SetModifiedFlag(false);
    page->OnTempDirKillFocus();
    EXPECT_EQ(doc.m_strTempDir, SystemTempPath());
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(GeneralPageTest, CountdownAndIsoFile) {
    doc.m_nCountdown = 30;
    Open(kCdTypeCdRom);
    // 30 is the third entry of the countdown table, and the fifth stands for -1.
    EXPECT_EQ(controls.c[kCountdown].sel, 2);
    controls.SetCurSel(kCountdown, 4);
    page->OnCountdown();
    EXPECT_EQ(doc.m_nCountdown, -1);
    doc.m_nCountdown = 45;  // not in the table: no selection
    Open(kCdTypeCdRom);
    EXPECT_EQ(controls.c[kCountdown].sel, -1);

    host.isoAnswer = "/out/disc.iso";
    // The chosen path has to reach both the document and the control.
    page->OnIsoFileButton();
    EXPECT_EQ(doc.m_strIsoFile, "/out/disc.iso");
    EXPECT_EQ(controls.GetText(kIsoFile), "/out/disc.iso");
}

}  // namespace
}  // namespace orv

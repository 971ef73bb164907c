/*
 * Checks how the volume information page takes typed identifiers and dates, stores them in the
 * project and copies identifiers to the application defaults. The tests put text into fake
 * controls, call the page's handlers as the toolkit would, and then compare the document, the
 * controls, the messages shown and the focus requests. A separate test covers focus changes
 * reported from inside `SetFocus`.
 */
#include "app/pages/volume_info_page.h"

#include <gtest/gtest.h>

#include "app/framework/string_table.h"
#include "app/pages/fake_page_controls.h"
#include "app/shell/format_helpers.h"
#include "app/shell/project_document.h"
#include "app/shell/project_test_host.h"
#include "app/shell/settings.h"
#include "app/shell/test_support.h"

namespace orv {
namespace {

class VolumeInfoPageTest : public ::testing::Test {
protected:
    void Open(int mode) {
        doc.m_nFileNameMode = mode;
        page.OnInitDialog();
    }
    void Type(int id, const std::string& text) {
        controls.Type(id, text);
        // Control ids from 1016 up are dates; the ones below are identifiers.
        if (id >= 1016) page.OnDateEdited(id);
        else page.OnIdentifierEdited(id);
    }

    test::FakeHost docHost;
    COrvProDoc doc{docHost};
    AppSettings defaults;
    test::FakePageControls controls;
    test::RecordingUi ui;
    CVolumeInfoPage page{controls, doc, defaults};
};

// Keystrokes by character set and mode: refused ones show the field's
// message and put the stored value back.
TEST_F(VolumeInfoPageTest, CharacterSetsInIso9660LevelOneOnly) {
    // Mode 0 alone refuses characters in these rows, and each field has its own set. The system id
    // 1008 takes a hyphen, blanks and brackets, but the set id 1009 refuses a hyphen. The abstract
    // file 1014 takes a dot and a semicolon, as in "ABST.TXT;1". Clearing a field is accepted.
    struct Case {
        int mode, control;
        const char* typed;
        bool accepted;
        unsigned message;
    } cases[] = {
        {0, 1002, "DISC_1", true, 0},   {0, 1002, "disc", false, 212},  {2, 1002, "disc", true, 0},
        {0, 1009, "SET-1", false, 212}, {0, 1008, "SYS-1 (A)", true, 0}, {0, 1008, "sys", false, 287},
        {0, 1010, "PUB~1", false, 287}, {0, 1014, "ABST.TXT;1", true, 0}, {0, 1014, "AB-ST", false, 286},
        {1, 1014, "ab-st", true, 0},    {0, 1013, "", true, 0},          {3, 1012, "any thing ~", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.control << " " << c.typed);
        // Set before `Open`, which loads the page from the document, so a refused entry has a
        // known value to return to.
        doc.m_strVolumeId = doc.m_strVolumeSetId = doc.m_strSystemId = "OLD";
        doc.m_strPublisherId = doc.m_strAbstractFile = doc.m_strCopyrightFile = doc.m_strApplicationId = "OLD";
        Open(c.mode);
        ui.shown.clear();
        Type(c.control, c.typed);
        std::string stored;
        // The table ties each control id to a document member, so one loop can check every row's
        // field.
        for (const VolumeField& f : VolumeFields())
            if (f.control == c.control) stored = doc.*f.field;
        EXPECT_EQ(stored, c.accepted ? c.typed : "OLD");
        EXPECT_EQ(controls.GetText(c.control), c.accepted ? c.typed : "OLD");
        // Stops the test here if no message came, since the next step reads the first one.
        ASSERT_EQ(ui.shown.size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(ui.shown[0].text, LoadString(c.message));
        }
    }
}

TEST_F(VolumeInfoPageTest, DefaultsFollowEveryFieldButTheVolumeName) {
    Open(kFileNamesJoliet);
    Type(1008, "SYSTEM");
    Type(1002, "VOLUME");
    Type(1015, "BIB.TXT");
    EXPECT_EQ(defaults.m_strDefSysName, "SYSTEM");
    EXPECT_EQ(defaults.m_strDefBiblioName, "BIB.TXT");
    // Fields without an application default have a null member pointer and are skipped. The volume
    // name must not have reached any of the others.
    for (const VolumeField& f : VolumeFields())
        if (f.appDefault) {
            EXPECT_NE(defaults.*f.appDefault, "VOLUME");
        }
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(VolumeInfoPageTest, LengthLimits) {
    Open(kFileNamesJoliet);
    const std::string long40(40, 'A');
    struct Case {
        int control;
        std::size_t chars;
    } cases[] = {{1002, 32}, {1008, 32}, {1009, 128}, {1013, 37}, {1014, 35}, {1015, 37}};
    for (const Case& c : cases) {
        // Text over the limit is cut to its first characters and kept, not refused.
        Type(c.control, std::string(200, 'A'));
        EXPECT_EQ(controls.GetText(c.control).size(), c.chars) << c.control;
    }
    EXPECT_EQ(doc.m_strAbstractFile, std::string(35, 'A'));
    EXPECT_EQ(doc.m_strCopyrightFile, std::string(37, 'A'));
}

TEST_F(VolumeInfoPageTest, Dates) {
    doc.m_tCreation = 842018700;  // 1996/09/06 14:05 UTC
    // Zero stands for no date and shows as an empty field.
    doc.m_tExpiration = 0;
    Open(kFileNamesJoliet);
    EXPECT_EQ(controls.GetText(1016), "1996/09/06 14:05");
    EXPECT_EQ(controls.GetText(1018), "");

    // The last minute of 2035 is accepted and the first of 2036 refused. Month 13 is refused too,
    // but a day past the month's end rolls over: February 1996 has 29 days, so the 30th becomes
    // March 1.
    struct Case {
        int control;
        const char* typed;
        bool valid;
        const char* shownAgain;  // FormatDateTime of what was stored
    } cases[] = {
        {1016, "2036/01/01 0:00", false, ""},
        {1019, "1999/13/01 10:00", false, ""},
        {1017, "1996/02/30 10:00", true, "1996/03/01 10:00"},  // normalised
        {1016, "2035/12/31 23:59", true, "2035/12/31 23:59"},
        {1018, "", true, ""},  // empty is none, and valid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ui.shown.clear();
        controls.focusCalls.clear();
        Type(c.control, c.typed);
        page.OnDateKillFocus(c.control);
        // Starts at 1, not 0, so a control missing from the table cannot pass for an empty date.
        std::uint32_t stored = 1;
        for (const VolumeDate& d : VolumeDates())
            if (d.control == c.control) stored = doc.*d.field;
        EXPECT_EQ(FormatDateTime(stored), c.shownAgain);
        if (!c.valid) {
            // A refused date leaves none stored, not the previous one, and the focus goes back to
            // the field.
            EXPECT_EQ(stored, 0u);
        }
        EXPECT_EQ(ui.shown.size(), c.valid ? 0u : 1u);
        EXPECT_EQ(controls.focusCalls, c.valid ? std::vector<int>{} : std::vector<int>{c.control});
        if (!c.valid) {
            EXPECT_EQ(ui.shown[0].text, LoadString(kStrDateFormat));
        }
    }
}

// Two bad date fields: giving the focus back to one makes the other lose
// it, as the toolkit reports from inside SetFocus. That one is not checked
// meanwhile, so the focus does not bounce between them.
class RefocusingControls : public test::FakePageControls {
public:
    CVolumeInfoPage* page = nullptr;
    int current = 0;
    int lostCalls = 0;
    void SetFocus(int id) override {
        FakePageControls::SetFocus(id);
        const int lost = current;
        current = id;
        // `current` is already updated, so a nested `SetFocus` sees the new owner. The cap of 50
        // ends a bouncing focus with a failed check instead of endless recursion.
        if (page && lost != id && ++lostCalls < 50) page->OnDateKillFocus(lost);
    }
};

TEST(VolumeInfoFocusTest, TwoBadDatesDoNotBounceTheFocus) {
    test::FakeHost docHost;
    COrvProDoc doc{docHost};
    AppSettings defaults;
    RefocusingControls controls;
    test::RecordingUi ui;
    CVolumeInfoPage page{controls, doc, defaults};
    // Page and controls refer to each other, so the pointer can be set only once the page exists.
    controls.page = &page;
    page.OnInitDialog();
    controls.Type(1016, "bad");
    controls.Type(1017, "worse");
    controls.current = 1017;  // the user moved from the creation to the modification date
    // The page shows one message and gives the focus back to 1016. That makes 1017 lose it, and
    // the nested call must return without a second message or focus change.
    page.OnDateKillFocus(1016);
    EXPECT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(controls.lostCalls, 1);
    EXPECT_EQ(controls.current, 1016);
}

}  // namespace
}  // namespace orv

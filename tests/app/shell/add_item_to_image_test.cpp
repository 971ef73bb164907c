// AddItemToImage against the engine's image exports on a throwaway image:
// conforming and substituted names, Yes to All, Cancel, folders, a renamed
// file that meets another of its name, and paths longer than the image can
// hold (the old fixed 512- and 800-character buffers overflowed on them).
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/framework/dialog_services.h"
#include "tests/app/running_dialogs.h"
#include "app/shell/add_item_to_image.h"
#include "app/shell/app.h"
#include "app/shell/app_document.h"
#include "engine/include/zor32.h"
#include "tests/app/shell/test_support.h"

namespace orv {
namespace {

// Dialogs run their window step, so that the installed runner answers.
using test::RunningDialogs;

// One scripted reply of the naming dialog. The runner returns end as the dialog's result and, if
// edit is not empty, writes it over the prompt's substitute, so a script cannot hand back an empty
// name.
struct Answer {
    int end;
    std::string edit;  // empty: the substitute as suggested
};

// An image entry as the tests compare it. The defaulted equality lets whole vectors be matched,
// order included, and PrintTo makes a mismatch readable in the test output.
struct Entry {
    std::string path, joliet;
    bool operator==(const Entry&) const = default;
    friend void PrintTo(const Entry& e, std::ostream* os) { *os << e.path << " | " << e.joliet; }
};

// The engine instance is made on the first call and then shared by the tests here, so an image
// left open by one test would still be open in the next; TearDown closes it.
EngineHandle Engine() {
    static EngineHandle handle = [] {
        EngineHandle h = 0;
        ZorNewInstance(&h);
        return h;
    }();
    return handle;
}

class AddItemToImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = dir.Write("source.txt", "some data").string();
        other = dir.Write("other.txt", "other data, longer").string();
        app.m_hEngine = Engine();
        // The prompt is copied before an edit is applied, so prompts keeps the substitute as it
        // was suggested, not what the answer turned it into.
        InstallCompliantNamingDialog([this](int mode, CompliantNamingPrompt& p) {
            prompts.push_back(p);
            modes.push_back(mode);
            // An empty queue answers Cancel, so a dialog the test did not script makes the add
            // fail instead of accepting a name unnoticed.
            if (answers.empty()) return kIdCancel;
            const Answer a = answers.front();
            answers.pop_front();
            if (!a.edit.empty()) p.substitute = a.edit;
            return a.end;
        });
    }
    // The runner captures this fixture, so it has to be removed before the fixture goes away.
    void TearDown() override {
        ZorCloseVcd(Engine());
        InstallCompliantNamingDialog({});
    }
    // Sets the naming mode in the project and the matching Joliet flag on the image together;
    // AddItemToImage and the engine must agree on whether long names exist.
    void Open(int mode) {
        app.Document()->Project().m_nFileNameMode = mode;
        const uint32_t flags = ZOR_VCD_MODE1 | (mode == kFileNamesJoliet ? ZOR_VCD_JOLIET : 0);
        ASSERT_EQ(ZorCreateVcd(Engine(), 333000, flags, 0, (dir / "image.vcd").c_str(), nullptr), 0u);
    }
    // Adds a file under parent 0, whose items appear directly below the root. The replace argument
    // carries the engine's flags, and the null pointer means that the new identifier is not
    // wanted.
    EngineError AddFile(std::string_view image, std::string_view longName, const std::string& from,
                        uint32_t replace = 0) {
        return AddItemToImage(app, 0, image, longName, from, 0, replace, 0, nullptr, kItemFile);
    }
    // Every entry but the root, in the image's order.
    std::vector<Entry> Entries() {
        std::vector<Entry> out;
        // A first value of 1 starts the scan over and 0 continues it. The loop ends at the first
        // nonzero result, whether that is the end of the image or an error.
        for (int first = 1;; first = 0) {
            // The buffers are zeroed again on each pass, so a field the engine leaves untouched
            // reads as empty and not as the previous entry's.
            char path[ZOR_VCD_PATH_SIZE] = {}, joliet[ZOR_VCD_NAME_SIZE] = {}, src[ZOR_VCD_SOURCE_SIZE] = {};
            uint8_t use[ZOR_VCD_SYSTEM_USE_SIZE] = {};
            uint32_t kind = 0, sector = 0, size = 0, date = 0;
            int32_t id = 0;
            if (ZorScanVcd(Engine(), first, 0, 0, path, joliet, src, &kind, &id, &sector, &size, &date, use)) break;
            if (std::string(path) != "\\") out.push_back({path, joliet});
        }
        return out;
    }

    test::TempDir dir;
    test::RecordingUi ui;
    RunningDialogs dialogs;
    COrvProApp app;
    std::string source, other;
    std::deque<Answer> answers;
    std::vector<CompliantNamingPrompt> prompts;
    std::vector<int> modes;
};

TEST_F(AddItemToImageTest, ConformingNameGoesInUpperCasedWithoutAsking) {
    Open(kFileNamesIso9660);
    EXPECT_EQ(AddFile("readme.txt", "", source), 0u);
    EXPECT_TRUE(dialogs.ids.empty());
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"\\README.TXT", ""}}));
}

// The letter is two UTF-8 bytes, C3 A9, and its capital is C3 89; upper-casing limited to ASCII
// would leave the second byte as it was.
TEST_F(AddItemToImageTest, EveryLetterIsUpperCasedNotOnlyAToZ) {
    Open(kFileNamesDos);
    EXPECT_EQ(AddFile("r\xC3\xA9sum\xC3\xA9.txt", "", source), 0u);
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"\\R\xC3\x89SUM\xC3\x89.TXT", ""}}));
}

// LONGFILENAME.TXT keeps its first eight characters, the ninth, N, gives way to the dot and the
// next three follow, which makes LONGFILE.AME. MY FILE.TXT has a short enough stem, so its space
// alone becomes an underscore.
TEST_F(AddItemToImageTest, SubstituteIsConfirmedOrEditedInTheNamingDialog) {
    Open(kFileNamesIso9660);
    answers = {{kNamingResultYes, ""}, {kNamingResultYes, "MY_NAME.TXT"}};
    EXPECT_EQ(AddFile("LONGFILENAME.TXT", "", source), 0u);
    EXPECT_EQ(AddFile("MY FILE.TXT", "", other), 0u);
    EXPECT_EQ(dialogs.ids, (std::vector<unsigned>{163, 163}));
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].message,
              "The filename is not ISO 9660 Level 1 compliant.\nPlease confirm or edit the suggested substitute name.");
    EXPECT_EQ(prompts[0].givenName, "LONGFILENAME.TXT");
    EXPECT_EQ(prompts[0].substitute, "LONGFILE.AME");
    EXPECT_EQ(prompts[1].substitute, "MY_FILE.TXT");
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"\\LONGFILE.AME", ""}, {"\\MY_NAME.TXT", ""}}));
    EXPECT_EQ(app.m_bYesToAll, 0);
}

TEST_F(AddItemToImageTest, YesToAllTakesLaterSubstitutesWithoutAsking) {
    Open(kFileNamesIso9660);
    answers = {{kNamingResultYesToAll, ""}};
    EXPECT_EQ(AddFile("FIRST NAME.TXT", "", source), 0u);
    EXPECT_EQ(AddFile("SECOND NAME.TXT", "", other), 0u);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(app.m_bYesToAll, 1);
    // FIRST NAME.TXT is cut by position: FIRST_NA, a dot in place of M, then E, the old dot as an
    // underscore, and T. The second name gives SECOND_N.ME_ in the same way.
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"\\FIRST_NA.E_T", ""}, {"\\SECOND_N.ME_", ""}}));
}

// Both ways of cancelling return 107: an answer of Cancel from the runner, and no runner installed
// at all. The image must still be empty after the two attempts.
TEST_F(AddItemToImageTest, CancelAddsNothing) {
    Open(kFileNamesIso9660);
    answers = {{kIdCancel, ""}};
    EXPECT_EQ(AddFile("LONGFILENAME.TXT", "", source), 107u);
    InstallCompliantNamingDialog({});  // no window at all cancels too
    EXPECT_EQ(AddFile("LONGFILENAME.TXT", "", source), 107u);
    EXPECT_TRUE(Entries().empty());
}

// In Joliet mode the long name is what gets checked and offered, not the short image name: 70
// characters go in and the substitute holds the first 64.
TEST_F(AddItemToImageTest, JolietLongNameIsCutAndTheImageNameKept) {
    Open(kFileNamesJoliet);
    const std::string longName(70, 'n');
    answers = {{kNamingResultYes, ""}};
    EXPECT_EQ(AddFile("NNNNNN~1", longName, source), 0u);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(modes[0], kFileNamesJoliet);
    EXPECT_EQ(prompts[0].givenName, longName);
    EXPECT_EQ(prompts[0].substitute, std::string(64, 'n'));
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Entries()[0].joliet, std::string(64, 'n'));
}

TEST_F(AddItemToImageTest, FolderGetsItsIdentifierAndHoldsAFile) {
    Open(kFileNamesIso9660);
    // Starts at -1 so that a positive value afterwards proves the call wrote it. The identifier
    // then serves as the parent of the second item.
    int32_t id = -1;
    EXPECT_EQ(AddItemToImage(app, 0, "data", "", dir.Path().string(), 0, 0, 0, &id, 0), 0u);
    EXPECT_GT(id, 0);
    EXPECT_EQ(AddItemToImage(app, id, "a.txt", "", source, 0, 0, 0, nullptr, kItemFile), 0u);
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"\\DATA\\", ""}, {"\\DATA\\A.TXT", ""}}));
}

// Both names shorten to LONGFILE.AME. Yes to All accepts that for the second file, the clash
// brings the warning and clears the flag, and the third answer supplies LONGFIL2.AME. Had the flag
// stayed set, the clashing name would be taken again without a dialog.
TEST_F(AddItemToImageTest, RenamedFileMeetingAnotherAsksForANewName) {
    Open(kFileNamesIso9660);
    answers = {{kNamingResultYes, ""}, {kNamingResultYesToAll, ""}, {kNamingResultYes, "LONGFIL2.AME"}};
    EXPECT_EQ(AddFile("LONGFILENAME1.TXT", "", source, ZOR_VCD_REPLACE_ALWAYS), 0u);
    EXPECT_EQ(AddFile("LONGFILENAME2.TXT", "", other, ZOR_VCD_REPLACE_ALWAYS), 0u);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text,
              "The renamed file  LONGFILE.AME  is already present in the current image.\nPlease confirm the new "
              "substitute name or edit a different one.");
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Warning);
    EXPECT_EQ(prompts.size(), 3u) << "Yes to All is cleared by the clash";
    EXPECT_EQ(app.m_bYesToAll, 0);
    // The file added second is listed first; at the eighth character 2 comes before E.
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"\\LONGFIL2.AME", ""}, {"\\LONGFILE.AME", ""}}));
}

// A result of 0 does not mean that something was added: the repeated adds also return 0, with no
// message, and the image still has one entry.
TEST_F(AddItemToImageTest, EntryAlreadyPresentWithoutReplaceFlagsStays) {
    Open(kFileNamesIso9660);
    EXPECT_EQ(AddFile("README.TXT", "", source), 0u);
    EXPECT_EQ(AddFile("README.TXT", "", other), 0u);
    // Leaving out the version suffix asks for no replacement either.
    EXPECT_EQ(AddFile("README.TXT", "", other, ZOR_VCD_NO_VERSION), 0u);
    // Asked to replace, a conforming name gets the engine's answer.
    EXPECT_EQ(AddFile("README.TXT", "", other, ZOR_VCD_REPLACE_ALWAYS), 0u);
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(AddItemToImageTest, PathLongerThanTheImageHoldsIsRefused) {
    Open(kFileNamesJoliet);
    // Each pass adds nine characters, so the folders come to exactly 900. The first case is then
    // 909 characters long and the second 971, and both are refused with 116.
    std::string folders;
    while (folders.size() < 900) folders += "\\ABCDEFGH";
    answers = {{kNamingResultYes, ""}};
    struct Case {
        const char* name;
        std::string image, longName;
    } cases[] = {
        {"image path", folders + "\\FILE.TXT", ""},
        {"long path past both old buffers", "FILE.TXT", folders + "\\" + std::string(70, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AddFile(c.image, c.longName, source), 116u);
    }
    // At the limit it still goes in.
    const std::string fits = std::string(ZOR_VCD_PATH_SIZE - 1 - 9, 'A') + "\\FILE.TXT";
    EXPECT_EQ(AddFile("FILE.TXT", fits, source), 0u);
    EXPECT_EQ(Entries().size(), 1u);
}

}  // namespace
}  // namespace orv

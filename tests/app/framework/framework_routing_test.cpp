// Command routing and the framework's toolkit-free helpers.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/framework/cmd_target.h"
#include "app/framework/command_line_info.h"
#include "app/framework/ddx.h"
#include "app/framework/recent_file_list.h"
#include "app/framework/string_table.h"
#include "app/framework/wizard_navigator.h"

namespace orv {
namespace {

// Adds nothing to CCmdTarget; the tests just need separate objects that each carry their own
// handlers.
class Target : public CCmdTarget {};

TEST(CommandRoute, FirstTargetWithAHandlerRunsItAndUnhandledCommandsAreDisabled) {
    Target view, doc, app;
    CCmdRoute frame;
    // List order is search order: view, then document, then application. Putting app before doc
    // here would make command 10 run the application's handler.
    frame.SetTargets({&view, &doc, &app});
    std::vector<std::string> ran;
    doc.OnCommand(10, [&] { ran.push_back("doc"); });
    app.OnCommand(10, [&] { ran.push_back("app"); });
    app.OnCommand(11, [&] { ran.push_back("app11"); });

    // Command 10 has two handlers but only the document's runs, 11 falls past view and doc to app,
    // and 12 finds nobody, so it returns false and leaves ran alone.
    EXPECT_TRUE(frame.ExecuteCommand(10));
    EXPECT_TRUE(frame.ExecuteCommand(11));
    EXPECT_FALSE(frame.ExecuteCommand(12));
    EXPECT_EQ(ran, (std::vector<std::string>{"doc", "app11"}));

    CCmdUI handled(10), unhandled(12);
    frame.UpdateCommandUi(handled);
    frame.UpdateCommandUi(unhandled);
    EXPECT_TRUE(handled.m_bEnabled);
    EXPECT_FALSE(unhandled.m_bEnabled);
}

TEST(CommandRoute, UpdateHandlerAnywhereOnTheRouteDecides) {
    Target view, app;
    CCmdRoute frame;
    frame.SetTargets({&view, &app});
    // This handler alone would make command 20 enabled by default, so a disabled result below can
    // only come from the update handler on app, which sits further down the route.
    view.OnCommand(20, [] {});
    bool allow = false;
    // Captures allow by reference, so flipping the variable later changes the answer without
    // registering again.
    app.OnUpdateCommandUi(20, [&](CCmdUI& ui) { ui.Enable(allow); });
    // Only a check mark: enabling falls back to "has a handler".
    app.OnUpdateCommandUi(21, [](CCmdUI& ui) { ui.SetCheck(1); });

    CCmdUI a(20);
    frame.UpdateCommandUi(a);
    EXPECT_FALSE(a.m_bEnabled);
    allow = true;
    CCmdUI b(20);
    frame.UpdateCommandUi(b);
    EXPECT_TRUE(b.m_bEnabled);
    // Nothing handles command 21, so the fallback disables it, yet the check mark set by the
    // update handler is kept.
    CCmdUI c(21);
    frame.UpdateCommandUi(c);
    EXPECT_FALSE(c.m_bEnabled);
    EXPECT_EQ(c.m_nCheck, 1);
}

TEST(StringTable, TextsAreFoundByNumberAndFilled) {
    EXPECT_EQ(LoadString(129), "No driver selected");
    EXPECT_EQ(LoadString(343), "Multisession CD-ROM");
    // An unknown number gives an empty text rather than an error.
    EXPECT_TRUE(LoadString(99999).empty());
    EXPECT_EQ(FormatString1(LoadString(285), "/a/b.orv"), "The file '/a/b.orv' is not an ORV Project.");
    // Filling is a single pass: the %2 that arrives inside the first argument stays as text. A
    // second pass would give "y then xy".
    EXPECT_EQ(FormatString2("%2 then %1", "x%2", "y"), "y then x%2");
    // Fields are split at newlines and counted from 0, so "a\n\nc" holds "a", "" and "c". An index
    // past the last field also gives "", which makes it look the same as an empty field.
    EXPECT_EQ(ExtractSubString("a\n\nc", 1), "");
    EXPECT_EQ(ExtractSubString("a\n\nc", 2), "c");
    EXPECT_EQ(ExtractSubString("a", 3), "");
}

TEST(StringTable, RecorderPaneTextSetsItsWidthWithBlanks) {
    const std::string pane = LoadString(59142);
    // rfind with position 0 can match only at the start, so this is a "begins with" test.
    EXPECT_EQ(pane.rfind("No driver selected", 0), 0u);
    EXPECT_GT(pane.size(), std::string("No driver selected").size());
}

TEST(CommandLine, SwitchesAndTheFileText) {
    struct Case {
        // Arguments come already split and without the program name. A path broken at a blank is
        // joined again with one blank before the quotes are looked at, and a lone quote stays
        // because there is no pair to strip.
        std::vector<std::string> args;
        bool embedded, automated;
        std::string file;
    } cases[] = {
        {{}, false, false, ""},
        {{"/Embedding"}, true, false, ""},
        {{"-automation"}, false, true, ""},
        {{"/home/u/a.orv"}, false, false, "/home/u/a.orv"},
        // A quoted path opens: one pair of quotes is stripped.
        {{"\"/home/u/my project.orv\""}, false, false, "/home/u/my project.orv"},
        {{"\"/home/u/my", "project.orv\""}, false, false, "/home/u/my project.orv"},
        {{"\"\"x\"\""}, false, false, "\"x\""},
        {{"\""}, false, false, "\""},
        // A path that merely starts like a switch is a path.
        {{"/Embeddingfile.orv"}, false, false, "/Embeddingfile.orv"},
    };
    for (const Case& c : cases) {
        CCommandLineInfo info;
        info.Parse(c.args);
        EXPECT_EQ(info.m_bRunEmbedded, c.embedded) << c.file;
        EXPECT_EQ(info.m_bRunAutomated, c.automated) << c.file;
        EXPECT_EQ(info.m_strFileName, c.file);
    }
}

TEST(RecentFileList, NewestFirstNoDuplicatesAtMostFour) {
    std::vector<std::string> saved;
    // The list takes its limit, a loader and a saver. The loader returns "/a" twice to show that
    // stored duplicates are dropped too.
    CRecentFileList list(4, [] { return std::vector<std::string>{"/a", "/a", "/b"}; },
                         [&](const std::vector<std::string>& f) { saved = f; });
    EXPECT_EQ(list.Files(), (std::vector<std::string>{"/a", "/b"}));
    // From a, b the list goes to c a b, then d c a b. Adding /e pushes out /b, and adding /b again
    // as a new entry pushes out /a, leaving b e d c.
    for (const char* f : {"/c", "/d", "/e", "/b"}) list.Add(f);
    EXPECT_EQ(list.Files(), (std::vector<std::string>{"/b", "/e", "/d", "/c"}));
    EXPECT_EQ(saved, list.Files());
    // Index 0 is labelled 1 with a mnemonic, and the ampersand in the path is doubled so that the
    // menu shows it instead of underlining the B.
    EXPECT_EQ(CRecentFileList::MenuText(0, "/x/R&B.orv"), "&1 /x/R&&B.orv");
}

// Keeps control values in maps so the exchange functions run without a dialog. Reading an id that
// was never set creates an empty or zero entry. Check boxes and radio groups share one map, so a
// test must not use the same id for both.
class FakeControls : public DialogControls {
public:
    std::map<int, std::string> text;
    std::map<int, int> checks;
    int focus = 0;
    std::string GetText(int id) override { return text[id]; }
    void SetText(int id, const std::string& t) override { text[id] = t; }
    int GetCheck(int id) override { return checks[id]; }
    void SetCheck(int id, int c) override { checks[id] = c; }
    int GetRadio(int id) override { return checks[id]; }
    void SetRadio(int id, int i) override { checks[id] = i; }
    // Ignoring the limit lets a text that is too long reach DDV_MaxChars, which is what the last
    // case needs.
    void LimitText(int, std::size_t) override {}
    void SetFocus(int id) override { focus = id; }
};

TEST(DataExchange, FirstFailureStopsTheExchangeAndFocusesItsControl) {
    FakeControls controls;
    // Blanks around a number are accepted, but "4x" is not a number because of what follows the
    // digit.
    controls.text = {{1, " 42 "}, {2, "4x"}, {3, "kept"}};
    int a = 0, b = 7;
    std::string c = "old";
    // True means the direction is from the controls into the variables.
    CDataExchange dx(controls, true);
    DDX_Text(dx, 1, a);
    DDV_MinMaxInt(dx, a, 0, 99);
    // This one fails: b keeps its 7 and the focus goes to control 2. The failed state then makes
    // the next call do nothing, so c stays "old" although control 3 holds "kept".
    DDX_Text(dx, 2, b);
    DDX_Text(dx, 3, c);
    EXPECT_EQ(a, 42);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(c, "old");
    EXPECT_TRUE(dx.m_bFailed);
    EXPECT_EQ(controls.focus, 2);

    // The failed state belongs to the exchange object, so each further case needs a new one.
    CDataExchange range(controls, true);
    int v = 0;
    controls.text[4] = "100";
    DDX_Text(range, 4, v);
    // "100" converts without trouble; it is the range 0 to 99 that rejects it.
    DDV_MinMaxInt(range, v, 0, 99);
    EXPECT_TRUE(range.m_bFailed);

    CDataExchange too(controls, true);
    std::string s;
    controls.text[5] = "abcdef";
    DDX_Text(too, 5, s);
    // Six characters against a limit of five.
    DDV_MaxChars(too, s, 5);
    EXPECT_TRUE(too.m_bFailed);
}

TEST(WizardNavigator, NextBackAndJumps) {
    // The constructor takes page ids, while Current() gives a position from 0 to 3.
    WizardNavigator nav({101, 102, 103, 104});
    // An argument of 0 means the neighbouring page; a page id means a jump to that page.
    EXPECT_TRUE(nav.Next(0));
    EXPECT_EQ(nav.Current(), 1);
    EXPECT_TRUE(nav.Next(104));  // jump over 103
    EXPECT_EQ(nav.Current(), 3);
    EXPECT_TRUE(nav.Back(0));    // back to the page shown before
    EXPECT_EQ(nav.Current(), 1);
    // Both -1 and an id that is not in the list refuse the move and leave the current page as it
    // was.
    EXPECT_FALSE(nav.Next(-1));
    EXPECT_FALSE(nav.Next(999));
    EXPECT_EQ(nav.Current(), 1);
    EXPECT_TRUE(nav.Back(0));
    // The history is used up once the first page is reached, so there is nothing to go back to.
    EXPECT_FALSE(nav.Back(0));
    // The disabled Finish flag still shows the Finish button, only greyed, and without the Next
    // flag Next is off as well.
    nav.SetButtons(PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
    EXPECT_TRUE(nav.ShowsFinish());
    EXPECT_FALSE(nav.FinishEnabled());
    EXPECT_FALSE(nav.NextEnabled());
}

}  // namespace
}  // namespace orv

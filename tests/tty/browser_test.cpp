// The tree browser in a real terminal: the tree and the status lines as a person sees them, the moves,
// search mode, folding and zooming, the help pages, and where browsing leads (the go script).
#include "support/sandbox.h"
#include "support/tmux.h"

#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Lines = std::vector<std::string>;

const std::string HINT = "/ = search forward,  ? = search backward,  : = help";

// The sample tree with the root current, as the ASCII screen shows it.
const Lines SAMPLE = {
    "</>-+- c: -+- games -+- doom",
    "    |      |         `- quake",
    "    |      `- tmp",
    "    `- d: --- data",
};

// A whole screen: the tree rows on top, then the status window's three rows.
Lines screen(int width, int height, const Lines& rows, const std::string& path,
             const std::string& prompt = HINT)
{
    Lines lines(static_cast<std::size_t>(height - 3));
    std::copy(rows.begin(), rows.end(), lines.begin());
    lines.push_back(std::string(static_cast<std::size_t>(width), '-'));
    lines.push_back(path);
    lines.push_back(prompt);
    return lines;
}

#define EXPECT_SCREEN(t, expected) EXPECT_TRUE((t).waitForScreen(expected)) << joinLines((t).lastScreen)

class Browser : public ::testing::Test
{
  protected:
    Sandbox sb;
    std::string treeFile = sb.path("sample.qop");

    void SetUp() override
    {
        Sandbox::write(treeFile, "/c:/games/doom\n/c:/games/quake\n/c:/tmp\n/d:/data\n");
        Sandbox::write(sb.home() + "/qop.go", "old");
    }

    std::unique_ptr<TmuxSession> start(int width, int height, const std::vector<std::string>& args,
                                       const std::map<std::string, std::string>& env = {},
                                       const std::string& cwd = "")
    {
        std::vector<std::string> argv{QOP_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<TmuxSession>(sb, width, height, argv, env, cwd);
    }

    // The sample tree in ASCII at 80 x 25.
    std::unique_ptr<TmuxSession> sample(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"-T", "-g", "-f", treeFile};
        args.insert(args.end(), extra.begin(), extra.end());
        return start(80, 25, args);
    }

    // Waits until the status window shows path, and prompt on its last row.
    static bool at(const TmuxSession& t, const std::string& path)
    {
        return t.waitUntil([&](const Lines& l) { return l.size() >= 3 && l[l.size() - 2] == path; });
    }
    static bool prompt(const TmuxSession& t, const std::string& text)
    {
        return t.waitUntil([&](const Lines& l) { return !l.empty() && l.back() == text; });
    }

    // A key by its tmux name, or a character typed as it is.
    static void press(const TmuxSession& t, const std::string& key)
    {
        if (key.size() == 1)
            t.type(key);
        else
            t.sendKeys({key});
    }

    // The program has ended normally, in a usable terminal; the go script leads to path (none: "\n").
    void expectEnding(const TmuxSession& t, const std::string& path)
    {
        std::string mode;
        // A run that goes nowhere fails.
        EXPECT_EQ(t.waitForExit(&mode), path.empty() ? 1 : 0) << joinLines(t.lastScreen);
        EXPECT_EQ(mode, "cooked");
        EXPECT_EQ(sb.goScript(), path.empty() ? "\n" : "cd " + path + "\n");
    }
};

TEST_F(Browser, DrawsTheTreeAndTheStatusLines)
{
    // Colours change no character.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"-K"}}) {
        SCOPED_TRACE(extra.empty() ? "plain" : "colours");
        auto t = sample(extra);
        EXPECT_SCREEN(*t, screen(80, 25, SAMPLE, "/"));
        t->sendKeys({"q"});
        expectEnding(*t, "");
    }
}

TEST_F(Browser, LineDrawingCharacters)
{
    // Without -T the connectors come from the terminal's line-drawing set, which the pane records as the
    // letters that select them: q horizontal, x vertical, t tee, m corner, w down-tee.
    auto t = start(80, 25, {"-g", "-f", treeFile});
    EXPECT_SCREEN(*t, screen(80, 25,
                             {"</>qwq c: qwq games qwq doom", "    x      x         mq quake",
                              "    x      mq tmp", "    mq d: qqq data"},
                             "/"));
    t->sendKeys({"Escape"});
    expectEnding(*t, "");
}

TEST_F(Browser, NamesInTheLocale)
{
    // Names are bytes: in a UTF-8 locale a name takes its display columns (e acute one, each of the two
    // CJK characters two, a byte that starts no character one, shown as '?'); in the C locale every
    // byte outside ASCII is one column, shown as '?'. The connectors stay under their names either way.
    Sandbox::write(treeFile, "/c:/caf\xc3\xa9/x\n/c:/caf\xc3\xa9/y\n/c:/\xe6\x97\xa5\xe6\x9c\xac/z\n"
                             "/c:/\xe6\x97\xa5\xe6\x9c\xac/w\n/c:/\xff/q\n");
    struct Case
    {
        std::string locale;
        std::vector<std::string> args;
        Lines rows;
    } cases[] = {
        {"C.UTF-8",
         {"-T"},
         {"</>--- c: -+- caf\xc3\xa9 -+- x", "           |        `- y",
          "           |- \xe6\x97\xa5\xe6\x9c\xac -+- w", "           |        `- z",
          "           `- ? --- q"}},
        {"C.UTF-8",
         {},
         {"</>\u2500\u2500\u2500 c: \u2500\u252c\u2500 caf\xc3\xa9 \u2500\u252c\u2500 x",
          "           \u2502        \u2514\u2500 y",
          "           \u251c\u2500 \xe6\x97\xa5\xe6\x9c\xac \u2500\u252c\u2500 w",
          "           \u2502        \u2514\u2500 z", "           \u2514\u2500 ? \u2500\u2500\u2500 q"}},
        {"C",
         {"-T"},
         {"</>--- c: -+- caf?? -+- x", "           |         `- y", "           |- ?????? -+- w",
          "           |          `- z", "           `- ? --- q"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale + (c.args.empty() ? " line drawing" : " ASCII"));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-g", "-f", treeFile});
        auto t = start(60, 12, args, {{"LC_ALL", c.locale}});
        EXPECT_SCREEN(*t, screen(60, 12, c.rows, "/", HINT.substr(0, 59)));
        t->type("q");
        expectEnding(*t, "");
    }
}

TEST_F(Browser, ControlBytesInNamesAreDrawnHarmlessly)
{
    // Bytes 0x01 to 0x08 once drew as line cells (a\x01b as a line, c\x06d reversing the rest of the row);
    // an escape sequence would reach the terminal. Every control byte shows as '?', also in the status
    // line.
    Sandbox::write(treeFile, "/c:/a\x01"
                             "b\n/c:/c\x06"
                             "d\n/c:/e\x1b[7mf\n");
    auto t = start(60, 12, {"-T", "-g", "-f", treeFile});
    EXPECT_SCREEN(*t, screen(60, 12, {"</>--- c: -+- a?b", "           |- c?d", "           `- e?[7mf"}, "/",
                             HINT.substr(0, 59)));
    t->sendKeys({"Right", "Right", "Down", "Down"});
    EXPECT_SCREEN(*t, screen(60, 12, {" / --- c: -+- a?b", "           |- c?d", "           `-<e?[7mf>"},
                             "/c:/e?[7mf", HINT.substr(0, 59)));
    t->type("q");
    expectEnding(*t, "");
}

TEST_F(Browser, Moves)
{
    auto t = sample();
    ASSERT_TRUE(at(*t, "/"));
    struct Step
    {
        std::string key;
        std::string path;
    } steps[] = {
        {"j", "/c:"},
        {"l", "/c:/games"},
        {"Right", "/c:/games/doom"},
        {"j", "/c:/games/quake"},
        {"Down", "/c:/tmp"},
        {"j", "/d:/data"},
        {"k", "/c:/tmp"},
        {"h", "/c:"},
        {"$", "/c:/games/doom"},
        {"^", "/"},
        {"g", "/d:/data"},
        {"Up", "/c:/tmp"},
        {"1", "/"},
        {"End", "/c:/games/doom"},
        {"Home", "/"},
        {"C-g", "/d:/data"},
        {"b", "/"},
        {"f", "/d:"},
    };
    for (const Step& s : steps) {
        press(*t, s.key);
        EXPECT_TRUE(at(*t, s.path)) << s.key << "\n" << joinLines(t->lastScreen);
    }
    EXPECT_SCREEN(*t, screen(80, 25,
                             {" / -+- c: -+- games -+- doom", "    |      |         `- quake",
                              "    |      `- tmp", "    `-<d:>--- data"},
                             "/d:"));
    t->sendKeys({"C-c"});
    expectEnding(*t, "");
}

TEST_F(Browser, SearchMode)
{
    auto t = sample();
    ASSERT_TRUE(at(*t, "/"));
    t->type("/");
    EXPECT_SCREEN(*t, screen(80, 25, SAMPLE, "/", "Search: /"));
    t->type("d");
    EXPECT_SCREEN(*t, screen(80, 25,
                             {" / -+- c: -+- games -+-<doom>", "    |      |         `- quake",
                              "    |      `- tmp", "    `- d: --- data"},
                             "/c:/games/doom", "Search: /d"));
    // Letters are pattern characters here, q included.
    t->type("q");
    EXPECT_TRUE(prompt(*t, "Search: /dq   not found: dq"));
    EXPECT_TRUE(at(*t, "/c:/games/doom"));
    t->sendKeys({"BSpace"});
    EXPECT_TRUE(prompt(*t, "Search: /d"));
    t->sendKeys({"Escape"});
    EXPECT_TRUE(prompt(*t, HINT));
    t->type("n");
    EXPECT_TRUE(at(*t, "/d:"));
    t->sendKeys({"C-n"});
    EXPECT_TRUE(at(*t, "/d:/data"));
    // Backwards, with a path component.
    t->type("?mes/q");
    EXPECT_TRUE(at(*t, "/c:/games/quake"));
    EXPECT_TRUE(prompt(*t, "Search: ?mes/q"));
    t->sendKeys({"C-x", "q"});
    expectEnding(*t, "");
}

TEST_F(Browser, SearchFoldsDiacriticsInAUtf8Locale)
{
    // Typed plain, found accented with -I. Without -I the search stops at rescue, the last name that
    // begins with what was typed.
    const std::string resume = sb.path("docs/R\xc3\xa9sum\xc3\xa9");
    const std::string rescue = sb.path("docs/rescue");
    Sandbox::mkdirs(resume);
    Sandbox::mkdirs(rescue);
    Sandbox::write(treeFile, rescue + "\n" + resume + "\n");
    for (bool ignoreDiacritics : {false, true}) {
        SCOPED_TRACE(ignoreDiacritics ? "-I" : "+I");
        auto t = start(80, 25, {"-T", ignoreDiacritics ? "-I" : "+I", "-g", "-f", treeFile},
                       {{"LC_ALL", "C.UTF-8"}});
        // The browser opens at the deepest directory of the tree above the current one.
        ASSERT_TRUE(at(*t, sb.top()));
        t->type("/resu");
        // Regarding diacritics nothing matches, and the search stays on the last partial match.
        EXPECT_TRUE(prompt(*t, ignoreDiacritics ? "Search: /resu" : "Search: /resu   not found: resu"));
        const std::string found = ignoreDiacritics ? resume : rescue;
        EXPECT_TRUE(at(*t, found)) << joinLines(t->screen());
        t->sendKeys({"Enter"});
        expectEnding(*t, found);
    }
}

TEST_F(Browser, FoldingAndZooming)
{
    auto t = sample();
    ASSERT_TRUE(at(*t, "/"));
    t->type("jl-");
    EXPECT_SCREEN(
        *t, screen(80, 25, {" / -+- c: -++<games>", "    |      `- tmp", "    `- d: --- data"}, "/c:/games"));
    t->type("+z");
    EXPECT_SCREEN(*t, screen(80, 25, {"<games>-+- doom", "        `- quake"}, "/c:/games"));
    t->type("lj");
    EXPECT_SCREEN(*t, screen(80, 25, {" games -+- doom", "        `-<quake>"}, "/c:/games/quake"));
    t->type("Z");
    EXPECT_SCREEN(*t, screen(80, 25,
                             {" / -+- c: -+- games -+- doom", "    |      |         `-<quake>",
                              "    |      `- tmp", "    `- d: --- data"},
                             "/c:/games/quake"));
    // w folds every first-level directory and everything below it; r unfolds them all again.
    t->type("1jw");
    EXPECT_SCREEN(*t, screen(80, 25, {" / -++<c:>", "    `+ d:"}, "/c:"));
    t->type("r");
    EXPECT_TRUE(t->waitFor("    `- d: --- data"));
    t->type("q");
    expectEnding(*t, "");
}

TEST_F(Browser, SuspendAndContinueKeepTheArrowKeys)
{
    // The test failed before this change: Ctrl-Z was no key of the browser.
    TmuxSession t(sb, 80, 25, {"/bin/bash", "-c", JOB_SHELL, "bash", QOP_BINARY, "-T", "-g", "-f", treeFile});
    ASSERT_TRUE(at(t, "/"));
    t.sendKeys({"C-z"});
    EXPECT_TRUE(t.waitFor("STOPPED")) << joinLines(t.lastScreen);
    t.sendKeys({"Enter"});
    EXPECT_SCREEN(t, screen(80, 25, SAMPLE, "/"));
    t.sendKeys({"Down"});
    EXPECT_TRUE(at(t, "/c:")) << joinLines(t.lastScreen);
    t.sendKeys({"C-c"});
    expectEnding(t, "");
}

TEST_F(Browser, AFailedSearchSaysSo)
{
    // The test failed before this change: the search stayed on doom without a word.
    auto t = sample();
    ASSERT_TRUE(at(*t, "/"));
    t->type("/d");
    EXPECT_TRUE(at(*t, "/c:/games/doom"));
    t->type("x");
    EXPECT_TRUE(prompt(*t, "Search: /dx   not found: dx")) << joinLines(t->lastScreen);
    EXPECT_TRUE(at(*t, "/c:/games/doom"));
    t->sendKeys({"BSpace"}); // the pattern matches again
    EXPECT_TRUE(prompt(*t, "Search: /d")) << joinLines(t->lastScreen);
    t->type("y");
    EXPECT_TRUE(prompt(*t, "Search: /dy   not found: dy")) << joinLines(t->lastScreen);
    t->sendKeys({"Escape"}); // so does leaving search mode
    EXPECT_TRUE(prompt(*t, HINT)) << joinLines(t->lastScreen);
    t->type("q");
    expectEnding(*t, "");
}

TEST_F(Browser, BackspaceInASearchRemovesACharacter)
{
    // The test failed before this change: one byte of the character went, and "/??" was left.
    Sandbox::write(treeFile, "/c:/\xe5\xad\x90/a\n/c:/b\n");
    auto t = start(80, 25, {"-T", "-g", "-f", treeFile}, {{"LC_ALL", "C.UTF-8"}});
    ASSERT_TRUE(at(*t, "/"));
    t->type("/\xe5\xad\x90");
    EXPECT_TRUE(at(*t, "/c:/\xe5\xad\x90")) << joinLines(t->lastScreen);
    t->sendKeys({"BSpace"});
    EXPECT_TRUE(prompt(*t, "Search: /")) << joinLines(t->lastScreen);
    t->type("b");
    EXPECT_TRUE(at(*t, "/c:/b")) << joinLines(t->lastScreen);
    t->sendKeys({"Escape", "q"});
    expectEnding(*t, "");
}

TEST_F(Browser, AResizeRepaintsTheCurrentHelpPage)
{
    // The test failed before this change: the new size turned the page, and page 2 was never seen.
    auto t = sample();
    ASSERT_TRUE(at(*t, "/"));
    t->sendKeys({"F1"});
    EXPECT_TRUE(t->waitUntil([](const Lines& l) { return l[0] == "NAVIGATION MODE (1/2):"; }));
    t->resize(80, 30);
    // Drawn anew at the new size: the status window below the page is gone until the tree comes back.
    EXPECT_TRUE(t->waitUntil([](const Lines& l) {
        return l.size() == 30 && l[0] == "NAVIGATION MODE (1/2):" && l[22].empty() && l[27].empty();
    })) << joinLines(t->lastScreen);
    t->type("x");
    EXPECT_TRUE(t->waitUntil([](const Lines& l) { return l[0] == "NAVIGATION MODE (2/2):"; }))
        << joinLines(t->lastScreen);
    t->type("xxx");
    EXPECT_SCREEN(*t, screen(80, 30, SAMPLE, "/"));
    t->type("q");
    expectEnding(*t, "");
}

TEST_F(Browser, HelpPages)
{
    const Lines pageFirstLines = {"NAVIGATION MODE (1/2):", "NAVIGATION MODE (2/2):",
                                  "SEARCH MODE with wildcard and subdir support:", "ZOOMING:"};
    auto t = sample();
    ASSERT_TRUE(at(*t, "/"));
    t->sendKeys({"F1"});
    for (std::size_t i = 0; i < pageFirstLines.size(); ++i) {
        EXPECT_TRUE(t->waitUntil([&](const Lines& l) { return l[0] == pageFirstLines[i]; }))
            << i << "\n"
            << joinLines(t->lastScreen);
        if (i == 0) {
            EXPECT_EQ(t->lastScreen[1], "h or <Left>       go left");
            EXPECT_EQ(t->lastScreen[16], "Press any key.");
            EXPECT_EQ(t->lastScreen[23], "/");
        }
        t->type("q"); // any key turns the page, and does nothing else
    }
    EXPECT_SCREEN(*t, screen(80, 25, SAMPLE, "/"));

    // 24 lines leave a tree window of 21 rows: too short for the pages.
    auto shortScreen = start(80, 24, {"-T", "-g", "-f", treeFile});
    EXPECT_TRUE(shortScreen->waitFor("/ = search forward"));
    shortScreen->type(":");
    EXPECT_SCREEN(*shortScreen, screen(80, 24, {"Screenheight must be > 21 for help."}, "/"));
    shortScreen->type("x");
    EXPECT_SCREEN(*shortScreen, screen(80, 24, SAMPLE, "/"));
    t->type("q");
    expectEnding(*t, "");
}

TEST_F(Browser, AbortKeysWriteTheEmptyGoScript)
{
    for (const char* key : {"q", "Escape", "C-c", "C-q", "C-]"}) {
        SCOPED_TRACE(key);
        Sandbox::write(sb.home() + "/qop.go", "old");
        auto t = sample();
        ASSERT_TRUE(at(*t, "/"));
        t->sendKeys({key});
        expectEnding(*t, "");
        EXPECT_EQ(t->history().find("->"), std::string::npos) << t->history();
    }
}

TEST_F(Browser, SelectingARealDirectoryInsideAZoom)
{
    for (const char* d : {"t/games/doom", "t/games/quake", "t/tmp", "u/data"})
        Sandbox::mkdirs(sb.path(d));
    Sandbox::write(sb.home() + "/treedata.qop", sb.path("t/games/doom") + "\n" + sb.path("t/games/quake") +
                                                    "\n" + sb.path("t/tmp") + "\n" + sb.path("u/data") +
                                                    "\n");
    // The browser starts at the current directory.
    auto t = start(120, 25, {"-T", "-g"}, {}, sb.path("t/games"));
    ASSERT_TRUE(at(*t, sb.path("t/games")));
    t->type("zlj");
    EXPECT_SCREEN(*t, screen(120, 25, {" games -+- doom", "        `-<quake>"}, sb.path("t/games/quake")));
    t->sendKeys({"Enter"});
    expectEnding(*t, sb.path("t/games/quake"));
    EXPECT_NE(t->history().find("-> " + sb.path("t/games/quake") + "\n"), std::string::npos) << t->history();
}

TEST_F(Browser, SeveralMatchesAreBrowsedAsATree)
{
    for (const char* d : {"a/proj", "b/proj", "b/other"})
        Sandbox::mkdirs(sb.path(d));
    Sandbox::write(sb.home() + "/treedata.qop",
                   sb.path("a/proj") + "\n" + sb.path("b/proj") + "\n" + sb.path("b/other") + "\n");
    auto t = start(120, 25, {"-T", "-g", "proj"});
    // Only the matches and their ancestors: the browser starts at the deepest ancestor of the current
    // directory (home) that the tree holds.
    ASSERT_TRUE(at(*t, sb.top()));
    EXPECT_TRUE(t->waitFor("-<" + sb.top().substr(sb.top().rfind('/') + 1) + ">-+- a --- proj"));
    t->type("/p");
    EXPECT_TRUE(at(*t, sb.path("a/proj")));
    t->sendKeys({"Escape"});
    EXPECT_TRUE(prompt(*t, HINT));
    t->type("*");
    EXPECT_TRUE(at(*t, sb.path("b/proj")));
    EXPECT_TRUE(t->waitFor("`- b ---<proj>"));
    t->sendKeys({"Enter"});
    expectEnding(*t, sb.path("b/proj"));
}

TEST_F(Browser, ARelativeTreeFileLeadsBelowItsOwnDirectory)
{
    Sandbox::mkdirs(sb.home() + "/P/alpha/beta");
    Sandbox::write(sb.home() + "/P/rtdata.qop", "\nalpha\nalpha/beta\n");
    auto t = start(120, 25, {"-T", "-g", "-n", "P"});
    // The browser starts at the current directory, which the relative file's lines lie below.
    EXPECT_TRUE(at(*t, sb.home()));
    t->type("/beta");
    EXPECT_TRUE(at(*t, sb.home() + "/P/alpha/beta"));
    t->sendKeys({"Escape"});
    EXPECT_TRUE(prompt(*t, HINT));
    t->sendKeys({"Enter"});
    expectEnding(*t, sb.home() + "/P/alpha/beta");
}

TEST_F(Browser, ResizingDrawsTheTreeAgain)
{
    auto t = sample();
    ASSERT_TRUE(at(*t, "/"));
    t->resize(40, 10);
    EXPECT_SCREEN(*t, screen(40, 10, SAMPLE, "/", HINT.substr(0, 39)));
    t->resize(80, 3);
    EXPECT_SCREEN(*t, (Lines{"screen height must be larger than 3 lines."}));
    t->resize(80, 25);
    EXPECT_SCREEN(*t, screen(80, 25, SAMPLE, "/"));
    t->type("q");
    expectEnding(*t, "");
}

// The help asked for on a screen too short for it waits for a key; a new size is that key, and the
// tree comes back at once.
TEST_F(Browser, ANewSizeEndsTheHelpOfATooShortScreen)
{
    auto t = sample();
    ASSERT_TRUE(at(*t, "/"));
    t->resize(80, 3);
    EXPECT_SCREEN(*t, (Lines{"screen height must be larger than 3 lines."}));
    t->type(":");
    t->resize(80, 25);
    EXPECT_SCREEN(*t, screen(80, 25, SAMPLE, "/"));
    t->type("q");
    expectEnding(*t, "");
}

TEST_F(Browser, TerminalsItCannotUse)
{
    auto t = start(80, 25, {"-g", "-f", treeFile}, {{"TERM", "qop-no-such-terminal"}});
    std::string mode;
    EXPECT_EQ(t->waitForExit(&mode), 1) << joinLines(t->lastScreen);
    EXPECT_NE(t->history().find("Qop: error: the tree browser cannot use a terminal of this type.\n"),
              std::string::npos)
        << t->history();
    EXPECT_EQ(sb.goScript(), "\n");

    // A screen of three lines leaves no row for the tree.
    auto flat = start(80, 3, {"-g", "-f", treeFile});
    EXPECT_EQ(flat->waitForExit(&mode), 1) << joinLines(flat->lastScreen);
    EXPECT_EQ(mode, "cooked");
    EXPECT_NE(flat->history().find("Qop: error: error creating scroll window.\n"), std::string::npos)
        << flat->history();
    EXPECT_EQ(sb.goScript(), "\n");

    RunResult r = sb.run({"-g", "-f", treeFile});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Qop: error: the tree browser needs a terminal for its input and output.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sb.goScript(), "\n");
}

TEST_F(Browser, SignalsFromOutsideLeaveTheTerminalUsable)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        auto t = sample();
        ASSERT_TRUE(at(*t, "/"));
        int pid = t->programPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, sig), 0);
        std::string mode;
        EXPECT_EQ(t->waitForExit(&mode), 128 + sig) << joinLines(t->lastScreen);
        EXPECT_EQ(mode, "cooked");
    }
}

} // namespace

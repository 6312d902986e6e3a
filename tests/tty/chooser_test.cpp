// The full-screen chooser in a real terminal: what a person sees at several sizes, what each key does,
// and where the choice leads (the go script, the stack file).
#include "support/sandbox.h"
#include "support/tmux.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace {

// 33 characters, so it fits uncut on the 40-column screen, the narrowest one it is tested on,
// where 39 columns hold text.
const std::string COUNT50 = "Perfect match for 50 directories.";
const std::string PROMPT = "Please choose one (<Enter> to abort): ";

// For a string of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
// is erased. An empty string passes through the same way.
std::string rtrim(std::string s)
{
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// A character of a path as the chooser shows it: its bytes and the cells it takes.
struct Glyph
{
    std::string text;
    // Cells on the screen, which is neither the number of bytes nor of characters: 日 has three
    // bytes and takes two cells.
    int width;
};
using Glyphs = std::vector<Glyph>;

// Splits by byte, so it suits text of one-byte characters. Tests add a longer character, or the
// '?' shown for a control byte, as a Glyph of its own with operator+.
Glyphs ascii(const std::string& s)
{
    Glyphs g;
    for (char c : s)
        g.push_back({std::string(1, c), 1});
    return g;
}

Glyphs operator+(Glyphs a, const Glyphs& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Drops the widths and gives the name as the file system knows it. The tests use it to create
// directories and to state which path the go script must hold, even where the screen shows
// something else.
std::string bytes(const Glyphs& g)
{
    std::string s;
    for (const Glyph& x : g)
        s += x.text;
    return s;
}

// What fits of a path into cells after skipping skip characters.
std::string shownPart(const Glyphs& g, int skip, int cells)
{
    std::string s;
    // skip counts characters, while cells counts columns. The loop ends at the first character too
    // wide for what is left, even if a narrower one follows: with one cell left, 日 is not drawn
    // and the cell stays blank. A skip at or beyond the end gives an empty string.
    for (std::size_t i = static_cast<std::size_t>(skip); i < g.size() && g[i].width <= cells; ++i) {
        s += g[i].text;
        cells -= g[i].width;
    }
    return s;
}

// The labelled rows of entries from to to (counted from 1), cut before the last column of a screen of
// the given width.
std::vector<std::string> rows(const std::vector<Glyphs>& paths, int from, int to, int width,
                              bool numbers = false, int offset = 0)
{
    std::vector<std::string> r;
    for (int k = from; k <= to; ++k) {
        // Labels start again on each page, because k is taken relative to from: for entries 29 to
        // 50 the first label is 'a' (or " 1") and the last is 'v' (or "22").
        char label[16];
        if (numbers)
            std::snprintf(label, sizeof label, "%2d ", k - from + 1);
        else
            std::snprintf(label, sizeof label, "%c ", 'a' + (k - from));
        const int labelWidth = numbers ? 3 : 2;
        // At 80 columns a lettered row has 80 - 1 - 2 = 77 cells for the path, a numbered one 76.
        // The trim matters once a path is scrolled out completely: "a " then becomes "a".
        r.push_back(
            rtrim(label + shownPart(paths[static_cast<std::size_t>(k - 1)], offset, width - 1 - labelWidth)));
    }
    return r;
}

// A whole screen: the rows on the bottom lines of the scroll window, the status line flush right, the
// count line and the prompt with what was typed.
std::vector<std::string> page(int width, int height, const std::vector<std::string>& shown, int pageNo,
                              int pages, const std::string& count, const std::string& typed = "")
{
    // Blank lines push a short list down to the status line: at height 25 there are 22 rows, so 6
    // entries get 16 blank lines above them. shown must not hold more than height - 3 rows, or the
    // unsigned subtraction wraps round.
    std::vector<std::string> lines(static_cast<std::size_t>(height - 3) - shown.size());
    lines.insert(lines.end(), shown.begin(), shown.end());
    std::string status =
        " w=up x=down ?=help  Page " + std::to_string(pageNo) + "/" + std::to_string(pages) + " ";
    const std::size_t w = static_cast<std::size_t>(width);
    // Padding on the left puts the text flush right; on a screen narrower than the text, its
    // beginning is kept and the end is cut.
    status = status.size() <= w ? std::string(w - status.size(), ' ') + status : status.substr(0, w);
    lines.push_back(rtrim(status));
    // The count line is taken as it is, unlike the status and prompt lines, so a caller with a
    // narrow screen has to cut it to width - 1 itself.
    lines.push_back(count);
    lines.push_back(rtrim((PROMPT + typed).substr(0, w - 1)));
    return lines;
}

// A test first lays down directories and a list of them in the sandbox, then starts qop in a
// terminal of a given size, compares whole screens after each group of keys, and closes with
// expectEnding. The list must be written before start, since the program reads it when it runs.
class Chooser : public ::testing::Test
{
  protected:
    // Sessions are locals of the test bodies, so they are destroyed before this member and the
    // directories they work in.
    Sandbox sb;

    // count directories d/<stem>NN/proj, listed in the tree file.
    std::vector<Glyphs> matches(int count, const std::string& stem = "dir")
    {
        std::vector<Glyphs> paths;
        for (int i = 1; i <= count; ++i) {
            char num[16];
            // Two digits keep the byte order equal to the order of the numbers up to 99 (dir02
            // before dir10), so that entry k of the chooser is paths[k - 1]. They also make all
            // the paths equally long, which the test of sideways scrolling relies on.
            std::snprintf(num, sizeof num, "%02d", i);
            paths.push_back(ascii(sb.path("d/" + stem + num + "/proj")));
        }
        writeTree(paths);
        return paths;
    }

    // Makes each directory for real and lists it in the order given. Callers pass the paths in the
    // order the chooser shows them, because the expected rows are indexed by that order.
    void writeTree(const std::vector<Glyphs>& paths)
    {
        std::string tree;
        for (const Glyphs& p : paths) {
            Sandbox::mkdirs(bytes(p));
            tree += bytes(p) + "\n";
        }
        Sandbox::write(sb.home() + "/treedata.qop", tree);
    }

    // env holds for this one session; the tests use it to set the locale, the terminal type or the
    // chooser's starting mode.
    std::unique_ptr<TmuxSession> start(int width, int height, const std::vector<std::string>& args,
                                       const std::map<std::string, std::string>& env = {})
    {
        std::vector<std::string> argv{QOP_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<TmuxSession>(sb, width, height, argv, env);
    }

    // The program has ended normally, in a usable terminal; the go script leads to path (none: "\n").
    void expectEnding(const TmuxSession& t, const std::string& path)
    {
        std::string mode;
        // A run that goes nowhere fails.
        EXPECT_EQ(t.waitForExit(&mode), path.empty() ? 1 : 0) << joinLines(t.lastScreen);
        // The line mode read at the exit: a program that left the terminal in raw mode would fail
        // here even if its go script were right.
        EXPECT_EQ(mode, "cooked");
        // With no destination, the go script is a bare newline and no "->" line may have been
        // printed. With one, the line break after the path in the searched text makes sure that
        // the whole path was printed and not merely the beginning of a longer one.
        if (path.empty()) {
            EXPECT_EQ(sb.goScript(), "\n");
            EXPECT_EQ(t.history().find("->"), std::string::npos) << t.history();
        } else {
            EXPECT_EQ(sb.goScript(), "cd " + path + "\n");
            EXPECT_NE(t.history().find("-> " + path + "\n"), std::string::npos) << t.history();
        }
    }
};

// A macro, so that a failure is reported at the line of the test. Braces do not shield commas from
// the preprocessor, so an expected screen written as a braced vector with several elements needs
// parentheses around it.
#define EXPECT_SCREEN(t, expected) EXPECT_TRUE((t).waitForScreen(expected)) << joinLines((t).lastScreen)

TEST_F(Chooser, FiftyMatchesOnThreePages)
{
    std::vector<Glyphs> p = matches(50);
    auto t = start(80, 25, {"proj"});
    // 25 lines leave 22 rows, and 50 entries make 22 + 22 + 6. The pages are filled from the end
    // of the list, so the chooser opens on the full page 3 with entries 29 to 50, and the short
    // page of 6 is page 1.
    EXPECT_SCREEN(*t, page(80, 25, rows(p, 29, 50, 80), 3, 3, COUNT50));
    t->sendKeys({"w"});
    EXPECT_SCREEN(*t, page(80, 25, rows(p, 7, 28, 80), 2, 3, COUNT50));
    t->sendKeys({"Up"});
    EXPECT_SCREEN(*t, page(80, 25, rows(p, 1, 6, 80), 1, 3, COUNT50));
    // Nothing moves before the first page: one page on is the second page again.
    t->sendKeys({"PPage", "x"});
    EXPECT_SCREEN(*t, page(80, 25, rows(p, 7, 28, 80), 2, 3, COUNT50));
    // Page 2 begins with entry 7, so the third label is entry 9, which is p[8].
    t->sendKeys({"c"});
    expectEnding(*t, bytes(p[8]));
}

TEST_F(Chooser, ARankedListOpensOnItsFirstPageWithTheBestMarked)
{
    std::vector<Glyphs> p = matches(50);
    // 3 against 1 visit: no clear winner, so the chooser opens; the unvisited follow in byte order.
    const long now = static_cast<long>(std::time(nullptr));
    // Each history line holds the visits, the time of the last one and the path, separated by
    // tabs. Both get the same time, so the visits alone decide between them.
    Sandbox::write(sb.home() + "/history.qop", "3\t" + std::to_string(now) + "\t" + bytes(p[29]) + "\n1\t" +
                                                   std::to_string(now) + "\t" + bytes(p[9]) + "\n");
    std::vector<Glyphs> ranked{p[29], p[9]};
    for (std::size_t i = 0; i < p.size(); ++i)
        if (i != 29 && i != 9) ranked.push_back(p[i]);
    // A ranked list is cut into pages from its beginning, 1 to 22, 23 to 44 and 45 to 50, the
    // reverse of the plain list, where the short page comes first.
    std::vector<std::string> shown = rows(ranked, 1, 22, 80);
    shown[0] += " *";
    auto t = start(80, 25, {"--rank", "proj"});
    EXPECT_SCREEN(*t, page(80, 25, shown, 1, 3, COUNT50));
    // Paging on goes as from any first page.
    t->sendKeys({"x"});
    EXPECT_SCREEN(*t, page(80, 25, rows(ranked, 23, 44, 80), 2, 3, COUNT50));
    t->sendKeys({"w"});
    EXPECT_SCREEN(*t, page(80, 25, shown, 1, 3, COUNT50));
    // The label counts in the ranked order: 'a' is ranked[0], the directory with three visits, and
    // not p[0].
    t->sendKeys({"a"});
    expectEnding(*t, bytes(p[29]));
}

TEST_F(Chooser, FiveMatchesStandAtTheBottom)
{
    std::vector<Glyphs> p = matches(5);
    auto t = start(80, 25, {"proj"});
    EXPECT_SCREEN(*t, page(80, 25, rows(p, 1, 5, 80), 1, 1, "Perfect match for 5 directories."));
    // Five entries carry the labels a to e, so g would be the seventh.
    t->sendKeys({"g"}); // a label below the list: accepted, then rejected
    expectEnding(*t, "");
}

TEST_F(Chooser, ControlBytesInNamesAreDrawnHarmlessly)
{
    // An escape sequence in a name would recolour the terminal, a tab would shift the row: both show as
    // '?'. Choosing such a directory is refused, the refusal shows the name escaped.
    const std::string esc = sb.path("d/esc\x1b[31mred/proj"), tab = sb.path("d/tab\tx/proj");
    Sandbox::mkdirs(esc);
    Sandbox::mkdirs(tab);
    Sandbox::write(sb.home() + "/treedata.qop", esc + "\n" + tab + "\n");
    // The control byte is replaced by one cell of '?', while the rest of the escape sequence,
    // "[31m", stays as plain text.
    const std::vector<Glyphs> shown = {ascii(sb.path("d/esc")) + Glyphs{{"?", 1}} + ascii("[31mred/proj"),
                                       ascii(sb.path("d/tab")) + Glyphs{{"?", 1}} + ascii("x/proj")};
    auto t = start(80, 25, {"proj"});
    EXPECT_SCREEN(*t, page(80, 25, rows(shown, 1, 2, 80), 1, 1, "Perfect match for 2 directories."));
    t->type("a");
    std::string mode;
    EXPECT_EQ(t->waitForExit(&mode), 1) << joinLines(t->lastScreen);
    EXPECT_EQ(mode, "cooked");
    // The message spells the byte out as the four characters \x1b, hence the doubled backslash in
    // the expected text.
    EXPECT_NE(t->history().find("Qop: error: Refusing to change to " + sb.path("d/esc\\x1b[31mred/proj") +
                                ": its name holds a control character."),
              std::string::npos)
        << t->history();
    EXPECT_EQ(sb.goScript(), "\n");

    // Printed on a terminal, the names show the same '?'; into a pipe they stay as they are.
    auto dump = start(80, 25, {"-od", "proj"});
    // This is the second and last line of the output, so once it is seen the first has been
    // printed as well.
    EXPECT_TRUE(dump->waitFor(bytes(shown[1]))) << joinLines(dump->lastScreen);
    EXPECT_EQ(dump->waitForExit(), 0);
    EXPECT_NE(dump->history().find(bytes(shown[0]) + "\n" + bytes(shown[1]) + "\n"), std::string::npos)
        << dump->history();
    // The same arguments with the output captured through a pipe: here the raw bytes must come
    // out, since a script has to be able to use the names.
    EXPECT_EQ(sb.run({"-od", "proj"}).out, esc + "\n" + tab + "\n");

    // So does the list of aliases.
    Sandbox::write(sb.home() + "/alias.qop", "t " + tab + "\n");
    auto aliases = start(80, 25, {"-ls"});
    EXPECT_TRUE(aliases->waitFor(bytes(shown[1]))) << joinLines(aliases->lastScreen);
    EXPECT_EQ(aliases->waitForExit(), 0);
}

TEST_F(Chooser, WildMatchesSayso)
{
    std::vector<Glyphs> p = matches(3);
    auto t = start(80, 25, {"pr"});
    // "pr" is only a part of the name proj, so the count line says Wild where the full name gives
    // Perfect.
    EXPECT_SCREEN(*t, page(80, 25, rows(p, 1, 3, 80), 1, 1, "Wild match for 3 directories."));
    t->sendKeys({"b"});
    expectEnding(*t, bytes(p[1]));
}

TEST_F(Chooser, NumbersTypedOnAPage)
{
    struct Case
    {
        int count;
        std::vector<std::string> keys;
        int chosen; // counted from 1; 0: nothing
    } cases[] = {
        // When a digit completes a choice is the page's rule; here the keys as a terminal sends them.
        {15, {"1", "2"}, 12},
        {15, {"1", "BSpace", "Enter"}, 0},
        {15, {"1", "Escape"}, 0},
    };
    for (const Case& c : cases) {
        // Overwrites the result of the round before, so that expectEnding cannot pass on a go
        // script left over from it.
        Sandbox::write(sb.home() + "/qop.go", "old");
        std::vector<Glyphs> p = matches(c.count);
        auto t = start(80, 25, {"-N", "proj"});
        const std::string count = "Perfect match for " + std::to_string(c.count) + " directories.";
        EXPECT_SCREEN(*t, page(80, 25, rows(p, 1, c.count, 80, true), 1, 1, count));
        // Sent on its own so that the half-typed number can be seen. With 15 entries, 1 may still
        // become 10 to 15, so the page has to wait; with 2 after it, entry 12 is chosen at once,
        // without Enter.
        t->sendKeys({c.keys[0]});
        if (c.keys.size() > 1) {
            // The first digit waits on a page of ten or more entries, shown behind the prompt.
            EXPECT_SCREEN(*t, page(80, 25, rows(p, 1, c.count, 80, true), 1, 1, count, c.keys[0]));
            t->sendKeys({c.keys.begin() + 1, c.keys.end()});
        }
        SCOPED_TRACE(c.keys[0] + " of " + std::to_string(c.count));
        expectEnding(*t, c.chosen ? bytes(p[static_cast<std::size_t>(c.chosen - 1)]) : "");
    }
}

TEST_F(Chooser, EnterEscAndCtrlCAbort)
{
    std::vector<Glyphs> p = matches(3);
    for (const char* key : {"Enter", "Escape", "C-c"}) {
        SCOPED_TRACE(key);
        // With "old" in place beforehand, finding a bare newline at the end proves that the abort
        // itself wrote the file.
        Sandbox::write(sb.home() + "/qop.go", "old");
        auto t = start(80, 25, {"proj"});
        EXPECT_TRUE(t->waitFor("Page 1/1"));
        t->sendKeys({key});
        expectEnding(*t, "");
    }
}

TEST_F(Chooser, HelpNeedsMoreThanSixteenLinesOfList)
{
    std::vector<Glyphs> p = matches(3);
    const std::vector<std::string> help = {
        "w or <Up>         page up",
        "x or z or <Down>  page down",
        ", or <Left>       scroll 1 left",
        ". or <Right>      scroll 1 right",
        "< or [            scroll 10 left",
        "> or ]            scroll 10 right",
        "CTRL-a or <HOME>  scroll to beginning",
        "CTRL-e or <END>   scroll to end",
        "/                 filter: typed words narrow the list",
        "CTRL-l or F5      redraw screen",
        "CTRL-z            suspend (fg goes on)",
        "CTRL-c or <Esc>   abort",
        "<Enter>           abort",
        "",
        "Press any key.",
    };
    const std::string count = "Perfect match for 3 directories.";
    // These heights leave 22, 17 and 16 rows for the list: the help opens with 17 and is refused
    // with 16.
    for (int height : {25, 20, 19}) {
        SCOPED_TRACE(height);
        auto t = start(80, height, {"proj"});
        std::vector<std::string> before = page(80, height, rows(p, 1, 3, 80), 1, 1, count);
        EXPECT_SCREEN(*t, before);
        t->sendKeys({height == 20 ? "F1" : "?"});
        // The help replaces the list from the top row down, and unused rows are blank. The status,
        // count and prompt lines, the last three, stay as they were and are copied from the page
        // before.
        std::vector<std::string> shown(before.size());
        if (height > 19)
            std::copy(help.begin(), help.end(), shown.begin());
        else
            shown[0] = "Screenheight must be > 20 for help.";
        std::copy(before.end() - 3, before.end(), shown.end() - 3);
        EXPECT_SCREEN(*t, shown);
        t->sendKeys({"q"}); // any key goes back to the page, and does nothing else
        EXPECT_SCREEN(*t, before);
        t->sendKeys({"a"});
        expectEnding(*t, bytes(p[0]));
    }
}

TEST_F(Chooser, SidewaysScrolling)
{
    std::string stem;
    for (int i = 0; i < 7; ++i)
        stem += "abcdefghij";
    std::vector<Glyphs> p = matches(3, stem);
    const int maxLength = static_cast<int>(p[0].size());
    // The path must be wider than the 80 columns, or scrolling would have nothing hidden to bring
    // into view. The exact length depends on where the sandbox lies, so the expected offsets are
    // worked out from it.
    ASSERT_GT(maxLength, 90);
    const std::string count = "Perfect match for 3 directories.";
    auto t = start(80, 25, {"proj"});
    EXPECT_SCREEN(*t, page(80, 25, rows(p, 1, 3, 80), 1, 1, count));
    // Each offset is the total after the key, building on the step before: 1, then 10 more for 11,
    // then 12, and back. End leaves the last half of a screen width in view, 40 characters at 80
    // columns, so at the maximum length less 40.
    struct Step
    {
        std::string key;
        int offset;
    } steps[] = {{".", 1},
                 {"]", 11},
                 {"Right", 12},
                 {",", 11},
                 {"[", 1},
                 {"Left", 0},
                 {">", 10},
                 {"<", 0},
                 {"End", maxLength - 40},
                 {"Home", 0},
                 {"C-e", maxLength - 40},
                 {"C-a", 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        t->sendKeys({s.key});
        EXPECT_SCREEN(*t, page(80, 25, rows(p, 1, 3, 80, false, s.offset), 1, 1, count));
    }
    // Scrolled to the maximum length, nothing of any entry is left.
    for (int i = 0; i <= maxLength / 10; ++i)
        t->sendKeys({"]"});
    // For a length of 95 the loop presses the key ten times, 100 characters in all, which takes
    // every path out of view and leaves the labels.
    EXPECT_SCREEN(*t, page(80, 25, {"a", "b", "c"}, 1, 1, count));
    t->sendKeys({"Escape"});
    expectEnding(*t, "");
}

TEST_F(Chooser, PagesAtSeveralSizes)
{
    std::vector<Glyphs> p = matches(50, "directory-number-");
    struct Case
    {
        // 19 lines leave 16 rows: 50 is 3 x 16 + 2, so there are 4 pages and the last starts at
        // 35. 10 lines leave 7 rows: 50 is 7 x 7 + 1, so there are 8 pages and the last starts at
        // 44.
        int width, height;
        int from, to, page, pages;
    } cases[] = {
        {80, 19, 35, 50, 4, 4},
        {40, 10, 44, 50, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto t = start(c.width, c.height, {"proj"});
        EXPECT_SCREEN(*t, page(c.width, c.height, rows(p, c.from, c.to, c.width), c.page, c.pages,
                               COUNT50.substr(0, static_cast<std::size_t>(c.width - 1))));
        const int size = c.to - c.from + 1;
        t->sendKeys({"w"});
        EXPECT_SCREEN(*t, page(c.width, c.height, rows(p, c.from - size, c.to - size, c.width), c.page - 1,
                               c.pages, COUNT50.substr(0, static_cast<std::size_t>(c.width - 1))));
        t->sendKeys({"b"});
        // The page before starts at entry from - size, and its second entry has that same number
        // as its index: at 80x19 that is 35 - 16 = 19, so entry 20 is p[19].
        expectEnding(*t, bytes(p[static_cast<std::size_t>(c.from - size)]));
    }
}

TEST_F(Chooser, AScreenOfThreeLinesFallsBackToTheConsole)
{
    std::vector<Glyphs> p = matches(2);
    auto t = start(80, 3, {"proj"});
    EXPECT_TRUE(t->waitFor("Please choose one")) << joinLines(t->lastScreen);
    // The error, the list and the prompt do not fit on three lines together, so the text is looked
    // up in the history and not on the screen.
    const std::string shown = t->history();
    EXPECT_NE(shown.find("Qop: error: screen height must be larger than 3 lines.\n1  " + bytes(p[0]) +
                         "\n2  " + bytes(p[1]) + "\n\nPerfect match for 2 directories.\n"),
              std::string::npos)
        << shown;
    // The console list is numbered even without -N, and it takes a whole line: the number counts
    // only after Enter.
    t->type("2");
    t->sendKeys({"Enter"});
    expectEnding(*t, bytes(p[1]));
}

TEST_F(Chooser, AnUnknownTerminalFallsBackToTheConsoleSilently)
{
    std::vector<Glyphs> p = matches(2);
    auto t = start(80, 25, {"proj"}, {{"TERM", "qop-no-such-terminal"}});
    // The whole screen is compared, so an error message above the first entry would fail the test;
    // that is the difference from the fallback on a screen of three lines.
    EXPECT_SCREEN(*t, (std::vector<std::string>{"1  " + bytes(p[0]), "2  " + bytes(p[1]), "",
                                                "Perfect match for 2 directories.", rtrim(PROMPT)}));
    t->type("1");
    t->sendKeys({"Enter"});
    expectEnding(*t, bytes(p[0]));
}

TEST_F(Chooser, ResizingDrawsThePageAgain)
{
    std::vector<Glyphs> p = matches(50);
    auto t = start(80, 25, {"proj"});
    EXPECT_SCREEN(*t, page(80, 25, rows(p, 29, 50, 80), 3, 3, COUNT50));
    t->resize(80, 15);
    // Each new size cuts the pages anew and the last one stays in view: 12 rows make 4 x 12 + 2,
    // so page 5 starts at 39; further down, 9 rows make 5 x 9 + 5, so page 6 starts at 42.
    EXPECT_SCREEN(*t, page(80, 15, rows(p, 39, 50, 80), 5, 5, COUNT50));
    // The program goes on running on the small screen and shows the message alone; the list
    // returns with the next usable size.
    t->resize(80, 3);
    EXPECT_SCREEN(*t, (std::vector<std::string>{"screen height must be larger than 3 lines."}));
    t->resize(60, 12);
    EXPECT_SCREEN(*t, page(60, 12, rows(p, 42, 50, 60), 6, 6, COUNT50));
    t->sendKeys({"a"});
    expectEnding(*t, bytes(p[41]));
}

TEST_F(Chooser, CharactersOfTheLocale)
{
    const Glyph e{"\xc3\xa9", 1};       // é
    const Glyph sun{"\xe6\x97\xa5", 2}; // 日
    Glyphs top = ascii(sb.top());
    Glyphs many, wide;
    for (int i = 0; i < 60; ++i)
        many.push_back(e);
    for (int i = 0; i < 30; ++i)
        wide.push_back(sun);
    // The two rows differ in what they count: 60 é are 60 cells from 120 bytes, while 30 日 are 60
    // cells from 90 bytes. A mix-up of bytes, characters and cells shows in at least one of them.
    std::vector<Glyphs> utf8 = {top + ascii("/u/") + many + ascii("/proj"),
                                top + ascii("/v/") + wide + ascii("/proj")};
    writeTree(utf8);
    // In the C locale every byte outside ASCII is one character, shown as '?'.
    auto asBytes = [](const Glyphs& g) {
        Glyphs b;
        for (char c : bytes(g))
            b.push_back({static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : "?", 1});
        return b;
    };
    struct Case
    {
        std::string locale;
        std::vector<Glyphs> shown;
    } cases[] = {
        {"C.UTF-8", utf8},
        {"C", {asBytes(utf8[0]), asBytes(utf8[1])}},
    };
    const std::string count = "Perfect match for 2 directories.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        auto t = start(40, 10, {"proj"}, {{"LC_ALL", c.locale}});
        EXPECT_SCREEN(*t, page(40, 10, rows(c.shown, 1, 2, 40), 1, 1, count));
        // Scrolling goes by characters, so the longest entry is the one with the most glyphs and
        // not the widest one. In the C locale the same paths count more, as each byte is a glyph
        // there.
        const int maxLength = static_cast<int>(std::max(c.shown[0].size(), c.shown[1].size()));
        for (int offset : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
            // One character at a time: while one-cell characters leave on the left, the room for
            // the two-cell ones on the right grows by one cell, so a cut through the middle of a
            // character comes up and has to leave a blank cell.
            t->sendKeys({"."});
            EXPECT_SCREEN(*t, page(40, 10, rows(c.shown, 1, 2, 40, false, offset), 1, 1, count));
        }
        t->sendKeys({"End"});
        EXPECT_SCREEN(*t, page(40, 10, rows(c.shown, 1, 2, 40, false, maxLength - 20), 1, 1, count));
        t->sendKeys({"b"});
        // The go script holds the real bytes of the name in both locales, although the C locale
        // showed them as '?'.
        expectEnding(*t, bytes(utf8[1]));
    }
}

TEST_F(Chooser, SignalsFromOutsideLeaveTheTerminalUsable)
{
    std::vector<Glyphs> p = matches(3);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        auto t = start(80, 25, {"proj"});
        EXPECT_SCREEN(*t, page(80, 25, rows(p, 1, 3, 80), 1, 1, "Perfect match for 3 directories."));
        int pid = t->programPid();
        // kill with pid 0 would signal the whole process group of the test itself, so a missing
        // program must stop the test here.
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, sig), 0);
        std::string mode;
        // The exit status is that of a program ended by the signal as a shell reports it: 143 for
        // SIGTERM, 130 for SIGINT, 129 for SIGHUP.
        EXPECT_EQ(t->waitForExit(&mode), 128 + sig) << joinLines(t->lastScreen);
        EXPECT_EQ(mode, "cooked");
        // The chooser's screen is gone: only the exit line is left.
        EXPECT_EQ(t->history().find("Please choose one"), std::string::npos) << t->history();
    }
}

// Filter mode: the entries (bar marks the one under the bar) on the bottom lines, the count of shown
// entries, the count line and the filter line.
std::vector<std::string> filtered(int width, int height, const std::vector<std::string>& shown, int bar,
                                  int total, const std::string& count, const std::string& text, int left = -1)
{
    // As in page, shown must fit into height - 3 rows. A bar of -1 marks no row, which is the case
    // when no entry is left.
    std::vector<std::string> lines(static_cast<std::size_t>(height - 3) - shown.size());
    for (std::size_t k = 0; k < shown.size(); ++k)
        lines.push_back(rtrim((static_cast<int>(k) == bar ? "> " : "  ") +
                              shown[k].substr(0, static_cast<std::size_t>(width - 3))));
    // left has to be passed when more entries match than there are rows; otherwise the number of
    // rows shown is the number of matches.
    if (left < 0) left = static_cast<int>(shown.size());
    std::string status =
        " " + std::to_string(left) + "/" + std::to_string(total) + "  <Enter>=go <Esc>=all F1=help ";
    const std::size_t w = static_cast<std::size_t>(width);
    status = status.size() <= w ? std::string(w - status.size(), ' ') + status : status.substr(0, w);
    lines.push_back(rtrim(status));
    lines.push_back(count.substr(0, w - 1));
    lines.push_back("/" + text);
    return lines;
}

class FilterMode : public Chooser
{
  protected:
    // web/app, webshop, Web, wéb, other, each with a build below it.
    std::vector<std::string> names()
    {
        // This is byte order: W comes before o and w, '/' before 's', and the first byte of é
        // after every ASCII letter. The last name is split into two literals because the b would
        // otherwise be read as part of the hex escape. Only the bytes are used here, so the width
        // of 1 given to a whole name does not matter.
        std::vector<Glyphs> p;
        for (const char* n : {"Web", "other", "web/app", "webshop",
                              "w\xc3\xa9"
                              "b"})
            p.push_back(ascii(sb.path("f/")) + Glyphs{{n, 1}} + ascii("/build"));
        writeTree(p);
        std::vector<std::string> sorted;
        for (const Glyphs& g : p)
            sorted.push_back(bytes(g));
        return sorted; // already in the chooser's order
    }
};

TEST_F(FilterMode, NarrowWidenMoveAndPick)
{
    const std::vector<std::string> n = names();
    const std::string count = "Perfect match for 5 directories.";
    auto t = start(80, 25, {"build"});
    EXPECT_TRUE(t->waitFor("Page 1/1"));
    t->type("/f/we");
    // The first slash opened the filter and the rest is its text, matched against the whole path
    // without regard to case. n[4] is missing because its é is no e here. The bar stands on the
    // last entry.
    EXPECT_SCREEN(*t, filtered(80, 25, {n[0], n[2], n[3]}, 2, 5, count, "f/we"));
    t->type("bs");
    EXPECT_SCREEN(*t, filtered(80, 25, {n[3]}, 0, 5, count, "f/webs"));
    t->sendKeys({"BSpace"});
    EXPECT_SCREEN(*t, filtered(80, 25, {n[0], n[2], n[3]}, 2, 5, count, "f/web"));
    // From row 2 the bar goes to 1, to 0, stays at 0, and comes down to 1. If it wrapped round at
    // the top, it would end on row 0 instead.
    t->sendKeys({"Up", "Up", "Up", "Down"});
    EXPECT_SCREEN(*t, filtered(80, 25, {n[0], n[2], n[3]}, 1, 5, count, "f/web"));
    t->sendKeys({"Enter"});
    expectEnding(*t, n[2]);
}

TEST_F(FilterMode, SeveralWordsAndAnAccentedNameUnderTheQueryRules)
{
    const std::vector<std::string> n = names();
    const std::string count = "Perfect match for 5 directories.";
    // -I folds the accent away; +i regards case.
    auto t = start(80, 25, {"-I", "+i", "build"}, {{"LC_ALL", "C.UTF-8"}});
    EXPECT_TRUE(t->waitFor("Page 1/1"));
    t->type("/f web bu");
    // Every word must occur in the path. +i drops Web for its capital, and -I lets the plain "web"
    // find the accented name.
    EXPECT_SCREEN(*t, filtered(80, 25, {n[2], n[3], n[4]}, 2, 5, count, "f web bu"));
    t->sendKeys({"Enter"});
    expectEnding(*t, n[4]);
    // Without -I the accented letter is typed as it is.
    auto u = start(80, 25, {"build"}, {{"LC_ALL", "C.UTF-8"}});
    EXPECT_TRUE(u->waitFor("Page 1/1"));
    u->type("/f/W\xc3\x89");
    // The capital É finds the small é, so without +i case is ignored outside ASCII too.
    EXPECT_SCREEN(*u, filtered(80, 25, {n[4]}, 0, 5, count, "f/W\xc3\x89"));
    u->sendKeys({"C-c"});
    expectEnding(*u, "");
}

TEST_F(FilterMode, LeaveAbortAndNothingLeft)
{
    const std::vector<std::string> n = names();
    const std::string count = "Perfect match for 5 directories.";
    std::vector<std::string> rowsShown;
    for (std::size_t k = 0; k < n.size(); ++k)
        rowsShown.push_back(std::string(1, static_cast<char>('a' + k)) + " " + n[k]);
    auto t = start(80, 25, {"build"}, {{"LC_ALL", "C.UTF-8"}});
    const std::vector<std::string> labels = page(80, 25, rowsShown, 1, 1, count);
    EXPECT_SCREEN(*t, labels);
    t->type("/f/zz");
    EXPECT_SCREEN(*t, filtered(80, 25, {}, -1, 5, count, "f/zz"));
    t->sendKeys({"Enter"}); // nothing to take: the text stays
    t->sendKeys({"BSpace", "BSpace", "BSpace", "BSpace"});
    // Four backspaces remove all of "f/zz". The empty filter stays open, shows every entry again
    // and puts the bar on the last, row 4.
    EXPECT_SCREEN(*t, filtered(80, 25, n, 4, 5, count, ""));
    t->sendKeys({"Escape"});
    EXPECT_SCREEN(*t, labels); // letters are labels again
    t->type("/f/o");
    EXPECT_SCREEN(*t, filtered(80, 25, {n[1]}, 0, 5, count, "f/o"));
    t->sendKeys({"Escape"});
    EXPECT_SCREEN(*t, labels);
    // The first Escape left the filter; on the page of labels the same key aborts.
    t->sendKeys({"Escape"});
    expectEnding(*t, "");
}

TEST_F(FilterMode, OpensFilteringOnASmallScreen)
{
    const std::vector<std::string> n = names();
    auto t = start(40, 6, {"build"}, {{"QOPCHOOSER", "filter"}, {"LC_ALL", "C.UTF-8"}});
    const std::string count = "Perfect match for 5 directories.";
    // QOPCHOOSER starts the chooser in filter mode without a typed slash. Six lines leave three
    // rows, so the last three of five matches are seen while the status counts all five.
    EXPECT_SCREEN(*t, filtered(40, 6, {n[2], n[3], n[4]}, 2, 5, count, "", 5));
    // Four entries match now, all but n[1], and still three fit. Page up then takes the bar to the
    // first match and moves the window along with it.
    t->type("f/w");
    EXPECT_SCREEN(*t, filtered(40, 6, {n[2], n[3], n[4]}, 2, 5, count, "f/w", 4));
    t->sendKeys({"PPage"});
    EXPECT_SCREEN(*t, filtered(40, 6, {n[0], n[2], n[3]}, 0, 5, count, "f/w", 4));
    t->sendKeys({"Enter"});
    expectEnding(*t, n[0]);
}

TEST_F(Chooser, KeysWaitWhileTheScreenIsTooSmall)
{
    // The test failed before this change: a label chose an entry nobody could see.
    std::vector<Glyphs> p = matches(3);
    auto t = start(80, 25, {"proj"});
    const std::string count = "Perfect match for 3 directories.";
    EXPECT_SCREEN(*t, page(80, 25, rows(p, 1, 3, 80), 1, 1, count));
    t->resize(80, 3);
    EXPECT_SCREEN(*t, (std::vector<std::string>{"screen height must be larger than 3 lines."}));
    // Each of these would do something on a visible page: choose an entry, be rejected as a label,
    // open the filter, abort. The unchanged page after the resize shows that none was kept for
    // later.
    t->type("a1/");
    t->sendKeys({"Enter"});
    t->resize(80, 25);
    EXPECT_SCREEN(*t, page(80, 25, rows(p, 1, 3, 80), 1, 1, count));
    t->sendKeys({"c"});
    expectEnding(*t, bytes(p[2]));
}

// The first child of process parent, 0 for none.
int childOf(int parent)
{
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        // Entries of /proc that are no processes have no such file to read, and a process may end
        // during the scan; both are passed over.
        if (!std::getline(stat, line)) continue;
        // The program's name stands in parentheses and may itself hold blanks and parentheses, so
        // the fields are read from behind the last one: in "12 (a) b) S 7" that gives state S and
        // parent 7.
        const std::size_t close = line.rfind(')');
        int ppid = 0;
        char state = 0;
        if (close == std::string::npos || std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2)
            continue;
        if (ppid == parent) return std::atoi(e.path().filename().c_str());
    }
    return 0;
}

TEST_F(Chooser, SuspendAndContinueKeepTheArrowKeys)
{
    // The test failed before this change: Ctrl-Z did nothing, and after a continue an arrow key arrived
    // as Esc and more, which aborted.
    std::vector<Glyphs> p = matches(50);
    // bash takes the word after the script as its own name, so the binary and its arguments become
    // the script's parameters. The session's program is therefore the shell, with qop as its
    // child.
    TmuxSession t(sb, 80, 25, {"/bin/bash", "-c", JOB_SHELL, "bash", QOP_BINARY, "proj"});
    EXPECT_SCREEN(t, page(80, 25, rows(p, 29, 50, 80), 3, 3, COUNT50));
    t.sendKeys({"C-z"});
    EXPECT_TRUE(t.waitFor("STOPPED")) << joinLines(t.lastScreen);
    t.sendKeys({"Enter"});
    EXPECT_SCREEN(t, page(80, 25, rows(p, 29, 50, 80), 3, 3, COUNT50));
    t.sendKeys({"Up"});
    EXPECT_SCREEN(t, page(80, 25, rows(p, 7, 28, 80), 2, 3, COUNT50));
    // A stop from outside, in filter mode.
    t.type("/");
    EXPECT_TRUE(t.waitFor("50/50"));
    const int pid = childOf(t.programPid()); // the job shell's child
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTSTP), 0);
    // The first STOPPED is still on the screen, so waiting for the word alone would succeed before
    // the second stop had happened.
    EXPECT_TRUE(t.waitUntil([](const std::vector<std::string>& l) {
        return std::count(l.begin(), l.end(), "STOPPED") == 2;
    })) << joinLines(t.lastScreen);
    t.sendKeys({"Enter"});
    EXPECT_TRUE(t.waitFor("50/50")) << joinLines(t.lastScreen);
    t.sendKeys({"Up", "Enter"});
    // The bar starts on entry 50 and Up moves it to 49, which is p[48].
    expectEnding(t, bytes(p[48]));
}

class StackChooser : public Chooser
{
  protected:
    // Directories named by letters below the sandbox, in the given dir order, written as the stack file.
    std::vector<std::string> stack(int lastadded, int current, const std::string& names)
    {
        std::vector<std::string> dirs;
        // The first line holds two positions counted from 0, the entry added last and the current
        // one; the directories follow, one on each line, in the order of their positions.
        std::string file = std::to_string(lastadded) + " " + std::to_string(current) + "\n";
        for (char n : names) {
            dirs.push_back(sb.path(std::string("s/") + n));
            Sandbox::mkdirs(dirs.back());
            file += dirs.back() + "\n";
        }
        Sandbox::write(sb.home() + "/stack.qop", file);
        return dirs;
    }
};

TEST_F(StackChooser, ShowsTheStackOldestFirstAndGoesToTheChoice)
{
    std::vector<std::string> d = stack(2, 1, "ABC");
    auto t = start(80, 25, {"="});
    EXPECT_SCREEN(*t, page(80, 25, {"a " + d[0], "b " + d[1] + " *", "c " + d[2]}, 1, 1, ""));
    t->sendKeys({"c"});
    expectEnding(*t, d[2]);
    // Going to an entry changes the current position alone, here from 1 to 2; the entry added last
    // and the order of the directories stay.
    EXPECT_EQ(Sandbox::read(sb.home() + "/stack.qop"), "2 2\n" + d[0] + "\n" + d[1] + "\n" + d[2] + "\n");
}

TEST_F(StackChooser, AFullRingStartsAfterTheNewestEntry)
{
    std::vector<std::string> d = stack(3, 0, "ABCDEFGHIJ");
    auto t = start(80, 25, {"-N", "="});
    std::vector<std::string> shown;
    for (int k = 0; k < 10; ++k) {
        // The newest entry is at position 3, so the oldest of the ten is at 4: the rows run 4 to 9
        // and then 0 to 3. Position 0, the current one with the star, comes seventh.
        const std::size_t pos = static_cast<std::size_t>((k + 4) % 10);
        char label[16];
        std::snprintf(label, sizeof label, "%2d ", k + 1);
        shown.push_back(label + d[pos] + (pos == 0 ? " *" : ""));
    }
    EXPECT_SCREEN(*t, page(80, 25, shown, 1, 1, ""));
    t->sendKeys({"1", "0"});
    // Number 10 is k = 9, and (9 + 4) % 10 = 3, the newest entry.
    expectEnding(*t, d[3]);
    EXPECT_EQ(Sandbox::read(sb.home() + "/stack.qop")->substr(0, 4), "3 3\n");
}

TEST_F(StackChooser, FilterPicksFromTheStack)
{
    std::vector<std::string> d = stack(2, 1, "ABC");
    auto t = start(80, 25, {"="});
    EXPECT_TRUE(t->waitFor("Page 1/1"));
    t->type("/s/b");
    // The star of the current entry stays in the filtered list, and "s/b" finds the directory B
    // because case is ignored.
    EXPECT_SCREEN(*t, filtered(80, 25, {d[1] + " *"}, 0, 3, "", "s/b"));
    t->sendKeys({"Enter"});
    expectEnding(*t, d[1]);
    EXPECT_EQ(Sandbox::read(sb.home() + "/stack.qop"), "2 1\n" + d[0] + "\n" + d[1] + "\n" + d[2] + "\n");
}

TEST_F(StackChooser, AbortingLeavesTheStackAlone)
{
    std::vector<std::string> d = stack(2, 1, "ABC");
    const std::optional<std::string> before = Sandbox::read(sb.home() + "/stack.qop");
    auto t = start(80, 25, {"="});
    EXPECT_TRUE(t->waitFor("Page 1/1"));
    t->sendKeys({"Escape"});
    expectEnding(*t, "");
    // Both sides are optionals, so the file must still exist as well as hold the same text.
    EXPECT_EQ(Sandbox::read(sb.home() + "/stack.qop"), before);
}

} // namespace

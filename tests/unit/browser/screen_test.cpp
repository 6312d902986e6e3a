/*
 * Drives the directory browser without a terminal and compares the text it would show. Browse
 * holds a tree and a browser state: key() hands a key to browserKey, then updateScreen turns the
 * changed state into rows and status lines, which the tests read directly or through rows() and
 * markedRow(). The scroll position, offset and flags carry over from key to key, so tests that
 * need a clean start build a new Browse. Line cutting and the help pages are checked by direct
 * calls to treeRow and helpPages.
 */
#include "browser/screen.h"

#include "browser/flags.h"
#include "browser/layout.h"
#include "browser/navigate.h"

#include "support/trees.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

const std::string HINT = "/ = search forward,  ? = search backward,  : = help";

struct Browse
{
    // Must stay declared before st: members are built in this order, and the initialiser of st
    // looks up the start node in this tree.
    std::unique_ptr<DirNode> root;
    BrowserState st;

    Browse(std::unique_ptr<DirNode> r, int cols, int height, const std::string& start = "", int flags = 0)
        : root(std::move(r)), st(newBrowserState(at(root.get(), start), flags, true, false))
    {
        st.cols = cols;
        st.height = height;
        screen = updateScreen(st, 0, true);
    }

    // A key, then the screen as the browser's loop updates it.
    BrowserEffect key(int k)
    {
        const int32_t old = st.current->y();
        BrowserEffect e = browserKey(st, k);
        // The flag is tested after the key, so the key that turns centred mode off is already
        // drawn by the scrolling rule.
        screen = (st.flags & BROWSER_CENTER) ? updateScreen(st, 0, true)
                                             : updateScreen(st, old - st.current->y(), false);
        return e;
    }

    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (const TreeRow& r : screen.rows)
            out.push_back(rowText(r, st.flags));
        return out;
    }

    // The row on which the current node is marked.
    int markedRow() const
    {
        for (std::size_t i = 0; i < screen.rows.size(); ++i)
            if (screen.rows[i].cells.find(CELL_MARK_ON) != std::string::npos) return static_cast<int>(i);
        return -1;
    }

    BrowserScreen screen;
};

TEST(Screen, RowsAndStatusOfTheSampleTree)
{
    Browse b(sample(), 40, 6, "c:/games");
    EXPECT_EQ(b.rows(), (std::vector<std::string>{
                            " / -+- c: -+-<games>-+- doom ",
                            "    |      |         `- quake ",
                            "    |      `- tmp ",
                            "    `- d: --- data ",
                            "",
                            "",
                        }));
    // The rule fills all 40 columns, but the text lines below it stop at 39 and leave the last
    // column free.
    EXPECT_EQ(b.screen.status[0], std::string(40, '-'));
    EXPECT_EQ(b.screen.status[1], "/c:/games");
    EXPECT_EQ(b.screen.status[2], HINT.substr(0, 39));

    // Narrow: the current node's line on the middle row, every line moved left so that the current
    // label ends on the last column but one, the path cut before the last column.
    Browse compact(sample(BROWSER_COMPACT), 14, 4, "c:/games/quake", BROWSER_COMPACT);
    EXPECT_EQ(compact.st.offset, 6);
    EXPECT_EQ(compact.rows(), (std::vector<std::string>{
                                  "-- games ",
                                  "   |-- doom ",
                                  "   `--<quake>",
                                  "-- tmp ",
                              }));
    EXPECT_EQ(compact.screen.status[1], "/c:/games/qua");
}

TEST(Screen, StatusLineInSearchModeAndModeLetters)
{
    Browse b(sample(), 80, 6, "", BROWSER_CJK | BROWSER_ALT_NAV);
    // The text is padded to 77 characters, so the letters fill columns 77 and 78 and the last of
    // the 80 stays free.
    EXPECT_EQ(b.screen.status[2], HINT + std::string(77 - HINT.size(), ' ') + "CA");
    b.key('/');
    EXPECT_EQ(b.screen.status[2], "Search: /" + std::string(77 - 9, ' ') + "CA");
    b.key('d');
    b.key('a');
    EXPECT_EQ(b.screen.status[1], "/d:/data");
    EXPECT_EQ(b.screen.status[2].substr(0, 11), "Search: /da");
    // In search mode Escape only brings back navigation and its hint; outside it the same key
    // aborts.
    b.key(27);
    EXPECT_EQ(b.screen.status[2].substr(0, HINT.size()), HINT);
    // Without the letters nothing follows the text.
    Browse plain(sample(), 80, 6);
    EXPECT_EQ(plain.screen.status[2], HINT);
}

TEST(Screen, ScrollingKeepsAMarginRow)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i)
        paths.push_back("n" + std::to_string(100 + i));
    Browse b(treeOf(paths, BROWSER_COMPACT), 40, 10, "", BROWSER_COMPACT);
    EXPECT_EQ(b.markedRow(), 0);
    // Down: the view stays until the current line reaches row H - 2, then scrolls.
    for (int line = 1; line <= 15; ++line) {
        b.key('j');
        ASSERT_EQ(b.st.current->y(), line);
        EXPECT_EQ(b.markedRow(), std::min(line, 8)) << line;
    }
    // Up: the line moves up to row 1 and the view scrolls from there, until the top of the tree.
    for (int line = 14; line >= 0; --line) {
        b.key('k');
        ASSERT_EQ(b.st.current->y(), line);
        EXPECT_EQ(b.markedRow(), line >= 8 ? line - 7 : std::min(line, 1)) << line;
    }
    b.key('g');
    // The margin holds at the end of the tree too: the last line, 30, is on row 8 and row 9 is
    // empty.
    EXPECT_EQ(b.markedRow(), 8);
    EXPECT_EQ(b.rows()[8], " `--<n129>");
    b.key('1');
    EXPECT_EQ(b.markedRow(), 0);
}

TEST(Screen, ShortWindowsShowTheCurrentNode)
{
    // The test failed before this change: one row showed the line above the current node.
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i)
        paths.push_back("n" + std::to_string(100 + i));
    // Both margins cannot hold at these heights: the lower one, H - 2, would be row -1 or 0 and
    // the upper one is row 1. Only the visibility of the marked row is required.
    for (int height : {1, 2}) {
        SCOPED_TRACE(height);
        Browse b(treeOf(paths, BROWSER_COMPACT), 40, height, "", BROWSER_COMPACT);
        for (int k : {'j', 'j', 'j', 'k', 'g', 'k', '1', 'f'}) {
            b.key(k);
            EXPECT_GE(b.markedRow(), 0) << static_cast<char>(k);
        }
    }
}

TEST(Screen, PageKeysMoveByTheHeightOrHalfOfIt)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i)
        paths.push_back("n" + std::to_string(100 + i));
    struct Case
    {
        int key;
        int32_t line; // from line 15, on a screen of ten tree rows
    } cases[] = {
        {'f', 25},       {'b', 5},  {6, 25},   {2, 5},  {TKEY_NPAGE, 25},
        {TKEY_PPAGE, 5}, {'d', 20}, {'u', 10}, {4, 20}, {21, 10},
    };
    for (const Case& c : cases) {
        Browse b(treeOf(paths, BROWSER_COMPACT), 40, 10, "n114", BROWSER_COMPACT);
        ASSERT_EQ(b.st.current->y(), 15);
        EXPECT_EQ(b.key(c.key), BrowserEffect::Draw) << c.key;
        EXPECT_EQ(b.st.current->y(), c.line) << c.key;
    }
}

TEST(Screen, CenteredMode)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i)
        paths.push_back("n" + std::to_string(100 + i));
    const int flags = BROWSER_COMPACT | BROWSER_CENTER;
    Browse b(treeOf(paths, flags), 40, 10, "", flags);
    for (int line = 1; line <= 12; ++line) {
        b.key('j');
        EXPECT_EQ(b.markedRow(), std::min(line, 5)) << line;
    }
    b.key('t'); // centred mode off: the row stays where it is until the margin
    b.key('j');
    EXPECT_EQ(b.markedRow(), 6);
}

TEST(Screen, HorizontalOffsetKeepsTheLabelInView)
{
    // A label is its name plus a cell on either side, and a connector takes three cells. So the b
    // label ends after 33 cells, c after 48 and d after 63. With 39 usable columns, c needs offset
    // 48 - 39 = 9 and d 63 - 39 = 24.
    Browse b(treeOf({"a123456789/b123456789/c123456789/d123456789", "a123456789/long567890123456789012345"}),
             40, 6);
    // The order of the steps matters, because each starts from the offset the last one left. The c
    // node gives 9 when reached from offset 0 but 24 when reached from d, since its cells are then
    // already in view.
    struct Step
    {
        const char* node;
        int offset;
        bool atEdge; // the label ends on the last column but one
    } steps[] = {
        {"a123456789/b123456789/c123456789", 9, true},             // too far right
        {"a123456789/b123456789", 0, false},                       // fits: back to 0
        {"a123456789/b123456789/c123456789/d123456789", 24, true}, // further right
        {"a123456789/b123456789/c123456789", 24, false},           // in view already: stays
        {"a123456789/long567890123456789012345", 9, true},         // begins before the offset
    };
    for (const Step& s : steps) {
        b.st.current = at(b.root.get(), s.node);
        b.screen = updateScreen(b.st, 0, false);
        EXPECT_EQ(b.st.offset, s.offset) << s.node;
        const std::string row = b.rows()[static_cast<std::size_t>(b.markedRow())];
        if (s.atEdge) {
            EXPECT_EQ(row.find('>'), 38u) << s.node;
        }
        EXPECT_LE(row.size(), 39u);
    }
    EXPECT_EQ(b.rows()[1], "          `-<long567890123456789012345>");
    EXPECT_EQ(b.rows()[0].substr(0, 12), "23456789 -+-");
}

TEST(Screen, TreeRowCutsCells)
{
    // Nine cells: 0 a space, 1 the mark on, 2 to 4 the letters, 5 the mark off, 6 the blank, 7 the
    // x and 8 a space. Marks count as cells when a cut position is chosen.
    const std::string line = std::string(" ") + CELL_MARK_ON + "abc" + CELL_MARK_OFF + CELL_BLANK + "x ";
    EXPECT_EQ(treeRow(line, 0, 80).cells, line);
    EXPECT_FALSE(treeRow(line, 0, 80).reversed);
    // Starting at 3 cuts the mark on away, so reversed has to tell that the row begins inside the
    // marked label. At 5 this still holds, as the mark off is yet to come; at 6 it has passed.
    TreeRow cut = treeRow(line, 3, 80);
    EXPECT_EQ(cut.cells, std::string("bc") + CELL_MARK_OFF + CELL_BLANK + "x ");
    EXPECT_TRUE(cut.reversed);
    EXPECT_TRUE(treeRow(line, 5, 80).reversed);
    EXPECT_FALSE(treeRow(line, 6, 80).reversed);
    EXPECT_EQ(treeRow(line, 0, 4).cells, std::string(" ") + CELL_MARK_ON + "ab");
    EXPECT_EQ(treeRow(line, 9, 80).cells, "");
    // Two-column blanks count as one cell but never push the row past its columns.
    EXPECT_EQ(treeRow(line, 5, 3, 2).cells, std::string(1, CELL_MARK_OFF) + CELL_BLANK);
    // The mark off takes one column and the blank two, which fills three exactly. With two columns
    // the blank is dropped whole.
    EXPECT_EQ(treeRow(line, 5, 2, 2).cells, std::string(1, CELL_MARK_OFF));
    // Bytes that are no characters of the C locale show as '?', one cell each.
    EXPECT_EQ(treeRow(" a\x01\xe9\x7f ", 0, 80).cells, " a\x01?? ");
}

// The locale belongs to the whole process, so TearDown has to set it back to C: TreeRowCutsCells
// relies on 0xe9 being no character there.
class Utf8Screen : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!std::setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// Columns of a UTF-8 text of one-column characters.
std::size_t columnOf(const std::string& s, char c)
{
    std::size_t col = 0;
    for (char b : s) {
        if (b == c) return col;
        // Bytes of the form 10xxxxxx continue a character and add no column. In c3 a9 2b, an
        // accented letter and '+', only c3 counts before the '+', which is at column 1.
        if ((static_cast<unsigned char>(b) & 0xC0) != 0x80) ++col;
    }
    return std::string::npos;
}

TEST_F(Utf8Screen, WideCharactersAndAlignment)
{
    const std::string sun = "\xe6\x97\xa5", book = "\xe6\x9c\xac"; // two columns each
    const std::string line = " " + sun + book + " ";
    EXPECT_EQ(treeRow(line, 0, 80).cells, line);
    // Column 2 is the second half of the first wide character. That half shows as a space, so the
    // rest keeps its place. In four columns the second wide character would need columns 3 and 4
    // and is left out.
    EXPECT_EQ(treeRow(line, 2, 80).cells, " " + book + " ");
    EXPECT_EQ(treeRow(line, 0, 4).cells, " " + sun);
    EXPECT_EQ(treeRow(" \xff\xe6\x97 ", 0, 80).cells, " ??? ");

    // Connectors under a name of two bytes and one column stay under their down-tee.
    const std::string e = "\xc3\xa9";
    Browse b(treeOf({e + "/x", e + "/y"}), 40, 4);
    const std::vector<std::string> rows = b.rows();
    EXPECT_EQ(rows[1], "          `- y ");
    // Compared as columns, not bytes: the '+' is at byte 11 of its row but at column 10, like the
    // '`' below it.
    EXPECT_EQ(columnOf(rows[0], '+'), columnOf(rows[1], '`'));
}

TEST(Screen, SelectingGivesTheFullPath)
{
    Browse b(sample(), 80, 10, "c:/games");
    b.key('z');
    EXPECT_EQ(b.screen.status[1], "/c:/games");
    EXPECT_EQ(b.rows()[0], "<games>-+- doom ");
    b.key('l');
    EXPECT_EQ(b.screen.status[1], "/c:/games/doom");
    EXPECT_EQ(b.key(13), BrowserEffect::Select);
    ASSERT_TRUE(b.st.result);
    // "c:" is a directory like any other: the path handed on is the one shown.
    EXPECT_EQ(*b.st.result, "/c:/games/doom");
    b.key('Z');
    EXPECT_EQ(b.rows()[0], " / -+- c: -+- games -+-<doom>");
}

TEST(Screen, BrowserEffects)
{
    struct Case
    {
        int key;
        BrowserEffect effect;
    } cases[] = {
        {'q', BrowserEffect::Abort},         {27, BrowserEffect::Abort},
        {3, BrowserEffect::Abort},           {17, BrowserEffect::Abort},
        {24, BrowserEffect::Abort},          {29, BrowserEffect::Abort},
        {TKEY_GONE, BrowserEffect::Abort},   {13, BrowserEffect::Select},
        {TKEY_ENTER, BrowserEffect::Select}, {':', BrowserEffect::Help},
        {TKEY_F1, BrowserEffect::Help},      {12, BrowserEffect::Redraw},
        {TKEY_F5, BrowserEffect::Redraw},    {TKEY_RESIZE, BrowserEffect::Redraw},
        {'x', BrowserEffect::Draw},
    };
    for (const Case& c : cases) {
        // A new browser for each key, because Enter leaves a result behind that would spoil the
        // check of the next key.
        Browse b(sample(), 80, 10);
        EXPECT_EQ(b.key(c.key), c.effect) << c.key;
        EXPECT_EQ(b.st.result.has_value(), c.effect == BrowserEffect::Select) << c.key;
    }
}

TEST(Screen, SwitchesChangeOnlyTheBrowsersFlags)
{
    Browse b(sample(BROWSER_CJK), 80, 10, "c:/games", BROWSER_CJK);
    // With line drawing two columns wide, each connector takes six: 3 for the root, 6, 4 for c:
    // and 6 make 19. After T it is 3 + 3 + 4 + 3 = 13, although the CJK flag stays set.
    EXPECT_EQ(b.st.current->x(), 19);
    b.key('T'); // ASCII: line drawing one column wide again
    EXPECT_EQ(b.st.flags, BROWSER_CJK | BROWSER_ASCII);
    EXPECT_EQ(b.st.current->x(), 13);
    b.key('m');
    EXPECT_EQ(b.st.bottom, 7);
    EXPECT_EQ(b.st.current->y(), 2);
    EXPECT_EQ(b.rows()[2], " |   |--<games>");
    b.key('A');
    b.key('t');
    EXPECT_EQ(b.st.flags, BROWSER_CJK | BROWSER_ASCII | BROWSER_COMPACT | BROWSER_ALT_NAV | BROWSER_CENTER);
}

TEST(Screen, FoldingMarksOnTheScreen)
{
    Browse b(sample(), 80, 10, "c:/games");
    b.key('-');
    // A fold shows as '+' in the last cell of the connector before the label. Three lines are
    // left, and empty rows fill the window up to its height of ten.
    EXPECT_EQ(b.rows(), (std::vector<std::string>{" / -+- c: -++<games>", "    |      `- tmp ",
                                                  "    `- d: --- data ", "", "", "", "", "", "", ""}));
    b.key('h');
    EXPECT_EQ(b.rows()[0], " / -+-<c:>-++ games ");
    b.key('-');
    EXPECT_EQ(b.rows()[0], " / -++<c:>");
    EXPECT_EQ(b.rows()[1], "    `- d: --- data ");
    b.key('r');
    EXPECT_EQ(b.st.bottom, 3);
}

TEST(Screen, HelpPages)
{
    EXPECT_EQ(helpPages(21).size(), 1u);
    EXPECT_EQ(helpPages(21)[0][0].text, "Screenheight must be > 21 for help.");
    const auto pages = helpPages(22);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0][0].text, "NAVIGATION MODE (1/2):");
    EXPECT_EQ(pages[0].back().row, 16);
    EXPECT_EQ(pages[2].back().row, 18);
    EXPECT_EQ(pages[3].back().text, "Press any key.");
}

TEST(Screen, HelpPagesTextAndRows)
{
    // Each page as its rows, a blank row where nothing is written.
    const std::vector<std::vector<std::string>> expected = {
        {
            "NAVIGATION MODE (1/2):",
            "h or <Left>       go left",
            "j or <Down>       go down",
            "k or <Up>         go up",
            "l or <Right>      go right",
            "* or v or <Space> go forward to dir with same name",
            "# or p or <BS>    go backward to dir with same name",
            "^ or a            go to beginning of line",
            "$ or e            go to end of line",
            "1                 go to root dir",
            "g or G            go to last dir",
            "f                 go page forward",
            "b                 go page backward",
            "u                 go half page up",
            "d                 go half page down",
            "",
            "Press any key.",
        },
        {
            "NAVIGATION MODE (2/2):",
            "A                 switch alternative tree navigation on/off",
            "t                 switch centered mode on/off",
            "T                 toggle between line drawing and ASCII characters",
            "m                 toggle between compact and wide tree",
            "<Esc> or q        abort",
            "/                 search forward",
            "?                 search backward",
            "n                 repeat last / or ? search",
            "CTRL-l or F5      redraw screen",
            "CTRL-z            suspend (fg goes on)",
            "<Enter>           select directory",
            "",
            "Press any key.",
        },
        {
            "SEARCH MODE with wildcard and subdir support:",
            "<Left>            go left",
            "<Down>            go down",
            "<Up>              go up",
            "<Right>           go right",
            "CTRL-v            go forward to dir with same name",
            "CTRL-p            go backward to dir with same name",
            "CTRL-a            go to beginning of line",
            "CTRL-e            go to end of line",
            "CTRL-g            go to last dir",
            "CTRL-f            go page forward",
            "CTRL-b            go page backward",
            "CTRL-u            go half page up",
            "CTRL-d            go half page down",
            "<Esc> or CTRL-x   abort SEARCH MODE",
            "CTRL-n            repeat last / or ? search",
            "<Enter>           select directory",
            "",
            "Press any key.",
        },
        {
            "ZOOMING:",
            "z or i or CTRL-i  zoom in",
            "Z or o or CTRL-o  zoom out",
            "c                 condense: fold current level",
            "C                 condense: fold subdir level",
            "w                 condense: fold current and subdir levels",
            "y or CTRL-y       uncondense: unfold current and subdir levels",
            "r or CTRL-r       uncondense: unfold all directories",
            "-                 fold directory",
            "+ or =            unfold directory",
            "l or <Right>      unfold and go right",
            "Press any key.",
        },
    };
    std::vector<std::vector<std::string>> shown;
    for (const auto& page : helpPages(22)) {
        std::vector<std::string>& rows = shown.emplace_back();
        for (const auto& line : page) {
            // Growing to row + 1 leaves an empty string for each skipped row: after row 14 a line
            // on row 16 leaves 15 blank. This needs the lines in rising row order, since a lower
            // row would cut off text already stored.
            rows.resize(static_cast<std::size_t>(line.row) + 1);
            rows.back() = line.text;
        }
    }
    EXPECT_EQ(shown, expected);
}

} // namespace

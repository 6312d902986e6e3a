// The full-screen chooser without a terminal: page arithmetic, keys, and the text of pages and help.
#include "display/page.h"

#include "support/stacks.h"
#include <clocale>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The screen a page makes, as lines of text (ASCII tests: one byte per cell), trailing blanks removed.
std::vector<std::string> render(const ChooserState& st, const ChooserScreen& s)
{
    // The scroll window takes the first st.height rows and the input window the three below it:
    // status line, count line and prompt.
    std::vector<std::string> lines(static_cast<std::size_t>(st.height + 3));
    // Pads the row with blanks up to the text's column, then writes over what is there, so several
    // texts can share a row. A row outside the screen makes at() throw.
    auto place = [&](int row, const WindowText& t) {
        std::string& line = lines.at(static_cast<std::size_t>(row));
        // Text may end exactly at the right edge but not beyond it. Bytes stand for cells here,
        // which holds for ASCII alone.
        EXPECT_LE(t.col + static_cast<int>(t.text.size()), st.cols) << t.text;
        if (line.size() < static_cast<std::size_t>(t.col)) line.resize(static_cast<std::size_t>(t.col), ' ');
        line.replace(static_cast<std::size_t>(t.col), t.text.size(), t.text);
    };
    for (const WindowText& t : s.scroll)
        place(t.row, t);
    for (const WindowText& t : s.input)
        place(st.height + t.row, t);
    // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased.
    for (std::string& l : lines)
        l.erase(l.find_last_not_of(' ') + 1);
    return lines;
}

std::vector<std::string> names(int n)
{
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i)
        v.push_back("/d/e" + std::to_string(i));
    return v;
}

// The views borrow the bytes of v, so the list must outlive them and stay unchanged while they are
// in use.
std::vector<std::string_view> views(const std::vector<std::string>& v)
{
    return {v.begin(), v.end()};
}

// Labels are set before the screen size because the page size depends on both. The final placePage
// with true puts a fresh chooser on the last page.
ChooserState opened(int count, int lines, int cols, bool numbers = false)
{
    ChooserState st;
    st.count = count;
    st.numbers = numbers;
    setChooserScreen(st, lines, cols);
    placePage(st, true);
    return st;
}

// Shown entries as 1-based positions.
std::pair<int, int> shown(const ChooserState& st)
{
    // Both st.first and st.last are 0-based and inclusive, so 28 and 49 read as entries 29 to 50.
    return {st.first + 1, st.last + 1};
}

TEST(ChooserPage, PageSizeFollowsTheScreenAndTheLabels)
{
    // Three lines go to the input window, so 25 lines leave 22. The page is then capped by its
    // labels: 22 letters (a to v) or 99 numbers. That is why 40 lines give 37 rows but 22 lettered
    // entries, and 200 numbered lines give 99.
    struct Case
    {
        int lines;
        bool numbers;
        int height, pageSize;
    } cases[] = {
        {25, false, 22, 22}, {20, false, 17, 17},  {40, false, 37, 22},
        {40, true, 37, 37},  {200, true, 197, 99}, {4, false, 1, 1},
    };
    for (const Case& c : cases) {
        ChooserState st;
        st.numbers = c.numbers;
        setChooserScreen(st, c.lines, 80);
        EXPECT_EQ(st.height, c.height) << c.lines;
        EXPECT_EQ(st.pageSize, c.pageSize) << c.lines;
    }
}

TEST(ChooserPage, PagesAreAlignedToTheEndOfTheList)
{
    // Pages are counted back from the end: 50 entries at 22 a page make 29-50, 7-28 and a short
    // first page 1-6. Its top line is 22 - 6 = 16.
    ChooserState st = opened(50, 25, 80);
    EXPECT_EQ(shown(st), std::make_pair(29, 50));
    EXPECT_EQ(topLine(st), 0);
    EXPECT_EQ(chooserKey(st, 'w'), KeyEffect::Draw);
    placePage(st, false);
    EXPECT_EQ(shown(st), std::make_pair(7, 28));
    chooserKey(st, TKEY_UP);
    placePage(st, false);
    EXPECT_EQ(shown(st), std::make_pair(1, 6));
    EXPECT_EQ(topLine(st), 16); // the six entries stand on the bottom six lines
    chooserKey(st, TKEY_PPAGE);
    placePage(st, false);
    EXPECT_EQ(shown(st), std::make_pair(1, 6));
    // Two steps down already reach the end from the first page; the other two check that paging
    // further stays there.
    for (int key : std::vector<int>{'x', 'z', TKEY_DOWN, TKEY_NPAGE}) {
        chooserKey(st, key);
        placePage(st, false);
    }
    EXPECT_EQ(shown(st), std::make_pair(29, 50));

    // One entry more than two pages: the first page holds that one entry alone.
    ChooserState odd = opened(45, 25, 80);
    // 45 is 22 + 22 + 1, so the pages are 24-45, 2-23 and 1-1. The third 'w' finds nothing above
    // and leaves the page alone.
    for (std::pair<int, int> want : {std::make_pair(2, 23), std::make_pair(1, 1), std::make_pair(1, 1)}) {
        chooserKey(odd, 'w');
        placePage(odd, false);
        EXPECT_EQ(shown(odd), want);
    }
    EXPECT_EQ(topLine(odd), 21);
}

TEST(ChooserPage, StatusLineCountsThePages)
{
    // The page count rounds up: 44 entries at 22 a page make 2 pages, 45 make 3. With 20 lines the
    // page holds 17, so the step comes between 34 and 35.
    struct Case
    {
        int count, lines;
        bool numbers;
        const char* first; // the page numbers on opening, then after paging up once
        const char* second;
    } cases[] = {
        {1, 25, false, "1/1", "1/1"},  {22, 25, false, "1/1", "1/1"}, {23, 25, false, "2/2", "1/2"},
        {44, 25, false, "2/2", "1/2"}, {45, 25, false, "3/3", "2/3"}, {34, 20, true, "2/2", "1/2"},
        {35, 20, true, "3/3", "2/3"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list = names(c.count);
        ChooserState st = opened(c.count, c.lines, 80, c.numbers);
        // The first pass checks the page as opened, then 'w' prepares the second. A list of one
        // page stays at 1/1.
        for (const char* page : {c.first, c.second}) {
            ChooserScreen screen = pageScreen(st, views(list), -1, CountLine::None);
            ASSERT_FALSE(screen.input.empty());
            EXPECT_EQ(screen.input[0].text, std::string(" w=up x=down ?=help  Page ") + page + " ")
                << c.count << " entries on " << c.lines << " lines";
            chooserKey(st, 'w');
            placePage(st, false);
        }
    }
}

TEST(ChooserPage, ARedrawAtAnotherSizeKeepsTheLastShownEntry)
{
    ChooserState st = opened(50, 25, 80);
    chooserKey(st, 'w');
    placePage(st, false);
    // 15 lines leave a page of 12. Entry 28 was the last shown and stays last, so the page becomes
    // 17-28 rather than keeping its first entry, 7.
    setChooserScreen(st, 15, 80);
    placePage(st, true);
    EXPECT_EQ(shown(st), std::make_pair(17, 28));
    // Paging on from there runs past the end, and the page is placed at the end again.
    chooserKey(st, 'x');
    // Both keys are handled before the page is placed, so this also covers an overshoot of more
    // than one entry: the result is a full page, 39-50, not a short one.
    chooserKey(st, 'x');
    placePage(st, false);
    EXPECT_EQ(shown(st), std::make_pair(39, 50));
    // A list that fits on one page is always shown whole.
    ChooserState small = opened(5, 25, 80);
    // Pretends that the page ended at the third entry; placing it must still bring back all five.
    small.last = 2;
    placePage(small, false);
    EXPECT_EQ(shown(small), std::make_pair(1, 5));
}

TEST(ChooserPage, LetterPagesOfFiftyEntries)
{
    std::vector<std::string> list = names(50);
    ChooserState st = opened(50, 25, 80);
    std::vector<std::string> want;
    for (int i = 0; i < 22; ++i)
        want.push_back(std::string(1, static_cast<char>('a' + i)) + " /d/e" + std::to_string(29 + i));
    // The status line is 30 characters with its trailing blank, so it starts at column 80 - 30 =
    // 50. The blank is gone from the expected line because render trims it.
    want.push_back(std::string(50, ' ') + " w=up x=down ?=help  Page 3/3");
    want.push_back("Perfect match for 50 directories.");
    want.push_back("Please choose one (<Enter> to abort):");
    ChooserScreen screen = pageScreen(st, views(list), -1, CountLine::Perfect);
    EXPECT_EQ(render(st, screen), want);
    // The prompt ends in a blank that render trims; the cursor stands after it, at column 38.
    EXPECT_EQ(screen.cursorCol, 38);

    // Labels belong to the page, not to the list: the first page starts again at 'a', on row 16
    // since its six entries fill rows 16 to 21.
    chooserKey(st, 'w');
    chooserKey(st, 'w');
    placePage(st, false);
    std::vector<std::string> first = render(st, pageScreen(st, views(list), -1, CountLine::Wild));
    EXPECT_EQ(first[15], "");
    EXPECT_EQ(first[16], "a /d/e1");
    EXPECT_EQ(first[21], "f /d/e6");
    EXPECT_EQ(first[22], std::string(50, ' ') + " w=up x=down ?=help  Page 1/3");
    EXPECT_EQ(first[23], "Wild match for 50 directories.");
}

TEST(ChooserPage, NumberLabelsAndTypedDigits)
{
    std::vector<std::string> list = names(12);
    ChooserState st = opened(12, 20, 40, true);
    // With 12 entries a typed 1 could still become 10, 11 or 12, so the chooser waits and echoes
    // the digit after the prompt.
    EXPECT_EQ(chooserKey(st, '1'), KeyEffect::Draw);
    std::vector<std::string> lines = render(st, pageScreen(st, views(list), -1, CountLine::Perfect));
    EXPECT_EQ(lines[5], " 1 /d/e1");
    EXPECT_EQ(lines[16], "12 /d/e12");
    EXPECT_EQ(lines[17], std::string(10, ' ') + " w=up x=down ?=help  Page 1/1");
    EXPECT_EQ(lines[19], "Please choose one (<Enter> to abort): 1");
}

TEST(ChooserPage, NarrowScreensCutEveryLineBeforeTheLastColumn)
{
    const std::string path = "/a/very/long/path/that/does/not/fit/on/the/screen";
    std::vector<std::string> list = {path, "/b"};
    ChooserState st = opened(2, 10, 25, true);
    ChooserScreen screen = pageScreen(st, views(list), -1, CountLine::Perfect);
    std::vector<std::string> lines = render(st, screen);
    // The label and its blank take 3 columns, leaving 21 for the path before the last of the 25.
    EXPECT_EQ(lines[5], " 1 " + path.substr(0, 21));
    EXPECT_EQ(lines[6], " 2 /b");
    // The status line is wider than the screen: it starts at column 0 and is cut at the edge.
    EXPECT_EQ(lines[7], " w=up x=down ?=help  Page");
    EXPECT_EQ(lines[8], std::string("Perfect match for 2 directories.").substr(0, 24));
    EXPECT_EQ(lines[9], std::string("Please choose one (<Enter> to abort): ").substr(0, 24));
    // The prompt is longer than the screen, so the cursor is held at the last column, 24.
    EXPECT_EQ(screen.cursorCol, 24);
}

TEST(ChooserPage, HorizontalOffset)
{
    std::vector<std::string> list = {std::string(100, 'x') + "/end", "/short"};
    ChooserState st = opened(2, 25, 80);
    st.maxLength = 104;
    // The steps run on one state, so each offset builds on the one before: single keys move by 1,
    // brackets and angle brackets by 10, and moves left stop at 0. The end key goes to 104 - 80 /
    // 2 = 64.
    struct Step
    {
        int key;
        int offset;
    } steps[] = {
        {'.', 1},       {TKEY_RIGHT, 2}, {']', 12}, {'>', 22}, {',', 21}, {'[', 11},      {'<', 1},
        {TKEY_LEFT, 0}, {',', 0},        {'<', 0},  {5, 64},   {1, 0},    {TKEY_END, 64}, {TKEY_HOME, 0},
    };
    for (const Step& s : steps) {
        chooserKey(st, s.key);
        EXPECT_EQ(st.offset, s.offset) << s.key;
    }
    // Moves right are capped at maxLength: 100 + 10 would be 110 but stays at 104.
    st.offset = 100;
    for (int i = 0; i < 3; ++i)
        chooserKey(st, ']');
    EXPECT_EQ(st.offset, 104);
    chooserKey(st, '.');
    EXPECT_EQ(st.offset, 104);

    // Skipping 98 of the 100 x's leaves two and "/end". The shorter entry is scrolled out
    // completely, but its label remains.
    st.offset = 98;
    std::vector<std::string> lines = render(st, pageScreen(st, views(list), -1, CountLine::Perfect));
    EXPECT_EQ(lines[20], "a xx/end");
    EXPECT_EQ(lines[21], "b");
}

TEST(ChooserPage, EndKeyUsesHalfTheWidthAndNeverGoesBelowZero)
{
    // The end key sets the offset to maxLength less half the columns: 100 - 40 = 60. With 32 that
    // would be -8, so it is 0. For 41 columns the half rounds down to 20, which gives 33 - 20 =
    // 13.
    ChooserState st = opened(2, 25, 80);
    st.maxLength = 100;
    chooserKey(st, TKEY_END);
    EXPECT_EQ(st.offset, 60);
    st.maxLength = 32;
    chooserKey(st, TKEY_END);
    EXPECT_EQ(st.offset, 0);
    st.cols = 41;
    st.maxLength = 33;
    chooserKey(st, 5);
    EXPECT_EQ(st.offset, 13);
}

TEST(ChooserPage, LongestEntryIsMeasuredOnlyWhenAScrollNeedsIt)
{
    std::vector<std::string> list = {std::string(100, 'x') + "/end", "/short"};
    ChooserState st = opened(2, 25, 80);
    int measured = 0;
    // Neither drawing nor vertical paging may call this. The first end key does, giving 104 - 40 =
    // 64, and later horizontal keys reuse the stored length, so the counter ends at 1.
    st.measureLength = [&] {
        ++measured;
        return 104;
    };
    pageScreen(st, views(list), -1, CountLine::Perfect);
    chooserKey(st, TKEY_DOWN);
    EXPECT_EQ(measured, 0);
    chooserKey(st, TKEY_END);
    EXPECT_EQ(st.offset, 64);
    chooserKey(st, ']');
    chooserKey(st, TKEY_END);
    EXPECT_EQ(measured, 1);
}

// A result is the 0-based first entry plus the 1-based label. The last page of 50 entries has
// first = 28, so 'a' gives 29 and "22" gives 50; one page up, first = 6 and 'v' gives 28. A digit
// ends the choice at once when no label on the page can continue it.
TEST(ChooserPage, KeysThatEndTheChooser)
{
    struct Case
    {
        int count, lines;
        bool numbers;
        std::vector<int> keys;
        int result; // first + label, or -1
    } cases[] = {
        // letters select on the page, beyond the list too (the caller rejects those)
        {5, 25, false, {'g'}, 7},
        {50, 25, false, {'a'}, 29},
        {50, 25, false, {'w', 'v'}, 28},
        {50, 25, true, {'c'}, 31},
        // digits: a 15-entry page waits after 1, completes at once after 3
        {15, 25, true, {'1', '2'}, 12},
        {15, 25, true, {'3'}, 3},
        {15, 25, true, {'1', 13}, 1},
        {15, 25, true, {'1', TKEY_ENTER}, 1},
        {15, 25, true, {'1', 8, 13}, -1},
        {15, 25, true, {'1', 127, '5'}, 5},
        {15, 25, true, {'1', TKEY_BACKSPACE, 13}, -1},
        {15, 25, true, {'1', 27}, -1},
        {15, 25, true, {'1', 3}, -1},
        {15, 25, false, {'1', 'b'}, 1}, // a pending number wins over the letter
        {9, 25, true, {'1'}, 1},
        {9, 25, true, {'0'}, 0},
        {50, 25, false, {'2', '2'}, 50}, // 22 shown: labels 20 to 22 begin with 2
        {50, 25, false, {'3'}, 31},
        {50, 25, true, {'2', '5'}, 53}, // not checked against the page
        {30, 40, true, {'2', '9'}, 29}, // 30 shown: 2 and 3 wait, 4 does not
        {30, 40, true, {'3', '0'}, 30},
        {30, 40, true, {'4'}, 4},
        {13, 25, false, {13}, -1},
        {13, 25, false, {27}, -1},
        {13, 25, false, {3}, -1},
        {13, 25, false, {'1', TKEY_GONE}, -1}, // the terminal has gone
    };
    for (const Case& c : cases) {
        ChooserState st = opened(c.count, c.lines, 80, c.numbers);
        KeyEffect effect = KeyEffect::Draw;
        for (int k : c.keys) {
            // No key may follow the one that ended the chooser; a case whose keys end it too early
            // stops here instead of passing on its last key.
            ASSERT_NE(effect, KeyEffect::End);
            effect = chooserKey(st, k);
            placePage(st, false);
        }
        EXPECT_EQ(effect, KeyEffect::End) << c.count << " " << c.keys[0];
        EXPECT_EQ(st.result, c.result) << c.count << " " << c.keys[0];
    }
}

TEST(ChooserPage, KeysThatOnlyDraw)
{
    // The limit for letters is the page size, not the number of entries: here 5 rows allow a to e,
    // so 'f' merely draws. The keys share one state, and 'e' comes last because it ends the
    // chooser.
    ChooserState st = opened(50, 8, 80); // 5 lines: letters f and beyond are no labels
    for (int key : std::vector<int>{'f', 'u', 'y', 'W', 0x101, 9, 10, TKEY_BACKSPACE})
        EXPECT_EQ(chooserKey(st, key), KeyEffect::Draw) << key;
    EXPECT_EQ(chooserKey(st, 12), KeyEffect::Redraw);
    EXPECT_EQ(chooserKey(st, TKEY_F5), KeyEffect::Redraw);
    EXPECT_EQ(chooserKey(st, TKEY_RESIZE), KeyEffect::Redraw);
    EXPECT_EQ(chooserKey(st, '?'), KeyEffect::Help);
    EXPECT_EQ(chooserKey(st, TKEY_F1), KeyEffect::Help);
    EXPECT_EQ(chooserKey(st, 'e'), KeyEffect::End);
}

TEST(ChooserPage, HelpNeedsAScrollWindowOfMoreThanSixteenLines)
{
    // 19 lines leave a scroll window of 16 and get just the message; 20 lines leave 17 and get the
    // full help.
    ChooserState small = opened(3, 19, 80);
    std::vector<WindowText> help = helpScreen(small);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].text, "Screenheight must be > 20 for help.");

    ChooserState big = opened(3, 20, 80);
    help = helpScreen(big);
    ASSERT_EQ(help.size(), 14u);
    EXPECT_EQ(help[0].row, 0);
    EXPECT_EQ(help[0].text, "w or <Up>         page up");
    EXPECT_EQ(help[8].text, "/                 filter: typed words narrow the list");
    EXPECT_EQ(help[10].text, "CTRL-z            suspend (fg goes on)");
    EXPECT_EQ(help[11].text, "CTRL-c or <Esc>   abort");
    EXPECT_EQ(help[12].text, "<Enter>           abort");
    // Thirteen help lines fill rows 0 to 12 and row 13 stays blank, so the closing line is on row
    // 14.
    EXPECT_EQ(help[13].row, 14);
    EXPECT_EQ(help[13].text, "Press any key.");

    // Help is cut before the last column as well: 19 of 20 columns are used, which leaves one
    // letter of the description.
    ChooserState narrow = opened(3, 25, 20);
    EXPECT_EQ(helpScreen(narrow)[6].text, "CTRL-a or <HOME>  s");
}

TEST(ChooserPage, StackMarkerNeedsRoomBeforeTheLastColumn)
{
    ChooserState st = opened(2, 10, 20);
    // 20 columns: text may fill columns 2 to 18; the marker needs its end left of column 19.
    struct Case
    {
        std::string entry;
        std::string line;
    } cases[] = {
        {"/abc", "b /abc *"},
        {"/abcdefghijklm", "b /abcdefghijklm *"}, // ends at column 16, marker to 18
        {"/abcdefghijklmn", "b /abcdefghijklmn"},
        {"/abcdefghijklmnopqrstuvwxyz", "b /abcdefghijklmnop"},
    };
    // The third argument of pageScreen is the 0-based index of the marked entry, so 1 marks the
    // second and leaves "/other" plain; other tests pass -1 for no marker. An entry too long for
    // the marker is shown without it rather than shortened to make room. CountLine::None leaves
    // row 8 empty.
    for (const Case& c : cases) {
        std::vector<std::string> list = {"/other", c.entry};
        std::vector<std::string> lines = render(st, pageScreen(st, views(list), 1, CountLine::None));
        EXPECT_EQ(lines[6], c.line);
        EXPECT_EQ(lines[5], "a /other");
        EXPECT_EQ(lines[8], "");
    }
}

class Utf8Locale : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The name is copied because a later setlocale may overwrite the string it points to. It
        // is saved before the possible skip, since TearDown runs in that case too.
        saved_ = std::setlocale(LC_CTYPE, nullptr);
        if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_CTYPE, saved_.c_str()); }
    std::string saved_;
};

TEST_F(Utf8Locale, CharactersAreNeverCutInHalf)
{
    const std::string e = "\xc3\xa9";          // é, one cell
    const std::string wide = "\xe6\x97\xa5";   // 日, two cells
    const std::string combining = "e\xcc\x81"; // e + combining acute, one cell
    // A wide character that does not fit whole is dropped: "/" and two of them need 5 cells, so
    // with 4 the second goes and used is 3, not 4. A combining mark takes no cell and stays with
    // its letter.
    struct Case
    {
        std::string s;
        int skip, cells;
        std::string shown;
        int used;
    } cases[] = {
        {"/" + e + e + e, 0, 3, "/" + e + e, 3},
        {"/" + e + e + e, 2, 5, e + e, 2},
        {"/" + wide + wide, 0, 4, "/" + wide, 3},
        {"/" + wide + wide, 0, 5, "/" + wide + wide, 5},
        {"/" + wide + wide, 1, 3, wide, 2},
        {"/" + combining + "x", 1, 1, combining, 1},
        {"/" + combining + "x", 2, 9, "x", 1},
        {"/a\xff"
         "b",
         0, 9, "/a?b", 4}, // invalid byte
        {"/a\xe6\x97"
         "b",
         0, 9, "/a??b", 5},           // cut-off sequence: one '?' per byte
        {"/\x01z", 0, 9, "/?z", 3},   // control character
        {"\xcc\x81z", 0, 9, "?z", 2}, // a mark with nothing to sit on
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a call that fails to set it is noticed.
        int used = -1;
        EXPECT_EQ(visiblePart(c.s, c.skip, c.cells, used), c.shown) << c.s;
        EXPECT_EQ(used, c.used) << c.s;
    }
    // This counts characters, not cells: the wide one counts once and the letter with its mark
    // once, giving 4 although the text fills 5 cells. An invalid byte counts as one.
    EXPECT_EQ(displayLength("/" + e + wide + combining), 4);
    EXPECT_EQ(displayLength("/a\xff"), 3);
}

TEST(ChooserText, BytesOutsideAsciiShowAsQuestionMarksInTheCLocale)
{
    const char* saved = std::setlocale(LC_CTYPE, nullptr);
    // Copied before the locale changes, as the pointer may not survive the next setlocale. The
    // checks below do not stop the test on failure, so the restore at the end is still reached.
    std::string restore = saved ? saved : "C";
    std::setlocale(LC_CTYPE, "C");
    int used = 0;
    // Each é is two bytes and shows as two question marks. Skipping 1 drops the slash, which is
    // why 5 cells are used while the full length below is 6.
    EXPECT_EQ(visiblePart("/\xc3\xa9t\xc3\xa9", 1, 80, used), "??t??");
    EXPECT_EQ(used, 5);
    EXPECT_EQ(displayLength("/\xc3\xa9t\xc3\xa9"), 6);
    std::setlocale(LC_CTYPE, restore.c_str());
}

} // namespace

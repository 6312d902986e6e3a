// Filter mode without a terminal: which entries typed words leave, where they matched, and the screens
// of filter mode at several sizes.
#include "display/filter.h"
#include "display/page.h"
#include "match/wildcard.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class Utf8 : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!std::setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

const std::vector<std::string> PATHS = {
    "/src/web/app",       // 0
    "/src/WebShop/build", // 1
    "/home/w\xc3\xa9"
    "b", // 2: é composed
    "/home/we\xcc\x81"
    "b2",                // 3: é decomposed
    "/opt/bew",          // 4
    "/x/\xe5\xad\x90/y", // 5: a CJK character
};

std::vector<std::string_view> views(const std::vector<std::string>& v)
{
    return {v.begin(), v.end()};
}

std::vector<std::uint32_t> after(EntryFilter& f, const std::string& text)
{
    f.setText(text);
    return f.shown();
}

using Shown = std::vector<std::uint32_t>;

TEST_F(Utf8, WordsInOrderUnderTheQueryRules)
{
    const std::vector<std::string_view> entries = views(PATHS);
    struct Case
    {
        bool ignoreCase, ignoreDiacritics;
        std::string text;
        Shown shown;
    } cases[] = {
        {true, false, "web", {0, 1}},
        {false, false, "web", {0}},
        {false, false, "Web", {1}},
        {true, true, "web", {0, 1, 2, 3}},
        {true, false, "w\xc3\xa9", {2, 3}},    // composed and decomposed alike
        {true, false, "src build", {1}},       // several words, in order
        {true, false, "build src", {}},        // the wrong order
        {true, false, "  app   src ", {}},     // blanks only split
        {true, false, "b w", {4}},             // in order: the w of web comes before its b
        {true, false, "\xe5\xad\x90", {5}},    // a wide character
        {true, false, "", {0, 1, 2, 3, 4, 5}}, // nothing typed: all
        {true, false, "zzz", {}},              // nothing left
    };
    for (const Case& c : cases) {
        EntryFilter f(entries, c.ignoreCase, c.ignoreDiacritics, CODEPAGE_UTF8);
        EXPECT_EQ(after(f, c.text), c.shown)
            << c.text << " i=" << c.ignoreCase << " I=" << c.ignoreDiacritics;
        EXPECT_EQ(f.total(), PATHS.size());
    }
}

TEST_F(Utf8, ShorterTextWidensAndLongerNarrows)
{
    const std::vector<std::string_view> entries = views(PATHS);
    EntryFilter f(entries, true, false, CODEPAGE_UTF8);
    EXPECT_EQ(after(f, "w"), (Shown{0, 1, 2, 3, 4}));
    EXPECT_EQ(after(f, "we"), (Shown{0, 1}));
    EXPECT_EQ(after(f, "web"), (Shown{0, 1}));
    EXPECT_EQ(after(f, "we"), (Shown{0, 1}));
    EXPECT_EQ(after(f, "w"), (Shown{0, 1, 2, 3, 4}));
    // A mark typed after its letter makes another character: the subset of "we" would have lost both
    // spellings of it.
    EXPECT_EQ(after(f, "we"), (Shown{0, 1}));
    EXPECT_EQ(after(f, "we\xcc\x81"), (Shown{2, 3}));
    EXPECT_EQ(after(f, ""), (Shown{0, 1, 2, 3, 4, 5}));
}

TEST_F(Utf8, MatchedCharactersAsBytesOfTheEntry)
{
    const std::vector<std::string_view> entries = views(PATHS);
    EntryFilter f(entries, true, true, CODEPAGE_UTF8);
    f.setText("SRC bui");
    EXPECT_EQ(f.matchedRanges(1), (ByteRanges{{1, 4}, {13, 16}}));
    f.setText("web");
    EXPECT_EQ(f.matchedRanges(3), (ByteRanges{{6, 11}})); // the mark goes with its letter
    EXPECT_EQ(f.matchedRanges(2), (ByteRanges{{6, 10}}));
    f.setText("");
    EXPECT_TRUE(f.matchedRanges(0).empty());
}

TEST(EntryFilter, ByteTablesOutsideUtf8)
{
    // Latin-1 é (0xE9) folds to e under -I through the code page's table.
    const std::vector<std::string> paths = {"/a/W\xe9"
                                            "b",
                                            "/a/web"};
    const std::vector<std::string_view> entries = views(paths);
    EntryFilter plain(entries, true, false, 1252);
    EXPECT_EQ(after(plain, "web"), (Shown{1}));
    EntryFilter folded(entries, true, true, 1252);
    EXPECT_EQ(after(folded, "web"), (Shown{0, 1}));
    EXPECT_EQ(folded.matchedRanges(0), (ByteRanges{{3, 6}}));
}

// Filter mode on the page.

std::vector<std::string> render(const ChooserState& st, const ChooserScreen& s)
{
    std::vector<std::string> lines(static_cast<std::size_t>(st.height + 3));
    auto place = [&](int row, const WindowText& t) {
        std::string& line = lines.at(static_cast<std::size_t>(row));
        if (line.size() < static_cast<std::size_t>(t.col)) line.resize(static_cast<std::size_t>(t.col), ' ');
        line.replace(static_cast<std::size_t>(t.col), t.text.size(), t.text);
    };
    for (const WindowText& t : s.scroll)
        place(t.row, t);
    for (const WindowText& t : s.input)
        place(st.height + t.row, t);
    for (std::string& l : lines)
        l.erase(l.find_last_not_of(' ') + 1);
    return lines;
}

struct FilterPage
{
    std::vector<std::string> list;
    std::vector<std::string_view> entries;
    EntryFilter filter;
    ChooserState st;

    FilterPage(int count, int lines, int cols)
        : list(names(count)), entries(list.begin(), list.end()), filter(entries, true, false, 1252)
    {
        st.count = count;
        st.filter = &filter;
        setChooserScreen(st, lines, cols);
        placePage(st, true);
    }
    static std::vector<std::string> names(int n)
    {
        std::vector<std::string> v;
        for (int i = 1; i <= n; ++i)
            v.push_back("/d/e" + std::to_string(i) + (i % 2 ? "/odd" : "/even"));
        return v;
    }
    KeyEffect keys(const std::vector<int>& ks)
    {
        KeyEffect e = KeyEffect::Draw;
        for (int k : ks) {
            e = chooserKey(st, k);
            if (e == KeyEffect::End) break;
            placePage(st, false);
        }
        return e;
    }
    std::vector<std::string> screen() { return render(st, pageScreen(st, entries, -1, CountLine::Wild)); }
};

TEST(FilterMode, NarrowsMovesTheBarAndTakesTheEntryUnderIt)
{
    FilterPage p(50, 25, 80);
    p.keys({'w'});
    ASSERT_EQ(p.st.first, 6); // page 2 of 3
    p.keys({'/', 'o', 'd'});
    std::vector<std::string> lines = p.screen();
    // 25 odd entries: the last 22 stand on the page, the bar on the bottom one.
    EXPECT_EQ(lines[0], "  /d/e7/odd");
    EXPECT_EQ(lines[21], "> /d/e49/odd");
    EXPECT_EQ(lines[22], std::string(44, ' ') + "25/50  <Enter>=go <Esc>=all F1=help");
    EXPECT_EQ(lines[23], "Wild match for 50 directories.");
    EXPECT_EQ(lines[24], "/od");
    ChooserScreen s = pageScreen(p.st, p.entries, -1, CountLine::Wild);
    EXPECT_EQ(s.cursorCol, 3);
    EXPECT_EQ(s.barRow, 21);
    ASSERT_EQ(s.matched.size(), 22u);
    EXPECT_EQ(s.matched[21].row, 21);
    EXPECT_EQ(s.matched[21].col, 2 + 7);
    EXPECT_EQ(s.matched[21].text, "od");

    // The bar moves; the page follows it only when it leaves the page.
    p.keys({TKEY_UP, TKEY_UP});
    EXPECT_EQ(p.screen()[19], "> /d/e45/odd");
    p.keys({TKEY_PPAGE, TKEY_PPAGE});
    lines = p.screen();
    EXPECT_EQ(lines[0], "> /d/e1/odd");
    EXPECT_EQ(lines[21], "  /d/e43/odd");
    p.keys({TKEY_DOWN});
    EXPECT_EQ(p.screen()[1], "> /d/e3/odd");
    EXPECT_EQ(p.keys({TKEY_NPAGE, TKEY_NPAGE, TKEY_UP, 13}), KeyEffect::End);
    EXPECT_EQ(p.st.result, 47); // the 47th entry, counted from 1
}

TEST(FilterMode, EscGivesTheWholeListBackAndBackspaceWidens)
{
    FilterPage p(50, 25, 80);
    p.keys({'w', '/', 'e', '7'});
    EXPECT_EQ(shownCount(p.st), 1);
    p.keys({'/', 'x'}); // '/' is typed too
    EXPECT_EQ(shownCount(p.st), 0);
    std::vector<std::string> lines = p.screen();
    EXPECT_EQ(lines[21], "");
    EXPECT_EQ(lines[22], std::string(45, ' ') + "0/50  <Enter>=go <Esc>=all F1=help");
    EXPECT_EQ(lines[24], "/e7/x");
    EXPECT_EQ(p.keys({13}), KeyEffect::Draw); // nothing to take: the text stays
    p.keys({TKEY_BACKSPACE, 127, 8});
    EXPECT_EQ(p.screen()[24], "/e");
    EXPECT_EQ(shownCount(p.st), 50);
    // Letters type; outside filter mode they are labels again.
    p.keys({'a', 27});
    EXPECT_FALSE(p.st.filtering);
    EXPECT_EQ(p.screen()[24], "Please choose one (<Enter> to abort):");
    EXPECT_EQ(p.st.first, 6); // the page left when filtering began
    EXPECT_EQ(p.keys({27}), KeyEffect::End);
    EXPECT_EQ(p.st.result, -1);
}

TEST(FilterMode, SmallScreensAndLongText)
{
    FilterPage p(5, 5, 20);
    openFilter(p.st);
    p.keys({'o', 'd', 'd'});
    std::vector<std::string> lines = p.screen();
    EXPECT_EQ(lines, (std::vector<std::string>{"  /d/e3/odd", "> /d/e5/odd", " 3/5  <Enter>=go <Es",
                                               "Wild match for 5 di", "/odd"}));
    for (char c : std::string("abcdefghijklmnopqrstuvwxyz"))
        p.keys({c});
    ChooserScreen s = pageScreen(p.st, p.entries, -1, CountLine::None);
    ASSERT_EQ(s.input.size(), 2u);
    // The end of the text shows, where the typing goes on, before the last column.
    EXPECT_EQ(s.input[1].text, "/ijklmnopqrstuvwxyz");
    EXPECT_EQ(s.cursorCol, 19);
}

TEST_F(Utf8, TypedCharactersArriveAByteAtATime)
{
    FilterPage p(3, 25, 80);
    const std::vector<std::string> paths = {"/a/\xe5\xad\x90", "/b", "/c\xe5\xad\x90"};
    p.list = paths;
    p.entries = views(p.list);
    EntryFilter f(p.entries, true, false, CODEPAGE_UTF8);
    p.st.filter = &f;
    openFilter(p.st);
    p.keys({0xe5, 0xad});
    EXPECT_EQ(shownCount(p.st), 3); // half a character narrows nothing
    p.keys({0x90});
    EXPECT_EQ(shownCount(p.st), 2);
    EXPECT_EQ(p.screen()[24], "/\xe5\xad\x90");
    EXPECT_EQ(pageScreen(p.st, p.entries, -1, CountLine::None).cursorCol, 3);
    p.keys({TKEY_BACKSPACE}); // the whole character goes
    EXPECT_EQ(p.screen()[24], "/");
    EXPECT_EQ(shownCount(p.st), 3);
}

TEST(FilterMode, OnlyAbortAndRedrawActOnABlockedScreen)
{
    for (int key : std::vector<int>{3, 27, 12, TKEY_F5, TKEY_RESIZE, TKEY_GONE})
        EXPECT_TRUE(actsWhenBlocked(key)) << key;
    for (int key : std::vector<int>{'a', '1', 13, '/', 'w', TKEY_DOWN, '?'})
        EXPECT_FALSE(actsWhenBlocked(key)) << key;
}

TEST(FilterMode, HelpComesFromTheFilterKeys)
{
    FilterPage p(3, 25, 80);
    openFilter(p.st);
    std::vector<WindowText> help = helpScreen(p.st);
    ASSERT_GE(help.size(), 3u);
    EXPECT_EQ(help[0].text, "Filter mode: typed characters narrow the list.");
    EXPECT_EQ(help[1].text, "<Up>              bar up");
    EXPECT_EQ(help.back().text, "Press any key.");
}

} // namespace

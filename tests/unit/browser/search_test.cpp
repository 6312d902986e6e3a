#include "browser/search.h"

#include "browser/layout.h"
#include "browser/navigate.h"
#include "browser/screen.h"
#include "driver/settings.h"
#include "match/wildcard.h"

#include "support/trees.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::string name(const DirNode* n)
{
    return getNodePath(n).substr(1);
}

TEST(Search, MatchNode)
{
    auto root = sample();
    struct Case
    {
        const char* pattern;
        const char* node;
        bool exact, ignoreCase, expected;
    } cases[] = {
        {"d", "c:/games/doom", false, true, true},
        {"do", "c:/games/doom", false, true, true},
        {"oo", "c:/games/doom", false, true, false}, // the name must begin with the pattern
        {"*oo", "c:/games/doom", false, true, true}, // unless the pattern begins with a star
        {"D", "c:/games/doom", false, true, true},
        {"D", "c:/games/doom", false, false, false},
        {"q?a[jk]", "c:/games/quake", false, true, true},
        {"mes/q", "c:/games/quake", false, true, true},
        {"ga/q", "c:/games/quake", false, true, false}, // the text before '/' must stand before '/'
        {"mes/", "c:/games/doom", false, true, true},   // the name pattern is a lone star
        {"c:/games/", "c:/games/quake", false, true, true},
        {"/c", "c:", false, true, true},
        {"s/d", "c:/games/doom", false, true, true},
        {"tmp/d", "c:/games/doom", false, true, false},
        {"doom", "c:/games/doom", true, true, true},
        {"do", "c:/games/doom", true, true, false}, // exact: the whole name
        {"DOOM", "c:/games/doom", true, true, true},
        {"d*", "c:/games/doom", true, true, true}, // wildcards of a name act as wildcards
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchNode(c.pattern, at(root.get(), c.node), c.exact, c.ignoreCase, false), c.expected)
            << c.pattern << " " << c.node << " exact " << c.exact << " case " << c.ignoreCase;
    }
    EXPECT_FALSE(matchNode("d", nullptr, false, true, false));
}

TEST(Search, MatchNodeFoldsDiacriticsAsTheMatcherDoes)
{
    // Code page 850: 0x82 is e acute, 0x90 E acute.
    setenv("QOPCODEPAGE", "850", 1);
    auto root = treeOf({"caf\x82", "CAF\x90"});
    for (const char* node : {"caf\x82", "CAF\x90"}) {
        for (bool ic : {false, true}) {
            for (bool id : {false, true}) {
                const bool expected = matchesPatternFolded(node, "cafe*", ic, id);
                EXPECT_EQ(matchNode("cafe", at(root.get(), node), false, ic, id), expected)
                    << node << " case " << ic << " diacritics " << id;
            }
        }
    }
    EXPECT_TRUE(matchNode("cafe", at(root.get(), "caf\x82"), false, true, true));
    EXPECT_FALSE(matchNode("cafe", at(root.get(), "caf\x82"), false, true, false));
    unsetenv("QOPCODEPAGE");
}

TEST(Search, ForwardAndBackwardWrapAround)
{
    auto root = sample();
    DirNode* r = root.get();
    EXPECT_EQ(name(searchForward("d", r, false, true, false)), "c:/games/doom");
    EXPECT_EQ(name(searchForward("d", at(r, "c:/games/doom"), false, true, false)), "d:");
    EXPECT_EQ(name(searchForward("d", at(r, "d:/data"), false, true, false)), "c:/games/doom");
    EXPECT_EQ(name(searchBackward("d", r, false, true, false)), "d:/data");
    EXPECT_EQ(name(searchBackward("d", at(r, "c:/games/doom"), false, true, false)), "d:/data");
    // Nothing else matches: the start stays, whether it matches or not.
    EXPECT_EQ(name(searchForward("doo", at(r, "c:/games/doom"), false, true, false)), "c:/games/doom");
    EXPECT_EQ(name(searchForward("x", at(r, "c:/tmp"), false, true, false)), "c:/tmp");
    EXPECT_EQ(prevNodeWrap(r), at(r, "d:/data"));
    EXPECT_EQ(nextNodeWrap(at(r, "d:/data")), r);
}

TEST(Search, FoldedAndZoomedViews)
{
    auto root = sample();
    DirNode* games = at(root.get(), "c:/games");
    int32_t bottom = 0;
    setFold(games, true, 0, bottom);
    EXPECT_EQ(name(searchForward("q", root.get(), false, true, false)), "");
    setFold(games, false, 0, bottom);
    EXPECT_EQ(name(searchForward("q", root.get(), false, true, false)), "c:/games/quake");

    auto stack = newZoomStack();
    zoomIn(stack.get(), games, 0, bottom);
    // Paths are matched below the zoomed root, without the zoom prefix.
    EXPECT_EQ(searchForward("games/d", games, false, true, false), games);
    EXPECT_EQ(searchForward("/d", games, false, true, false), at(root.get(), "c:/games/doom"));
    // d:/data lies outside the view.
    EXPECT_EQ(searchForward("da", games, false, true, false), games);
}

struct Browse
{
    std::unique_ptr<DirNode> root;
    BrowserState st;

    explicit Browse(std::unique_ptr<DirNode> r, const std::string& start = "")
        : root(std::move(r)), st(newBrowserState(at(root.get(), start), 0, true, false))
    {
        st.height = 20;
        st.cols = 80;
    }

    std::string type(const std::string& keys)
    {
        for (char k : keys)
            browserKey(st, static_cast<unsigned char>(k));
        return name(st.current);
    }
    std::string key(int k)
    {
        browserKey(st, k);
        return name(st.current);
    }
};

TEST(Search, TypingMovesOn)
{
    Browse b(sample());
    EXPECT_EQ(b.type("/"), "");
    EXPECT_TRUE(b.st.searchMode);
    EXPECT_EQ(b.st.pattern, "/");
    EXPECT_EQ(b.type("d"), "c:/games/doom");
    EXPECT_EQ(b.type("a"), "d:/data");
    EXPECT_EQ(b.type("x"), "d:/data");
    EXPECT_EQ(b.st.pattern, "/dax");
    EXPECT_EQ(b.key(TKEY_BACKSPACE), "d:/data"); // shortens without a search
    EXPECT_EQ(b.st.pattern, "/da");

    Browse again(sample());
    EXPECT_EQ(again.type("/d"), "c:/games/doom");
    EXPECT_EQ(again.type("o"), "c:/games/doom"); // comes round to doom again
    // Letters that are commands in navigation mode are pattern characters here.
    Browse letters(sample());
    EXPECT_EQ(letters.type("/q"), "c:/games/quake");
    EXPECT_TRUE(letters.st.searchMode);

    Browse back(sample());
    EXPECT_EQ(back.type("?d"), "d:/data");

    Browse path(sample());
    EXPECT_EQ(path.type("/mes/"), "c:/games/doom");
    EXPECT_EQ(path.type("q"), "c:/games/quake");
}

TEST(Search, CaseFollowsTheSetting)
{
    Browse ic(sample());
    EXPECT_EQ(ic.type("/D"), "c:/games/doom");
    Browse exact(sample());
    exact.st.ignoreCase = false;
    EXPECT_EQ(exact.type("/D"), "");
}

TEST(Search, EndingAndRepeating)
{
    Browse b(sample());
    EXPECT_EQ(b.type("n"), ""); // no search yet
    EXPECT_EQ(b.key(14), "");
    b.type("/d");
    EXPECT_EQ(b.key(27), "c:/games/doom");
    EXPECT_FALSE(b.st.searchMode);
    EXPECT_EQ(b.st.pattern, "/d");
    EXPECT_EQ(b.type("n"), "d:");
    EXPECT_EQ(b.key(14), "d:/data");
    // Cut back to the direction character, the pattern repeats nothing.
    b.type("/x");
    b.key(127);
    EXPECT_TRUE(b.st.searchMode);
    EXPECT_EQ(b.st.pattern, "/");
    b.key(TKEY_DC);
    EXPECT_FALSE(b.st.searchMode);
    EXPECT_EQ(b.type("n"), "d:/data");
    // Every abort key of navigation mode only ends search mode.
    for (int k : {27, 24, 3, 17, 29}) {
        b.type("?");
        EXPECT_EQ(browserKey(b.st, k), BrowserEffect::Draw) << k;
        EXPECT_FALSE(b.st.searchMode) << k;
    }
}

TEST(Search, PatternLimitAndOtherKeys)
{
    Browse b(sample());
    b.type("/");
    b.type(std::string(253, 'z'));
    EXPECT_EQ(b.st.pattern.size(), 254u);
    b.type("y");
    EXPECT_EQ(b.st.pattern.size(), 255u);
    b.type("w");
    EXPECT_EQ(b.st.pattern.size(), 255u);
    EXPECT_EQ(b.st.pattern.back(), 'y');

    // A key code that means nothing else adds its low 8 bits (here F2 of curses, 0x10a).
    Browse f(sample());
    f.type("/d");
    f.key(0x10a);
    EXPECT_EQ(f.st.pattern, "/d\n");
}

TEST(Search, SameNameMoves)
{
    Browse b(treeOf({"c:/games/doom", "c:/old/doom", "c:/old/x", "d:/doom"}), "c:/games/doom");
    EXPECT_EQ(b.type(" "), "c:/old/doom");
    EXPECT_EQ(b.type("*"), "d:/doom");
    EXPECT_EQ(b.type("v"), "c:/games/doom");
    EXPECT_EQ(b.type("#"), "d:/doom");
    EXPECT_EQ(b.type("p"), "c:/old/doom");
    EXPECT_EQ(b.key(16), "c:/games/doom");
    EXPECT_EQ(b.key(22), "c:/old/doom");
    // Backspace goes back as well and shortens a remembered pattern; DEL only shortens.
    b.st.pattern = "/abc";
    EXPECT_EQ(b.key(8), "c:/games/doom");
    EXPECT_EQ(b.st.pattern, "/ab");
    EXPECT_EQ(b.key(127), "c:/games/doom");
    EXPECT_EQ(b.st.pattern, "/a");
    // In search mode Ctrl-V still works; v is a pattern character.
    b.type("/");
    EXPECT_EQ(b.key(22), "c:/old/doom");

    Browse alone(sample(), "c:/games/doom");
    EXPECT_EQ(alone.type(" "), "c:/games/doom");
}

} // namespace

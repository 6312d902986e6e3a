/*
 * Runs moves, folds and zooms on small directory trees and compares the node reached, the bottom
 * line number and the fold marks. Single moves are rows of a table, each run on its own tree, and
 * the up and down shortcuts are compared with a slow reference that walks the display order node
 * by node. Many calls take the bottom line by reference and write it back, so it is read after a
 * fold or zoom. The folding and zooming tests are sequences: each step starts from the state the
 * last one left.
 */
#include "browser/navigate.h"

#include "browser/flags.h"
#include "browser/layout.h"

#include "support/trees.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The node's path below the real root without the leading '/' ("" for the root).
std::string name(const DirNode* n)
{
    return getNodePath(n).substr(1);
}

int32_t bottomOf(DirNode* n)
{
    return lastNode(n)->y();
}

// Every visible node of the view in display order.
std::vector<DirNode*> displayOrder(DirNode* root)
{
    std::vector<DirNode*> out;
    // A std::function and not auto, because the lambda calls itself by name. Each node is stored
    // before its children, and a folded node's whole subtree is left out.
    std::function<void(DirNode*)> walk = [&](DirNode* n) {
        out.push_back(n);
        if (showsSubdirs(n))
            for (DirNode* c : n->children())
                walk(c);
    };
    walk(root);
    return out;
}

using Move = std::function<DirNode*(DirNode*, int, int32_t&)>;

struct MoveCase
{
    const char* what;
    int flags;
    const char* from;
    Move move;
    const char* to;
};

const Move LEFT = [](DirNode* n, int f, int32_t& b) { return goLeft(n, f, b); };
const Move RIGHT = [](DirNode* n, int f, int32_t& b) { return goRight(n, f, b); };
const Move UP = [](DirNode* n, int f, int32_t&) { return goUp(n, f); };
const Move DOWN = [](DirNode* n, int f, int32_t& b) { return goDown(n, f, b); };
const Move LINE_START = [](DirNode* n, int, int32_t&) { return goLineStart(n); };
const Move LINE_END = [](DirNode* n, int f, int32_t&) { return goLineEnd(n, f); };
const Move ROOT = [](DirNode* n, int, int32_t&) { return goViewRoot(n); };
const Move LAST = [](DirNode* n, int, int32_t&) { return goLastNode(n); };
// Captures k by value, because the returned Move outlives this call. A negative k goes up.
Move lines(int32_t k)
{
    return [k](DirNode* n, int, int32_t& b) { return goLines(n, k, b); };
}

TEST(Navigate, MovesInTheSampleTree)
{
    constexpr int ALT = BROWSER_ALT_NAV;
    constexpr int COMPACT = BROWSER_COMPACT;
    const MoveCase cases[] = {
        // The edges of the view.
        {"left at the root", 0, "", LEFT, ""},
        {"up at the root", 0, "", UP, ""},
        {"down at the last node", 0, "d:/data", DOWN, "d:/data"},
        {"right at the last node", 0, "d:/data", RIGHT, "d:/data"},
        // Siblings, cousins and the display order.
        {"down to the next cousin", 0, "c:/tmp", DOWN, "d:/data"},
        {"down with no cousin below", 0, "c:/games/quake", DOWN, "c:/tmp"},
        {"down to a sibling", 0, "c:/games/doom", DOWN, "c:/games/quake"},
        {"down from the root", 0, "", DOWN, "c:"},
        {"up to the previous cousin", 0, "d:/data", UP, "c:/tmp"},
        {"up with no cousin above", 0, "c:/games/doom", UP, "c:/games"},
        {"up to a sibling", 0, "d:", UP, "c:"},
        {"right into the first subdir", 0, "c:/games", RIGHT, "c:/games/doom"},
        {"right from a leaf", 0, "c:/games/doom", RIGHT, "c:/games/quake"},
        {"right from the last of a family", 0, "c:/games/quake", RIGHT, "c:/tmp"},
        {"left to the parent", 0, "c:/games/doom", LEFT, "c:/games"},
        // Alternative navigation stops at the ends of a family and at leaves.
        {"alt: down at the last sibling", ALT, "c:/games/quake", DOWN, "c:/games/quake"},
        {"alt: up at the first sibling", ALT, "c:/games/doom", UP, "c:/games/doom"},
        {"alt: right at a leaf", ALT, "c:/games/doom", RIGHT, "c:/games/doom"},
        {"alt: down to a sibling", ALT, "c:/games/doom", DOWN, "c:/games/quake"},
        // Compact alternative navigation steps one line.
        {"compact alt: down a line", ALT | COMPACT, "c:/games/quake", DOWN, "c:/tmp"},
        {"compact alt: down on the bottom line", ALT | COMPACT, "d:/data", DOWN, "d:/data"},
        {"compact alt: up a line", ALT | COMPACT, "d:", UP, "c:/tmp"},
        {"compact alt: up on line 0", ALT | COMPACT, "", UP, ""},
        {"compact alt: left on a leaf", ALT | COMPACT, "c:/tmp", LEFT, "c:"},
        // Lines.
        {"line start, wide", 0, "c:/games/doom", LINE_START, ""},
        {"line start, second line", 0, "d:/data", LINE_START, "d:"},
        {"line end, wide", 0, "c:", LINE_END, "c:/games/doom"},
        {"line end, compact", COMPACT, "c:", LINE_END, "c:"},
        {"line start, compact", COMPACT, "c:/games", LINE_START, "c:/games"},
        {"root", 0, "c:/games/quake", ROOT, ""},
        {"last", 0, "c:", LAST, "d:/data"},
        {"last, compact", COMPACT, "c:", LAST, "d:/data"},
        {"page forward past the bottom", 0, "c:/games", lines(20), "d:"},
        {"page backward past the top", 0, "d:/data", lines(-20), ""},
        {"half page down", COMPACT, "", lines(2), "c:/games"},
        {"half page up", COMPACT, "d:/data", lines(-2), "c:/tmp"},
    };
    for (const MoveCase& c : cases) {
        // Each row gets a fresh tree, since a move can fold or unfold directories and would change
        // the start of the next row.
        auto root = sample(c.flags);
        int32_t bottom = bottomOf(root.get());
        EXPECT_EQ(name(c.move(at(root.get(), c.from), c.flags, bottom)), c.to) << c.what;
    }
}

TEST(Navigate, CompactAltLeftFoldsFirst)
{
    const int flags = BROWSER_ALT_NAV | BROWSER_COMPACT;
    auto root = sample(flags);
    int32_t bottom = bottomOf(root.get());
    ASSERT_EQ(bottom, 7);
    DirNode* games = at(root.get(), "c:/games");
    EXPECT_EQ(goLeft(games, flags, bottom), games);
    EXPECT_TRUE(games->fold());
    EXPECT_EQ(bottom, 5);
    EXPECT_EQ(at(root.get(), "c:/tmp")->y(), 3);
    EXPECT_EQ(goLeft(games, flags, bottom), at(root.get(), "c:"));
}

TEST(Navigate, RightOnAFoldedDirectoryUnfoldsIt)
{
    auto root = sample();
    DirNode* games = at(root.get(), "c:/games");
    int32_t bottom = 0;
    // The bottom line is computed afresh, not adjusted: it comes in as 0 and leaves as 2, because
    // quake's line is gone from the four.
    setFold(games, true, 0, bottom);
    EXPECT_EQ(bottom, 2);
    EXPECT_EQ(goRight(games, 0, bottom), at(root.get(), "c:/games/doom"));
    EXPECT_FALSE(games->fold());
    EXPECT_EQ(bottom, 3);
}

// The moves of the browser defined on the plain display order, as a reference for the shortcuts.
DirNode* refPrev(DirNode* n, int flags)
{
    if (n->parent() && n->parent()->y() == n->y()) return n->parent();
    DirNode* p = lastNodeOnLine(n, n->y() - 1, flags);
    return p ? p : n;
}

// Steps until a node of the same depth turns up, which is the nearest sibling or cousin. If the
// view ends first, the result is one plain step from n: going forward from quake in the sample,
// tmp, d: and data are all less deep, so the answer is tmp.
DirNode* refWalk(DirNode* n, int flags, bool forward)
{
    const int depth = nodeDepth(n);
    DirNode* m = n;
    for (;;) {
        DirNode* next = forward ? nextNode(m, 0) : refPrev(m, flags);
        // A step at either end of the view returns the node it started from; without this test the
        // loop would never end there.
        if (next == m) break;
        m = next;
        if (nodeDepth(m) == depth) return m;
    }
    return forward ? nextNode(n, 0) : refPrev(n, flags);
}

TEST(Navigate, ShortcutsAgreeWithTheDisplayOrder)
{
    for (int flags : {0, int{BROWSER_COMPACT}}) {
        auto root = treeOf({"a/a1/x", "a/a1/y/deep", "a/a2", "b", "c/c1/z", "c/c2", "d/d1/w/v", "e"}, flags);
        int32_t bottom = 0;
        // Folds hide some cousins, which must then be skipped.
        setFold(at(root.get(), "c/c1"), true, flags, bottom);
        std::vector<DirNode*> order = displayOrder(root.get());
        for (std::size_t i = 0; i < order.size(); ++i) {
            DirNode* n = order[i];
            SCOPED_TRACE(name(n) + " flags " + std::to_string(flags));
            EXPECT_EQ(nextNode(n, 0), i + 1 < order.size() ? order[i + 1] : n);
            EXPECT_EQ(prevNode(n), i > 0 ? order[i - 1] : n);
            EXPECT_EQ(prevNode(n), refPrev(n, flags));
            if (!n->down()) {
                EXPECT_EQ(goDown(n, flags, bottom), refWalk(n, flags, true));
            }
            // Going up from d/d1/w at depth 3, for example, must pass over the hidden c/c1/z and
            // reach a/a1/y.
            if (!n->up()) {
                EXPECT_EQ(goUp(n, flags), refWalk(n, flags, false));
            }
        }
    }
}

TEST(Navigate, FoldingCommands)
{
    auto root = treeOf({"a/a1/x", "a/a2", "b/b1", "c"});
    int32_t bottom = bottomOf(root.get());
    DirNode* a = at(root.get(), "a");
    DirNode* a1 = at(root.get(), "a/a1");
    DirNode* b = at(root.get(), "b");
    DirNode* c = at(root.get(), "c");
    // Fold marks of a, a1 and b in that order: "+.+" means a and b are folded and a1 is not.
    auto folds = [&] {
        std::string s;
        for (DirNode* n : {a, a1, b})
            s += n->fold() ? '+' : '.';
        return s;
    };

    setFold(c, true, 0, bottom); // no subdirs: nothing at all
    EXPECT_FALSE(c->fold());
    setFold(a, false, 0, bottom); // not folded: nothing visible
    EXPECT_EQ(folds(), "...");
    EXPECT_EQ(bottom, 3);

    foldCurrentLevel(root.get(), 0, bottom); // at the root of the view: nothing
    EXPECT_EQ(folds(), "...");
    foldCurrentLevel(c, 0, bottom); // c and its siblings with subdirs
    EXPECT_EQ(folds(), "+.+");
    EXPECT_EQ(bottom, 2);
    foldSubdirLevel(a, 0, bottom); // a is folded: nothing
    EXPECT_EQ(folds(), "+.+");

    // Works on the whole view whatever node is passed: c has no subdirectories, yet a and b open.
    unfoldAll(c, 0, bottom);
    EXPECT_EQ(folds(), "...");
    EXPECT_EQ(bottom, 3);
    foldSubdirLevel(a, 0, bottom);
    EXPECT_EQ(folds(), ".+.");

    // w on a first-level directory: all first-level directories with subdirs and everything below them.
    unfoldAll(c, 0, bottom);
    // The target is b's parent, and setFoldBelow leaves the target itself open, so the lines of a,
    // b and c remain and bottom is 2.
    EXPECT_EQ(foldBelowTarget(b), root.get());
    setFoldBelow(foldBelowTarget(b), true, 0, bottom);
    EXPECT_EQ(folds(), "+++");
    EXPECT_FALSE(root->fold());
    EXPECT_EQ(bottom, 2);
    setFoldBelow(foldBelowTarget(b), false, 0, bottom);
    EXPECT_EQ(folds(), "...");

    // r unfolds inside folded subtrees too.
    a1->setFold(true);
    setFold(a, true, 0, bottom);
    // The mark on a1 is hidden inside the folded a at this point and has to be cleared all the
    // same.
    unfoldAll(b, 0, bottom);
    EXPECT_EQ(folds(), "...");
    EXPECT_EQ(bottom, 3);
}

TEST(Navigate, ZoomInAndOut)
{
    auto root = sample();
    auto stack = newZoomStack();
    int32_t bottom = bottomOf(root.get());
    DirNode* games = at(root.get(), "c:/games");
    DirNode* doom = at(root.get(), "c:/games/doom");

    zoomIn(stack.get(), root.get(), 0, bottom); // the root of the view: nothing
    EXPECT_EQ(stack->size(), 0u);
    zoomOut(stack.get(), games, 0, bottom); // empty stack: nothing
    EXPECT_EQ(dirnodeRoot(games), root.get());

    zoomIn(stack.get(), games, 0, bottom);
    EXPECT_EQ(dirnodeRoot(doom), games);
    // As root of the view, games moves to column 0. Its label takes seven cells and the connector
    // three, so doom is at 10. The lines of doom and quake make bottom 1.
    EXPECT_EQ(games->x(), 0);
    EXPECT_EQ(doom->x(), 10);
    EXPECT_EQ(bottom, 1);
    // The prefix leads to the zoomed node and getNodePath starts below it, so the two joined give
    // the full path of doom.
    EXPECT_EQ(getZoomPrefix(stack.get()), "/c:/games");
    EXPECT_EQ(getNodePath(doom), "/doom");
    // Inside the zoom the view ends at games: no move leaves it.
    EXPECT_EQ(goLeft(games, 0, bottom), games);
    EXPECT_EQ(goDown(at(root.get(), "c:/games/quake"), 0, bottom), at(root.get(), "c:/games/quake"));

    zoomIn(stack.get(), doom, 0, bottom);
    EXPECT_EQ(getZoomPrefix(stack.get()), "/c:/games//doom");
    zoomOut(stack.get(), doom, 0, bottom);
    EXPECT_EQ(dirnodeRoot(doom), games);

    setFold(games, true, 0, bottom); // folds made inside a zoom stay
    zoomOut(stack.get(), games, 0, bottom);
    EXPECT_EQ(dirnodeRoot(games), root.get());
    EXPECT_EQ(stack->size(), 0u);
    EXPECT_EQ(getZoomPrefix(stack.get()), "");
    // The fold has removed quake's line, hence 2 and not 3. Column 13 is the place of games in the
    // whole tree: 3 cells for the root, 3 of connector, 4 for c: and 3 of connector.
    EXPECT_EQ(bottom, 2);
    EXPECT_EQ(games->x(), 13);
    EXPECT_EQ(games->up(), nullptr);
    EXPECT_EQ(games->down(), at(root.get(), "c:/tmp"));
    EXPECT_EQ(goDown(games, 0, bottom), at(root.get(), "c:/tmp"));
}

} // namespace

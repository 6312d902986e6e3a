#include "browser/layout.h"

#include "driver/settings.h"

#include "support/trees.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

DirNode* at(DirNode* root, const char* path)
{
    DirNode* n = locatePath(path, root);
    EXPECT_EQ(getNodePath(n), std::string("/") + path);
    return n;
}

std::string ascii(const std::string& line)
{
    std::string out = line;
    for (char& c : out)
        c = asciiCell(c);
    return out;
}

// Every line of the view as the dump shows it, built as the screen builds it: from the last node of
// each line, with an optional current node.
std::vector<std::string> render(DirNode* root, int flags, const DirNode* current = nullptr)
{
    layoutTree(root, flags);
    std::vector<std::string> out;
    TreeLineBuilder builder;
    for (int32_t y = 0; y <= lastNode(root)->y(); ++y)
        out.push_back(ascii(*builder.build(lastNodeOnLine(root, y, flags), y, current, flags)));
    return out;
}

using Lines = std::vector<std::string>;

TEST(Layout, WideAndCompactPositions)
{
    auto root = sample();
    struct Case
    {
        int flags;
        const char* path;
        int32_t x, y;
    } cases[] = {
        {0, "c:", 6, 0},
        {0, "c:/games", 13, 0},
        {0, "c:/games/doom", 23, 0},
        {0, "c:/games/quake", 23, 1},
        {0, "c:/tmp", 13, 2},
        {0, "d:", 6, 3},
        {0, "d:/data", 13, 3},
        {BROWSER_COMPACT, "c:", 4, 1},
        {BROWSER_COMPACT, "c:/games", 8, 2},
        {BROWSER_COMPACT, "c:/games/doom", 12, 3},
        {BROWSER_COMPACT, "c:/games/quake", 12, 4},
        {BROWSER_COMPACT, "c:/tmp", 8, 5},
        {BROWSER_COMPACT, "d:", 4, 6},
        {BROWSER_COMPACT, "d:/data", 8, 7},
        // Two-column line drawing moves every level three columns further right, but not in ASCII.
        {BROWSER_CJK, "c:/games", 19, 0},
        {BROWSER_CJK, "c:/games/doom", 32, 0},
        {BROWSER_CJK | BROWSER_COMPACT, "c:/games", 14, 2},
        {BROWSER_CJK | BROWSER_ASCII, "c:/games", 13, 0},
        {BROWSER_CJK | BROWSER_ASCII | BROWSER_COMPACT, "c:/games", 8, 2},
    };
    for (const auto& c : cases) {
        layoutTree(root.get(), c.flags);
        const DirNode* n = at(root.get(), c.path);
        EXPECT_EQ(n->x(), c.x) << c.path << " flags " << c.flags;
        EXPECT_EQ(n->y(), c.y) << c.path << " flags " << c.flags;
    }
}

TEST(Layout, SampleTreeLines)
{
    auto root = sample();
    EXPECT_EQ(render(root.get(), 0), (Lines{
                                         " / -+- c: -+- games -+- doom ",
                                         "    |      |         `- quake ",
                                         "    |      `- tmp ",
                                         "    `- d: --- data ",
                                     }));
    EXPECT_EQ(render(root.get(), BROWSER_COMPACT), (Lines{
                                                       " / ",
                                                       " |-- c: ",
                                                       " |   |-- games ",
                                                       " |   |   |-- doom ",
                                                       " |   |   `-- quake ",
                                                       " |   `-- tmp ",
                                                       " `-- d: ",
                                                       "     `-- data ",
                                                   }));
    // The raw cells, as the screen receives them: blanks of line-drawing width are their own code.
    layoutTree(root.get(), 0);
    TreeLineBuilder builder;
    EXPECT_EQ(*builder.build(at(root.get(), "d:/data"), 3, nullptr, 0),
              std::string("   \x08\x04\x01 d: \x01\x01\x01 data "));
    EXPECT_EQ(builder.build(nullptr, 0, nullptr, 0), nullptr);
}

TEST(Layout, EverySegmentOfAWideLine)
{
    // a: two subdirs, the second with a subtree of two lines; b: one subdir spanning two lines;
    // c and d: a middle and a last sibling below the root.
    auto root = treeOf({"a/a1", "a/a2/x", "a/a2/y", "b/only/p", "b/only/q", "c", "d"});
    EXPECT_EQ(render(root.get(), 0), (Lines{
                                         " / -+- a -+- a1 ",
                                         "    |     `- a2 -+- x ",
                                         "    |            `- y ",
                                         "    |- b --- only -+- p ",
                                         "    |              `- q ",
                                         "    |- c ",
                                         "    `- d ",
                                     }));
    // The same tree with two levels of the first family hidden under markers, and a current node.
    root->child(0)->setFold(true);
    DirNode* only = at(root.get(), "b/only");
    only->setFold(true);
    EXPECT_EQ(render(root.get(), 0, only), (Lines{
                                               " / -++ a ",
                                               "    |- b --+<only>",
                                               "    |- c ",
                                               "    `- d ",
                                           }));
}

TEST(Layout, FoldMarkersOnEveryKindOfConnector)
{
    auto root = treeOf({"f/x", "m/x", "l/x", "s/one/x"});
    for (const char* p : {"f", "m", "l", "s/one"})
        at(root.get(), p)->setFold(true);
    EXPECT_EQ(render(root.get(), 0), (Lines{
                                         " / -++ f ",
                                         "    |+ m ",
                                         "    |+ l ",
                                         "    `- s --+ one ",
                                     }));
    EXPECT_EQ(render(root.get(), BROWSER_COMPACT), (Lines{
                                                       " / ",
                                                       " |-+ f ",
                                                       " |-+ m ",
                                                       " |-+ l ",
                                                       " `-- s ",
                                                       "     `-+ one ",
                                                   }));
    // A wide line below the first whose path passes a blank-only segment under a single subdir.
    auto chain = treeOf({"a/b/c", "a/b/d"});
    EXPECT_EQ(render(chain.get(), 0, at(chain.get(), "a/b/d")), (Lines{
                                                                    " / --- a --- b -+- c ",
                                                                    std::string(16, ' ') + "`-<d>",
                                                                }));
}

TEST(Layout, CurrentNodeMarkKeepsTheLineLength)
{
    auto root = sample();
    DirNode* games = at(root.get(), "c:/games");
    Lines plain = render(root.get(), 0);
    Lines marked = render(root.get(), 0, games);
    EXPECT_EQ(marked[0], " / -+- c: -+-<games>-+- doom ");
    EXPECT_EQ(marked[1], plain[1]);
    EXPECT_EQ(render(root.get(), BROWSER_COMPACT, games)[2], " |   |--<games>");
    EXPECT_EQ(render(root.get(), 0, root.get())[0], "<\x2f>-+- c: -+- games -+- doom ");
}

TEST(Layout, RootOnlyTree)
{
    auto root = createRootNode();
    EXPECT_EQ(render(root.get(), 0), (Lines{" / "}));
    EXPECT_EQ(render(root.get(), BROWSER_COMPACT), (Lines{" / "}));
}

// A control byte, DEL included, would be taken for a line cell or reach the terminal.
TEST(Layout, ControlBytesInANameShowAsQuestionMarks)
{
    auto root = treeOf({"a\tb/c\x7f", "d\x1b[2J\x1f"});
    EXPECT_EQ(render(root.get(), 0), (Lines{" / -+- a?b --- c? ", "    `- d?[2J? "}));
    EXPECT_EQ(render(root.get(), BROWSER_COMPACT),
              (Lines{" / ", " |-- a?b ", " |   `-- c? ", " `-- d?[2J? "}));
}

TEST(Layout, OverlongWideLineBecomesAnErrorText)
{
    // The check before each segment: name bytes + line so far + 8 must not pass TREE_LINE_SIZE. A leaf
    // of n bytes leaves n + 2 bytes, so the root's check passes for n = TREE_LINE_SIZE - 11 and fails
    // for one more.
    const std::size_t fits = TREE_LINE_SIZE - 11;
    for (std::size_t n : {fits, fits + 1}) {
        auto root = createRootNode();
        addPathToTree(std::string(n, 'x'), root.get());
        layoutTree(root.get(), 0);
        TreeLineBuilder builder;
        const std::string* line = builder.build(root->child(0), 0, nullptr, 0);
        if (n == fits)
            EXPECT_EQ(line->size(), n + 8);
        else
            EXPECT_EQ(*line, "Qop: error: path too long");
    }
}

TEST(Layout, TheWideLineOfTheLongestPathIsDrawnWhole)
{
    // One-byte names make the widest line a path can have: each takes a blank on either side and a
    // connector of three cells.
    std::string path;
    while (path.size() + 2 <= QOP_MAXPATH - 1)
        path += "/d";
    auto root = createRootNode();
    addPathToTree(path, root.get());
    layoutTree(root.get(), 0);
    TreeLineBuilder builder;
    const std::string* line = builder.build(lastNode(root.get()), 0, nullptr, 0);
    const std::size_t names = path.size() / 2;
    EXPECT_EQ(line->size(), 6 * names + 3) << line->substr(0, 40);
    EXPECT_EQ(ascii(line->substr(line->size() - 12)), "--- d --- d ");
}

TEST(Layout, DeepCompactLinesAreNeverCut)
{
    std::string path;
    for (int i = 0; i < 700; ++i)
        path += "/d";
    auto root = createRootNode();
    addPathToTree(path, root.get());
    layoutTree(root.get(), BROWSER_COMPACT);
    DirNode* deepest = lastNode(root.get());
    EXPECT_EQ(deepest->y(), 700);
    EXPECT_EQ(deepest->x(), 2800);
    TreeLineBuilder builder;
    const std::string* line = builder.build(deepest, deepest->y(), nullptr, BROWSER_COMPACT);
    EXPECT_EQ(line->size(), 4u * 700 + 3);
    EXPECT_EQ(ascii(line->substr(line->size() - 7)), " `-- d ");
}

TEST(Layout, LineQueries)
{
    auto root = sample();
    layoutTree(root.get(), 0);
    DirNode* c = at(root.get(), "c:");
    struct Case
    {
        int32_t line;
        const char* first;
        const char* last;
    } wide[] = {{0, "", "c:/games/doom"},
                {1, "c:/games/quake", "c:/games/quake"},
                {2, "c:/tmp", "c:/tmp"},
                {3, "d:", "d:/data"}};
    for (const auto& w : wide) {
        EXPECT_EQ(firstNodeOnLine(c, w.line), locatePath(w.first, root.get())) << w.line;
        EXPECT_EQ(lastNodeOnLine(c, w.line, 0), locatePath(w.last, root.get())) << w.line;
    }
    EXPECT_EQ(firstNodeOnLine(c, 4), nullptr);
    EXPECT_EQ(firstNodeOnLine(c, -1), nullptr);
    EXPECT_EQ(lastNodeOnLine(c, 4, 0), nullptr);
    EXPECT_EQ(endOfLine(c, 0), at(root.get(), "c:/games/doom"));
    EXPECT_EQ(endOfLine(c, BROWSER_COMPACT), c);
    EXPECT_EQ(lastNode(c), at(root.get(), "d:/data"));

    layoutTree(root.get(), BROWSER_COMPACT);
    EXPECT_EQ(firstNodeOnLine(c, 4), at(root.get(), "c:/games/quake"));
    EXPECT_EQ(lastNodeOnLine(c, 6, BROWSER_COMPACT), at(root.get(), "d:"));

    // A folded node ends its line and its hidden subtree is never reached.
    at(root.get(), "d:")->setFold(true);
    layoutTree(root.get(), 0);
    EXPECT_EQ(lastNode(root.get()), at(root.get(), "d:"));
    EXPECT_EQ(lastNodeOnLine(root.get(), 3, 0), at(root.get(), "d:"));
    EXPECT_EQ(firstVisibleChild(at(root.get(), "d:")), nullptr);
}

TEST(Layout, QueriesInADetachedViewAndAWideFamily)
{
    auto root = createRootNode();
    for (int i = 0; i < 100; ++i)
        addPathToTree("big/" + std::to_string(1000 + i) + (i % 10 == 0 ? "/sub/x" : ""), root.get());
    addPathToTree("big/1000/sub/y", root.get());
    DirNode* big = root->child(0);
    // Zoomed into big: it is the root of every query.
    big->setParent(nullptr);
    big->setX(0);
    big->setY(0);
    for (int flags : {0, static_cast<int>(BROWSER_COMPACT)}) {
        layoutTree(big, flags);
        int32_t bottom = lastNode(big)->y();
        int32_t y = 0;
        // Walking every line from its first node in display order visits the whole view.
        for (; y <= bottom; ++y) {
            DirNode* first = firstNodeOnLine(big, y);
            ASSERT_NE(first, nullptr) << y;
            EXPECT_EQ(first->y(), y);
            if (flags == BROWSER_COMPACT) {
                EXPECT_EQ(first, lastNodeOnLine(big, y, flags));
            }
        }
        EXPECT_EQ(firstNodeOnLine(big, bottom + 1), nullptr);
        EXPECT_EQ(lastNode(big)->name(), "1099");
    }
    EXPECT_EQ(dirnodeRoot(lastNode(big)), big);
}

class TreeUtf8Locale : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!std::setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(TreeUtf8Locale, ConnectorsStayAlignedUnderWideNames)
{
    // 日本 takes four columns in six bytes: the pads under it are four blanks.
    auto root = treeOf({"\xe6\x97\xa5\xe6\x9c\xac/x", "\xe6\x97\xa5\xe6\x9c\xac/y"});
    Lines lines = render(root.get(), 0);
    EXPECT_EQ(at(root.get(), "\xe6\x97\xa5\xe6\x9c\xac/x")->x(), 15);
    EXPECT_EQ(lines, (Lines{" / --- \xe6\x97\xa5\xe6\x9c\xac -+- x ", std::string(13, ' ') + "`- y "}));
}

TEST(Dump, PrintsOneLinePerLeafOrPerNode)
{
    auto root = sample();
    layoutTree(root.get(), 0);
    testing::internal::CaptureStdout();
    dumpTree(root.get(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " / -+- c: -+- games -+- doom \n"
                                                      "    |      |         `- quake \n"
                                                      "    |      `- tmp \n"
                                                      "    `- d: --- data \n");
    // The dump is ASCII whatever the drawing flags say, and the two-column shape keeps single blanks.
    layoutTree(root.get(), BROWSER_COMPACT | BROWSER_CJK);
    testing::internal::CaptureStdout();
    dumpTree(root->child(1), BROWSER_COMPACT | BROWSER_CJK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " `-- d: \n     `-- data \n");
}

} // namespace

#include "browser/tree.h"

#include "browser/flags.h"
#include "browser/layout.h"
#include "sys/path.h"
#include "treefile/listfile.h"

#include "support/sandbox.h"
#include "support/trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace {

// A file of the sandbox with that content; its path.
std::string written(const Sandbox& box, const std::string& name, const std::string& content)
{
    Sandbox::write(box.path(name), content);
    return box.path(name);
}

// The names of a node's subdirs, in order.
std::vector<std::string> names(const DirNode* node)
{
    std::vector<std::string> out;
    for (const DirNode* child : node->children())
        out.emplace_back(child->name());
    return out;
}

// The tree as one line per node, indented by depth: compares whole trees at once.
void outline(const DirNode* node, int depth, std::string& out)
{
    out += std::string(static_cast<std::size_t>(depth), ' ') + std::string(node->name()) + "\n";
    for (const DirNode* child : node->children())
        outline(child, depth + 1, out);
}
std::string outline(const DirNode* root)
{
    std::string out;
    outline(root, 0, out);
    return out;
}

// Parent and sibling links match the arrays, and no two siblings share a name.
void expectInvariants(const DirNode* root)
{
    ASSERT_EQ(root->name(), "/");
    EXPECT_EQ(root->parent(), nullptr);
    EXPECT_EQ(root->up(), nullptr);
    EXPECT_EQ(root->down(), nullptr);
    std::vector<const DirNode*> todo{root};
    while (!todo.empty()) {
        const DirNode* n = todo.back();
        todo.pop_back();
        std::set<std::string> seen;
        std::vector<const DirNode*> kids;
        for (const DirNode* c : n->children())
            kids.push_back(c);
        ASSERT_EQ(kids.size(), n->size());
        for (std::size_t i = 0; i < kids.size(); ++i) {
            const DirNode* c = kids[i];
            ASSERT_EQ(c->parent(), n) << c->name();
            EXPECT_EQ(c->child(0), c->firstChild());
            EXPECT_EQ(n->child(i), c) << c->name();
            EXPECT_EQ(c->up(), i == 0 ? nullptr : kids[i - 1]) << c->name();
            EXPECT_EQ(c->down(), i + 1 == kids.size() ? nullptr : kids[i + 1]) << c->name();
            EXPECT_TRUE(seen.insert(std::string(c->name())).second) << "duplicate " << c->name();
            todo.push_back(c);
        }
        EXPECT_EQ(n->lastChild(), kids.empty() ? nullptr : kids.back());
    }
}

TEST(TreeBuild, FromFilesMergesAndKeepsFirstOccurrenceOrder)
{
    Sandbox tmp;
    std::string main =
        written(tmp, "main.qop", "/c:/games/doom\r\n\n/\n/c:/a//b/\n/c:/Dir\n/c:/dir\n/c:/games/quake\n");
    std::string extra = written(tmp, "extra.qop", "/c:/games/doom\n/c:/a/b\n/d:/data\n");
    auto root = createRootNode();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(buildTreeFromFile(main, root.get(), false), 0u);
    EXPECT_EQ(buildTreeFromFile(extra, root.get(), true), 0u);
    EXPECT_EQ(buildTreeFromFile(tmp.path("missing.qop"), root.get(), true), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expectInvariants(root.get());
    EXPECT_EQ(outline(root.get()),
              "/\n c:\n  games\n   doom\n   quake\n  a\n   b\n  Dir\n  dir\n d:\n  data\n");
}

// A line is a C string, as the search reads it: a NUL ends it, whatever normalising makes of it.
TEST(TreeBuild, LineEndsAtNul)
{
    Sandbox tmp;
    using namespace std::string_literals;
    auto root = createRootNode();
    buildTreeFromFile(written(tmp, "nul.qop", "/.\0x\n/a/b\0/c\n/d\0\n\0/e\n"s), root.get(), false);
    expectInvariants(root.get());
    EXPECT_EQ(outline(root.get()), "/\n a\n  b\n d\n");
}

// Only a relative tree file lists paths below a directory. Elsewhere a line that does not begin with '/'
// names no directory: it is left out, and the number of the first such line comes back for the report.
TEST(TreeBuild, LinesThatAreNoAbsolutePathAreLeftOutAndTheFirstIsNumbered)
{
    Sandbox tmp;
    using namespace std::string_literals;
    const std::string file = written(tmp, "t.qop", "\xEF\xBB\xBF/a\n\n\0x\nc:/b\r\n/d\nsub/e\n"s);
    auto root = createRootNode();
    EXPECT_EQ(buildTreeFromFile(file, root.get(), false), 4u);
    EXPECT_EQ(outline(root.get()), "/\n a\n d\n");
    EXPECT_EQ(firstNotAbsoluteLine(file), 4u);
    // Below a base every line is a path, and none is left out.
    auto below = createRootNode();
    EXPECT_EQ(buildTreeFromFile(file, below.get(), false, "/r"), 0u);
    EXPECT_EQ(outline(below.get()), "/\n r\n  a\n  c:\n   b\n  d\n  sub\n   e\n");
}

TEST(TreeBuild, MissingFileIsReportedUnlessQuiet)
{
    Sandbox tmp;
    auto root = createRootNode();
    testing::internal::CaptureStderr();
    buildTreeFromFile(tmp.path("missing.qop"), root.get(), false);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Qop: error: Unable to read file " + tmp.path("missing.qop") + ": ", 0), 0u) << err;
    EXPECT_EQ(root->size(), 0u);
}

TEST(TreeBuild, SortOrderIsByteWise)
{
    auto root = treeOf({"alpha beta", "alpha", "Zeta", "\xe9t\xe9", "a b/x", "a/y", "c:/Dir", "c:/dir"});
    sortTree(root.get());
    expectInvariants(root.get());
    EXPECT_EQ(names(root.get()),
              (std::vector<std::string>{"Zeta", "a", "a b", "alpha", "alpha beta", "c:", "\xe9t\xe9"}));
    EXPECT_EQ(names(root->child(5)), (std::vector<std::string>{"Dir", "dir"}));
}

TEST(TreeBuild, FromListFollowsTheSortedListWithoutSortingSiblings)
{
    PathList list;
    for (const char* p : {"c:/a/y", "c:/zz", "c:/a b/x"})
        list.add(p);
    auto root = createRootNode();
    buildTreeFromList(list, root.get());
    expectInvariants(root.get());
    // A blank sorts before '/', so "c:/a b/x" comes first and its "a b" before "a".
    EXPECT_EQ(outline(root.get()), "/\n c:\n  a b\n   x\n  a\n   y\n  zz\n");
}

TEST(TreeBuild, FromMatchesEqualsFromTheSameNames)
{
    const char* paths[] = {"c:/zz", "c:/a b/x", "c:/a/y", "c:/a", "c:/a/y", "/d/e", "c:/a b"};
    PathList names;
    MatchList matches;
    for (const char* p : paths) {
        names.add(p);
        matches.add(p);
    }
    auto fromNames = createRootNode();
    buildTreeFromList(names, fromNames.get());
    auto fromMatches = createRootNode();
    buildTreeFromList(matches, fromMatches.get());
    expectInvariants(fromMatches.get());
    EXPECT_EQ(outline(fromMatches.get()), outline(fromNames.get()));
    // "/d/e" sorts before "c:", and "c:/a" before "c:/a b".
    EXPECT_EQ(outline(fromMatches.get()), "/\n d\n  e\n c:\n  a\n   y\n  a b\n   x\n  zz\n");
}

// The bulk builders take shortcuts (the chain of the previous path, a hash index of big families);
// whatever the order of the paths, they must give the tree that inserting path by path gives.
TEST(TreeBuild, BulkBuildEqualsPathByPathInsertion)
{
    std::mt19937 rng(7);
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        std::string p = (rng() % 2) ? "/c:" : "/d:";
        int depth = 1 + static_cast<int>(rng() % 4);
        for (int d = 0; d < depth; ++d)
            p += "/" + std::string(1, static_cast<char>('a' + rng() % (d == 0 ? 40 : 3))) +
                 std::to_string(rng() % (d == 0 ? 30 : 2));
        lines.push_back(p);
    }
    // Runs of a path followed by its descendants, as scans write them, then duplicates and a shuffle.
    std::vector<std::string> all = lines;
    std::shuffle(lines.begin(), lines.end(), rng);
    all.insert(all.end(), lines.begin(), lines.end());

    // Two files, so that the second build meets big families that the first one made.
    std::string first, second;
    for (std::size_t i = 0; i < all.size(); ++i)
        (i < all.size() / 3 ? first : second) += all[i] + "/\n";
    Sandbox tmp;
    const std::string files[] = {written(tmp, "1.qop", first), written(tmp, "2.qop", second)};
    auto fast = createRootNode();
    buildTreeFromFile(files[0], fast.get(), false);
    buildTreeFromFile(files[1], fast.get(), false);

    auto slow = createRootNode();
    for (const auto& l : all) {
        std::string p = l;
        normalisePath(p);
        addPathToTree(p, slow.get());
    }
    expectInvariants(fast.get());
    EXPECT_EQ(outline(fast.get()), outline(slow.get()));

    // Read and sorted in one call, as the browser does it: the sort alone puts the nodes that the
    // reading found no family for into theirs.
    auto sorted = createRootNode();
    buildSortedTree({{files[0], false, {}}, {files[1], false, {}}}, sorted.get());
    sortTree(slow.get());
    expectInvariants(sorted.get());
    EXPECT_EQ(outline(sorted.get()), outline(slow.get()));
}

// Families that a build makes without the child table (new nodes on the chain of paths) must still be
// found by name: when the chain comes back to a subdir it left, when a later file or a single path
// looks into them, and when a path is located in them.
TEST(TreeBuild, FamiliesMadeAlongTheChainAreFoundAgain)
{
    struct Case
    {
        std::vector<std::string> first, second;
    } cases[] = {
        // Back to an earlier subdir of a new node, and below it.
        {{"/a", "/a/b", "/a/c", "/a/b", "/a/b/d", "/a/c/e", "/a/b/d/f"}, {}},
        // Duplicate lines and a path that comes back after its parent's run ended.
        {{"/p/q/r", "/p/q/r", "/p/s", "/t", "/p/q/r/u", "/p/s"}, {}},
        // A second file into the families of the first, backwards; more than a set's first size.
        {{"/f/n0", "/f/n1", "/f/n2", "/f/n3", "/f/n4", "/f/n5", "/f/n6", "/f/n7", "/f/n8", "/f/n9", "/f/n10"},
         {"/f/n10/x", "/f/n5", "/f/n5/y", "/f/n0/z", "/f/new", "/f/n10/x/deep"}},
    };
    for (const Case& c : cases) {
        std::string first, second;
        for (const std::string& l : c.first)
            first += l + "\n";
        for (const std::string& l : c.second)
            second += l + "\n";
        Sandbox tmp;
        auto fast = createRootNode();
        buildTreeFromFile(written(tmp, "1.qop", first), fast.get(), false);
        buildTreeFromFile(written(tmp, "2.qop", second), fast.get(), false);
        auto slow = createRootNode();
        for (const auto* lines : {&c.first, &c.second})
            for (const std::string& l : *lines)
                addPathToTree(l, slow.get());
        expectInvariants(fast.get());
        EXPECT_EQ(outline(fast.get()), outline(slow.get())) << first;
        // Every path is found where it was put, before any sorting, and adding it again adds nothing.
        for (const auto* lines : {&c.first, &c.second}) {
            for (const std::string& l : *lines) {
                EXPECT_EQ(getNodePath(locatePath(l, fast.get())), l);
                const std::size_t nodes = fast->tree().nodeCount();
                addPathToTree(l, fast.get());
                EXPECT_EQ(fast->tree().nodeCount(), nodes) << l;
            }
        }
        expectInvariants(fast.get());
    }
}

TEST(TreeBuild, BigFamiliesAreFoundAgainByName)
{
    // Families around the size from which the bulk builder looks children up by hash, and around the
    // sizes at which its table grows. The second file names every child again, backwards and each with a
    // subdirectory, so that every one of them must be found among its siblings.
    for (int size : {31, 32, 33, 48, 49, 96, 97, 1000}) {
        std::string first, second;
        for (int i = 0; i < size; ++i)
            first += "/c:/f/n" + std::to_string(i) + "\n";
        for (int i = size - 1; i >= 0; --i)
            second += "/c:/f/n" + std::to_string(i) + "/x\n";
        Sandbox tmp;
        auto fast = createRootNode();
        buildTreeFromFile(written(tmp, "1.qop", first), fast.get(), false);
        buildTreeFromFile(written(tmp, "2.qop", second), fast.get(), false);
        DirNode* family = locatePath("c:/f", fast.get());
        ASSERT_EQ(getNodePath(family), "/c:/f");
        ASSERT_EQ(family->size(), static_cast<uint32_t>(size));
        for (int i = 0; i < size; ++i) {
            const DirNode* child = family->child(static_cast<std::size_t>(i));
            EXPECT_EQ(child->name(), "n" + std::to_string(i)) << size;
            EXPECT_EQ(names(child), std::vector<std::string>{"x"}) << size << " " << child->name();
        }
        expectInvariants(fast.get());
    }
}

// The lines of a scanned disk, depth first: every project directory holds the same few names, leaves
// repeat across directories, a flat directory has names of its own, and some names are UTF-8 or differ
// only in case.
std::vector<std::string> scanLines(int projects, int dirs, int leaves, int flat)
{
    const char* kinds[] = {"src", "lib", "caf\xc3\xa9", "Src", "\xe6\x97\xa5\xe6\x9c\xac"};
    std::vector<std::string> lines;
    for (int p = 0; p < projects; ++p) {
        const std::string project = "/home/user/project " + std::to_string(p);
        lines.push_back(project);
        for (int d = 0; d < dirs; ++d) {
            const std::string dir = project + "/" + kinds[d % 5] + "-" + std::to_string(d);
            lines.push_back(dir);
            for (int l = 0; l < leaves; ++l)
                lines.push_back(dir + "/leaf" + std::to_string(l));
        }
    }
    for (int f = 0; f < flat; ++f)
        lines.push_back("/flat/entry " + std::to_string(f));
    return lines;
}

// Lines in no useful order take the slow paths of the builder (no shared chain, families grown out of
// order and sorted afterwards); the tree and its dumps must not depend on the order.
TEST(TreeBuild, ShuffledLinesGiveTheDumpsOfOrderedOnes)
{
    // More directories than one block of the arena holds: putting the nodes in order moves them
    // between blocks as well as within them.
    constexpr int LEAVES = 200;
    std::vector<std::string> ordered = scanLines(12, 30, LEAVES, 2000);
    std::vector<std::string> shuffled = ordered;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    auto join = [](const std::vector<std::string>& lines) {
        std::string out;
        for (const std::string& l : lines)
            out += l + "\n";
        return out;
    };
    Sandbox tmp;
    const std::string files[] = {written(tmp, "ordered.qop", join(ordered)),
                                 written(tmp, "shuffled.qop", join(shuffled))};
    for (int flags : {0, int{BROWSER_COMPACT}}) {
        std::string dumps[2];
        for (int k = 0; k < 2; ++k) {
            // The ordered file read, then sorted; the shuffled one read and sorted in one call, as the
            // browser does it.
            auto root = createRootNode();
            if (k == 0) {
                buildTreeFromFile(files[k], root.get(), false);
                sortTree(root.get());
            } else {
                buildSortedTree({{files[k], false, {}}}, root.get());
            }
            expectInvariants(root.get());
            layoutTree(root.get(), flags);
            testing::internal::CaptureStdout();
            dumpTree(root.get(), flags);
            dumps[k] = testing::internal::GetCapturedStdout();
        }
        // Wide: one line per leaf; compact: one per directory, home, user and flat included, and the root.
        const auto lines = static_cast<std::size_t>(std::count(dumps[0].begin(), dumps[0].end(), '\n'));
        EXPECT_EQ(lines, flags ? ordered.size() + 4 : 12 * 30 * LEAVES + 2000u);
        EXPECT_TRUE(dumps[0] == dumps[1]) << "flags " << flags;
    }
}

// What a directory costs: its node, its share of the names (each stored once) and of the child table.
TEST(TreeMemory, ADirectoryTakesAtMost48Bytes)
{
    static_assert(sizeof(DirNode) <= 32);
    auto root = createRootNode();
    for (const std::string& line : scanLines(100, 40, 50, 20000))
        addPathToTree(line, root.get());
    const DirTree& tree = root->tree();
    ASSERT_EQ(tree.nodeCount(), 100u * 40 * 51 + 100 + 20000 + 4);
    const double perDirectory = static_cast<double>(tree.bytesUsed()) / static_cast<double>(tree.nodeCount());
    EXPECT_LE(perDirectory, 48.0);
    EXPECT_GE(perDirectory, 32.0);
}

TEST(TreeQuery, LocatePathGivesTheDeepestExistingNode)
{
    auto root = treeOf({"c:/games/doom", "c:/games/quake", "d:/data"});
    DirNode* games = root->child(0)->child(0);
    DirNode* doom = games->child(0);
    struct Case
    {
        const char* path;
        const DirNode* expected;
    } cases[] = {
        {"c:/games/doom", doom},  {"/c:/games/doom/", doom}, {"c:/games/nothere", games},
        {"d:/x", root->child(1)}, {"e:/x", root.get()},      {"", root.get()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locatePath(c.path, doom), c.expected) << c.path;
    EXPECT_EQ(locatePath("c:", nullptr), nullptr);
}

TEST(TreeQuery, NodePathRunsFromBelowTheTopNode)
{
    auto root = treeOf({"c:/games/doom"});
    DirNode* c = root->child(0);
    DirNode* games = c->child(0);
    EXPECT_EQ(getNodePath(root.get()), "/");
    EXPECT_EQ(getNodePath(nullptr), "/");
    EXPECT_EQ(getNodePath(c), "/c:");
    EXPECT_EQ(getNodePath(games->child(0)), "/c:/games/doom");
    // A detached node (a zoomed view) is the top: its children's paths start below it.
    games->setParent(nullptr);
    EXPECT_EQ(getNodePath(games), "/");
    EXPECT_EQ(getNodePath(games->child(0)), "/doom");
    EXPECT_EQ(dirnodeRoot(games->child(0)), games);
}

TEST(TreeQuery, NullNodes)
{
    EXPECT_FALSE(dirnodeHasSubdirs(nullptr));
    EXPECT_EQ(dirnodeRoot(nullptr), nullptr);
    EXPECT_EQ(findSubdir("a", nullptr), -1);
    addPathToTree("a", nullptr);
    buildTreeFromFile("whatever", nullptr, true);
    sortTree(nullptr);
}

} // namespace

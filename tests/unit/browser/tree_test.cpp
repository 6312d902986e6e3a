#include "browser/tree.h"

#include "treefile/path.h"

#include "support/sandbox.h"
#include "support/trees.h"

#include <gtest/gtest.h>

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
std::vector<std::string> names(const dirnode* node)
{
    std::vector<std::string> out;
    for (const auto& child : node->subdirs)
        out.push_back(child->name);
    return out;
}

// The tree as one line per node, indented by depth: compares whole trees at once.
void outline(const dirnode* node, int depth, std::string& out)
{
    out += std::string(static_cast<std::size_t>(depth), ' ') + node->name + "\n";
    for (const auto& child : node->subdirs)
        outline(child.get(), depth + 1, out);
}
std::string outline(const dirnode* root)
{
    std::string out;
    outline(root, 0, out);
    return out;
}

// Parent and sibling links match the arrays, and no two siblings share a name.
void expectInvariants(const dirnode* root)
{
    ASSERT_EQ(root->name, "/");
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->up, nullptr);
    EXPECT_EQ(root->down, nullptr);
    std::vector<const dirnode*> todo{root};
    while (!todo.empty()) {
        const dirnode* n = todo.back();
        todo.pop_back();
        std::set<std::string> seen;
        for (std::size_t i = 0; i < n->subdirs.size(); ++i) {
            const dirnode* c = n->subdirs[i].get();
            ASSERT_EQ(c->parent, n) << c->name;
            EXPECT_EQ(c->up, i == 0 ? nullptr : n->subdirs[i - 1].get()) << c->name;
            EXPECT_EQ(c->down, i + 1 == n->subdirs.size() ? nullptr : n->subdirs[i + 1].get()) << c->name;
            EXPECT_TRUE(seen.insert(c->name).second) << "duplicate " << c->name;
            todo.push_back(c);
        }
    }
}

TEST(TreeBuild, FromFilesMergesAndKeepsFirstOccurrenceOrder)
{
    Sandbox tmp;
    std::string main =
        written(tmp, "main.qop", "c:/games/doom\r\n\n/\nc:/a//b/\nc:/Dir\nc:/dir\nc:/games/quake\n");
    std::string extra = written(tmp, "extra.qop", "c:/games/doom\nc:/a/b\nd:/data\n");
    auto root = createRootNode();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    buildTreeFromFile(main, root.get(), false);
    buildTreeFromFile(extra, root.get(), true);
    buildTreeFromFile(tmp.path("missing.qop"), root.get(), true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expectInvariants(root.get());
    EXPECT_EQ(outline(root.get()),
              "/\n c:\n  games\n   doom\n   quake\n  a\n   b\n  Dir\n  dir\n d:\n  data\n");
}

TEST(TreeBuild, MissingFileIsReportedUnlessQuiet)
{
    Sandbox tmp;
    auto root = createRootNode();
    testing::internal::CaptureStderr();
    buildTreeFromFile(tmp.path("missing.qop"), root.get(), false);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Qop: error: Unable to read file " + tmp.path("missing.qop") + ": ", 0), 0u) << err;
    EXPECT_TRUE(isEmptyDirnode(root.get()));
}

TEST(TreeBuild, SortOrderIsByteWise)
{
    auto root = treeOf({"alpha beta", "alpha", "Zeta", "\xe9t\xe9", "a b/x", "a/y", "c:/Dir", "c:/dir"});
    sortTree(root.get());
    expectInvariants(root.get());
    EXPECT_EQ(names(root.get()),
              (std::vector<std::string>{"Zeta", "a", "a b", "alpha", "alpha beta", "c:", "\xe9t\xe9"}));
    EXPECT_EQ(names(root->subdirs[5].get()), (std::vector<std::string>{"Dir", "dir"}));
}

TEST(TreeBuild, FromListFollowsTheSortedListWithoutSortingSiblings)
{
    nameset list;
    for (const char* p : {"c:/a/y", "c:/zz", "c:/a b/x"})
        addToNamesetArray(p, list);
    auto root = createRootNode();
    buildTreeFromList(list, root.get());
    expectInvariants(root.get());
    // A blank sorts before '/', so "c:/a b/x" comes first and its "a b" before "a".
    EXPECT_EQ(outline(root.get()), "/\n c:\n  a b\n   x\n  a\n   y\n  zz\n");
}

// The bulk builders take shortcuts (the chain of the previous path, a hash index of big families);
// whatever the order of the paths, they must give the tree that inserting path by path gives.
TEST(TreeBuild, BulkBuildEqualsPathByPathInsertion)
{
    std::mt19937 rng(7);
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        std::string p = (rng() % 2) ? "c:" : "d:";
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
    auto fast = createRootNode();
    buildTreeFromFile(written(tmp, "1.qop", first), fast.get(), false);
    buildTreeFromFile(written(tmp, "2.qop", second), fast.get(), false);

    auto slow = createRootNode();
    for (const auto& l : all) {
        std::string p = l;
        qop_fixpath(p);
        addPathToTree(p, slow.get());
    }
    expectInvariants(fast.get());
    EXPECT_EQ(outline(fast.get()), outline(slow.get()));
}

TEST(TreeBuild, BigFamiliesAreFoundAgainByName)
{
    // Families around the size from which the bulk builder looks children up by hash, and around the
    // sizes at which its table grows. The second file names every child again, backwards and each with a
    // subdirectory, so that every one of them must be found among its siblings.
    for (int size : {31, 32, 33, 48, 49, 96, 97, 1000}) {
        std::string first, second;
        for (int i = 0; i < size; ++i)
            first += "c:/f/n" + std::to_string(i) + "\n";
        for (int i = size - 1; i >= 0; --i)
            second += "c:/f/n" + std::to_string(i) + "/x\n";
        Sandbox tmp;
        auto fast = createRootNode();
        buildTreeFromFile(written(tmp, "1.qop", first), fast.get(), false);
        buildTreeFromFile(written(tmp, "2.qop", second), fast.get(), false);
        dirnode* family = locatePath("c:/f", fast.get());
        ASSERT_EQ(getNodePath(family), "/c:/f");
        ASSERT_EQ(family->size(), static_cast<uint32_t>(size));
        for (int i = 0; i < size; ++i) {
            const dirnode* child = family->subdirs[static_cast<std::size_t>(i)].get();
            EXPECT_EQ(child->name, "n" + std::to_string(i)) << size;
            EXPECT_EQ(names(child), std::vector<std::string>{"x"}) << size << " " << child->name;
        }
        expectInvariants(fast.get());
    }
}

TEST(TreeQuery, LocatePathGivesTheDeepestExistingNode)
{
    auto root = treeOf({"c:/games/doom", "c:/games/quake", "d:/data"});
    dirnode* games = root->subdirs[0]->subdirs[0].get();
    dirnode* doom = games->subdirs[0].get();
    struct Case
    {
        const char* path;
        const dirnode* expected;
    } cases[] = {
        {"c:/games/doom", doom},          {"/c:/games/doom/", doom}, {"c:/games/nothere", games},
        {"d:/x", root->subdirs[1].get()}, {"e:/x", root.get()},      {"", root.get()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locatePath(c.path, doom), c.expected) << c.path;
    EXPECT_EQ(locatePath("c:", nullptr), nullptr);
}

TEST(TreeQuery, NodePathRunsFromBelowTheTopNode)
{
    auto root = treeOf({"c:/games/doom"});
    dirnode* c = root->subdirs[0].get();
    dirnode* games = c->subdirs[0].get();
    EXPECT_EQ(getNodePath(root.get()), "/");
    EXPECT_EQ(getNodePath(nullptr), "/");
    EXPECT_EQ(getNodePath(c), "/c:");
    EXPECT_EQ(getNodePath(games->subdirs[0].get()), "/c:/games/doom");
    // A detached node (a zoomed view) is the top: its children's paths start below it.
    games->parent = nullptr;
    EXPECT_EQ(getNodePath(games), "/");
    EXPECT_EQ(getNodePath(games->subdirs[0].get()), "/doom");
    EXPECT_EQ(dirnodeRoot(games->subdirs[0].get()), games);
}

TEST(TreeContainer, RemoveMovesLaterElementsAndHandsTheNodeBack)
{
    auto root = treeOf({"a", "b", "c"});
    dirnode* b = root->subdirs[1].get();
    EXPECT_EQ(removeFromDirnode(3, root.get()), nullptr);
    EXPECT_EQ(names(root.get()), (std::vector<std::string>{"a", "b", "c"}));
    std::unique_ptr<dirnode> removed = removeFromDirnode(1, root.get());
    EXPECT_EQ(removed.get(), b);
    EXPECT_EQ(names(root.get()), (std::vector<std::string>{"a", "c"}));
    // Nothing is relinked: the removed node and its former siblings keep their links.
    EXPECT_EQ(b->parent, root.get());
    EXPECT_EQ(b->up, root->subdirs[0].get());
    EXPECT_EQ(b->down, root->subdirs[1].get());
    EXPECT_EQ(root->subdirs[0]->down, b);
}

TEST(TreeContainer, ResizeAndPutAndNullNodes)
{
    auto list = dirnodeNew(nullptr, nullptr, nullptr);
    EXPECT_EQ(list->name, "");
    putElementAtDirnode(dirnodeNew(nullptr, nullptr, nullptr), 2, list.get());
    EXPECT_EQ(getSizeOfDirnode(list.get()), 3u);
    EXPECT_EQ(elementAtDirnode(0, list.get()), nullptr);
    EXPECT_NE(elementAtDirnode(2, list.get()), nullptr);
    EXPECT_EQ(elementAtDirnode(3, list.get()), nullptr);
    setSizeOfDirnode(list.get(), 1);
    EXPECT_EQ(getSizeOfDirnode(list.get()), 1u);
    setSizeOfDirnode(list.get(), 0);
    EXPECT_TRUE(isEmptyDirnode(list.get()));

    EXPECT_EQ(getSizeOfDirnode(nullptr), 0u);
    EXPECT_TRUE(isEmptyDirnode(nullptr));
    EXPECT_FALSE(dirnodeHasParent(nullptr));
    EXPECT_FALSE(dirnodeHasSubdirs(nullptr));
    EXPECT_EQ(dirnodeRoot(nullptr), nullptr);
    EXPECT_EQ(getDirnodeName(nullptr), nullptr);
    EXPECT_EQ(getDirnodeY(nullptr), 0);
    EXPECT_EQ(findSubdir("a", nullptr), -1);
    setDirnodeFold(true, nullptr);
    addToDirnode(dirnodeNew(nullptr, nullptr, nullptr), nullptr);
    buildTreeFromFile("whatever", nullptr, true);
}

} // namespace

/*
 * Runs removeTree on a small real tree and checks what it deletes, what it reports as left and
 * what it prints. The fixture builds the tree, and each test supplies its own list of mount
 * points, so a directory can count as mounted by the list alone or by its device alone. Both ways
 * must end in the same state, which one shared helper checks.
 */
#include "sys/removetree.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <vector>

namespace fs = std::filesystem;

// GoogleTest finds this by argument-dependent lookup, so it has to stay outside the unnamed
// namespace below.
void PrintTo(const LeftDirectory& l, std::ostream* os)
{
    *os << l.path << (l.whole ? " (whole)" : "");
}

namespace {

class RemoveTreeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        top = fs::canonical(sb.top()).string() + "/t";
        Sandbox::write(top + "/a/m/sub/x", "x");
        Sandbox::write(top + "/a/f", "f");
        Sandbox::write(top + "/c/d/f", "f");
    }

    void TearDown() override
    {
        // Runs before the sandbox member is destroyed. The name is empty unless a test really
        // mounted something.
        if (!mounted.empty() && umount2(mounted.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "unmounting " << mounted << ": " << std::strerror(errno);
    }

    // Removes the tree below top with this mount table; what was said goes to err.
    TreeRemoval remove(const std::vector<std::string>& mountPoints, std::string& err) const
    {
        std::optional<DirIdentity> id = identifyDirectory(top);
        EXPECT_TRUE(id);
        testing::internal::CaptureStderr();
        TreeRemoval r = removeTree(top, *id, mountPoints);
        err = testing::internal::GetCapturedStderr();
        return r;
    }

    // a/m, and what was put in it, is still there; the rest is gone.
    void expectOnlyTheMountPointLeft(const TreeRemoval& r, const std::string& err) const
    {
        EXPECT_EQ(err, "Qop: error: " + top + "/a/m is a mount point: left in place.\n");
        EXPECT_TRUE(r.started);
        EXPECT_FALSE(r.emptied);
        // Deepest first: the mount point is left whole, while its parents were entered and stay
        // only because they are not empty.
        const std::vector<LeftDirectory> left = {{top + "/a/m", true}, {top + "/a", false}, {top, false}};
        EXPECT_EQ(r.left, left);
        EXPECT_EQ(Sandbox::read(top + "/a/m/sub/x"), "x");
        EXPECT_FALSE(Sandbox::exists(top + "/a/f"));
        EXPECT_FALSE(Sandbox::exists(top + "/c"));
    }

    Sandbox sb;
    std::string top;
    std::string mounted;
};

TEST_F(RemoveTreeTest, ADirectoryOnAnotherDeviceIsLeftWhenTheMountTableMissesIt)
{
    if (mount("tmpfs", (top + "/a/m").c_str(), "tmpfs", 0, nullptr) != 0)
        GTEST_SKIP() << "mounting is not permitted here: " << std::strerror(errno);
    // Set only once the mount has succeeded, so a skipped test unmounts nothing.
    mounted = top + "/a/m";
    // The new mount hides the file SetUp wrote here, so the helper needs one inside it to read
    // back.
    Sandbox::write(top + "/a/m/sub/x", "x");
    std::string err;
    TreeRemoval r = remove({}, err);
    expectOnlyTheMountPointLeft(r, err);
}

TEST_F(RemoveTreeTest, ADirectoryTheMountTableListsIsLeftOnTheSameDevice)
{
    // An ordinary directory stands in for a bind mount: only the table says otherwise.
    std::string err;
    // Of these only a/m matters: "/" and the sandbox lie above the tree, and a/mm merely begins
    // with the same text.
    TreeRemoval r = remove({"/", top + "/a/m", top + "/a/mm", fs::canonical(sb.top()).string()}, err);
    expectOnlyTheMountPointLeft(r, err);
}

TEST_F(RemoveTreeTest, EverythingGoesWhenNothingIsMountedBelow)
{
    std::string err;
    // A mount point at top itself does not stop the emptying, and top + "x/a/m" lies in a sibling.
    // The directory top stays, emptied, without being listed as left.
    TreeRemoval r = remove({"/", top, top + "x/a/m"}, err);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(r.started && r.emptied);
    EXPECT_TRUE(r.left.empty());
    EXPECT_TRUE(fs::is_empty(top));
}

} // namespace

#include "sys/mounttable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(MountTable, TheFifthFieldWithItsEscapesUndone)
{
    struct
    {
        std::string text;
        std::vector<std::string> points;
    } cases[] = {
        {"22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n", {"/"}},
        {"45 27 0:40 / /tmp/a\\040b rw - tmpfs tmpfs rw\n", {"/tmp/a b"}},
        {"45 27 0:40 / /t/tab\\011nl\\012bs\\134 rw - tmpfs tmpfs rw", {"/t/tab\tnl\nbs\\"}},
        // A bind mount shows the source's path in the fourth field, not the fifth.
        {"46 27 8:1 /src /t/b/bind rw - ext4 /dev/sda1 rw\n47 46 0:41 / /t/b/bind/x rw - tmpfs t rw\n",
         {"/t/b/bind", "/t/b/bind/x"}},
        // A backslash not followed by three octal digits stays as it is; lines cut short give nothing.
        {"1 1 0:1 / /a\\08b rw - x x rw\n1 1 0:1 /\n\n", {"/a\\08b"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> points;
        for (const Mount& mount : mountsIn(c.text))
            points.push_back(mount.point);
        EXPECT_EQ(points, c.points) << c.text;
    }
}

TEST(MountTable, ThisProcessHasARoot)
{
    int err = 0;
    auto mounts = readMountTable(err);
    ASSERT_TRUE(mounts) << err;
    EXPECT_TRUE(std::any_of(mounts->begin(), mounts->end(), [](const Mount& m) { return m.point == "/"; }));
}

} // namespace

#include "sys/dirwalk.h"

#include <gtest/gtest.h>

#include <linux/magic.h>

namespace {

TEST(DirWalk, FileSystemTraitsByType)
{
    struct Case
    {
        unsigned long type;
        bool counts, fills, isVirtual;
    };
    const Case cases[] = {
        {EXT4_SUPER_MAGIC, true, true, false},
        {XFS_SUPER_MAGIC, true, true, false},
        {TMPFS_MAGIC, true, true, false},
        // Directories have a link count of 1 there.
        {BTRFS_SUPER_MAGIC, false, true, false},
        {0x6969 /* nfs */, false, false, false},
        {0x794c7630 /* overlay */, false, false, false},
        {0x65735546 /* fuse */, false, false, false},
        {PROC_SUPER_MAGIC, false, false, true},
        {SYSFS_MAGIC, false, false, true},
        {CGROUP_SUPER_MAGIC, false, false, true},
        {CGROUP2_SUPER_MAGIC, false, false, true},
        {DEVPTS_SUPER_MAGIC, false, false, true},
        {DEBUGFS_MAGIC, false, false, true},
        {TRACEFS_MAGIC, false, false, true},
        {SECURITYFS_MAGIC, false, false, true},
        {PSTOREFS_MAGIC, false, false, true},
        {BPF_FS_MAGIC, false, false, true},
        {0x65735543 /* fusectl */, false, false, true},
        {0x62656570 /* configfs */, false, false, true},
        {0x19800202 /* mqueue */, false, false, true},
        {HUGETLBFS_MAGIC, false, false, true},
        {AUTOFS_SUPER_MAGIC, false, false, true},
        {BINFMTFS_MAGIC, false, false, true},
    };
    for (const Case& c : cases) {
        FileSystemTraits t = fileSystemTraits(c.type);
        EXPECT_EQ(t.countsSubdirectories, c.counts) << std::hex << c.type;
        EXPECT_EQ(t.fillsWholeBlocks, c.fills) << std::hex << c.type;
        EXPECT_EQ(t.isVirtual, c.isVirtual) << std::hex << c.type;
    }
}

TEST(DirWalk, KernelWindowsAreVirtual)
{
    for (const char* path : {"/proc", "/proc/1", "/sys"}) {
        Directory dir = Directory::open(nullptr, path);
        if (!dir.isOpen()) continue;
        FileSystemTraits t;
        ASSERT_TRUE(fileSystemOf(dir, t)) << path;
        EXPECT_TRUE(t.isVirtual) << path;
    }
}

} // namespace

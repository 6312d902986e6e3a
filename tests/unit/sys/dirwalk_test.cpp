/*
 * Checks how a file system is classified, so that a directory walk knows what it may assume about
 * it. The same question is answered from three kinds of input: the type number, the type name, and
 * the text of a mount table, from which the remote mount points are picked. Those tests use
 * literal input and need nothing mounted. The last test opens real directories and goes through
 * fileSystemOf, which fills the same FileSystemTraits as the lookup by number.
 */
#include "sys/dirwalk.h"

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(DirWalk, FileSystemTraitsByType)
{
    struct Case
    {
        // Unsigned because numbers such as 0xff534d42 do not fit a signed 32-bit type and would
        // turn negative there.
        unsigned long type;
        // Virtual and remote exclude each other in this table, and a row with either set has both
        // counts and fills false. Overlay, vfat and iso9660 have all four false: local, but
        // without a promise about link counts or blocks. Where counts holds, a directory normally
        // has 2 links plus one for each subdirectory, so 5 links mean 3 subdirectories.
        bool counts, fills, isVirtual, isRemote;
    };
    const Case cases[] = {
        {EXT4_SUPER_MAGIC, true, true, false, false},
        {XFS_SUPER_MAGIC, true, true, false, false},
        {TMPFS_MAGIC, true, true, false, false},
        // Directories have a link count of 1 there.
        {BTRFS_SUPER_MAGIC, false, true, false, false},
        {0x794c7630 /* overlay */, false, false, false, false},
        {0x4d44 /* vfat */, false, false, false, false},
        {0x9660 /* iso9660 */, false, false, false, false},
        {PROC_SUPER_MAGIC, false, false, true, false},
        {SYSFS_MAGIC, false, false, true, false},
        {CGROUP_SUPER_MAGIC, false, false, true, false},
        {CGROUP2_SUPER_MAGIC, false, false, true, false},
        {DEVPTS_SUPER_MAGIC, false, false, true, false},
        {DEBUGFS_MAGIC, false, false, true, false},
        {TRACEFS_MAGIC, false, false, true, false},
        {SECURITYFS_MAGIC, false, false, true, false},
        {PSTOREFS_MAGIC, false, false, true, false},
        {BPF_FS_MAGIC, false, false, true, false},
        {0x65735543 /* fusectl */, false, false, true, false},
        {0x62656570 /* configfs */, false, false, true, false},
        {0x19800202 /* mqueue */, false, false, true, false},
        {HUGETLBFS_MAGIC, false, false, true, false},
        {AUTOFS_SUPER_MAGIC, false, false, true, false},
        {BINFMTFS_MAGIC, false, false, true, false},
        {0x6e667364 /* nfsd, the server's own window */, false, false, true, false},
        {0x6969 /* nfs */, false, false, false, true},
        {0xff534d42 /* cifs */, false, false, false, true},
        {0xfe534d42 /* smb3 */, false, false, false, true},
        {0x517b /* smbfs */, false, false, false, true},
        {0x65735546 /* fuse: sshfs, glusterfs, ... */, false, false, false, true},
        {0x01021997 /* 9p */, false, false, false, true},
        {0x00c36400 /* ceph */, false, false, false, true},
        {0x5346414f /* openafs */, false, false, false, true},
        {0x6b414653 /* kafs */, false, false, false, true},
        {0x73757245 /* coda */, false, false, false, true},
        {0x564c /* ncpfs */, false, false, false, true},
        {0x0bd00bd0 /* lustre */, false, false, false, true},
        {0x47504653 /* gpfs */, false, false, false, true},
        {0x19830326 /* beegfs */, false, false, false, true},
        {0x20030528 /* orangefs */, false, false, false, true},
        {0x786f4256 /* vboxsf */, false, false, false, true},
    };
    for (const Case& c : cases) {
        FileSystemTraits t = fileSystemTraits(c.type);
        // The message shows the type in hex, to be found in the table above as it is written
        // there.
        EXPECT_EQ(t.countsSubdirectories, c.counts) << std::hex << c.type;
        EXPECT_EQ(t.fillsWholeBlocks, c.fills) << std::hex << c.type;
        EXPECT_EQ(t.isVirtual, c.isVirtual) << std::hex << c.type;
        EXPECT_EQ(t.isRemote, c.isRemote) << std::hex << c.type;
    }
}

// Names are compared whole, with one exception: whatever follows "fuse." counts as remote.
TEST(DirWalk, RemoteFileSystemTypesByName)
{
    for (const char* type :
         {"nfs",        "nfs4",           "cifs",        "smb3",     "smbfs",  "fuse",  "fuseblk",
          "fuse.sshfs", "fuse.glusterfs", "fuse.rclone", "virtiofs", "9p",     "ceph",  "afs",
          "coda",       "ncpfs",          "lustre",      "gpfs",     "beegfs", "pvfs2", "vboxsf"})
        EXPECT_TRUE(isRemoteFileSystemType(type)) << type;
    // Near misses that a plain prefix test would let through: fusectl and fuse_ start with fuse,
    // nfsd and nfs5 with nfs. An empty name is not remote.
    for (const char* type : {"ext4", "xfs", "btrfs", "tmpfs", "overlay", "vfat", "proc", "fusectl", "nfsd",
                             "rpc_pipefs", "autofs", "fuse_", "nfs5", ""})
        EXPECT_FALSE(isRemoteFileSystemType(type)) << type;
}

// The mount point is the fifth field and the type is the first one after the lone dash. Between
// them stand none, one or two optional fields, as in the lines for backslash, /net/home and my
// share, so the type cannot be found by counting from the left.
TEST(DirWalk, RemoteMountPointsFromTheMountTable)
{
    // Blanks, tabs and backslashes are written as three octal digits: \040 is a space, \134 a
    // backslash, \011 a tab. \09 is not octal, so it has to stay as it stands. The line without a
    // dash and the one with nothing after it are passed over, and the last line counts although no
    // newline ends it.
    const char* table = "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                        "40 27 0:45 / /net/home rw,relatime shared:7 - nfs4 srv:/home rw,vers=4.2\n"
                        "41 27 0:46 / /mnt/my\\040share rw,relatime shared:8 master:2 - cifs //srv/share rw\n"
                        "42 27 0:47 / /mnt/back\\134slash\\011tab rw - fuse.sshfs ann@srv: rw\n"
                        "43 27 0:48 /sub /mnt/bound rw - ext4 /dev/vdb rw\n"
                        "44 27 0:49 / /mnt/a\\09b rw - 9p drive rw\n"
                        "45 27 0:50 / /mnt/broken rw\n"
                        "46 27 0:51 / /mnt/dash-only rw - \n"
                        "47 27 0:52 / /mnt/last rw - fuse fuse rw";
    // The paths come unescaped and in the order of the table; ext4 and proc are left out.
    EXPECT_EQ(remoteMountPoints(table),
              (std::vector<std::string>{"/net/home", "/mnt/my share", "/mnt/back\\slash\ttab", "/mnt/a\\09b",
                                        "/mnt/last"}));
    EXPECT_TRUE(remoteMountPoints("").empty());
}

// /proc/1 is included to show that a directory below the mount point is judged like the mount
// point itself.
TEST(DirWalk, KernelWindowsAreVirtual)
{
    for (const char* path : {"/proc", "/proc/1", "/sys"}) {
        Directory dir = Directory::open(nullptr, path);
        // A system may lack one of these or refuse to open it, which says nothing about the
        // traits.
        if (!dir.isOpen()) continue;
        FileSystemTraits t;
        // Has to end the test on failure, since t would not hold an answer to check.
        ASSERT_TRUE(fileSystemOf(dir, t)) << path;
        EXPECT_TRUE(t.isVirtual) << path;
    }
}

} // namespace

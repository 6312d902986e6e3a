/*
 * Walks directories through descriptors and raw Linux system calls, and classifies the file
 * systems they lie on. A walk opens a directory, hands it to the reader's start() and calls next()
 * until it returns false; only then do error(), trusted() and confirmed() hold their final
 * answers. The inode number delivered with an entry is what start() takes for that subdirectory,
 * so trust can pass downwards. Remote file systems are recognised through one table, by number for
 * an open directory and by name for a mount table.
 */
#include "sys/dirwalk.h"

#include "sys/mounttable.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Big enough that a directory of a few thousand entries is read in one call.
constexpr std::size_t BLOCK_SIZE = std::size_t{64} * 1024;
// The largest record: its header, a name of 255 bytes and the NUL, rounded up to 8.
constexpr std::size_t MAX_RECORD = 280;

// The record getdents64 fills; the C library does not declare it.
struct LinuxDirent64
{
    ino64_t d_ino;
    off64_t d_off;
    // The distance in bytes from this record to the next; next() steps through the block by it.
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Remote file systems: the type number that statfs gives, and the name that the mount table gives. FUSE
// names its file systems "fuse.NAME" besides (fuse.sshfs, fuse.glusterfs, fuse.rclone, ...).
struct RemoteType
{
    unsigned long magic;
    std::string_view name;
};
// The two columns are searched independently, so a number or a name may appear in several rows:
// 0x6969 stands twice so that both "nfs" and "nfs4" are found.
constexpr RemoteType REMOTE_TYPES[] = {
    {0x6969, "nfs"},        {0x6969, "nfs4"},                                  // NFS
    {0xFF534D42, "cifs"},   {0xFE534D42, "smb3"},                              // SMB, Samba, Windows shares
    {0x517B, "smbfs"},                                                         // its predecessor
    {0x65735546, "fuse"},   {0x65735546, "fuseblk"}, {0x65735546, "virtiofs"}, // FUSE
    {0x01021997, "9p"},                            // Plan 9: WSL's Windows drives, QEMU shares
    {0x00C36400, "ceph"},                          // Ceph
    {0x5346414F, "afs"},    {0x6B414653, "afs"},   // OpenAFS, kAFS
    {0x73757245, "coda"},   {0x564C, "ncpfs"},     // Coda, NetWare
    {0x0BD00BD0, "lustre"}, {0x47504653, "gpfs"},  // cluster file systems
    {0x19830326, "beegfs"}, {0x20030528, "pvfs2"}, // more of them
    {0x786F4256, "vboxsf"},                        // VirtualBox shared folders
};

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

// O_NOFOLLOW guards only the last component: when name is a longer path, symbolic links in its
// earlier parts are still followed.
Directory Directory::open(const Directory* parent, const char* name)
{
    int at = parent && parent->isOpen() ? parent->fd() : AT_FDCWD;
    int fd;
    do {
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return Directory(fd);
}

DirReader::DirReader() : buffer_(new char[BLOCK_SIZE]) {}

DirReader::~DirReader() = default;

// Resets all that the previous directory left behind, while the buffer is kept. A closed directory
// counts as ended at once, so next() returns false and error() stays 0.
void DirReader::start(const Directory& dir, bool trusted, std::uint64_t listedInode)
{
    fd_ = dir.fd();
    pos_ = size_ = 0;
    end_ = fd_ < 0;
    lastBlock_ = false;
    trusted_ = trusted;
    sawDot_ = false;
    error_ = 0;
    listed_ = listedInode;
    dotInode_ = 0;
}

bool DirReader::next(DirEntry& entry)
{
    for (;;) {
        // trusted() is asked here, after the block has been worked through: if a directory with a
        // listed inode has not shown its "." entry yet, the shortcut is not taken and the kernel
        // is asked again.
        if (pos_ >= size_) {
            // A block that left room for the largest record was the last one.
            if (end_ || (lastBlock_ && trusted())) {
                end_ = true;
                return false;
            }
            long n = ::syscall(SYS_getdents64, fd_, buffer_.get(), BLOCK_SIZE);
            if (n <= 0) {
                // pos_ still equals size_ or lies beyond it, so going round the loop repeats the
                // interrupted call.
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) error_ = errno;
                end_ = true;
                return false;
            }
            pos_ = 0;
            size_ = static_cast<std::size_t>(n);
            // With 65536 and 280, a block of up to 65256 bytes counts as the last; from 65257 on,
            // a further record might not have fitted, so another call is needed.
            lastBlock_ = size_ + MAX_RECORD <= BLOCK_SIZE;
        }
        auto* d = reinterpret_cast<LinuxDirent64*>(buffer_.get() + pos_);
        // Advanced before any of the skips below, which would otherwise meet the same record
        // forever.
        pos_ += d->d_reclen;
        // No entry is therefore delivered with inode 0, which start() would take as "needs no
        // confirmation".
        if (d->d_ino == 0) continue;
        if (isDotOrDotDot(d->d_name)) {
            if (d->d_name[1] == '\0') {
                sawDot_ = true;
                dotInode_ = d->d_ino;
                // A different number means something else is mounted here, perhaps with a file
                // system that leaves blocks part empty, so reading goes on to the empty block.
                if (listed_ != 0 && d->d_ino != listed_) trusted_ = false;
            }
            continue;
        }

        bool isDir = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN) {
            // Some file systems leave the type out; ask without following a symbolic link.
            struct stat st;
            // An entry that vanished or cannot be examined is still delivered, as not a directory.
            isDir = ::fstatat(fd_, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entry.name = std::string_view(d->d_name, std::strlen(d->d_name));
        entry.inode = d->d_ino;
        entry.isDirectory = isDir;
        return true;
    }
}

// Without AT_REMOVEDIR the call refuses a directory, so this cannot remove one by mistake.
int removeFileAt(const Directory& dir, const char* name)
{
    return ::unlinkat(dir.isOpen() ? dir.fd() : AT_FDCWD, name, 0) == 0 ? 0 : errno;
}

int removeEmptyDirectoryAt(const Directory& dir, const char* name)
{
    return ::unlinkat(dir.isOpen() ? dir.fd() : AT_FDCWD, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

int makeDirectoryAt(const Directory& dir, const char* name, unsigned mode)
{
    return ::mkdirat(dir.isOpen() ? dir.fd() : AT_FDCWD, name, mode) == 0 ? 0 : errno;
}

// A type found in neither the switch nor the remote table keeps all traits false, the cautious
// answer: it is read to the empty block and its link count is not relied on.
FileSystemTraits fileSystemTraits(unsigned long type)
{
    // Types that linux/magic.h does not name.
    constexpr unsigned long FUSECTL_MAGIC = 0x65735543;
    constexpr unsigned long CONFIGFS_MAGIC = 0x62656570;
    constexpr unsigned long MQUEUE_MAGIC = 0x19800202;
    constexpr unsigned long RPC_PIPEFS_MAGIC = 0x67596969;
    constexpr unsigned long NFSD_MAGIC = 0x6e667364;

    FileSystemTraits traits;
    switch (type) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        traits.countsSubdirectories = true;
        traits.fillsWholeBlocks = true;
        break;
    case BTRFS_SUPER_MAGIC:
        traits.fillsWholeBlocks = true;
        break;
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case FUSECTL_MAGIC:
    case CONFIGFS_MAGIC:
    case MQUEUE_MAGIC:
    case HUGETLBFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
    case BINFMTFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case EFIVARFS_MAGIC:
    case USBDEVICE_SUPER_MAGIC:
    case NSFS_MAGIC:
    case RPC_PIPEFS_MAGIC:
    case NFSD_MAGIC:
        traits.isVirtual = true;
        break;
    default:
        for (const RemoteType& remote : REMOTE_TYPES)
            traits.isRemote = traits.isRemote || remote.magic == type;
        break;
    }
    return traits;
}

bool isRemoteFileSystemType(std::string_view type)
{
    // Plain "fuse" has no dot and is found in the table instead; "fusectl" matches neither way and
    // stays local.
    if (type.starts_with("fuse.")) return true;
    for (const RemoteType& remote : REMOTE_TYPES)
        if (remote.name == type) return true;
    return false;
}

std::vector<std::string> remoteMountPoints(std::string_view mountinfo)
{
    std::vector<std::string> points;
    for (Mount& mount : mountsIn(mountinfo))
        if (isRemoteFileSystemType(mount.type)) points.push_back(std::move(mount.point));
    return points;
}

// A table that cannot be read gives an empty list, the same as one without remote mounts.
std::vector<std::string> remoteMountPoints()
{
    int err = 0;
    std::optional<std::vector<Mount>> mounts = readMountTable(err);
    std::vector<std::string> points;
    if (!mounts) return points;
    for (Mount& mount : *mounts)
        if (isRemoteFileSystemType(mount.type)) points.push_back(std::move(mount.point));
    return points;
}

bool fileSystemOf(const Directory& dir, FileSystemTraits& traits)
{
    struct statfs sf;
    if (::fstatfs(dir.fd(), &sf) != 0) return false;
    // f_type is signed on some architectures; the magic numbers are 32-bit patterns.
    traits = fileSystemTraits(static_cast<unsigned long>(sf.f_type) & 0xFFFFFFFFul);
    return true;
}

// A failed query counts as false, which costs a walk one more call per directory but loses no
// entries.
bool fillsWholeBlocks(const Directory& dir)
{
    FileSystemTraits traits;
    return fileSystemOf(dir, traits) && traits.fillsWholeBlocks;
}

namespace {

void fillStatus(const struct stat& st, DirStatus& status)
{
    status.device = st.st_dev;
    status.links = st.st_nlink;
    status.mode = st.st_mode;
    status.owner = st.st_uid;
    status.isDirectory = S_ISDIR(st.st_mode);
}

} // namespace

// On failure status is left as the caller passed it.
int statusAt(const Directory& parent, const char* name, DirStatus& status)
{
    struct stat st;
    int at = parent.isOpen() ? parent.fd() : AT_FDCWD;
    if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return errno;
    fillStatus(st, status);
    return 0;
}

int statusOf(const Directory& dir, DirStatus& status)
{
    struct stat st;
    if (::fstat(dir.fd(), &st) != 0) return errno;
    fillStatus(st, status);
    return 0;
}

// Asks for effective capabilities rather than for user id 0, since root may have given them up and
// another user may hold them. If the query fails, readsEverything stays false and the permission
// bits decide.
Credentials currentCredentials()
{
    Credentials who;
    who.user = ::geteuid();
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) == 0) {
        // Each element holds 32 capabilities: number 2 is bit 2 of data[0], number 33 would be bit
        // 1 of data[1].
        auto has = [&](int cap) { return (data[cap / 32].effective & (1u << (cap % 32))) != 0; };
        who.readsEverything = has(CAP_DAC_READ_SEARCH) || has(CAP_DAC_OVERRIDE);
    }
    return who;
}

bool mayList(const Directory& parent, const char* name, const DirStatus& status, const Credentials& who)
{
    if (who.readsEverything) return true;
    // The owner's bit decides alone, even when others have more: with mode 0077 the owner is
    // refused.
    if (status.owner == who.user) return (status.mode & S_IRUSR) != 0;
    // With an access control list the group bits are its mask, so these two still decide for everyone
    // but the owner when both deny.
    if ((status.mode & (S_IRGRP | S_IROTH)) == 0) return false;
    int at = parent.isOpen() ? parent.fd() : AT_FDCWD;
    // AT_EACCESS checks with the effective ids, matching who.user; without it the real ids would
    // count. An empty name needs AT_EMPTY_PATH to mean parent itself.
    int flags = AT_EACCESS | AT_SYMLINK_NOFOLLOW | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    return ::faccessat(at, name, R_OK, flags) == 0;
}

// O_PATH needs no read permission on the directory itself, so this can succeed where open() is
// refused. O_DIRECTORY is absent, so success does not prove that name is a directory; a symbolic
// link is opened as the link itself.
Directory Directory::openForStatus(const Directory* parent, const char* name)
{
    int at = parent && parent->isOpen() ? parent->fd() : AT_FDCWD;
    int fd;
    do {
        fd = ::openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return Directory(fd);
}

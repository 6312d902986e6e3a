// Directory enumeration by descriptor: open a directory below an open one, read its entries in blocks,
// and learn what a walk may rely on in the file system it lies on.
#pragma once

#include "sys/fd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Owner of one directory descriptor; move-only, closed on destruction.
class Directory
{
  public:
    Directory() = default;

    // Opens name below parent, or below the current directory when parent is null or closed (name may
    // then be any path). A symbolic link is refused, never followed. Check isOpen() for the outcome.
    static Directory open(const Directory* parent, const char* name);
    // Opens name as open() does, but only as a place, not for reading, and without triggering an
    // automount: enough to ask for its file system, not to read it.
    static Directory openForStatus(const Directory* parent, const char* name);

    bool isOpen() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }
    void close() { fd_.reset(); }

  private:
    explicit Directory(int fd) : fd_(fd) {}
    Fd fd_;
};

struct DirEntry
{
    std::string_view name; // valid until the next call of DirReader::next
    std::uint64_t inode;   // as the directory lists it
    bool isDirectory;      // a real directory; a symbolic link to one is not
};

// Reads the entries of one directory after another through one large buffer, so that a walk makes no
// allocation per directory or per entry.
//
// A trusted read saves the last call for every directory, the one that only says that the end has
// been reached: file systems that fill the buffer whenever they can (fillsWholeBlocks) leave room to
// spare in the last block only. Trust passes from a directory to its subdirectories as long as each
// lists itself (its "." entry) under the inode number that its parent listed it with; a mount point
// breaks that, and below it every directory is read up to the empty block again.
class DirReader
{
  public:
    DirReader();
    ~DirReader();
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;

    // Starts on dir, which must stay open while next() is called. listedInode is the number that the
    // parent listed dir with, or 0 where trust needs no confirmation (the top of a walk).
    void start(const Directory& dir, bool trusted = false, std::uint64_t listedInode = 0);
    // The next entry other than "." and ".."; false at the end or when reading fails.
    bool next(DirEntry& entry);
    // Once next() has returned false: the error that ended the reading, 0 when the end was reached.
    int error() const { return error_; }
    // Once next() has returned false: whether dir was read trusted, so that its subdirectories may be.
    bool trusted() const { return trusted_ && (listed_ == 0 || sawDot_); }
    // Once next() has returned false: whether dir listed itself under the inode number that its parent
    // listed it with. When not, it may be the root of another file system.
    bool confirmed() const { return listed_ == 0 || (sawDot_ && dotInode_ == listed_); }

  private:
    std::unique_ptr<char[]> buffer_;
    int fd_ = -1;
    std::size_t pos_ = 0;
    std::size_t size_ = 0;
    bool end_ = true;
    bool lastBlock_ = false;
    bool trusted_ = false;
    bool sawDot_ = false;
    int error_ = 0;
    std::uint64_t listed_ = 0;
    std::uint64_t dotInode_ = 0;
};

// What a walk may rely on in one file system.
struct FileSystemTraits
{
    // Listings fill every block they can (ext2/3/4, XFS, Btrfs, tmpfs): a walk may read it trusted.
    bool fillsWholeBlocks = false;
    // A directory's link count is 2 plus its number of subdirectories (ext2/3/4, XFS, tmpfs; not Btrfs,
    // where it is 1), so a count of 2 means there is nothing below it to look for.
    bool countsSubdirectories = false;
    // A window on the kernel or a trigger of mounts (proc, sysfs, cgroup, devpts, autofs, ...): nothing
    // in it is a directory that a user keeps things in, and a walk does not descend into it.
    bool isVirtual = false;
    // Served from elsewhere: over the network (NFS, SMB, 9p, Ceph, AFS, ...) or by a process (FUSE:
    // sshfs, GlusterFS, ...), whose server may be slow or gone. A walk enters it only when asked to.
    bool isRemote = false;
};

// Removes name below dir (below the current directory when dir is closed): a file or a symbolic link,
// or an empty directory. Quiet:
// 0, or the error number.
int removeFileAt(const Directory& dir, const char* name);
int removeEmptyDirectoryAt(const Directory& dir, const char* name);
// Makes the directory name below dir with mode (less the umask). Quiet: 0, or the error number.
int makeDirectoryAt(const Directory& dir, const char* name, unsigned mode);

// The traits of the file system with this type number (statfs's f_type).
FileSystemTraits fileSystemTraits(unsigned long type);

// Whether the file system type that the mount table names so ("nfs4", "cifs", "fuse.sshfs") is remote.
bool isRemoteFileSystemType(std::string_view type);

// The mount points of remote file systems in a mount table in the form of /proc/self/mountinfo, as
// paths below the process's root directory.
std::vector<std::string> remoteMountPoints(std::string_view mountinfo);
// The same from the process's own mount table: learnt without asking a server anything, as asking the
// mount points themselves would.
std::vector<std::string> remoteMountPoints();

// The traits of the file system that dir lies on; false when the system cannot tell.
bool fileSystemOf(const Directory& dir, FileSystemTraits& traits);

// True when dir lies on a local file system whose listings fill every block they can.
bool fillsWholeBlocks(const Directory& dir);

// The status of a directory that a walk looks at.
struct DirStatus
{
    std::uint64_t device = 0;
    std::uint64_t links = 0;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    bool isDirectory = false;
};

// The status of name below parent (or of the current directory's entry name when parent is closed),
// without following a symbolic link or triggering an automount. 0, or the error number.
int statusAt(const Directory& parent, const char* name, DirStatus& status);
// The status of dir itself. 0, or the error number.
int statusOf(const Directory& dir, DirStatus& status);

// Who the process reads as: asked once, when a walk starts.
struct Credentials
{
    std::uint32_t user = 0;       // the effective user id
    bool readsEverything = false; // permission bits do not stop it from reading a directory
};
Credentials currentCredentials();

// Whether a process with these credentials may list the directory name below parent (the current
// directory's entry, or a path, when parent is closed; parent itself when name is empty), whose status
// is given: what opening it for reading would say. The permission bits answer where they decide alone
// (for the owner, or when nobody else may read); otherwise the system is asked, so that access control
// lists count too.
bool mayList(const Directory& parent, const char* name, const DirStatus& status, const Credentials& who);

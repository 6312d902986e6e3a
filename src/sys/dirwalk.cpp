#include "sys/dirwalk.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Big enough that a directory of a few thousand entries is read in one call.
constexpr std::size_t BLOCK_SIZE = 64 * 1024;
// The largest record: its header, a name of 255 bytes and the NUL, rounded up to 8.
constexpr std::size_t MAX_RECORD = 280;

// The record getdents64 fills; the C library does not declare it.
struct LinuxDirent64
{
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

Directory& Directory::operator=(Directory&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Directory Directory::open(const Directory* parent, const char* name)
{
    int at = parent && parent->isOpen() ? parent->fd_ : AT_FDCWD;
    int fd;
    do {
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return Directory(fd);
}

void Directory::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

DirReader::DirReader() : buffer_(new char[BLOCK_SIZE]) {}

DirReader::~DirReader() = default;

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
}

bool DirReader::next(DirEntry& entry)
{
    for (;;) {
        if (pos_ >= size_) {
            // A block that left room for the largest record was the last one.
            if (end_ || (lastBlock_ && trusted())) {
                end_ = true;
                return false;
            }
            long n = ::syscall(SYS_getdents64, fd_, buffer_.get(), BLOCK_SIZE);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) error_ = errno;
                end_ = true;
                return false;
            }
            pos_ = 0;
            size_ = static_cast<std::size_t>(n);
            lastBlock_ = size_ + MAX_RECORD <= BLOCK_SIZE;
        }
        auto* d = reinterpret_cast<LinuxDirent64*>(buffer_.get() + pos_);
        pos_ += d->d_reclen;
        if (d->d_ino == 0) continue;
        if (isDotOrDotDot(d->d_name)) {
            if (d->d_name[1] == '\0') {
                sawDot_ = true;
                if (listed_ != 0 && d->d_ino != listed_) trusted_ = false;
            }
            continue;
        }

        bool isDir = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN) {
            // Some file systems leave the type out; ask without following a symbolic link.
            struct stat st;
            isDir = ::fstatat(fd_, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entry.name = std::string_view(d->d_name, std::strlen(d->d_name));
        entry.inode = d->d_ino;
        entry.isDirectory = isDir;
        return true;
    }
}

bool fillsWholeBlocks(const Directory& dir)
{
    struct statfs sf;
    if (::fstatfs(dir.fd(), &sf) != 0) return false;
    switch (static_cast<unsigned long>(sf.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

int errorTerminalColumns()
{
    if (!::isatty(STDERR_FILENO)) return 0;
    struct winsize ws;
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// Directory enumeration by descriptor: open a directory below an open one, read its entries in blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// Owner of one directory descriptor; move-only, closed on destruction.
class Directory
{
  public:
    Directory() = default;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    Directory(Directory&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Directory& operator=(Directory&& other) noexcept;
    ~Directory() { close(); }

    // Opens name below parent, or below the current directory when parent is null or closed (name may
    // then be any path). A symbolic link is refused, never followed. Check isOpen() for the outcome.
    static Directory open(const Directory* parent, const char* name);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();

  private:
    explicit Directory(int fd) : fd_(fd) {}
    int fd_ = -1;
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
};

// True when dir lies on a local file system whose listings fill every block they can (ext2/3/4, XFS,
// Btrfs, tmpfs): a walk may read it trusted.
bool fillsWholeBlocks(const Directory& dir);

// Columns of the terminal on the error output; 0 when the error output is not a terminal.
int errorTerminalColumns();

// Opening, writing and closing files with the reports every caller shares.
#pragma once

#include "sys/fd.h"
#include "sys/filemap.h"
#include "sys/lock.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

// Opens path for reading: it must exist and be a regular file. Holds nothing when it cannot be opened:
// reports "Unable to read file %s: %s" (or "...: Not a regular file.") unless quiet.
Fd openForReading(const std::string& path, bool quiet);
// Closes a descriptor opened for reading; reports "Unable to close file %s: %s".
bool closeReading(Fd& fd, const std::string& path);
// Reads up to size bytes, retrying an interrupted read: the count, 0 at the end, -1 on error (errno set).
long readBlock(int fd, char* data, std::size_t size);
// The file a chain of symbolic links ends at, whether it exists or not; false (errno set) for a loop.
bool followLinks(const std::string& path, std::string& target);

// A data file written through a large buffer, mode "w" (replace) or "a" (append), that changes only
// as a whole: the new contents go to a file beside it (an unnamed one where the file system has them,
// so that nothing is left behind when the process dies) and replace the old file by rename once they
// are complete (and synced to the disk when the caller holds the file's lock, as every read-modify-write
// does). Until close() succeeds, readers and the disk see the old file; a failed
// write, a discard() or the end of the object without close() leave it as it was.
//
// A symbolic link keeps pointing to its target, which is what gets replaced. A new file gets the mode
// the umask gives; a replaced one keeps its mode. Appending copies the old contents first and holds the
// file's lock (FileLock) from open to close, so concurrent appends and rewrites lose nothing. A file
// that is not regular is refused (a FIFO would hang the open), except the null device, which is written
// as it stands. Where no file can be made beside it (a directory that may not be written), the file
// itself is overwritten once everything is written, never emptied first.
class OutputFile
{
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Reports "Unable to write file %s: %s" unless quiet. With noFollow a symbolic link at path is
    // refused instead of followed.
    bool open(const std::string& path, const char* mode, bool quiet, bool noFollow = false);
    bool isOpen() const { return fp_ != nullptr; }
    // True once a write has failed.
    bool failed() const;
    // Formatted write; on failure reports "%s\n" with the system's error text and returns a negative value.
    int print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Raw bytes; same failure report.
    bool write(const char* data, std::size_t size);
    // Makes the new contents the file's; a failure ("Unable to write file %s: %s") or an earlier failed
    // write leaves the old file. Returns success.
    bool close();
    // Drops what was written: the old file stays.
    void discard();
    // Whether close() replaces the file by renaming a new one over it (rather than writing the file
    // itself, or the null device, in place).
    bool renames() const { return fp_ && kind_ == Kind::Temp; }
    // What has been written so far, read back from the new file (one that renames() only), for a
    // writer that revises its output before it commits it: map stays null when nothing was written.
    // False (errno set) when it cannot be read back.
    bool mapWritten(std::shared_ptr<FileMap>& map);
    // Writes what has been written so far through to the disk now, so that a commit under the file's
    // lock has little left to sync. Reports a failure as close() would.
    bool flushToDisk();
    // The last open failed because another run held the file's lock (reported).
    bool lockedOut() const { return lockedOut_; }

  private:
    enum class Kind { Temp, InPlace, Null };
    bool fail(bool quiet, int err);
    bool openTemp(bool exists, bool quiet);
    bool commitTemp();
    bool commitInPlace();
    void reset();

    FILE* fp_ = nullptr;
    std::unique_ptr<char[]> buffer_; // outlives fp_: closing flushes through it
    std::string path_;
    std::string target_; // the file that gets replaced: path_ with its links followed
    std::string temp_;   // a named temporary file; empty for an unnamed one
    Kind kind_ = Kind::Temp;
    bool append_ = false;
    bool lockedOut_ = false;
    mode_t mode_ = 0;
    char* memory_ = nullptr; // the contents of an in-place write, until close
    std::size_t memorySize_ = 0;
    FileLock lock_;
};

// Appends data to the end of an existing regular file in one O_APPEND write, without copying the file:
// for a line added to a big tree file at every change of directory. The caller holds the file's lock
// (FileLock), so the size taken before the write is the end the data goes to; a failed or short write
// cuts the file back to that size, so readers never see half a line for long and the file never keeps
// one. Reports "Unable to write file %s: %s" unless quiet. Returns success.
bool appendToFile(const std::string& path, std::string_view data, bool quiet);

// How an update writes the file: anew, or after its old contents, which the new file then begins with.
enum class Update { Replace, Extend };

// The one way a data file is edited, so that no edit can forget the lock: under the file's lock
// (FileLock), read looks at the file as it stands (nothing else changes it meanwhile) and says whether
// it is to change (no read: it is); write then writes the new contents to out, which replaces the file whole
// when write returns true and out closes. false from either, or a failed write, leaves the file as it was.
// quiet: the lock's time-out and a failed open are not reported. True once the new contents are the file's.
bool updateDataFile(const std::string& path, const std::function<bool()>& read,
                    const std::function<bool(OutputFile& out)>& write, bool quiet = false,
                    Update how = Update::Replace);

// For a few lines added at every jump to a file too big to copy each time (a tree file): under the
// file's lock, edit looks at the file as it stands and gives the bytes that go at its end, which
// appendToFile adds in one write; none leaves the file as it was. quiet as for updateDataFile. False
// when the lock could not be had or the write failed.
bool appendToDataFile(const std::string& path, const std::function<void(std::string& added)>& edit,
                      bool quiet = false);

class Directory;

// Replaces the file name in dir with contents as a whole, never through a symbolic link: the contents go
// to a new file beside it (NAME.new, mode 600, made afresh), which is then renamed over name; a link
// that stood at name is replaced, not followed. Quiet: 0, or the error number.
int replaceFileAt(const Directory& dir, const char* name, std::string_view contents);

// A whole file mapped read-only, for one pass over it in place; no contents when it cannot be opened
// (quietly), is empty or cannot be mapped.
class MappedFile
{
  public:
    explicit MappedFile(const std::string& path);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();
    // False when the file could not be opened.
    bool opened() const { return opened_; }
    std::string_view contents() const { return {data_, size_}; }

  private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool opened_ = false;
};

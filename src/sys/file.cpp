#include "sys/file.h"

#include "sys/dirwalk.h"
#include "sys/fs.h"
#include "sys/messages.h"
#include "sys/process.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr std::size_t OUTPUT_BUFFER = 1 << 16;
}

Fd openForReading(const std::string& path, bool quiet)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (!quiet) printError("Unable to read file %s: %s\n", path.c_str(), errorText(errno));
        return Fd();
    }
    if (!S_ISREG(st.st_mode)) {
        if (!quiet) printError("Unable to read file %s: Not a regular file.\n", path.c_str());
        return Fd();
    }
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        if (!quiet) printError("Unable to read file %s: %s\n", path.c_str(), errorText(errno));
        return Fd();
    }
    // The file may have been swapped between the two looks.
    if (fstat(fd.get(), &st) != 0) {
        if (!quiet) printError("Unable to read file %s: %s\n", path.c_str(), errorText(errno));
        return Fd();
    }
    if (!S_ISREG(st.st_mode)) {
        if (!quiet) printError("Unable to read file %s: Not a regular file.\n", path.c_str());
        return Fd();
    }
    return fd;
}

bool closeReading(Fd& fd, const std::string& path)
{
    const int err = fd.close();
    if (err == 0) return true;
    printError("Unable to close file %s: %s\n", path.c_str(), errorText(err));
    return false;
}

long readBlock(int fd, char* data, std::size_t size)
{
    ssize_t n;
    do {
        n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

bool followLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string link(PATH_MAX, '\0');
        ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n < 0) return true;
        link.resize(static_cast<std::size_t>(n));
        if (link.empty() || link[0] == '/') {
            target = link;
        } else {
            std::size_t slash = target.rfind('/');
            target.erase(slash == std::string::npos ? 0 : slash + 1);
            target += link;
        }
    }
    errno = ELOOP;
    return false;
}

namespace {

// Where the rename lands and what the temporary files beside it are called.
struct Place
{
    std::string dir;  // "." for a bare name
    std::string base; // the file's own name
};

Place placeOf(const std::string& target)
{
    std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) return {".", target};
    return {slash == 0 ? "/" : target.substr(0, slash), target.substr(slash + 1)};
}

std::string joinPath(const std::string& dir, const std::string& name)
{
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Named temporary files carry the writer's process id: ".NAME.tmp.PID.XXXXXX".
std::string tempPrefix(const std::string& base)
{
    return "." + base + ".tmp.";
}

// Removes the temporary files of NAME whose writers have died, so that a run killed between making
// its file and renaming it leaves nothing behind for long.
void removeStaleTemps(const Place& place)
{
    DIR* d = opendir(place.dir.c_str());
    if (!d) return;
    const std::string prefix = tempPrefix(place.base);
    while (dirent* e = readdir(d)) {
        std::string_view name(e->d_name);
        if (name.substr(0, prefix.size()) != prefix) continue;
        long pid = 0;
        std::size_t i = prefix.size();
        for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 1L << 30; ++i)
            pid = pid * 10 + (name[i] - '0');
        if (i == prefix.size() || i >= name.size() || name[i] != '.' || pid <= 0) continue;
        if (processGone(pid)) unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// A name for a temporary file of this process that nothing else uses yet.
std::string freshTempName(const Place& place)
{
    static std::atomic<unsigned> counter{0};
    char tail[64];
    std::snprintf(tail, sizeof tail, "%ld.%u%06ld", static_cast<long>(getpid()), counter++,
                  static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000));
    return joinPath(place.dir, tempPrefix(place.base) + tail);
}

bool isNullDevice(const struct stat& st)
{
    struct stat null;
    return S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           st.st_rdev == null.st_rdev;
}

// Copies the whole of in to out from their current offsets.
bool copyAll(int in, int out)
{
    for (;;) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        break;
    }
    std::unique_ptr<char[]> block(new char[1 << 16]);
    for (;;) {
        long n = readBlock(in, block.get(), 1 << 16);
        if (n < 0) return false;
        if (n == 0) return true;
        for (long done = 0; done < n;) {
            ssize_t w = ::write(out, block.get() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return false;
            done += w;
        }
    }
}

bool writeAllAt(int fd, const char* data, std::size_t size, off_t at)
{
    while (size > 0) {
        ssize_t n = pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

} // namespace

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::reset()
{
    if (fp_) fclose(fp_);
    fp_ = nullptr;
    std::free(memory_);
    memory_ = nullptr;
    memorySize_ = 0;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    lock_.release();
}

void OutputFile::discard()
{
    reset();
}

bool OutputFile::fail(bool quiet, int err)
{
    reset();
    if (!quiet) printError("Unable to write file %s: %s\n", path_.c_str(), errorText(err));
    errno = err;
    return false;
}

bool OutputFile::open(const std::string& path, const char* mode, bool quiet, bool noFollow)
{
    reset();
    path_ = path;
    append_ = mode[0] == 'a';
    lockedOut_ = false;
    kind_ = Kind::Temp;
    if (noFollow) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fail(quiet, ELOOP);
        target_ = path;
    } else if (!followLinks(path, target_)) {
        return fail(quiet, errno);
    }
    // Appending reads the old contents: another run must not replace them meanwhile.
    if (append_ && !lock_.acquire(path, quiet)) {
        lockedOut_ = true;
        return false;
    }
    struct stat st;
    bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return fail(quiet, EISDIR);
        if (!isNullDevice(st)) {
            reset();
            if (!quiet) printError("Unable to write file %s: Not a regular file.\n", path.c_str());
            return false;
        }
        Fd fd(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!fd) return fail(quiet, errno);
        fp_ = fdopen(fd.get(), "w");
        if (!fp_) return fail(quiet, errno);
        fd.release(); // the stream's now
        kind_ = Kind::Null;
        return true;
    }
    // Renaming would get round a file's own write protection.
    if (exists && access(target_.c_str(), W_OK) != 0) return fail(quiet, errno);
    if (exists) {
        mode_ = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode_ = 0666 & ~mask;
    }
    if (!openTemp(exists, quiet)) return false;
    if (exists && kind_ == Kind::Temp) {
        // Whoever runs qop for another user keeps that user's file theirs, where the system allows it.
        [[maybe_unused]] int rc = fchown(fileno(fp_), st.st_uid, st.st_gid);
    }
    // glibc ignores the size unless it is given the buffer too.
    if (kind_ == Kind::Temp) {
        // Uncleared: zeroing it would touch every page of it, a go script of one line included.
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(OUTPUT_BUFFER);
        setvbuf(fp_, buffer_.get(), _IOFBF, OUTPUT_BUFFER);
    }
    return true;
}

bool OutputFile::openTemp(bool exists, bool quiet)
{
    const Place place = placeOf(target_);
    // Readable too, for mapWritten().
    Fd fd(::open(place.dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode_));
    if (!fd && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files here: a named one, cleared away by a later run should this one die.
        removeStaleTemps(place);
        temp_ = joinPath(place.dir, tempPrefix(place.base) + std::to_string(getpid()) + ".XXXXXX");
        fd.reset(mkostemp(temp_.data(), O_CLOEXEC));
        if (!fd) temp_.clear();
    }
    if (!fd) {
        int err = errno;
        if (exists && (err == EACCES || err == EPERM)) {
            // A file that may be written in a directory that may not: collect everything, then
            // overwrite the file with it.
            fp_ = open_memstream(&memory_, &memorySize_);
            if (!fp_) return fail(quiet, errno);
            kind_ = Kind::InPlace;
            return true;
        }
        return fail(quiet, err);
    }
    if (append_ && exists) {
        Fd in(::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat st;
        bool ok = in && fstat(in.get(), &st) == 0;
        if (ok && !S_ISREG(st.st_mode)) {
            ok = false;
            errno = EINVAL; // swapped for something else since it was looked at
        }
        ok = ok && copyAll(in.get(), fd.get());
        if (!ok) return fail(quiet, errno);
    }
    fp_ = fdopen(fd.get(), "w");
    if (!fp_) return fail(quiet, errno);
    fd.release(); // the stream's now
    return true;
}

int OutputFile::print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vfprintf(fp_, format, args);
    va_end(args);
    if (n < 0) printError("%s\n", errorText(errno));
    return n;
}

bool OutputFile::write(const char* data, std::size_t size)
{
    if (size == 0) return true;
    if (fwrite(data, 1, size, fp_) == size) return true;
    printError("%s\n", errorText(errno));
    return false;
}

bool OutputFile::mapWritten(std::shared_ptr<FileMap>& map)
{
    map.reset();
    if (!renames()) {
        errno = EINVAL;
        return false;
    }
    struct stat st;
    if (fflush(fp_) != 0 || fstat(fileno(fp_), &st) != 0) return false;
    if (st.st_size == 0) return true;
    map = FileMap::map(fileno(fp_), static_cast<std::size_t>(st.st_size));
    return map != nullptr;
}

bool OutputFile::flushToDisk()
{
    if (!fp_) return false;
    if (kind_ != Kind::Temp) return true;
    if (fflush(fp_) == 0 && fsync(fileno(fp_)) == 0) return true;
    printError("Unable to write file %s: %s\n", path_.c_str(), errorText(errno));
    return false;
}

bool OutputFile::failed() const
{
    return fp_ && ferror(fp_);
}

bool OutputFile::close()
{
    if (!fp_) return false;
    bool ok;
    switch (kind_) {
    case Kind::Null: {
        int rc = fflush(fp_);
        int err = errno;
        if (fclose(fp_) != 0 && rc == 0) {
            rc = EOF;
            err = errno;
        }
        fp_ = nullptr;
        if (rc != 0) printError("Unable to write file %s: %s\n", path_.c_str(), errorText(err));
        ok = rc == 0;
        break;
    }
    case Kind::InPlace:
        ok = commitInPlace();
        break;
    default:
        ok = commitTemp();
        break;
    }
    reset();
    return ok;
}

bool OutputFile::commitTemp()
{
    // A write that failed has been reported, but the stream may well flush without complaint: a file
    // with a gap must not replace the old one.
    bool wrote = !ferror(fp_);
    int fd = fileno(fp_);
    int err = 0;
    // Files that runs read, change and write back (they do so under the lock) must survive a crash
    // whole; the go script, read at once and kept by nobody, needs only to be replaced whole.
    const bool durable = lockHeld(target_);
    if (fflush(fp_) != 0 || fchmod(fd, mode_) != 0 || (durable && fsync(fd) != 0)) err = errno;
    if (err == 0 && !wrote) return false;
    const Place place = placeOf(target_);
    if (err == 0 && temp_.empty()) {
        // Give the unnamed file a name of its own, then rename it: linking cannot replace a file.
        std::string proc = "/proc/self/fd/" + std::to_string(fd);
        for (int tries = 0; tries < 8; ++tries) {
            std::string name = freshTempName(place);
            int rc = linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
            if (rc != 0 && errno != EEXIST) rc = linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
            if (rc == 0) {
                temp_ = name;
                break;
            }
            if (errno != EEXIST) break;
        }
        if (temp_.empty()) err = errno;
    }
    if (err == 0 && !durable &&
        renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
        // ext4 writes out a file's data before a rename that replaces another file (milliseconds, on
        // every jump); swapping the two names and removing the old file is as atomic for readers and
        // is not flushed. Where names cannot be swapped (no old file, a file system without the
        // call), the rename below does it.
        unlink(temp_.c_str());
        temp_.clear();
    } else if (err == 0 && rename(temp_.c_str(), target_.c_str()) != 0) {
        err = errno;
    }
    if (err == 0) {
        temp_.clear();
        removeStaleTemps(place);
        return true;
    }
    printError("Unable to write file %s: %s\n", path_.c_str(), errorText(err));
    return false;
}

bool OutputFile::commitInPlace()
{
    bool wrote = !ferror(fp_);
    int err = 0;
    if (fclose(fp_) != 0) err = errno;
    fp_ = nullptr;
    if (err == 0 && !wrote) return false;
    if (err == 0) {
        Fd fd(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat st;
        if (!fd || fstat(fd.get(), &st) != 0) {
            err = errno;
        } else if (!S_ISREG(st.st_mode)) {
            err = EINVAL;
        } else {
            const off_t old = st.st_size;
            const off_t size = static_cast<off_t>(memorySize_);
            const off_t at = append_ ? old : 0;
            // Room first, so that a full disk stops the write before anything is overwritten; the old
            // contents are never cut before the new ones are in place.
            if (at + size > old && fallocate(fd.get(), 0, 0, at + size) != 0 && errno != EOPNOTSUPP) {
                err = errno;
            } else if (!writeAllAt(fd.get(), memory_, memorySize_, at)) {
                err = errno;
                // Whatever of the new lines got in goes again.
                if (append_) {
                    [[maybe_unused]] int rc = ftruncate(fd.get(), old);
                }
            } else if ((!append_ && ftruncate(fd.get(), size) != 0) || fsync(fd.get()) != 0) {
                err = errno;
            }
        }
    }
    if (err == 0) return true;
    printError("Unable to write file %s: %s\n", path_.c_str(), errorText(err));
    return false;
}

bool appendToFile(const std::string& path, std::string_view data, bool quiet)
{
    auto fail = [&](int err) {
        if (!quiet) printError("Unable to write file %s: %s\n", path.c_str(), errorText(err));
        return false;
    };
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return fail(errno);
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) {
        if (!quiet) printError("Unable to write file %s: Not a regular file.\n", path.c_str());
        return false;
    }
    const off_t oldSize = st.st_size;
    std::size_t done = 0;
    int err = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err != 0 && done > 0 && ftruncate(fd.get(), oldSize) != 0) err = errno;
    // A failed close may have lost what was written.
    if (const int closed = fd.close(); closed != 0 && err == 0) {
        err = closed;
        (void)truncate(path.c_str(), oldSize);
    }
    return err == 0 ? true : fail(err);
}

bool updateDataFile(const std::string& path, const std::function<bool()>& read,
                    const std::function<bool(OutputFile& out)>& write, bool quiet, Update how)
{
    FileLock lock;
    if (!lock.acquire(path, quiet) || (read && !read())) return false;
    OutputFile out;
    if (!out.open(path, how == Update::Extend ? "a" : "w", quiet)) return false;
    if (!write(out)) {
        out.discard();
        return false;
    }
    return out.close();
}

bool appendToDataFile(const std::string& path, const std::function<void(std::string& added)>& edit,
                      bool quiet)
{
    FileLock lock;
    if (!lock.acquire(path, quiet)) return false;
    std::string added;
    edit(added);
    return added.empty() || appendToFile(path, added, quiet);
}

MappedFile::MappedFile(const std::string& path)
{
    const Fd fd = openForReading(path, true);
    if (!fd) return;
    opened_ = true;
    struct stat st;
    if (fstat(fd.get(), &st) == 0 && st.st_size > 0) {
        void* p = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (p != MAP_FAILED) {
            data_ = static_cast<const char*>(p);
            size_ = static_cast<std::size_t>(st.st_size);
            madvise(p, size_, MADV_SEQUENTIAL);
        }
    }
}

MappedFile::~MappedFile()
{
    if (data_) munmap(const_cast<char*>(data_), size_);
}

int replaceFileAt(const Directory& dir, const char* name, std::string_view contents)
{
    const std::string temp = std::string(name) + ".new";
    // Whatever a killed run left under the new file's name goes; O_EXCL then makes sure that the file
    // written is one made here, not anything that was there.
    ::unlinkat(dir.fd(), temp.c_str(), 0);
    Fd fd(::openat(dir.fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return errno;
    for (std::size_t done = 0; done < contents.size();) {
        ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            ::unlinkat(dir.fd(), temp.c_str(), 0);
            return err;
        }
        done += static_cast<std::size_t>(n);
    }
    if (int err = fd.close(); err != 0) {
        ::unlinkat(dir.fd(), temp.c_str(), 0);
        return err;
    }
    // Swapping the names spares ext4 the flush it makes before a rename that replaces a file (see
    // OutputFile); where there is nothing to swap with, the plain rename does it.
    if (::renameat2(dir.fd(), temp.c_str(), dir.fd(), name, RENAME_EXCHANGE) == 0) {
        ::unlinkat(dir.fd(), temp.c_str(), 0);
        return 0;
    }
    if (::renameat(dir.fd(), temp.c_str(), dir.fd(), name) == 0) return 0;
    int err = errno;
    ::unlinkat(dir.fd(), temp.c_str(), 0);
    return err;
}

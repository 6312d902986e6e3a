#include "sys/file.h"

#include "sys/fs.h"
#include "sys/messages.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr std::size_t OUTPUT_BUFFER = 1 << 16;
}

int openForReading(const std::string& path, bool quiet)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (!quiet) printError("Unable to read file %s: %s\n", path.c_str(), errorText(errno));
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        if (!quiet) printError("Unable to read file %s: Not a regular file.\n", path.c_str());
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (!quiet) printError("Unable to read file %s: %s\n", path.c_str(), errorText(errno));
        return -1;
    }
    // The file may have been swapped between the two looks.
    if (fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        if (!quiet) printError("Unable to read file %s: %s\n", path.c_str(), errorText(err));
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (!quiet) printError("Unable to read file %s: Not a regular file.\n", path.c_str());
        return -1;
    }
    return fd;
}

bool closeReading(int fd, const std::string& path)
{
    if (::close(fd) == 0) return true;
    printError("Unable to close file %s: %s\n", path.c_str(), errorText(errno));
    return false;
}

void closeQuietly(int fd)
{
    if (fd >= 0) ::close(fd);
}

long readBlock(int fd, char* data, std::size_t size)
{
    ssize_t n;
    do {
        n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

OutputFile::~OutputFile()
{
    if (fp_) fclose(fp_);
}

bool OutputFile::open(const std::string& path, const char* mode, bool quiet, bool noFollow)
{
    path_ = path;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
    if (noFollow) flags |= O_NOFOLLOW;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0) {
        fp_ = fdopen(fd, mode[0] == 'a' ? "a" : "w");
        if (!fp_) ::close(fd);
    }
    if (!fp_) {
        if (!quiet) printError("Unable to write file %s: %s\n", path.c_str(), errorText(errno));
        return false;
    }
    // glibc ignores the size unless it is given the buffer too.
    if (!buffer_) buffer_ = std::make_unique<char[]>(OUTPUT_BUFFER);
    setvbuf(fp_, buffer_.get(), _IOFBF, OUTPUT_BUFFER);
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

bool OutputFile::failed() const
{
    return fp_ && ferror(fp_);
}

bool OutputFile::close()
{
    if (!fp_) return false;
    int rc = fflush(fp_);
    int err = errno;
    if (fclose(fp_) != 0 && rc == 0) {
        rc = EOF;
        err = errno;
    }
    fp_ = nullptr;
    if (rc != 0) {
        printError("Unable to write file %s: %s\n", path_.c_str(), errorText(err));
        return false;
    }
    return true;
}

namespace {

// The file a chain of symbolic links ends at, whether it exists or not; false (errno set) for a loop.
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
            target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
        }
    }
    errno = ELOOP;
    return false;
}

} // namespace

ReplacementFile::~ReplacementFile()
{
    if (inPlace_) {
        out_.close();
    } else if (!temp_.empty()) {
        out_.close();
        unlink(temp_.c_str());
    }
}

bool ReplacementFile::open(const std::string& path)
{
    path_ = path;
    inPlace_ = false;
    if (!followLinks(path, target_)) {
        printError("Unable to write file %s: %s\n", path.c_str(), errorText(errno));
        return false;
    }
    struct stat st;
    bool exists = stat(target_.c_str(), &st) == 0;
    // A device or a directory is written (or refused) as the plain open would; renaming over it would
    // replace the device node.
    if (exists && !S_ISREG(st.st_mode)) return openInPlace();
    // Renaming would get round a file's own write protection.
    if (exists && access(target_.c_str(), W_OK) != 0) {
        printError("Unable to write file %s: %s\n", path.c_str(), errorText(errno));
        return false;
    }
    temp_ = target_ + ".XXXXXX";
    int fd = mkstemp(temp_.data());
    if (fd < 0) {
        // No room for a second file beside it (a directory we may not write): overwrite in place.
        temp_.clear();
        return openInPlace();
    }
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    ::close(fd);
    // Reopened through the buffered writer; the name is ours alone, made by mkstemp.
    if (!out_.open(temp_, "w", true)) {
        printError("Unable to write file %s: %s\n", path.c_str(), errorText(errno));
        unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    out_.reportAs(path);
    return true;
}

bool ReplacementFile::openInPlace()
{
    if (!out_.open(path_, "w", false)) return false;
    inPlace_ = true;
    return true;
}

bool ReplacementFile::commit()
{
    if (inPlace_) {
        inPlace_ = false;
        return out_.close();
    }
    if (temp_.empty()) return false;
    std::string temp = temp_;
    temp_.clear();
    // A write that failed has been reported, but the stream may well close without complaint: a file
    // with a gap must not replace the old one.
    bool wrote = !out_.failed();
    bool ok = out_.close() && wrote;
    if (ok) {
        int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            ::close(fd);
        }
        if (rename(temp.c_str(), target_.c_str()) != 0) {
            printError("Unable to write file %s: %s\n", path_.c_str(), errorText(errno));
            ok = false;
        }
    }
    if (!ok) unlink(temp.c_str());
    return ok;
}
